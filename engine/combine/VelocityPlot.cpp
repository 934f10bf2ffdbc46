/*
 * Draws a map of the combination's horizontal station velocities as SVG. For each station,
 * arrowsOf takes the last position segment whose span holds the reference epoch, or else the last
 * segment. It skips the station when that segment has no estimated velocity, and otherwise turns
 * its position into longitude and latitude and its velocity into east and north. velocityPlotSvg
 * fits all stations onto the page in a plane whose longitudes are shrunk by the cosine of the mean
 * latitude. It sizes the arrows so the median speed is a fixed share of the page diagonal, and
 * adds a scale arrow labelled in mm/y.
 */
#include "combine/VelocityPlot.h"

#include "geodesy/LocalFrame.h"
#include "combine/SvgCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace nexal::combine {

namespace {

constexpr double kWidth = 1000.0, kHeight = 800.0, kMargin = 60.0;
// Example: the 1000 x 800 diagonal is about 1280.6 pixels, so the median speed's arrow is about 51
// pixels long.
constexpr double kMedianShare = 0.04;     // of the diagonal, the median arrow
// Floor for the scale speed, so a network at rest does not divide by zero or blow tiny motions up
// into huge arrows.
constexpr double kMinimumScaleSpeed = 0.001;   // m/y

struct Arrow {
    std::string code;
    double longitude = 0.0, latitude = 0.0;   // degrees
    double east = 0.0, north = 0.0;           // m/y
};

std::vector<Arrow> arrowsOf(const CombinationResult& r) {
    std::vector<Arrow> arrows;
    for (const CombinedStation& st : r.stations) {
        if (st.segments.empty())
            continue;
        const PositionSegment* seg = &st.segments.back();
        // A later segment holding the epoch replaces an earlier one.
        for (const PositionSegment& s : st.segments)
            if (s.firstEpoch <= r.referenceEpoch && r.referenceEpoch <= s.lastEpoch)
                seg = &s;
        if (!seg->velocityEstimated)
            continue;   // no velocity to draw
        const double* x = r.x.data() + seg->unknown;
        const double* v = r.x.data() + seg->velocity;
        const EllipsoidalPosition p = cartesianToEllipsoidal(x[0], x[1], x[2]);
        const std::array<double, 3> neu = localVector(x[0], x[1], x[2], v[0], v[1], v[2]);
        double longitude = p.longitude * 180.0 / std::numbers::pi;
        // Longitudes above 180 degrees are folded onto the negative side.
        if (longitude > 180.0)
            longitude -= 360.0;
        // East is taken from component 1 and north from component 0 of the local vector.
        arrows.push_back({st.site.code, longitude, p.latitude * 180.0 / std::numbers::pi, neu[1], neu[0]});
    }
    return arrows;
}

void drawArrow(const NexalPlotPlugin& cairo, cairo_t* cr, double x, double y, double dx, double dy) {
    const double length = std::hypot(dx, dy);
    cairo.move_to(cr, x, y);
    cairo.line_to(cr, x + dx, y + dy);
    cairo.stroke(cr);
    // Arrows shorter than 2 pixels get no head.
    if (length < 2.0)
        return;
    // The head is at most 8 pixels and 40% of the arrow; its back corners sit `head` back along
    // the arrow and 0.4·head to either side.
    const double head = std::min(8.0, 0.4 * length), ux = dx / length, uy = dy / length;
    cairo.move_to(cr, x + dx, y + dy);
    cairo.line_to(cr, x + dx - head * (ux - 0.4 * uy), y + dy - head * (uy + 0.4 * ux));
    cairo.line_to(cr, x + dx - head * (ux + 0.4 * uy), y + dy - head * (uy - 0.4 * ux));
    cairo.close_path(cr);
    cairo.fill(cr);
}

} // namespace

std::string velocityPlotSvg(const CombinationResult& r) {
    const std::vector<Arrow> arrows = arrowsOf(r);
    // the plane: longitude times cos(mean latitude), latitude
    double west = 180.0, east = -180.0, south = 90.0, north = -90.0, meanLatitude = 0.0;
    for (const Arrow& a : arrows) {
        west = std::min(west, a.longitude);
        east = std::max(east, a.longitude);
        south = std::min(south, a.latitude);
        north = std::max(north, a.latitude);
        // The mean latitude is built up one term at a time.
        meanLatitude += a.latitude / static_cast<double>(std::max<std::size_t>(arrows.size(), 1));
    }
    // Floored at 0.1 so networks near a pole are not stretched without bound. Example: a mean
    // latitude of 60° gives 0.5, halving east–west distances.
    const double shrink = std::max(0.1, std::cos(meanLatitude * std::numbers::pi / 180.0));
    // A single station, or stations in a line, give a zero span; 1e-6 keeps the scale finite.
    const double spanX = std::max((east - west) * shrink, 1e-6), spanY = std::max(north - south, 1e-6);
    // Both axes use one scale, the smaller of the two fits, so shapes are kept and the network
    // stays inside the margins.
    const double pixels = std::min((kWidth - 2 * kMargin) / spanX, (kHeight - 2 * kMargin) / spanY);
    auto toPlot = [&](double longitude, double latitude) {
        return std::array<double, 2>{kWidth / 2 + ((longitude - (west + east) / 2) * shrink) * pixels,
                                     kHeight / 2 - (latitude - (south + north) / 2) * pixels};
    };
    std::vector<double> speeds;
    for (const Arrow& a : arrows) speeds.push_back(std::hypot(a.east, a.north));
    // Places the element at index size/2 without a full sort; for an even count this is the upper
    // middle, e.g. the third smallest of four.
    std::nth_element(speeds.begin(), speeds.begin() + static_cast<long>(speeds.size() / 2), speeds.end());
    const double median = speeds.empty() ? 0.0 : speeds[speeds.size() / 2];
    const double scaleSpeed = std::max(kMinimumScaleSpeed, median);
    const double pixelsPerSpeed = kMedianShare * std::hypot(kWidth, kHeight) / scaleSpeed;

    SvgCanvas canvas(kWidth, kHeight, "velocity plot");
    const NexalPlotPlugin& cairo = canvas.cairo();
    cairo_t* cr = canvas.cr();
    cairo.set_line_width(cr, 1.2);
    for (const Arrow& a : arrows) {
        const std::array<double, 2> p = toPlot(a.longitude, a.latitude);
        cairo.set_source_rgb(cr, 0.1, 0.1, 0.1);
        cairo.arc(cr, p[0], p[1], 2.5, 0, 2 * std::numbers::pi);
        cairo.fill(cr);
        canvas.text(p[0] + 4, p[1] + 11, 9, a.code);
        cairo.set_source_rgb(cr, 0.75, 0.1, 0.1);
        // North is negated because y grows downward on the page.
        drawArrow(cairo, cr, p[0], p[1], a.east * pixelsPerSpeed, -a.north * pixelsPerSpeed);
    }
    char text[160];
    std::snprintf(text, sizeof text, "horizontal velocities at %.4f, %zu stations", r.referenceEpoch,
                  arrows.size());
    cairo.set_source_rgb(cr, 0, 0, 0);
    canvas.text(kMargin, 30, 14, text);
    std::snprintf(text, sizeof text, "%.1f mm/y", 1e3 * scaleSpeed);
    cairo.set_source_rgb(cr, 0.75, 0.1, 0.1);
    // The scale arrow is as long as the median station's arrow, unless the floor speed was used.
    drawArrow(cairo, cr, kMargin, kHeight - 25, scaleSpeed * pixelsPerSpeed, 0.0);
    cairo.set_source_rgb(cr, 0, 0, 0);
    canvas.text(kMargin + scaleSpeed * pixelsPerSpeed + 8, kHeight - 21, 11, text);
    return canvas.finish();
}

} // namespace nexal::combine
