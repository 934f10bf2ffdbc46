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
#include "textio/PathField.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <cmath>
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

// Reads the coordinate file, matches the points, documents them.
void readCoordinates(NetworkInput& run, ReportWriter& report, SessionData& session, int s,
                     const NameIndex& names) {
    const int n = session.pointCount;
    const bool relative = session.relative();
    const double scale = session.covarianceScale * session.accuracyFactor;

    FreeFormatReader file = openSessionFile(session.coordinateFilePath, "coordinate-file", s);
    for (int j = 1; j <= n; ++j) {
        const std::string line = file.readLine(80, "a session point line");
        std::string& name = session.pointNames[static_cast<std::size_t>(j - 1)];
        name = line.substr(0, kNameLength);
        double* observed = &session.observed[static_cast<std::size_t>(3 * (j - 1))];
        FreeFormatReader::readFromText(
            std::string_view(line).substr(kNameLength),
            {numberItem(observed[0], "the X coordinate of a session point"),
             numberItem(observed[1], "the Y coordinate of a session point"),
             numberItem(observed[2], "the Z coordinate of a session point")},
            TextOrigin{file.fileName(), file.lineNumber(), kNameLength + 1});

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
                if (session.matrix(k, k) < kMinimumVariance) {
                    writeNegativeVariance(report, j, c, session.matrix(k, k));
                    throw RunStop("");
                }
            }
        }
        const int k = 3 * (j - 1) + 1;
        const double sigmaX = std::sqrt(session.matrix(k, k)) * scale;
        const double sigmaY = std::sqrt(session.matrix(k + 1, k + 1)) * scale;
        const double sigmaZ = std::sqrt(session.matrix(k + 2, k + 2)) * scale;
        if (relative && j == n) writeReferencePointRule(report);
        writeSessionPoint(report, name, {observed[0], observed[1], observed[2]},
                          {sigmaX, sigmaY, sigmaZ});
    }
}

// C * (S*F/sigma0)^2 (plus the centring part, model/CentringErrors.h), then
// the inverse of the block the observations use.
void formWeightMatrix(const NetworkInput& run, ReportWriter& report, SessionData& session,
                      PivotWork& pivots, const SessionWeighting& weighting,
                      std::vector<double>& centring, bool referenceKernels) {
    const int order = 3 * session.pointCount;
    const double factor = session.covarianceScale * session.accuracyFactor / run.SigmaPrior;
    const double cofactorScale = factor * factor;
    for (double& element : session.sessionMatrix) element *= cofactorScale;
    const int inverted = session.relative() ? order - 3 : order;
    const auto at = [&](int r, int c) {
        return static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * static_cast<std::size_t>(inverted);
    };
    if (weighting.processorCofactors != nullptr) {
        std::vector<double> processor(at(0, std::max(inverted, 0)));
        for (int c = 0; c < inverted; ++c)
            for (int r = 0; r < inverted; ++r) processor[at(r, c)] = session.matrix(r + 1, c + 1);
        weighting.processorCofactors->push_back(std::move(processor));
    }
    centring.clear();
    if (weighting.centring != nullptr && weighting.centring->any() && inverted > 0) {
        centringCofactor(run, session, *weighting.centring, centring);
        for (int c = 0; c < inverted; ++c)
            for (int r = 0; r < inverted; ++r) session.matrix(r + 1, c + 1) += centring[at(r, c)];
    }
    if (weighting.centringCofactors != nullptr) weighting.centringCofactors->push_back(centring);
    if (inverted > 0) {
        PivotEvents events;
        invertSessionCovariance(session, inverted, referenceKernels, pivots, events);
        writePivotLines(report, events);
    }
}

} // namespace

void readSessionData(NetworkInput& run, ReportWriter& report, const RunControl& control,
                     const SessionWeighting& weighting) {
    writeSessionDataHead(report);

    NameIndex names;
    for (int w = 1; w <= run.NetworkPointCount; ++w)
        names[run.points[static_cast<std::size_t>(w - 1)].name].push_back(w);

    PivotWork pivots(run.largestSessionOrder());
    std::vector<double> centring;
    for (int s = 1; s <= run.SessionCount; ++s) {
        control.checkCancelled();
        SessionData& session = run.sessions[static_cast<std::size_t>(s - 1)];
        writeSessionDataNumber(report, s);
        readCovariance(session, s);
        readCoordinates(run, report, session, s, names);
        formWeightMatrix(run, report, session, pivots, weighting, centring, control.referenceKernels);
        control.step(s, run.SessionCount);
    }
    if (run.ApproxMissingCount >= 1) writeNewApproximations(report, run.points, run.NetworkPointCount);
}

} // namespace nexal
