// nexal-combine through its C entry: the files and plots written together,
// combined.snx read back by NEXAL's own SINEX reader and importer, refusals
// with file, line and value, and nothing left behind by a failed run.
#include "CombinationTestSeries.h"

#include "combine/CombineArguments.h"
#include "combine/CombinationWriters.h"
#include "import/sinex/SinexCovariance.h"
#include "import/sinex/SinexReader.h"
#include "run/WholeMessage.h"
#include "run/nexal.h"
#include "textio/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unistd.h>
#include <zlib.h>
#include <fstream>
#include <sstream>

namespace nexal::combine {
namespace {

namespace fs = std::filesystem;

// Holds what one call of the C entry gave back; code stays -1 until the entry has returned, and
// message is the whole text the entry collected, read afterwards.
struct EntryRun {
    int code = -1;
    std::string message;
};

// The argv pointers borrow from `words`, so they are valid only while the caller's vector lives,
// which covers the call. The last two arguments are passed as null, and the message is fetched
// through wholeEntryMessage() after the call instead of from a buffer.
EntryRun combine(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    EntryRun run;
    run.code = NEXALCombine(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr);
    run.message = wholeEntryMessage();
    return run;
}

// Reads a whole file as text; a file that cannot be opened yields an empty string, because
// inserting from the failed stream's buffer writes nothing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a folder of its own under the temp directory, named by test name and process id,
// holding 24 generated weekly SINEX files and a discontinuity file; TearDown removes it all.
class CombineEntry : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("nexal-combine-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(::getpid()));
        // Clears anything a previous process with the same name left behind, so leftover files
        // cannot show up in the folder checks below.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "in");
        // Seed 5, Helmert offsets on, 5 stations S000 to S004, 24 files at epochs 2014 + 5 (f +
        // 0.5) / 24, that is about 2014.10 to 2018.90, so S000's jump at 2016.5 falls inside the
        // span.
        const test::Series s = test::generate(5, true, 5, 24);
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
            files_.push_back((dir_ / "in" / ("w" + std::to_string(i) + ".snx")).string());
            // w1.snx.gz is the compressed one, so every run below reads a gzip input among plain
            // ones.
            if (i == 1) {   // one week gzip-compressed, as archives keep them
                files_.back() += ".gz";
                gzFile out = gzopen(files_.back().c_str(), "wb");
                ASSERT_NE(out, nullptr);
                // gzwrite returns the number of uncompressed bytes taken, so equality with the
                // text size means the whole week went in; an ASSERT here ends SetUp and the test
                // fails.
                ASSERT_EQ(gzwrite(out, s.texts[i].data(), static_cast<unsigned>(s.texts[i].size())),
                          static_cast<int>(s.texts[i].size()));
                ASSERT_EQ(gzclose(out), Z_OK);
            } else {
                std::ofstream(files_.back()) << s.texts[i];
            }
        }
        // The jump file holds only the DISCONTINUITY block that splits S000 at 16:183.
        jumps_ = (dir_ / "in" / "jumps.snx").string();
        std::ofstream(jumps_) << test::kDiscontinuityText;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Options come first and the input files are always appended after them.
    std::vector<std::string> words(std::vector<std::string> options) const {
        options.insert(options.end(), files_.begin(), files_.end());
        return options;
    }

    fs::path dir_;
    std::vector<std::string> files_;
    std::string jumps_;
};

TEST_F(CombineEntry, WritesFilesThatReadBack) {
    const fs::path out = dir_ / "out";
    const EntryRun run = combine(words({"--out", out.string(), "--discontinuities", jumps_}));
    ASSERT_EQ(run.code, NEXAL_COMPLETED) << run.message;
    EXPECT_NE(run.message.find("reference epoch"), std::string::npos);
    for (const char* name :
         {"stations.csv", "residuals.csv", "helmert.csv", "report.txt", "combined.snx", "velocities.svg"})
        EXPECT_TRUE(fs::exists(out / name)) << name;

    // The same combination in memory, to compare the file against.
    CombineArguments arguments = parseCombineArguments(words({"--out", out.string(), "--discontinuities", jumps_}));
    std::vector<std::string> notes;
    arguments.outputFolder = (dir_ / "again").string();
    const CombinationResult r = runCombination(arguments, notes);

    const sinex::SinexFile snx = sinex::readSinexFile((out / "combined.snx").string());
    std::size_t segments = 0;
    for (const CombinedStation& st : r.stations) segments += st.segments.size();
    // Six estimate rows per position segment: STA X, Y, Z then VEL X, Y, Z. If S000 is split by
    // its jump, 5 stations give 6 segments and 36 rows.
    ASSERT_EQ(snx.size(), 6 * segments);   // STA and VEL per position segment
    const sinex::ParameterSolution published = sinex::publishedSolution(snx);
    // The a posteriori variance factor, omega over redundancy, that turns cofactors into the
    // published covariance.
    const double factor = r.omega / static_cast<double>(r.redundancy);
    std::size_t i = 0;
    std::vector<std::size_t> unknown;
    for (const CombinedStation& st : r.stations)
        for (const PositionSegment& seg : st.segments)
            for (std::size_t p = 0; p < 6; ++p, ++i) {
                // Maps file row i to its unknown: rows 0 to 2 of a segment take seg.unknown + p,
                // rows 3 to 5 take seg.velocity + p - 3, in the order the writer is expected to
                // follow.
                unknown.push_back(p < 3 ? seg.unknown + p : seg.velocity + p - 3);
                EXPECT_EQ(snx.estimate[i].station.code, st.site.code);
                // SINEX epochs carry whole seconds, so the tolerance is one second in years, about
                // 3.17e-8, with 1% margin.
                EXPECT_NEAR(snx.estimate[i].epoch, r.referenceEpoch, 1.0 / 365.25 / 86400.0 * 1.01);
                // %21.14E: 15 significant digits
                EXPECT_NEAR(published.x[i], r.x[unknown.back()], 1e-14 * std::fabs(r.x[unknown.back()]));
            }
    // Checks the full matrix row-major in file-row order; the tolerance scales with the product of
    // the two standard deviations, so small off-diagonal terms are judged at the size of their
    // variances.
    for (std::size_t a = 0; a < unknown.size(); ++a)
        for (std::size_t b = 0; b < unknown.size(); ++b) {
            const double expected = factor * r.cofactorAt(unknown[a], unknown[b]);
            EXPECT_NEAR(published.cov[a * unknown.size() + b], expected, 1e-13 * factor * 
                        std::sqrt(r.cofactorAt(unknown[a], unknown[a]) * r.cofactorAt(unknown[b], unknown[b])));
        }
    // the discontinuities echoed
    EXPECT_NE(slurp(out / "combined.snx").find(" S000  A    2 P 16:183:00000 00:000:00000 -"), std::string::npos);

    // NEXAL's importer takes the combined file as a session of positions
    // when its covariance is regular: with the files' own datum. (Under
    // inner constraints it is singular by construction, Q E = 0, and the
    // importer refuses it as a session's weights.)
    const fs::path own = dir_ / "own";
    // With --file-helmert none the files keep their own datum, so the covariance is regular and
    // the importer accepts it.
    const EntryRun regular =
        combine(words({"--out", own.string(), "--file-helmert", "none", "--discontinuities", jumps_}));
    ASSERT_EQ(regular.code, NEXAL_COMPLETED) << regular.message;
    std::vector<std::string> importWords = {"-o", (dir_ / "set").string(), (own / "combined.snx").string()};
    std::vector<const char*> argv;
    for (const std::string& w : importWords) argv.push_back(w.c_str());
    // A zero-filled 64 KiB buffer, so message.data() prints as a terminated string even if the
    // entry writes nothing.
    std::vector<char> message(1 << 16, '\0');
    EXPECT_EQ(NEXALImportSinex(static_cast<int>(argv.size()), argv.data(), message.data(),
                               static_cast<int>(message.size())),
              NEXAL_COMPLETED)
        << message.data();

    // one CSV line per segment, per station-week, per file
    auto lines = [&](const char* name) {
        // Counts newlines, so each table is expected to hold a header line plus one line per
        // segment, station-week or file.
        const std::string text = slurp(out / name);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    EXPECT_EQ(lines("stations.csv"), segments + 1);
    EXPECT_EQ(lines("residuals.csv"), r.stationWeeks.size() + 1);
    EXPECT_EQ(lines("helmert.csv"), files_.size() + 1);
    // the velocity map: an SVG with a mark for every station
    const std::string svg = slurp(out / "velocities.svg");
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the XML declaration.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // plots/: a time series per station and the Helmert parameters, none
    // without Helmert parameters, with --no-plots or without the second reading
    std::vector<std::string> expected = {"helmert.svg"};
    // Station plots are named code_point.svg; both lists are sorted because directory iteration
    // order is unspecified.
    for (const CombinedStation& st : r.stations) expected.push_back(st.site.code + "_" + st.site.point + ".svg");
    std::sort(expected.begin(), expected.end());
    auto plots = [](const fs::path& folder) {
        std::vector<std::string> names;
        // A missing plots folder gives an empty list, which is what the --no-plots case below
        // compares against.
        if (fs::exists(folder / "plots"))
            for (const fs::directory_entry& e : fs::directory_iterator(folder / "plots"))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(plots(out), expected);
    for (const std::string& name : expected) {
        const std::string plot = slurp(out / "plots" / name);
        EXPECT_EQ(plot.rfind("<?xml", 0), 0u) << name;
        EXPECT_NE(plot.find("</svg>"), std::string::npos) << name;
    }
    // The "own" run used --file-helmert none, so its plots are the station plots alone.
    expected.erase(std::find(expected.begin(), expected.end(), "helmert.svg"));
    EXPECT_EQ(plots(own), expected);
    // Run again into the same folder: what the earlier run left and this one
    // does not write (a plot of a station no more in it, a variance table)
    // is removed; the user's own files stay.
    std::ofstream(own / "plots" / "GONE_A.svg") << "<svg/>";
    std::ofstream(own / "plots" / "notes.txt") << "mine";
    std::ofstream(own / "variance_components.csv") << "file\n";
    const EntryRun again =
        combine(words({"--out", own.string(), "--file-helmert", "none", "--discontinuities", jumps_}));
    ASSERT_EQ(again.code, NEXAL_COMPLETED) << again.message;
    EXPECT_FALSE(fs::exists(own / "variance_components.csv"));
    EXPECT_TRUE(fs::exists(own / "plots" / "notes.txt"));
    // After the rerun the folder holds the station plots plus the user's notes.txt, and GONE_A.svg
    // is gone.
    expected.push_back("notes.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(plots(own), expected);
    // substr(2) drops the leading dashes, giving folders no-plots and no-tests; neither option may
    // produce a plots folder while stations.csv is still written.
    for (const std::string option : {"--no-plots", "--no-tests"}) {
        const fs::path none = dir_ / option.substr(2);
        const EntryRun quiet = combine(words({"--out", none.string(), option}));
        ASSERT_EQ(quiet.code, NEXAL_COMPLETED) << quiet.message;
        EXPECT_TRUE(fs::exists(none / "stations.csv")) << option;
        EXPECT_FALSE(fs::exists(none / "plots")) << option;
    }
}

TEST_F(CombineEntry, RefusesBadInputAndLeavesNothing) {
    std::ofstream(dir_ / "in" / "contradicting.snx")
        << "+SOLUTION/DISCONTINUITY\n"
           " S001  A    1 P 00:000:00000 16:001:00000 -\n"
           " S001  A    2 P 15:001:00000 00:000:00000 -\n"
           "-SOLUTION/DISCONTINUITY\n";
    // files_[3] is the plain w3.snx, so the bad parameter type STAQ is found in uncompressed text
    // and reported with a line.
    std::string broken = slurp(files_[3]);
    broken.replace(broken.find("STAY"), 4, "STAQ");
    std::ofstream(dir_ / "in" / "broken.snx") << broken;
    const std::string out = (dir_ / "out").string();
    struct Row { std::vector<std::string> words; std::string message; };
    // Each row must fail with its own message. files_[0] carries only STA estimates, so used as a
    // reference its stations have no velocity.
    const std::vector<Row> rows = {
        {{"--out", out, "--discontinuities", (dir_ / "in" / "contradicting.snx").string()},
         "contradicting.snx, line 3: segment 2 of S001 A overlaps segment 1 (line 2)"},
        {{"--out", out, "--file-helmert", "6"}, "--file-helmert: \"6\" is none of none, translation, 7"},
        {{"--out", out, "--reference-epoch", "20x5"}, "--reference-epoch: \"20x5\" is not a decimal year"},
        {{"--out", out, (dir_ / "in" / "broken.snx").string()}, "broken.snx, line"},
        {{"--reference-stations", "S001,S002", "--out", out}, "--reference-stations needs --reference FILE"},
        {{"--reference", (dir_ / "in" / "nothere.snx").string(), "--out", out}, "nothere.snx: cannot be opened"},
        {{"--reference", files_[0], "--out", out}, "reference station S000 A 1 has no velocity"},
        {{"--out", out, (dir_ / "in" / "missing.snx").string()}, "missing.snx: cannot be opened"},
    };
    for (const Row& row : rows) {
        const EntryRun run = combine(words(row.words));
        EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE);
        EXPECT_NE(run.message.find(row.message), std::string::npos) << run.message;
        // No refusal may leave stations.csv, the first of the outputs, in the output folder.
        EXPECT_FALSE(fs::exists(fs::path(out) / "stations.csv")) << row.message;
    }
}

// A write that fails leaves no file of the six, complete or partial, nor a
// plot (with the second reading: a plot per station and the Helmert plot).
TEST_F(CombineEntry, FailedWriteLeavesNoFile) {
    CombineOptions options;
    SolutionSource source;
    source.count = files_.size();
    // The source reads file i only when asked; count tells combineSolutions how many there are.
    source.read = [&](std::size_t i) { return sinex::readSinexFile(files_[i]); };
    for (const bool tests : {false, true}) {
        options.stationWeekTests = tests;
        const CombinationResult r = combineSolutions(options, source);
        // Without station-week tests the six tables are written; with them also one plot per
        // station and the Helmert plot, 12 writes for 5 stations.
        const int written = tests ? 6 + static_cast<int>(r.stations.size()) + 1 : 6;
        // Each pass makes the failing-th write fail with ENOSPC, so every position in the write
        // order is tried and must throw OutputFileError.
        for (int failing = 1; failing <= written; ++failing) {
            OutputFaults faults(OutputFaults::Operation::Write, failing, ENOSPC);
            EXPECT_THROW(writeCombinationOutputs((dir_ / "out").string(), r, {}, &faults), OutputFileError);
            std::size_t left = 0;
            // Counts regular files at any depth under out, plots included; any count above zero
            // means a partial or complete file was left.
            for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out"))
                left += entry.is_regular_file() ? 1 : 0;
            EXPECT_EQ(left, 0u) << "write " << failing << (tests ? " with plots" : "");
        }
    }
}

} // namespace
} // namespace nexal::combine
