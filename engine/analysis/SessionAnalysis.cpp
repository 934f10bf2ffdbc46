// Observation analysis of all sessions: residuals, redundancy and omega
// shares, session sigma, 3D point tests, gross errors, summary.
//
// References:
//  [B]  Baarda, A testing procedure for use in geodetic networks, 1968
//       (B-method: critical values of tests of different dimension that
//       detect the same non-centrality with the same power).
//  [F]  Foerstner, Reliability and discernability of extended Gauss-Markov
//       models, DGK A 98, 1983 (multi-dimensional outlier tests).
//  [N]  Niemeier, Ausgleichungsrechnung, 2nd ed., 2008, ch. 12-13.
#include "analysis/SessionAnalysis.h"

#include "geodesy/LocalFrame.h"
#include "linalg/MatrixKernels.h"
#include "model/SessionDesign.h"
#include "stats/CriticalValue.h"
#include "textio/ParallelIndices.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nexal {

namespace {

// Redundancy shares at or below these count as "no redundancy of its own".
constexpr double kAbsoluteShareLimit = 1.0e-18;
constexpr double kRelativeShareLimit = 1.0e-12;


std::size_t index(int oneBased) {
    return static_cast<std::size_t>(oneBased - 1);
}

// Work storage of one thread of the phase, allocated once for the largest
// session (its 3n is the leading dimension `ld` of the m x m work
// matrices); z and displacement (3 NP each) only where each group's effect
// is formed alone.
struct PhaseWork {
    PhaseWork(int unknowns, int ld)
        : ld(ld),
          cofactor(static_cast<std::size_t>(ld) * ld),
          redundancy(static_cast<std::size_t>(ld) * ld),
          residuals(static_cast<std::size_t>(ld)),
          weightedResiduals(static_cast<std::size_t>(ld)),
          z(static_cast<std::size_t>(unknowns)), displacement(static_cast<std::size_t>(unknowns)),
          pivots(3) {}
    int ld;
    std::vector<double> cofactor;    // Q^, then P Qvv P (at least its 3 x 3 diagonal blocks)
    std::vector<double> redundancy;  // Q^ P, then I - Q^ P
    std::vector<double> residuals;
    std::vector<double> weightedResiduals;
    std::vector<double> z;
    std::vector<double> displacement;
    PivotWork pivots;
};

struct Phase {
    const NetworkInput& input;
    const AdjustmentResult& adjustment;
    const CofactorMatrix& qxx;
    const CofactorProducts& products;
    PointTestCriticalValues critical;
    // Each rejected group's effect formed as the group is tested; false: the
    // caller forms them in blocks (GrossEffectBlocks) and completes the records.
    bool effectsOneByOne;
    // The literal reference kernels: plain products also for large sessions.
    bool referenceKernels;

    SessionAnalysisResult analyseSession(int s, PhaseWork& work) const;
    GrossErrorRecord grossErrorRecord(const PointTest& test, const GrossErrorEffect& effect,
                                      const std::array<double, 3>& position) const;
};

GrossErrorRecord Phase::grossErrorRecord(const PointTest& test, const GrossErrorEffect& effect,
                                         const std::array<double, 3>& position) const {
    GrossErrorRecord record;
    record.grossError = test.grossError;
    record.effect = effect;
    record.pointName = record.effect.point >= 1 ? input.points[index(record.effect.point)].name
                                                : std::string(kNameLength, ' ');
    const auto& g = record.grossError;
    const auto& d = record.effect.components;
    record.grossErrorLocal = localVector(position[0], position[1], position[2], g[0], g[1], g[2]);
    record.effectLocal = localVector(position[0], position[1], position[2], d[0], d[1], d[2]);
    return record;
}

SessionAnalysisResult Phase::analyseSession(int s, PhaseWork& work) const {
    const SessionData& session = input.sessions[index(s)];
    SessionAnalysisResult result;
    result.session = s;
    result.relative = session.relative();
    const bool relative = result.relative;

    // Residuals: adjusted minus observed.
    const SessionDesign design = sessionDesign(session);
    const int m = design.observationCount;
    const int n = session.pointCount;
    auto& v = work.residuals;
    std::fill(v.begin(), v.end(), 0.0);
    std::fill(work.weightedResiduals.begin(), work.weightedResiduals.end(), 0.0);
    auto adjusted = [&](int k) -> const std::array<double, 3>& {
        return adjustment.adjusted[index(k)];
    };
    const double* observed = session.observed.data();
    for (int p = 1; p <= design.groupCount; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        const auto& point = adjusted(design.point[index(p)]);
        if (!relative) {
            v[i] = point[0] - observed[i];
            v[i + 1] = point[1] - observed[i + 1];
            v[i + 2] = point[2] - observed[i + 2];
        } else {
            const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
            const auto& reference = adjusted(design.reference);
            v[i] = (point[0] - reference[0]) - (observed[i] - observed[r]);
            v[i + 1] = (point[1] - reference[1]) - (observed[i + 1] - observed[r + 1]);
            v[i + 2] = (point[2] - reference[2]) - (observed[i + 2] - observed[r + 2]);
        }
    }

    if (m > 0) {
        products.observationCofactor(design, qxx, work.cofactor.data(), work.ld);
        result.shares = sessionRedundancy(m, session.sessionMatrix.data(), session.matrixLd, v.data(),
                                          work.cofactor.data(), work.redundancy.data(), work.ld,
                                          work.weightedResiduals.data(),
                                          blockedSessionKernels(n, referenceKernels));
    }
    result.sigma = sessionSigma(result.shares.omegaShare, result.shares.redundancyShare,
                                adjustment.redundancy, adjustment.sigmaPrior, relative);

    result.groups.resize(static_cast<std::size_t>(design.groupCount));
    for (int p = 1; p <= design.groupCount; ++p) {
        GroupAnalysis& group = result.groups[index(p)];
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        // The 3D test of group p from its block of P Qvv P and its elements of P v.
        const double* block = work.cofactor.data() + i + i * work.ld;
        group.test = pointTest3D(block, work.ld, work.weightedResiduals.data() + i,
                                 adjustment.residualSquareSum, adjustment.redundancy,
                                 adjustment.sigmaPrior, work.pivots, group.pivots);
        group.controlled = group.test.controlled();
        group.rejected = groupRejected(group.test, critical);
        group.residuals = {v[i], v[i + 1], v[i + 2]};
        if (!relative) {
            // the observed position of the point
            group.position = {observed[i], observed[i + 1], observed[i + 2]};
            group.adjusted = {observed[i] + v[i], observed[i + 1] + v[i + 1],
                              observed[i + 2] + v[i + 2]};
        } else {
            const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
            const auto& end = adjusted(design.point[index(p)]);
            const auto& reference = adjusted(design.reference);
            const double dxAdjusted = end[0] - reference[0];
            const double dyAdjusted = end[1] - reference[1];
            const double dzAdjusted = end[2] - reference[2];
            group.baselineLength = std::sqrt(dxAdjusted * dxAdjusted + dyAdjusted * dyAdjusted +
                                             dzAdjusted * dzAdjusted);
            // the adjusted position of the baseline's end point
            group.position = end;
            group.adjusted = {(observed[i] - observed[r]) + v[i],
                              (observed[i + 1] - observed[r + 1]) + v[i + 1],
                              (observed[i + 2] - observed[r + 2]) + v[i + 2]};
        }
        const auto& position = group.position;
        group.residualsLocal =
            localVector(position[0], position[1], position[2], v[i], v[i + 1], v[i + 2]);
        if (group.rejected && effectsOneByOne) {
            const GrossErrorEffect effect = grossErrorEffect(
                design, session.sessionMatrix.data(), session.matrixLd, p, group.test.grossError,
                qxx, input.NetworkPointCount, products, work.z.data(), work.displacement.data());
            group.grossError = grossErrorRecord(group.test, effect, position);
        }
    }
    return result;
}

// The effects of the rejected groups of analysed sessions, formed in blocks
// of columns (CofactorMatrix::multiplyBlock) and entered in their records,
// then the sessions appended to the result in order. A session is appended
// only with every one of its records complete, so that a run cancelled
// between blocks keeps whole sessions, as between sessions.
class GrossEffectBlocks {
public:
    GrossEffectBlocks(const Phase& phase, bool blocks, int columns)
        : phase_(phase), blocks_(blocks),
          blockColumns_(columns > 0 ? columns
                                    : grossErrorBlockColumns(3 * phase.input.NetworkPointCount)) {}

    // Sessions waiting for their effects, and whether a block is full.
    void add(SessionAnalysisResult session) {
        for (const GroupAnalysis& group : session.groups) pendingGroups_ += group.rejected ? 1 : 0;
        pending_.push_back(std::move(session));
    }
    bool full() const { return pendingGroups_ >= blockColumns_; }

    // Forms the effects in whole blocks and appends the sessions they
    // complete; `all`: also the last, partial block, and every session.
    void flush(const RunControl& control, AnalysisResult& result, bool all) {
        std::size_t complete = pending_.size();
        if (blocks_ && pendingGroups_ > 0) {
            struct Column {
                std::size_t session;
                int group;  // 1-based
            };
            std::vector<Column> columns;
            for (std::size_t s = 0; s < pending_.size(); ++s)
                for (std::size_t g = 0; g < pending_[s].groups.size(); ++g)
                    if (pending_[s].groups[g].rejected && !pending_[s].groups[g].grossError)
                        columns.push_back({s, static_cast<int>(g) + 1});
            const int unknowns = 3 * phase_.input.NetworkPointCount;
            const auto n = static_cast<std::size_t>(unknowns);
            const auto width = static_cast<std::size_t>(blockColumns_);
            for (std::size_t first = 0; first < columns.size(); first += width) {
                if (!all && columns.size() - first < width) {
                    // a partial block waits for the groups of the next sessions
                    complete = columns[first].session;
                    break;
                }
                if (first > 0 && control.cancelled()) {
                    // the sessions before the first one left without its effect
                    append(columns[first].session, result);
                    control.checkCancelled();
                }
                const int count = static_cast<int>(std::min(width, columns.size() - first));
                block_.resize(n * static_cast<std::size_t>(count));
                rows_.resize(static_cast<std::size_t>(count));
                for (int c = 0; c < count; ++c) {
                    const Column& column = columns[first + static_cast<std::size_t>(c)];
                    const SessionAnalysisResult& analysed = pending_[column.session];
                    const SessionData& session = phase_.input.sessions[index(analysed.session)];
                    grossErrorRightHandSide(sessionDesign(session), session.sessionMatrix.data(),
                                            session.matrixLd, column.group,
                                            analysed.groups[index(column.group)].test.grossError,
                                            unknowns, block_.data() + n * static_cast<std::size_t>(c),
                                            rows_[static_cast<std::size_t>(c)]);
                }
                phase_.qxx.multiplyBlock(block_.data(), count,
                                         std::span<const std::vector<int>>(rows_.data(), rows_.size()));
                for (int c = 0; c < count; ++c) {
                    const Column& column = columns[first + static_cast<std::size_t>(c)];
                    GroupAnalysis& group = pending_[column.session].groups[index(column.group)];
                    group.grossError = phase_.grossErrorRecord(
                        group.test,
                        largestDisplacement(block_.data() + n * static_cast<std::size_t>(c),
                                            phase_.input.NetworkPointCount),
                        group.position);
                }
            }
        }
        append(complete, result);
    }

private:
    // Appends the first `count` pending sessions, summing their shares in order.
    void append(std::size_t count, AnalysisResult& result) {
        for (std::size_t s = 0; s < count; ++s) {
            result.omegaSum += pending_[s].shares.omegaShare;
            result.redundancySum += pending_[s].shares.redundancyShare;
            result.sessions.push_back(std::move(pending_[s]));
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
        pendingGroups_ = 0;
        for (const SessionAnalysisResult& session : pending_)
            for (const GroupAnalysis& group : session.groups)
                pendingGroups_ += group.rejected && !group.grossError ? 1 : 0;
    }

    const Phase& phase_;
    bool blocks_;
    int blockColumns_;
    std::vector<SessionAnalysisResult> pending_;
    int pendingGroups_ = 0;
    std::vector<double> block_;
    std::vector<std::vector<int>> rows_;
};

}  // namespace

PointTestCriticalValues pointTestCriticalValues(int redundancy) {
    PointTestCriticalValues critical;
    if (redundancy > 0)
        critical.prior =
            KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, 3, redundancy, 1.0)
                .c2Or(critical.prior);
    if (redundancy > 3)
        critical.posterior = KRITWERT(TestSignificanceLevel, TestPower, 1, KnownVarianceDegrees, 3,
                                      redundancy - 3, 1.0)
                                 .c2Or(critical.posterior);
    return critical;
}

double sessionSigma(double omegaShare, double redundancyShare, int redundancy, double sigmaPrior,
                    bool relative) {
    const double limit = relative ? kRelativeShareLimit : kAbsoluteShareLimit;
    if (std::fabs(redundancyShare) > limit && redundancy > 0)
        return std::sqrt(std::fabs(omegaShare / redundancyShare));
    return sigmaPrior;
}

namespace {

void analyse(const NetworkInput& input, const AdjustmentResult& adjustment,
             const CofactorMatrix& qxx, const CofactorProducts& products,
             const RunControl& control, bool literal, AnalysisResult& result) {
    const int unknowns = 3 * input.NetworkPointCount;
    const bool blocks = control.grossErrorBlocks && !literal;
    // The literal products keep their design matrix in the object: one thread.
    const int threads = literal ? 1 : std::max(1, control.threads);
    const Phase phase{input, adjustment, qxx, products,
                      pointTestCriticalValues(adjustment.redundancy), !blocks, literal};
    std::vector<PhaseWork> work;
    for (int t = 0; t < threads; ++t)
        work.emplace_back(blocks ? 0 : unknowns, input.largestSessionOrder());
    result = AnalysisResult{};
    result.critical = phase.critical;
    GrossEffectBlocks effects(phase, blocks, control.grossErrorBlockColumns);
    std::vector<int> wave;
    std::vector<SessionAnalysisResult> analysed;
    for (int first = 1; first <= input.SessionCount; first += kSessionsPerWave) {
        control.checkCancelled();
        const int last = std::min(input.SessionCount, first + kSessionsPerWave - 1);
        wave.clear();
        for (int s = first; s <= last; ++s) {
            const SessionData& session = input.sessions[index(s)];
            if (session.absolute() || session.relative()) wave.push_back(s);
        }
        analysed.assign(wave.size(), SessionAnalysisResult{});
        const IndexFailure failure = forEachIndex(
            static_cast<int>(wave.size()), threads, [&](int i, int worker) {
                analysed[static_cast<std::size_t>(i)] =
                    phase.analyseSession(wave[static_cast<std::size_t>(i)],
                                         work[static_cast<std::size_t>(worker)]);
            });
        const std::size_t done =
            failure.index < 0 ? analysed.size() : static_cast<std::size_t>(failure.index);
        for (std::size_t i = 0; i < done; ++i) effects.add(std::move(analysed[i]));
        if (failure.index >= 0) {
            // the sessions before the one that failed are kept, as a stop
            // between sessions keeps them
            effects.flush(control, result, true);
            std::rethrow_exception(failure.error);
        }
        if (effects.full() || last == input.SessionCount)
            effects.flush(control, result, last == input.SessionCount);
        control.step(last, input.SessionCount);
    }
    effects.flush(control, result, true);
    result.complete = true;
}

}  // namespace

void analyseSessions(const NetworkInput& input, const AdjustmentResult& adjustment,
                     const CofactorMatrix& qxx, const CofactorProducts& products,
                     const RunControl& control, AnalysisResult& result) {
    analyse(input, adjustment, qxx, products, control, &products != &sessionBlockProducts(),
            result);
}

void analyseSessions(const NetworkInput& input, const AdjustmentResult& adjustment,
                     const CofactorMatrix& qxx, const RunControl& control, AnalysisResult& result) {
    if (control.referenceKernels) {
        const FullWidthProducts literal(3 * input.NetworkPointCount, input.largestSessionOrder());
        analyse(input, adjustment, qxx, literal, control, true, result);
    } else {
        analyse(input, adjustment, qxx, sessionBlockProducts(), control, false, result);
    }
}

}  // namespace nexal
