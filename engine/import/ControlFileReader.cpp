// The control file (.EIN) and its echo in the report. Its layout is walked by
// import/ControlFileLayout; a point line holds the name in columns 1-11,
// then X, Y, Z in metres and the datum flag in free format within columns
// 12-80.
#include "import/ControlFileReader.h"

#include "import/ControlFileLayout.h"
#include "report/Banner.h"
#include "report/ControlEchoWriter.h"
#include "textio/RunFailure.h"

#include <cmath>
#include <string>

namespace nexal {

namespace {

// A point closer than this to the geocentre carries no usable approximate
// coordinates (the Earth's radius is about 6.4e6 m); the sessions supply them.
constexpr double kApproxMissingRadius = 5000000.0;

// Stop messages (the Ö of the first is Latin-1 0xD6, of the third DOS 0x99).
const char* const kStopPointCapacity = "ANZAHL DER PUNKTE ERH" "\xD6" "HEN";
const char* const kStopSessionCapacity = "ANZAHL DER SESSIONS      ";
const char* const kStopSessionPoints = "ANZAHL DER PUNKTE PRO SESSION ERH" "\x99" "HEN";
const char* const kStopSessionType = "FALSCHER SESSIONTYP";

// The line for standard error after the stop of a session beyond the
// capacity: what lets the run go on.
std::string sessionCapacityHint(int session, int points, int capacity) {
    return "session " + std::to_string(session) + " has " + std::to_string(points) +
           " points, the session storage holds " + std::to_string(capacity) +
           "; raise it with --max-session-points N (at most " +
           std::to_string(kSessionPointLimit) + ")";
}

// The control file's records as they are read, with their echo and the
// stops of the import.
class ImportRecords final : public ControlFileRecords {
public:
    ImportRecords(NetworkInput& run, const FreeFormatReader& control, ReportWriter& report,
                  std::span<const double> accuracyFactors)
        : run_(run), control_(control), report_(report), accuracyFactors_(accuracyFactors) {}

    void counts(int pointCount, int sessionCount) override {
        writeCounts(report_, pointCount, sessionCount);
        if (pointCount > run_.pointCapacity) throw RunStop(kStopPointCapacity);
        if (sessionCount > run_.sessionCapacity) throw RunStop(kStopSessionCapacity);
        run_.NetworkPointCount = pointCount;
        run_.SessionCount = sessionCount;
        writePointDirectoryHead(report_);
        run_.ApproxMissingCount = 0;
        run_.DatumPointCount = 0;
    }

    void pointLine(int i, const std::string& line) override {
        NetworkPoint& point = run_.points[static_cast<std::size_t>(i - 1)];
        point.approxMissing = 0;
        point.name = line.substr(0, kNameLength);
        readPointLineValues(line,
                            TextOrigin{control_.fileName(), control_.lineNumber(), kNameLength + 1},
                            point.x, point.y, point.z, point.datumFlag);
        if (std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z) <
            kApproxMissingRadius) {
            point.approxMissing = 1;
            ++run_.ApproxMissingCount;
        }
        if (point.datumFlag == kDatumValue) ++run_.DatumPointCount;
    }

    void pointLinesEnd() override {
        writePointDirectory(report_, run_.points);
        writeSessionDirectoryHead(report_);
        run_.ObservationCount = 0;
    }

    void sessionStart(int s) override { writeSessionNumber(report_, s); }

    void sessionHead(int s, const ControlSessionHead& head) override {
        SessionData& session = run_.sessions[static_cast<std::size_t>(s - 1)];
        session.pointCount = head.pointCount;
        session.sessionType = static_cast<SessionType>(head.sessionType);
        session.accuracyFactor = head.accuracyFactor;
        if (static_cast<std::size_t>(s) <= accuracyFactors_.size())
            session.accuracyFactor = accuracyFactors_[static_cast<std::size_t>(s - 1)];
        const int n = session.pointCount;
        writeSessionCounts(report_, session);
        if (n > run_.sessionPointCapacity)
            throw RunStop(kStopSessionPoints, "", sessionCapacityHint(s, n, run_.sessionPointCapacity));
        if (!session.absolute() && !session.relative()) throw RunStop(kStopSessionType);
        // A negative number of points describes no session; it would make the
        // observation count, and with it the redundancy, wrong.
        if (n < 0)
            throw RunStop("NUMBER OF POINTS OF SESSION " + std::to_string(s) + " IS NEGATIVE: " +
                          std::to_string(n) + " (" + control_.fileName() + ", line " +
                          std::to_string(control_.lineNumber()) + ")");
        // Counted only now that 0 <= n <= the capacity: 3n of a count far
        // beyond it would overflow before its stop.
        if (session.absolute())
            run_.ObservationCount += 3 * n;
        else
            // A relative session of n points gives the n - 1 baselines to its
            // last point; with no point at all it gives none (not -1).
            run_.ObservationCount += n > 0 ? 3 * n - 3 : 0;
    }

    void coordinateFilePath(int s, const std::string& field) override {
        SessionData& session = run_.sessions[static_cast<std::size_t>(s - 1)];
        session.coordinateFilePath = field;
        writeCoordinateFilePath(report_, session.coordinateFilePath);
    }

    void covarianceFilePath(int s, const std::string& field) override {
        SessionData& session = run_.sessions[static_cast<std::size_t>(s - 1)];
        session.covarianceFilePath = field;
        writeCovarianceFilePath(report_, session.covarianceFilePath);
    }

private:
    NetworkInput& run_;
    const FreeFormatReader& control_;
    ReportWriter& report_;
    std::span<const double> accuracyFactors_;
};

} // namespace

void readControlFile(NetworkInput& run, FreeFormatReader& control, ReportWriter& report,
                     std::span<const double> accuracyFactors) {
    writeBanner(report);
    ImportRecords records(run, control, report, accuracyFactors);
    walkControlFile(control, records);
}

} // namespace nexal
