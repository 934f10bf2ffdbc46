// The observation-analysis phase: "ANALYSE DER BEOBACHTUNGSDATEN DER
// SESSIONS".
//
// For every session, in control-file order, the observations are rebuilt
// from the adjusted coordinates: residuals v = adjusted - observed (point
// coordinates of an absolute session, baselines from the reference point n
// of a relative session). The session's redundancy and omega shares, its own
// standard deviation of unit weight, and for every point or baseline the
// three-dimensional test against sigma0 and against the a-posteriori sigma
// are written; a group rejected by both tests is followed by its gross-error
// block. The summary over all sessions closes the section.
//
// Storage: Qxx is read in place from the leading 3 NP block of the inverted
// normal matrix (run.NormalMatrix, leading dimension run.unknownCapacity);
// the phase holds two 150 x 150 work matrices and two 3 NP vectors of its
// own. Each session's weight matrix is read in place from its sessionMatrix.
#pragma once

#include "analysis/CofactorProducts.h"
#include "run/RunContext.h"

namespace nexal {

// Critical values of the a-priori and the a-posteriori 3D test. Both are
// 4.25 (the B-method value of a 3-dimensional test with infinite
// denominator degrees of freedom) unless the B-method gives a valid value
// for the actual denominator: f for the a-priori test and f - 3 for the
// a-posteriori one (the tested group's three degrees of freedom removed).
// The method needs the numerator 3 below the denominator, so in effect the
// a-priori value is computed only for f > 3 and the a-posteriori one only
// for f > 6.
struct PointTestCriticalValues {
    double prior = 4.25;
    double posterior = 4.25;
};
PointTestCriticalValues pointTestCriticalValues(int redundancy);

// sigma0, or sqrt|omegaShare / redundancyShare| when the session has a
// redundancy share of its own (|share| above 1e-18 for an absolute session,
// above 1e-12 for a relative one) and the network has redundancy f > 0.
double sessionSigma(double omegaShare, double redundancyShare, int redundancy, double sigmaPrior,
                    bool relative);

// The phase with the given products (analyseSessions(run) of RunPhases.h
// uses sessionBlockProducts(), or FullWidthProducts when
// run.referenceKernels is set). Sets run.omegaSum and run.redundancySum and
// writes the section into run.report.
void analyseSessions(RunContext& run, const CofactorProducts& products);

}  // namespace nexal
