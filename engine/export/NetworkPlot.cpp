// The network plot (see NetworkPlot.h for what it shows).
#include "export/NetworkPlot.h"

#include "export/EllipseScale.h"
#include "export/LabelPlacement.h"
#include "export/OutputFile.h"
#include "export/OutputPlugin.h"
#include "export/PlotPlugin.h"
#include "export/Utf8Text.h"
#include "geodesy/LocalFrame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>

namespace nexal {

namespace {

// Texts of the plot.
constexpr const char* kTitle = "NEXAL \xe2\x80\x93 Netz %s (%s)";
// The legend texts below are drawn by legend() in the order of its entries; the relative-ellipse
// entry only appears when that option is on.
constexpr const char* kConnected = "gelagert";
constexpr const char* kFree = "freies Netz";
constexpr const char* kConfirmed = "MODELL GLOBAL BEST\xc3\x84TIGT";
constexpr const char* kNotConfirmed = "MODELL NICHT BEST\xc3\x84TIGT";
constexpr const char* kEast = "Ost [km]";
constexpr const char* kNorth = "Nord [km]";
constexpr const char* kGridEast = "Ostwert";
constexpr const char* kGridNorth = "Nordwert";
constexpr const char* kLegendDatum = "Datumspunkt";
constexpr const char* kLegendOther = "Neupunkt";
constexpr const char* kLegendAbsolute = "absolute Session";
constexpr const char* kLegendBaseline = "Basislinie";
constexpr const char* kLegendRejected = "verworfen (T)";
constexpr const char* kLegendMaxDp = "MAX-DP-Punkt";
constexpr const char* kLegendEllipse = "95-%-Ellipse (s0)";
constexpr const char* kLegendRelative = "relative 95-%-Ellipse";
constexpr const char* kLegendHeight = "H\xc3\xb6he \xc2\xb1" "1,96 \xcf\x83";
constexpr const char* kFont = "DejaVu Sans";

// Page layout (page units): title band, axis margins, legend column.
constexpr double kTop = 64.0;
// kTop leaves room for the two title lines at 10 and 34, kBottom for the east ticks and title,
// kLeft for the north ticks and title, and kRightPanel for the legend right of the map.
constexpr double kBottom = 50.0;
constexpr double kLeft = 64.0;
constexpr double kRightPanel = 210.0;
// Added to the left margin on the map grid.
constexpr double kGridTickMargin = 28.0;
// 95 % of a 1-D normal variable: the height bar is +-1.96 sigma_H.
constexpr double kHeight95 = 1.959963984540054;

// Components are in Cairo's 0..1 range.
struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.0, 0.0, 0.0};
constexpr Colour kBaselineColour{0.45, 0.5, 0.6};
constexpr Colour kEllipseColour{0.0, 0.3, 0.85};
constexpr Colour kRelativeColour{0.0, 0.6, 0.3};
constexpr Colour kRejectedColour{0.9, 0.0, 0.0};
constexpr Colour kMaxDpColour{1.0, 0.55, 0.0};
constexpr Colour kAbsoluteColour{0.5, 0.0, 0.6};

// The map grid as the axis title names it: PROJ's name and the user's.
std::string crsText(const OutputCrs& crs) {
    // crs alone is shown when the user's name is empty or the same; otherwise e.g. crsName "Mein
    // Gitter" and crs "EPSG:25832" give "Mein Gitter (EPSG:25832)".
    if (crs.crsName.empty() || crs.crsName == crs.crs) return crs.crs;
    return crs.crsName + " (" + crs.crs + ")";
}

// The file and entry-point names come from PlotPlugin.h; the third text is a readable name for the
// plugin.
constexpr OutputPluginName kCairoPlugin{NEXAL_PLOT_PLUGIN_FILE, NEXAL_PLOT_PLUGIN_ENTRY,
                                        "the plot plugin"};


// A Cairo context drawn on through the plugin's functions: cr.move_to(x, y)
// is cr.move_to(x, y).
struct Canvas {
    const NexalPlotPlugin& cairo;
    cairo_t* context;

// Each expansion defines a member that forwards its arguments to the plugin's function of that
// name with the context first, so drawing code reads like plain Cairo calls.
#define NEXAL_CANVAS_CALL(name)                                                                    \
    template <class... Args>                                                                       \
    void name(Args... args) const {                                                                \
        cairo.name(context, args...);                                                              \
    }
    NEXAL_CANVAS_CALL(save)
    NEXAL_CANVAS_CALL(restore)
    NEXAL_CANVAS_CALL(translate)
    NEXAL_CANVAS_CALL(rotate)
    NEXAL_CANVAS_CALL(scale)
    NEXAL_CANVAS_CALL(set_source_rgb)
    NEXAL_CANVAS_CALL(set_line_width)
    NEXAL_CANVAS_CALL(new_path)
    NEXAL_CANVAS_CALL(new_sub_path)
    NEXAL_CANVAS_CALL(move_to)
    NEXAL_CANVAS_CALL(line_to)
    NEXAL_CANVAS_CALL(arc)
    NEXAL_CANVAS_CALL(rectangle)
    NEXAL_CANVAS_CALL(close_path)
    NEXAL_CANVAS_CALL(stroke)
    NEXAL_CANVAS_CALL(fill)
    NEXAL_CANVAS_CALL(clip)
    NEXAL_CANVAS_CALL(paint)
    NEXAL_CANVAS_CALL(select_font_face)
    NEXAL_CANVAS_CALL(set_font_size)
    NEXAL_CANVAS_CALL(font_extents)
    NEXAL_CANVAS_CALL(text_extents)
    NEXAL_CANVAS_CALL(show_text)
#undef NEXAL_CANVAS_CALL
};

void setColour(const Canvas& cr, Colour c) { cr.set_source_rgb(c.r, c.g, c.b); }

// Formats one double with a printf format; snprintf cuts any result past 63 characters.
std::string number(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Cairo takes UTF-8 only: a name or path in code-page bytes is drawn with
// U+FFFD for each byte that is not UTF-8 (as in the GeoJSON's "name").
Box textBox(const Canvas& cr, const std::string& text, double fontSize) {
    // The box starts at 0,0: right is the text's advance and bottom the font's ascent plus
    // descent, the same height for every text of one size. It leaves that font size set on the
    // context.
    cr.set_font_size(fontSize);
    cairo_font_extents_t font;
    cr.font_extents(&font);
    cairo_text_extents_t extents;
    cr.text_extents(utf8WithReplacement(text).c_str(), &extents);
    return {0.0, 0.0, extents.x_advance, font.ascent + font.descent};
}

// Draws `text` with its box's top-left corner at (left, top).
void showText(const Canvas& cr, const std::string& text, double left, double top, double fontSize) {
    cr.set_font_size(fontSize);
    cairo_font_extents_t font;
    cr.font_extents(&font);
    // The baseline goes an ascent below top, so top is the upper edge of the box textBox measured.
    cr.move_to(left, top + font.ascent);
    cr.show_text(utf8WithReplacement(text).c_str());
}

// An ellipse with semi-axes a, b (page units) whose semi-major axis has the
// azimuth `azimuth` (from north, clockwise), centred at (x, y); cut to
// kLargestDrawnEllipse (export/EllipseScale.h) with its shape.
void ellipsePath(const Canvas& cr, double x, double y, double a, double b, double azimuth) {
    // Nothing is drawn for a semi-major axis that is not positive or not finite, or for a
    // non-finite azimuth; a negative or non-finite semi-minor axis becomes 0.
    if (!(a > 0.0) || !std::isfinite(a) || !std::isfinite(azimuth)) {
        return;
    }
    if (!(b >= 0.0) || !std::isfinite(b)) b = 0.0;
    // Both axes shrink by the same factor, keeping the shape; e.g. a = 2 x limit and b = limit
    // become limit and limit / 2.
    if (const double largest = std::max(a, b); largest > kLargestDrawnEllipse) {
        a *= kLargestDrawnEllipse / largest;
        b *= kLargestDrawnEllipse / largest;
    }
    cr.save();
    cr.translate(x, y);
    // The azimuth's direction (sin t, cos t) in east/north is
    // (sin t, -cos t) on the page (y down): angle atan2(-cos t, sin t).
    cr.rotate(std::atan2(-std::cos(azimuth), std::sin(azimuth)));
    // The floor keeps the scale invertible for a zero semi-minor axis, drawing a very thin ellipse
    // instead of a degenerate matrix.
    cr.scale(a, std::max(b, a * 1e-3));
    cr.new_sub_path();
    // The unit circle is added under the rotated and scaled matrix, so the path is the ellipse;
    // restore gives back the matrix but not the path, so the caller's stroke uses an unscaled line
    // width.
    cr.arc(0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cr.restore();
}

// Datum points are a filled triangle, the others a circle of radius 4 stroked 1.5 wide, in the
// colour the caller set.
void pointSymbol(const Canvas& cr, double x, double y, bool datum) {
    if (datum) {
        cr.move_to(x, y - 6.0);
        cr.line_to(x + 5.2, y + 3.0);
        cr.line_to(x - 5.2, y + 3.0);
        cr.close_path();
        cr.fill();
    } else {
        cr.new_sub_path();
        cr.arc(x, y, 4.0, 0.0, 2.0 * std::numbers::pi);
        cr.set_line_width(1.5);
        cr.stroke();
    }
}

class PlotPainter {
public:
    // frame_ is declared before labels_, so it is computed first; the label grid covers the map
    // rectangle, and labels reaching outside it score their outside area.
    PlotPainter(const Canvas& cr, const OutputNetwork& network, const PlotOptions& options)
        : cr_(cr), net_(network), options_(options), frame_(plotFrame(network, options)),
          labels_({frame_.mapLeft, frame_.mapTop, frame_.mapRight, frame_.mapBottom}) {}

    // Later drawing covers earlier: ordinary baselines, relative ellipses, accuracy ellipses and
    // height bars, then rejected baselines, then points and labels, all clipped to the map; title
    // and legend are drawn outside the clip. blockSymbols runs before the first label is placed,
    // which is a rejected baseline's, so no label covers a symbol.
    void draw() {
        cr_.select_font_face(kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cr_.set_source_rgb(1.0, 1.0, 1.0);
        cr_.paint();
        axes();
        cr_.save();
        cr_.rectangle(frame_.mapLeft, frame_.mapTop, frame_.mapRight - frame_.mapLeft,
                        frame_.mapBottom - frame_.mapTop);
        cr_.clip();
        baselines(false);
        if (options_.relativeEllipses) {
            relativeEllipses();
        }
        accuracies();
        blockSymbols();
        baselines(true);
        points();
        cr_.restore();
        title();
        legend();
    }

private:
    // k is an index into net_.points.
    std::array<double, 2> page(int k) const { return frame_.page(net_.points[k]); }

    void axes() {
        const double width = frame_.mapRight - frame_.mapLeft;
        const double height = frame_.mapBottom - frame_.mapTop;
        setColour(cr_, kInk);
        cr_.set_line_width(1.0);
        cr_.rectangle(frame_.mapLeft, frame_.mapTop, width, height);
        cr_.stroke();
        const PlotAxes labels = plotAxes(net_, frame_);
        // Tick spacing in page units; e.g. stepKm 0.5 at 0.2 page units per metre gives 100.
        const double stepPage = labels.stepKm * 1000.0 * frame_.pagePerMetre;
        const double fontSize = 10.0;
        double widestNorthTick = 0.0;
        const auto ticks = [&](double origin, double low, double high, bool horizontal) {
            // Ticks take the indices i whose position origin + i x step lies within [low, high];
            // origin is the page position of map coordinate 0, so tick i stands for i x stepKm.
            // The 1000 cap bounds the loop.
            const long first = static_cast<long>(std::ceil((low - origin) / stepPage));
            const long last = static_cast<long>(std::floor((high - origin) / stepPage));
            for (long i = first; i <= last && i - first < 1000; ++i) {
                const double at = origin + static_cast<double>(i) * stepPage;
                // Page y grows downward while northing grows upward, so a tick two steps above the
                // origin has i = -2 and is labelled as +2 steps.
                const std::string text = labels.tick(horizontal ? i : -i);
                const Box box = textBox(cr_, text, fontSize);
                if (horizontal) {
                    cr_.move_to(at, frame_.mapBottom);
                    cr_.line_to(at, frame_.mapBottom - 5.0);
                    showText(cr_, text, at - box.right / 2.0, frame_.mapBottom + 3.0, fontSize);
                } else {
                    cr_.move_to(frame_.mapLeft, at);
                    cr_.line_to(frame_.mapLeft + 5.0, at);
                    showText(cr_, text, frame_.mapLeft - box.right - 4.0, at - box.bottom / 2.0,
                             fontSize);
                    widestNorthTick = std::max(widestNorthTick, box.right);
                }
                cr_.stroke();
            }
        };
        ticks(frame_.originX, frame_.mapLeft, frame_.mapRight, true);
        ticks(frame_.originY, frame_.mapTop, frame_.mapBottom, false);
        const std::string& eastTitle = labels.eastTitle;
        const std::string& northTitle = labels.northTitle;
        const Box east = textBox(cr_, eastTitle, fontSize);
        showText(cr_, eastTitle, (frame_.mapLeft + frame_.mapRight - east.right) / 2.0,
                 frame_.mapBottom + 20.0, fontSize);
        cr_.save();
        const Box north = textBox(cr_, northTitle, fontSize);
        // Rotated, the title's height runs to the right of its left edge.
        const double northLeft = frame_.grid
                                     ? frame_.mapLeft - 10.0 - widestNorthTick - north.bottom
                                     : frame_.mapLeft - 46.0;
        // Rotated by -90 degrees the text reads upward from its start, so starting half its width
        // below the map's vertical centre centres it along that side.
        cr_.translate(northLeft, (frame_.mapTop + frame_.mapBottom + north.right) / 2.0);
        cr_.rotate(-std::numbers::pi / 2.0);
        showText(cr_, northTitle, 0.0, 0.0, fontSize);
        cr_.restore();
    }

    // Baselines of relative sessions; the rejected ones (drawn last, above
    // everything but the points) in red with their test value.
    void baselines(bool rejected) {
        for (const OutputPair& pair : net_.pairs) {
            // Only baselines are drawn, each in the pass that matches its rejected flag.
            if (!pair.baseline || pair.rejected != rejected) {
                continue;
            }
            const auto a = page(pair.accuracy.from);
            const auto b = page(pair.accuracy.to);
            setColour(cr_, rejected ? kRejectedColour : kBaselineColour);
            cr_.set_line_width(rejected ? 3.0 : 1.0);
            cr_.move_to(a[0], a[1]);
            cr_.line_to(b[0], b[1]);
            cr_.stroke();
            if (rejected) {
                const double mx = (a[0] + b[0]) / 2.0;
                const double my = (a[1] + b[1]) / 2.0;
                const std::string text = testText(pair.testPrior, pair.testPosterior);
                const Box size = textBox(cr_, text, 10.0);
                // The midpoint stays visible: the label avoids a box around it.
                labels_.block({mx - 4.0, my - 4.0, mx + 4.0, my + 4.0});
                const Box box = labels_.place(mx, my, size.right, size.bottom, 6.0);
                showText(cr_, text, box.left, box.top, 10.0);
            }
        }
    }

    void relativeEllipses() {
        // Semi-axes in metres times kEllipse95, the exaggeration and pagePerMetre give page units;
        // each relative ellipse is centred on its baseline's midpoint.
        const double scale = kEllipse95 * frame_.exaggeration * frame_.pagePerMetre;
        setColour(cr_, kRelativeColour);
        cr_.set_line_width(1.0);
        for (const OutputPair& pair : net_.pairs) {
            if (!pair.baseline) {
                continue;
            }
            const auto a = page(pair.accuracy.from);
            const auto b = page(pair.accuracy.to);
            const ErrorEllipse& e = frame_.ellipse(pair);
            ellipsePath(cr_, (a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, scale * e.semiMajor,
                        scale * e.semiMinor, e.orientation);
            cr_.stroke();
        }
    }

    // Half-length of the height bar of point k (page units; 0 if none).
    double heightBar(std::size_t k) const {
        // E.g. sigma 0.01 m, exaggeration 1000 and 0.05 page units per metre give 1.96 x 1000 x
        // 0.05 x 0.01 = 0.98; a NaN or non-positive result gives 0, and accuracies() then draws no
        // bar.
        const double bar = kHeight95 * frame_.exaggeration * frame_.pagePerMetre *
                           frame_.sigmaHeight(net_.points[k]);
        return bar > 0.0 && std::isfinite(bar) ? bar : 0.0;
    }

    Box heightBarBox(std::size_t k) const {
        const auto p = page(static_cast<int>(k));
        const double bar = heightBar(k);
        // The box covers the bar at x + 8 and its caps from x + 5.5 to x + 10.5, with half a unit
        // to spare.
        return {p[0] + 5.0, p[1] - bar, p[0] + 11.0, p[1] + bar};
    }

    void accuracies() {
        const double scale = frame_.exaggeration * frame_.pagePerMetre;
        cr_.set_line_width(1.2);
        for (std::size_t k = 0; k < net_.points.size(); ++k) {
            const auto p = page(static_cast<int>(k));
            const ErrorEllipse& e = frame_.ellipse(net_.points[k]);
            setColour(cr_, kEllipseColour);
            ellipsePath(cr_, p[0], p[1], kEllipse95 * scale * e.semiMajor,
                        kEllipse95 * scale * e.semiMinor, e.orientation);
            cr_.stroke();
            const double bar = heightBar(k);
            if (bar > 0.0) {
                const double x = p[0] + 8.0;
                cr_.move_to(x, p[1] - bar);
                cr_.line_to(x, p[1] + bar);
                cr_.move_to(x - 2.5, p[1] - bar);
                cr_.line_to(x + 2.5, p[1] - bar);
                cr_.move_to(x - 2.5, p[1] + bar);
                cr_.line_to(x + 2.5, p[1] + bar);
                cr_.stroke();
            }
        }
    }

    // E.g. "T=1.23/4.56" when the posterior is finite, "T=1.23" with only the prior, and "T=?"
    // when neither is finite.
    static std::string testText(double prior, double posterior) {
        if (std::isfinite(posterior)) {
            std::string text = number("T=%.2f", prior);
            text += number("/%.2f", posterior);
            return text;
        }
        return std::isfinite(prior) ? number("T=%.2f", prior) : std::string("T=?");
    }

    // Point symbols and height bars, obstacles for every label (placed
    // before the first label is).
    void blockSymbols() {
        for (std::size_t k = 0; k < net_.points.size(); ++k) {
            const auto p = page(static_cast<int>(k));
            // Half size 11 covers the MAX-DP ring of radius 9 with its 3-unit stroke; 7 matches
            // the absolute-session square.
            const double half = net_.points[k].maxDp ? 11.0 : 7.0;  // the MAX-DP ring is larger
            labels_.block({p[0] - half, p[1] - half, p[0] + half, p[1] + half});
            labels_.block(heightBarBox(k));
        }
    }

    void points() {
        // A point in at least one session that is not relative gets the square, however many
        // relative sessions it is also in.
        std::vector<bool> absolute(net_.points.size(), false);
        for (const OutputSession& session : net_.sessions) {
            if (!session.points.relative) {
                for (const int k : session.points.points) {
                    absolute[static_cast<std::size_t>(k)] = true;
                }
            }
        }
        // Symbols first, then the labels.
        for (std::size_t k = 0; k < net_.points.size(); ++k) {
            const OutputPoint& point = net_.points[k];
            const auto p = page(static_cast<int>(k));
            if (absolute[k]) {
                setColour(cr_, kAbsoluteColour);
                cr_.set_line_width(1.2);
                cr_.rectangle(p[0] - 7.0, p[1] - 7.0, 14.0, 14.0);
                cr_.stroke();
            }
            if (point.maxDp) {
                setColour(cr_, kMaxDpColour);
                cr_.new_sub_path();
                cr_.arc(p[0], p[1], 9.0, 0.0, 2.0 * std::numbers::pi);
                cr_.set_line_width(3.0);
                cr_.stroke();
            }
            setColour(cr_, point.rejected ? kRejectedColour : kInk);
            pointSymbol(cr_, p[0], p[1], point.datumPoint);
        }
        for (std::size_t k = 0; k < net_.points.size(); ++k) {
            const OutputPoint& point = net_.points[k];
            const auto p = page(static_cast<int>(k));
            std::string text = point.name;
            if (point.rejected) {
                text += ' ';
                text += testText(point.worstTestPrior, point.worstTestPosterior);
            }
            const Box size = textBox(cr_, text, 10.0);
            // The label clears the point's own 95 % ellipse (up to a limit,
            // so that a large ellipse does not carry its label far away).
            const double ellipse = kEllipse95 * frame_.exaggeration * frame_.pagePerMetre *
                                   frame_.ellipse(point).semiMajor;
            // E.g. an ellipse of 5 units gives 7, raised to the minimum 8 (12 for MAX-DP); one of
            // 40 gives 42, cut to 24; a NaN ellipse gives the minimum.
            const double gap = std::clamp(std::isfinite(ellipse) ? ellipse + 2.0 : 0.0,
                                          point.maxDp ? 12.0 : 8.0, 24.0);
            const Box box = labels_.place(p[0], p[1], size.right, size.bottom, gap);
            // Rejected takes precedence over MAX-DP, which takes precedence over the default ink.
            setColour(cr_, point.rejected ? kRejectedColour : point.maxDp ? kMaxDpColour : kInk);
            showText(cr_, text, box.left, box.top, 10.0);
        }
    }

    void title() {
        const std::string& file = net_.controlFile;
        char line[600];
        // The control file's path is cut to 400 bytes so the formatted title fits the 600-byte
        // buffer.
        std::snprintf(line, sizeof line, kTitle, file.substr(0, 400).c_str(),
                      net_.datum == DatumKind::Free ? kFree : kConnected);
        setColour(cr_, kInk);
        cr_.select_font_face(kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        showText(cr_, line, kLeft, 10.0, 16.0);
        cr_.select_font_face(kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // The second line shows s0, its ratio to sigma0, the redundancy f and the model verdict,
        // drawn in red when the model is not confirmed.
        std::string second = "s0 = " + number("%.5g", net_.s0) +
                             number("   s0/\xcf\x83" "0 = %.3f", net_.s0 / net_.sigma0) +
                             number("   f = %.0f   ", net_.redundancy);
        second += net_.modelConfirmed ? kConfirmed : kNotConfirmed;
        setColour(cr_, net_.modelConfirmed ? kInk : kRejectedColour);
        showText(cr_, second, kLeft, 34.0, 12.0);
    }

    void legend() {
        const double x = frame_.mapRight + 24.0;
        double y = frame_.mapTop;
        // North arrow: north is up on the local plane by construction; on
        // the grid, grid north is up and the arrow points to true north at
        // the network (turned by the points' mean meridian convergence).
        setColour(cr_, kInk);
        cr_.save();
        // Rotation about the arrow's centre (x + 20, y + 14): translate there, rotate, translate
        // back; on the local plane the arrow stays upright.
        if (frame_.grid) {
            cr_.translate(x + 20.0, y + 14.0);
            cr_.rotate(frame_.trueNorthBearing);
            cr_.translate(-(x + 20.0), -(y + 14.0));
        }
        cr_.move_to(x + 20.0, y);
        cr_.line_to(x + 28.0, y + 28.0);
        cr_.line_to(x + 20.0, y + 22.0);
        cr_.line_to(x + 12.0, y + 28.0);
        cr_.close_path();
        cr_.fill();
        cr_.restore();
        showText(cr_, "N", x + 15.5, y + 30.0, 12.0);
        y += 60.0;

        // Each symbol is drawn between save and restore on a fresh path, so its colour, line width
        // and path do not reach the text or the next row; rows are 22 units apart.
        const auto entry = [&](const char* text, auto&& symbol) {
            cr_.save();
            cr_.new_path();
            symbol(x + 12.0, y + 7.0);
            cr_.restore();
            setColour(cr_, kInk);
            showText(cr_, text, x + 30.0, y, 11.0);
            y += 22.0;
        };
        entry(kLegendDatum, [&](double px, double py) {
            setColour(cr_, kInk);
            pointSymbol(cr_, px, py, true);
        });
        entry(kLegendOther, [&](double px, double py) {
            setColour(cr_, kInk);
            pointSymbol(cr_, px, py, false);
        });
        entry(kLegendAbsolute, [&](double px, double py) {
            setColour(cr_, kAbsoluteColour);
            cr_.rectangle(px - 7.0, py - 7.0, 14.0, 14.0);
            cr_.stroke();
        });
        // The returned lambda copies the colour and width, since line's arguments end when it
        // returns.
        const auto line = [&](Colour c, double width) {
            return [&, c, width](double px, double py) {
                setColour(cr_, c);
                cr_.set_line_width(width);
                cr_.move_to(px - 11.0, py);
                cr_.line_to(px + 11.0, py);
                cr_.stroke();
            };
        };
        entry(kLegendBaseline, line(kBaselineColour, 1.0));
        entry(kLegendRejected, line(kRejectedColour, 3.0));
        entry(kLegendMaxDp, [&](double px, double py) {
            setColour(cr_, kMaxDpColour);
            cr_.arc(px, py, 7.0, 0.0, 2.0 * std::numbers::pi);
            cr_.set_line_width(3.0);
            cr_.stroke();
        });
        entry(kLegendEllipse, [&](double px, double py) {
            setColour(cr_, kEllipseColour);
            ellipsePath(cr_, px, py, 10.0, 5.0, std::numbers::pi / 3.0);
            cr_.stroke();
        });
        if (options_.relativeEllipses) {
            entry(kLegendRelative, [&](double px, double py) {
                setColour(cr_, kRelativeColour);
                ellipsePath(cr_, px, py, 10.0, 5.0, std::numbers::pi / 3.0);
                cr_.stroke();
            });
        }
        entry(kLegendHeight, [&](double px, double py) {
            setColour(cr_, kEllipseColour);
            cr_.move_to(px, py - 8.0);
            cr_.line_to(px, py + 8.0);
            cr_.stroke();
        });

        // Scale bar of ellipses and height bars: a round length in mm about
        // 100 page units long once exaggerated.
        const double pagePerMm = frame_.exaggeration * frame_.pagePerMetre / 1000.0;
        // mm is the round length from roundNumberBelow for what 100 page units stand for, and
        // length turns it back into page units for the bar.
        const double mm = roundNumberBelow(100.0 / pagePerMm);
        const double length = mm * pagePerMm;
        y += 14.0;
        setColour(cr_, kInk);
        cr_.set_line_width(2.0);
        cr_.move_to(x, y);
        cr_.line_to(x + length, y);
        cr_.move_to(x, y - 4.0);
        cr_.line_to(x, y + 4.0);
        cr_.move_to(x + length, y - 4.0);
        cr_.line_to(x + length, y + 4.0);
        cr_.stroke();
        // Below 1 mm one decimal is shown, so a 0.5 mm bar is not labelled "0 mm".
        showText(cr_, number(mm < 1.0 ? "%.1f mm" : "%.0f mm", mm), x, y + 6.0, 11.0);
        showText(cr_, number("Ellipsen \xc3\x97 %.0f", frame_.exaggeration), x, y + 22.0, 11.0);
    }

    Canvas cr_;
    const OutputNetwork& net_;
    const PlotOptions& options_;
    PlotFrame frame_;
    LabelPlacement labels_;
};

// Cairo's write callback: closure is the std::ostream given at surface creation, and a failed
// stream returns CAIRO_STATUS_WRITE_ERROR, which check() then finds in the surface status.
cairo_status_t appendToStream(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::ostream*>(closure);
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

std::array<double, 2> PlotFrame::eastNorth(const std::array<double, 3>& xyz) const {
    // localVector gives north, east and height relative to the centre; the first two are swapped
    // into east, north.
    const auto neh = localVector(centre[0], centre[1], centre[2], xyz[0] - centre[0],
                                 xyz[1] - centre[1], xyz[2] - centre[2]);
    return {neh[1], neh[0]};
}

std::array<double, 2> PlotFrame::page(const std::array<double, 3>& xyz) const {
    const auto en = eastNorth(xyz);
    // Page y is originY minus northing, since y grows downward on the page.
    return {originX + pagePerMetre * en[0], originY - pagePerMetre * en[1]};
}

// E.g. stepKm 0.2 with metres set, decimals 0 and i = 3 gives "600"; without metres the same tick
// reads in km.
std::string PlotAxes::tick(long i) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals,
                  static_cast<double>(i) * stepKm * (metres ? 1000.0 : 1.0));
    return buffer;
}

PlotAxes plotAxes(const OutputNetwork& network, const PlotFrame& frame) {
    PlotAxes axes;
    // About six ticks along the longer side of the map.
    const double longer = std::max(frame.mapRight - frame.mapLeft, frame.mapBottom - frame.mapTop);
    // The longer map side in metres divided by 6000 is one sixth of it in km; e.g. 600 page units
    // at 0.1 page units per metre gives 6000 m, so stepKm is roundNumberBelow(1).
    axes.stepKm = roundNumberBelow(longer / frame.pagePerMetre / 6000.0);
    if (!frame.grid) {
        // Local plane labels are always in km, with one decimal when the step is below 1 km.
        axes.decimals = axes.stepKm < 1.0 ? 1 : 0;
        axes.eastTitle = kEast;
        axes.northTitle = kNorth;
        return axes;
    }
    // On the grid a step below 1 km switches labels to metres with just enough decimals; e.g.
    // stepKm 0.5 is 500 m, ceil(-2.7) = -2 gives 0 decimals; stepKm 0.0005 is 0.5 m, ceil(0.30) =
    // 1 gives 1.
    axes.metres = axes.stepKm < 1.0;
    if (axes.metres) {
        axes.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(axes.stepKm * 1000.0))));
    }
    const char* unit = axes.metres ? " [m]" : " [km]";
    // network.crs is set here because grid is true only when onGrid found a CRS.
    axes.eastTitle = std::string(kGridEast) + unit + " \xe2\x80\x93 " + crsText(*network.crs);
    axes.northTitle = std::string(kGridNorth) + unit;
    return axes;
}

bool PlotFrame::onGrid(const OutputNetwork& network) {
    // The grid is used only with a CRS and when every point has a finite easting and northing; a
    // single point without them puts the whole plot on the local plane.
    if (!network.crs || network.points.empty()) {
        return false;
    }
    return std::all_of(network.points.begin(), network.points.end(), [](const OutputPoint& p) {
        return p.grid && std::isfinite(p.grid->position.easting) &&
               std::isfinite(p.grid->position.northing);
    });
}

std::array<double, 2> PlotFrame::mapPosition(const OutputPoint& point) const {
    if (grid) {
        return {point.grid->position.easting, point.grid->position.northing};
    }
    return eastNorth(point.xyz);
}

std::array<double, 2> PlotFrame::page(const OutputPoint& point) const {
    const auto en = mapPosition(point);
    return {originX + pagePerMetre * en[0], originY - pagePerMetre * en[1]};
}

const ErrorEllipse& PlotFrame::ellipse(const OutputPoint& point) const {
    return grid ? point.grid->accuracy.posterior.ellipse : point.accuracy.posterior.ellipse;
}

double PlotFrame::sigmaHeight(const OutputPoint& point) const {
    return grid ? point.grid->accuracy.posterior.sigmaHeight
                : point.accuracy.posterior.sigmaNeh.height;
}

const ErrorEllipse& PlotFrame::ellipse(const OutputPair& pair) const {
    // A pair without grid accuracy keeps its local ellipse even when the plot is on the grid.
    return grid && pair.grid ? pair.grid->posterior.ellipse : pair.accuracy.posterior.ellipse;
}

PlotFrame plotFrame(const OutputNetwork& network, const PlotOptions& options) {
    PlotFrame frame;
    frame.grid = PlotFrame::onGrid(network);
    // Grid northings have up to eight digits: a wider margin for their ticks.
    frame.mapLeft = frame.grid ? kLeft + kGridTickMargin : kLeft;
    frame.mapTop = kTop;
    // The map is at least 50 units wide and high, whatever the page size.
    frame.mapRight = std::max(options.width - kRightPanel, frame.mapLeft + 50.0);
    frame.mapBottom = std::max(options.height - kBottom, kTop + 50.0);
    const std::size_t n = network.points.size();
    for (const OutputPoint& point : network.points) {
        for (int i = 0; i < 3; ++i) {
            // The centre is the mean of the points' xyz; dividing by at least 1 keeps an empty
            // network from dividing by zero.
            frame.centre[i] += point.xyz[i] / static_cast<double>(std::max<std::size_t>(n, 1));
        }
    }
    // The local plane's extent always holds its origin, the centre; the
    // grid's is the points' own.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The local extent starts at 0, the centre's own position; the grid's starts at plus and minus
    // infinity so the first point sets it.
    double east[2] = {frame.grid ? kInf : 0.0, frame.grid ? -kInf : 0.0};
    double north[2] = {east[0], east[1]};
    double convergence = 0.0;
    for (const OutputPoint& point : network.points) {
        const auto en = frame.mapPosition(point);
        east[0] = std::min(east[0], en[0]);
        east[1] = std::max(east[1], en[0]);
        north[0] = std::min(north[0], en[1]);
        north[1] = std::max(north[1], en[1]);
        // The mean is taken over all n points, so a point with a non-finite convergence counts as
        // 0; the sum in degrees becomes a bearing in radians with its sign reversed.
        if (frame.grid && std::isfinite(point.grid->position.convergence)) {
            convergence += point.grid->position.convergence / static_cast<double>(n);
        }
    }
    frame.trueNorthBearing = -convergence * std::numbers::pi / 180.0;
    // 8 % of free space on each side; a single point gets a 1 km square.
    const double spanEast = std::max(east[1] - east[0], 1.0) * 1.16;
    // E.g. spans of 2000 m and 500 m become 2320 and 580, and the smaller of the two ratios is
    // taken so both fit the map.
    const double spanNorth = std::max(north[1] - north[0], 1.0) * 1.16;
    const double mapWidth = frame.mapRight - frame.mapLeft;
    const double mapHeight = frame.mapBottom - frame.mapTop;
    frame.pagePerMetre = std::min(mapWidth / spanEast, mapHeight / spanNorth);
    // When both spans are under 1 m, the smaller map side shows 1 km.
    if (east[1] - east[0] < 1.0 && north[1] - north[0] < 1.0) {
        frame.pagePerMetre = std::min(mapWidth, mapHeight) / 1000.0;
    }
    // The origins put the extent's midpoint at the map's centre; e.g. eastings 100..300 m at 0.5
    // page units per metre place page 0 of easting 100 below the centre.
    frame.originX = (frame.mapLeft + frame.mapRight) / 2.0 -
                    frame.pagePerMetre * (east[0] + east[1]) / 2.0;
    frame.originY = (frame.mapTop + frame.mapBottom) / 2.0 +
                    frame.pagePerMetre * (north[0] + north[1]) / 2.0;

    frame.exaggeration = options.exaggeration;
    // A zero, negative or NaN exaggeration is replaced by automaticExaggeration of the map's
    // shorter side in metres and the largest finite semi-major axis.
    if (!(frame.exaggeration > 0.0)) {
        double largest = 0.0;
        for (const OutputPoint& point : network.points) {
            const double a = frame.ellipse(point).semiMajor;
            if (std::isfinite(a)) {
                largest = std::max(largest, a);
            }
        }
        const double span = std::min(mapWidth, mapHeight) / frame.pagePerMetre;
        frame.exaggeration = automaticExaggeration(span, largest);
    }
    return frame;
}

PlotFormat plotFormatFor(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The extension is compared in lower case: "plot.PNG" gives Png, and any other extension
    // throws.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".svg") {
        return PlotFormat::Svg;
    }
    if (extension == ".png") {
        return PlotFormat::Png;
    }
    if (extension == ".pdf") {
        return PlotFormat::Pdf;
    }
    throw OutputFileError("cannot write " + path.string() +
                          ": the plot's format comes from the extension .svg, .png or .pdf");
}

const NexalPlotPlugin& plotPlugin(const std::string& pluginFolder) {
    return outputPlugin<NexalPlotPlugin>(kCairoPlugin, NEXAL_PLOT_PLUGIN_VERSION, pluginFolder);
}

void drawNetworkPlot(cairo_t* cr, const OutputNetwork& network, const PlotOptions& options) {
    // Draws on the caller's context with the plugin from the default folder.
    PlotPainter(Canvas{plotPlugin({}), cr}, network, options).draw();
}

namespace {

void writeCairoPlot(const NexalPlotPlugin& cairo, const OutputNetwork& network,
                    const PlotOptions& options, PlotFormat format, std::ostream& out) {
    // Any status but success throws with Cairo's own text for it.
    const auto check = [&cairo](cairo_status_t status) {
        if (status != CAIRO_STATUS_SUCCESS)
            throw OutputFileError(std::string("Cairo: ") + cairo.status_to_string(status));
    };
    using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;
    using Context = std::unique_ptr<cairo_t, void (*)(cairo_t*)>;
    const double width = options.width;
    const double height = options.height;
    Surface surface(nullptr, cairo.surface_destroy);
    switch (format) {
    case PlotFormat::Svg:
        // SVG and PDF stream through appendToStream while drawing; PNG is drawn into an image in
        // memory and written once drawing is done.
        surface.reset(cairo.svg_surface_create_for_stream(appendToStream, &out, width, height));
        // Page units as pixels, so the SVG renders at width x height.
        cairo.svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
        break;
    case PlotFormat::Pdf:
        surface.reset(cairo.pdf_surface_create_for_stream(appendToStream, &out, width, height));
        break;
    case PlotFormat::Png:
        surface.reset(
            cairo.image_surface_create(CAIRO_FORMAT_ARGB32, options.width, options.height));
        break;
    }
    check(cairo.surface_status(surface.get()));
    {
        // The context is destroyed at the end of this block, before the PNG is written and the
        // surface finished.
        Context cr(cairo.create(surface.get()), cairo.destroy);
        PlotPainter(Canvas{cairo, cr.get()}, network, options).draw();
        check(cairo.status(cr.get()));
    }
    if (format == PlotFormat::Png) {
        check(cairo.surface_write_to_png_stream(surface.get(), appendToStream, &out));
    }
    // Finishing flushes the SVG or PDF to the stream; the status checked after it includes write
    // errors reported by appendToStream.
    cairo.surface_finish(surface.get());
    check(cairo.surface_status(surface.get()));
}

// Cairo names the SVG's drawing group after its surface's serial number,
// which counts every surface the process has made ("surface1" in a fresh
// process, "surface6" at a later export of the same program). The plot has
// that one group, so it is always named "surface1": the same network gives
// the same bytes, however many plots were made before.
std::string withFirstSurfaceId(std::string svg) {
    const std::string prefix = "id=\"surface";
    // The first id="surfaceN" gives N; id is "surfaceN" with its closing quote, so "surface6\""
    // never matches inside "surface61\"".
    const std::size_t start = svg.find(prefix);
    if (start == std::string::npos) return svg;
    const std::size_t digits = start + prefix.size();
    const std::size_t end = svg.find('"', digits);
    if (end == std::string::npos) return svg;
    const std::string id = "surface" + svg.substr(digits, end - digits) + '"';
    // Every occurrence is replaced, references included; the search resumes one past the last
    // replacement.
    for (std::size_t at = svg.find(id); at != std::string::npos; at = svg.find(id, at + 1))
        svg.replace(at, id.size(), "surface1\"");
    return svg;
}

} // namespace

void writeNetworkPlot(const OutputNetwork& network, const PlotOptions& options, PlotFormat format,
                      std::ostream& out, const std::string& pluginFolder) {
    const NexalPlotPlugin& cairo = plotPlugin(pluginFolder);
    if (format == PlotFormat::Svg) {
        // SVG is buffered whole so its ids can be rewritten; PNG and PDF go straight to out.
        std::ostringstream svg;
        writeCairoPlot(cairo, network, options, format, svg);
        out << withFirstSurfaceId(std::move(svg).str());
        return;
    }
    writeCairoPlot(cairo, network, options, format, out);
}

} // namespace nexal
