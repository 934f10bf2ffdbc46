#include "crs/ProjOperations.h"

#include "textio/RunFailure.h"

#include <proj_experimental.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace nexal::crs {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Degrees (about a kilometre): the least half-width of an area asked about.
constexpr double kMinimumExtent = 0.01;

bool isGeographic(PJ_TYPE type) {
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
           type == PJ_TYPE_GEOGRAPHIC_CRS || type == PJ_TYPE_GEODETIC_CRS;
}

// The grids an operation needs that are not installed, comma-separated.
std::string missingGrids(PJ_CONTEXT* context, const PJ* operation) {
    std::string names;
    const int count = proj_coordoperation_get_grid_used_count(context, operation);
    for (int i = 0; i < count; ++i) {
        const char* shortName = nullptr;
        int available = 0;
        if (proj_coordoperation_get_grid_used(context, operation, i, &shortName, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, &available) &&
            !available && shortName != nullptr)
            names += (names.empty() ? "" : ", ") + std::string(shortName);
    }
    return names;
}

} // namespace

std::string quoted(const std::string& option, const std::string& value) {
    return option + " " + value;
}

ProjObject objectFromText(PJ_CONTEXT* context, const std::string& text) {
    // AUTH:CODE[+CODE], letters, digits and '_' only; anything else (WKT,
    // PROJ strings, URNs, names) goes to proj_create.
    auto word = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        });
    };
    const std::size_t colon = text.find(':');
    const std::size_t plus = text.find('+');
    const std::string_view whole(text);
    const std::string_view authority = whole.substr(0, colon);
    const std::string_view first =
        colon == std::string::npos ? std::string_view()
                                   : whole.substr(colon + 1, plus == std::string::npos ? std::string::npos
                                                                                         : plus - colon - 1);
    const std::string_view second = plus == std::string::npos ? std::string_view() : whole.substr(plus + 1);
    if (colon == std::string::npos || !word(authority) || !word(first) ||
        (plus != std::string::npos && !word(second)))
        return ProjObject(proj_create(context, text.c_str()));
    const std::string authorityName(authority);
    ProjObject horizontal(proj_create_from_database(context, authorityName.c_str(),
                                                    std::string(first).c_str(), PJ_CATEGORY_CRS,
                                                    0, nullptr));
    if (!horizontal) return ProjObject(proj_create(context, text.c_str()));
    if (plus == std::string::npos) return horizontal;
    const ProjObject vertical(proj_create_from_database(context, authorityName.c_str(),
                                                        std::string(second).c_str(),
                                                        PJ_CATEGORY_CRS, 0, nullptr));
    if (!vertical) return ProjObject(proj_create(context, text.c_str()));
    const std::string name = projName(horizontal.get()) + " + " + projName(vertical.get());
    ProjObject compound(
        proj_create_compound_crs(context, name.c_str(), horizontal.get(), vertical.get()));
    return compound ? std::move(compound) : ProjObject(proj_create(context, text.c_str()));
}

// The datum (or datum ensemble) of a geodetic CRS.
ProjObject datumOf(PJ_CONTEXT* context, const PJ* geodetic) {
    ProjObject datum(proj_crs_get_datum(context, geodetic));
    if (!datum) datum.reset(proj_crs_get_datum_ensemble(context, geodetic));
    return datum;
}

// The geocentric CRS of the datum of `crs` (itself when it is geocentric),
// from PROJ's database; empty when the database has none.
ProjObject geocentricOf(PJ_CONTEXT* context, const PJ* crs) {
    if (proj_get_type(crs) == PJ_TYPE_GEOCENTRIC_CRS) return ProjObject(proj_clone(context, crs));
    const ProjObject geodetic(proj_crs_get_geodetic_crs(context, crs));
    if (!geodetic) return {};
    if (proj_get_type(geodetic.get()) == PJ_TYPE_GEOCENTRIC_CRS)
        return ProjObject(proj_clone(context, geodetic.get()));
    const ProjObject datum = datumOf(context, geodetic.get());
    if (!datum) return {};
    const char* authority = proj_get_id_auth_name(datum.get(), 0);
    const char* code = proj_get_id_code(datum.get(), 0);
    if (authority != nullptr && code != nullptr) {
        const ProjList list(
            proj_query_geodetic_crs_from_datum(context, nullptr, authority, code, "geocentric"));
        if (list && proj_list_get_count(list.get()) > 0)
            return ProjObject(proj_list_get(context, list.get(), 0));
    }
    // A datum without a geocentric CRS in the database (OSGB 1936): one made
    // on the same datum, so that PROJ sees no datum change.
    return ProjObject(proj_create_geocentric_crs_from_datum(
        context, (projName(geodetic.get()) + " (geocentric)").c_str(), datum.get(), "metre", 1.0));
}

// The frame as named: a code or definition PROJ reads, else the name of a
// geocentric CRS in PROJ's database ("ITRF2014", "ETRF2000").
ProjObject frameCrs(PJ_CONTEXT* context, const std::string& frame,
                    const char* optionName) {
    const std::string option = quoted(optionName, frame);
    ProjObject named;
    if (frame.find(':') != std::string::npos || frame.find('+') != std::string::npos ||
        frame.find('{') != std::string::npos || frame.find('[') != std::string::npos) {
        named = objectFromText(context, frame);
    } else {
        const PJ_TYPE geocentric = PJ_TYPE_GEOCENTRIC_CRS;
        const ProjList list(
            proj_create_from_name(context, nullptr, frame.c_str(), &geocentric, 1, 0, 0, nullptr));
        if (list) {
            for (int i = 0; i < proj_list_get_count(list.get()) && !named; ++i) {
                ProjObject candidate(proj_list_get(context, list.get(), i));
                if (projName(candidate.get()) == frame) named = std::move(candidate);
            }
        }
    }
    if (!named) throw InputFailure(option + ": PROJ knows no frame of this name");
    const PJ_TYPE type = proj_get_type(named.get());
    if (type != PJ_TYPE_GEOCENTRIC_CRS && !isGeographic(type))
        throw InputFailure(option + ": " + projName(named.get()) +
                           " is not a geodetic frame (a geocentric or geographic CRS)");
    ProjObject geocentric = geocentricOf(context, named.get());
    if (!geocentric)
        throw InputFailure(option + ": PROJ's database has no geocentric CRS of the datum of " +
                           projName(named.get()));
    return geocentric;
}

bool dynamicFrame(PJ_CONTEXT* context, const PJ* geocentric) {
    const ProjObject datum(proj_crs_get_datum(context, geocentric));
    return datum && proj_get_type(datum.get()) == PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME;
}

void checkEpoch(double epoch) {
    if (!std::isnan(epoch) && !(epoch >= kEarliestEpoch && epoch <= kLatestEpoch)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", epoch);
        throw InputFailure(std::string("--epoch ") + text + ": not a decimal year between " +
                           std::to_string(static_cast<int>(kEarliestEpoch)) + " and " +
                           std::to_string(static_cast<int>(kLatestEpoch)));
    }
}

ProjObject conversionBetween(PJ_CONTEXT* context, const PJ* from, const PJ* to) {
    const ProjFactory factory(proj_create_operation_factory_context(context, "none"));
    const ProjList list(factory ? proj_create_operations(context, from, to, factory.get()) : nullptr);
    if (list && proj_list_get_count(list.get()) == 1) return ProjObject(proj_list_get(context, list.get(), 0));
    return ProjObject(proj_create_crs_to_crs_from_pj(context, from, to, nullptr, nullptr));
}

ProjObject bestOperation(PJ_CONTEXT* ctx, const PJ* from, const PJ* to,
                         const std::optional<Area>& area, const std::string& option,
                         CrsOperation& info) {
    const ProjFactory factory(proj_create_operation_factory_context(ctx, nullptr));
    // Only operations whose area contains the whole area asked about
    // (the CRS's area of use before the run, the network's extent
    // after): one for another country must not decide.
    proj_operation_factory_context_set_spatial_criterion(
        ctx, factory.get(), PROJ_SPATIAL_CRITERION_STRICT_CONTAINMENT);
    proj_operation_factory_context_set_grid_availability_use(
        ctx, factory.get(), PROJ_GRID_AVAILABILITY_USED_FOR_SORTING);
    if (area) {
        // PROJ finds no area containing a point (an extent of zero width):
        // a network of one station, or stations on one meridian, is given
        // kMinimumExtent on each side.
        const double widenLongitude = area->west == area->east ? kMinimumExtent : 0.0;
        const double widenLatitude = area->south == area->north ? kMinimumExtent : 0.0;
        proj_operation_factory_context_set_area_of_interest(
            ctx, factory.get(), area->west - widenLongitude, area->south - widenLatitude,
            area->east + widenLongitude, area->north + widenLatitude);
    }
    const ProjList list(proj_create_operations(ctx, from, to, factory.get()));
    const int count = list ? proj_list_get_count(list.get()) : 0;
    std::string missing;
    bool bestIsExact = false;
    for (int i = 0; i < count; ++i) {
        ProjObject candidate(proj_list_get(ctx, list.get(), i));
        const bool ballpark = proj_coordoperation_has_ballpark_transformation(ctx, candidate.get());
        if (!proj_coordoperation_is_instantiable(ctx, candidate.get())) {
            if (i == 0) {
                missing = missingGrids(ctx, candidate.get());
                bestIsExact = !ballpark;
            }
            continue;
        }
        // A better operation whose grid is missing is not replaced by a
        // ballpark one: the heights or positions would be off by metres.
        if (ballpark && bestIsExact)
            throw InputFailure(option + ": the operation from " + projName(from) + " to " +
                               projName(to) + " needs the grid " + missing +
                               ", which is not installed (Debian: proj-data)");
        const double accuracy = proj_coordoperation_get_accuracy(ctx, candidate.get());
        info = {projName(candidate.get()), accuracy >= 0 ? accuracy : kNaN, ballpark};
        ProjObject normalised(proj_normalize_for_visualization(ctx, candidate.get()));
        if (!normalised) break;
        return normalised;
    }
    throw InputFailure(option + ": PROJ has no operation from " + projName(from) + " to " +
                       projName(to) + " that it can carry out" +
                       (missing.empty() ? std::string()
                                        : "; it needs the grid " + missing +
                                              ", which is not installed (Debian: proj-data)"));
}


bool transformWithJacobian(PJ* first, PJ* second, const std::array<double, 3>& xyz, double epoch,
                           std::array<double, 3>& centre, std::array<double, 9>& jacobian) {
    centre.fill(kNaN);
    jacobian.fill(kNaN);
    // The centre, then X - h, X + h, Y - h, Y + h, Z - h, Z + h.
    PJ_COORD coords[7];
    for (int i = 0; i < 7; ++i) {
        coords[i] = proj_coord(xyz[0], xyz[1], xyz[2], std::isnan(epoch) ? HUGE_VAL : epoch);
        if (i > 0) coords[i].v[(i - 1) / 2] += (i % 2 == 0 ? kJacobianStep : -kJacobianStep);
    }
    proj_trans_array(first, PJ_FWD, 7, coords);
    if (second != nullptr) proj_trans_array(second, PJ_FWD, 7, coords);
    for (const PJ_COORD& c : coords)
        for (int r = 0; r < 3; ++r)
            if (!std::isfinite(c.v[r]) || c.v[r] == HUGE_VAL) return false;
    for (int r = 0; r < 3; ++r) {
        centre[r] = coords[0].v[r];
        for (int c = 0; c < 3; ++c)
            jacobian[3 * r + c] =
                (coords[2 + 2 * c].v[r] - coords[1 + 2 * c].v[r]) / (2.0 * kJacobianStep);
    }
    return true;
}

} // namespace nexal::crs
