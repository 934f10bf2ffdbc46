// libFuzzer target: the GeoJSON reader (the front end's export) on random
// text, then the writers on what it accepts.
//
// Reading either gives a network or throws InputFailure, whose message names
// the file; nothing else may escape. A network that was read has its
// sessions' points and its pairs inside its points (the writers index with
// them). A small one (at most 200 points) is then written as SVG plot, CSV
// and GeoJSON into a stream that discards the bytes: each either renders or
// throws OutputFileError (a network that is not Earth-centred has no
// GeoJSON). Nothing is written to disk.
#include "export/CsvWriter.h"
#include "export/GeoJsonReader.h"
#include "export/GeoJsonWriter.h"
#include "export/NetworkPlot.h"
#include "textio/AtomicFile.h"
#include "textio/RunFailure.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

constexpr const char* kName = "FUZZ.geojson";

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "fuzz_geo_json_reader: %s\n", what.c_str());
    std::abort();
}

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

void checkIndices(const nexal::OutputNetwork& network) {
    const int np = static_cast<int>(network.points.size());
    for (const nexal::OutputSession& session : network.sessions)
        for (const int k : session.points.points)
            if (k < 0 || k >= np) fault("a session point outside the points");
    for (const nexal::OutputPair& pair : network.pairs)
        if (pair.accuracy.from < 0 || pair.accuracy.from >= np || pair.accuracy.to < 0 ||
            pair.accuracy.to >= np)
            fault("a pair end outside the points");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    nexal::OutputNetwork network;
    try {
        network = nexal::readGeoJson(in, kName);
    } catch (const nexal::InputFailure& e) {
        if (std::string_view(e.what()).find(kName) == std::string_view::npos)
            fault(std::string("message without the file name: ") + e.what());
        return 0;
    }
    checkIndices(network);
    if (network.points.size() <= 200) {
        render([&](std::ostream& out) {
            nexal::writeNetworkPlot(network, nexal::PlotOptions{}, nexal::PlotFormat::Svg, out);
        });
        render([&](std::ostream& out) { nexal::writeCsv(network, out); });
        render([&](std::ostream& out) { nexal::writeGeoJson(network, out); });
    }
    return 0;
}
