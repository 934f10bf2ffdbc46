/*
 * Computes the three-dimensional outlier test of one observation group. An uncontrolled block is
 * rejected by its determinant, a copy is inverted, and the gross error -M^-1 w is estimated. Its
 * quadratic form T is then scaled into a-priori and a-posteriori test values. MINV's pivot events
 * are appended to the caller's list.
 */
#include "analysis/PointTest3D.h"

#include <cmath>
#include <cstddef>

namespace nexal {

double sarrusDeterminant(const double* m, int ld) {
    auto M = [&](int i, int j) {
        // One-based column-major access: with ld = 5, M(2,3) reads m[1 + 2*5] = m[11].
        return m[static_cast<std::size_t>(i - 1) +
                 static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
    };
    return M(1, 1) * M(2, 2) * M(3, 3) + M(1, 2) * M(2, 3) * M(3, 1) + M(1, 3) * M(2, 1) * M(3, 2) -
           M(1, 3) * M(2, 2) * M(3, 1) - M(1, 1) * M(2, 3) * M(3, 2) - M(1, 2) * M(2, 1) * M(3, 3);
}

PointTest pointTest3D(const double* m, int ldm, const double* w, double omega, int f, double sigma0,
                      PivotWork& pivots, PivotEvents& pivotEvents) {
    PointTest test;
    test.controlDeterminant = std::fabs(sarrusDeterminant(m, ldm));
    // The negated comparison also returns on a NaN determinant, leaving zero test values and a
    // zero gross error.
    if (!(test.controlDeterminant > kControlDeterminantLimit)) return test;

    double block[9];
    double inverse[9];
    // MINV inverts in place, so the packed copy `block` (leading dimension 3) keeps M intact for
    // the quadratic form.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            block[i + 3 * j] = m[static_cast<std::size_t>(i) +
                                 static_cast<std::size_t>(j) * static_cast<std::size_t>(ldm)];
            inverse[i + 3 * j] = block[i + 3 * j];
        }
    MINV(inverse, 3, 3, pivots, pivotEvents);
    double estimate[3];
    AX(inverse, w, estimate, 3, 3);
    for (int c = 0; c < 3; ++c) test.grossError[static_cast<std::size_t>(c)] = -estimate[c];
    double t = 0.0;
    XTAX(3, block, test.grossError.data(), t, 3);  // w^T M^-1 w

    const double third = 1.0 / 3.0;
    const double inverseSigma = 1.0 / sigma0;
    test.testPrior = third * t * (inverseSigma * inverseSigma);
    test.testPosterior = test.testPrior;
    // For f < 3 neither branch runs, and the posterior stays equal to the prior.
    if (f == 3) {
        // With f = 3, Omega - T leaves no degrees of freedom, so Omega itself is spread over
        // three.
        const double s = std::sqrt(std::fabs(omega) / 3.0);
        test.testPosterior = third * t * ((1.0 / s) * (1.0 / s));
    } else if (f > 3) {
        // a-posteriori sigma with the tested group's share removed
        const double s = std::sqrt(std::fabs(omega - t) / (f - 3));
        test.testPosterior = third * t * ((1.0 / s) * (1.0 / s));
    }
    return test;
}

}  // namespace nexal
