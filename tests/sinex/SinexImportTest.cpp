// The SINEX importer on small hand-made fixtures (tests/data/sinex, made by
// make_sinex_fixtures.py): the matrix forms, parameters of other types in
// the matrix, several solutions of a site, gzip, epoch propagation and
// constraint removal against closed forms, relative sessions, and the bad
// inputs as one table.
#include "import/sinex/InputSet.h"
#include "import/sinex/SinexReader.h"
#include "SinexTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace fs = std::filesystem;
using nexal::test::importSinex;
using nexal::test::readInputSet;
using nexal::test::relativeDifference;
using nexal::test::TempDir;

namespace {

const fs::path kData = fs::path(NEXAL_TEST_DATA) / "sinex";

std::string fixture(const std::string& name) { return (kData / name).string(); }

// Imports `files` with `options` into a fresh folder and reads it back.
nexal::test::ReadSet imported(const TempDir& tmp, std::vector<std::string> words) {
    const std::string out = (tmp / "set").string();
    words.insert(words.begin(), {"-o", out});
    const auto run = importSinex(words);
    EXPECT_EQ(run.code, NEXAL_COMPLETED) << run.message;
    return readInputSet(out);
}

} // namespace

TEST(SinexFields, NumbersAndEpochs) {
    struct Row { const char* text; bool ok; double value; };
    const Row numbers[] = {
        {" .135326E-02", true, 0.135326e-2},   {"-.405205296884358E+07", true, -4052052.96884358},
        {"0.18313251758458D-05", true, 1.8313251758458e-6}, {"+1.5", true, 1.5},
        {"  42  ", true, 42.0},                {"1.5E", false, 0},
        {"-0.44609972249E+0X", false, 0},      {"nan", false, 0},
        {"inf", false, 0},                     {"1.0E+999", false, 0},
        {"", false, 0},                        {"1.0 2.0", false, 0},
    };
    for (const Row& r : numbers) {
        double v = 0.0;
        EXPECT_EQ(nexal::sinex::parseSinexReal(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.value) << r.text;
        }
    }
    struct Epoch { const char* text; bool ok; double year; };
    const Epoch epochs[] = {
        {"25:333:43200", true, 2025.0 + 332.5 / 365.0}, {"00:001:00000", true, 2000.0},
        {"99:001:00000", true, 1999.0},                 {"24:367:00000", false, 0},
        {"25-333-43200", false, 0},                     {"25:333:4320", false, 0},
    };
    for (const Epoch& e : epochs) {
        double y = 0.0;
        EXPECT_EQ(nexal::sinex::parseSinexEpoch(e.text, y), e.ok) << e.text;
        if (e.ok) {
            EXPECT_NEAR(y, e.year, 1e-12) << e.text;
        }
    }
    double y = 0.0;
    EXPECT_TRUE(nexal::sinex::parseSinexEpoch("00:000:00000", y));
    EXPECT_TRUE(std::isnan(y));
}

// Frame names in descriptive text, for the hint of a missing --from: the
// realizations as real files write them, and words that only look alike.
TEST(SinexFields, FrameNamesInText) {
    struct Row { const char* text; std::vector<std::string> names; };
    const Row rows[] = {
        {"Coordinates in ITRF2014, aligned to IGS14", {"ITRF2014", "IGS14"}},
        {"ITRF 2020 / IGb08 / IGS20 / ETRS89/ETRF2000", {"ITRF2020", "IGb08", "IGS20", "ETRS89", "ETRF2000"}},
        {"GDA2020 GDA94 ITRF14", {"GDA2020", "GDA94", "ITRF14"}},
        {"IGS 2196 (GPS week), IGS combination, ITRF1950, ETRS90", {}},
        {"%=SNX 2.02 IGS 21:015:00000 IGS 21:001:00000 21:008:00000 P 00150 2 S", {}},
        {"XITRF2014 ITRF2014X", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(nexal::sinex::frameNamesIn(r.text), r.names) << r.text;

    // The file keeps the first five distinct names with their first line.
    std::string text = nexal::test::readFile(kData / "frame_named.snx");
    text.insert(text.find("+SOLUTION/ESTIMATE"), "* ITRF2000 ITRF2005 ITRF2008 IGS14 ITRF2020 IGS20\n");
    const nexal::sinex::SinexFile file = nexal::sinex::parseSinex(text, "F");
    std::vector<std::pair<std::string, long>> mentions;
    for (const auto& m : file.frameMentions) mentions.emplace_back(m.name, m.line);
    EXPECT_EQ(mentions, (std::vector<std::pair<std::string, long>>{
                            {"IGS14", 7}, {"ITRF2014", 8}, {"ETRF2000", 11}, {"ITRF2000", 13}, {"ITRF2005", 13}}));
}

// COVA lower, CORR upper and INFO (the normal matrix) of one solution give
// one input set: the covariance as published.
TEST(SinexImport, MatrixFormsGiveOneCovariance) {
    TempDir a, b, c;
    const auto cova = imported(a, {fixture("cova_lower.snx")});
    const auto corr = imported(b, {fixture("corr_upper.snx")});
    const auto info = imported(c, {fixture("info_lower.snx")});
    const auto file = nexal::sinex::readSinexFile(fixture("cova_lower.snx"));
    ASSERT_EQ(cova.sessions.size(), 1u);
    EXPECT_EQ(cova.sessions[0].scale, 1.0);
    EXPECT_EQ(cova.sessions[0].factor, 1.0);
    EXPECT_EQ(cova.sessions[0].type, 1);
    EXPECT_EQ(relativeDifference(cova.sessions[0].cov, file.matrixEstimate.values), 0.0);
    EXPECT_LT(relativeDifference(corr.sessions[0].cov, cova.sessions[0].cov), 1e-13);
    EXPECT_LT(relativeDifference(info.sessions[0].cov, cova.sessions[0].cov), 1e-9);
    EXPECT_EQ(cova.sessions[0].x, info.sessions[0].x);
    EXPECT_EQ(cova.names, (std::vector<std::string>{"AAAA       ", "BBBB       "}));
}

// Station coordinates between EOP and troposphere parameters: the session
// covariance is the sub-block of the covariance (the marginal), also when
// the file gives the normal matrix; never the inverse of a sub-block of it.
TEST(SinexImport, OtherParametersAreIntegratedOut) {
    TempDir a, b;
    const auto cova = imported(a, {fixture("mixed_cova.snx")});
    const auto info = imported(b, {fixture("mixed_info.snx")});
    const auto file = nexal::sinex::readSinexFile(fixture("mixed_cova.snx"));
    const std::size_t rows[] = {1, 2, 4, 7, 8, 9};   // STAX/Y, (TROTOT), STAZ; BBBB
    const std::size_t n = file.size();
    std::vector<double> sub;
    for (std::size_t j : rows)
        for (std::size_t i : rows)
            sub.push_back(file.matrixEstimate.values[j * n + i]);
    ASSERT_EQ(cova.sessions.size(), 1u);
    EXPECT_EQ(cova.sessions[0].names.size(), 2u);
    EXPECT_EQ(relativeDifference(cova.sessions[0].cov, sub), 0.0);
    EXPECT_LT(relativeDifference(info.sessions[0].cov, sub), 1e-9);
}

// Two solutions of a site are two points (named by their solution) unless
// merged; merging needs a session per solution.
TEST(SinexImport, SeveralSolutionsOfASite) {
    TempDir a, b, c;
    const auto plain = imported(a, {fixture("two_solutions.snx")});
    EXPECT_EQ(plain.names, (std::vector<std::string>{"AAAA_1     ", "AAAA_2     ", "BBBB       "}));
    ASSERT_EQ(plain.sessions.size(), 1u);

    const auto split = imported(b, {"--session-per-solution", fixture("two_solutions.snx")});
    ASSERT_EQ(split.sessions.size(), 2u);
    EXPECT_EQ(split.sessions[0].names, (std::vector<std::string>{"AAAA_1     ", "BBBB       "}));
    EXPECT_EQ(split.sessions[1].names, (std::vector<std::string>{"AAAA_2     "}));

    const auto merged =
        imported(c, {"--session-per-solution", "--merge-solutions", fixture("two_solutions.snx")});
    EXPECT_EQ(merged.names, (std::vector<std::string>{"AAAA       ", "BBBB       "}));
    EXPECT_EQ(merged.sessions[1].names, (std::vector<std::string>{"AAAA       "}));
}

TEST(SinexImport, GzipFileReadsAsThePlainOne) {
    TempDir tmp;
    const fs::path gz = tmp / "cova_lower.snx.gz";
    const std::string text = nexal::test::readFile(kData / "cova_lower.snx");
    gzFile out = gzopen(gz.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
    const auto plain = nexal::sinex::readSinexFile(fixture("cova_lower.snx"));
    const auto packed = nexal::sinex::readSinexFile(gz.string());
    EXPECT_EQ(packed.matrixEstimate.values, plain.matrixEstimate.values);
    ASSERT_EQ(packed.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(packed.estimate[i].value, plain.estimate[i].value);

    // A damaged compressed file is refused, not read in part.
    const std::string bytes = nexal::test::readFile(gz);
    nexal::test::writeFile(tmp / "cut.snx.gz", bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(nexal::sinex::readSinexFile((tmp / "cut.snx.gz").string()), std::runtime_error);
}

// x(t) = x0 + (t - t0) v and var = sx^2 + 2 dt rho sx sv + dt^2 sv^2:
// sx = 2 mm, sv = 0.5 mm/y, rho = 0.5, dt = 10 y: 4e-6 + 1e-5 + 2.5e-5.
TEST(SinexImport, EpochPropagationClosedForm) {
    TempDir a, b;
    const auto moved = imported(a, {"--epoch", "2020.0", fixture("velocity.snx")});
    const auto& s = moved.sessions[0];
    EXPECT_NEAR(s.x[0], -4467103.4617 + 10 * 0.01, 1e-6);
    EXPECT_NEAR(s.x[1], 2683039.4990 - 10 * 0.02, 1e-6);
    EXPECT_NEAR(s.x[2], -3666948.4781 + 10 * 0.005, 1e-6);
    EXPECT_NEAR(s.cov[0], 3.9e-5, 1e-18);
    EXPECT_NEAR(s.cov[4], 4e-6 + 100 * 2.5e-7, 1e-18);
    EXPECT_EQ(s.cov[1], 0.0);
    // Reference epochs not given: the mean epoch of SOLUTION/EPOCHS.
    TempDir c;
    const auto fromEpochs = imported(c, {"--epoch", "2020.0", fixture("velocity_epochs.snx")});
    EXPECT_EQ(fromEpochs.sessions[0].x, s.x);
    EXPECT_EQ(fromEpochs.sessions[0].cov, s.cov);
    // The published epoch (2010.0) itself changes nothing.
    const auto same = imported(b, {"--epoch", "2010.0", fixture("velocity.snx")});
    EXPECT_EQ(same.sessions[0].x[0], -4467103.4617);
    EXPECT_NEAR(same.sessions[0].cov[0], 4e-6, 1e-20);
}

// C_est = 1e-6 I, C_apr = 4e-6 I around x_est - 10 mm:
// C_free = 4/3 1e-6 I and x_free = x_apr + 4/3 * 10 mm.
TEST(SinexImport, ConstraintRemovalClosedForm) {
    TempDir a, b;
    const auto free = imported(a, {"--remove-constraints", "--apriori-session", fixture("constrained.snx")});
    ASSERT_EQ(free.sessions.size(), 2u);
    EXPECT_NEAR(free.sessions[0].cov[0], 4.0 / 3.0 * 1e-6, 1e-18);
    EXPECT_NEAR(free.sessions[0].cov[1], 0.0, 1e-20);
    EXPECT_NEAR(free.sessions[0].x[0], -4467103.4617 - 0.01 + 4.0 / 3.0 * 0.01, 1e-6);
    EXPECT_NEAR(free.sessions[1].x[0], -4467103.4617 - 0.01, 1e-6);
    EXPECT_NEAR(free.sessions[1].cov[0], 4e-6, 1e-20);
    // Kept (the default): as published.
    const auto kept = imported(b, {fixture("constrained.snx")});
    EXPECT_NEAR(kept.sessions[0].cov[0], 1e-6, 1e-20);
}

// Relative: the reference point last, covariance of [x_B - x_A; x_A];
// datum flags from --non-datum, names from the table, factor per file.
TEST(SinexImport, RelativeSessionNamesAndFlags) {
    TempDir a;
    nexal::test::writeFile(a / "names.txt", "# national numbers\nAAAA 1234-5678\nBBBB TP 17\n");
    const auto set = imported(a, {"--relative", "AAAA", "--non-datum", "BBBB", "--names",
                                  (a / "names.txt").string(), "--accuracy-factor", "1.5",
                                  fixture("cova_lower.snx")});
    const auto file = nexal::sinex::readSinexFile(fixture("cova_lower.snx"));
    const auto& c = file.matrixEstimate.values;   // 6 x 6
    const auto& s = set.sessions[0];
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.factor, 1.5);
    EXPECT_EQ(s.names, (std::vector<std::string>{"TP 17      ", "1234-5678  "}));
    EXPECT_EQ(set.datum, (std::vector<int>{0, 1}));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double dd = c[(3 + j) * 6 + 3 + i] - c[j * 6 + 3 + i] - c[(3 + j) * 6 + i] + c[j * 6 + i];
            EXPECT_NEAR(s.cov[j * 6 + i], dd, 1e-20);
            EXPECT_NEAR(s.cov[(3 + j) * 6 + i], c[j * 6 + 3 + i] - c[j * 6 + i], 1e-20);
            EXPECT_EQ(s.cov[(3 + j) * 6 + 3 + i], c[j * 6 + i]);
        }
    EXPECT_EQ(s.x[3], file.estimate[0].value);
}

// Every bad input: exit code 2, a message naming file, line and value, and
// no input set nor temporary folder left behind.
TEST(SinexImport, BadInputsAreRefusedAndLeaveNothing) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> says;
    };
    const std::string good = fixture("cova_lower.snx");
    auto bad = [](const char* name) { return (kData / "bad" / name).string(); };
    const Case cases[] = {
        {{bad("not_sinex.snx")}, {"not_sinex.snx, line 1", "not a SINEX file", "'This is a report"}},
        {{bad("truncated_block.snx")}, {"truncated_block.snx, line 11", "ends inside block SOLUTION/ESTIMATE"}},
        {{bad("no_trailer.snx")}, {"no_trailer.snx, line 25", "%ENDSNX"}},
        {{bad("unclosed_block.snx")}, {"unclosed_block.snx, line 14", "not closed"}},
        {{bad("index_outside.snx")}, {"index_outside.snx, line 25", "(7,1)", "outside the estimate list"}},
        {{bad("duplicate_index.snx")}, {"duplicate_index.snx, line 9", "duplicate parameter index 1"}},
        {{bad("duplicate_element.snx")}, {"duplicate_element.snx, line 25", "(2,1)", "given twice"}},
        {{bad("without_staz.snx")}, {"without_staz.snx, line 11", "BBBB", "no STAZ"}},
        {{bad("bad_number.snx")}, {"bad_number.snx, line 12", "-0.44609972249E+0X", "not a number"}},
        {{bad("bad_epoch.snx")}, {"bad_epoch.snx, line 8", "25-100-43200"}},
        {{bad("not_positive_definite.snx")}, {"not_positive_definite.snx", "not positive definite", "AAAA"}},
        {{"--epoch", "2030", fixture("constrained.snx")}, {"constrained.snx, line 8", "no velocity", "2030.0000"}},
        {{"--remove-constraints", good}, {"cova_lower.snx", "no SOLUTION/MATRIX_APRIORI"}},
        {{"--remove-constraints", bad("constraints_carry_datum.snx")},
         {"constraints_carry_datum.snx, line 23", "removing the constraints leaves", "keep them"}},
        {{"--apriori-session", good}, {"cova_lower.snx", "no SOLUTION/APRIORI"}},
        {{"--relative", "CCCC", good}, {"--relative station 'CCCC'"}},
        {{"--non-datum", "AAAA,XXXX", good}, {"--non-datum station 'XXXX'"}},
        {{"--merge-solutions", fixture("two_solutions.snx")}, {"--session-per-solution"}},
        {{"--accuracy-factor", "-1", good}, {"--accuracy-factor '-1'"}},
        {{"--epoch", "soon", good}, {"--epoch 'soon'"}},
        {{"--frobnicate", good}, {"unknown option --frobnicate"}},
        {{fixture("missing.snx")}, {"missing.snx", "cannot be opened"}},
        {{good, bad("bad_number.snx")}, {"bad_number.snx, line 12"}},   // second file bad
    };
    for (const Case& c : cases) {
        TempDir tmp;
        std::vector<std::string> words = {"-o", (tmp / "set").string()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const auto run = importSinex(words);
        const std::string label = c.words.front() + " " + c.words.back();
        EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE) << label;
        for (const std::string& s : c.says)
            EXPECT_NE(run.message.find(s), std::string::npos) << label << ": " << run.message;
        EXPECT_TRUE(fs::is_empty(tmp.path())) << label;
    }
}

// The output folder: refused when it holds anything (and left as it was);
// a run that fails leaves an existing empty folder empty.
TEST(SinexImport, OutputFolderIsWrittenWholeOrNotAtAll) {
    TempDir tmp;
    fs::create_directory(tmp / "full");
    nexal::test::writeFile(tmp / "full" / "keep.txt", "mine");
    auto run = importSinex({"-o", (tmp / "full").string(), fixture("cova_lower.snx")});
    EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE);
    EXPECT_NE(run.message.find("not empty"), std::string::npos) << run.message;
    EXPECT_EQ(nexal::test::readFile(tmp / "full" / "keep.txt"), "mine");

    fs::create_directory(tmp / "empty");
    run = importSinex({"-o", (tmp / "empty").string(), (kData / "bad" / "no_trailer.snx").string()});
    EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE);
    EXPECT_TRUE(fs::is_empty(tmp / "empty"));
    run = importSinex({"-o", (tmp / "empty").string(), fixture("cova_lower.snx")});
    EXPECT_EQ(run.code, NEXAL_COMPLETED) << run.message;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp / "empty"))
        names.insert(e.path().filename().string());
    // The side file: the stations' common epoch (the frame unknown).
    EXPECT_EQ(names, (std::set<std::string>{"NET.EIN", "NET.EIN.frame.json", "S01.KOO", "S01.KOV"}));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path()))
        ++entries;
    EXPECT_EQ(entries, 2u);   // full and empty: no temporary folder left
}

// The covariance file holds every element of the matrix in the 16-digit form,
// row by row: a lower element that equals its mirror takes the mirror's text,
// one that differs from it (a relative session's sums can differ in the last
// bit) its own.
TEST(SinexImport, CovarianceFileHoldsEveryElementAsWritten) {
    nexal::sinex::InputSet set;
    nexal::sinex::InputSession session;
    session.names = {"A", "B"};
    session.coordinates = {4e6, 1e6, 4.8e6, 4.1e6, 1.1e6, 4.7e6};
    const std::size_t m = 6;
    session.covariance.resize(m * m);
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c <= r; ++c) {
            const double v = r == c ? 1e-5 * (1.0 + 0.1 * static_cast<double>(r))
                                    : 1e-7 * std::sin(static_cast<double>(7 * r + c));
            session.covariance[r * m + c] = session.covariance[c * m + r] = v;
        }
    session.covariance[4 * m + 1] = 1.000000000000001e-07;  // its mirror (1, 4) stays
    ASSERT_NE(session.covariance[4 * m + 1], session.covariance[1 * m + 4]);
    for (const std::string& name : session.names) set.points.push_back({name, {0, 0, 0}, 0});
    set.sessions.push_back(session);
    TempDir tmp;
    nexal::sinex::writeInputSet(set, (tmp / "set").string());
    const auto read = readInputSet(tmp / "set");
    ASSERT_EQ(read.sessions.size(), 1u);
    ASSERT_EQ(read.sessions[0].cov.size(), m * m);
    for (std::size_t k = 0; k < m * m; ++k) {
        char text[40];
        std::snprintf(text, sizeof text, "%.15e", session.covariance[k]);
        EXPECT_EQ(read.sessions[0].cov[k], std::strtod(text, nullptr)) << "element " << k;
    }
}
