// The map grid of the outputs (crs/CrsTransform.h) against published worked
// examples, its own inverse, and the local accuracies it must reproduce.
//
// [GN7-2] IOGP Publication 373-7-2, Geomatics Guidance Note 7 part 2
//         (EPSG guidance note 7-2): section 3.5.3.1 transverse Mercator
//         example; 4.1.1 geographic to geocentric. The time-dependent
//         example: support/GuidanceNoteExamples.h.
#include "GuidanceNoteExamples.h"
#include "crs/CrsTransform.h"
#include "crs/FrameTransform.h"
#include "crs/ProjOperations.h"
#include "geodesy/LocalFrame.h"
#include "textio/RunFailure.h"

#include <gtest/gtest.h>
#include <proj_experimental.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace nexal::crs {
namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kTenthMillimetre = 1e-4;

// [GN7-2] 4.1.1: geocentric X, Y, Z of latitude, longitude (degrees) and
// ellipsoidal height on the ellipsoid (a, 1/f). The test's own formula, so
// that the input of an example does not come from the code under test.
std::array<double, 3> geocentric(double latitude, double longitude, double height, double a,
                                 double inverseFlattening) {
    const double f = 1.0 / inverseFlattening;
    const double e2 = f * (2.0 - f);
    const double phi = latitude * kDegree;
    const double lambda = longitude * kDegree;
    const double nu = a / std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    return {(nu + height) * std::cos(phi) * std::cos(lambda),
            (nu + height) * std::cos(phi) * std::sin(lambda),
            ((1.0 - e2) * nu + height) * std::sin(phi)};
}

CrsRequest request(std::string crs, std::string frame = {},
                   double epoch = std::numeric_limits<double>::quiet_NaN(),
                   std::string crsFrame = {}) {
    CrsRequest r;
    r.crs = std::move(crs);
    r.frame = std::move(frame);
    r.epoch = epoch;
    r.crsFrame = std::move(crsFrame);
    return r;
}

// [GN7-2] 3.5.3.1: OSGB 1936 / British National Grid, the point
// 50°30'00"N, 00°30'00"E gives E = 577 274.99 m, N = 69 740.50 m. The note
// computes it with the parameters as it prints them (Airy 1830,
// a = 6377563.396 m, 1/f = 299.32496; k0 = 0.9996013, not EPSG:27700's
// 0.9996012717, which moves both by 5 mm), so the grid is given as that
// PROJ definition. The input is X, Y, Z on that ellipsoid at h = 0; no
// frame given, so no frame change.
TEST(CrsTransform, TransverseMercatorWorkedExample) {
    CrsTransform grid(request("+proj=tmerc +lat_0=49 +lon_0=-2 +k_0=0.9996013 +x_0=400000 "
                              "+y_0=-100000 +a=6377563.396 +rf=299.32496 +units=m +type=crs"));
    const GridPoint p = grid.transform(geocentric(50.5, 0.5, 0.0, 6377563.396, 299.32496));
    EXPECT_NEAR(p.easting, 577274.99, 0.005);  // published to the centimetre
    EXPECT_NEAR(p.northing, 69740.50, 0.005);
    EXPECT_NEAR(p.height, 0.0, kTenthMillimetre);
    EXPECT_NEAR(p.latitude, 50.5, 1e-9);
    EXPECT_NEAR(p.longitude, 0.5, 1e-9);
    // East of the central meridian (2°W) in the north: grid north lies east
    // of true north, and the scale exceeds the central scale.
    EXPECT_GT(p.convergence, 0.0);
    EXPECT_GT(p.scale, 0.9996013);
}

// [GN7-2] time-dependent position vector example (support/
// GuidanceNoteExamples.h): the GDA94 coordinates by the guidance note's
// formula and parameters; the grid position through PROJ's operation from
// ITRF2008 at 2013.90 must be that of those GDA94 coordinates taken without
// a frame change.
TEST(CrsTransform, TimeDependentHelmertWorkedExample) {
    const std::array<double, 3>& itrf2008 = test::kGuidanceNoteItrf2008;
    const double epoch = test::kGuidanceNoteEpoch;
    const std::array<double, 3> gda94 = test::itrf2008ToGda94(itrf2008, epoch);

    // GDA94 / MGA zone 52 (126°E to 132°E).
    CrsTransform fromItrf(request("EPSG:28352", "ITRF2008", epoch));
    CrsTransform fromGda94(request("EPSG:28352"));
    EXPECT_NE(fromItrf.operation().name.find("ITRF2008 to GDA94"), std::string::npos)
        << fromItrf.operation().name;
    const GridPoint viaPROJ = fromItrf.transform(itrf2008);
    const GridPoint expected = fromGda94.transform(gda94);
    EXPECT_NEAR(viaPROJ.easting, expected.easting, kTenthMillimetre);
    EXPECT_NEAR(viaPROJ.northing, expected.northing, kTenthMillimetre);
    EXPECT_NEAR(viaPROJ.height, expected.height, kTenthMillimetre);

    // The epoch is used: the same coordinates taken at the reference epoch
    // land elsewhere by the rates times 19.9 years (several centimetres).
    CrsTransform atReference(request("EPSG:28352", "ITRF2008", 1994.0));
    const GridPoint early = atReference.transform(itrf2008);
    EXPECT_GT(std::hypot(early.easting - viaPROJ.easting, early.northing - viaPROJ.northing),
              0.01);
}

// The same example geocentric to geocentric (the SINEX import's --from and
// --to): PROJ's operation is the guidance note's formula to 0.1 mm, and its
// Jacobian the Helmert's (1 + dS') R'.
TEST(FrameTransform, TimeDependentHelmertWorkedExample) {
    FrameTransform frames("ITRF2008", "GDA94", "--from", "--to");
    frames.chooseFor(128.0, -16.0, 128.1, -15.4);
    std::array<double, 9> jacobian{};
    const std::array<double, 3> gda94 =
        frames.transform(test::kGuidanceNoteItrf2008, test::kGuidanceNoteEpoch, jacobian);
    const std::array<double, 3> expected =
        test::itrf2008ToGda94(test::kGuidanceNoteItrf2008, test::kGuidanceNoteEpoch);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(gda94[i], expected[i], kTenthMillimetre);
    // The formula is linear in X, Y, Z: its Jacobian is the difference of
    // unit steps, M' R' with rotations of ~25 mas (1.2e-7) at 2013.90.
    for (int c = 0; c < 3; ++c) {
        std::array<double, 3> step = test::kGuidanceNoteItrf2008;
        step[c] += 1.0;
        const std::array<double, 3> moved = test::itrf2008ToGda94(step, test::kGuidanceNoteEpoch);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(jacobian[3 * r + c], moved[r] - expected[r], 1e-9) << r << c;
    }
    EXPECT_EQ(frames.fromName(), "ITRF2008");
    EXPECT_EQ(frames.toName(), "GDA94");
}

// Grid -> frame -> grid and frame -> grid -> frame to 0.1 mm, through a
// time-dependent Helmert transformation and the EGM96 geoid grid.
TEST(CrsTransform, RoundTripThroughTheFrame) {
    CrsTransform grid(request("EPSG:25832+5773", "ITRF2014", 2021.5, "ETRF2000"));
    for (const auto& [easting, northing, height] :
         std::vector<std::array<double, 3>>{{500000.0, 5400000.0, 250.0},
                                            {350123.456, 5650000.789, 12.5},
                                            {690000.0, 6100000.0, 1500.0}}) {
        const std::array<double, 3> xyz = grid.toFrame(easting, northing, height);
        const GridPoint back = grid.transform(xyz);
        EXPECT_NEAR(back.easting, easting, kTenthMillimetre);
        EXPECT_NEAR(back.northing, northing, kTenthMillimetre);
        EXPECT_NEAR(back.height, height, kTenthMillimetre);
        const std::array<double, 3> again = grid.toFrame(back.easting, back.northing, back.height);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(again[i], xyz[i], kTenthMillimetre);
    }
}

// The Jacobian carries a covariance onto the grid as the projection's local
// similarity does: sigma_E, sigma_N equal the local east and north ones
// reduced to the ellipsoid (a displacement at height h shrinks by
// M / (M + h) along the meridian and N / (N + h) along the prime vertical,
// M and N the radii of curvature), times the point scale factor and rotated
// by the convergence (grid bearing = azimuth - convergence); the height is
// the ellipsoidal one.
TEST(CrsTransform, GridCovarianceIsLocalTimesScaleRotatedByConvergence) {
    // GRS 1980 (ETRS89): 11.7°E is 2.7° east of zone 32's central meridian.
    const double a = 6378137.0, inverseFlattening = 298.257222101;
    const double latitude = 48.2, height = 520.0;
    const std::array<double, 3> xyz = geocentric(latitude, 11.7, height, a, inverseFlattening);
    // A full covariance in X, Y, Z (m^2, column-major).
    const double c[9] = {4.0e-5, 1.2e-5, -0.8e-5, 1.2e-5, 2.5e-5, 0.6e-5, -0.8e-5, 0.6e-5, 9.0e-5};
    double local[9];
    localCovariance(xyz[0], xyz[1], xyz[2], c, local);  // N, E, H
    CrsTransform grid(request("EPSG:25832"));
    const GridPoint p = grid.transform(xyz);
    EXPECT_GT(p.convergence, 1.5);

    // J C J^T, row-major rows easting, northing, height.
    double jc[9] = {};
    double grid3[9] = {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int m = 0; m < 3; ++m) jc[3 * r + k] += p.jacobian[3 * r + m] * c[m + 3 * k];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            for (int m = 0; m < 3; ++m) grid3[3 * r + k] += jc[3 * r + m] * p.jacobian[3 * k + m];

    const double f = 1.0 / inverseFlattening;
    const double e2 = f * (2.0 - f);
    const double w2 = 1.0 - e2 * std::pow(std::sin(latitude * kDegree), 2);
    const double primeVertical = a / std::sqrt(w2);
    const double meridian = a * (1.0 - e2) / (w2 * std::sqrt(w2));
    const double toEllipsoidN = meridian / (meridian + height);
    const double toEllipsoidE = primeVertical / (primeVertical + height);
    const double cNN = local[0] * toEllipsoidN * toEllipsoidN;
    const double cEE = local[4] * toEllipsoidE * toEllipsoidE;
    const double cEN = local[3] * toEllipsoidN * toEllipsoidE;
    // k^2 R C_EN R^T with R = [[cos g, -sin g], [sin g, cos g]] on (E, N).
    const double g = p.convergence * kDegree;
    const double k2 = p.scale * p.scale;
    const double cs = std::cos(g), sn = std::sin(g);
    const double expectedEE = k2 * (cs * cs * cEE - 2 * cs * sn * cEN + sn * sn * cNN);
    const double expectedNN = k2 * (sn * sn * cEE + 2 * cs * sn * cEN + cs * cs * cNN);
    const double expectedEN = k2 * (cs * sn * (cEE - cNN) + (cs * cs - sn * sn) * cEN);
    const double tolerance = 1e-7 * cNN;
    EXPECT_NEAR(grid3[0], expectedEE, tolerance);
    EXPECT_NEAR(grid3[4], expectedNN, tolerance);
    EXPECT_NEAR(grid3[1], expectedEN, tolerance);
    EXPECT_NEAR(grid3[8], local[8], tolerance);
}

// Refused requests: each message names the option and its value.
// The operation chosen for the network's extent before the run is the one
// chosen for it after, with the same results, and an adjusted extent a few
// metres larger keeps it.
TEST(CrsTransform, ChosenOnceForTheNetworksExtent) {
    const Area stuttgart{8.9, 48.5, 9.5, 49.1};
    for (const CrsRequest& r : {request("EPSG:25832+5773"),
                                request("EPSG:25832", "ITRF2014", 2021.5, "ETRF2000")}) {
        SCOPED_TRACE(r.crs + " " + r.frame);
        CrsTransform twice(r);
        twice.chooseFor(stuttgart.west, stuttgart.south, stuttgart.east, stuttgart.north);
        CrsTransform once(r, stuttgart);
        EXPECT_EQ(once.operation().name, twice.operation().name);
        once.chooseFor(8.9000001, 48.4999999, 9.5000001, 49.1);  // within metres: kept
        EXPECT_EQ(once.operation().name, twice.operation().name);
        const std::array<double, 3> xyz = geocentric(48.7, 9.2, 300.0, 6378137.0, 298.257222101);
        const GridPoint a = once.transform(xyz);
        const GridPoint b = twice.transform(xyz);
        EXPECT_EQ(a.easting, b.easting);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.jacobian, b.jacobian);
    }
}

TEST(CrsTransform, RefusedRequestsNameOptionAndValue) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        CrsRequest request;
        const char* message;
    };
    const std::vector<Row> rows = {
        {request("EPSG:99999"), "--crs EPSG:99999: PROJ knows no CRS"},
        {request("EPSG:4258"), "--crs EPSG:4258: ETRS89 is not a projected CRS"},
        {request("EPSG:2227"), "--crs EPSG:2227: the axes of"},  // US survey feet
        {request("EPSG:25832", "NOFRAME", 2020.0), "--frame NOFRAME: PROJ knows no frame"},
        {request("EPSG:25832", "ITRF2014", none), "--frame ITRF2014: ITRF2014 is a dynamic frame"},
        {request("EPSG:25832", "ITRF2014", 3020.0), "--epoch 3020: not a decimal year"},
        {request("EPSG:25832", "", none, "NOFRAME"), "--crs-frame NOFRAME: PROJ knows no frame"},
    };
    for (const Row& row : rows) {
        try {
            CrsTransform transform(row.request);
            ADD_FAILURE() << "accepted: " << row.message;
        } catch (const InputFailure& failure) {
            EXPECT_NE(std::string(failure.what()).find(row.message), std::string::npos)
                << failure.what();
        }
    }
    // Without a CRS the frame and epoch alone are checked the same way.
    EXPECT_THROW(checkFrameAndEpoch(request("", "ITRF2014")), InputFailure);
    EXPECT_THROW(checkFrameAndEpoch(request("", "", none, "ETRF2000")), InputFailure);
    EXPECT_NO_THROW(checkFrameAndEpoch(request("", "ITRF2014", 2020.5)));
}

// NaN in gives NaN out, not a number from nowhere.
// The CRS named as the user writes it, read past proj_create where the form
// allows: the very object proj_create gives (strictly equivalent, same
// name and WKT), and nothing where proj_create gives nothing.
TEST(CrsTransform, ObjectFromTextIsProjCreates) {
    const nexal::crs::ProjContext context = nexal::crs::makeProjContext();
    PJ_CONTEXT* ctx = context.get();
    for (const std::string text :
         {"EPSG:25832+5773", "EPSG:25832", "EPSG:28355+5711", "EPSG:2056+5728", "EPSG:7789",
          "ITRF2014", "+proj=utm +zone=32 +ellps=GRS80", "EPSG:9999999", "EPSG:25832+9999999",
          "EPSG:25832+", "EPSG:"}) {
        const nexal::crs::ProjObject reference(proj_create(ctx, text.c_str()));
        const nexal::crs::ProjObject read = nexal::crs::objectFromText(ctx, text);
        ASSERT_EQ(read != nullptr, reference != nullptr) << text;
        if (!reference) continue;
        EXPECT_TRUE(proj_is_equivalent_to(read.get(), reference.get(), PJ_COMP_STRICT)) << text;
        EXPECT_EQ(nexal::crs::projName(read.get()), nexal::crs::projName(reference.get())) << text;
        const char* wkt = proj_as_wkt(ctx, reference.get(), PJ_WKT2_2019, nullptr);
        const std::string referenceWkt = wkt != nullptr ? wkt : "";
        wkt = proj_as_wkt(ctx, read.get(), PJ_WKT2_2019, nullptr);
        EXPECT_EQ(wkt != nullptr ? wkt : "", referenceWkt) << text;
    }
}

// The projection's inverse and its operation for proj_factors (from
// longitude and latitude in radians), made without PROJ's database
// searches (conversionBetween), are those proj_create_crs_to_crs finds: the
// same PROJ pipelines.
TEST(CrsTransform, ConversionsWithoutDatabaseAreTheSearchedOnes) {
    using namespace nexal::crs;
    const ProjContext context = makeProjContext();
    PJ_CONTEXT* ctx = context.get();
    auto pipeline = [ctx](const ProjObject& op) {
        const char* text = op ? proj_as_proj_string(ctx, op.get(), PJ_PROJ_5, nullptr) : nullptr;
        return std::string(text != nullptr ? text : "");
    };
    for (const char* code : {"EPSG:25832", "EPSG:31467", "EPSG:7855", "EPSG:2056", "EPSG:27572"}) {
        const ProjObject projected(proj_create(ctx, code));
        ASSERT_TRUE(projected) << code;
        const ProjObject geographic(proj_crs_get_geodetic_crs(ctx, projected.get()));
        const ProjObject searched(
            proj_create_crs_to_crs_from_pj(ctx, projected.get(), geographic.get(), nullptr, nullptr));
        const ProjObject derived = conversionBetween(ctx, projected.get(), geographic.get());
        EXPECT_FALSE(pipeline(derived).empty()) << code;
        EXPECT_EQ(pipeline(derived), pipeline(searched)) << code;

        const ProjObject datum = datumOf(ctx, geographic.get());
        const ProjObject radians(
            proj_create_ellipsoidal_2D_cs(ctx, PJ_ELLPS2D_LONGITUDE_LATITUDE, "Radian", 1.0));
        const ProjObject lonLat(
            proj_create_geographic_crs_from_datum(ctx, "radians", datum.get(), radians.get()));
        const ProjObject searchedFactors(
            proj_create_crs_to_crs_from_pj(ctx, lonLat.get(), projected.get(), nullptr, nullptr));
        const ProjObject derivedFactors = conversionBetween(ctx, lonLat.get(), projected.get());
        EXPECT_FALSE(pipeline(derivedFactors).empty()) << code;
        EXPECT_EQ(pipeline(derivedFactors), pipeline(searchedFactors)) << code;
    }
}

TEST(CrsTransform, NaNPositionGivesNaN) {
    CrsTransform grid(request("EPSG:25832"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GridPoint p = grid.transform({nan, nan, nan});
    EXPECT_TRUE(std::isnan(p.easting));
    EXPECT_TRUE(std::isnan(p.jacobian[0]));
}

} // namespace
} // namespace nexal::crs
