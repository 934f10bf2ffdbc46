// Free-format reading: values over lines, the forms of integers and numbers,
// line reading, values from a text in memory, and the messages of failed
// readings. Also the round trip of free-format records through ReportWriter.
#include "textio/RunFailure.h"
#include "textio/FreeFormatReader.h"
#include "textio/ReportWriter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace nexal {
namespace {

// Reads one value per letter of `kinds` (I integer, N number) and returns
// them as doubles.
std::vector<double> readKinds(FreeFormatReader& reader, const std::string& kinds) {
    std::vector<int> integers(kinds.size());
    std::vector<double> numbers(kinds.size());
    std::vector<std::string> names;
    std::vector<ReadItem> items;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        names.push_back("value " + std::to_string(i + 1));
    for (std::size_t i = 0; i < kinds.size(); ++i)
        items.push_back(kinds[i] == 'I' ? integerItem(integers[i], names[i])
                                        : numberItem(numbers[i], names[i]));
    reader.readValues(items);
    std::vector<double> values;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        values.push_back(kinds[i] == 'I' ? integers[i] : numbers[i]);
    return values;
}

std::string failureOf(const std::function<void()>& reading) {
    try {
        reading();
    } catch (const InputFailure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

struct ReadCase {
    const char* text;
    const char* kinds;
    std::vector<double> expected;  // empty: the reading fails
    std::vector<const char*> message;  // fragments of the failure message
};

TEST(FreeFormatReader, ReadsValuesOverLines) {
    const std::vector<ReadCase> cases = {
        {"3,1 , 1.0\n", "IIN", {3, 1, 1.0}, {}},
        {"3\n1\n1.0\n", "IIN", {3, 1, 1.0}, {}},
        {"3,\n 1\n1.0 99\n", "IIN", {3, 1, 1.0}, {}},
        {"2.5D-3 2.5e-3 2.5d-3 2.5E-3 25D-4\n", "NNNNN",
         {0.0025, 0.0025, 0.0025, 0.0025, 0.0025}, {}},
        {".5 5. -1.5E+2 +1e0 7 -0\n", "NNNNNN", {0.5, 5, -150, 1, 7, 0}, {}},
        {"+7 -7 -2147483648 2147483647", "IIII", {7, -7, -2147483648.0, 2147483647}, {}},
        {"\n   \n , \n\t4\t5\n", "II", {4, 5}, {}},
        {"3\r\n4\r\n", "II", {3, 4}, {}},
        {"3,,,4 ,, 5", "III", {3, 4, 5}, {}},
        {"1.7976931348623157e308 4.9406564584124654E-324", "NN",
         {1.7976931348623157e308, 4.9406564584124654e-324}, {}},
        // Failures name the file, the line, the item and the value found.
        {"3\n", "II", {}, {"T.EIN", "ends at line 1", "value 2"}},
        {"", "I", {}, {"T.EIN", "empty", "value 1"}},
        {"3\n\n", "II", {}, {"ends at line 2", "value 2"}},
        {"3\n x1.5\n", "IN", {}, {"T.EIN, line 2", "expected a number for value 2", "'x1.5'"}},
        {"3.0", "I", {}, {"line 1", "expected an integer for value 1", "'3.0'"}},
        {"1e3", "I", {}, {"'1e3'"}},
        {"2147483648", "I", {}, {"'2147483648'", "32-bit"}},
        {"-2147483649", "I", {}, {"'-2147483649'", "32-bit"}},
        {"1e400", "N", {}, {"'1e400'", "range"}},
        {"-1D400", "N", {}, {"'-1D400'", "range"}},
        {"1e-400", "N", {}, {"'1e-400'", "range"}},
        {"NaN", "N", {}, {"'NaN'"}},
        {"inf", "N", {}, {"'inf'"}},
        {"0x1p3", "N", {}, {"'0x1p3'"}},
        {"1.5-3", "N", {}, {"'1.5-3'"}},
        {"1.5e", "N", {}, {"'1.5e'"}},
        {"1.5E+", "N", {}, {"'1.5E+'"}},
        {".", "N", {}, {"'.'"}},
        {"-", "I", {}, {"'-'"}},
        {"--1", "N", {}, {"'--1'"}},
        {"1..2", "N", {}, {"'1..2'"}},
        {"1;2", "N", {}, {"'1;2'"}},
        {"3 'A'", "IN", {}, {"''A''"}},
    };
    for (const ReadCase& c : cases) {
        FreeFormatReader reader = FreeFormatReader::fromText(c.text, "T.EIN");
        if (!c.expected.empty()) {
            std::vector<double> values;
            EXPECT_NO_THROW(values = readKinds(reader, c.kinds)) << c.text;
            EXPECT_EQ(values, c.expected) << c.text;
        } else {
            const std::string message = failureOf([&] { readKinds(reader, c.kinds); });
            for (const char* fragment : c.message)
                EXPECT_NE(message.find(fragment), std::string::npos)
                    << "text '" << c.text << "': message '" << message << "' lacks '" << fragment
                    << "'";
        }
    }
}

TEST(FreeFormatReader, EachReadingStartsOnTheLineAfterThePreviousOne) {
    FreeFormatReader reader =
        FreeFormatReader::fromText("2 1 IGNORED TEXT\n\n 7.5\n 8 9\nTITLE LINE\n10\n", "T.EIN");
    EXPECT_EQ(reader.lineNumber(), 0);
    int points = 0, sessions = 0;
    reader.readValues({integerItem(points, "the number of points"),
                       integerItem(sessions, "the number of sessions")});
    EXPECT_EQ(points, 2);
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(reader.lineNumber(), 1);

    double scale = 0;
    reader.readValues({numberItem(scale, "the scale")});  // passes over the empty line
    EXPECT_EQ(scale, 7.5);
    EXPECT_EQ(reader.lineNumber(), 3);

    double row[1] = {};
    reader.readNumbers(row, "row 1");  // 9 is skipped with the rest of line 4
    EXPECT_EQ(row[0], 8.0);
    EXPECT_EQ(reader.readLine(5, "the title"), "TITLE");
    EXPECT_EQ(reader.lineNumber(), 5);
    reader.readNumbers(row, "row 2");
    EXPECT_EQ(row[0], 10.0);
    EXPECT_EQ(failureOf([&] { reader.readNumbers(row, "row 3"); }),
              "T.EIN: the file ends at line 6 before row 3 was read");

    reader.rewind();
    reader.readValues({integerItem(points, "the number of points")});
    EXPECT_EQ(points, 2);
}

TEST(FreeFormatReader, ReadNumbersNamesTheValueInItsMessages) {
    FreeFormatReader reader =
        FreeFormatReader::fromText(" 1.0\n1 2 3\n4 x1.5 6\n", "SESSION1.KOV");
    double scale[1];
    reader.readNumbers(scale, "the scale");
    double row[6];
    EXPECT_EQ(failureOf([&] { reader.readNumbers(row, "row 4 of the covariance matrix"); }),
              "SESSION1.KOV, line 3: expected a number for row 4 of the covariance matrix "
              "(value 5 of 6), found 'x1.5'");

    FreeFormatReader shortFile = FreeFormatReader::fromText("1 2\n3\n", "S.KOV");
    double values[4];
    EXPECT_EQ(failureOf([&] { shortFile.readNumbers(values, "row 1"); }),
              "S.KOV: the file ends at line 2 before row 1 (value 4 of 4) was read");
}

TEST(FreeFormatReader, ReadLineCutsOrPads) {
    FreeFormatReader reader =
        FreeFormatReader::fromText("ABC\r\nDEFGHIJ\n\n  \tX \nLAST", "T.EIN");
    EXPECT_EQ(reader.readLine(5, "line 1"), "ABC  ");
    EXPECT_EQ(reader.readLine(5, "line 2"), "DEFGH");
    EXPECT_EQ(reader.readLine(3, "line 3"), "   ");
    EXPECT_EQ(reader.readLine(6, "line 4"), "  \tX  ");  // bytes copied as they are
    EXPECT_EQ(reader.readLine(400, "line 5"), "LAST" + std::string(396, ' '));
    EXPECT_EQ(failureOf([&] { reader.readLine(80, "the path of session 3"); }),
              "T.EIN: the file ends at line 5 before the path of session 3 was read");
}

TEST(FreeFormatReader, ReadsValuesFromAText) {
    const TextOrigin origin{"NET.EIN", 7, 12};
    double x = 0, y = 0;
    int flag = -1;
    const std::string_view line = "  -4590634.3784,-275479.2735  1 extra";
    FreeFormatReader::readFromText(
        line, {numberItem(x, "X"), numberItem(y, "Y"), integerItem(flag, "the datum flag")},
        origin);
    EXPECT_EQ(x, -4590634.3784);
    EXPECT_EQ(y, -275479.2735);
    EXPECT_EQ(flag, 1);

    EXPECT_EQ(failureOf([&] {
                  FreeFormatReader::readFromText(" 12.5 ", {numberItem(x, "X"), numberItem(y, "Y")},
                                                 origin);
              }),
              "NET.EIN, line 7: no value for Y in columns 12 to 17 (' 12.5 ')");
    EXPECT_EQ(failureOf([&] {
                  FreeFormatReader::readFromText(
                      "12.5 abc", {numberItem(x, "X"), numberItem(y, "Y")}, origin);
              }),
              "NET.EIN, line 7, column 17: expected a number for Y, found 'abc'");
}

TEST(FreeFormatReader, OpensFiles) {
    test::TempDir dir;
    const std::string path = (dir / "S1.KOO").string();
    test::writeFile(path, "5\n6");
    FreeFormatReader reader(path);
    EXPECT_EQ(reader.fileName(), path);
    int a = 0, b = 0;
    reader.readValues({integerItem(a, "a"), integerItem(b, "b")});
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);

    const std::string missing = (dir / "NONE.KOO").string();
    const std::string message = failureOf([&] { FreeFormatReader{missing}; });
    EXPECT_NE(message.find("cannot open " + missing), std::string::npos) << message;
    FreeFormatReader empty(missing, FreeFormatReader::Missing::AsEmpty);
    EXPECT_NE(failureOf([&] { empty.readLine(80, "the title"); }).find("empty"), std::string::npos);

    const std::string folder = dir.path().string();
    EXPECT_NE(failureOf([&] { FreeFormatReader{folder, FreeFormatReader::Missing::AsEmpty}; })
                  .find("is a directory"),
              std::string::npos);
}

TEST(FreeFormatReader, CopiesAndMovesKeepTheirLines) {
    // Short texts live inside the string object itself; a move copies them.
    FreeFormatReader first = FreeFormatReader::fromText("1\n2\n", "A");
    FreeFormatReader moved(std::move(first));
    FreeFormatReader copy(moved);
    first = FreeFormatReader::fromText("7", "B");
    double value = 0;
    moved.readNumbers(std::span<double>(&value, 1), "v");
    EXPECT_EQ(value, 1.0);
    copy = moved;
    copy.readNumbers(std::span<double>(&value, 1), "v");
    EXPECT_EQ(value, 2.0);
    first.readNumbers(std::span<double>(&value, 1), "v");
    EXPECT_EQ(value, 7.0);
}

// Doubles written by writeFree read back bit for bit, and no line is longer
// than the free-format line width.
TEST(FreeFormatRoundTrip, GivesBackEveryBit) {
    std::vector<double> values = {
        0.0,
        -0.0,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        std::nextafter(std::numeric_limits<double>::min(), 0.0),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::epsilon(),
        0.1,
        1.0 / 3.0,
        -4590634.3784,
        1e22,
        1e23,
        123456789012345678.0,
        9007199254740993.0,
        -2.2250738585072014e-308,
    };
    std::mt19937_64 random(20240611);
    while (values.size() < 20000) {
        const double value = std::bit_cast<double>(random());
        if (std::isfinite(value)) values.push_back(value);
    }
    std::uniform_real_distribution<double> metres(-7e6, 7e6);
    for (int i = 0; i < 5000; ++i) values.push_back(metres(random));

    std::string text;
    {
        ReportWriter writer(&text);
        writer.writeFree(values);
        writer.writeFree(values[2]);
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, ReportWriter::kFreeLineWidth);
        EXPECT_EQ(text[start], ' ');
        start = end + 1;
    }

    FreeFormatReader reader = FreeFormatReader::fromText(text, "NEXAL.KOV");
    std::vector<double> back(values.size());
    reader.readNumbers(back, "the matrix");
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(values[i]))
            << "value " << i << " = " << values[i];
    double last = 0;
    reader.readNumbers(std::span<double>(&last, 1), "the last value");
    EXPECT_EQ(last, values[2]);
}

TEST(FreeFormatRoundTrip, WritesTheShortestForms) {
    std::string text;
    ReportWriter writer(&text);
    const double row[] = {1.5, -0.25, 1e-300, 100.0, 0.1};
    writer.writeFree(row);
    EXPECT_EQ(text, " 1.5 -0.25 1e-300 100 0.1\n");
}

TEST(FreeFormatRoundTrip, LargeFileThroughTheStreamBuffer) {
    // More than one buffer's worth, so the writer passes it on in pieces.
    test::TempDir dir;
    const std::string path = (dir / "NEXAL.KOV").string();
    std::vector<double> values(120000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 / static_cast<double>(i + 1);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
        ReportWriter writer(file, path);
        for (std::size_t row = 0; row < 10; ++row)
            writer.writeFree(std::span<const double>(values).subspan(row * 12000, 12000));
    }
    std::fclose(file);
    FreeFormatReader reader(path);
    std::vector<double> back(12000);
    for (std::size_t row = 0; row < 10; ++row) {
        reader.readNumbers(back, "a row");
        for (std::size_t i = 0; i < back.size(); ++i)
            ASSERT_EQ(back[i], values[row * 12000 + i]) << row << " " << i;
    }
}

} // namespace
} // namespace nexal
