// The C interface of 2.3 (run/nexal.h): the version, the outcomes
// NEXAL_CANCELLED and NEXAL_BAD_ARGUMENT of the new entries against what the
// entries before them still return for the same call, the message and the
// size it needs, the point names of a results file, and the run's switches
// taken from the request and never from the environment.
#include "TestSupport.h"
#include "run/WholeMessage.h"
#include "run/nexal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

std::string lastMessage() {
    return wholeEntryMessage();
}

// A fixture set copied into a folder of its own, run through a C entry
// from inside it (relative paths of the control file resolve there).
class FixtureFolder {
public:
    explicit FixtureFolder(const std::string& set) {
        test::copyFolder(fs::path(NEXAL_TEST_DATA) / set, dir_.path());
    }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

    // A request for NET.EIN -> NET.AUS; `text` keeps the argument text.
    NEXALRunRequest request() {
        text_ = "NET.EIN,NET.AUS,";
        NEXALRunRequest request{};
        request.structSize = sizeof request;
        request.text = text_.data();
        request.length = static_cast<int>(text_.size());
        return request;
    }

    template <class Entry> auto inside(Entry entry) {
        const fs::path previous = fs::current_path();
        fs::current_path(dir_.path());
        auto result = entry();
        fs::current_path(previous);
        return result;
    }

private:
    TempDir dir_;
    std::string text_;
};

TEST(CInterface, VersionIsTheHeadersAndTheBuildsVersion) {
    int major = -1, minor = -1, patch = -1;
    const char* version = NEXALVersion(&major, &minor, &patch);
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version, NEXAL_VERSION_STRING);
    EXPECT_STREQ(version, NEXAL_CMAKE_PROJECT_VERSION);  // project(VERSION ...)
    EXPECT_EQ(major, NEXAL_VERSION_MAJOR);
    EXPECT_EQ(minor, NEXAL_VERSION_MINOR);
    EXPECT_EQ(patch, NEXAL_VERSION_PATCH);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
              version);
    EXPECT_EQ(NEXAL_VERSION, major * 10000 + minor * 100 + patch);
    EXPECT_STREQ(NEXALVersion(nullptr, nullptr, nullptr), version);
}

// The cancel callback answers at its n-th question; the new entry tells the
// cancel apart from a stop, the old one gives the stop it always gave.
int cancelAtOnce(void*) { return 1; }

TEST(CInterface, CancelIsItsOwnOutcomeOnlyForTheNewEntry) {
    const struct {
        const char* entry;
        int expected;
    } rows[] = {{"NEXALCompute", NEXAL_CANCELLED}, {"NEXALRun", NEXAL_STOPPED}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        FixtureFolder folder("worked");
        NEXALRunRequest request = folder.request();
        request.cancel = &cancelAtOnce;
        char buffer[64] = "untouched";
        const int status = folder.inside([&] {
            return std::strcmp(row.entry, "NEXALCompute") == 0
                       ? static_cast<int>(NEXALCompute(&request))
                       : NEXALRun(&request, buffer, sizeof buffer);
        });
        EXPECT_EQ(status, row.expected);
        EXPECT_EQ(lastMessage(), "cancelled");
        if (row.expected == NEXAL_STOPPED) {
            EXPECT_STREQ(buffer, "cancelled");
        }
        EXPECT_FALSE(fs::exists(folder / "NET.EINNEXAL.TRV"));
    }
}

// A stop condition of the computation stays NEXAL_STOPPED for the new entry.
TEST(CInterface, StopIsNotACancel) {
    FixtureFolder folder("worked");
    NEXALRunRequest request = folder.request();
    request.maxSessionPoints = 1;  // every session holds more
    request.cancel = [](void*) { return 0; };
    EXPECT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_STOPPED);
    EXPECT_NE(lastMessage().find("--max-session-points"), std::string::npos) << lastMessage();
}

TEST(CInterface, BadArgumentsAreRefusedBeforeTheRunAndOldEntriesCallThemInputFailures) {
    struct Row {
        const char* what;
        void (*change)(NEXALRunRequest&);
        const char* message;  // after the entry's name
    };
    const Row rows[] = {
        {"a struct ending before the solver", [](NEXALRunRequest& r) { r.structSize = 8; },
         "no request, or a request without its argument text"},
        {"a solver outside its enum", [](NEXALRunRequest& r) { r.solver = 7; }, "unknown solver 7"},
        {"a cofactor choice outside its enum", [](NEXALRunRequest& r) { r.cofactorFile = -1; },
         "unknown cofactor-file choice -1"},
        {"output pairs outside the enum", [](NEXALRunRequest& r) { r.outputPairs = 4; },
         "unknown output-pairs choice 4"},
        {"a SINEX covariance outside the enum", [](NEXALRunRequest& r) { r.sinexCovariance = 3; },
         "unknown SINEX covariance choice 3"},
        {"five threads", [](NEXALRunRequest& r) { r.threads = 5; }, "thread count 5 outside 0..4"},
        {"a variance grouping outside the enum", [](NEXALRunRequest& r) { r.varianceGrouping = 5; },
         "unknown variance grouping 5"},
        {"the estimation in both forms",
         [](NEXALRunRequest& r) {
             r.varianceComponents = "all";
             r.varianceGrouping = NEXAL_VARIANCE_SESSION;
         },
         "variance components given both as varianceComponents and as varianceGrouping"},
        {"a group file without its grouping",
         [](NEXALRunRequest& r) { r.varianceGroupFile = "GROUPS.TXT"; },
         "varianceGroupFile without NEXAL_VARIANCE_GROUP_FILE"},
        {"a group-file grouping without the file",
         [](NEXALRunRequest& r) { r.varianceGrouping = NEXAL_VARIANCE_GROUP_FILE; },
         "NEXAL_VARIANCE_GROUP_FILE without varianceGroupFile"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FixtureFolder folder("worked");
        NEXALRunRequest request = folder.request();
        row.change(request);
        EXPECT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_BAD_ARGUMENT);
        EXPECT_EQ(lastMessage(), std::string("NEXALCompute: ") + row.message);
        char buffer[256] = "untouched";
        EXPECT_EQ(folder.inside([&] { return NEXALRun(&request, buffer, sizeof buffer); }),
                  NEXAL_INPUT_FAILURE);
        EXPECT_EQ(std::string(buffer), std::string("NEXALRun: ") + row.message);
        EXPECT_FALSE(fs::exists(folder / "NET.AUS"));  // nothing touched
    }
    EXPECT_EQ(NEXALCompute(nullptr), NEXAL_BAD_ARGUMENT);
    EXPECT_EQ(NEXALRun(nullptr, nullptr, 0), NEXAL_INPUT_FAILURE);
}

// The other entries of 2.3 against the ones they follow.
TEST(CInterface, BadArgumentsOfTheFileEntries) {
    TempDir dir;
    const std::string out = (dir / "OUT.csv").string();
    const struct {
        const char* what;
        int status;
        int legacyStatus;
    } rows[] = {
        {"write, kind 0", NEXALWriteResultOutput("x.nxr", 0, out.c_str()),
         NEXALWriteOutput("x.nxr", 0, out.c_str(), nullptr, 0)},
        {"write, no input", NEXALWriteResultOutput(nullptr, NEXAL_OUTPUT_CSV, out.c_str()),
         NEXALWriteOutput(nullptr, NEXAL_OUTPUT_CSV, out.c_str(), nullptr, 0)},
        {"read, no path", NEXALReadResultsFile(nullptr, nullptr),
         NEXALReadResults(nullptr, nullptr, nullptr, 0)},
        {"import, argc -1", NEXALImportSinexFiles(-1, nullptr, nullptr, nullptr),
         NEXALImportSinex(-1, nullptr, nullptr, 0)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.status, NEXAL_BAD_ARGUMENT) << row.what;
        EXPECT_EQ(row.legacyStatus, NEXAL_INPUT_FAILURE) << row.what;
    }
    EXPECT_FALSE(fs::exists(out));
}

// snprintf's contract: the full length whatever the buffer, at most
// capacity - 1 bytes and a NUL written.
TEST(CInterface, MessageTellsTheSizeItNeeds) {
    TempDir dir;
    const std::string missing = (dir / std::string(200, 'M')).string() + ".EIN";
    const std::string text = missing + "," + (dir / "R.AUS").string() + ",";
    char legacy[8];
    ASSERT_EQ(NEXALOutcome(text.data(), static_cast<int>(text.size()), legacy, sizeof legacy),
              NEXAL_INPUT_FAILURE);
    const std::string whole = lastMessage();
    ASSERT_GT(whole.size(), 200u);
    EXPECT_NE(whole.find(missing), std::string::npos) << whole;
    EXPECT_EQ(std::string(legacy), whole.substr(0, 7));  // the old buffer, cut as before

    EXPECT_EQ(NEXALMessage(nullptr, 0), whole.size());
    const struct {
        std::size_t capacity;
        std::string expected;
    } rows[] = {{1, ""}, {8, whole.substr(0, 7)}, {whole.size(), whole.substr(0, whole.size() - 1)},
                {whole.size() + 1, whole}, {whole.size() + 100, whole}};
    for (const auto& row : rows) {
        std::vector<char> buffer(row.capacity + 1, 'x');
        EXPECT_EQ(NEXALMessage(buffer.data(), row.capacity), whole.size()) << row.capacity;
        EXPECT_EQ(std::string(buffer.data()), row.expected) << row.capacity;
        EXPECT_EQ(buffer[row.capacity], 'x') << "wrote past capacity " << row.capacity;
    }
    char untouched = 'x';
    EXPECT_EQ(NEXALMessage(&untouched, 0), whole.size());
    EXPECT_EQ(untouched, 'x');

    // Each thread has its own: another thread's call leaves this one's.
    std::thread other([] { NEXALCompute(nullptr); });
    other.join();
    EXPECT_EQ(lastMessage(), whole);
    // A completed call leaves an empty message.
    EXPECT_EQ(NEXALVersion(nullptr, nullptr, nullptr) != nullptr, true);
    FixtureFolder folder("worked");
    NEXALRunRequest request = folder.request();
    ASSERT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_COMPLETED)
        << lastMessage();
    EXPECT_EQ(NEXALMessage(nullptr, 0), 0u);
}

TEST(CInterface, ResultPointNamesAreTerminatedAndCancelIsItsOwnOutcome) {
    FixtureFolder folder("gross");
    NEXALRunRequest request = folder.request();
    request.resultsPath = "NET.nxr";
    ASSERT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_COMPLETED)
        << lastMessage();
    const std::string results = (folder / "NET.nxr").string();

    struct Seen {
        int points = 0;
        int terminated = 0;
        std::vector<std::string> names;
    } seen;
    NEXALResultsSink sink{};
    sink.structSize = sizeof sink;
    sink.user = &seen;
    sink.point = [](void* user, int, const NEXALResultPoint* p) {
        Seen& s = *static_cast<Seen*>(user);
        ++s.points;
        s.terminated += p->name[p->nameLength] == '\0' &&
                        std::strlen(p->name) == static_cast<std::size_t>(p->nameLength);
        s.names.emplace_back(p->name, p->nameLength);
    };
    ASSERT_EQ(NEXALReadResultsFile(results.c_str(), &sink), NEXAL_COMPLETED) << lastMessage();
    ASSERT_GT(seen.points, 0);
    EXPECT_EQ(seen.terminated, seen.points);
    for (const std::string& name : seen.names)  // names as the report gives them
        EXPECT_NE(readFile(folder / "NET.AUS").find(name), std::string::npos) << name;

    sink.cancel = &cancelAtOnce;
    EXPECT_EQ(NEXALReadResultsFile(results.c_str(), &sink), NEXAL_CANCELLED);
    EXPECT_EQ(lastMessage(), "cancelled");
    char buffer[32];
    EXPECT_EQ(NEXALReadResults(results.c_str(), &sink, buffer, sizeof buffer), NEXAL_STOPPED);
    EXPECT_STREQ(buffer, "cancelled");
}

// The switches reach a run of 2.3 only through the request: a malformed
// fault plan in the environment is not seen, in the request it is.
TEST(CInterface, NewEntryReadsNoEnvironment) {
    const std::string malformed = "write:0:ENOSPC";
    const std::string refusal = "NEXAL_OUTPUT_FAULT='" + malformed + "'";
    FixtureFolder folder("worked");
    NEXALRunRequest request = folder.request();
    setenv("NEXAL_OUTPUT_FAULT", malformed.c_str(), 1);
    const NEXALStatus fromEnvironment = folder.inside([&] { return NEXALCompute(&request); });
    unsetenv("NEXAL_OUTPUT_FAULT");
    EXPECT_EQ(fromEnvironment, NEXAL_COMPLETED) << lastMessage();

    request.outputFaultPlan = malformed.c_str();
    EXPECT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_INPUT_FAILURE);
    EXPECT_NE(lastMessage().find(refusal), std::string::npos) << lastMessage();
}

// A caller built against the header before 2.3 (its struct ends at
// outputPairs) runs as before: the fields of 2.3 count as zero.
TEST(CInterface, RequestOfAnOlderHeaderRunsUnchanged) {
    FixtureFolder folder("worked");
    NEXALRunRequest request = folder.request();
    request.outputFaultPlan = "write:0:ENOSPC";  // beyond the old struct: not seen
    request.structSize = offsetof(NEXALRunRequest, phaseTimes);
    char buffer[256] = "untouched";
    EXPECT_EQ(folder.inside([&] { return NEXALRun(&request, buffer, sizeof buffer); }),
              NEXAL_COMPLETED)
        << buffer;
    EXPECT_EQ(readFile(folder / "NET.AUS"),
              readFile(fs::path(NEXAL_TEST_DATA) / "worked" / "expected" / "NET.AUS"));
}

// The estimation named by the enum is the one named by the text of old.
TEST(CInterface, VarianceGroupingEqualsTheTextForm) {
    const struct {
        int grouping;
        const char* text;
    } rows[] = {{NEXAL_VARIANCE_ALL, "all"}, {NEXAL_VARIANCE_SESSION, "session"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        FixtureFolder byEnum("connected"), byText("connected");
        NEXALRunRequest a = byEnum.request();
        a.varianceGrouping = row.grouping;
        a.varianceReportPath = "V.csv";
        NEXALRunRequest b = byText.request();
        b.varianceComponents = row.text;
        b.varianceReportPath = "V.csv";
        ASSERT_EQ(byEnum.inside([&] { return NEXALCompute(&a); }), NEXAL_COMPLETED)
            << lastMessage();
        ASSERT_EQ(byText.inside([&] { return NEXALCompute(&b); }), NEXAL_COMPLETED)
            << lastMessage();
        EXPECT_EQ(readFile(byEnum / "NET.AUS"), readFile(byText / "NET.AUS"));
        EXPECT_EQ(readFile(byEnum / "V.csv"), readFile(byText / "V.csv"));
    }
}

} // namespace
} // namespace nexal
