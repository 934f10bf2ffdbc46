// The plugins of the outputs whose libraries are large: libnexal-gpkg.so
// (GDAL, export/GeoPackagePlugin.h) and libnexal-plot.so (Cairo,
// export/PlotPlugin.h). libnexal.so does not link those libraries; the
// writer opens its plugin (dlopen) at its first use, so that a run without
// --gpkg and --plot, and `nexal --version`, load neither of them.
//
// Where: in the folder `nexal/` beside the object that holds the engine
// (libnexal.so in lib/ -> lib/nexal/; an install keeps that layout, e.g.
// /usr/local/lib/libnexal.so and /usr/local/lib/nexal/), or, when that object
// is a program in a folder bin/ (the tests, the benchmarks and nexal-mpi
// link the engine's objects), in ../lib/nexal/ from it: the build tree's
// build/bin and build/lib/nexal, and the same under an install's prefix.
// A caller may name another folder (OutputPaths::pluginFolder; the tests
// give one without a usable plugin).
//
// A plugin is opened once per process and folder and stays open (the front
// end unloads libnexal.so after each run; the plugin, which does not call
// back into it, stays).
#pragma once

#include <string>

namespace nexal {

struct OutputPluginName {
    const char* file;   // e.g. "libnexal-gpkg.so"
    const char* entry;  // the exported function that returns the plugin's table
    const char* what;   // for messages, e.g. "the GeoPackage plugin"
};

// The folder the plugins are loaded from when the caller names none.
std::string defaultOutputPluginFolder();

// The plugin's entry, the exported function that returns its table. Throws
// OutputFileError naming the plugin's file and dlerror()'s text; `folder`
// empty: the default folder.
void* outputPluginEntry(const OutputPluginName& plugin, const std::string& folder);

[[noreturn]] void refuseOutputPluginVersion(const OutputPluginName& plugin,
                                            const std::string& folder, unsigned found,
                                            unsigned needed);

// The plugin's table of functions, checked to be of `version` (the table's
// first member).
template <class Table>
const Table& outputPlugin(const OutputPluginName& plugin, unsigned version,
                          const std::string& folder) {
    using Entry = const Table* (*)();
    const Table* table = reinterpret_cast<Entry>(outputPluginEntry(plugin, folder))();
    if (table == nullptr || table->version != version)
        refuseOutputPluginVersion(plugin, folder, table == nullptr ? 0 : table->version, version);
    return *table;
}

} // namespace nexal
