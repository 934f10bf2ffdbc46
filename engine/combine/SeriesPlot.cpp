/*
 * Draws, as SVG text, each station's north/east/up series and each file's Helmert parameters over
 * the combination's time span. seriesPlots groups station-weeks by station index, computes one
 * time span for all drawings, and calls stationPlot per station and helmertPlot once. Both stack
 * Panels that map decimal years and values to pixels, draw each panel's grid and tick labels with
 * drawFrame, and then draw dots, lines and crosses through SvgCanvas. fileNameOf records every
 * name it hands out in a shared set, so station files never collide with each other or with
 * helmert.svg.
 */
#include "combine/SeriesPlot.h"

#include "combine/SvgCanvas.h"
#include "geodesy/LocalFrame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <tuple>

namespace nexal::combine {

namespace {

// Page size in pixels, the margins around the panel stack, and the vertical gap between stacked
// panels.
constexpr double kWidth = 900.0, kHeight = 720.0;
constexpr double kLeft = 80.0, kRight = 20.0, kTop = 50.0, kBottom = 40.0, kGap = 28.0;

// A panel: its box on the page and the ranges it shows.
struct Panel {
    double x = 0, y = 0, width = 0, height = 0;   // pixels
    double t0 = 0, t1 = 1;                        // time range (decimal years)
    double v0 = 0, v1 = 1;                        // value range
    // Linear maps from data to pixels; py flips the axis so larger values sit higher. Both divide
    // by the range, which rangeOf keeps non-zero because every caller passes a positive `least`.
    double px(double t) const { return x + (t - t0) / (t1 - t0) * width; }
    double py(double v) const { return y + height - (v - v0) / (v1 - v0) * height; }
};

// A step of 1, 2 or 5 times a power of ten giving about `count` ticks over
// `span`.
double tickStep(double span, int count) {
    // Example: span 7 with 4 ticks gives raw 1.75 and power 1, and 2 is the first of 1, 2, 5
    // reaching 1.75, so ticks fall every 2. With raw 8, none reaches it and the step is 10.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10.0 * power;
}

// The range of the values with a margin of a tenth, at least `least`
// wide; [-1, 1] without a finite value.
std::pair<double, double> rangeOf(const std::vector<double>& values, double least) {
    double lo = INFINITY, hi = -INFINITY;
    for (double v : values)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    // Also catches the case of no finite value, where lo is still +inf and hi -inf.
    if (!(lo <= hi))
        return {-1.0, 1.0};
    // Example: values 2 and 6 with least 2.0 give middle 4 and half max(2.2, 1.0) = 2.2, so the
    // range is [1.8, 6.2].
    const double middle = 0.5 * (lo + hi), half = std::max(0.5 * (hi - lo) * 1.1, 0.5 * least);
    return {middle - half, middle + half};
}

// The frame, the grid and the tick labels of a panel, and its label.
void drawFrame(SvgCanvas& canvas, const Panel& p, const std::string& label) {
    const NexalPlotPlugin& cairo = canvas.cairo();
    cairo_t* cr = canvas.cr();
    char text[64];
    cairo.set_line_width(cr, 0.5);
    cairo.set_source_rgb(cr, 0.85, 0.85, 0.85);
    // The first tick is the first multiple of the step at or above v0.
    const double vStep = tickStep(p.v1 - p.v0, 4);
    for (double v = std::ceil(p.v0 / vStep) * vStep; v <= p.v1; v += vStep) {
        canvas.line(p.x, p.py(v), p.x + p.width, p.py(v));
        // Each canvas.line strokes at once in the current colour, so the colour switches to dark
        // grey for the label and back to light grey before the next grid line.
        cairo.set_source_rgb(cr, 0.2, 0.2, 0.2);
        // Repeated additions can leave a tiny remainder where zero was meant; anything below a
        // billionth of the step prints as 0.
        std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-9 * vStep ? 0.0 : v);
        canvas.text(p.x - 40, p.py(v) + 4, 10, text);
        cairo.set_source_rgb(cr, 0.85, 0.85, 0.85);
    }
    const double tStep = tickStep(p.t1 - p.t0, 8);
    for (double t = std::ceil(p.t0 / tStep) * tStep; t <= p.t1; t += tStep) {
        canvas.line(p.px(t), p.y, p.px(t), p.y + p.height);
        cairo.set_source_rgb(cr, 0.2, 0.2, 0.2);
        std::snprintf(text, sizeof text, "%g", t);
        canvas.text(p.px(t) - 14, p.y + p.height + 13, 10, text);
        cairo.set_source_rgb(cr, 0.85, 0.85, 0.85);
    }
    cairo.set_source_rgb(cr, 0, 0, 0);
    cairo.set_line_width(cr, 1.0);
    cairo.rectangle(cr, p.x, p.y, p.width, p.height);
    cairo.stroke(cr);
    canvas.text(p.x + 6, p.y + 14, 12, label);
}

// A point (dot) or a cross at (x, y).
void dot(SvgCanvas& canvas, double x, double y) {
    canvas.cairo().arc(canvas.cr(), x, y, 1.8, 0, 2 * std::numbers::pi);
    canvas.cairo().fill(canvas.cr());
}
void cross(SvgCanvas& canvas, double x, double y) {
    canvas.line(x - 4, y - 4, x + 4, y + 4);
    canvas.line(x - 4, y + 4, x + 4, y - 4);
}

// The time span of all files, a little wider.
std::pair<double, double> timeSpan(const CombinationResult& r) {
    std::vector<double> epochs;
    for (const CombinedStation& st : r.stations)
        for (const PositionSegment& seg : st.segments) epochs.insert(epochs.end(), {seg.firstEpoch, seg.lastEpoch});
    // The 0.1-year minimum keeps a result whose segments share one epoch from collapsing the time
    // axis.
    return rangeOf(epochs, 0.1);
}

// Panels stacked from the top, sharing the time range.
std::vector<Panel> stacked(int count, std::pair<double, double> time) {
    std::vector<Panel> panels(static_cast<std::size_t>(count));
    // The free height is split equally. Three panels get (720 - 50 - 40 - 2·28) / 3 ≈ 191.3 pixels
    // each.
    const double height = (kHeight - kTop - kBottom - (count - 1) * kGap) / count;
    for (int i = 0; i < count; ++i) {
        Panel& p = panels[static_cast<std::size_t>(i)];
        p.x = kLeft;
        p.width = kWidth - kLeft - kRight;
        p.y = kTop + i * (height + kGap);
        p.height = height;
        p.t0 = time.first;
        p.t1 = time.second;
    }
    return panels;
}

// The file name of a station: code and point, other than [A-Za-z0-9_-] as '_'.
std::string fileNameOf(const SiteKey& site, std::set<std::string>& taken) {
    // With an empty point code the name is the site code alone, otherwise code_point.
    std::string name = site.code + (site.point.empty() ? "" : "_" + site.point);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    std::string unique = name;
    // insert fails for a name already taken; then name.2, name.3, ... are tried until one is new,
    // and that one is recorded for later stations.
    for (int n = 2; !taken.insert(unique).second; ++n) unique = name + "." + std::to_string(n);
    return unique + ".svg";
}

std::string stationPlot(const CombinationResult& r, std::size_t index, const std::vector<const StationWeek*>& weeks,
                        const Discontinuities& discontinuities, std::pair<double, double> time) {
    const CombinedStation& st = r.stations[index];
    // north, east, up (mm) of a position relative to the first segment's
    const double* base = r.x.data() + st.segments.front().unknown;
    auto local = [&](const std::array<double, 3>& x) {
        const std::array<double, 3> d =
            localVector(base[0], base[1], base[2], x[0] - base[0], x[1] - base[1], x[2] - base[2]);
        // The three components are read as north, east, up (the panel names and residualNeu use
        // this order) and converted from metres to millimetres.
        return std::array<double, 3>{1e3 * d[0], 1e3 * d[1], 1e3 * d[2]};
    };
    auto fitted = [&](const PositionSegment& seg, double t) {
        const double* x = r.x.data() + seg.unknown;
        const double* v = r.x.data() + seg.velocity;
        // Without an estimated velocity the segment is drawn flat at its position; with one, the
        // position is moved from the combination's reference epoch to t.
        const double dt = seg.velocityEstimated ? t - r.referenceEpoch : 0.0;
        return local({x[0] + v[0] * dt, x[1] + v[1] * dt, x[2] + v[2] * dt});
    };
    // each week: the fitted position minus the residual
    std::vector<std::array<double, 3>> points;
    // `points` keeps each week's three values for drawing; `values` collects them per component
    // for the axis ranges.
    std::array<std::vector<double>, 3> values;
    for (const StationWeek* w : weeks) {
        std::array<double, 3> p = fitted(st.segments[w->segment], w->epoch);
        for (int a = 0; a < 3; ++a) {
            // residualNeu is in metres; it is made millimetres before subtracting.
            p[a] -= 1e3 * w->residualNeu[a];
            values[a].push_back(p[a]);
        }
        points.push_back(p);
    }
    for (const PositionSegment& seg : st.segments)
        for (double t : {seg.firstEpoch, seg.lastEpoch}) {
            // The ends of the fitted lines join the ranges, so the blue lines stay inside the
            // panel even where there are few weeks.
            const std::array<double, 3> f = fitted(seg, t);
            for (int a = 0; a < 3; ++a) values[a].push_back(f[a]);
        }

    SvgCanvas canvas(kWidth, kHeight, "time series plot of " + st.site.code);
    const NexalPlotPlugin& cairo = canvas.cairo();
    cairo_t* cr = canvas.cr();
    std::vector<Panel> panels = stacked(3, time);
    const char* const names[] = {"north (mm)", "east (mm)", "up (mm)"};
    // A station absent from the discontinuity file gets no break lines.
    const auto breaks = discontinuities.stations.find(st.site);
    for (int a = 0; a < 3; ++a) {
        Panel& p = panels[static_cast<std::size_t>(a)];
        std::tie(p.v0, p.v1) = rangeOf(values[a], 2.0);
        drawFrame(canvas, p, names[a]);
        if (breaks != discontinuities.stations.end()) {
            cairo.set_line_width(cr, 1.0);
            for (const auto& [list, red, green, blue] :
                 {std::tuple{&breaks->second.positionBreaks, 0.45, 0.45, 0.45},
                  std::tuple{&breaks->second.velocityBreaks, 0.55, 0.15, 0.65}}) {
                cairo.set_source_rgb(cr, red, green, blue);
                // Breaks on or outside the time range are skipped, so no dashed line lies on the
                // frame or outside it.
                for (double t : *list)
                    if (t > p.t0 && t < p.t1)
                        canvas.line(p.px(t), p.y, p.px(t), p.y + p.height, 4.0);
            }
        }
        // Drawing order: kept weeks as dots, fitted lines over them, then rejected weeks as red
        // crosses on top so they stay visible.
        cairo.set_source_rgb(cr, 0.35, 0.35, 0.35);
        for (std::size_t i = 0; i < weeks.size(); ++i)
            if (!weeks[i]->rejected)
                dot(canvas, p.px(weeks[i]->epoch), p.py(points[i][static_cast<std::size_t>(a)]));
        cairo.set_source_rgb(cr, 0.1, 0.3, 0.8);
        cairo.set_line_width(cr, 1.6);
        for (const PositionSegment& seg : st.segments) {
            const double f0 = fitted(seg, seg.firstEpoch)[static_cast<std::size_t>(a)];
            const double f1 = fitted(seg, seg.lastEpoch)[static_cast<std::size_t>(a)];
            // At least 2 pixels of width keep a segment visible when its first and last epochs
            // coincide.
            canvas.line(p.px(seg.firstEpoch), p.py(f0), std::max(p.px(seg.lastEpoch), p.px(seg.firstEpoch) + 2),
                        p.py(f1));
        }
        cairo.set_source_rgb(cr, 0.85, 0.1, 0.1);
        cairo.set_line_width(cr, 1.4);
        for (std::size_t i = 0; i < weeks.size(); ++i)
            if (weeks[i]->rejected)
                cross(canvas, p.px(weeks[i]->epoch), p.py(points[i][static_cast<std::size_t>(a)]));
    }
    std::size_t rejected = 0;
    for (const StationWeek* w : weeks) rejected += w->rejected ? 1 : 0;
    char title[200];
    std::snprintf(title, sizeof title, "%s %s: %zu weeks, %zu rejected (red crosses); %zu segment(s)",
                  st.site.code.c_str(), st.site.point.c_str(), weeks.size(), rejected, st.segments.size());
    cairo.set_source_rgb(cr, 0, 0, 0);
    canvas.text(kLeft, 30, 15, title);
    return canvas.finish();
}

std::string helmertPlot(const CombinationResult& r, std::pair<double, double> time) {
    const int k = helmertParameterCount(r.helmert);
    const char* const names[] = {"Tx (mm)", "Ty (mm)", "Tz (mm)", "scale (ppb)", "Rx (mas)", "Ry (mas)", "Rz (mas)"};
    // The sigmas are scaled by the square root of the covariance factor. The first three
    // components are multiplied by 1e3 to match the mm labels; the others stay as
    // helmertInOutputUnits returns them.
    const double s = std::sqrt(r.covarianceFactor());
    std::vector<std::array<double, 7>> values, sigmas;
    for (const HelmertEstimate& f : r.files) {
        std::array<double, 7> v = helmertInOutputUnits(f.value), e = helmertInOutputUnits(f.sigma);
        for (int c = 0; c < 7; ++c) {
            const double mm = c < 3 ? 1e3 : 1.0;
            v[static_cast<std::size_t>(c)] *= mm;
            e[static_cast<std::size_t>(c)] *= mm * s;
        }
        values.push_back(v);
        sigmas.push_back(e);
    }
    SvgCanvas canvas(kWidth, kHeight, "Helmert plot");
    const NexalPlotPlugin& cairo = canvas.cairo();
    cairo_t* cr = canvas.cr();
    // Only the first k components get panels, in the order of the seven names.
    std::vector<Panel> panels = stacked(k, time);
    for (int c = 0; c < k; ++c) {
        const std::size_t cc = static_cast<std::size_t>(c);
        Panel& p = panels[cc];
        std::vector<double> ends;
        // Both ends of every error bar enter the range, so no bar is clipped.
        for (std::size_t i = 0; i < values.size(); ++i)
            ends.insert(ends.end(), {values[i][cc] - sigmas[i][cc], values[i][cc] + sigmas[i][cc]});
        std::tie(p.v0, p.v1) = rangeOf(ends, 0.2);
        drawFrame(canvas, p, names[c]);
        cairo.set_line_width(cr, 0.8);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A non-negative outlierParameter colours the file red in every panel, not only the
            // panel of that parameter.
            if (r.files[i].outlierParameter >= 0)
                cairo.set_source_rgb(cr, 0.85, 0.1, 0.1);
            else
                cairo.set_source_rgb(cr, 0.1, 0.3, 0.8);
            const double x = p.px(r.files[i].epoch);
            canvas.line(x, p.py(values[i][cc] - sigmas[i][cc]), x, p.py(values[i][cc] + sigmas[i][cc]));
            dot(canvas, x, p.py(values[i][cc]));
        }
    }
    char title[160];
    std::snprintf(title, sizeof title,
                  "Helmert parameters of %zu files onto the combination (1 sigma bars; red: standing out)",
                  r.files.size());
    cairo.set_source_rgb(cr, 0, 0, 0);
    canvas.text(kLeft, 30, 15, title);
    return canvas.finish();
}

} // namespace

std::vector<std::pair<std::string, std::string>> seriesPlots(const CombinationResult& r,
                                                             const Discontinuities& discontinuities) {
    std::vector<std::pair<std::string, std::string>> plots;
    // With no station-weeks nothing is drawn, not even the Helmert plot.
    if (r.stationWeeks.empty())
        return plots;
    std::vector<std::vector<const StationWeek*>> weeks(r.stations.size());
    // Pointers into r.stationWeeks, in their order; w.station indexes r.stations.
    for (const StationWeek& w : r.stationWeeks) weeks[w.station].push_back(&w);
    const std::pair<double, double> time = timeSpan(r);
    // Because of this seed, a station whose file name would be "helmert" gets helmert.2.svg
    // instead.
    std::set<std::string> taken = {"helmert"};   // the Helmert plot's
    for (std::size_t i = 0; i < r.stations.size(); ++i)
        plots.emplace_back(fileNameOf(r.stations[i].site, taken),
                           stationPlot(r, i, weeks[i], discontinuities, time));
    // The Helmert plot needs both a parameter count above zero and at least one file estimate.
    if (helmertParameterCount(r.helmert) > 0 && !r.files.empty())
        plots.emplace_back("helmert.svg", helmertPlot(r, time));
    return plots;
}

} // namespace nexal::combine
