// Record formats: parsing of the notation and the exact bytes that
// ReportWriter produces for a format and an item list. The expected lines
// are written out by hand from the rules of the notation.
#include "textio/RunFailure.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace nexal {
namespace {

std::string render(const std::string& notation, const std::vector<Item>& items) {
    const RecordFormat format(notation);
    std::string out;
    ReportWriter writer(&out);
    writer.write(format, items);
    return out;
}

struct WriteCase {
    const char* format;
    std::vector<Item> items;
    const char* expected;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ReportWriter, WritesRecordsByTheirFormat) {
    const std::vector<WriteCase> cases = {
        // Where processing stops: at the first data descriptor without an item.
        {"(/,A)", {"TEXT"}, "\nTEXT\n"},
        {"(A,/)", {"TEXT"}, "TEXT\n\n"},
        {"(/,A,I7)", {"TEXT"}, "\nTEXT\n"},
        {"(A,I7)", {"TEXT"}, "TEXT\n"},
        {"(A)", {}, "\n"},
        {"(/,/,1X,A)", {"T"}, "\n\n T\n"},
        {"(A,' END')", {"X"}, "X END\n"},
        {"(1X,A,5X,F10.2)", {"LABEL"}, " LABEL\n"},
        // The page mark is the literal '1' in column 1.
        {"('1')", {}, "1\n"},
        {"('1',A)", {" TITLE"}, "1 TITLE\n"},
        {"('1',1X,A)", {"TITLE"}, "1 TITLE\n"},
        // Blanks of nX at the end of a line are not written; blanks of a text
        // item and of a literal are.
        {"(A,5X)", {"AB"}, "AB\n"},
        {"(1X,/,A,/)", {"T"}, "\nT\n\n"},
        {"(A,5X,'!')", {"AB"}, "AB     !\n"},
        {"(1X,A)", {"PATH      "}, " PATH      \n"},
        {"(A,'  ')", {"AB"}, "AB  \n"},
        // A writes the item in full, Aw cuts it or puts blanks in front.
        {"(A5)", {"AB"}, "   AB\n"},
        {"(A5)", {"ABCDEFG"}, "ABCDE\n"},
        {"(1A,A2)", {"XY", "Z"}, "XY Z\n"},
        // Literals: doubled quote, bytes above 127 unchanged.
        {"('IT''S',1X,A)", {"OK"}, "IT'S OK\n"},
        {"('''')", {}, "'\n"},
        {"('SCH\xC4TZ.',A)", {"\x9A"}, "SCH\xC4TZ.\x9A\n"},
        // Iw.
        {"(I7)", {12345678}, "*******\n"},
        {"(I7)", {-5}, "     -5\n"},
        {"(I7)", {1234567}, "1234567\n"},
        {"(I3)", {-100}, "***\n"},
        {"(I11)", {-2147483647 - 1}, "-2147483648\n"},
        // Fw.d.
        {"(F8.4)", {1.23456}, "  1.2346\n"},
        {"(F15.4)", {1e10}, "***************\n"},
        {"(F15.4)", {9999999999.9999}, "9999999999.9999\n"},
        {"(F15.4)", {-4590634.3784}, "  -4590634.3784\n"},
        {"(F4.2)", {-0.25}, "-.25\n"},
        {"(F4.2)", {0.25}, "0.25\n"},
        {"(F3.2)", {0.25}, ".25\n"},
        {"(F3.2)", {-0.25}, "***\n"},
        {"(F5.1)", {0.5}, "  0.5\n"},
        {"(F8.4)", {-0.00004}, "  0.0000\n"},
        {"(F8.4)", {-0.00005001}, " -0.0001\n"},
        {"(F8.4)", {-0.0}, "  0.0000\n"},
        {"(F6.2)", {99.996}, "100.00\n"},
        {"(F5.2)", {99.996}, "*****\n"},
        {"(F5.0)", {2.6}, "   3.\n"},
        {"(F8.1)", {0.125 + 12.125}, "    12.2\n"},  // exact tie 12.25: even digit
        {"(F6.2)", {3}, "  3.00\n"},                 // integer item in a number field
        {"(F8.3)", {kNaN}, "     NaN\n"},
        {"(F8.3)", {-kInf}, "    -Inf\n"},
        {"(F8.3)", {kInf}, "     Inf\n"},
        {"(F2.1)", {kNaN}, "**\n"},
        // Ew.d: 0.<d digits>E<sign><2 digits>.
        {"(E20.10)", {-1.234567890123e-7}, "   -0.1234567890E-06\n"},
        {"(E20.10)", {123456.0}, "    0.1234560000E+06\n"},
        {"(E10.3)", {0.99996}, " 0.100E+01\n"},
        {"(E10.4)", {0.0}, "0.0000E+00\n"},
        {"(E10.4)", {-0.0}, "0.0000E+00\n"},
        {"(E10.4)", {-1.5}, "-.1500E+01\n"},
        {"(E9.4)", {-1.5}, "*********\n"},
        {"(E12.4)", {1.5e-150}, " 0.1500E-149\n"},
        {"(E12.4)", {kNaN}, "         NaN\n"},
        // Repeat counts and a whole report line.
        {"(3I3)", {1, 2, 3}, "  1  2  3\n"},
        {"(1X,A11,3F15.4,5X,I5)",
         {"ALIC       ", -4052051.9466, 4212836.0173, -2545105.4939, 1},
         " ALIC         -4052051.9466   4212836.0173  -2545105.4939         1\n"},
        {"(5X,'INVERSIONSSCHRITT ',I3,5X,'PIVOTELEMENT ',I3,',',I3,5X,E20.10,5X,"
         "'MOEGL.SINGULARITAET')",
         {12, 12, 12, 3.5e-13},
         "     INVERSIONSSCHRITT  12     PIVOTELEMENT  12, 12         0.3500000000E-12     "
         "MOEGL.SINGULARITAET\n"},
        {"(1X,A11,F15.4,F15.4,/,12X,F15.4,F15.4,/,12X,F15.4,F15.4)",
         {"P1         ", 1.0, 2.0, 3.0, 4.0},
         " P1                  1.0000         2.0000\n"
         "                     3.0000         4.0000\n"
         "\n"},
        // Items left at the end of the format: the format starts again.
        {"(I3)", {1, 2}, "  1\n  2\n"},
        {"(1X,I2,' |')", {1, 2, 3}, "  1 |\n  2 |\n  3 |\n"},
        {"(A,I2)", {"A", 1, "B"}, "A 1\nB\n"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(render(c.format, c.items), c.expected) << "format " << c.format;
    }
}

TEST(RecordFormat, ExpandsRepeatCountsAndParsesLiterals) {
    using Kind = FormatDescriptor::Kind;
    const RecordFormat format("( 1X, 3F15.4 ,'A''B, C)',/,2A11,1A,I5,E20.10)");
    const auto& d = format.descriptors();
    ASSERT_EQ(d.size(), 11u);
    EXPECT_EQ(d[0].kind, Kind::Blanks);
    EXPECT_EQ(d[0].width, 1);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(d[i].kind, Kind::Fixed);
        EXPECT_EQ(d[i].width, 15);
        EXPECT_EQ(d[i].decimals, 4);
    }
    EXPECT_EQ(d[4].kind, Kind::Literal);
    EXPECT_EQ(d[4].literal, "A'B, C)");
    EXPECT_EQ(d[5].kind, Kind::NewLine);
    EXPECT_EQ(d[6].kind, Kind::Text);
    EXPECT_EQ(d[6].width, 11);
    EXPECT_EQ(d[7].width, 11);
    EXPECT_EQ(d[8].kind, Kind::Text);
    EXPECT_EQ(d[8].width, 0);
    EXPECT_EQ(d[9].kind, Kind::Integer);
    EXPECT_EQ(d[10].kind, Kind::Exponent);
    EXPECT_EQ(d[10].decimals, 10);
    EXPECT_TRUE(RecordFormat("()").descriptors().empty());
}

TEST(RecordFormat, RejectsMalformedNotation) {
    const char* malformed[] = {
        "",      "A",       "(A",      "A)",     "(A,)",     "(,A)",   "(A,,I5)", "(A)X",
        "(I)",   "(I0)",    "(F15)",   "(F15.)", "(F15.4.2)", "(E20)", "(E20.0)", "(X)",
        "(0X)",  "(0A)",    "(3/)",    "(2'A')", "('abc)",   "(Q5)",   "(a)",     "(A11 B)",
        "(F4.2x)", "(I999)", "(1X A)",
    };
    for (const char* notation : malformed) {
        EXPECT_THROW(RecordFormat{notation}, std::invalid_argument) << notation;
    }
}

TEST(ReportWriter, ItemOfTheWrongKindIsAProgrammingError) {
    EXPECT_THROW(render("(I5)", {2.5}), std::logic_error);
    EXPECT_THROW(render("(A)", {7}), std::logic_error);
    EXPECT_THROW(render("(F8.2)", {"X"}), std::logic_error);
    EXPECT_THROW(render("('NO DATA')", {7}), std::logic_error);
}

TEST(ReportWriter, WritesToAFileAndReportsAFailedWrite) {
    test::TempDir dir;
    const std::string path = (dir / "OUT.AUS").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        ReportWriter writer(file, path);
        static const RecordFormat line("(1X,A,I3)");
        writer.write(line, {"N =", 5});
        writer.writeFree(0.5);
        writer.flush();
        EXPECT_EQ(test::readFile(path), " N =  5\n 0.5\n");
        writer.write(line, {"M =", 6});
    }  // the destructor flushes the rest
    std::fclose(file);
    EXPECT_EQ(test::readFile(path), " N =  5\n 0.5\n M =  6\n");

    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    {
        ReportWriter writer(full, "FULL.AUS");
        writer.write(RecordFormat("(A)"), {"X"});
        try {
            writer.flush();
            ADD_FAILURE() << "no failure on a full device";
        } catch (const InputFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find("cannot write FULL.AUS: "),
                      std::string::npos)
                << failure.what();
        }
    }
    std::fclose(full);
}

} // namespace
} // namespace nexal
