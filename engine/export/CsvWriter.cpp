#include "export/CsvWriter.h"

#include "geodesy/LocalFrame.h"
#include "export/GeographicPosition.h"
#include "textio/ShortestDouble.h"

#include <cmath>
#include <string>

namespace nexal {

namespace {

constexpr const char* kHeader =
    "name,X,Y,Z,longitude,latitude,height,datum_point,sessions,"
    "sigma_X_prior,sigma_Y_prior,sigma_Z_prior,sigma_N_prior,sigma_E_prior,sigma_H_prior,"
    "ellipse_a_prior,ellipse_b_prior,ellipse_azimuth_prior,"
    "sigma_X_post,sigma_Y_post,sigma_Z_post,sigma_N_post,sigma_E_post,sigma_H_post,"
    "ellipse_a_post,ellipse_b_post,ellipse_azimuth_post,"
    "worst_test_prior,worst_test_post,rejected,max_dp";

// After the columns above, with a CRS only.
constexpr const char* kGridHeader =
    ",easting,northing,height_crs,latitude_crs,longitude_crs,grid_convergence,"
    "point_scale_factor,"
    "sigma_easting_prior,sigma_northing_prior,sigma_height_crs_prior,"
    "ellipse_a_grid_prior,ellipse_b_grid_prior,ellipse_azimuth_grid_prior,"
    "sigma_easting_post,sigma_northing_post,sigma_height_crs_post,"
    "ellipse_a_grid_post,ellipse_b_grid_post,ellipse_azimuth_grid_post";

void field(std::string& line, double value) {
    line += ',';
    if (std::isfinite(value)) {
        char buffer[kMaxShortestLength];
        line.append(buffer, writeShortest(buffer, value));
    }
}

void field(std::string& line, int value) {
    line += ',';
    line += std::to_string(value);
}

void accuracyFields(std::string& line, const ScaledAccuracy& a) {
    for (const double sigma : a.sigmaXyz) {
        field(line, sigma);
    }
    field(line, a.sigmaNeh.north);
    field(line, a.sigmaNeh.east);
    field(line, a.sigmaNeh.height);
    field(line, a.ellipse.semiMajor);
    field(line, a.ellipse.semiMinor);
    field(line, orientationDegrees(a.ellipse.orientation));
}

void gridAccuracyFields(std::string& line, const GridAccuracy& a) {
    field(line, a.sigmaEasting);
    field(line, a.sigmaNorthing);
    field(line, a.sigmaHeight);
    field(line, a.ellipse.semiMajor);
    field(line, a.ellipse.semiMinor);
    field(line, orientationDegrees(a.ellipse.orientation));
}

void gridFields(std::string& line, const OutputGridPoint& grid) {
    const crs::GridPoint& p = grid.position;
    for (const double value : {p.easting, p.northing, p.height, p.latitude, p.longitude,
                               p.convergence, p.scale})
        field(line, value);
    gridAccuracyFields(line, grid.accuracy.prior);
    gridAccuracyFields(line, grid.accuracy.posterior);
}

} // namespace

std::string csvField(const std::string& name) {
    if (name.find_first_of(",\"\r\n") == std::string::npos && (name.empty() || name[0] != ' ')) {
        return name;
    }
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

void writeCsv(const OutputNetwork& network, std::ostream& out) {
    const bool withGrid = network.crs.has_value();
    out << kHeader << (withGrid ? kGridHeader : "") << "\r\n";
    std::string line;
    for (const OutputPoint& point : network.points) {
        line = csvField(point.name);
        for (const double c : point.xyz) {
            field(line, c);
        }
        if (insideDistanceBand(point.xyz[0], point.xyz[1], point.xyz[2])) {
            const GeographicPosition g = geographicPosition(point.xyz, point.name);
            field(line, g.longitude);
            field(line, g.latitude);
            field(line, g.height);
        } else {
            line += ",,,";
        }
        field(line, point.datumPoint ? 1 : 0);
        field(line, point.sessionCount);
        accuracyFields(line, point.accuracy.prior);
        accuracyFields(line, point.accuracy.posterior);
        field(line, point.worstTestPrior);
        field(line, point.worstTestPosterior);
        field(line, point.rejected ? 1 : 0);
        field(line, point.maxDp ? 1 : 0);
        if (withGrid) gridFields(line, point.grid.value_or(OutputGridPoint{}));
        line += "\r\n";
        out << line;
    }
}

} // namespace nexal
