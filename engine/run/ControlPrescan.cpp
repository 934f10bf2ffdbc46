#include "run/ControlPrescan.h"

#include "import/ControlFileLayout.h"
#include "run/ArgumentText.h"
#include "run/RunStorage.h"
#include "export/GeographicPosition.h"
#include "geodesy/LocalFrame.h"
#include "textio/RunFailure.h"

#include <array>
#include <string>

namespace nexal {

namespace {

class PrescanRecords final : public ControlFileRecords {
public:
    PrescanRecords(const FreeFormatReader& control, SolverKind solver, ControlPrescan& scan)
        : control_(control), solver_(solver), scan_(scan) {}

    void counts(int pointCount, int sessionCount) override {
        scan_.pointCount = pointCount;
        // Nothing can be sized for a negative count.
        const std::string where =
            " (" + control_.fileName() + ", line " + std::to_string(control_.lineNumber()) + ")";
        if (pointCount < 0)
            throw RunStop("NUMBER OF NETWORK POINTS IS NEGATIVE: " + std::to_string(pointCount) +
                          where);
        if (sessionCount < 0)
            throw RunStop("NUMBER OF SESSIONS IS NEGATIVE: " + std::to_string(sessionCount) + where);
        // A count that no machine could hold ends the run here, before the
        // walk over millions of announced lines.
        // (No session is counted yet, so the session capacity plays no part.)
        ensureStorageAvailable(solver_, pointCount, {}, kDefaultSessionPointCapacity, sessionCount);
    }
    void sessionHead(int /*session*/, const ControlSessionHead& head) override {
        scan_.sessionPointCounts.push_back(head.pointCount);
    }

private:
    const FreeFormatReader& control_;
    SolverKind solver_;
    ControlPrescan& scan_;
};

class OutlineRecords final : public ControlFileRecords {
public:
    OutlineRecords(const FreeFormatReader& walk, ControlOutline& outline)
        : walk_(walk), outline_(outline) {}
    void counts(int /*pointCount*/, int /*sessionCount*/) override {}
    void pointLine(int /*point*/, const std::string& line) override {
        outline_.pointNames.push_back(line.substr(0, kNameLength));
    }
    // A reading starts on the line after the last one read.
    void sessionStart(int /*session*/) override { headFirstLine_ = walk_.lineNumber() + 1; }
    void sessionHead(int /*session*/, const ControlSessionHead& /*head*/) override {
        outline_.sessionHeaders.push_back({headFirstLine_, walk_.lineNumber()});
    }
    void coordinateFilePath(int /*session*/, const std::string& field) override { add(field); }
    void covarianceFilePath(int /*session*/, const std::string& field) override { add(field); }

private:
    void add(const std::string& field) {
        const std::string path = trimmedPath(field);
        if (!path.empty()) outline_.sessionFiles.push_back(path);
    }
    const FreeFormatReader& walk_;
    ControlOutline& outline_;
    int headFirstLine_ = 0;
};

class ExtentRecords final : public ControlFileRecords {
public:
    explicit ExtentRecords(const FreeFormatReader& walk) : walk_(walk) {}
    void counts(int /*pointCount*/, int /*sessionCount*/) override {}
    void pointLine(int /*point*/, const std::string& line) override {
        std::array<double, 3> xyz{};
        int datumFlag = 0;
        readPointLineValues(line, TextOrigin{walk_.fileName(), walk_.lineNumber(), kNameLength + 1},
                            xyz[0], xyz[1], xyz[2], datumFlag);
        if (!insideDistanceBand(xyz[0], xyz[1], xyz[2])) throw NoExtent();
        extent_.add(geographicPosition(xyz, line.substr(0, kNameLength)));
        ++points_;
    }
    // The session blocks are not needed.
    void pointLinesEnd() override { throw PointLinesRead(); }

    struct NoExtent {};
    struct PointLinesRead {};
    std::optional<crs::Area> extent() const {
        return points_ > 0 ? std::optional(extent_.area()) : std::nullopt;
    }

private:
    const FreeFormatReader& walk_;
    GeographicExtent extent_;
    int points_ = 0;
};

} // namespace

std::optional<crs::Area> approximateExtent(const FreeFormatReader& control) {
    FreeFormatReader walk = control;
    walk.rewind();
    ExtentRecords records(walk);
    try {
        walkControlFile(walk, records);
    } catch (const ExtentRecords::PointLinesRead&) {
        return records.extent();
    } catch (const ExtentRecords::NoExtent&) {
    } catch (const InputFailure&) {
    }
    return std::nullopt;
}

ControlPrescan prescanControlFile(FreeFormatReader& control, SolverKind solver) {
    ControlPrescan scan;
    PrescanRecords records(control, solver, scan);
    walkControlFile(control, records);
    control.rewind();
    return scan;
}

ControlOutline outlineControlFile(const FreeFormatReader& control) {
    FreeFormatReader walk = control;
    walk.rewind();
    ControlOutline outline;
    OutlineRecords records(walk, outline);
    try {
        walkControlFile(walk, records);
        outline.complete = true;
    } catch (const InputFailure&) {
        // The pre-scan proper fails at the same place.
    }
    return outline;
}

std::vector<std::string> namedSessionFiles(const FreeFormatReader& control) {
    return outlineControlFile(control).sessionFiles;
}

} // namespace nexal
