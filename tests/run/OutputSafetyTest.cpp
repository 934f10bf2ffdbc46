// Outputs are complete or absent, through the command-line runner as a user
// meets it: a disk that fails at any write or at the final rename of an
// exchange file (injected with NEXAL_OUTPUT_FAULT), and SIGTERM in the middle
// of writing the cofactor file. Each case: the exit code and the message,
// the previous exchange files intact, no temporary file left behind, the
// report as far as it was written.
#include "TestSupport.h"

#include "textio/AtomicFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <set>
#include <vector>

extern char** environ;

namespace nexal {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

const char* const kPreviousTrv = "a previous coordinate file, complete\n";
const char* const kPreviousKov = "a previous cofactor file, complete\n";

struct Outcome {
    int exitCode = -1;
    std::string err;
};

// A running CLI in `folder` with `extraEnvironment` added, standard error on
// a pipe.
class CliProcess {
public:
    CliProcess(const fs::path& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnvironment) {
        std::vector<std::string> argv = {NEXAL_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<std::string> env = extraEnvironment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("NEXAL_OUTPUT_FAULT=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const int status = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        err_ = pipeFds[0];
        if (status != 0) throw std::runtime_error("posix_spawn failed");
    }
    ~CliProcess() {
        if (err_ >= 0) close(err_);
    }

    // Reads standard error until `text` appears (true) or the stream ends.
    bool waitForText(const std::string& text) {
        char buffer[4096];
        while (errText_.find(text) == std::string::npos) {
            const ssize_t n = read(err_, buffer, sizeof buffer);
            if (n <= 0) return false;
            errText_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void signal(int number) { kill(pid_, number); }
    Outcome finish() {
        waitForText("\x01never");  // read to the end
        int status = 0;
        waitpid(pid_, &status, 0);
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.err = errText_;
        return outcome;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string errText_;
};

std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".nexal-tmp-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

// The files a run with the result outputs and the two files of a variance
// component estimation writes, in writing order. (GDAL writes the GeoPackage
// itself: only its rename goes through the fault hook.)
const char* const kRunFiles[] = {"NET.EINNEXAL.TRV", "NET.EINNEXAL.KOV", "NET.png",
                                 "NET.geojson",      "NET.csv",          "NET.SNX",
                                 "NET.gpkg",         "VC.csv",           "OUT.EIN"};
const std::vector<std::string> kOutputArgs = {
    "--plot",  "NET.png", "--geojson", "NET.geojson", "--csv", "NET.csv", "--sinex", "NET.SNX",
    "--gpkg", "NET.gpkg",
    "--variance-components", "all", "--variance-report", "VC.csv", "--write-control", "OUT.EIN",
    "NET.EIN", "NET.AUS"};

std::string previousContent(const std::string& file) { return "a previous " + file + ", complete\n"; }

// The bytes of a run's file to compare: the SINEX header line carries the
// creation time and is left out; a GeoPackage carries its time of change
// throughout, so only its being a whole SQLite database is compared (its
// header and a length that is a whole number of its pages).
std::string comparable(const fs::path& path) {
    std::string bytes = readFile(path);
    if (path.extension() == ".SNX") bytes.erase(0, bytes.find('\n'));
    if (path.extension() == ".gpkg") {
        if (bytes.size() < 100) return "not a GeoPackage";
        const std::size_t page = (static_cast<unsigned char>(bytes[16]) << 8 |
                                  static_cast<unsigned char>(bytes[17]));
        const bool whole = bytes.size() % (page == 1 ? 65536 : page) == 0;
        return bytes.substr(0, 16) + (whole ? " whole" : " cut");
    }
    return bytes;
}

// Every write of the exchange files, of the result outputs and of the
// estimation's two files fails in turn (ENOSPC), then each of the nine
// renames (EIO): exit code 2, the
// message names the file and the system's reason, the file that failed keeps
// its previous content, every other file is its previous or its complete new
// content, nothing temporary remains; the report is complete up to its last
// line. A failing exchange file ends the run before the result outputs.
TEST(OutputSafety, EveryInjectedWriteOrRenameFaultLeavesThePreviousFiles) {
    TempDir reference;
    test::copyFolder(fs::path(NEXAL_TEST_DATA) / "connected", reference.path());
    ASSERT_EQ(CliProcess(reference.path(), kOutputArgs, {}).finish().exitCode, 0);
    const std::string fullReport = readFile(reference / "NET.AUS");

    struct Case {
        std::string plan;
        std::string reason;
    };
    std::vector<Case> cases;
    for (int n = 1; n <= 200; ++n)
        cases.push_back({"write:" + std::to_string(n) + ":ENOSPC", "No space left on device"});
    for (int n = 1; n <= static_cast<int>(std::size(kRunFiles)); ++n)
        cases.push_back({"rename:" + std::to_string(n) + ":EIO", "Input/output error"});

    std::set<std::string> failedFiles;
    int passedTheLastWrite = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        if (c.plan.rfind("write:", 0) == 0 && passedTheLastWrite > 0) continue;
        TempDir dir;
        test::copyFolder(fs::path(NEXAL_TEST_DATA) / "connected", dir.path());
        for (const char* file : kRunFiles) writeFile(dir / file, previousContent(file));
        const Outcome outcome =
            CliProcess(dir.path(), kOutputArgs, {"NEXAL_OUTPUT_FAULT=" + c.plan}).finish();
        if (outcome.exitCode == 0) {
            // Past the last write: the run is whole and so are its files.
            EXPECT_EQ(c.plan.rfind("write:", 0), 0u) << outcome.err;
            ++passedTheLastWrite;
            for (const char* file : kRunFiles)
                EXPECT_EQ(comparable(dir / file), comparable(reference / file)) << file;
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        std::string failed;
        for (const char* file : kRunFiles)
            if (outcome.err.find(file) != std::string::npos) failed = file;
        ASSERT_FALSE(failed.empty()) << outcome.err;
        failedFiles.insert(failed);
        const bool exchangeFailed = failed.rfind("NET.EINNEXAL.", 0) == 0;
        for (const char* file : kRunFiles) {
            SCOPED_TRACE(file);
            const std::string now = readFile(dir / file);
            const bool isOutput = std::string(file).rfind("NET.EINNEXAL.", 0) != 0;
            if (file == failed || (exchangeFailed && isOutput) ||
                (exchangeFailed && std::string(file) == "NET.EINNEXAL.KOV")) {
                EXPECT_EQ(now, previousContent(file));
            } else if (now != previousContent(file)) {
                EXPECT_EQ(comparable(dir / file), comparable(reference / file));
            }
        }
        EXPECT_TRUE(temporaryFiles(dir.path()).empty());
        EXPECT_EQ(readFile(dir / "NET.AUS"), fullReport);
    }
    EXPECT_EQ(passedTheLastWrite, 1) << "more writes than the table covers";
    // Every file failed at least once (a write or its rename).
    EXPECT_EQ(failedFiles.size(), std::size(kRunFiles));
}

// A network of `points` points in absolute sessions of 10 overlapping by
// half (each point in two sessions), large enough that writing its cofactor
// file takes a while.
void writeNetwork(const fs::path& folder, int points) {
    const int sessions = points / 5;
    std::string control = std::to_string(points) + " " + std::to_string(sessions) + "\n";
    auto position = [](int k) {
        const double lat = 0.85 + 1e-4 * (k % 40);
        const double lon = 0.16 + 1e-4 * (k / 40);
        const double r = 6371000.0;
        return std::array<double, 3>{r * std::cos(lat) * std::cos(lon),
                                     r * std::cos(lat) * std::sin(lon), r * std::sin(lat)};
    };
    char line[200];
    for (int k = 0; k < points; ++k) {
        const auto p = position(k);
        std::snprintf(line, sizeof line, "P%-10d%14.4f%14.4f%14.4f 0\n", k, p[0], p[1], p[2]);
        control += line;
    }
    for (int s = 0; s < sessions; ++s) {
        std::snprintf(line, sizeof line, "S%d.KOO", s);
        const std::string koo = line;
        std::snprintf(line, sizeof line, "S%d.KOV", s);
        const std::string kov = line;
        control += "10 1 1.0\n" + koo + "\n" + kov + "\n";
        std::string coordinates;
        std::string covariance = "1.0\n";
        for (int j = 0; j < 10; ++j) {
            const int k = (s * 5 + j) % points;
            const auto p = position(k);
            std::snprintf(line, sizeof line, "P%-10d%14.4f%14.4f%14.4f\n", k, p[0] + 0.001 * (j % 3),
                          p[1], p[2]);
            coordinates += line;
        }
        for (int r = 0; r < 30; ++r) {
            for (int c = 0; c < 30; ++c) covariance += r == c ? " 1.0E-6" : " 0.0";
            covariance += "\n";
        }
        writeFile(folder / koo, coordinates);
        writeFile(folder / kov, covariance);
    }
    writeFile(folder / "NET.EIN", control);
}

// SIGTERM while the cofactor file is written: exit code 1, "cancelled" on
// standard error, the previous exchange files in place, no temporary file,
// the report complete to its last section.
TEST(OutputSafety, SigtermWhileWritingTheCofactorFileCancelsCleanly) {
    TempDir dir;
    writeNetwork(dir.path(), 1000);
    writeFile(dir / "NET.EINNEXAL.TRV", kPreviousTrv);
    writeFile(dir / "NET.EINNEXAL.KOV", kPreviousKov);
    CliProcess run(dir.path(), {"--progress", "NET.EIN", "NET.AUS"}, {});
    ASSERT_TRUE(run.waitForText("writing the cofactor matrix: ")) << "the run ended early";
    run.signal(SIGTERM);
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("nexal: cancelled\n"), std::string::npos) << outcome.err;
    EXPECT_EQ(readFile(dir / "NET.EINNEXAL.TRV"), kPreviousTrv);
    EXPECT_EQ(readFile(dir / "NET.EINNEXAL.KOV"), kPreviousKov);
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
    const std::string report = readFile(dir / "NET.AUS");
    EXPECT_NE(report.find(" DURCHSCHNITTL. MITTL.  HOEHENFEHLER"), std::string::npos);
}

// SIGINT while the sessions are read: the run stops at the next check, the
// report keeps the sections written so far and no exchange file appears.
TEST(OutputSafety, SigintDuringTheSessionsEndsLikeAStop) {
    TempDir dir;
    writeNetwork(dir.path(), 1000);
    CliProcess run(dir.path(), {"--progress", "NET.EIN", "NET.AUS"}, {});
    ASSERT_TRUE(run.waitForText("session data")) << "the run ended early";
    run.signal(SIGINT);
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("nexal: cancelled\n"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "NET.EINNEXAL.TRV"));
    EXPECT_FALSE(fs::exists(dir / "NET.EINNEXAL.KOV"));
    EXPECT_TRUE(temporaryFiles(dir.path()).empty());
    EXPECT_FALSE(readFile(dir / "NET.AUS").empty());
}

} // namespace
} // namespace nexal
