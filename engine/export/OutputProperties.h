// The attributes of a point and of a pair as the GIS outputs give them: the
// GeoJSON properties (export/GeoJsonWriter.h, where they are described) and
// the GeoPackage fields (export/GeoPackageWriter.h) are this one list, in
// this order, handed to a sink:
//   sink.text(key, text)          a name or a kind (the sink handles bytes
//                                 that are not UTF-8)
//   sink.number(key, double)      NaN: no value
//   sink.gridNumber(key, double)  a value on the map grid (--crs), NaN: no
//                                 value; the GeoJSON writes these in the
//                                 shortest round-trip form, the others as
//                                 its serializer always has
//   sink.integer(key, long long)
//   sink.boolean(key, bool)
//   sink.integers(key, first, count)   the point's session numbers
// Keys are string literals.
#pragma once

#include "export/OutputNetwork.h"
#include "export/PointColumns.h"

#include <cstddef>

namespace nexal {

namespace output_properties {

struct AccuracyKeys {
    const char* sigma[6];  // X, Y, Z, N, E, H
    const char* ellipse[3];
};
inline constexpr AccuracyKeys kPrior{
    {"sigma_X_prior", "sigma_Y_prior", "sigma_Z_prior", "sigma_N_prior", "sigma_E_prior",
     "sigma_H_prior"},
    {"ellipse_a_prior", "ellipse_b_prior", "ellipse_azimuth_prior"}};
inline constexpr AccuracyKeys kPosterior{
    {"sigma_X_post", "sigma_Y_post", "sigma_Z_post", "sigma_N_post", "sigma_E_post",
     "sigma_H_post"},
    {"ellipse_a_post", "ellipse_b_post", "ellipse_azimuth_post"}};
inline constexpr AccuracyKeys kGridPrior{
    {"sigma_easting_prior", "sigma_northing_prior", "sigma_height_crs_prior"},
    {"ellipse_a_grid_prior", "ellipse_b_grid_prior", "ellipse_azimuth_grid_prior"}};
inline constexpr AccuracyKeys kGridPosterior{
    {"sigma_easting_post", "sigma_northing_post", "sigma_height_crs_post"},
    {"ellipse_a_grid_post", "ellipse_b_grid_post", "ellipse_azimuth_grid_post"}};

template <class Sink>
void accuracy(Sink& sink, const ScaledAccuracy& a, const AccuracyKeys& keys) {
    sink.number(keys.sigma[0], a.sigmaXyz[0]);
    sink.number(keys.sigma[1], a.sigmaXyz[1]);
    sink.number(keys.sigma[2], a.sigmaXyz[2]);
    sink.number(keys.sigma[3], a.sigmaNeh.north);
    sink.number(keys.sigma[4], a.sigmaNeh.east);
    sink.number(keys.sigma[5], a.sigmaNeh.height);
    sink.number(keys.ellipse[0], a.ellipse.semiMajor);
    sink.number(keys.ellipse[1], a.ellipse.semiMinor);
    sink.number(keys.ellipse[2], orientationDegrees(a.ellipse.orientation));
}

template <class Sink>
void gridAccuracy(Sink& sink, const GridAccuracy& a, const AccuracyKeys& keys) {
    sink.gridNumber(keys.sigma[0], a.sigmaEasting);
    sink.gridNumber(keys.sigma[1], a.sigmaNorthing);
    sink.gridNumber(keys.sigma[2], a.sigmaHeight);
    sink.gridNumber(keys.ellipse[0], a.ellipse.semiMajor);
    sink.gridNumber(keys.ellipse[1], a.ellipse.semiMinor);
    sink.gridNumber(keys.ellipse[2], orientationDegrees(a.ellipse.orientation));
}

template <class Sink>
void gridAccuracies(Sink& sink, const GridAccuracies& a) {
    gridAccuracy(sink, a.prior, kGridPrior);
    gridAccuracy(sink, a.posterior, kGridPosterior);
}

} // namespace output_properties

// A point's attributes: the columns of the point table
// (export/PointColumns.h) but the geographic ones, which are the feature's
// geometry; `sessionNumbers` (count of them) are the 1-based numbers of the
// sessions that observe it.
template <class Sink>
void pointProperties(const OutputNetwork& network, const OutputPoint& point,
                     const int* sessionNumbers, std::size_t sessionNumberCount, Sink& sink) {
    sink.text("kind", "point");
    const PointColumnValues values = pointColumnValues(point, false);
    for (const PointColumn& column : pointColumns()) {
        if (column.part == ColumnPart::Geographic) continue;
        if (column.part == ColumnPart::Grid && !network.crs) continue;
        switch (column.type) {
            case ColumnType::Text: sink.text(column.name, point.name); break;
            case ColumnType::Number:
                if (column.part == ColumnPart::Grid)
                    sink.gridNumber(column.name, column.value(values));
                else
                    sink.number(column.name, column.value(values));
                break;
            case ColumnType::Integer:
                sink.integer(column.name, static_cast<long long>(column.value(values)));
                break;
            case ColumnType::Flag: sink.boolean(column.name, column.value(values) != 0.0); break;
        }
        if (column.name == "sessions")
            sink.integers("session_numbers", sessionNumbers, sessionNumberCount);
    }
}

template <class Sink>
void pairProperties(const OutputNetwork& network, const OutputPair& pair, Sink& sink) {
    using namespace output_properties;
    const PairAccuracy& a = pair.accuracy;
    sink.text("kind", pair.baseline ? "baseline" : "session_pair");
    sink.text("from", network.points[static_cast<std::size_t>(a.from)].name);
    sink.text("to", network.points[static_cast<std::size_t>(a.to)].name);
    sink.number("distance", a.distance);
    accuracy(sink, a.prior, kPrior);
    accuracy(sink, a.posterior, kPosterior);
    sink.number("sigma_distance_prior", a.sigmaDistancePrior);
    sink.number("sigma_distance_post", a.sigmaDistancePosterior);
    sink.number("test_prior", pair.testPrior);
    sink.number("test_post", pair.testPosterior);
    sink.boolean("rejected", pair.rejected);
    if (network.crs) gridAccuracies(sink, pair.grid.value_or(GridAccuracies{}));
}

} // namespace nexal
