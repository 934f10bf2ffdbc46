// Observation equations of all sessions and the normal equations of the
// network (one linear step: the approximate coordinates are the expansion
// point, the unknowns are corrections to them).
//
// For each session the reduced observations l = L - L0 are listed (observed
// minus computed from the approximate coordinates: coordinates for an
// absolute session, coordinate differences to the reference point for a
// relative one), and the session's contributions A^T*P*A, A^T*P*l and
// l^T*P*l are added to the normal matrix, its right-hand side and the
// weighted square sum. The contributions are accumulated directly into the
// 3 x 3 blocks of the session's own network points (see SessionDesign.h).
#include "adjust/MatrixKernels.h"
#include "adjust/SessionDesign.h"
#include "run/RunPhases.h"
#include "textio/SectionHead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>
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

void writeAbsolute(RunContext& run, const SessionRecord& session, int s,
                   std::array<double, kSessionCoordinateCapacity>& reduced) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat text("(A)");
    static const RecordFormat pointRecord(
        "(1X,A11,F15.4,F15.4,/,12X,F15.4,F15.4,/,12X,F15.4,F15.4)");
    ReportWriter& report = run.report;
    report.write(blankThenText, {kEquals31});
    report.write(textInteger, {" ABSOLUTE SESSION-NR. ", s});
    report.write(text, {kEquals31});
    report.write(text, {kDashes45});
    report.write(text, {kAbsoluteColumns});
    report.write(text, {kDashes45});
    for (int p = 1; p <= session.pointCount; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        const NetworkPoint& point =
            run.points[static_cast<std::size_t>(session.pointIndex[static_cast<std::size_t>(p - 1)] - 1)];
        reduced[i] = session.observed[i] - point.x;
        reduced[i + 1] = session.observed[i + 1] - point.y;
        reduced[i + 2] = session.observed[i + 2] - point.z;
        report.write(pointRecord, {session.pointNames[static_cast<std::size_t>(p - 1)],
                                   session.observed[i], reduced[i], session.observed[i + 1],
                                   reduced[i + 1], session.observed[i + 2], reduced[i + 2]});
    }
}

void writeRelative(RunContext& run, const SessionRecord& session, int s,
                   std::array<double, kSessionCoordinateCapacity>& reduced) {
    static const RecordFormat blankThenText("(/,A)");
    static const RecordFormat textInteger("(A,I7)");
    static const RecordFormat text("(A)");
    static const RecordFormat baselineRecord(
        "(1X,A11,1X,A11,3F15.4,/,39X,2F15.4,/,39X,2F15.4)");
    ReportWriter& report = run.report;
    report.write(blankThenText, {kEquals31});
    report.write(textInteger, {" RELATIVE SESSION-NR. ", s});
    report.write(text, {kEquals31});
    report.write(text, {kDashes70});
    report.write(text, {kRelativeColumns});
    report.write(text, {kDashes70});
    const int n = session.pointCount;
    if (n < 2) return;
    const std::size_t r = static_cast<std::size_t>(3 * (n - 1));
    const NetworkPoint& reference =
        run.points[static_cast<std::size_t>(session.pointIndex[static_cast<std::size_t>(n - 1)] - 1)];
    for (int p = 1; p <= n - 1; ++p) {
        const std::size_t i = static_cast<std::size_t>(3 * (p - 1));
        const NetworkPoint& point =
            run.points[static_cast<std::size_t>(session.pointIndex[static_cast<std::size_t>(p - 1)] - 1)];
        const double dX = session.observed[i] - session.observed[r];
        const double dY = session.observed[i + 1] - session.observed[r + 1];
        const double dZ = session.observed[i + 2] - session.observed[r + 2];
        reduced[i] = dX - (point.x - reference.x);
        reduced[i + 1] = dY - (point.y - reference.y);
        reduced[i + 2] = dZ - (point.z - reference.z);
        const double length = std::sqrt(dX * dX + dY * dY + dZ * dZ);
        report.write(baselineRecord,
                     {session.pointNames[static_cast<std::size_t>(n - 1)],
                      session.pointNames[static_cast<std::size_t>(p - 1)], length, dX, reduced[i], dY,
                      reduced[i + 1], dZ, reduced[i + 2]});
    }
}

// The literal form: the session's design matrix A in full width (m x 3NP,
// leading dimension 150) and the products A^T*P*A, A^T*P*l with ATPA/ATPL
// over all 3NP columns. Quartic in the network size; the reference for the
// block accumulation. The +1 and -1 of a baseline are added, not assigned,
// so that a baseline from a point to itself (the reference point's name
// repeated in its own session) gets a zero row: its observation does not
// depend on the coordinates.
struct LiteralAccumulation {
    explicit LiteralAccumulation(int coordinates)
        : columns(coordinates),
          design(static_cast<std::size_t>(kSessionCoordinateCapacity) * std::max(coordinates, 1)),
          normalBlock(static_cast<std::size_t>(std::max(coordinates, 1)) * std::max(coordinates, 1)),
          rhsBlock(static_cast<std::size_t>(std::max(coordinates, 1))) {}

    void add(RunContext& run, const SessionRecord& session, const SessionDesign& sessionDesign,
             const double* reduced) {
        const int m = sessionDesign.observationCount;
        MNULL(design.data(), kSessionCoordinateCapacity, columns);
        for (int row = 1; row <= m; ++row) {
            design[static_cast<std::size_t>(row - 1) +
                   static_cast<std::size_t>(sessionDesign.plusUnknown(row) - 1) * kSessionCoordinateCapacity] += 1.0;
            if (sessionDesign.reference != 0)
                design[static_cast<std::size_t>(row - 1) +
                       static_cast<std::size_t>(sessionDesign.minusUnknown(row) - 1) *
                           kSessionCoordinateCapacity] -= 1.0;
        }
        ATPA(design.data(), kSessionCoordinateCapacity, columns, session.sessionMatrix.data(),
             session.matrixLd, normalBlock.data(), columns, 1, m, 1, columns, 1, m, 2);
        ATPL(design.data(), kSessionCoordinateCapacity, columns, session.sessionMatrix.data(),
             session.matrixLd, reduced, m, rhsBlock.data(), columns, 1, m, 1, columns, 1, m, 1, 2);
        for (int j = 1; j <= columns; ++j) {
            run.NormalRhs[static_cast<std::size_t>(j - 1)] += rhsBlock[static_cast<std::size_t>(j - 1)];
            for (int i = 1; i <= columns; ++i)
                run.normal(i, j) += normalBlock[static_cast<std::size_t>(i - 1) +
                                                static_cast<std::size_t>(j - 1) * columns];
        }
    }

    int columns;
    std::vector<double> design, normalBlock, rhsBlock;
};

} // namespace

void formSessionObservations(RunContext& run) {
    std::fill(run.NormalMatrix.begin(), run.NormalMatrix.end(), 0.0);
    std::fill(run.NormalRhs.begin(), run.NormalRhs.end(), 0.0);
    run.WeightedSquareSum = 0.0;
    writeSectionHead(run.report, kSectionTitle);

    std::array<double, kSessionCoordinateCapacity> reduced{};
    std::unique_ptr<LiteralAccumulation> literal;
    if (run.referenceKernels)
        literal = std::make_unique<LiteralAccumulation>(3 * run.NetworkPointCount);
    for (int s = 1; s <= run.SessionCount; ++s) {
        const SessionRecord& session = run.sessions[static_cast<std::size_t>(s - 1)];
        reduced.fill(0.0);
        if (session.sessionType == 1)
            writeAbsolute(run, session, s, reduced);
        else if (session.sessionType == 2)
            writeRelative(run, session, s, reduced);
        else
            continue;
        const SessionDesign design = sessionDesign(session);
        const int m = design.observationCount;
        if (m > 0) {
            if (literal)
                literal->add(run, session, design, reduced.data());
            else
                accumulateSession(design, session.sessionMatrix.data(), session.matrixLd,
                                  reduced.data(), run.NormalMatrix.data(), run.unknownCapacity,
                                  run.NormalRhs.data());
            double quadratic = 0.0;
            XTAX(m, session.sessionMatrix.data(), reduced.data(), quadratic, session.matrixLd);
            run.WeightedSquareSum += quadratic;
        }
        if (run.progress != nullptr) run.progress->step(s, run.SessionCount);
    }
}

} // namespace nexal
