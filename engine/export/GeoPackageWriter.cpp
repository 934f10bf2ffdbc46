/*
 * Writes the network as a GeoPackage through a plugin that wraps GDAL. writeGeoPackage loads the
 * plugin and turns every point into longitude, latitude and height once. It then opens a
 * GdalWriter on the temporary file of an AtomicFile and fills the points layer and then the pairs
 * layer. Each layer's columns come from running the property list of OutputProperties.h through
 * FieldSchema, and each feature's values from running the same list through FieldValues, so both
 * must handle the keys alike and in the same order. Any plugin call that reports failure goes to
 * fail, and the file is committed only after GDAL's own commit succeeded.
 */
#include "export/GeoPackageWriter.h"

#include "export/GeographicPosition.h"
#include "export/OutputProperties.h"
#include "export/Utf8Text.h"
#include "textio/AtomicFile.h"

#include "export/GeoPackagePlugin.h"
#include "export/OutputPlugin.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <string_view>
#include <vector>

namespace nexal {

namespace {

// WGS 84 geographic 3-D: the GeoJSON's longitude, latitude, height.
constexpr int kEpsgWgs84Geographic3d = 4979;

// Features written between two questions "cancel now?" (a few ms of work).
constexpr std::size_t kFeaturesBetweenChecks = 4096;

// The file and entry-point names come from GeoPackagePlugin.h; the third text is a readable name
// for the plugin.
constexpr OutputPluginName kGdalPlugin{NEXAL_GPKG_PLUGIN_FILE, NEXAL_GPKG_PLUGIN_ENTRY,
                                       "the GeoPackage plugin"};

// One GeoPackage being written through the plugin (GDAL's messages kept for
// ours, its SQLite unsynced) until it is destroyed.
class GdalWriter {
public:
    // A null handle from open() is thrown as std::bad_alloc from the constructor, so the
    // destructor never runs for it and close never sees a null writer.
    explicit GdalWriter(const NexalGpkgPlugin& gdal) : gdal(gdal), writer(gdal.open()) {
        if (writer == nullptr) throw std::bad_alloc();
    }
    // close runs on every exit, including a throw from fail; copying is deleted so the handle is
    // closed exactly once.
    ~GdalWriter() { gdal.close(writer); }
    GdalWriter(const GdalWriter&) = delete;
    GdalWriter& operator=(const GdalWriter&) = delete;

    const NexalGpkgPlugin& gdal;
    NexalGpkgWriter* const writer;
};

// GDAL's last message is appended in parentheses only when it is non-null and non-empty; e.g. path
// "a.gpkg" and what "the layer points cannot be created" with no message give "cannot write
// a.gpkg: the layer points cannot be created". Being noreturn, it lets the switch cases below go
// without break.
[[noreturn]] void fail(const GdalWriter& out, const std::string& path, const std::string& what) {
    const char* reason = out.gdal.last_error();
    throw OutputFileError("cannot write " + path + ": " + what +
                          (reason != nullptr && *reason != '\0'
                               ? std::string(" (GDAL: ") + reason + ")"
                               : std::string()));
}

// Every text key except "kind" gets a companion "<key>_bytes" column; FieldSchema and FieldValues
// both ask this, which keeps the count of columns equal to the count of values.
bool namesBytes(std::string_view key) { return key != "kind"; }

// The fields of a layer from the property list: the sink of
// export/OutputProperties.h that declares them.
struct FieldSchema {
    const GdalWriter& out;
    const std::string& path;

    // A non-zero result from add_field is a failure; a column's index in the layer is the order of
    // these calls, which FieldValues follows with its field counter.
    void add(const std::string& name, NexalGpkgField type) {
        if (out.gdal.add_field(out.writer, name.c_str(), type) != 0)
            fail(out, path, "the field " + name + " cannot be created");
    }
    // A key such as "name" declares two String columns, "name" and "name_bytes"; "kind" declares
    // only one.
    void text(std::string_view key, std::string_view) {
        add(std::string(key), NEXAL_GPKG_STRING);
        if (namesBytes(key)) add(std::string(key) + "_bytes", NEXAL_GPKG_STRING);
    }
    void number(std::string_view key, double) { add(std::string(key), NEXAL_GPKG_REAL); }
    void gridNumber(std::string_view key, double value) { number(key, value); }
    void integer(std::string_view key, long long) { add(std::string(key), NEXAL_GPKG_INTEGER64); }
    void boolean(std::string_view key, bool) { add(std::string(key), NEXAL_GPKG_BOOLEAN); }
    // An integer list is a single JSON column, whatever its length; FieldValues writes it as a
    // text such as "[1,3]".
    void integers(std::string_view key, const int*, std::size_t) {
        add(std::string(key), NEXAL_GPKG_JSON);
    }
};

// The values of one feature, field by field in the schema's order.
struct FieldValues {
    const GdalWriter& out;
    // Index of the next column: each setter advances it once for each column FieldSchema declared
    // for the same key, so values meet their columns by position.
    int field = 0;

    // Valid UTF-8 is written as it is and its _bytes column is set to null. Otherwise the text
    // column gets utf8WithReplacement and the _bytes column gets bytesAsCharacters of the raw
    // bytes. "kind" has no second column, so it returns before the counter moves again.
    void text(std::string_view key, std::string_view value) {
        const bool utf8 = isUtf8(value);
        out.gdal.set_text(out.writer, field++,
                          (utf8 ? std::string(value) : utf8WithReplacement(value)).c_str());
        if (!namesBytes(key)) return;
        if (utf8)
            out.gdal.set_null(out.writer, field++);
        else
            out.gdal.set_text(out.writer, field++, bytesAsCharacters(value).c_str());
    }
    // NaN and the infinities are stored as null, the layer's mark for no value.
    void number(std::string_view, double value) {
        if (std::isfinite(value))
            out.gdal.set_real(out.writer, field++, value);
        else
            out.gdal.set_null(out.writer, field++);
    }
    void gridNumber(std::string_view key, double value) { number(key, value); }
    void integer(std::string_view, long long value) {
        out.gdal.set_integer64(out.writer, field++, value);
    }
    void boolean(std::string_view, bool value) {
        out.gdal.set_boolean(out.writer, field++, value ? 1 : 0);
    }
    // std::to_chars writes each int into the 16-byte buffer, and the returned ptr bounds what is
    // appended; e.g. {1, 3} gives "[1,3]" and an empty list gives "[]".
    void integers(std::string_view, const int* values, std::size_t count) {
        std::string list = "[";
        char buffer[16];
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) list += ',';
            list.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
        }
        list += ']';
        out.gdal.set_text(out.writer, field++, list.c_str());
    }
};

void createLayer(const GdalWriter& out, const char* name, NexalGpkgGeometry geometry,
                 const std::string& path) {
    if (out.gdal.create_layer(out.writer, name, geometry) != 0)
        fail(out, path, std::string("the layer ") + name + " cannot be created");
}

// vertices counts xyz triples in the buffer: 1 for a point, 2 for a pair's line.
void insert(const GdalWriter& out, const char* layer, const double* xyz, int vertices,
            const std::string& path) {
    if (out.gdal.insert(out.writer, xyz, vertices) != 0)
        fail(out, path, std::string("a feature of ") + layer + " cannot be written");
}

} // namespace

void writeGeoPackage(const std::string& path, const OutputNetwork& network,
                     const OutputPairs& pairs, const RunControl& control,
                     const std::string& pluginFolder) {
    const NexalGpkgPlugin* gdal = nullptr;
    // A load failure of the plugin is rethrown with the output path in front, before any file is
    // made.
    try {
        gdal = &outputPlugin<NexalGpkgPlugin>(kGdalPlugin, NEXAL_GPKG_PLUGIN_VERSION, pluginFolder);
    } catch (const OutputFileError& failure) {
        throw OutputFileError("cannot write " + path + ": " + failure.what());
    }
    // All positions are computed up front: a point that is not Earth-centred throws before the
    // file exists, and each pair reuses its endpoints' positions.
    const std::size_t np = network.points.size();
    std::vector<std::array<double, 3>> positions(np);
    for (std::size_t k = 0; k < np; ++k) {
        const GeographicPosition p =
            geographicPosition(network.points[k].xyz, network.points[k].name);
        positions[k] = {p.longitude, p.latitude, p.height};
    }
    // sessionNumbers[k] lists, in session order, the 1-based numbers of the sessions that contain
    // point k; e.g. a point in sessions 0 and 2 gets {1, 3}.
    std::vector<std::vector<int>> sessionNumbers(np);
    for (std::size_t s = 0; s < network.sessions.size(); ++s)
        for (const int k : network.sessions[s].points.points)
            sessionNumbers[static_cast<std::size_t>(k)].push_back(static_cast<int>(s + 1));

    AtomicFile file(path, control.outputFaults);
    file.handOver();
    // Declared after the file: a failed GeoPackage is closed before the
    // file's temporary is removed.
    const GdalWriter out(*gdal);
    // The GeoPackage is created at the temporary path in EPSG:4979. Each failing status has its
    // own message, and since fail never returns, no case falls into the next.
    switch (gdal->create(out.writer, file.temporaryPath().c_str(), kEpsgWgs84Geographic3d)) {
    case NEXAL_GPKG_CREATED: break;
    case NEXAL_GPKG_NO_DRIVER: fail(out, path, "GDAL has no GeoPackage driver");
    case NEXAL_GPKG_UNKNOWN_CRS: fail(out, path, "EPSG:4979 is unknown to GDAL");
    case NEXAL_GPKG_NO_TRANSACTION: fail(out, path, "no transaction can be started");
    default: fail(out, path, "the GeoPackage cannot be created");
    }

    // Points.
    createLayer(out, "points", NEXAL_GPKG_POINT_Z, path);
    // The schema is taken from the first point with no session numbers: integers() declares its
    // JSON column whatever the count, so every point's values fit it. With no points the layer has
    // neither fields nor features.
    if (np > 0) {
        FieldSchema schema{out, path};
        pointProperties(network, network.points[0], nullptr, 0, schema);
    }
    for (std::size_t k = 0; k < np; ++k) {
        // Cancellation is asked at features 0, 4096, 8192 and so on, so even a one-feature layer
        // asks once.
        if (k % kFeaturesBetweenChecks == 0) control.checkCancelled();
        FieldValues values{out};
        pointProperties(network, network.points[k], sessionNumbers[k].data(),
                        sessionNumbers[k].size(), values);
        insert(out, "points", positions[k].data(), 1, path);
    }

    // Pairs.
    createLayer(out, "pairs", NEXAL_GPKG_LINE_STRING_Z, path);
    {
        // A default pair serves for the schema because FieldSchema ignores values; only the keys
        // pairProperties visits matter. The layer and its fields exist even when there are no
        // pairs.
        FieldSchema schema{out, path};
        OutputPair example;
        pairProperties(network, example, schema);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i % kFeaturesBetweenChecks == 0) control.checkCancelled();
        const OutputPair pair = pairs.at(i);
        FieldValues values{out};
        pairProperties(network, pair, values);
        // The line holds the from point's longitude, latitude and height, then the to point's;
        // from and to index network.points and therefore positions.
        std::array<double, 6> line{};
        std::copy_n(positions[static_cast<std::size_t>(pair.accuracy.from)].begin(), 3,
                    line.begin());
        std::copy_n(positions[static_cast<std::size_t>(pair.accuracy.to)].begin(), 3,
                    line.begin() + 3);
        insert(out, "pairs", line.data(), 2, path);
    }

    // Only after GDAL's commit succeeds does file.commit() put the file in place; every earlier
    // failure throws before it.
    switch (gdal->commit(out.writer)) {
    case NEXAL_GPKG_COMMITTED: break;
    case NEXAL_GPKG_NOT_COMMITTED: fail(out, path, "the transaction cannot be committed");
    default: fail(out, path, "the GeoPackage cannot be completed");
    }
    file.commit();
}

} // namespace nexal
