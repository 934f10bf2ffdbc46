// What a reader of the report looks for first, gathered from the network's
// results: the global test's verdict, the rejected observation groups with
// their gross errors, the points with the largest a-posteriori standard
// deviations and the sessions whose own accuracy factor stands out.
#pragma once

#include "NetworkResults.h"

#include <QVector>

namespace nexalwin {

// The points listed for their standard deviations.
inline constexpr int kLargestSigmaPointCount = 10;

// A session's own accuracy factor (its a-posteriori sigma over sigma0)
// stands out when it exceeds the median of all sessions' own factors by
// this ratio: the median carries what the whole network shares (a sigma0
// chosen too small), the ratio what one session adds. Twice the median is
// a session four times the variance of the typical one.
inline constexpr double kOutstandingFactorRatio = 2.0;

// The rule, in one place: false when either value is missing (NaN).
bool accuracyFactorStandsOut(double ownFactor, double medianFactor);

// The largest of a point's a-posteriori sigmas N, E, H (m); NaN when none.
double largestPosteriorSigma(const ResultPoint& point);

// A rejected group: session and group as indices into
// NetworkResults::sessions and ResultSession::groups.
struct GroupFinding {
    int session = 0;
    int group = 0;
};

struct Findings {
    // Rejected groups, the largest a-posteriori test value (TPOST) first;
    // equal values in the report's order.
    QVector<GroupFinding> rejectedGroups;
    // Points, the largest a-posteriori sigma first (at most
    // kLargestSigmaPointCount).
    QVector<int> largestSigmaPoints;
    // Sessions whose own accuracy factor stands out, the largest first.
    QVector<int> outstandingSessions;
    double medianAccuracyFactor = 0; // of the sessions' own factors; NaN: none
};

Findings findingsOf(const NetworkResults& results);

} // namespace nexalwin
