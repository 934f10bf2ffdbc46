#include "Findings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace nexalwin {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The median of the finite values; NaN when there are none.
double median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    if (values.empty()) return kNaN;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2;
}

} // namespace

bool accuracyFactorStandsOut(double ownFactor, double medianFactor) {
    return std::isfinite(ownFactor) && std::isfinite(medianFactor) &&
           ownFactor > kOutstandingFactorRatio * medianFactor;
}

double largestPosteriorSigma(const ResultPoint& point) {
    double largest = kNaN;
    for (const double sigma : point.sigmaPost)
        if (std::isfinite(sigma) && !(sigma <= largest)) largest = sigma;
    return largest;
}

Findings findingsOf(const NetworkResults& results) {
    Findings findings;
    for (int s = 0; s < results.sessions.size(); ++s)
        for (int g = 0; g < results.sessions[s].groups.size(); ++g)
            if (results.sessions[s].groups[g].rejected) findings.rejectedGroups.append({s, g});
    auto testOf = [&results](const GroupFinding& f) {
        const double t = results.sessions[f.session].groups[f.group].testPost;
        return std::isfinite(t) ? t : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(findings.rejectedGroups.begin(), findings.rejectedGroups.end(),
                     [&](const GroupFinding& a, const GroupFinding& b) { return testOf(a) > testOf(b); });

    std::vector<int> points;
    for (int k = 0; k < results.points.size(); ++k)
        if (std::isfinite(largestPosteriorSigma(results.points[k]))) points.push_back(k);
    const std::size_t shown = std::min<std::size_t>(points.size(), kLargestSigmaPointCount);
    std::partial_sort(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(shown), points.end(),
                      [&results](int a, int b) {
                          const double sa = largestPosteriorSigma(results.points[a]);
                          const double sb = largestPosteriorSigma(results.points[b]);
                          return sa > sb || (sa == sb && a < b);
                      });
    for (std::size_t i = 0; i < shown; ++i) findings.largestSigmaPoints.append(points[i]);

    std::vector<double> factors;
    for (const ResultSession& session : results.sessions) factors.push_back(session.ownAccuracyFactor);
    findings.medianAccuracyFactor = median(factors);
    for (int s = 0; s < results.sessions.size(); ++s)
        if (accuracyFactorStandsOut(results.sessions[s].ownAccuracyFactor, findings.medianAccuracyFactor))
            findings.outstandingSessions.append(s);
    std::stable_sort(findings.outstandingSessions.begin(), findings.outstandingSessions.end(),
                     [&results](int a, int b) {
                         return results.sessions[a].ownAccuracyFactor > results.sessions[b].ownAccuracyFactor;
                     });
    return findings;
}

} // namespace nexalwin
