// What the fuzz targets of the readers of a run's network (GeoJSON, results
// file) check of a network they accepted: its indices stay inside its
// points, and a small one renders through the writers (into a stream that
// discards the bytes; each writer either renders or throws OutputFileError).
#pragma once

#include "FuzzFault.h"
#include "export/CsvWriter.h"
#include "export/GeoJsonWriter.h"
#include "export/NetworkPlot.h"
#include "export/OutputNetwork.h"
#include "textio/AtomicFile.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

namespace nexal::fuzz {

class DiscardingBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

template <typename Write>
void render(Write write) {
    DiscardingBuffer buffer;
    std::ostream out(&buffer);
    try {
        write(out);
    } catch (const nexal::OutputFileError&) {
    }
}

inline void checkReadNetwork(const char* target, const nexal::OutputNetwork& network) {
    const int np = static_cast<int>(network.points.size());
    auto inside = [np](int k, bool orNone) { return (orNone && k == -1) || (k >= 0 && k < np); };
    for (const nexal::OutputSession& session : network.sessions) {
        for (const int k : session.points.points)
            if (!inside(k, false)) fault(target, "a session point outside the points");
        for (const nexal::OutputGroup& group : session.groups) {
            if (!inside(group.point, false) || !inside(group.from, !session.points.relative))
                fault(target, "a group's point outside the points");
            if (group.grossError && !inside(group.grossError->maxDisplacementPoint, true))
                fault(target, "a MAX-DP point outside the points");
        }
    }
    for (const nexal::OutputPair& pair : network.pairs)
        if (pair.accuracy.from < 0 || pair.accuracy.from >= np || pair.accuracy.to < 0 ||
            pair.accuracy.to >= np)
            fault(target, "a pair end outside the points");
    if (network.points.size() <= 200) {
        render([&](std::ostream& out) {
            nexal::writeNetworkPlot(network, nexal::PlotOptions{}, nexal::PlotFormat::Svg, out);
        });
        render([&](std::ostream& out) { nexal::writeCsv(network, out); });
        render([&](std::ostream& out) { nexal::writeGeoJson(network, out); });
    }
}

} // namespace nexal::fuzz
