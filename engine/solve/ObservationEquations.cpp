#include "solve/ObservationEquations.h"

#include "linalg/MatrixKernels.h"
#include "model/SessionDesign.h"
#include "solve/SessionAccumulation.h"
#include "textio/ParallelIndices.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace nexal {

namespace {

SessionReduction reduce(const NetworkInput& input, const SessionData& session) {
    SessionReduction result;
    const std::size_t points = static_cast<std::size_t>(std::max(session.pointCount, 0));
    result.reduced.assign(3 * points, 0.0);
    result.baselineLength.assign(points, 0.0);
    auto& reduced = result.reduced;
    auto pointOf = [&](int p) -> const NetworkPoint& {
        return input.points[static_cast<std::size_t>(session.pointIndex[static_cast<std::size_t>(p - 1)] - 1)];
    };
    if (session.absolute()) {
        for (int p = 1; p <= session.pointCount; ++p) {
            const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
            const NetworkPoint& point = pointOf(p);
            reduced[i] = session.observed[i] - point.x;
            reduced[i + 1] = session.observed[i + 1] - point.y;
            reduced[i + 2] = session.observed[i + 2] - point.z;
        }
        return result;
    }
    const int n = session.pointCount;
    if (n < 2) return result;
    const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
    const NetworkPoint& reference = pointOf(n);
    for (int p = 1; p <= n - 1; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        const NetworkPoint& point = pointOf(p);
        const double dX = session.observed[i] - session.observed[r];
        const double dY = session.observed[i + 1] - session.observed[r + 1];
        const double dZ = session.observed[i + 2] - session.observed[r + 2];
        reduced[i] = dX - (point.x - reference.x);
        reduced[i + 1] = dY - (point.y - reference.y);
        reduced[i + 2] = dZ - (point.z - reference.z);
        result.baselineLength[static_cast<std::size_t>(p - 1)] = std::sqrt(dX * dX + dY * dY + dZ * dZ);
    }
    return result;
}

// The literal form: the session's design matrix A in full width (m x 3NP,
// leading dimension the largest session's 3n) and the products A^T*P*A, A^T*P*l with ATPA/ATPL
// over all 3NP columns. Quartic in the network size; the reference for the
// block accumulation. The +1 and -1 of a baseline are added, not assigned,
// so that a baseline from a point to itself (the reference point's name
// repeated in its own session) gets a zero row: its observation does not
// depend on the coordinates.
struct LiteralAccumulation {
    LiteralAccumulation(int coordinates, int designLd)
        : columns(coordinates),
          designLd(designLd),
          design(static_cast<std::size_t>(designLd) * std::max(coordinates, 1)),
          normalBlock(static_cast<std::size_t>(std::max(coordinates, 1)) * std::max(coordinates, 1)),
          rhsBlock(static_cast<std::size_t>(std::max(coordinates, 1))) {}

    void add(NormalEquationSink& sink, const SessionData& session,
             const SessionDesign& sessionDesign, const double* reduced) {
        const int m = sessionDesign.observationCount;
        MNULL(design.data(), designLd, columns);
        for (int row = 1; row <= m; ++row) {
            design[static_cast<std::size_t>(row - 1) +
                   static_cast<std::size_t>(sessionDesign.plusUnknown(row) - 1) * designLd] += 1.0;
            if (sessionDesign.reference != 0)
                design[static_cast<std::size_t>(row - 1) +
                       static_cast<std::size_t>(sessionDesign.minusUnknown(row) - 1) *
                           designLd] -= 1.0;
        }
        ATPA(design.data(), designLd, columns, session.sessionMatrix.data(),
             session.matrixLd, normalBlock.data(), columns, 1, m, 1, columns, 1, m, 2);
        ATPL(design.data(), designLd, columns, session.sessionMatrix.data(),
             session.matrixLd, reduced, m, rhsBlock.data(), columns, 1, m, 1, columns, 1, m, 1, 2);
        sink.addFullWidth(normalBlock.data(), columns, rhsBlock.data(), columns);
    }

    int columns;
    int designLd;
    std::vector<double> design, normalBlock, rhsBlock;
};

// What a session contributes, formed on a worker thread: its reduced
// observations, its design, P l and l^T P l.
struct PreparedSession {
    bool observes = false;  // absolute or relative: the others contribute nothing
    SessionReduction reduction;
    SessionDesign design;
    std::vector<double> weighted;
    double quadratic = 0.0;
};

void prepare(const NetworkInput& input, const SessionData& session, PreparedSession& prepared) {
    if (!session.absolute() && !session.relative()) return;
    prepared.observes = true;
    prepared.reduction = reduce(input, session);
    prepared.design = sessionDesign(session);
    const int m = prepared.design.observationCount;
    if (m <= 0) return;
    const double* reduced = prepared.reduction.reduced.data();
    prepared.weighted.resize(static_cast<std::size_t>(m));
    weightedObservations(prepared.design, session.sessionMatrix.data(), session.matrixLd, reduced,
                         prepared.weighted.data());
    XTAX(m, session.sessionMatrix.data(), reduced, prepared.quadratic, session.matrixLd);
}

} // namespace

// The sessions are prepared a wave at a time on the worker threads; the
// sink receives them, and l^T P l is summed, in session order on the
// calling thread, so the sums keep their bits for any number of threads.
void formObservationEquations(const NetworkInput& input, NormalEquationSink& sink,
                              const RunControl& control, ObservationEquationsResult& result) {
    result.sessions.clear();
    result.sessions.reserve(static_cast<std::size_t>(input.SessionCount));
    result.weightedSquareSum = 0.0;
    std::unique_ptr<LiteralAccumulation> literal;
    if (control.referenceKernels)
        literal = std::make_unique<LiteralAccumulation>(3 * input.NetworkPointCount,
                                                        input.largestSessionOrder());
    std::vector<PreparedSession> wave;
    for (int first = 1; first <= input.SessionCount; first += kSessionsPerWave) {
        const int last = std::min(input.SessionCount, first + kSessionsPerWave - 1);
        wave.assign(static_cast<std::size_t>(last - first + 1), PreparedSession{});
        const IndexFailure failure =
            forEachIndex(last - first + 1, std::max(1, control.threads), [&](int i, int) {
                prepare(input, input.sessions[static_cast<std::size_t>(first + i - 1)],
                        wave[static_cast<std::size_t>(i)]);
            });
        const int ready = failure.index < 0 ? last : first + failure.index - 1;
        for (int s = first; s <= ready; ++s) {
            control.checkCancelled();
            const SessionData& session = input.sessions[static_cast<std::size_t>(s - 1)];
            PreparedSession& prepared = wave[static_cast<std::size_t>(s - first)];
            result.sessions.push_back(std::move(prepared.reduction));
            if (!prepared.observes) continue;
            if (prepared.design.observationCount > 0) {
                if (literal)
                    literal->add(sink, session, prepared.design,
                                 result.sessions.back().reduced.data());
                else
                    addSessionToSink(prepared.design, session.sessionMatrix.data(),
                                     session.matrixLd, prepared.weighted.data(), sink);
                result.weightedSquareSum += prepared.quadratic;
            }
            control.step(s, input.SessionCount);
        }
        if (failure.index >= 0) std::rethrow_exception(failure.error);
    }
}

} // namespace nexal
