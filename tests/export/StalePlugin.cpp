// A plugin of both seams built for a version the engine does not know, for
// tests/export/OutputPluginTest.cpp: the engine must refuse its tables
// before calling any of their functions (which are all null here).
#include "export/GeoPackagePlugin.h"
#include "export/PlotPlugin.h"

namespace {
template <class Table>
Table stale() {
    Table table{};
    table.version = 999;
    return table;
}
const NexalGpkgPlugin kGpkg = stale<NexalGpkgPlugin>();
const NexalPlotPlugin kPlot = stale<NexalPlotPlugin>();
} // namespace

extern "C" __attribute__((visibility("default"))) const NexalGpkgPlugin* nexal_gpkg_plugin() {
    return &kGpkg;
}
extern "C" __attribute__((visibility("default"))) const NexalPlotPlugin* nexal_plot_plugin() {
    return &kPlot;
}
