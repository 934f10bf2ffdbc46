#include "analysis/GrossErrorEffect.h"

#include "analysis/LocalFrame.h"
#include "textio/RecordFormat.h"
#include "textio/ReportWriter.h"

#include <cmath>
#include <cstddef>

namespace nexal {

namespace {

// Labels of the absolute and the relative layout.
const char* const kAbsoluteGross[3] = {" GFX = ", " GFY = ", " GFZ = "};
const char* const kRelativeGross[3] = {"  GFX= ", "  GFY= ", "  GFZ= "};
const char* const kAbsoluteShift[3] = {"DPX = ", "DPY = ", "DPZ = "};
const char* const kRelativeShift[3] = {"DPX= ", "DPY= ", "DPZ= "};
const char* const kMaximum = "MAX-DP  = ";
const char* const kAtPoint = "->BEI PKT.";

}  // namespace

GrossErrorEffect grossErrorEffect(const SessionDesign& design, const double* weight, int ldp,
                                  int group, const std::array<double, 3>& grossError,
                                  const double* qxx, int ldq, int networkPointCount,
                                  const CofactorProducts& products, double* z,
                                  double* displacement) {
    GrossErrorEffect effect;
    const int unknowns = 3 * networkPointCount;
    std::array<double, kSessionCoordinateCapacity> e{};
    for (int c = 0; c < 3; ++c)
        e[static_cast<std::size_t>(3 * (group - 1) + c)] = grossError[static_cast<std::size_t>(c)];
    products.displacement(design, weight, ldp, e.data(), qxx, ldq, unknowns, z, displacement);

    if (networkPointCount <= 0) {
        effect.point = 0;
        return effect;
    }
    double best = 0.0;
    int bestPoint = 1;  // named when no point moves
    for (int i = 1; i <= networkPointCount; ++i) {
        const double dx = displacement[3 * i - 3];
        const double dy = displacement[3 * i - 2];
        const double dz = displacement[3 * i - 1];
        const double squared = dx * dx + dy * dy + dz * dz;
        if (squared > best) {
            best = squared;
            bestPoint = i;
        }
    }
    effect.maxDisplacement = std::sqrt(best);
    effect.point = bestPoint;
    for (int c = 0; c < 3; ++c)
        effect.components[static_cast<std::size_t>(c)] = displacement[3 * bestPoint - 3 + c];
    return effect;
}

void writeGrossErrorBlock(ReportWriter& report, bool relative,
                          const std::array<double, 3>& grossError,
                          const std::array<double, 3>& position, const GrossErrorEffect& effect,
                          std::string_view pointName) {
    static const RecordFormat absoluteValue("(28X,A,F7.4,8X,F7.4)");
    static const RecordFormat absoluteMaximum("(25X,A,F7.4,1X,A,1X,A)");
    static const RecordFormat absoluteShift("(29X,A,F7.4,8X,F7.4)");
    static const RecordFormat relativeValue("(45X,A,F7.4,2X,F7.4)");
    static const RecordFormat relativeMaximum("(42X,A,F7.4,1X,A,1X,A)");
    static const RecordFormat relativeShift("(47X,A,F7.4,2X,F7.4)");

    // (N, E, H); east goes on the X line, north on the Y line, height on Z.
    const auto gross = localVector(position[0], position[1], position[2], grossError[0],
                                   grossError[1], grossError[2]);
    const auto& d = effect.components;
    const auto shift = localVector(position[0], position[1], position[2], d[0], d[1], d[2]);
    const std::size_t localOfLine[3] = {1, 0, 2};

    const RecordFormat& valueLine = relative ? relativeValue : absoluteValue;
    const RecordFormat& maximumLine = relative ? relativeMaximum : absoluteMaximum;
    const RecordFormat& shiftLine = relative ? relativeShift : absoluteShift;
    const char* const* grossLabels = relative ? kRelativeGross : kAbsoluteGross;
    const char* const* shiftLabels = relative ? kRelativeShift : kAbsoluteShift;
    for (std::size_t c = 0; c < 3; ++c)
        report.write(valueLine, {grossLabels[c], grossError[c], gross[localOfLine[c]]});
    report.write(maximumLine, {kMaximum, effect.maxDisplacement, kAtPoint, pointName});
    for (std::size_t c = 0; c < 3; ++c)
        report.write(shiftLine, {shiftLabels[c], d[c], shift[localOfLine[c]]});
}

}  // namespace nexal
