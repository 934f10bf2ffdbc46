// The outputs whose libraries are plugins (export/OutputPlugin.h) when the
// plugin cannot be used (absent, not a library, without its entry, of
// another version): that output fails with a message naming the plugin's
// file and the reason (dlerror()'s text where the loader failed), leaves no
// file and no temporary behind, and the other outputs and the next run are
// not touched.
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

// What stands in the plugin folder in place of the plugin.
enum class StandIn { Nothing, Text, OtherPlugin, StalePlugin };

TEST(OutputPlugin, AnUnloadablePluginFailsItsOutputAlone) {
    const struct {
        const char* option;  // the output that needs the plugin
        const char* file;    // its file
        const char* plugin;  // the plugin's file
        StandIn standIn;
        const char* reason;  // what the message says after the plugin's path
    } rows[] = {
        {"gpkg", "NET.gpkg", "libnexal-gpkg.so", StandIn::Nothing,
         " cannot be loaded (dlerror: "},
        {"gpkg", "NET.gpkg", "libnexal-gpkg.so", StandIn::Text, "invalid ELF header"},
        {"gpkg", "NET.gpkg", "libnexal-gpkg.so", StandIn::OtherPlugin,
         " has no function nexal_gpkg_plugin (dlerror: "},
        {"gpkg", "NET.gpkg", "libnexal-gpkg.so", StandIn::StalePlugin,
         " is of version 999; this engine needs version 1"},
        {"plot", "NET.svg", "libnexal-plot.so", StandIn::Nothing, "No such file or directory"},
        {"plot", "NET.png", "libnexal-plot.so", StandIn::Text, " cannot be loaded (dlerror: "},
        {"plot", "NET.pdf", "libnexal-plot.so", StandIn::OtherPlugin,
         " has no function nexal_plot_plugin (dlerror: "},
        {"plot", "NET.svg", "libnexal-plot.so", StandIn::StalePlugin,
         " is of version 999; this engine needs version 1"},
    };
    const fs::path example = test::exampleNetwork();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.option) + ", stand-in " +
                     std::to_string(static_cast<int>(row.standIn)));
        test::TempDir plugins;
        const fs::path standIn = plugins.path() / row.plugin;
        const fs::path builtPlugins = defaultOutputPluginFolder();
        switch (row.standIn) {
        case StandIn::Nothing: break;
        case StandIn::Text: std::ofstream(standIn) << kNotALibrary; break;
        case StandIn::OtherPlugin:
            fs::copy_file(builtPlugins / (std::string(row.option) == "gpkg" ? "libnexal-plot.so"
                                                                           : "libnexal-gpkg.so"),
                          standIn);
            break;
        case StandIn::StalePlugin: fs::copy_file(NEXAL_STALE_PLUGIN, standIn); break;
        }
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
        EXPECT_NE(run.outcome.message.find("the " +
                                           std::string(row.option == std::string("gpkg")
                                                           ? "GeoPackage"
                                                           : "plot") +
                                           " plugin " + pluginPath),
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
