// The observation analysis: per session and per tested observation group
// the records the report section "ANALYSE DER BEOBACHTUNGSDATEN DER
// SESSIONS" shows (report/AnalysisWriter.h), and any other output reads.
//
// For every session, in control-file order, the observations are rebuilt
// from the adjusted coordinates: residuals v = adjusted - observed (point
// coordinates of an absolute session, baselines from the reference point n
// of a relative session). The session's redundancy and omega shares, its own
// standard deviation of unit weight, and for every point or baseline the
// three-dimensional test against sigma0 and against the a-posteriori sigma;
// a group rejected by both tests gets its gross error and the largest
// displacement it causes in the network (GrossErrorEffect.h). The sums of
// the shares over all sessions close the analysis (AnalysisSummary.h).
//
// Order of the work: the sessions are analysed in waves of 64 on
// RunControl::threads threads, each session on one thread with work storage
// of that thread's own, so the records are the same for any number of
// threads; the shares are summed in session order. The effects of the
// rejected groups (Qxx A^T P e over the whole network) are formed in blocks
// of many groups (GrossErrorEffect.h, CofactorMatrix::multiplyBlock) once a
// block is full, and sessions enter the result in order once their records
// are complete: a stop or cancellation leaves whole sessions, the first ones
// in order. RunControl::grossErrorBlocks false (and the reference kernels)
// form each group's effect alone, as it is tested.
//
// Storage: Qxx is read through the solver's CofactorMatrix; each thread
// holds two 150 x 150 work matrices (and, one group at a time, two 3 NP
// vectors); the block of effects 3 NP times its columns (at most
// kGrossErrorBlockBytes). Each session's weight matrix is read in place from
// its sessionMatrix.
#pragma once

#include "analysis/CofactorProducts.h"
#include "analysis/GrossErrorEffect.h"
#include "analysis/PointTest3D.h"
#include "analysis/SessionRedundancy.h"
#include "model/Network.h"
#include "model/RunControl.h"
#include "solve/NetworkAdjustment.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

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

// The rule that rejects a tested group: controlled, and both its a-priori and
// its a-posteriori value above their critical values.
inline bool groupRejected(const PointTest& test, const PointTestCriticalValues& critical) {
    return test.controlled() && test.testPrior > critical.prior &&
           test.testPosterior > critical.posterior;
}

// sigma0, or sqrt|omegaShare / redundancyShare| when the session has a
// redundancy share of its own (|share| above 1e-18 for an absolute session,
// above 1e-12 for a relative one) and the network has redundancy f > 0.
double sessionSigma(double omegaShare, double redundancyShare, int redundancy, double sigmaPrior,
                    bool relative);

// The gross error of a rejected group and its effect on the network.
struct GrossErrorRecord {
    std::array<double, 3> grossError{};       // X, Y, Z (m)
    std::array<double, 3> grossErrorLocal{};  // N, E, H at the group's position
    GrossErrorEffect effect;                  // MAX-DP, its point, DPX/DPY/DPZ
    std::array<double, 3> effectLocal{};      // DP in N, E, H at the group's position
    std::string pointName;                    // 11 characters (blank when NP = 0)
};

// One observation group: a point of an absolute session or a baseline
// (from the session's reference point) of a relative one.
struct GroupAnalysis {
    std::array<double, 3> residuals{};  // v in X, Y, Z (m)
    std::array<double, 3> residualsLocal{};  // v in N, E, H at `position`
    // Absolute: the observed position; relative: the adjusted position of
    // the baseline's end point. The local conversions are made there.
    std::array<double, 3> position{};
    // Absolute: adjusted coordinates (observed + v); relative: adjusted
    // coordinate differences (observed + v).
    std::array<double, 3> adjusted{};
    double baselineLength = 0.0;  // relative: length of the adjusted baseline
    PointTest test;               // TPRIO, TPOST, gross error estimate, |det M|
    PivotEvents pivots;           // of the 3 x 3 inversion in the test
    bool controlled = false;      // tested at all (|det M| > 1e-15)
    bool rejected = false;        // controlled and both tests above their critical values
    std::optional<GrossErrorRecord> grossError;  // when rejected
};

struct SessionAnalysisResult {
    int session = 0;  // 1-based
    bool relative = false;
    SessionShares shares;
    double sigma = 0.0;  // sessionSigma
    std::vector<GroupAnalysis> groups;
};

// The session's own accuracy factor: its a-posteriori sigma against the
// a-priori sigma0 of the network, as the report prints it.
inline double ownAccuracyFactor(const SessionAnalysisResult& session, double sigma0) {
    return (1.0 / sigma0) * session.sigma;
}

struct AnalysisResult {
    PointTestCriticalValues critical;
    std::vector<SessionAnalysisResult> sessions;  // analysed sessions, control-file order
    double omegaSum = 0.0;
    double redundancySum = 0.0;
    bool complete = false;  // every session analysed (the summary is written)
};

// The phase with the given products: sessionBlockProducts(), or
// FullWidthProducts for the reference kernels. Sessions are appended to
// `result` as they are done.
void analyseSessions(const NetworkInput& input, const AdjustmentResult& adjustment,
                     const CofactorMatrix& qxx, const CofactorProducts& products,
                     const RunControl& control, AnalysisResult& result);

// The same with the products the run control asks for.
void analyseSessions(const NetworkInput& input, const AdjustmentResult& adjustment,
                     const CofactorMatrix& qxx, const RunControl& control, AnalysisResult& result);

}  // namespace nexal
