// Session data: every session's covariance file and coordinate file.
//
// A session holds the Earth-centred X, Y, Z (metres) of its n points and the
// full 3n x 3n covariance matrix C of these coordinates, scaled by the file's
// covariance scale S and the session's accuracy factor F: the variances are
// C(k,k)*S^2*F^2. Divided by the a-priori variance of unit weight sigma0^2
// they become cofactors, and their inverse is the weight matrix
//     P = (C * (S*F/sigma0)^2)^-1.
// An absolute session is used as its 3n observed coordinates; a relative
// session as the 3(n-1) coordinate differences of points 1..n-1 from its
// last point, so only the leading (3n-3) x (3n-3) block of C is inverted
// (the covariance of the differences when the file holds
// cov([x_i - x_n; x_n]), as relative solutions are delivered).
//
// Square roots of negative variances are not tested beyond the diagonal
// test of relative sessions: as everywhere in the engine, std::sqrt gives
// NaN, which the report shows as "NaN" in the field; nothing traps.
#include "import/SessionDataReader.h"

#include "linalg/MatrixKernels.h"
#include "model/SessionInversion.h"
#include "report/PivotLines.h"
#include "report/SessionDataEchoWriter.h"
#include "textio/FreeFormatReader.h"
#include "textio/ParallelIndices.h"
#include "textio/PathField.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace nexal {

namespace {

// Below this a diagonal element of a relative session's covariance matrix is
// not a variance (it also catches zero and negative values).
constexpr double kMinimumVariance = 1e-16;

const char* const kStopUnknownPoint = "Programmstop";

using NameIndex = std::unordered_map<std::string, std::vector<int>>;

FreeFormatReader openSessionFile(const std::string& pathField, const char* what, int s) {
    const std::string path = trimmedPath(pathField);
    if (path.empty())
        throw InputFailure("session " + std::to_string(s) + ": the control file gives no " + what +
                           " path");
    return FreeFormatReader(path);
}

void readCovariance(SessionData& session, int sessionNumber) {
    const int order = 3 * session.pointCount;
    FreeFormatReader file = openSessionFile(session.covarianceFilePath, "covariance-file", sessionNumber);
    file.readValues({numberItem(session.covarianceScale, "the covariance scale")});
    std::vector<double> row(static_cast<std::size_t>(order));
    for (int k = 1; k <= order; ++k) {
        const std::string what = "row " + std::to_string(k) + " of the covariance matrix of session " +
                                 std::to_string(sessionNumber);
        file.readNumbers(row, what);
        for (int l = 1; l <= order; ++l) session.matrix(k, l) = row[static_cast<std::size_t>(l - 1)];
    }
}

// A session's files as parsed on a worker thread, before anything of it is
// matched or written: what the in-order pass needs to echo the session, to
// stop where the sequential reading stopped, and to write its pivot lines.
struct ParsedSession {
    // The failure of the reading and where it happened: before the
    // coordinate file (the covariance file), or at session point
    // `failedPoint` (1-based; its line, or the opening of the file at 1).
    std::exception_ptr failure;
    bool covarianceFailed = false;
    int failedPoint = 0;
    // The diagonal of C as read, before it is scaled and inverted: the
    // variance test of relative sessions and the echoed sigmas.
    std::vector<double> diagonal;
    // The weight matrix's pivot events and the processor part, when the
    // weight matrix was formed on the worker.
    bool weighted = false;
    PivotEvents pivots;
    std::vector<double> processor;
};

// The coordinate file's point lines into the session's names and observed
// coordinates; a failure is kept with the point it happened at.
void parseCoordinates(SessionData& session, int s, ParsedSession& parsed) {
    int j = 1;
    try {
        FreeFormatReader file = openSessionFile(session.coordinateFilePath, "coordinate-file", s);
        for (; j <= session.pointCount; ++j) {
            const std::string line = file.readLine(80, "a session point line");
            session.pointNames[static_cast<std::size_t>(j - 1)] = line.substr(0, kNameLength);
            double* observed = &session.observed[static_cast<std::size_t>(3 * (j - 1))];
            FreeFormatReader::readFromText(
                std::string_view(line).substr(kNameLength),
                {numberItem(observed[0], "the X coordinate of a session point"),
                 numberItem(observed[1], "the Y coordinate of a session point"),
                 numberItem(observed[2], "the Z coordinate of a session point")},
                TextOrigin{file.fileName(), file.lineNumber(), kNameLength + 1});
        }
    } catch (...) {
        parsed.failure = std::current_exception();
        parsed.failedPoint = j;
    }
}

// Matches the session's points as parsed, documents them and stops where
// the reading failed or a name is unknown.
void matchCoordinates(NetworkInput& run, ReportWriter& report, SessionData& session, int s,
                      const NameIndex& names, const ParsedSession& parsed) {
    const int n = session.pointCount;
    const bool relative = session.relative();
    const double scale = session.covarianceScale * session.accuracyFactor;
    const auto variance = [&](int k) { return parsed.diagonal[static_cast<std::size_t>(k - 1)]; };

    for (int j = 1; j <= n; ++j) {
        if (parsed.failure && j == parsed.failedPoint) std::rethrow_exception(parsed.failure);
        const std::string& name = session.pointNames[static_cast<std::size_t>(j - 1)];
        const double* observed = &session.observed[static_cast<std::size_t>(3 * (j - 1))];

        // Every network point of that name gets the observed coordinates when
        // it has no approximate ones; the last of them is the one observed.
        const auto match = names.find(name);
        if (match == names.end()) {
            writeUnknownSessionPoint(report, s, name);
            throw RunStop(kStopUnknownPoint);
        }
        for (int w : match->second) {
            NetworkPoint& point = run.points[static_cast<std::size_t>(w - 1)];
            session.pointIndex[static_cast<std::size_t>(j - 1)] = w;
            if (point.approxMissing == 1) {
                point.x = observed[0];
                point.y = observed[1];
                point.z = observed[2];
            }
        }

        if (relative && j < n) {
            for (int c = 0; c < 3; ++c) {
                const int k = 3 * (j - 1) + c + 1;
                if (variance(k) < kMinimumVariance) {
                    writeNegativeVariance(report, j, c, variance(k));
                    throw RunStop("");
                }
            }
        }
        const int k = 3 * (j - 1) + 1;
        const double sigmaX = std::sqrt(variance(k)) * scale;
        const double sigmaY = std::sqrt(variance(k + 1)) * scale;
        const double sigmaZ = std::sqrt(variance(k + 2)) * scale;
        if (relative && j == n) writeReferencePointRule(report);
        writeSessionPoint(report, name, {observed[0], observed[1], observed[2]},
                          {sigmaX, sigmaY, sigmaZ});
    }
    // A session of no points still opens its coordinate file.
    if (parsed.failure) std::rethrow_exception(parsed.failure);
}

// The centring part needs the points' approximate coordinates as they stand
// when the session is read (a point without approximate coordinates takes
// each session's observed ones in turn): with it, the weight matrices are
// formed in order on the calling thread.
bool weightsInOrder(const SessionWeighting& weighting) {
    return weighting.centring != nullptr && weighting.centring->any();
}

// C * (S*F/sigma0)^2 (plus the centring part, model/CentringErrors.h), then
// the inverse of the block the observations use; its pivot events are
// returned for the report, the processor part kept in `processor` when asked.
PivotEvents formWeightMatrix(const NetworkInput& run, SessionData& session, PivotWork& pivots,
                             const SessionWeighting& weighting, std::vector<double>* processor,
                             std::vector<double>& centring, bool referenceKernels) {
    const int order = 3 * session.pointCount;
    const double factor = session.covarianceScale * session.accuracyFactor / run.SigmaPrior;
    const double cofactorScale = factor * factor;
    for (double& element : session.sessionMatrix) element *= cofactorScale;
    const int inverted = session.relative() ? order - 3 : order;
    const auto at = [&](int r, int c) {
        return static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(inverted);
    };
    if (processor != nullptr) {
        processor->assign(at(0, std::max(inverted, 0)), 0.0);
        for (int c = 0; c < inverted; ++c)
            for (int r = 0; r < inverted; ++r)
                (*processor)[at(r, c)] = session.matrix(r + 1, c + 1);
    }
    centring.clear();
    if (weightsInOrder(weighting) && inverted > 0) {
        centringCofactor(run, session, *weighting.centring, centring);
        for (int c = 0; c < inverted; ++c)
            for (int r = 0; r < inverted; ++r) session.matrix(r + 1, c + 1) += centring[at(r, c)];
    }
    PivotEvents events;
    invertSessionCovariance(session, inverted, referenceKernels, pivots, events);
    return events;
}

} // namespace

void readSessionData(NetworkInput& run, ReportWriter& report, const RunControl& control,
                     const SessionWeighting& weighting) {
    writeSessionDataHead(report);

    NameIndex names;
    for (int w = 1; w <= run.NetworkPointCount; ++w)
        names[run.points[static_cast<std::size_t>(w - 1)].name].push_back(w);

    // Files are read, parsed and (without centring) their weight matrices
    // formed on the worker threads, a wave of sessions at a time, each into
    // its own session; then, in session order on this thread, the points
    // are matched, the echo and the pivot lines written and any failure
    // raised where the sequential reading raised it. A later session's
    // failure is never seen before an earlier session's stop.
    const bool inOrder = weightsInOrder(weighting);
    const bool keepProcessor = weighting.processorCofactors != nullptr;
    const int threads = std::max(1, control.threads);
    const int order = run.largestSessionOrder();
    std::vector<PivotWork> pivots;
    std::vector<std::vector<double>> centring(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) pivots.emplace_back(order);
    std::vector<ParsedSession> parsed;
    for (int first = 1; first <= run.SessionCount; first += kSessionsPerWave) {
        const int last = std::min(run.SessionCount, first + kSessionsPerWave - 1);
        const int count = last - first + 1;
        parsed.assign(static_cast<std::size_t>(count), ParsedSession{});
        // The files' failures are kept per session; what else a worker meets
        // (storage) is raised when its session's turn comes.
        const IndexFailure failure = forEachIndex(count, threads, [&](int i, int worker) {
            const int s = first + i;
            SessionData& session = run.sessions[static_cast<std::size_t>(s - 1)];
            ParsedSession& result = parsed[static_cast<std::size_t>(i)];
            try {
                readCovariance(session, s);
            } catch (...) {
                result.failure = std::current_exception();
                result.covarianceFailed = true;
                return;
            }
            const int sessionOrder = 3 * session.pointCount;
            result.diagonal.resize(static_cast<std::size_t>(sessionOrder));
            for (int k = 1; k <= sessionOrder; ++k)
                result.diagonal[static_cast<std::size_t>(k - 1)] = session.matrix(k, k);
            parseCoordinates(session, s, result);
            if (result.failure || inOrder) return;
            result.pivots = formWeightMatrix(run, session, pivots[static_cast<std::size_t>(worker)],
                                             weighting, keepProcessor ? &result.processor : nullptr,
                                             centring[static_cast<std::size_t>(worker)],
                                             control.referenceKernels);
            result.weighted = true;
        });
        for (int s = first; s <= last; ++s) {
            control.checkCancelled();
            if (failure.index == s - first) std::rethrow_exception(failure.error);
            SessionData& session = run.sessions[static_cast<std::size_t>(s - 1)];
            ParsedSession& result = parsed[static_cast<std::size_t>(s - first)];
            writeSessionDataNumber(report, s);
            if (result.covarianceFailed) std::rethrow_exception(result.failure);
            matchCoordinates(run, report, session, s, names, result);
            if (!result.weighted)
                result.pivots = formWeightMatrix(run, session, pivots.front(), weighting,
                                                 keepProcessor ? &result.processor : nullptr,
                                                 centring.front(), control.referenceKernels);
            if (keepProcessor) weighting.processorCofactors->push_back(std::move(result.processor));
            if (weighting.centringCofactors != nullptr)
                weighting.centringCofactors->push_back(result.weighted ? std::vector<double>()
                                                                       : centring.front());
            writePivotLines(report, result.pivots);
            control.step(s, run.SessionCount);
        }
    }
    if (run.ApproxMissingCount >= 1) writeNewApproximations(report, run.points, run.NetworkPointCount);
}

} // namespace nexal
