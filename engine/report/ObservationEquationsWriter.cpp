/*
 * Writes the section of observation abstracts: the section head, then a numbered header for each
 * reduced session and its observed values beside the reduced observations L - L0 from
 * SessionReduction. Absolute sessions print one three-line record per point. Relative sessions
 * print one three-line record per baseline, from the session's last point to each other point. The
 * session number is the 1-based position of the reduction, matched to input.sessions by index.
 */
#include "report/ObservationEquationsWriter.h"

#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"
#include "textio/SectionHead.h"

#include <string>

namespace nexal {

namespace {

const char* const kSectionTitle = "ABRISSE " "\x9A" "BER DIE EINZELNEN SESSION-GRUPPEN         ";
const char* const kEquals31 = " ===============================";
const std::string kDashes45 = " " + std::string(44, '-');
const std::string kDashes70 = " " + std::string(69, '-');
const char* const kAbsoluteColumns = " PKT-NUMMER    BEOB.KOORDINATEN    (L-Lo)";
const char* const kRelativeColumns =
    " VON         NACH          BASELINE (m)    BEOB.KOORD.DIFF.    (L-LO)";

void writeAbsolute(ReportWriter& report, const SessionData& session, int s,
                   const SessionReduction& reduction) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat text("(A)");
    static const RecordFormat pointRecord(
        "(1X,A11,F15.4,F15.4,/,12X,F15.4,F15.4,/,12X,F15.4,F15.4)");
    const auto& reduced = reduction.reduced;
    report.write(blankThenText, {kEquals31});
    report.write(textInteger, {" ABSOLUTE SESSION-NR. ", s});
    report.write(text, {kEquals31});
    report.write(text, {kDashes45});
    report.write(text, {kAbsoluteColumns});
    report.write(text, {kDashes45});
    for (int p = 1; p <= session.pointCount; ++p) {
        // Observations are stored as X, Y, Z per point: point 2 reads indices 3, 4 and 5.
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        report.write(pointRecord, {session.pointNames[static_cast<std::size_t>(p - 1)],
                                   session.observed[i], reduced[i], session.observed[i + 1],
                                   reduced[i + 1], session.observed[i + 2], reduced[i + 2]});
    }
}

void writeRelative(ReportWriter& report, const SessionData& session, int s,
                   const SessionReduction& reduction) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat text("(A)");
    static const RecordFormat baselineRecord(
        "(1X,A11,1X,A11,3F15.4,/,39X,2F15.4,/,39X,2F15.4)");
    const auto& reduced = reduction.reduced;
    report.write(blankThenText, {kEquals31});
    report.write(textInteger, {" RELATIVE SESSION-NR. ", s});
    report.write(text, {kEquals31});
    report.write(text, {kDashes70});
    report.write(text, {kRelativeColumns});
    report.write(text, {kDashes70});
    const int n = session.pointCount;
    // With fewer than two points there is no baseline, so only the header is written.
    if (n < 2) return;
    // r is the first index of the last point, which is the reference of every baseline. With n =
    // 3, r = 6, and the loop writes the baselines from point 3 to point 1 (i = 0) and to point 2
    // (i = 3).
    const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
    for (int p = 1; p <= n - 1; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        // Each coordinate difference is the target minus the reference, printed beside the reduced
        // observation in the target point's slot.
        const double dX = session.observed[i] - session.observed[r];
        const double dY = session.observed[i + 1] - session.observed[r + 1];
        const double dZ = session.observed[i + 2] - session.observed[r + 2];
        report.write(baselineRecord,
                     {session.pointNames[static_cast<std::size_t>(n - 1)],
                      session.pointNames[static_cast<std::size_t>(p - 1)],
                      reduction.baselineLength[static_cast<std::size_t>(p - 1)], dX, reduced[i], dY,
                      reduced[i + 1], dZ, reduced[i + 2]});
    }
}

} // namespace

void writeObservationEquations(ReportWriter& report, const NetworkInput& input,
                               const ObservationEquationsResult& equations) {
    writeSectionHead(report, kSectionTitle);
    // Loops over the reductions rather than over input.sessions, so a shortened result writes only
    // the sessions it holds; input.sessions must be at least as long.
    for (std::size_t k = 0; k < equations.sessions.size(); ++k) {
        const SessionData& session = input.sessions[k];
        const int s = static_cast<int>(k + 1);
        if (session.absolute())
            writeAbsolute(report, session, s, equations.sessions[k]);
        else if (session.relative())
            writeRelative(report, session, s, equations.sessions[k]);
    }
}

} // namespace nexal
