// Three-dimensional outlier test of one observation group: the three
// coordinates of a point of an absolute session, or the three components of
// a baseline of a relative session.
//
// With M the group's 3 x 3 block of P Qvv P and w its three elements of P v,
// the estimate of an error common to the group's observations and its
// quadratic form are
//   grossError = -M^-1 w,     T = w^T M^-1 w = grossError^T M grossError,
// and the test values (Baarda's data snooping generalised to a group of
// dimension 3; Foerstner, ZfV 1983; Niemeier, sec. 13.5)
//   testPrior     = T / (3 sigma0^2)                 against F(3, inf),
//   testPosterior = T / (3 s^2),  s^2 = (Omega - T) / (f - 3)   against F(3, f - 3),
// the a-posteriori variance without the tested group's share. With f = 3
// nothing remains after removing the share, and s^2 = Omega / 3 is taken
// instead; with f < 3 the a-posteriori value is the a-priori one.
//
// A group whose block M is numerically singular (|det M| <= 1e-15) has no
// control by the other observations: the typical case is a point observed in
// one session only, whose residuals the adjustment makes zero whatever its
// observations are. It is not tested.
#pragma once

#include "linalg/MatrixKernels.h"

#include <array>

namespace nexal {

// |det M| at or below this: the group is not controlled and not tested.
inline constexpr double kControlDeterminantLimit = 1.0e-15;

struct PointTest {
    double testPrior = 0.0;
    double testPosterior = 0.0;
    std::array<double, 3> grossError{};  // X, Y, Z components (m)
    double controlDeterminant = 0.0;     // |det M|
    bool controlled() const { return controlDeterminant > kControlDeterminantLimit; }
};

// det of the 3 x 3 matrix m (column-major, leading dimension ld) by the rule
// of Sarrus.
double sarrusDeterminant(const double* m, int ld);

// M: 3 x 3, leading dimension ldm; w: 3 elements; omega = Omega and f of the
// adjustment, sigma0 the a-priori standard deviation of unit weight. M is
// inverted on a copy with MINV, whose pivots below 1e-10 are appended to
// `pivotEvents` (the report writes them before the group's line). With Omega = T and f > 3 (or
// Omega = 0 and f = 3) the a-posteriori value divides by zero and becomes
// infinite or NaN; it is printed as such and rejects nothing.
PointTest pointTest3D(const double* m, int ldm, const double* w, double omega, int f, double sigma0,
                      PivotWork& pivots, PivotEvents& pivotEvents);

}  // namespace nexal
