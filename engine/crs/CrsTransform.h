// The user's coordinate reference system: the network's Earth-centred
// X, Y, Z (in a geocentric frame, at an epoch) to easting, northing and the
// CRS's height, through the operation PROJ chooses between the two. Every
// datum, frame, epoch, projection and geoid computation is PROJ's; nothing
// here holds a transformation parameter.
//
// Conventions:
//  - X, Y, Z in metres in the source frame: the geocentric CRS named by
//    `frame` (a name PROJ knows, "ITRF2014", "ETRF2000", "GDA2020", or a code
//    "EPSG:7789"), or without a frame the geocentric CRS of the target CRS's
//    own datum (no frame change). The epoch (decimal year) is the time of
//    the coordinates; PROJ's time-dependent operations use it.
//  - The target is a projected CRS ("EPSG:25832") or a compound CRS whose
//    horizontal part is projected ("EPSG:25832+5773": heights through the
//    geoid grid PROJ's operation names). A datum ensemble (ETRS89) is
//    pinned to one realization with crsFrame: PROJ knows the
//    transformations of a realization (ITRF2014 to ETRF2000), not those of
//    an ensemble. Easting and northing in metres, in
//    east-north order whatever the CRS's axis order (PROJ's normalisation
//    for visualisation). The height is the CRS's vertical coordinate: the
//    orthometric height for a compound CRS, else the ellipsoidal height in
//    the CRS's datum.
//  - Latitude and longitude: degrees in the CRS's geodetic datum, from
//    easting and northing by the inverse of the CRS's own projection.
//  - Convergence and point scale factor: PROJ's proj_factors at that
//    latitude and longitude on the horizontal projected CRS. The convergence
//    is PROJ's meridian convergence in degrees (the bearing of grid north
//    clockwise from true north: positive east of the central meridian in
//    the northern hemisphere for a transverse Mercator grid); the scale is
//    PROJ's parallel scale k (equal to the meridional scale h on the
//    conformal grids this is made for).
//  - Jacobian: d(easting, northing, height) / d(X, Y, Z), row-major, by
//    central differences on the chosen operation itself (so it covers the
//    frame change, the projection and the geoid together): step
//    kJacobianStep in each of X, Y, Z. Why 1 m: the truncation error of a
//    central difference is h^2/6 times the third derivative, which for a
//    projection and an ellipsoid of radius R ~ 6.4e6 m is about
//    h^2 / (6 R^2) ~ 4e-15 relative at h = 1 m; the rounding error is the
//    noise of PROJ's output (a few 1e-10 m on coordinates of 1e6 m and a
//    few 1e-9 m through the geocentric conversions) divided by 2h, about
//    1e-9 relative. A centimetre-level sigma is thus carried to 1e-11 m;
//    the geoid grid of EGM96 (15' nodes, ~28 km) is bilinear, so a 2 m
//    stencil crosses a node line for a tiny share of points, and then the
//    slope is the mean of two cells' slopes (~1e-5, an effect of 1e-7 m on
//    a 1 cm sigma).
//
// Failures: the constructor and chooseFor throw InputFailure naming the
// option and its value (unknown frame or CRS, a CRS that is not projected,
// a dynamic frame without an epoch, no operation PROJ can instantiate,
// a grid that is not installed). transform gives NaN fields for a point
// PROJ cannot transform.
//
// Cost: one PROJ call of 7 coordinates (centre and six steps), one inverse
// projection and one proj_factors a point: a few microseconds. Not
// thread-safe (one PROJ context per object).
#pragma once

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace nexal::crs {

inline constexpr double kJacobianStep = 1.0;  // m, see above

// Epochs accepted (decimal years): the span of the space-geodetic frames,
// with room on both sides.
inline constexpr double kEarliestEpoch = 1950.0;
inline constexpr double kLatestEpoch = 2150.0;

// Longitude and latitude bounds in degrees (west > east across 180°).
struct Area {
    double west, south, east, north;
};

// The options as given.
struct CrsRequest {
    std::string frame;  // --frame; empty: the datum of `crs`
    double epoch = std::numeric_limits<double>::quiet_NaN();  // --epoch; NaN: none
    std::string crs;    // --crs; empty: no map grid
    // --crs-frame: the realization of the CRS's datum ensemble the user's
    // coordinates are on (ETRF2000 for ETRS89 in Germany); empty: the
    // ensemble itself, for which PROJ may know only a ballpark operation.
    std::string crsFrame;

    bool active() const { return !crs.empty(); }
};

struct GridPoint {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double easting = kNaN;      // m
    double northing = kNaN;     // m
    double height = kNaN;       // m, the CRS's vertical coordinate
    double latitude = kNaN;     // degrees, CRS datum
    double longitude = kNaN;    // degrees, CRS datum
    double convergence = kNaN;  // degrees
    double scale = kNaN;        // point scale factor
    std::array<double, 9> jacobian{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
};

// The operation chosen, as PROJ names it, with its stated accuracy (m; NaN
// where PROJ states none) and whether it holds a ballpark step (PROJ knew
// no real transformation for some part).
struct CrsOperation {
    std::string name;
    double accuracy = std::numeric_limits<double>::quiet_NaN();
    bool ballpark = false;
};

// The checks of --frame and --epoch alone (no CRS asked for): the frame is
// one PROJ knows, a dynamic frame has an epoch, the epoch is in range.
// Throws InputFailure naming the option and its value.
void checkFrameAndEpoch(const CrsRequest& request);

class CrsTransform {
public:
    // Checks everything that can be checked before a run writes anything;
    // takes PROJ's best operation for `extent`, the network's extent as far
    // as it is known before the run (its approximate coordinates), or
    // without one for the CRS's whole area of use.
    explicit CrsTransform(const CrsRequest& request,
                          const std::optional<Area>& extent = std::nullopt);
    ~CrsTransform();
    CrsTransform(CrsTransform&&) noexcept;
    CrsTransform& operator=(CrsTransform&&) noexcept;

    // Chooses for the network's extent (degrees, longitude and latitude of
    // its adjusted points): PROJ's best operation among those whose area
    // contains the extent and whose grids are installed. The operations
    // chosen for the constructor's extent are kept when their areas of use
    // contain this one: the adjusted points lie within metres of the
    // approximate ones, and another choice could differ only for a network
    // that an operation's area boundary passes within those metres. Each
    // choice costs PROJ's search of its database (~40 M instructions for a
    // compound CRS with a geoid).
    void chooseFor(double west, double south, double east, double north);

    GridPoint transform(const std::array<double, 3>& xyz) const;
    // The inverse: X, Y, Z in the source frame (at the epoch) of a grid
    // position (easting, northing, the CRS's height); NaN where PROJ fails.
    std::array<double, 3> toFrame(double easting, double northing, double height) const;

    const CrsRequest& request() const;
    const CrsOperation& operation() const;
    const std::string& crsName() const;    // as PROJ names the CRS
    const std::string& frameName() const;  // the source geocentric CRS, as PROJ names it
    // The CRS's area of use contains the position (degrees; true when PROJ
    // states no area), and the area's name.
    bool inAreaOfUse(double longitude, double latitude) const;
    const std::string& areaOfUse() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One line for standard error and the outputs' metadata: the CRS, the
// operation and its accuracy.
std::string describe(const CrsTransform& transform);

} // namespace nexal::crs
