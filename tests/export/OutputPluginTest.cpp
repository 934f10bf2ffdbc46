// The outputs whose libraries are plugins (export/OutputPlugin.h) when the
// plugin cannot be loaded: that output fails with a message naming the
// plugin's file and the loader's reason, leaves no file and no temporary
// behind, and the other outputs and the next run are not touched.
#include "TestSupport.h"

#include "export/OutputPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nexal {
namespace {

namespace fs = std::filesystem;

// Every file of `folder` but the input set's.
std::vector<std::string> outputsIn(const fs::path& folder, const fs::path& input) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!fs::exists(input / entry.path().filename()))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Longer than an ELF header, so that the loader reads it as one.
const char* const kNotALibrary =
    "This text stands where a plugin is looked for. It is longer than the\n"
    "header of a shared library, which the loader reads first.\n";

TEST(OutputPlugin, AnUnloadablePluginFailsItsOutputAlone) {
    const struct {
        const char* option;       // the output that needs the plugin
        const char* file;         // its file
        const char* plugin;       // the plugin's file
        const char* pluginBytes;  // what stands in the plugin folder (null: nothing)
        const char* reason;       // part of dlerror()'s text
    } rows[] = {
        {"gpkg", "NET.gpkg", "libnexal-gpkg.so", nullptr, "No such file or directory"},
        {"gpkg", "NET.gpkg", "libnexal-gpkg.so", kNotALibrary, "invalid ELF header"},
        {"plot", "NET.svg", "libnexal-plot.so", nullptr, "No such file or directory"},
        {"plot", "NET.png", "libnexal-plot.so", kNotALibrary, "invalid ELF header"},
    };
    const fs::path example = test::exampleNetwork();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.option) + (row.pluginBytes ? ", not a library" : ", absent"));
        test::TempDir plugins;
        if (row.pluginBytes != nullptr)
            std::ofstream(plugins.path() / row.plugin) << row.pluginBytes;
        test::TempDir dir;
        test::copyFolder(example, dir.path());
        RunOptions options;
        options.outputs.pluginFolder = plugins.path().string();
        options.outputs.csv = "NET.csv";
        (std::string(row.option) == "gpkg" ? options.outputs.gpkg : options.outputs.plot) =
            row.file;
        const test::FolderRun run = test::runInFolder(dir.path(), "NET.EIN", "NET.AUS", options);

        EXPECT_EQ(run.outcome.result, RunResult::InputFailed);
        const std::string pluginPath = (plugins.path() / row.plugin).string();
        EXPECT_NE(run.outcome.message.find(std::string("cannot write ") + row.file + ": "),
                  std::string::npos)
            << run.outcome.message;
        EXPECT_NE(run.outcome.message.find(pluginPath + " cannot be loaded (dlerror: "),
                  std::string::npos)
            << run.outcome.message;
        EXPECT_NE(run.outcome.message.find(row.reason), std::string::npos) << run.outcome.message;
        // The report and the other output complete, the plugin's output absent.
        EXPECT_EQ(outputsIn(dir.path(), example),
                  (std::vector<std::string>{"NET.AUS", "NET.EINNEXAL.KOV", "NET.EINNEXAL.TRV",
                                            "NET.csv"}));

        RunOptions without = options;
        without.outputs.gpkg.clear();
        without.outputs.plot.clear();
        const test::FolderRun again =
            test::runInFolder(dir.path(), "NET.EIN", "AGAIN.AUS", without);
        EXPECT_EQ(again.outcome.result, RunResult::Completed) << again.outcome.message;
    }
}

// The build keeps the plugins where a program in bin/ (this test) finds
// them: ../lib/nexal/.
TEST(OutputPlugin, TheDefaultFolderIsTheBuildsPluginFolder) {
    const fs::path folder = defaultOutputPluginFolder();
    EXPECT_EQ(folder.filename(), "nexal");
    EXPECT_EQ(folder.parent_path().filename(), "lib");
    EXPECT_TRUE(fs::exists(folder / "libnexal-gpkg.so")) << folder;
    EXPECT_TRUE(fs::exists(folder / "libnexal-plot.so")) << folder;
}

} // namespace
} // namespace nexal
