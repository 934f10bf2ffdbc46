// The PROJ steps the map grid (CrsTransform) and the frame change of the
// SINEX import (FrameTransform) share: frames by name, the geocentric CRS of
// a datum, and PROJ's best operation between two CRSs for an area. Each
// failure is an InputFailure whose message names the option and its value.
#pragma once

#include "crs/CrsTransform.h"
#include "crs/ProjHandle.h"

#include <array>
#include <optional>
#include <string>

namespace nexal::crs {

// "OPTION VALUE", the prefix of every message about an option.
std::string quoted(const std::string& option, const std::string& value);

// A CRS or other object as a user names it, as proj_create reads it. The
// forms "AUTH:CODE" and "AUTH:CODE+CODE" (a horizontal CRS and a vertical
// one) are taken from the database directly, the compound one made by
// proj_create_compound_crs with the name proj_create gives it ("ETRS89 /
// UTM zone 32N + EGM96 height"): the same object, without proj_create's
// listing of every authority in the database first (~10 ms for a compound
// CRS). Empty when PROJ knows no such object.
ProjObject objectFromText(PJ_CONTEXT* context, const std::string& text);

// The datum (or datum ensemble) of a geodetic CRS; empty when it has none.
ProjObject datumOf(PJ_CONTEXT* context, const PJ* geodetic);

// The geocentric CRS of the datum of `crs` (itself when it is geocentric):
// PROJ's database's, else one made on the same datum; empty when `crs` has
// no geodetic datum.
ProjObject geocentricOf(PJ_CONTEXT* context, const PJ* crs);

// The geocentric CRS of a frame as named: a code or definition PROJ reads,
// else the name of a geocentric CRS in PROJ's database ("ITRF2014").
ProjObject frameCrs(PJ_CONTEXT* context, const std::string& frame, const char* optionName);

// Whether the datum of the geocentric CRS is a dynamic frame (ITRF, ETRF).
bool dynamicFrame(PJ_CONTEXT* context, const PJ* geocentric);

// Refuses an epoch outside kEarliestEpoch .. kLatestEpoch (NaN: none, fine).
void checkEpoch(double epoch);

// The operation between two CRSs of one datum (a projected CRS and its
// geographic one), as PROJ derives it from their definitions alone
// (authority "none"): the same conversion proj_create_crs_to_crs finds,
// without its database searches (~10 ms for a CRS the database does not
// hold). Falls back to proj_create_crs_to_crs where the definitions give
// not exactly one operation; empty when PROJ finds none.
ProjObject conversionBetween(PJ_CONTEXT* context, const PJ* from, const PJ* to);

// PROJ's best operation from `from` to `to` whose area contains `area` (any
// area when none is given) and that can be carried out with the grids
// installed, normalised to east-north order; its name, accuracy and ballpark
// flag in `info`. A better operation whose grid is missing is not replaced
// by a ballpark one: that is refused, naming the grid.
ProjObject bestOperation(PJ_CONTEXT* context, const PJ* from, const PJ* to,
                         const std::optional<Area>& area, const std::string& option,
                         CrsOperation& info);

// X, Y, Z (at the epoch, decimal year; NaN: none) through `first` and then
// `second` (may be null): the result into `centre` and, by central
// differences over the steps +-kJacobianStep along X, Y and Z (one PROJ call
// of seven coordinates each), the Jacobian into `jacobian` (row-major).
// False, and NaN in both, when PROJ fails for any of the seven.
bool transformWithJacobian(PJ* first, PJ* second, const std::array<double, 3>& xyz, double epoch,
                           std::array<double, 3>& centre, std::array<double, 9>& jacobian);

} // namespace nexal::crs
