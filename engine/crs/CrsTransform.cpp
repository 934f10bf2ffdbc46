#include "crs/CrsTransform.h"

#include "crs/ProjHandle.h"
#include "crs/ProjOperations.h"
#include "textio/RunFailure.h"

#include <proj_experimental.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <utility>

namespace nexal::crs {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The source frame of --frame, checked against --epoch.
ProjObject sourceFrame(PJ_CONTEXT* context, const CrsRequest& request) {
    ProjObject source = frameCrs(context, request.frame, "--frame");
    if (std::isnan(request.epoch) && dynamicFrame(context, source.get()))
        throw InputFailure(quoted("--frame", request.frame) + ": " + projName(source.get()) +
                           " is a dynamic frame; give the epoch of the coordinates with "
                           "--epoch YEAR");
    return source;
}

// Whether `inner` (west <= east) lies inside `outer`, which may cross 180°.
bool contains(const Area& outer, const Area& inner) {
    if (inner.south < outer.south || inner.north > outer.north) return false;
    if (outer.west <= outer.east) return inner.west >= outer.west && inner.east <= outer.east;
    return inner.west >= outer.west || inner.east <= outer.east;
}

} // namespace

struct CrsTransform::State {
    CrsRequest request;
    ProjContext context = makeProjContext();
    ProjObject source;        // geocentric
    ProjObject target;        // as given (on --crs-frame when given)
    ProjObject projected;     // the horizontal part
    ProjObject geographic3d;  // the geodetic CRS of `projected`, with heights
    ProjObject toGeographic;  // projected -> its geodetic CRS, lon/lat
    ProjObject factors;       // lon/lat in radians -> projected, for proj_factors
    // The way is taken in two operations, each PROJ's best: the frame change
    // source -> geographic3d, then the map grid and heights geographic3d ->
    // target. In one, PROJ may route a compound CRS's frame change through
    // the geoid's own datum by a ballpark step and lose the frame change.
    ProjObject frameChange;   // normalised
    ProjObject toCrs;         // normalised
    CrsOperation chosen;
    std::string crsName;
    std::string frameName;
    std::optional<Area> areaOfUse;
    std::string areaName;

    // The extent the operations were last chosen for, when it was the
    // network's (not the CRS's area of use).
    std::optional<Area> networkExtent;

    std::string option() const { return quoted("--crs", request.crs); }

    // Whether the areas of use of both chosen operations contain `area`
    // (an operation without one contains every area).
    bool chosenOperationsContain(const Area& area) const {
        for (const PJ* operation : {frameChange.get(), toCrs.get()}) {
            double west = 0, south = 0, east = 0, north = 0;
            if (!proj_get_area_of_use(context.get(), operation, &west, &south, &east, &north,
                                      nullptr) ||
                west <= -1000.0)
                continue;
            if (!contains(Area{west, south, east, north}, area)) return false;
        }
        return true;
    }

    void choose(const std::optional<Area>& area) {
        CrsOperation change;
        CrsOperation grid;
        frameChange = bestOperation(context.get(), source.get(), geographic3d.get(), area, option(), change);
        toCrs = bestOperation(context.get(), geographic3d.get(), target.get(), area, option(), grid);
        // Accuracies of successive steps add up, as PROJ states them for
        // the concatenated operations it builds itself.
        chosen = {change.name + " + " + grid.name, change.accuracy + grid.accuracy,
                  change.ballpark};
    }
};

void checkFrameAndEpoch(const CrsRequest& request) {
    checkEpoch(request.epoch);
    if (!request.crsFrame.empty())
        throw InputFailure(quoted("--crs-frame", request.crsFrame) +
                           ": names the realization of a CRS; give the CRS with --crs");
    if (request.frame.empty()) return;
    const ProjContext context = makeProjContext();
    sourceFrame(context.get(), request);
}

CrsTransform::CrsTransform(const CrsRequest& request, const std::optional<Area>& extent)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.request = request;
    PJ_CONTEXT* ctx = s.context.get();
    const std::string option = s.option();

    checkEpoch(request.epoch);

    // The target: projected, or compound with a projected horizontal part.
    s.target = objectFromText(ctx, request.crs);
    if (!s.target) throw InputFailure(option + ": PROJ knows no CRS of this name");
    s.crsName = projName(s.target.get());
    {
        double west = 0, south = 0, east = 0, north = 0;
        const char* name = nullptr;
        if (proj_get_area_of_use(ctx, s.target.get(), &west, &south, &east, &north, &name) &&
            west > -1000.0) {
            s.areaOfUse = Area{west, south, east, north};
            s.areaName = name != nullptr ? name : "";
        }
    }
    // The CRS on one realization of its datum ensemble (ETRS89 on
    // ETRF2000): its geodetic CRS replaced by the geographic CRS of that
    // frame, so that PROJ finds the frame's own transformations.
    if (!request.crsFrame.empty()) {
        const ProjObject frame = frameCrs(ctx, request.crsFrame, "--crs-frame");
        const ProjObject datum(proj_crs_get_datum(ctx, frame.get()));
        const char* authority = datum ? proj_get_id_auth_name(datum.get(), 0) : nullptr;
        const char* code = datum ? proj_get_id_code(datum.get(), 0) : nullptr;
        const ProjList list(authority != nullptr && code != nullptr
                                ? proj_query_geodetic_crs_from_datum(ctx, nullptr, authority, code,
                                                                     "geographic 2D")
                                : nullptr);
        const ProjObject geographic2d(list && proj_list_get_count(list.get()) > 0
                                          ? proj_list_get(ctx, list.get(), 0)
                                          : nullptr);
        ProjObject altered(geographic2d ? proj_crs_alter_geodetic_crs(ctx, s.target.get(),
                                                                      geographic2d.get())
                                        : nullptr);
        if (!altered)
            throw InputFailure(quoted("--crs-frame", request.crsFrame) + ": PROJ cannot put " +
                               s.crsName + " on " + projName(frame.get()));
        s.target = std::move(altered);
        s.crsName += " on " + projName(frame.get());
    }
    const PJ_TYPE type = proj_get_type(s.target.get());
    if (type == PJ_TYPE_COMPOUND_CRS)
        s.projected.reset(proj_crs_get_sub_crs(ctx, s.target.get(), 0));
    else if (type == PJ_TYPE_PROJECTED_CRS)
        s.projected.reset(proj_clone(ctx, s.target.get()));
    if (!s.projected || proj_get_type(s.projected.get()) != PJ_TYPE_PROJECTED_CRS)
        throw InputFailure(option + ": " + s.crsName +
                           " is not a projected CRS (nor a compound CRS with a projected part)");
    {
        const ProjObject cs(proj_crs_get_coordinate_system(ctx, s.projected.get()));
        for (int axis = 0; axis < 2; ++axis) {
            double toMetre = 0.0;
            const char* unit = nullptr;
            if (!cs || !proj_cs_get_axis_info(ctx, cs.get(), axis, nullptr, nullptr, nullptr,
                                              &toMetre, &unit, nullptr, nullptr) ||
                toMetre != 1.0)
                throw InputFailure(option + ": the axes of " + s.crsName + " are in " +
                                   (unit != nullptr ? unit : "an unknown unit") +
                                   "; only grids in metres are supported");
        }
    }
    const ProjObject geographic(proj_crs_get_geodetic_crs(ctx, s.projected.get()));
    if (geographic)
        s.geographic3d.reset(proj_crs_promote_to_3D(ctx, nullptr, geographic.get()));
    if (geographic) {
        const ProjObject inverse = conversionBetween(ctx, s.projected.get(), geographic.get());
        if (inverse) s.toGeographic.reset(proj_normalize_for_visualization(ctx, inverse.get()));
    }
    // proj_factors on a projected CRS builds the operation from a geographic
    // CRS in radians at every call (milliseconds); built here once, it is
    // the same operation PROJ would build.
    if (geographic) {
        const ProjObject datum = datumOf(ctx, geographic.get());
        const ProjObject radians(
            proj_create_ellipsoidal_2D_cs(ctx, PJ_ELLPS2D_LONGITUDE_LATITUDE, "Radian", 1.0));
        const ProjObject lonLat(datum && radians ? proj_create_geographic_crs_from_datum(
                                                       ctx, "longitude, latitude in radians",
                                                       datum.get(), radians.get())
                                                 : nullptr);
        if (lonLat) s.factors = conversionBetween(ctx, lonLat.get(), s.projected.get());
    }
    if (!s.toGeographic || !s.geographic3d || !s.factors)
        throw InputFailure(option + ": PROJ cannot invert the projection of " + s.crsName);

    // The source: the frame named, or the geocentric CRS of the target's datum.
    if (!request.frame.empty()) {
        s.source = sourceFrame(ctx, request);
    } else {
        s.source = geocentricOf(ctx, s.target.get());
        if (!s.source)
            throw InputFailure(option + ": PROJ's database has no geocentric CRS of the datum of " +
                               s.crsName + "; name the frame of the coordinates with --frame");
    }
    s.frameName = projName(s.source.get());
    s.choose(extent ? extent : s.areaOfUse);
    s.networkExtent = extent;
}

CrsTransform::~CrsTransform() = default;
CrsTransform::CrsTransform(CrsTransform&&) noexcept = default;
CrsTransform& CrsTransform::operator=(CrsTransform&&) noexcept = default;

void CrsTransform::chooseFor(double west, double south, double east, double north) {
    const Area extent{west, south, east, north};
    if (state_->networkExtent && state_->chosenOperationsContain(extent)) return;
    state_->choose(extent);
    state_->networkExtent = extent;
}

GridPoint CrsTransform::transform(const std::array<double, 3>& xyz) const {
    const State& s = *state_;
    GridPoint grid;
    std::array<double, 3> centre;
    if (!transformWithJacobian(s.frameChange.get(), s.toCrs.get(), xyz, s.request.epoch, centre,
                               grid.jacobian))
        return grid;
    grid.easting = centre[0];
    grid.northing = centre[1];
    grid.height = centre[2];
    const PJ_COORD geographic =
        proj_trans(s.toGeographic.get(), PJ_FWD, proj_coord(grid.easting, grid.northing, 0, 0));
    if (geographic.v[0] == HUGE_VAL) return grid;
    grid.longitude = geographic.v[0];
    grid.latitude = geographic.v[1];
    constexpr double radian = std::numbers::pi / 180.0;
    const PJ_FACTORS factors = proj_factors(
        s.factors.get(), proj_coord(grid.longitude * radian, grid.latitude * radian, 0, 0));
    if (proj_errno(s.factors.get()) == 0) {
        grid.convergence = factors.meridian_convergence / radian;
        grid.scale = factors.parallel_scale;
    }
    proj_errno_reset(s.factors.get());
    return grid;
}

std::array<double, 3> CrsTransform::toFrame(double easting, double northing,
                                            double height) const {
    const State& s = *state_;
    const double t = std::isnan(s.request.epoch) ? HUGE_VAL : s.request.epoch;
    PJ_COORD c = proj_trans(s.toCrs.get(), PJ_INV, proj_coord(easting, northing, height, t));
    c = proj_trans(s.frameChange.get(), PJ_INV, c);
    if (c.v[0] == HUGE_VAL || !std::isfinite(c.v[0])) return {kNaN, kNaN, kNaN};
    return {c.v[0], c.v[1], c.v[2]};
}

const CrsRequest& CrsTransform::request() const { return state_->request; }
const CrsOperation& CrsTransform::operation() const { return state_->chosen; }
const std::string& CrsTransform::crsName() const { return state_->crsName; }
const std::string& CrsTransform::frameName() const { return state_->frameName; }
const std::string& CrsTransform::areaOfUse() const { return state_->areaName; }

bool CrsTransform::inAreaOfUse(double longitude, double latitude) const {
    if (!state_->areaOfUse) return true;
    const Area& a = *state_->areaOfUse;
    const bool inLongitude = a.west <= a.east ? longitude >= a.west && longitude <= a.east
                                              : longitude >= a.west || longitude <= a.east;
    return inLongitude && latitude >= a.south && latitude <= a.north;
}

std::string describe(const CrsTransform& transform) {
    const CrsOperation& operation = transform.operation();
    std::string text = transform.crsName() + " from " + transform.frameName();
    if (!std::isnan(transform.request().epoch)) {
        char epoch[32];
        std::snprintf(epoch, sizeof epoch, " at epoch %.4f", transform.request().epoch);
        text += epoch;
    }
    text += " by " + operation.name + ", accuracy ";
    if (std::isnan(operation.accuracy)) {
        text += "unknown";
    } else {
        char accuracy[32];
        std::snprintf(accuracy, sizeof accuracy, "%g m", operation.accuracy);
        text += accuracy;
    }
    return text;
}

} // namespace nexal::crs
