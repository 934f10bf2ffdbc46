// One SVG drawing of the combination through the plot plugin
// (export/PlotPlugin.h): a white page of the given size in pixels, drawn on
// through cairo() and cr(), its text from finish(). Throws OutputFileError
// naming the drawing (`what`) and Cairo's reason when Cairo fails.
#pragma once

#include "export/PlotPlugin.h"

#include <string>

namespace nexal::combine {

class SvgCanvas {
public:
    SvgCanvas(double width, double height, std::string what);
    ~SvgCanvas();
    SvgCanvas(const SvgCanvas&) = delete;
    SvgCanvas& operator=(const SvgCanvas&) = delete;

    const NexalPlotPlugin& cairo() const { return cairo_; }
    cairo_t* cr() const { return cr_; }

    // Text at (x, y) in the given size and colour.
    void text(double x, double y, double size, const std::string& text);
    // A line from (x0, y0) to (x1, y1), dashed when `dash` > 0 (dash and gap
    // of that length).
    void line(double x0, double y0, double x1, double y1, double dash = 0.0);

    // The SVG text; the canvas is done afterwards.
    std::string finish();

private:
    void check(cairo_status_t status) const;

    const NexalPlotPlugin& cairo_;
    std::string what_;
    std::string svg_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

} // namespace nexal::combine
