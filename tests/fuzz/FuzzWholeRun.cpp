// libFuzzer target: a whole run on an input set made from the fuzzer's bytes.
//
// Input: the control file NET.EIN, then any number of further files, each
// introduced by a line "@@ NAME" (NAME of 1 to 16 letters, digits, '.', '_'
// or '-'). The files are written into an emptied scratch folder
// (FuzzScratch.h), which is also the working directory, and the engine runs
// on "NET.EIN,NET.AUS,".
//
// Inputs are refused (not run) when
//  - they hold a '/': every path the control file names then stays inside
//    the folder, so a run never reads a device such as /dev/zero or waits on
//    /dev/stdin;
//  - the first reading of the control file asks for more than 100 points or
//    40 sessions (read with the engine's own reader, so that the bound sees
//    the counts exactly as the pre-scan will): the storage grows with the
//    square of the point count and libFuzzer's memory limit is 2 GB;
//  - a file name repeats or is one of the names the run writes.
//
// Any outcome is allowed: a completed run, a stop, an input failure. A fault
// is: a sanitizer report, an exception other than the run's own stops and
// input failures (the driver turns it into "INTERNAL ERROR"), an input
// failure without a message, a file other than the report and the two
// exchange files created in the folder, an input file changed, or no report
// after a run that was not refused with an input failure.
#include "FuzzScratch.h"
#include "run/RunDriver.h"
#include "textio/RunFailure.h"
#include "textio/FreeFormatReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxPoints = 100;
constexpr int kMaxSessions = 40;
constexpr std::size_t kMaxNameLength = 16;

const std::set<std::string> kWrittenByTheRun = {"NET.AUS", "NET.EINNEXAL.TRV",
                                                "NET.EINNEXAL.KOV"};

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_whole_run: %s\n", what.c_str());
    std::abort();
}

struct InputFile {
    std::string name;
    std::string content;
};

bool validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Splits the input at lines "@@ NAME"; false when a name is not usable.
bool splitFiles(std::string_view input, std::vector<InputFile>& files) {
    files.push_back({"NET.EIN", ""});
    std::size_t pos = 0;
    while (pos <= input.size()) {
        const std::size_t end = input.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? input.size() + 1 : end + 1;
        const std::string_view line =
            input.substr(pos, (end == std::string_view::npos ? input.size() : end) - pos);
        if (line.substr(0, 3) == "@@ ") {
            files.push_back({std::string(line.substr(3)), ""});
        } else {
            files.back().content.append(line);
            if (end != std::string_view::npos) files.back().content += '\n';
        }
        pos = next;
    }
    std::set<std::string> names;
    for (const InputFile& file : files) {
        if (!validName(file.name) || kWrittenByTheRun.count(file.name) != 0) return false;
        if (!names.insert(file.name).second) return false;
    }
    return true;
}

// The counts as the pre-scan will read them; true when they are small
// enough (or cannot be read, in which case the run fails in its pre-scan).
bool countsWithinBounds(const std::string& control) {
    int points = 0;
    int sessions = 0;
    try {
        nexal::FreeFormatReader reader = nexal::FreeFormatReader::fromText(control, "NET.EIN");
        reader.readValues({nexal::integerItem(points, "NP"), nexal::integerItem(sessions, "NS")});
    } catch (const nexal::InputFailure&) {
        return true;
    }
    return points <= kMaxPoints && sessions <= kMaxSessions;
}

const fs::path& folder() {
    static const fs::path path = nexal::fuzz::makeScratchFolder("nexal-fuzz-run");
    return path;
}

void clearFolder() {
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove_all(entry.path());
}

void writeFile(const InputFile& file) {
    std::FILE* out = std::fopen((folder() / file.name).c_str(), "wb");
    if (out == nullptr) fault("cannot write " + file.name);
    std::fwrite(file.content.data(), 1, file.content.size(), out);
    std::fclose(out);
}

std::string readFile(const std::string& name) {
    std::string content;
    std::FILE* in = std::fopen((folder() / name).c_str(), "rb");
    if (in == nullptr) fault("an input file disappeared: " + name);
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, count);
    std::fclose(in);
    return content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find('/') != std::string_view::npos) return 0;
    std::vector<InputFile> files;
    if (!splitFiles(input, files)) return 0;
    if (!countsWithinBounds(files.front().content)) return 0;

    clearFolder();
    std::set<std::string> expected;
    for (const InputFile& file : files) {
        writeFile(file);
        expected.insert(file.name);
    }
    // The run resolves its paths against the working directory; libFuzzer
    // reads its corpus by relative paths, so the directory is given back.
    const fs::path previous = fs::current_path();
    fs::current_path(folder());
    const std::string text = "NET.EIN,NET.AUS,";
    const nexal::RunOutcome outcome =
        nexal::runComputation(text.data(), static_cast<int>(text.size()));
    fs::current_path(previous);
    if (outcome.message.rfind("INTERNAL ERROR", 0) == 0) fault(outcome.message);
    if (outcome.result == nexal::RunResult::InputFailed && outcome.message.empty())
        fault("an input failure without a message");

    for (const auto& entry : fs::directory_iterator(folder())) {
        const std::string name = entry.path().filename().string();
        if (expected.count(name) == 0 && kWrittenByTheRun.count(name) == 0)
            fault("the run created " + name);
    }
    // Only a run refused before its report is opened (an input failure)
    // leaves none, e.g. when the control file names NET.AUS as a session file.
    if (!fs::exists(folder() / "NET.AUS") && outcome.result != nexal::RunResult::InputFailed)
        fault("the run left no report");
    for (const InputFile& file : files)
        if (readFile(file.name) != file.content) fault("the run changed " + file.name);
    return 0;
}
