// C entries NEXALReadResultsFile and NEXALReadResults (declared in nexal.h):
// a run's results file handed to the caller item by item, for the results
// window. The file is read and checked whole (export/ResultsFile.h) before
// the first call. Nothing thrown crosses them.
#include "run/nexal.h"

#include "analysis/RelativeAccuracy.h"
#include "export/GeographicPosition.h"
#include "export/PointColumns.h"
#include "export/ResultsFile.h"
#include "model/RunControl.h"
#include "run/EntryMessage.h"
#include "textio/AtomicFile.h"
#include "textio/RunFailure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void putAccuracy(const nexal::ScaledAccuracy& accuracy, double* sigma, double* ellipse) {
    sigma[0] = accuracy.sigmaNeh.north;
    sigma[1] = accuracy.sigmaNeh.east;
    sigma[2] = accuracy.sigmaNeh.height;
    ellipse[0] = accuracy.ellipse.semiMajor;
    ellipse[1] = accuracy.ellipse.semiMinor;
    ellipse[2] = nexal::orientationDegrees(accuracy.ellipse.orientation);
}

NEXALResultGroup groupOf(const nexal::OutputGroup& group) {
    NEXALResultGroup out{};
    out.point = group.point;
    out.from = group.from;
    out.controlled = group.controlled ? 1 : 0;
    out.rejected = group.rejected ? 1 : 0;
    out.testPrior = group.testPrior;
    out.testPost = group.testPosterior;
    out.grossError = group.grossError ? 1 : 0;
    std::fill(out.grossErrorXyz, out.grossErrorXyz + 3, kNaN);
    out.grossErrorLength = out.maxDp = kNaN;
    out.maxDpPoint = -1;
    if (const auto& gross = group.grossError) {
        std::copy(gross->xyz.begin(), gross->xyz.end(), out.grossErrorXyz);
        out.grossErrorLength = std::hypot(gross->xyz[0], gross->xyz[1], gross->xyz[2]);
        out.maxDp = gross->maxDisplacement;
        out.maxDpPoint = gross->maxDisplacementPoint;
    }
    return out;
}

// The part of a sink the caller's version of the struct holds; the rest
// counts as zero.
NEXALResultsSink knownPart(const NEXALResultsSink& sink) {
    NEXALResultsSink known{};
    std::memcpy(&known, &sink, std::min<std::size_t>(sink.structSize, sizeof known));
    return known;
}

// point, then gridPoint where the point has a grid position.
void handOverPoint(const NEXALResultsSink& sink, int index, const nexal::OutputPoint& p) {
    if (sink.point == nullptr) return;
    NEXALResultPoint out{};
    out.name = p.name.data();
    out.nameLength = static_cast<int>(p.name.size());
    out.datumPoint = p.datumPoint ? 1 : 0;
    out.rejected = p.rejected ? 1 : 0;
    out.maxDp = p.maxDp ? 1 : 0;
    out.sessionCount = p.sessionCount;
    std::copy(p.xyz.begin(), p.xyz.end(), out.xyz);
    try {
        const nexal::GeographicPosition g = nexal::geographicPosition(p.xyz, p.name);
        out.geographic[0] = g.longitude;
        out.geographic[1] = g.latitude;
        out.geographic[2] = g.height;
    } catch (const nexal::OutputFileError&) {
        std::fill(out.geographic, out.geographic + 3, kNaN);  // a local Cartesian network
    }
    putAccuracy(p.accuracy.prior, out.sigmaPrior, out.ellipsePrior);
    putAccuracy(p.accuracy.posterior, out.sigmaPost, out.ellipsePost);
    out.worstTestPrior = p.worstTestPrior;
    out.worstTestPost = p.worstTestPosterior;
    sink.point(sink.user, index, &out);
    if (p.grid && sink.gridPoint != nullptr) {
        const nexal::GridAccuracy& prior = p.grid->accuracy.prior;
        const nexal::GridAccuracy& post = p.grid->accuracy.posterior;
        const NEXALResultGridPoint grid{
            p.grid->position.easting, p.grid->position.northing, p.grid->position.height,
            {prior.sigmaEasting, prior.sigmaNorthing, prior.sigmaHeight},
            {post.sigmaEasting, post.sigmaNorthing, post.sigmaHeight}};
        sink.gridPoint(sink.user, index, &grid);
    }
}

// The point table's columns of a network, as the CSV has them
// (export/PointColumns.h): the map grid's only with a CRS.
class PointTable {
public:
    explicit PointTable(const nexal::OutputNetwork& network) {
        for (const nexal::PointColumn& column : nexal::pointColumns())
            if (network.crs || column.part != nexal::ColumnPart::Grid) {
                columns_.push_back(&column);
                names_.emplace_back(column.name);
                units_.emplace_back(column.unit);
            }
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            namePointers_.push_back(names_[c].c_str());
            unitPointers_.push_back(units_[c].c_str());
        }
        values_.resize(columns_.size());
    }

    void announce(const NEXALResultsSink& sink) const {
        if (sink.pointColumns != nullptr)
            sink.pointColumns(sink.user, count(), namePointers_.data(), unitPointers_.data());
    }

    void handOver(const NEXALResultsSink& sink, int index, const nexal::OutputPoint& point) {
        if (sink.pointValues == nullptr) return;
        const nexal::PointColumnValues values = nexal::pointColumnValues(point);
        for (std::size_t c = 0; c < columns_.size(); ++c)
            values_[c] = columns_[c]->value != nullptr ? columns_[c]->value(values) : kNaN;
        sink.pointValues(sink.user, index, values_.data(), count());
    }

private:
    int count() const { return static_cast<int>(columns_.size()); }

    std::vector<const nexal::PointColumn*> columns_;
    std::vector<std::string> names_, units_;  // NUL-terminated copies
    std::vector<const char*> namePointers_, unitPointers_;
    std::vector<double> values_;
};

// The file's items handed to the caller's sink as they are decoded (the
// file checked whole before the first): no network is built.
class SinkItems : public nexal::ResultsFileItems {
public:
    explicit SinkItems(const NEXALResultsSink& sink) : sink_(sink) {}

    bool header(const nexal::OutputNetwork& network, std::size_t points, std::size_t pairs,
                std::size_t sessions) override {
        if (sink_.network != nullptr)
            sink_.network(sink_.user, static_cast<int>(points), static_cast<int>(pairs),
                          static_cast<int>(sessions), network.s0, network.testValue,
                          network.criticalValue, network.modelConfirmed ? 1 : 0);
        if (sink_.globalTest != nullptr)
            sink_.globalTest(sink_.user, network.omega, network.redundancy, network.sigma0);
        if (network.crs && sink_.crs != nullptr)
            sink_.crs(sink_.user, network.crs->crs.c_str(), network.crs->crsName.c_str(),
                      network.crs->operation.c_str());
        table_.emplace(network);
        table_->announce(sink_);
        return true;
    }

    bool point(std::size_t k, const nexal::OutputPoint& point) override {
        if (cancelled()) return false;
        handOverPoint(sink_, static_cast<int>(k), point);
        table_->handOver(sink_, static_cast<int>(k), point);
        return true;
    }

    bool pair(std::size_t j, const nexal::OutputPair& p) override {
        if (sink_.pair == nullptr) return true;
        if (j % 1024 == 0 && cancelled()) return false;
        const NEXALResultPair out{p.accuracy.from,    p.accuracy.to, p.baseline ? 1 : 0,
                                  p.rejected ? 1 : 0, p.accuracy.distance,
                                  p.testPrior,        p.testPosterior};
        sink_.pair(sink_.user, static_cast<int>(j), &out);
        return true;
    }

    bool session(std::size_t s, const nexal::OutputSession& session) override {
        if (s % 1024 == 0 && cancelled()) return false;
        const int index = static_cast<int>(s);
        if (sink_.session != nullptr)
            sink_.session(sink_.user, index, session.points.relative ? 1 : 0, session.points.points.data(),
                          static_cast<int>(session.points.points.size()));
        if (sink_.sessionResult != nullptr) {
            const NEXALResultSession out{session.accuracyFactor, session.sigma, session.ownAccuracyFactor,
                                         static_cast<int>(session.groups.size())};
            sink_.sessionResult(sink_.user, index, &out);
        }
        for (std::size_t g = 0; g < session.groups.size() && sink_.group != nullptr; ++g) {
            const NEXALResultGroup group = groupOf(session.groups[g]);
            sink_.group(sink_.user, index, static_cast<int>(g), &group);
        }
        return true;
    }

private:
    bool cancelled() const { return sink_.cancel != nullptr && sink_.cancel(sink_.user) != 0; }

    const NEXALResultsSink& sink_;
    std::optional<PointTable> table_;
};

// False when the caller asked to stop.
bool readResults(const char* path, const NEXALResultsSink& sink) {
    const std::string bytes = nexal::readResultsFileBytes(std::filesystem::path(path));
    SinkItems items(sink);
    return nexal::readResultsFileItems(bytes, path, items);
}

}  // namespace

extern "C" NEXALStatus NEXALReadResultsFile(const char* path, const NEXALResultsSink* sink) {
    if (path == nullptr || *path == '\0' || sink == nullptr)
        return nexal::finishEntry(NEXAL_BAD_ARGUMENT,
                                  "NEXALReadResultsFile: no results file or no sink named");
    const std::string name = path;
    try {
        if (!readResults(path, knownPart(*sink)))
            return nexal::finishEntry(NEXAL_CANCELLED, nexal::kCancelledMessage);
        return nexal::finishEntry(NEXAL_COMPLETED, {});
    } catch (const nexal::InputFailure& e) {
        return nexal::finishEntry(NEXAL_INPUT_FAILURE, e.what());
    } catch (const std::bad_alloc&) {
        return nexal::finishEntry(NEXAL_INPUT_FAILURE, "not enough memory to read " + name);
    } catch (const std::exception& e) {
        return nexal::finishEntry(NEXAL_INPUT_FAILURE,
                                  "INTERNAL ERROR reading " + name + ": " + e.what());
    } catch (...) {
        return nexal::finishEntry(NEXAL_INPUT_FAILURE, "INTERNAL ERROR reading " + name);
    }
}

// Before 2.3 a missing sink was a sink without callbacks, and no path the
// one failure named here.
extern "C" int NEXALReadResults(const char* resultsPath, const NEXALResultsSink* sink,
                                char* message, int capacity) {
    if (resultsPath == nullptr || *resultsPath == '\0') {
        nexal::finishEntry(NEXAL_BAD_ARGUMENT, "NEXALReadResults: no results file named");
        return nexal::legacyOutcome(NEXAL_BAD_ARGUMENT, message, capacity);
    }
    const NEXALResultsSink none{};
    return nexal::legacyOutcome(NEXALReadResultsFile(resultsPath, sink != nullptr ? sink : &none),
                                message, capacity);
}
