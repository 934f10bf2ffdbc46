/*
 * Wraps a Cairo SVG surface that writes into an in-memory string. The constructor creates a stream
 * surface whose write callback appends each chunk to svg_, paints the page white and selects a
 * sans-serif face. text and line draw and stroke at once in the current source colour. finish
 * checks the context, destroys it, finishes the surface so the last bytes are written, and moves
 * the string out; the destructor frees whatever finish left behind.
 */
#include "combine/SvgCanvas.h"

#include "export/NetworkPlot.h"
#include "textio/AtomicFile.h"

#include <cmath>

namespace nexal::combine {

namespace {

// Cairo's write callback: `closure` is the canvas's svg_, and every chunk is reported as written.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

SvgCanvas::SvgCanvas(double width, double height, std::string what)
    : cairo_(plotPlugin({})), what_(std::move(what)) {
    surface_ = cairo_.svg_surface_create_for_stream(appendTo, &svg_, width, height);
    cairo_.svg_surface_set_document_unit(surface_, CAIRO_SVG_UNIT_PX);
    // Checked before create, so a surface that failed throws with Cairo's reason.
    check(cairo_.surface_status(surface_));
    cr_ = cairo_.create(surface_);
    cairo_.set_source_rgb(cr_, 1, 1, 1);
    cairo_.paint(cr_);
    cairo_.select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

SvgCanvas::~SvgCanvas() {
    if (cr_)
        cairo_.destroy(cr_);
    if (surface_)
        cairo_.surface_destroy(surface_);
}

void SvgCanvas::check(cairo_status_t status) const {
    if (status != CAIRO_STATUS_SUCCESS)
        throw OutputFileError("the " + what_ + ": Cairo: " + cairo_.status_to_string(status));
}

void SvgCanvas::text(double x, double y, double size, const std::string& text) {
    cairo_.set_font_size(cr_, size);
    cairo_.move_to(cr_, x, y);
    cairo_.show_text(cr_, text.c_str());
}

void SvgCanvas::line(double x0, double y0, double x1, double y1, double dash) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    // Drawn solid when no dash is asked for or when the line is no longer than one dash.
    if (dash <= 0.0 || length <= dash) {
        cairo_.move_to(cr_, x0, y0);
        cairo_.line_to(cr_, x1, y1);
    } else {
        const double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
        // Pieces start every 2·dash, and the last one is cut at the line's end. Example: length 10
        // with dash 4 gives pieces 0–4 and 8–10.
        for (double at = 0.0; at < length; at += 2 * dash) {
            const double end = std::min(length, at + dash);
            cairo_.move_to(cr_, x0 + ux * at, y0 + uy * at);
            cairo_.line_to(cr_, x0 + ux * end, y0 + uy * end);
        }
    }
    // A single stroke draws all the pieces.
    cairo_.stroke(cr_);
}

std::string SvgCanvas::finish() {
    check(cairo_.status(cr_));
    cairo_.destroy(cr_);
    // Set to null so the destructor does not destroy the context again; the surface is freed by
    // the destructor.
    cr_ = nullptr;
    cairo_.surface_finish(surface_);
    check(cairo_.surface_status(surface_));
    // The text is moved out; the canvas is not to be drawn on afterwards.
    return std::move(svg_);
}

} // namespace nexal::combine
