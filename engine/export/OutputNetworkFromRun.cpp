/*
 * Builds the outputs' OutputNetwork from a finished run in a fixed order: header values and
 * points, then sessions with each point's session count, then the CRS operation chosen for the
 * points' extent, then point accuracies and the lazily listed pairs, and last the group tests,
 * which mark points and are handed to the pairs as baseline tests. The network lives behind a
 * unique_ptr because ComputedPairs keeps a reference to it. withPairs copies it with every pair
 * made.
 */
#include "export/OutputNetworkFromRun.h"

#include "export/GeographicPosition.h"

#include "model/SessionDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace nexal {

namespace {

std::string withoutTrailingBlanks(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    // Only spaces count as blanks; an all-blank name gives an empty string.
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// max that lets a number win over NaN (NaN: not tested yet).
double worst(double current, double value) {
    // A NaN value never wins: std::max returns its first argument when the comparison with NaN is
    // false, so worst(2.0, NaN) stays 2.0.
    return std::isnan(current) ? value : std::max(current, value);
}

// Orders the indices so a baseline seen as a->b and as b->a lands on one map entry.
std::pair<int, int> unordered(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

} // namespace

CofactorBlock cofactorBlocks(const CofactorMatrix& qxx) {
    // Shifts 0-based points to the 1-based blocks of qxx, captured by reference, so qxx must
    // outlive the callable.
    return [&qxx](int k, int l, double* out) { qxx.block(k + 1, l + 1, out); };
}

RunOutputNetwork::RunOutputNetwork(const NetworkInput& input, const AdjustmentResult& adjustment,
                                   const AnalysisResult& analysis, const CofactorMatrix& qxx,
                                   crs::CrsTransform* transform)
    : network_(std::make_unique<OutputNetwork>()) {
    OutputNetwork& network = *network_;
    network.controlFile = withoutTrailingBlanks(input.controlFilePath);
    network.datum = adjustment.connected ? DatumKind::Connected : DatumKind::Free;
    network.sigma0 = adjustment.sigmaPrior;
    network.s0 = adjustment.sigmaPosterior;
    network.redundancy = adjustment.redundancy;
    network.omega = adjustment.residualSquareSum;
    network.testValue = adjustment.globalTestValue;
    network.criticalValue = adjustment.globalCriticalValue;
    network.modelConfirmed = !adjustment.globalTestRejected();

    const std::size_t np = input.points.size();
    network.points.resize(np);
    for (std::size_t k = 0; k < np; ++k) {
        OutputPoint& point = network.points[k];
        point.name = withoutTrailingBlanks(input.points[k].name);
        point.xyz = adjustment.adjusted[k];
        point.datumPoint = input.points[k].datumFlag == kDatumValue;
    }
    for (const SessionData& session : input.sessions) {
        OutputSession out;
        out.points.relative = session.relative();
        for (int j = 0; j < session.pointCount; ++j) {
            // pointIndex is 1-based; indices outside 1..np are skipped.
            const int k = session.pointIndex[static_cast<std::size_t>(j)] - 1;
            if (k < 0 || static_cast<std::size_t>(k) >= np) continue;
            // A point listed twice in one session is kept once and counted once in sessionCount.
            if (std::find(out.points.points.begin(), out.points.points.end(), k) ==
                out.points.points.end()) {
                out.points.points.push_back(k);
                ++network.points[static_cast<std::size_t>(k)].sessionCount;
            }
        }
        network.sessions.push_back(std::move(out));
    }

    // The operation must be chosen before computePointAccuracies uses the transform; it is fitted
    // to the bounding area of all points' geographic positions.
    if (transform != nullptr && !network.points.empty()) {
        GeographicExtent extent;
        for (const OutputPoint& point : network.points)
            extent.add(geographicPosition(point.xyz, point.name));
        const crs::Area& a = extent.area();
        transform->chooseFor(a.west, a.south, a.east, a.north);
    }
    // Point accuracies and grid positions are filled, as an argument, before the pairs exist.
    pairs_ = std::make_unique<ComputedPairs>(
        network, cofactorBlocks(qxx), computePointAccuracies(network, cofactorBlocks(qxx), transform));

    // The tests of the groups: per point, and per baseline (unordered pair).
    struct BaselineTest {
        double prior = std::numeric_limits<double>::quiet_NaN();
        double posterior = std::numeric_limits<double>::quiet_NaN();
        bool rejected = false;
    };
    std::map<std::pair<int, int>, BaselineTest> baselineTests;
    // A 1-based network point as an index of the points, -1 when there is none.
    auto pointOf = [np](int oneBased) {
        return oneBased >= 1 && static_cast<std::size_t>(oneBased) <= np ? oneBased - 1 : -1;
    };
    // Every session gets its factor, also one without an analysis result, whose other values stay
    // NaN.
    for (std::size_t s = 0; s < input.sessions.size(); ++s)
        network.sessions[s].accuracyFactor = input.sessions[s].accuracyFactor;
    for (const SessionAnalysisResult& result : analysis.sessions) {
        const SessionData& session = input.sessions[static_cast<std::size_t>(result.session - 1)];
        const SessionDesign design = sessionDesign(session);
        OutputSession& out = network.sessions[static_cast<std::size_t>(result.session - 1)];
        out.sigma = result.sigma;
        out.ownAccuracyFactor = ownAccuracyFactor(result, input.SigmaPrior);
        for (std::size_t g = 0; g < result.groups.size(); ++g) {
            const GroupAnalysis& group = result.groups[g];
            OutputGroup& tested = out.groups.emplace_back();
            // Group g belongs to the g-th point of the session design; in a relative session
            // `from` is the reference point.
            tested.point = pointOf(design.point[g]);
            tested.from = result.relative ? pointOf(design.reference) : -1;
            tested.controlled = group.controlled;
            tested.rejected = group.rejected;
            // An uncontrolled group keeps NaN tests.
            if (group.controlled) {
                tested.testPrior = group.test.testPrior;
                tested.testPosterior = group.test.testPosterior;
            }
            if (group.grossError)
                tested.grossError = OutputGrossError{group.grossError->grossError,
                                                     group.grossError->grossErrorLocal,
                                                     group.grossError->effect.maxDisplacement,
                                                     pointOf(group.grossError->effect.point)};
            // MAX-DP marks its point whether or not the group was controlled, unlike the tests
            // below.
            if (group.grossError && group.grossError->effect.point >= 1 &&
                static_cast<std::size_t>(group.grossError->effect.point) <= np)
                network.points[static_cast<std::size_t>(group.grossError->effect.point - 1)].maxDp =
                    true;
            // Only controlled groups feed a point's worst tests and its rejection.
            if (!group.controlled) continue;
            const int k = design.point[g] - 1;
            if (k < 0 || static_cast<std::size_t>(k) >= np) continue;
            OutputPoint& point = network.points[static_cast<std::size_t>(k)];
            point.worstTestPrior = worst(point.worstTestPrior, group.test.testPrior);
            point.worstTestPosterior = worst(point.worstTestPosterior, group.test.testPosterior);
            point.rejected = point.rejected || group.rejected;
            if (result.relative) {
                // A baseline repeated in several sessions keeps its largest TPRIO and TPOST and
                // counts as rejected if any session rejected it.
                BaselineTest& test = baselineTests[unordered(design.reference - 1, k)];
                test.prior = worst(test.prior, group.test.testPrior);
                test.posterior = worst(test.posterior, group.test.testPosterior);
                test.rejected = test.rejected || group.rejected;
            }
        }
    }
    // Tests reach pairs_ only after every session is gathered; an entry whose points form no
    // listed pair is never found by a lookup.
    for (const auto& [points, test] : baselineTests)
        pairs_->setBaselineTest(points.first, points.second, test.prior, test.posterior,
                                test.rejected);
}

OutputNetwork RunOutputNetwork::withPairs() const {
    // A full copy holding every pair at once, each made with one off-diagonal block read.
    OutputNetwork network = *network_;
    network.pairs.reserve(pairs_->size());
    for (std::size_t i = 0; i < pairs_->size(); ++i) network.pairs.push_back(pairs_->at(i));
    return network;
}

OutputNetwork outputNetworkFromRun(const NetworkInput& input, const AdjustmentResult& adjustment,
                                   const AnalysisResult& analysis, const CofactorMatrix& qxx,
                                   crs::CrsTransform* transform) {
    // The returned copy does not refer to the temporary, which is destroyed afterwards.
    return RunOutputNetwork(input, adjustment, analysis, qxx, transform).withPairs();
}

} // namespace nexal
