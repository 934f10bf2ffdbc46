#include "export/GeoPackageWriter.h"

#include "export/GeographicPosition.h"
#include "export/OutputProperties.h"
#include "export/Utf8Text.h"
#include "textio/AtomicFile.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <cpl_conv.h>
#include <cpl_error.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace nexal {

namespace {

// WGS 84 geographic 3-D: the GeoJSON's longitude, latitude, height.
constexpr int kEpsgWgs84Geographic3d = 4979;

// Features written between two questions "cancel now?" (a few ms of work).
constexpr std::size_t kFeaturesBetweenChecks = 4096;

// Owners of GDAL's handles.
struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;
struct FeatureDestroyer {
    void operator()(OGRFeatureH feature) const { OGR_F_Destroy(feature); }
};
using Feature = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDestroyer>;
struct GeometryDestroyer {
    void operator()(OGRGeometryH geometry) const { OGR_G_DestroyGeometry(geometry); }
};
using Geometry = std::unique_ptr<std::remove_pointer_t<OGRGeometryH>, GeometryDestroyer>;
struct SpatialReferenceReleaser {
    void operator()(OGRSpatialReferenceH srs) const { OSRRelease(srs); }
};
using SpatialReference =
    std::unique_ptr<std::remove_pointer_t<OGRSpatialReferenceH>, SpatialReferenceReleaser>;

// GDAL's messages are kept for ours instead of going to standard error,
// and its SQLite is told not to sync every transaction (the whole file is
// synced once, before it is renamed into place): for the calling thread,
// while a file is written.
class QuietGdal {
public:
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
        CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", "OFF");
    }
    ~QuietGdal() {
        CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", nullptr);
        CPLPopErrorHandler();
    }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    const char* reason = CPLGetLastErrorMsg();
    throw OutputFileError("cannot write " + path + ": " + what +
                          (reason != nullptr && *reason != '\0' ? std::string(" (GDAL: ") + reason + ")"
                                                                : std::string()));
}

bool namesBytes(std::string_view key) { return key != "kind"; }

// The fields of a layer from the property list: the sink of
// export/OutputProperties.h that declares them.
struct FieldSchema {
    OGRLayerH layer;
    const std::string& path;

    void add(const std::string& name, OGRFieldType type, OGRFieldSubType subtype = OFSTNone) {
        OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), type);
        OGR_Fld_SetSubType(field, subtype);
        const OGRErr error = OGR_L_CreateField(layer, field, TRUE);
        OGR_Fld_Destroy(field);
        if (error != OGRERR_NONE) fail(path, "the field " + name + " cannot be created");
    }
    void text(std::string_view key, std::string_view) {
        add(std::string(key), OFTString);
        if (namesBytes(key)) add(std::string(key) + "_bytes", OFTString);
    }
    void number(std::string_view key, double) { add(std::string(key), OFTReal); }
    void gridNumber(std::string_view key, double value) { number(key, value); }
    void integer(std::string_view key, long long) { add(std::string(key), OFTInteger64); }
    void boolean(std::string_view key, bool) { add(std::string(key), OFTInteger, OFSTBoolean); }
    void integers(std::string_view key, const int*, std::size_t) {
        add(std::string(key), OFTString, OFSTJSON);
    }
};

// The values of one feature, field by field in the schema's order.
struct FieldValues {
    OGRFeatureH feature;
    int field = 0;

    void text(std::string_view key, std::string_view value) {
        const bool utf8 = isUtf8(value);
        OGR_F_SetFieldString(feature, field++,
                             (utf8 ? std::string(value) : utf8WithReplacement(value)).c_str());
        if (!namesBytes(key)) return;
        if (utf8)
            OGR_F_SetFieldNull(feature, field++);
        else
            OGR_F_SetFieldString(feature, field++, bytesAsCharacters(value).c_str());
    }
    void number(std::string_view, double value) {
        if (std::isfinite(value))
            OGR_F_SetFieldDouble(feature, field++, value);
        else
            OGR_F_SetFieldNull(feature, field++);
    }
    void gridNumber(std::string_view key, double value) { number(key, value); }
    void integer(std::string_view, long long value) {
        OGR_F_SetFieldInteger64(feature, field++, value);
    }
    void boolean(std::string_view, bool value) {
        OGR_F_SetFieldInteger(feature, field++, value ? 1 : 0);
    }
    void integers(std::string_view, const int* values, std::size_t count) {
        std::string list = "[";
        char buffer[16];
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) list += ',';
            list.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
        }
        list += ']';
        OGR_F_SetFieldString(feature, field++, list.c_str());
    }
};

OGRLayerH createLayer(GDALDatasetH dataset, const char* name, OGRSpatialReferenceH srs,
                      OGRwkbGeometryType type, const std::string& path) {
    const char* options[] = {"SPATIAL_INDEX=YES", "GEOMETRY_NAME=geom", "FID=fid", nullptr};
    OGRLayerH layer =
        GDALDatasetCreateLayer(dataset, name, srs, type, const_cast<char**>(options));
    if (layer == nullptr) fail(path, std::string("the layer ") + name + " cannot be created");
    return layer;
}

void insert(OGRLayerH layer, OGRFeatureH feature, const std::string& path) {
    OGR_F_SetFID(feature, OGRNullFID);
    if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE)
        fail(path, std::string("a feature of ") + OGR_L_GetName(layer) + " cannot be written");
}

void registerDriver() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

} // namespace

void writeGeoPackage(const std::string& path, const OutputNetwork& network,
                     const OutputPairs& pairs, const RunControl& control) {
    registerDriver();
    const QuietGdal quiet;
    const std::size_t np = network.points.size();
    std::vector<std::array<double, 3>> positions(np);
    for (std::size_t k = 0; k < np; ++k) {
        const GeographicPosition p =
            geographicPosition(network.points[k].xyz, network.points[k].name);
        positions[k] = {p.longitude, p.latitude, p.height};
    }
    std::vector<std::vector<int>> sessionNumbers(np);
    for (std::size_t s = 0; s < network.sessions.size(); ++s)
        for (const int k : network.sessions[s].points.points)
            sessionNumbers[static_cast<std::size_t>(k)].push_back(static_cast<int>(s + 1));

    AtomicFile file(path, control.outputFaults);
    file.handOver();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    if (driver == nullptr) fail(path, "GDAL has no GeoPackage driver");
    Dataset dataset(
        GDALCreate(driver, file.temporaryPath().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset) fail(path, "the GeoPackage cannot be created");
    const SpatialReference srs(OSRNewSpatialReference(nullptr));
    if (OSRImportFromEPSG(srs.get(), kEpsgWgs84Geographic3d) != OGRERR_NONE)
        fail(path, "EPSG:4979 is unknown to GDAL");
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);

    if (GDALDatasetStartTransaction(dataset.get(), FALSE) != OGRERR_NONE)
        fail(path, "no transaction can be started");

    // Points.
    OGRLayerH points = createLayer(dataset.get(), "points", srs.get(), wkbPoint25D, path);
    if (np > 0) {
        FieldSchema schema{points, path};
        pointProperties(network, network.points[0], nullptr, 0, schema);
    }
    const Feature point(OGR_F_Create(OGR_L_GetLayerDefn(points)));
    for (std::size_t k = 0; k < np; ++k) {
        if (k % kFeaturesBetweenChecks == 0) control.checkCancelled();
        FieldValues values{point.get()};
        pointProperties(network, network.points[k], sessionNumbers[k].data(),
                        sessionNumbers[k].size(), values);
        Geometry geometry(OGR_G_CreateGeometry(wkbPoint25D));
        OGR_G_SetPoint(geometry.get(), 0, positions[k][0], positions[k][1], positions[k][2]);
        OGR_F_SetGeometryDirectly(point.get(), geometry.release());
        insert(points, point.get(), path);
    }

    // Pairs.
    OGRLayerH lines = createLayer(dataset.get(), "pairs", srs.get(), wkbLineString25D, path);
    {
        FieldSchema schema{lines, path};
        OutputPair example;
        pairProperties(network, example, schema);
    }
    const Feature line(OGR_F_Create(OGR_L_GetLayerDefn(lines)));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i % kFeaturesBetweenChecks == 0) control.checkCancelled();
        const OutputPair pair = pairs.at(i);
        FieldValues values{line.get()};
        pairProperties(network, pair, values);
        Geometry geometry(OGR_G_CreateGeometry(wkbLineString25D));
        for (const int k : {pair.accuracy.from, pair.accuracy.to}) {
            const std::array<double, 3>& p = positions[static_cast<std::size_t>(k)];
            OGR_G_AddPoint(geometry.get(), p[0], p[1], p[2]);
        }
        OGR_F_SetGeometryDirectly(line.get(), geometry.release());
        insert(lines, line.get(), path);
    }

    if (GDALDatasetCommitTransaction(dataset.get()) != OGRERR_NONE)
        fail(path, "the transaction cannot be committed");
    // Closing writes the spatial indexes; an error then is the file's.
    CPLErrorReset();
    GDALClose(dataset.release());
    if (CPLGetLastErrorType() >= CE_Failure) fail(path, "the GeoPackage cannot be completed");
    file.commit();
}

} // namespace nexal
