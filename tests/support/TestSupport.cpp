/*
 * Filesystem and process helpers for the tests. TempDir creates a uniquely named folder with
 * mkdtemp and removes it when destroyed. runFixture copies a fixture set into such a folder and
 * hands it to runInFolder, which switches the process's working directory for the engine call and
 * then reads the report back. runCli runs the built command-line program through the shell and
 * returns its exit status and captured standard error.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace nexal::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable pattern.data(); it creates
    // the folder under a name no other folder has.
    std::string pattern = (std::filesystem::temp_directory_path() / "nexal-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    // The stream is checked after writing, so a failed open and a failed write both throw.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Not recursive: subfolders of `from` are not copied.
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace nexal::test

namespace nexal::test {

FolderRun runInFolder(const std::filesystem::path& folder, const std::string& control,
                      const std::string& report, const RunOptions& options) {
    // The working directory is process-wide, so it is set for the engine call and restored
    // afterwards. The engine receives "control,report," with each name comma-terminated.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    FolderRun result;
    const std::string text = control + "," + report + ",";
    result.outcome = runComputation(text.data(), static_cast<int>(text.size()), options);
    std::filesystem::current_path(previous);
    // The path is built from `folder` because the working directory has already been restored; the
    // report stays empty when no file was written.
    const std::filesystem::path reportPath = folder / report;
    if (std::filesystem::exists(reportPath)) result.report = readFile(reportPath);
    return result;
}

FolderRun runFixture(const std::string& set, const std::string& control,
                     const RunOptions& options) {
    // The temporary copy is removed when this function returns, after the report text has been
    // read.
    TempDir dir;
    copyFolder(std::filesystem::path(NEXAL_TEST_DATA) / set, dir.path());
    return runInFolder(dir.path(), control, "NET.AUS", options);
}

} // namespace nexal::test

namespace nexal::test {

std::filesystem::path exampleNetwork() {
    return std::filesystem::path(NEXAL_TEST_DATA) / ".." / ".." / "examples" / "stuttgart";
}

CliRun runCli(const std::filesystem::path& folder, const std::string& args,
              const std::string& env) {
    // Folder and program path are single-quoted, while env and args go to the shell as written.
    // Standard output is discarded and standard error lands in nexal.err inside the folder.
    const std::string command = "cd '" + folder.string() + "' && " + env + " '" + NEXAL_CLI +
                                "' --quiet " + args + " 2> nexal.err > /dev/null";
    const int status = std::system(command.c_str());
    // -1 when the program did not exit normally, such as on a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(folder / "nexal.err")};
}

std::string withoutGridMembers(const std::string& geojson) {
    // The grid members hold numbers or null; the "crs" member's texts hold
    // no brace.
    static const std::regex gridMember(
        R"re(,"(easting|northing|height_crs|latitude_crs|longitude_crs|grid_convergence|)re"
        R"re(point_scale_factor|sigma_(easting|northing|height_crs)_(prior|post)|)re"
        R"re(ellipse_(a|b|azimuth)_grid_(prior|post))":(null|[-+.0-9e]+))re");
    static const std::regex crsMember(R"(,"crs":\{[^}]*\})");
    return std::regex_replace(std::regex_replace(geojson, gridMember, ""), crsMember, "");
}

} // namespace nexal::test
