// Four weekly solutions of six stations (tests/data/sinex/weekly, written by
// nexal-sinexgen, see SOURCES there): station S001 is renamed R001 from the
// third week on and joined again by the name table; S002 has a
// discontinuity (SOLN 2, 12 mm up) from the third week on; the second file
// holds the upper triangle of its matrix, the third is gzip-compressed. The
// import gives one session per week and the points that the renames and the
// discontinuity call for, and the adjustment of the set runs and keeps the
// two solutions of S002 apart by their jump.
#include "SinexTestSupport.h"
#include "TestSupport.h"
#include "import/sinex/CovarianceSpill.h"
#include "import/sinex/SinexError.h"
#include "import/sinex/SinexImport.h"
#include "import/sinex/SinexReader.h"
#include "run/RunDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <set>
#include <string>
#include <vector>
#include <sys/resource.h>

namespace fs = std::filesystem;
using nexal::test::importSinex;
using nexal::test::readInputSet;
using nexal::test::TempDir;

namespace {

const fs::path kWeekly = fs::path(NEXAL_TEST_DATA) / "sinex" / "weekly";
const std::vector<std::string> kFiles = {"w2200.snx", "w2201.snx", "w2202.snx.gz", "w2203.snx"};

std::vector<std::string> weeklyFiles() {
    std::vector<std::string> paths;
    for (const std::string& f : kFiles) paths.push_back((kWeekly / f).string());
    return paths;
}

nexal::test::ImportRun importWeeks(const fs::path& out, std::vector<std::string> options) {
    options.insert(options.begin(), {"-o", out.string()});
    for (const std::string& f : weeklyFiles()) options.push_back(f);
    return importSinex(options);
}

std::string padded(const std::string& name) { return name + std::string(11 - name.size(), ' '); }

// The names in `folder`, hidden ones too.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(WeeklySinex, RenamesDiscontinuityTrianglesAndGzip) {
    TempDir tmp;
    const fs::path out = tmp / "set";
    testing::internal::CaptureStderr();
    const auto run = importWeeks(out, {"--progress", "--names", (kWeekly / "names.txt").string()});
    const std::string progress = testing::internal::GetCapturedStderr();
    ASSERT_EQ(run.code, NEXAL_COMPLETED) << run.message;
    for (std::size_t k = 0; k < kFiles.size(); ++k)
        EXPECT_NE(progress.find("file " + std::to_string(k + 1) + " of 4: " + weeklyFiles()[k]),
                  std::string::npos)
            << progress;
    EXPECT_NE(run.message.find("are one point S001"), std::string::npos) << run.message;

    const auto set = readInputSet(out);
    // The renamed station is one point, the discontinuity two.
    std::vector<std::string> names = set.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{padded("S000"), padded("S001"), padded("S002_1"),
                                               padded("S002_2"), padded("S003"), padded("S004"),
                                               padded("S005")}));
    ASSERT_EQ(set.sessions.size(), 4u);
    for (std::size_t w = 0; w < 4; ++w) {
        SCOPED_TRACE(kFiles[w]);
        const auto& session = set.sessions[w];
        ASSERT_EQ(session.points, 6);
        EXPECT_EQ(session.type, 1);
        EXPECT_NE(std::find(session.names.begin(), session.names.end(), padded("S001")),
                  session.names.end());
        EXPECT_NE(std::find(session.names.begin(), session.names.end(),
                            padded(w < 2 ? "S002_1" : "S002_2")),
                  session.names.end());
        // Either triangle, plain or gzip: the covariance's diagonal is the
        // square of the published standard deviations (6 digits) and the
        // matrix is symmetric.
        const auto file = nexal::sinex::readSinexFile(weeklyFiles()[w]);
        ASSERT_EQ(file.size(), 18u);
        for (std::size_t i = 0; i < 18; ++i) {
            const double sigma = file.estimate[i].sigma;
            EXPECT_NEAR(session.cov[i * 18 + i], sigma * sigma, 2e-5 * sigma * sigma) << i;
            for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(session.cov[i * 18 + j], session.cov[j * 18 + i]);
        }
    }

    // The set adjusts: 4 x 18 observations, 7 x 3 unknowns; the two
    // solutions of S002 lie the jump of 12 mm apart (to a few mm of noise).
    nexal::RunOptions options;
    int redundancy = -1;
    std::size_t analysed = 0;
    double jump = 0.0;
    options.inspect = [&](const nexal::RunResults& results) {
        redundancy = results.adjustment.redundancy;
        analysed = results.analysis.sessions.size();
        const auto& names = results.input.points;
        std::array<double, 3> first{}, second{};
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k].name == padded("S002_1")) first = results.adjustment.adjusted[k];
            if (names[k].name == padded("S002_2")) second = results.adjustment.adjusted[k];
        }
        jump = std::hypot(second[0] - first[0], second[1] - first[1], second[2] - first[2]);
    };
    const auto adjusted = nexal::test::runInFolder(out, "NET.EIN", "NET.AUS", options);
    ASSERT_EQ(adjusted.outcome.result, nexal::RunResult::Completed) << adjusted.outcome.message;
    EXPECT_EQ(redundancy, 4 * 18 - 7 * 3);
    EXPECT_EQ(analysed, 4u);
    EXPECT_NEAR(jump, 0.012, 0.006);
}

// Without the name table the renamed station is a point of its own; a table
// that gives one name to two stations of one week is refused, naming them.
TEST(WeeklySinex, NameTableJoinsOnlyStationsOfDifferentSessions) {
    TempDir plain;
    ASSERT_EQ(importWeeks(plain / "set", {}).code, NEXAL_COMPLETED);
    EXPECT_EQ(readInputSet(plain / "set").names.size(), 8u);

    TempDir clash;
    nexal::test::writeFile(clash / "names.txt", "S000 BASE\nS003 BASE\n");
    const auto run = importWeeks(clash / "set", {"--names", (clash / "names.txt").string()});
    EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE);
    EXPECT_NE(run.message.find("w2200.snx"), std::string::npos) << run.message;
    EXPECT_NE(run.message.find("two stations of the point BASE"), std::string::npos) << run.message;
    EXPECT_FALSE(fs::exists(clash / "set"));
}

// The import keeps each file's covariances in a scratch file until it writes
// them; the set it writes is byte for byte the one built in memory from the
// same files (absolute sessions, and relative ones, made relative as they
// come back), and no scratch file is left in it.
TEST(WeeklySinex, SpilledImportWritesTheSetBuiltInMemory) {
    const std::string names = (kWeekly / "names.txt").string();
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--names", names},
          std::vector<std::string>{"--names", names, "--relative", "S003"}}) {
        SCOPED_TRACE(options.back());
        TempDir tmp;
        const auto run = importWeeks(tmp / "spilled", options);
        ASSERT_EQ(run.code, NEXAL_COMPLETED) << run.message;

        std::vector<std::string> words = {"-o", (tmp / "memory").string()};
        words.insert(words.end(), options.begin(), options.end());
        for (const std::string& f : weeklyFiles()) words.push_back(f);
        const nexal::sinex::ImportOptions parsed = nexal::sinex::parseImportArguments(words);
        std::vector<nexal::sinex::SinexFile> files;
        for (const std::string& f : weeklyFiles()) files.push_back(nexal::sinex::readSinexFile(f));
        std::vector<std::string> notes;
        nexal::sinex::writeInputSet(nexal::sinex::buildInputSet(parsed, files, notes),
                                    (tmp / "memory").string());

        ASSERT_EQ(entries(tmp / "spilled"), entries(tmp / "memory"));
        for (const std::string& name : entries(tmp / "memory"))
            EXPECT_EQ(nexal::test::readFile(tmp / "spilled" / name),
                      nexal::test::readFile(tmp / "memory" / name))
                << name;
        EXPECT_EQ(readInputSet(tmp / "spilled").sessions[0].type, options.size() > 2 ? 2 : 1);
        EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"memory", "spilled"}));
    }
}

// A file that fails after others were spilled: the scratch file goes with
// the temporary folder, nothing is left beside the output.
TEST(WeeklySinex, FailureAfterSpilledFilesLeavesNothing) {
    TempDir tmp;
    std::vector<std::string> words = {"-o", (tmp / "set").string()};
    for (const std::string& f : weeklyFiles()) words.push_back(f);
    words.push_back((fs::path(NEXAL_TEST_DATA) / "sinex" / "bad" / "no_trailer.snx").string());
    const auto run = importSinex(words);
    EXPECT_EQ(run.code, NEXAL_INPUT_FAILURE);
    EXPECT_NE(run.message.find("no_trailer.snx"), std::string::npos) << run.message;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The scratch file gives back what was put, in any order; a write the
// system refuses (here a file size limit, as a full disk would) is a
// SinexError naming the scratch file, and the file goes with the store.
TEST(WeeklySinex, CovarianceSpillRoundTripAndWriteFailure) {
    TempDir tmp;
    const fs::path path = tmp / "scratch";
    {
        nexal::sinex::CovarianceSpill spill(path);
        const std::vector<double> a = {1.0, -2.5e-300, 3.0}, b(1000, 0.1);
        const auto first = spill.put(a), second = spill.put(b), empty = spill.put({});
        std::vector<double> back;
        spill.take(second, back);
        EXPECT_EQ(back, b);
        spill.take(first, back);
        EXPECT_EQ(back, a);
        spill.take(empty, back);
        EXPECT_TRUE(back.empty());
        EXPECT_THROW(nexal::sinex::CovarianceSpill{path}, nexal::sinex::SinexError);  // exists

        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string message;
        try {
            spill.put(std::vector<double>(16 * 1024, 1.0));
        } catch (const nexal::sinex::SinexError& e) {
            message = e.what();
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find("cannot be written"), std::string::npos) << message;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The entry with progress: each file announced before it is read; a
// nonzero answer stops the import ("cancelled") and leaves nothing behind.
TEST(WeeklySinex, ProgressEntryAnnouncesFilesAndStops) {
    struct Seen {
        std::vector<std::string> calls;
        int stopAt = 0;
    };
    auto onFile = [](void* user, int file, int count, const char* path) -> int {
        auto* seen = static_cast<Seen*>(user);
        seen->calls.push_back(std::to_string(file) + "/" + std::to_string(count) + " " + path);
        return file == seen->stopAt ? 1 : 0;
    };
    for (const int stopAt : {0, 3}) {
        SCOPED_TRACE(stopAt);
        TempDir tmp;
        std::vector<std::string> words = {"-o", (tmp / "set").string()};
        for (const std::string& f : weeklyFiles()) words.push_back(f);
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        Seen seen;
        seen.stopAt = stopAt;
        std::vector<char> message(4096, '\0');
        const int code = NEXALImportSinexProgress(static_cast<int>(argv.size()), argv.data(), onFile,
                                                  &seen, message.data(), static_cast<int>(message.size()));
        const std::size_t announced = stopAt == 0 ? kFiles.size() : static_cast<std::size_t>(stopAt);
        ASSERT_EQ(seen.calls.size(), announced);
        for (std::size_t k = 0; k < announced; ++k)
            EXPECT_EQ(seen.calls[k], std::to_string(k + 1) + "/4 " + weeklyFiles()[k]);
        if (stopAt == 0) {
            EXPECT_EQ(code, NEXAL_COMPLETED) << message.data();
            EXPECT_TRUE(fs::exists(tmp / "set" / "NET.EIN"));
        } else {
            EXPECT_EQ(code, NEXAL_STOPPED);
            EXPECT_STREQ(message.data(), "cancelled");
            EXPECT_TRUE(fs::is_empty(tmp.path()));
        }
    }
}
