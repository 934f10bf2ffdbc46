// NEXALWriteOutput: every output written again from the GeoJSON or the
// results file of a run of
// the example network (examples/stuttgart: 30 points, 12 sessions, one
// rejected baseline) has the bytes the run wrote itself; bad input ends in
// NEXAL_INPUT_FAILURE with a message naming the file, and no output file.
#include "TestSupport.h"
#include "run/RunDriver.h"
#include "run/nexal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <regex>
#include <string>

namespace nexal {
namespace {

namespace fs = std::filesystem;
using test::readFile;

const fs::path kExample = fs::path(NEXAL_TEST_DATA) / ".." / ".." / "examples" / "stuttgart";

struct Written {
    int status = -1;
    std::string message;
};

Written writeOutput(const fs::path& geojson, int kind, const fs::path& output) {
    char message[1024] = "untouched";
    const int status = NEXALWriteOutput(geojson.c_str(), kind, output.c_str(), message,
                                        static_cast<int>(sizeof message));
    return {status, message};
}

// Cairo stamps a PDF with the time it was made; everything else must agree.
std::string withoutCreationDate(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex(R"(/CreationDate \([^)]*\))"), "");
}

// The example run once per plot format, each with the GeoJSON and the CSV.
class ExampleRerun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        test::copyFolder(kExample, dir_->path());
        for (const char* plot : {"NET.svg", "NET.png", "NET.pdf"}) {
            RunOptions options;
            options.outputs.plot = plot;
            options.outputs.geojson = "NET.geojson";
            options.outputs.csv = "NET.csv";
            options.outputs.results = "NET.nxr";
            const test::FolderRun run =
                test::runInFolder(dir_->path(), "NET.EIN", "NET.AUS", options);
            ASSERT_EQ(run.outcome.result, RunResult::Completed) << run.outcome.message;
        }
    }
    static void TearDownTestSuite() { delete dir_; }
    static fs::path file(const std::string& name) { return dir_->path() / name; }
    static test::TempDir* dir_;
};
test::TempDir* ExampleRerun::dir_ = nullptr;

TEST_F(ExampleRerun, EveryKindHasTheBytesOfTheRun) {
    const struct {
        int kind;
        const char* runFile;
        const char* output;  // the kind decides the format, not the name
    } rows[] = {
        {NEXAL_OUTPUT_SVG, "NET.svg", "again.svg"},
        {NEXAL_OUTPUT_PNG, "NET.png", "again.bild"},
        {NEXAL_OUTPUT_PDF, "NET.pdf", "again.pdf"},
        {NEXAL_OUTPUT_GEOJSON, "NET.geojson", "again.geojson"},
        {NEXAL_OUTPUT_CSV, "NET.csv", "again.csv"},
    };
    for (const char* source : {"NET.geojson", "NET.nxr"})
    for (const auto& row : rows) {
        fs::remove(file(row.output));
        const Written written = writeOutput(file(source), row.kind, file(row.output));
        EXPECT_EQ(written.status, NEXAL_COMPLETED) << row.output << ": " << written.message;
        EXPECT_EQ(written.message, "") << row.output;
        std::string expected = readFile(file(row.runFile));
        std::string actual = readFile(file(row.output));
        if (row.kind == NEXAL_OUTPUT_PDF) {
            expected = withoutCreationDate(expected);
            actual = withoutCreationDate(actual);
        }
        EXPECT_FALSE(expected.empty()) << row.runFile;
        EXPECT_TRUE(actual == expected)
            << row.output << " from " << source << " differs from " << row.runFile;
    }
}

TEST_F(ExampleRerun, BadInputNamesTheFileAndWritesNothing) {
    test::writeFile(file("broken.geojson"), "{\"type\": \"FeatureCollection\",\n \"nexal\": [}");
    test::writeFile(file("foreign.geojson"), R"({"type":"FeatureCollection","features":[]})");
    test::writeFile(file("cut.nxr"), readFile(file("NET.nxr")).substr(0, 100));
    const struct {
        fs::path geojson;
        int kind;
        fs::path output;
        std::string message;
    } rows[] = {
        {file("broken.geojson"), NEXAL_OUTPUT_CSV, file("out.csv"),
         file("broken.geojson").string() + ": not JSON: parse error at line 2"},
        {file("foreign.geojson"), NEXAL_OUTPUT_SVG, file("out.svg"),
         file("foreign.geojson").string() + ": no member \"nexal\""},
        {file("missing.geojson"), NEXAL_OUTPUT_PNG, file("out.png"),
         file("missing.geojson").string() + ": cannot be opened: No such file or directory"},
        {file("cut.nxr"), NEXAL_OUTPUT_SVG, file("out.svg"),
         file("cut.nxr").string() + ": byte "},
        {file("NET.geojson"), 9, file("out.svg"), "unknown output kind 9"},
        {file("NET.geojson"), NEXAL_OUTPUT_CSV, file("NET.geojson"),
         file("NET.geojson").string() + ": would replace the file it is written from"},
        {file("NET.geojson"), NEXAL_OUTPUT_PDF, file("nowhere") / "out.pdf",
         (file("nowhere") / "out.pdf").string()},
        {"", NEXAL_OUTPUT_CSV, file("out.csv"), "no GeoJSON or results file or no output file named"},
    };
    const std::string geojson = readFile(file("NET.geojson"));
    for (const auto& row : rows) {
        const Written written = writeOutput(row.geojson, row.kind, row.output);
        EXPECT_EQ(written.status, NEXAL_INPUT_FAILURE) << row.message;
        EXPECT_NE(written.message.find(row.message), std::string::npos) << written.message;
        if (row.output != file("NET.geojson")) {
            EXPECT_FALSE(fs::exists(row.output)) << row.output;
        }
    }
    EXPECT_EQ(readFile(file("NET.geojson")), geojson);
}

// NEXALReadResults on the run's results file: a caller whose sink ends
// before the callbacks of the sessions' analysis (one built against the
// first version of the header) gets the calls it knows and no other; a
// current caller gets the global test and every group, the rejected ones
// (as many as the report's MAX-DP lines) with their gross error.
TEST_F(ExampleRerun, ReadResultsHandsOverWhatTheCallersSinkHolds) {
    struct Seen {
        int points = 0, sessions = 0, groups = 0, rejected = 0, withGrossError = 0;
        int redundancy = -1;
    };
    NexalResultsSink sink{};
    sink.point = [](void* user, int, const NexalResultPoint*) { ++static_cast<Seen*>(user)->points; };
    sink.session = [](void* user, int, int, const int*, int) { ++static_cast<Seen*>(user)->sessions; };
    sink.globalTest = [](void* user, double, int redundancy, double) {
        static_cast<Seen*>(user)->redundancy = redundancy;
    };
    sink.group = [](void* user, int, int, const NexalResultGroup* group) {
        Seen& seen = *static_cast<Seen*>(user);
        ++seen.groups;
        seen.rejected += group->rejected;
        seen.withGrossError += group->grossError != 0 && group->grossErrorLength > 0 && group->maxDpPoint >= 0;
    };
    const std::string report = readFile(file("NET.AUS"));
    int maxDpLines = 0;
    for (std::size_t at = report.find("MAX-DP"); at != std::string::npos; at = report.find("MAX-DP", at + 1))
        ++maxDpLines;
    ASSERT_GT(maxDpLines, 0);
    for (const unsigned size : {unsigned(offsetof(NexalResultsSink, globalTest)), unsigned(sizeof sink)}) {
        Seen seen;
        sink.structSize = size;
        sink.user = &seen;
        char message[256] = "untouched";
        ASSERT_EQ(NEXALReadResults(file("NET.nxr").c_str(), &sink, message, sizeof message), NEXAL_COMPLETED)
            << message;
        EXPECT_EQ(seen.points, 30);
        EXPECT_EQ(seen.sessions, 12);
        const bool current = size == sizeof sink;
        EXPECT_EQ(seen.redundancy > 0, current) << size;
        EXPECT_EQ(seen.groups > 0, current) << size;
        EXPECT_EQ(seen.rejected, current ? maxDpLines : 0) << size;
        EXPECT_EQ(seen.withGrossError, seen.rejected) << size;
    }
}

}  // namespace
}  // namespace nexal
