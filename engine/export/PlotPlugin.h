/* The seam between the network plot (export/NetworkPlot.cpp) and its plugin
 * libnexal-plot.so (export/plugins/PlotCairo.cpp), the one library that
 * links Cairo: the engine opens it at the first plot (export/OutputPlugin.h),
 * so that no other run loads Cairo and the font, image and X libraries below
 * it.
 *
 * The table is Cairo's own functions, those the plot draws with, each with
 * Cairo's signature (the plugin fills it with their addresses, so a
 * mismatch does not compile); the engine includes Cairo's headers for the
 * types only. The plugin exports one function, NEXAL_PLOT_PLUGIN_ENTRY, that
 * returns the table; its first member is the version it was built with,
 * which the engine checks. Another function or another signature: raise the
 * version. */
#ifndef NEXAL_EXPORT_PLOT_PLUGIN_H
#define NEXAL_EXPORT_PLOT_PLUGIN_H

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NEXAL_PLOT_PLUGIN_VERSION 1u
#define NEXAL_PLOT_PLUGIN_FILE "libnexal-plot.so"
#define NEXAL_PLOT_PLUGIN_ENTRY "nexal_plot_plugin"

typedef struct NexalPlotPlugin {
    unsigned version; /* NEXAL_PLOT_PLUGIN_VERSION */

    /* Surfaces. */
    cairo_surface_t* (*svg_surface_create_for_stream)(cairo_write_func_t, void*, double, double);
    void (*svg_surface_set_document_unit)(cairo_surface_t*, cairo_svg_unit_t);
    cairo_surface_t* (*pdf_surface_create_for_stream)(cairo_write_func_t, void*, double, double);
    cairo_surface_t* (*image_surface_create)(cairo_format_t, int, int);
    cairo_status_t (*surface_write_to_png_stream)(cairo_surface_t*, cairo_write_func_t, void*);
    cairo_status_t (*surface_status)(cairo_surface_t*);
    void (*surface_finish)(cairo_surface_t*);
    void (*surface_destroy)(cairo_surface_t*);
    cairo_t* (*create)(cairo_surface_t*);
    cairo_status_t (*status)(cairo_t*);
    void (*destroy)(cairo_t*);
    const char* (*status_to_string)(cairo_status_t);

    /* State. */
    void (*save)(cairo_t*);
    void (*restore)(cairo_t*);
    void (*translate)(cairo_t*, double, double);
    void (*rotate)(cairo_t*, double);
    void (*scale)(cairo_t*, double, double);
    void (*set_source_rgb)(cairo_t*, double, double, double);
    void (*set_line_width)(cairo_t*, double);

    /* Paths and painting. */
    void (*new_path)(cairo_t*);
    void (*new_sub_path)(cairo_t*);
    void (*move_to)(cairo_t*, double, double);
    void (*line_to)(cairo_t*, double, double);
    void (*arc)(cairo_t*, double, double, double, double, double);
    void (*rectangle)(cairo_t*, double, double, double, double);
    void (*close_path)(cairo_t*);
    void (*stroke)(cairo_t*);
    void (*fill)(cairo_t*);
    void (*clip)(cairo_t*);
    void (*paint)(cairo_t*);

    /* Text. */
    void (*select_font_face)(cairo_t*, const char*, cairo_font_slant_t, cairo_font_weight_t);
    void (*set_font_size)(cairo_t*, double);
    void (*font_extents)(cairo_t*, cairo_font_extents_t*);
    void (*text_extents)(cairo_t*, const char*, cairo_text_extents_t*);
    void (*show_text)(cairo_t*, const char*);
} NexalPlotPlugin;

typedef const NexalPlotPlugin* (*NexalPlotPluginEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
