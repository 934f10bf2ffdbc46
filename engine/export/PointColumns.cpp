/*
 * Holds the one table of point columns and the functions that hand it out and fill its inputs.
 * Each entry ties a column's file name, Python field, type, source part, unit and meaning to a
 * reader over a PointColumnValues. A caller first builds the values of one point with
 * pointColumnValues, then walks pointColumns and calls each column's `value` on them, so every
 * writer sees the same columns in the same order. The writers drop the Geographic or Grid entries
 * by their `part`, not by their position in the table. findPointColumn finds a column by its file
 * name.
 */
#include "export/PointColumns.h"

#include "geodesy/LocalFrame.h"

#include <array>
#include <cmath>

namespace nexal {

namespace {

using V = PointColumnValues;
using T = ColumnType;
using P = ColumnPart;

// The table's order is the CSV's order: the Point columns, the three Geographic ones in the
// middle, more Point columns, then every Grid column at the end. Only "name" is Text and has a
// null reader, so a caller must switch on `type` before calling `value`. Flags turn their bool
// into 1.0 or 0.0, and "sessions" turns its count into a double. Every Grid reader reads `v.grid`,
// which is the defaulted OutputGridPoint that pointColumnValues puts in when the point has no grid
// value. A new column needs a unique `name`, because findPointColumn returns the first match.
constexpr PointColumn kColumns[] = {
    {"name", "name", T::Text, P::Point, "",
     "point name of the control file, without its trailing blanks",
     nullptr},
    {"X", "x", T::Number, P::Point, "m",
     "adjusted X, Earth-centred",
     [](const V& v) { return v.point.xyz[0]; }},
    {"Y", "y", T::Number, P::Point, "m",
     "adjusted Y, Earth-centred",
     [](const V& v) { return v.point.xyz[1]; }},
    {"Z", "z", T::Number, P::Point, "m",
     "adjusted Z, Earth-centred",
     [](const V& v) { return v.point.xyz[2]; }},
    {"longitude", "longitude", T::Number, P::Geographic, "degrees",
     "WGS 84 longitude (east, [-180, 180)); none in a local system",
     [](const V& v) { return v.geographic.longitude; }},
    {"latitude", "latitude", T::Number, P::Geographic, "degrees",
     "WGS 84 latitude (north); none in a local system",
     [](const V& v) { return v.geographic.latitude; }},
    {"height", "height", T::Number, P::Geographic, "m",
     "WGS 84 ellipsoidal height; none in a local system",
     [](const V& v) { return v.geographic.height; }},
    {"datum_point", "datum", T::Flag, P::Point, "",
     "datum point (flag 0 of the control file)",
     [](const V& v) { return v.point.datumPoint ? 1.0 : 0.0; }},
    {"sessions", "sessions", T::Integer, P::Point, "",
     "number of sessions that observe the point",
     [](const V& v) { return static_cast<double>(v.point.sessionCount); }},
    {"sigma_X_prior", "sigma_x_prior", T::Number, P::Point, "m",
     "sigma of X with sigma0",
     [](const V& v) { return v.point.accuracy.prior.sigmaXyz[0]; }},
    {"sigma_Y_prior", "sigma_y_prior", T::Number, P::Point, "m",
     "sigma of Y with sigma0",
     [](const V& v) { return v.point.accuracy.prior.sigmaXyz[1]; }},
    {"sigma_Z_prior", "sigma_z_prior", T::Number, P::Point, "m",
     "sigma of Z with sigma0",
     [](const V& v) { return v.point.accuracy.prior.sigmaXyz[2]; }},
    {"sigma_N_prior", "sigma_n_prior", T::Number, P::Point, "m",
     "sigma north with sigma0",
     [](const V& v) { return v.point.accuracy.prior.sigmaNeh.north; }},
    {"sigma_E_prior", "sigma_e_prior", T::Number, P::Point, "m",
     "sigma east with sigma0",
     [](const V& v) { return v.point.accuracy.prior.sigmaNeh.east; }},
    {"sigma_H_prior", "sigma_h_prior", T::Number, P::Point, "m",
     "sigma of the ellipsoidal height with sigma0",
     [](const V& v) { return v.point.accuracy.prior.sigmaNeh.height; }},
    {"ellipse_a_prior", "ellipse_a_prior", T::Number, P::Point, "m",
     "semi-major axis of the standard horizontal ellipse, sigma0",
     [](const V& v) { return v.point.accuracy.prior.ellipse.semiMajor; }},
    {"ellipse_b_prior", "ellipse_b_prior", T::Number, P::Point, "m",
     "semi-minor axis of the standard horizontal ellipse, sigma0",
     [](const V& v) { return v.point.accuracy.prior.ellipse.semiMinor; }},
    {"ellipse_azimuth_prior", "ellipse_azimuth_prior", T::Number, P::Point, "degrees",
     "azimuth of the semi-major axis from north, [0, 180), sigma0",
     [](const V& v) { return orientationDegrees(v.point.accuracy.prior.ellipse.orientation); }},
    {"sigma_X_post", "sigma_x_post", T::Number, P::Point, "m",
     "sigma of X with s0",
     [](const V& v) { return v.point.accuracy.posterior.sigmaXyz[0]; }},
    {"sigma_Y_post", "sigma_y_post", T::Number, P::Point, "m",
     "sigma of Y with s0",
     [](const V& v) { return v.point.accuracy.posterior.sigmaXyz[1]; }},
    {"sigma_Z_post", "sigma_z_post", T::Number, P::Point, "m",
     "sigma of Z with s0",
     [](const V& v) { return v.point.accuracy.posterior.sigmaXyz[2]; }},
    {"sigma_N_post", "sigma_n_post", T::Number, P::Point, "m",
     "sigma north with s0",
     [](const V& v) { return v.point.accuracy.posterior.sigmaNeh.north; }},
    {"sigma_E_post", "sigma_e_post", T::Number, P::Point, "m",
     "sigma east with s0",
     [](const V& v) { return v.point.accuracy.posterior.sigmaNeh.east; }},
    {"sigma_H_post", "sigma_h_post", T::Number, P::Point, "m",
     "sigma of the ellipsoidal height with s0",
     [](const V& v) { return v.point.accuracy.posterior.sigmaNeh.height; }},
    {"ellipse_a_post", "ellipse_a_post", T::Number, P::Point, "m",
     "semi-major axis of the standard horizontal ellipse, s0",
     [](const V& v) { return v.point.accuracy.posterior.ellipse.semiMajor; }},
    {"ellipse_b_post", "ellipse_b_post", T::Number, P::Point, "m",
     "semi-minor axis of the standard horizontal ellipse, s0",
     [](const V& v) { return v.point.accuracy.posterior.ellipse.semiMinor; }},
    {"ellipse_azimuth_post", "ellipse_azimuth_post", T::Number, P::Point, "degrees",
     "azimuth of the semi-major axis from north, [0, 180), s0",
     [](const V& v) { return orientationDegrees(v.point.accuracy.posterior.ellipse.orientation); }},
    {"worst_test_prior", "worst_test_prior", T::Number, P::Point, "",
     "largest 3-D test value TPRIO of the groups that test the point; none: not tested",
     [](const V& v) { return v.point.worstTestPrior; }},
    {"worst_test_post", "worst_test_post", T::Number, P::Point, "",
     "largest TPOST of the groups that test the point; none: not tested",
     [](const V& v) { return v.point.worstTestPosterior; }},
    {"rejected", "rejected", T::Flag, P::Point, "",
     "some 3-D test of the point rejected it",
     [](const V& v) { return v.point.rejected ? 1.0 : 0.0; }},
    {"max_dp", "max_dp", T::Flag, P::Point, "",
     "named by the MAX-DP of a rejected observation group",
     [](const V& v) { return v.point.maxDp ? 1.0 : 0.0; }},
    {"easting", "easting", T::Number, P::Grid, "m",
     "easting on the map grid (east-north order whatever the CRS's axis order)",
     [](const V& v) { return v.grid.position.easting; }},
    {"northing", "northing", T::Number, P::Grid, "m",
     "northing on the map grid",
     [](const V& v) { return v.grid.position.northing; }},
    {"height_crs", "height_crs", T::Number, P::Grid, "m",
     "the CRS's height: orthometric for a compound CRS, else ellipsoidal in its datum",
     [](const V& v) { return v.grid.position.height; }},
    {"latitude_crs", "latitude_crs", T::Number, P::Grid, "degrees",
     "latitude in the CRS's datum",
     [](const V& v) { return v.grid.position.latitude; }},
    {"longitude_crs", "longitude_crs", T::Number, P::Grid, "degrees",
     "longitude in the CRS's datum",
     [](const V& v) { return v.grid.position.longitude; }},
    {"grid_convergence", "grid_convergence", T::Number, P::Grid, "degrees",
     "meridian convergence: the bearing of grid north clockwise from true north",
     [](const V& v) { return v.grid.position.convergence; }},
    {"point_scale_factor", "point_scale_factor", T::Number, P::Grid, "",
     "point scale factor k of the projection",
     [](const V& v) { return v.grid.position.scale; }},
    {"sigma_easting_prior", "sigma_easting_prior", T::Number, P::Grid, "m",
     "sigma of the easting with sigma0",
     [](const V& v) { return v.grid.accuracy.prior.sigmaEasting; }},
    {"sigma_northing_prior", "sigma_northing_prior", T::Number, P::Grid, "m",
     "sigma of the northing with sigma0",
     [](const V& v) { return v.grid.accuracy.prior.sigmaNorthing; }},
    {"sigma_height_crs_prior", "sigma_height_crs_prior", T::Number, P::Grid, "m",
     "sigma of the CRS's height with sigma0",
     [](const V& v) { return v.grid.accuracy.prior.sigmaHeight; }},
    {"ellipse_a_grid_prior", "ellipse_a_grid_prior", T::Number, P::Grid, "m",
     "semi-major axis of the standard ellipse on the grid, sigma0",
     [](const V& v) { return v.grid.accuracy.prior.ellipse.semiMajor; }},
    {"ellipse_b_grid_prior", "ellipse_b_grid_prior", T::Number, P::Grid, "m",
     "semi-minor axis of the standard ellipse on the grid, sigma0",
     [](const V& v) { return v.grid.accuracy.prior.ellipse.semiMinor; }},
    {"ellipse_azimuth_grid_prior", "ellipse_azimuth_grid_prior", T::Number, P::Grid, "degrees",
     "grid bearing of the semi-major axis, [0, 180), sigma0",
     [](const V& v) { return orientationDegrees(v.grid.accuracy.prior.ellipse.orientation); }},
    {"sigma_easting_post", "sigma_easting_post", T::Number, P::Grid, "m",
     "sigma of the easting with s0",
     [](const V& v) { return v.grid.accuracy.posterior.sigmaEasting; }},
    {"sigma_northing_post", "sigma_northing_post", T::Number, P::Grid, "m",
     "sigma of the northing with s0",
     [](const V& v) { return v.grid.accuracy.posterior.sigmaNorthing; }},
    {"sigma_height_crs_post", "sigma_height_crs_post", T::Number, P::Grid, "m",
     "sigma of the CRS's height with s0",
     [](const V& v) { return v.grid.accuracy.posterior.sigmaHeight; }},
    {"ellipse_a_grid_post", "ellipse_a_grid_post", T::Number, P::Grid, "m",
     "semi-major axis of the standard ellipse on the grid, s0",
     [](const V& v) { return v.grid.accuracy.posterior.ellipse.semiMajor; }},
    {"ellipse_b_grid_post", "ellipse_b_grid_post", T::Number, P::Grid, "m",
     "semi-minor axis of the standard ellipse on the grid, s0",
     [](const V& v) { return v.grid.accuracy.posterior.ellipse.semiMinor; }},
    {"ellipse_azimuth_grid_post", "ellipse_azimuth_grid_post", T::Number, P::Grid, "degrees",
     "grid bearing of the semi-major axis, [0, 180), s0",
     [](const V& v) { return orientationDegrees(v.grid.accuracy.posterior.ellipse.orientation); }},
};

} // namespace

// The three geographic values start as NaN. They are filled only when the caller asks for them and
// the point's X, Y, Z pass insideDistanceBand, so a point that fails that test keeps NaN in
// longitude, latitude and height. The GIS writers pass false because they skip those columns
// anyway.
PointColumnValues pointColumnValues(const OutputPoint& point, bool geographic) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // `values.point` is a reference to `point`, so the result must not outlive the OutputPoint it
    // was built from. `grid` is taken by value, with a default OutputGridPoint standing in when
    // the point has no grid.
    PointColumnValues values{point, {nan, nan, nan}, point.grid.value_or(OutputGridPoint{})};
    if (geographic && insideDistanceBand(point.xyz[0], point.xyz[1], point.xyz[2]))
        values.geographic = geographicPosition(point.xyz, point.name);
    return values;
}

// A span over the static table: it stays valid for the whole program, and calling it builds
// nothing.
std::span<const PointColumn> pointColumns() { return kColumns; }

// A linear scan over the table with an exact comparison against the file name. "X" finds the
// column, but "x", which is its Python field, returns null.
const PointColumn* findPointColumn(std::string_view name) {
    for (const PointColumn& column : kColumns)
        if (column.name == name) return &column;
    return nullptr;
}

} // namespace nexal
