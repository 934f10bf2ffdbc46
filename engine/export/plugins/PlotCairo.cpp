// libnexal-plot.so: Cairo's functions that the network plot draws with,
// handed to the engine in the table of export/PlotPlugin.h.
#include "../PlotPlugin.h"

namespace {

const NexalPlotPlugin kPlugin = {
    NEXAL_PLOT_PLUGIN_VERSION,
    cairo_svg_surface_create_for_stream,
    cairo_svg_surface_set_document_unit,
    cairo_pdf_surface_create_for_stream,
    cairo_image_surface_create,
    cairo_surface_write_to_png_stream,
    cairo_surface_status,
    cairo_surface_finish,
    cairo_surface_destroy,
    cairo_create,
    cairo_status,
    cairo_destroy,
    cairo_status_to_string,
    cairo_save,
    cairo_restore,
    cairo_translate,
    cairo_rotate,
    cairo_scale,
    cairo_set_source_rgb,
    cairo_set_line_width,
    cairo_new_path,
    cairo_new_sub_path,
    cairo_move_to,
    cairo_line_to,
    cairo_arc,
    cairo_rectangle,
    cairo_close_path,
    cairo_stroke,
    cairo_fill,
    cairo_clip,
    cairo_paint,
    cairo_select_font_face,
    cairo_set_font_size,
    cairo_font_extents,
    cairo_text_extents,
    cairo_show_text,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const NexalPlotPlugin* nexal_plot_plugin() {
    return &kPlugin;
}
