/* The seam between the GeoPackage writer (export/GeoPackageWriter.cpp) and
 * its plugin libnexal-gpkg.so (export/plugins/GeoPackageGdal.cpp), the one
 * library that links GDAL: the engine opens it at the first --gpkg
 * (export/OutputPlugin.h), so that no other run loads GDAL and the hundred
 * libraries below it.
 *
 * Plain C: the plugin exports one function, NEXAL_GPKG_PLUGIN_ENTRY, that
 * returns a table of functions whose first member is the version it was
 * built with; the engine refuses a table of another version. Change a
 * function's meaning or the table's layout: raise the version.
 *
 * One writer is one GeoPackage being written on the calling thread (GDAL's
 * error state is the thread's): from open, through create, the layers and
 * their features, to commit; close ends it in any state, a file not
 * committed is left as GDAL closed it (the caller removes it). Between open
 * and close GDAL's messages are kept for last_error instead of being printed,
 * and its SQLite does not sync each transaction (the caller syncs the whole
 * file once). */
#ifndef NEXAL_EXPORT_GEOPACKAGE_PLUGIN_H
#define NEXAL_EXPORT_GEOPACKAGE_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

#define NEXAL_GPKG_PLUGIN_VERSION 1u
#define NEXAL_GPKG_PLUGIN_FILE "libnexal-gpkg.so"
#define NEXAL_GPKG_PLUGIN_ENTRY "nexal_gpkg_plugin"

typedef struct NexalGpkgWriter NexalGpkgWriter;

/* What create reports (0: done). */
enum NexalGpkgCreate {
    NEXAL_GPKG_CREATED = 0,
    NEXAL_GPKG_NO_DRIVER = 1,      /* GDAL has no GPKG driver */
    NEXAL_GPKG_NOT_CREATED = 2,    /* the file cannot be created */
    NEXAL_GPKG_UNKNOWN_CRS = 3,    /* the EPSG code is unknown to GDAL */
    NEXAL_GPKG_NO_TRANSACTION = 4  /* no transaction can be started */
};

/* What commit reports (0: done). */
enum NexalGpkgCommit {
    NEXAL_GPKG_COMMITTED = 0,
    NEXAL_GPKG_NOT_COMMITTED = 1,  /* the transaction failed */
    NEXAL_GPKG_NOT_COMPLETED = 2   /* closing (the spatial indexes) failed */
};

enum NexalGpkgGeometry { NEXAL_GPKG_POINT_Z = 0, NEXAL_GPKG_LINE_STRING_Z = 1 };

/* Field types: GDAL's Real, Integer64, Integer(Boolean), String and
 * String(JSON). */
enum NexalGpkgField {
    NEXAL_GPKG_REAL = 0,
    NEXAL_GPKG_INTEGER64 = 1,
    NEXAL_GPKG_BOOLEAN = 2,
    NEXAL_GPKG_STRING = 3,
    NEXAL_GPKG_JSON = 4
};

typedef struct NexalGpkgPlugin {
    unsigned version; /* NEXAL_GPKG_PLUGIN_VERSION */

    /* A writer for the calling thread; null only when out of memory. */
    NexalGpkgWriter* (*open)(void);
    /* Ends the writer: a dataset still open is closed as it stands. */
    void (*close)(NexalGpkgWriter*);
    /* The GeoPackage at `path` (which must not exist), its spatial
     * reference EPSG:`epsg` in the traditional GIS axis order (longitude,
     * latitude), and one transaction begun. */
    int (*create)(NexalGpkgWriter*, const char* path, int epsg);
    /* A layer with an R-tree spatial index, geometry column "geom", feature
     * id "fid"; it becomes the current layer. 0: done. */
    int (*create_layer)(NexalGpkgWriter*, const char* name, int geometry);
    /* A field of the current layer, after the last. 0: done. */
    int (*add_field)(NexalGpkgWriter*, const char* name, int type);
    /* The values of the current layer's next feature, by field index. */
    void (*set_text)(NexalGpkgWriter*, int field, const char* utf8);
    void (*set_real)(NexalGpkgWriter*, int field, double value);
    void (*set_integer64)(NexalGpkgWriter*, int field, long long value);
    void (*set_boolean)(NexalGpkgWriter*, int field, int value);
    void (*set_null)(NexalGpkgWriter*, int field);
    /* Writes the feature with a point (vertices 1) or a line string through
     * `vertices` x, y, z triples. 0: done. */
    int (*insert)(NexalGpkgWriter*, const double* xyz, int vertices);
    /* Commits the transaction and closes the dataset (writing the spatial
     * indexes). */
    int (*commit)(NexalGpkgWriter*);
    /* GDAL's last message on the calling thread ("" when none). */
    const char* (*last_error)(void);
} NexalGpkgPlugin;

typedef const NexalGpkgPlugin* (*NexalGpkgPluginEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
