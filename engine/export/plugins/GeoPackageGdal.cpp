// libnexal-gpkg.so: the GeoPackage writer's calls into GDAL (its GPKG driver
// over SQLite), behind the table of export/GeoPackagePlugin.h. The layout of
// the file (layers, fields, values, the order of the calls) is the writer's;
// this library only holds GDAL's handles between the calls.
#include "../GeoPackagePlugin.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <mutex>
#include <new>

struct NexalGpkgWriter {
    GDALDatasetH dataset = nullptr;
    OGRSpatialReferenceH srs = nullptr;
    OGRLayerH layer = nullptr;
    OGRFeatureH feature = nullptr;  // the current layer's, reused for every feature

    void closeLayer() {
        if (feature != nullptr) OGR_F_Destroy(feature);
        feature = nullptr;
        layer = nullptr;
    }
};

namespace {

NexalGpkgWriter* open() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
    auto* writer = new (std::nothrow) NexalGpkgWriter;
    if (writer == nullptr) return nullptr;
    // GDAL's messages kept for last_error instead of going to standard
    // error; SQLite's sync left to the caller, who syncs the whole file once.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", "OFF");
    return writer;
}

void close(NexalGpkgWriter* writer) {
    writer->closeLayer();
    if (writer->dataset != nullptr) GDALClose(writer->dataset);
    if (writer->srs != nullptr) OSRRelease(writer->srs);
    CPLSetThreadLocalConfigOption("OGR_SQLITE_SYNCHRONOUS", nullptr);
    CPLPopErrorHandler();
    delete writer;
}

int create(NexalGpkgWriter* writer, const char* path, int epsg) {
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    if (driver == nullptr) return NEXAL_GPKG_NO_DRIVER;
    writer->dataset = GDALCreate(driver, path, 0, 0, 0, GDT_Unknown, nullptr);
    if (writer->dataset == nullptr) return NEXAL_GPKG_NOT_CREATED;
    writer->srs = OSRNewSpatialReference(nullptr);
    if (OSRImportFromEPSG(writer->srs, epsg) != OGRERR_NONE) return NEXAL_GPKG_UNKNOWN_CRS;
    OSRSetAxisMappingStrategy(writer->srs, OAMS_TRADITIONAL_GIS_ORDER);
    if (GDALDatasetStartTransaction(writer->dataset, FALSE) != OGRERR_NONE)
        return NEXAL_GPKG_NO_TRANSACTION;
    return NEXAL_GPKG_CREATED;
}

int createLayer(NexalGpkgWriter* writer, const char* name, int geometry) {
    writer->closeLayer();
    const char* options[] = {"SPATIAL_INDEX=YES", "GEOMETRY_NAME=geom", "FID=fid", nullptr};
    writer->layer =
        GDALDatasetCreateLayer(writer->dataset, name, writer->srs,
                               geometry == NEXAL_GPKG_POINT_Z ? wkbPoint25D : wkbLineString25D,
                               const_cast<char**>(options));
    return writer->layer == nullptr ? 1 : 0;
}

// The feature of the current layer, made when its fields are complete.
OGRFeatureH feature(NexalGpkgWriter* writer) {
    if (writer->feature == nullptr)
        writer->feature = OGR_F_Create(OGR_L_GetLayerDefn(writer->layer));
    return writer->feature;
}

int addField(NexalGpkgWriter* writer, const char* name, int type) {
    const OGRFieldType gdalType = type == NEXAL_GPKG_REAL        ? OFTReal
                                  : type == NEXAL_GPKG_INTEGER64 ? OFTInteger64
                                  : type == NEXAL_GPKG_BOOLEAN   ? OFTInteger
                                                                 : OFTString;
    OGRFieldDefnH field = OGR_Fld_Create(name, gdalType);
    OGR_Fld_SetSubType(field, type == NEXAL_GPKG_BOOLEAN ? OFSTBoolean
                              : type == NEXAL_GPKG_JSON  ? OFSTJSON
                                                         : OFSTNone);
    const OGRErr error = OGR_L_CreateField(writer->layer, field, TRUE);
    OGR_Fld_Destroy(field);
    return error == OGRERR_NONE ? 0 : 1;
}

void setText(NexalGpkgWriter* writer, int field, const char* value) {
    OGR_F_SetFieldString(feature(writer), field, value);
}
void setReal(NexalGpkgWriter* writer, int field, double value) {
    OGR_F_SetFieldDouble(feature(writer), field, value);
}
void setInteger64(NexalGpkgWriter* writer, int field, long long value) {
    OGR_F_SetFieldInteger64(feature(writer), field, value);
}
void setBoolean(NexalGpkgWriter* writer, int field, int value) {
    OGR_F_SetFieldInteger(feature(writer), field, value != 0 ? 1 : 0);
}
void setNull(NexalGpkgWriter* writer, int field) { OGR_F_SetFieldNull(feature(writer), field); }

int insert(NexalGpkgWriter* writer, const double* xyz, int vertices) {
    OGRFeatureH f = feature(writer);
    OGRGeometryH geometry = OGR_G_CreateGeometry(vertices == 1 ? wkbPoint25D : wkbLineString25D);
    if (vertices == 1)
        OGR_G_SetPoint(geometry, 0, xyz[0], xyz[1], xyz[2]);
    else
        for (int v = 0; v < vertices; ++v)
            OGR_G_AddPoint(geometry, xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]);
    OGR_F_SetGeometryDirectly(f, geometry);
    OGR_F_SetFID(f, OGRNullFID);
    return OGR_L_CreateFeature(writer->layer, f) == OGRERR_NONE ? 0 : 1;
}

int commit(NexalGpkgWriter* writer) {
    writer->closeLayer();
    if (GDALDatasetCommitTransaction(writer->dataset) != OGRERR_NONE)
        return NEXAL_GPKG_NOT_COMMITTED;
    // Closing writes the spatial indexes; an error then is the file's.
    CPLErrorReset();
    GDALClose(writer->dataset);
    writer->dataset = nullptr;
    return CPLGetLastErrorType() >= CE_Failure ? NEXAL_GPKG_NOT_COMPLETED : NEXAL_GPKG_COMMITTED;
}

const char* lastError() {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr ? message : "";
}

constexpr NexalGpkgPlugin kPlugin = {NEXAL_GPKG_PLUGIN_VERSION,
                                     open,
                                     close,
                                     create,
                                     createLayer,
                                     addField,
                                     setText,
                                     setReal,
                                     setInteger64,
                                     setBoolean,
                                     setNull,
                                     insert,
                                     commit,
                                     lastError};

} // namespace

extern "C" __attribute__((visibility("default"))) const NexalGpkgPlugin* nexal_gpkg_plugin() {
    return &kPlugin;
}
