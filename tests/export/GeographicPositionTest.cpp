// Longitude, latitude and height for the exchange formats: the longitude
// range -180 <= lon < 180 (GeoJSON), the hemispheres, and the refusal of
// positions that are not Earth-centred.
#include "export/GeographicPosition.h"

#include "ExportFixture.h"
#include "export/OutputFile.h"

#include <gtest/gtest.h>

namespace nexal {
namespace {

TEST(GeographicPosition, RangesAndHemispheres) {
    // Each row gives latitude, longitude and height in, and the longitude expected back: 359.9
    // becomes -0.1 and 200 becomes -160 by subtracting 360, and 180 becomes -180 because the range
    // excludes +180.
    const struct {
        double lat, lon, h;
        double expectedLon;
    } rows[] = {
        {48.5, 9.25, 300.0, 9.25},       {-33.9, 151.2, 40.0, 151.2},
        {10.0, 359.9, 0.0, -0.1},        {-45.0, 200.0, 1000.0, -160.0},
        {0.0, 180.0, 0.0, -180.0},       {89.99, -75.0, 10.0, -75.0},
    };
    for (const auto& row : rows) {
        const GeographicPosition g =
            geographicPosition(test::wgs84Position(row.lat, row.lon, row.h), "P");
        EXPECT_NEAR(g.longitude, row.expectedLon, 1e-9) << row.lat << " " << row.lon;
        EXPECT_NEAR(g.latitude, row.lat, 1e-9) << row.lat << " " << row.lon;
        EXPECT_NEAR(g.height, row.h, 1e-4) << row.lat << " " << row.lon;  // 0.05 mm iteration
        // Every result must fall in the half-open range, whatever longitude went in.
        EXPECT_GE(g.longitude, -180.0);
        EXPECT_LT(g.longitude, 180.0);
    }
}

TEST(GeographicPosition, RefusesLocalCartesianAndNaN) {
    // A point a few hundred metres from the origin, the origin itself and a NaN coordinate must
    // each throw OutputFileError.
    for (const std::array<double, 3> xyz :
         {std::array<double, 3>{100.0, 200.0, 5.0}, std::array<double, 3>{0.0, 0.0, 0.0},
          std::array<double, 3>{std::nan(""), 0.0, 6.4e6}}) {
        try {
            geographicPosition(xyz, "HOF 1");
            // Reached only when no exception was thrown; the first coordinate identifies the case.
            FAIL() << xyz[0];
        } catch (const OutputFileError& e) {
            // The message must name the point, quoted as given.
            EXPECT_NE(std::string(e.what()).find("'HOF 1'"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace nexal
