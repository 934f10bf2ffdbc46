// The C interface of 2.3 (run/nexal.h): the version, the outcomes
// NEXAL_CANCELLED and NEXAL_BAD_ARGUMENT of the new entries against what the
// entries before them still return for the same call, the message and the
// size it needs, the point names of a results file, and the run's switches
// taken from the request and never from the environment.
#include "TestSupport.h"
#include "run/WholeMessage.h"
#include "run/nexal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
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

// Every column of a run's CSV (its own header, not a list of the test's)
// comes out of the results file of the same run through pointColumns and
// pointValues, with the CSV's doubles: the results file holds the whole
// point table, and the C interface hands over each column it has. The
// CSV's names here hold no comma or quote, so a line splits at its commas.
TEST(CInterface, EveryCsvColumnComesOutOfTheResultsFile) {
    const struct {
        const char* label;
        const char* frame;
        double epoch;
        const char* crs;
    } cases[] = {{"without a map grid", nullptr, 0.0, nullptr},
                 {"with a map grid", "ITRF2020", 2025.91, "EPSG:7855"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FixtureFolder folder("crs/str1_2025_connected");
        NEXALRunRequest request = folder.request();
        request.csvPath = "NET.csv";
        request.resultsPath = "NET.nxr";
        request.frame = c.frame;
        request.epoch = c.epoch;
        request.crs = c.crs;
        ASSERT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_COMPLETED)
            << lastMessage();
        std::vector<std::vector<std::string>> csv;
        std::istringstream lines(readFile(folder / "NET.csv"));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string>& fields = csv.emplace_back(1);
            for (const char ch : line)
                if (ch == ',')
                    fields.emplace_back();
                else
                    fields.back() += ch;
        }
        ASSERT_GT(csv.size(), 1u);
        EXPECT_EQ(std::find(csv[0].begin(), csv[0].end(), "easting") != csv[0].end(),
                  c.crs != nullptr);

        struct Seen {
            std::vector<std::string> columns;
            std::vector<std::vector<double>> rows;
        } seen;
        NEXALResultsSink sink{};
        sink.structSize = sizeof sink;
        sink.user = &seen;
        sink.pointColumns = [](void* user, int count, const char* const* names,
                               const char* const* units) {
            Seen& s = *static_cast<Seen*>(user);
            for (int i = 0; i < count; ++i) {
                s.columns.emplace_back(names[i]);
                EXPECT_NE(units[i], nullptr);
            }
        };
        sink.pointValues = [](void* user, int index, const double* values, int count) {
            Seen& s = *static_cast<Seen*>(user);
            EXPECT_EQ(index, static_cast<int>(s.rows.size()));
            s.rows.emplace_back(values, values + count);
        };
        ASSERT_EQ(NEXALReadResultsFile((folder / "NET.nxr").c_str(), &sink), NEXAL_COMPLETED)
            << lastMessage();
        EXPECT_EQ(seen.columns, csv[0]);
        ASSERT_EQ(seen.rows.size(), csv.size() - 1);
        for (std::size_t r = 0; r < seen.rows.size(); ++r)
            for (std::size_t k = 1; k < csv[0].size(); ++k) {
                const std::string& cell = csv[r + 1].at(k);
                const double value = seen.rows[r].at(k);
                if (cell.empty())
                    EXPECT_TRUE(std::isnan(value)) << csv[0][k] << " of " << csv[r + 1][0];
                else
                    EXPECT_EQ(std::strtod(cell.c_str(), nullptr), value)
                        << csv[0][k] << " of " << csv[r + 1][0];
            }
    }
}

// A cancel asked for while the points, the pairs or the sessions are handed
// over ends the reading as NEXAL_CANCELLED wherever it comes.
TEST(CInterface, CancelWhileReadingIsACancelInEveryPart) {
    FixtureFolder folder("gross");
    NEXALRunRequest request = folder.request();
    request.resultsPath = "NET.nxr";
    ASSERT_EQ(folder.inside([&] { return NEXALCompute(&request); }), NEXAL_COMPLETED)
        << lastMessage();
    struct Seen {
        int points = 0, pairs = 0, asked = 0, cancelAt = 0;
    } seen;
    NEXALResultsSink sink{};
    sink.structSize = sizeof sink;
    sink.user = &seen;
    sink.point = [](void* user, int, const NEXALResultPoint*) { ++static_cast<Seen*>(user)->points; };
    sink.pair = [](void* user, int, const NEXALResultPair*) { ++static_cast<Seen*>(user)->pairs; };
    sink.session = [](void*, int, int, const int*, int) {};
    sink.cancel = [](void* user) {
        Seen& s = *static_cast<Seen*>(user);
        return ++s.asked == s.cancelAt ? 1 : 0;
    };
    const std::string results = (folder / "NET.nxr").string();
    ASSERT_EQ(NEXALReadResultsFile(results.c_str(), &sink), NEXAL_COMPLETED) << lastMessage();
    const int points = seen.points;
    ASSERT_GT(seen.pairs, 0);
    // Asked before each point, before the first pair, before the first session.
    const struct {
        const char* part;
        int cancelAt;
    } cases[] = {{"points", 1}, {"pairs", points + 1}, {"sessions", points + 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        seen = Seen{};
        seen.cancelAt = c.cancelAt;
        EXPECT_EQ(NEXALReadResultsFile(results.c_str(), &sink), NEXAL_CANCELLED);
        EXPECT_EQ(seen.asked, c.cancelAt);
    }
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
