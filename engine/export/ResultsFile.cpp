/*
 * Writes an OutputNetwork as a little-endian binary results file and reads it back, checking every
 * count, index, flag and length as it goes. Writing gathers each item's bytes in an Encoder buffer
 * and hands them to the stream once for the header and once for each point, pair and session.
 * Reading runs one template walk over the bytes with a Decoder. The Decoder tracks the offset and
 * the item that failure messages name, and the walk hands the header and each decoded item to a
 * sink. NetworkCollector keeps everything, Checker keeps nothing, and Forwarder passes each item
 * to a ResultsFileItems, which is walked only after a full checking pass.
 */
#include "export/ResultsFile.h"

#include "textio/RunFailure.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace nexal {

namespace {

// The smallest record of each kind: a count is refused before anything is
// allocated for it when the bytes left could not hold that many.
constexpr std::size_t kAccuracyBytes = 9 * 8;
// The empty name still takes its 4-byte length: 4 + 24 + 4 + 4 + 144 + 16 = 196 bytes, the least a
// point can be before version 2's grid flag.
constexpr std::size_t kMinPointBytes = 4 + 3 * 8 + 4 + 4 + 2 * kAccuracyBytes + 2 * 8;
// A pair holds no text, so this is its exact size without the version 2 grid: 4 + 4 + 4 + 8 + 144
// + 32 = 196 bytes.
constexpr std::size_t kPairBytes = 4 + 4 + 4 + 8 + 2 * kAccuracyBytes + 4 * 8;
// The relative flag and a zero point count.
constexpr std::size_t kMinSessionBytes = 4 + 4;
// What version 2 adds to each record at least: a point's and a pair's grid
// flag, a session's three doubles and group count, a group without its
// gross error (the records behind a set flag are read as they come).
constexpr std::size_t kGridFlagBytes = 4;
// 8 + 24 + 4 = 36 bytes: a version 2 session with no points and no groups.
constexpr std::size_t kMinSessionBytesV2 = kMinSessionBytes + 3 * 8 + 4;
// Point, reference point, flags and the two test values, 28 bytes; a gross error adds to this when
// its flag is set.
constexpr std::size_t kMinGroupBytes = 4 + 4 + 4 + 2 * 8;

// Collects one item's bytes in buffer_ instead of writing each value to the stream; flush then
// hands them over in a single write, so the stream sees one call per item rather than one per
// value.
class Encoder {
public:
    explicit Encoder(std::ostream& out) : out_(out) {}

    // Lowest byte first whatever the machine's byte order: 0x01020304 gives the bytes 04 03 02 01.
    void u32(std::uint32_t value) {
        char bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
        buffer_.append(bytes, 4);
    }
    // The two's complement bits as they stand, so -1 goes out as four 0xff bytes and Decoder::i32
    // turns them back into -1.
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f64(double value) {
        // bit_cast keeps every bit, NaN payloads included, so the reader gets back the very double
        // that was written.
        const auto bits = std::bit_cast<std::uint64_t>(value);
        char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xffu);
        buffer_.append(bytes, 8);
    }
    // Flags and padding, four bytes.
    void flags(bool a, bool b = false, bool c = false) {
        // Each flag becomes byte 1 or 0 and the fourth byte is always 0, the layout Decoder::flags
        // demands.
        const char bytes[4] = {a ? '\1' : '\0', b ? '\1' : '\0', c ? '\1' : '\0', '\0'};
        buffer_.append(bytes, 4);
    }
    void text(std::string_view value) {
        // The length prefix counts bytes, not characters; no terminator follows.
        u32(static_cast<std::uint32_t>(value.size()));
        buffer_.append(value);
    }
    void accuracy(const ScaledAccuracy& a) {
        for (const double sigma : a.sigmaXyz) f64(sigma);
        f64(a.sigmaNeh.north);
        f64(a.sigmaNeh.east);
        f64(a.sigmaNeh.height);
        ellipse(a.ellipse);
    }
    void gridAccuracy(const GridAccuracy& a) {
        for (const double value : {a.sigmaEasting, a.sigmaNorthing, a.sigmaHeight}) f64(value);
        ellipse(a.ellipse);
    }
    // The azimuth in degrees, as every output and the C entries give it
    // (version 3 on).
    void ellipse(const ErrorEllipse& e) {
        // The orientation is held in radians in memory and turned into degrees only here;
        // Decoder::ellipse turns it back for version 3 files.
        for (const double value : {e.semiMajor, e.semiMinor, orientationDegrees(e.orientation)})
            f64(value);
    }
    void gridPoint(const OutputGridPoint& grid) {
        const crs::GridPoint& p = grid.position;
        // Seven doubles in this fixed order, then the Jacobian's values, then the prior and
        // posterior grid accuracy; Decoder::gridPoint reads them in the same order.
        for (const double value : {p.easting, p.northing, p.height, p.latitude, p.longitude,
                                   p.convergence, p.scale})
            f64(value);
        for (const double value : p.jacobian) f64(value);
        gridAccuracy(grid.accuracy.prior);
        gridAccuracy(grid.accuracy.posterior);
    }
    // Hands the bytes gathered so far to the stream (once an item).
    void flush() {
        // Clearing after the write keeps the buffer's size bounded by one item instead of growing
        // with the network.
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    std::ostream& out_;
    std::string buffer_;
};

// Reads from a view of the whole file and advances offset_ with each read. fileName_ is a
// reference, so the caller's string must outlive the decoder.
class Decoder {
public:
    Decoder(std::string_view bytes, const std::string& fileName)
        : bytes_(bytes), fileName_(fileName) {}

    // Names what is read next in messages ("point 7").
    void item(std::string what) { item_ = std::move(what); }

    [[noreturn]] void fail(const std::string& why) const {
        throw InputFailure(fileName_ + ": byte " + std::to_string(offset_) +
                           (item_.empty() ? "" : ", " + item_) + ": " + why);
    }
    // Never wraps: take advances offset_ only after checking that n fits.
    std::size_t left() const { return bytes_.size() - offset_; }

    std::string_view take(std::size_t n, const char* what) {
        // Checked before substr, so a short file fails with a message instead of reading past the
        // end.
        if (n > left())
            fail(std::string(what) + " needs " + std::to_string(n) + " bytes, the file ends after " +
                 std::to_string(left()));
        const std::string_view part = bytes_.substr(offset_, n);
        offset_ += n;
        return part;
    }
    std::uint32_t u32(const char* what) {
        const std::string_view b = take(4, what);
        std::uint32_t value = 0;
        // Assembled lowest byte first, mirroring Encoder::u32; the unsigned char cast keeps bytes
        // above 0x7f from sign-extending.
        for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(b[i])) << (8 * i);
        return value;
    }
    // Modular conversion: 0xffffffff reads as -1, the value pointIndex accepts as none.
    std::int32_t i32(const char* what) { return static_cast<std::int32_t>(u32(what)); }
    double f64(const char* what) {
        const std::string_view b = take(8, what);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t(static_cast<unsigned char>(b[i])) << (8 * i);
        return std::bit_cast<double>(bits);
    }
    // Three flags and one zero byte (`used` of the three are flags, the
    // others zero).
    std::array<bool, 3> flags(int used, const char* what) {
        const std::string_view b = take(4, what);
        std::array<bool, 3> value{};
        // All four bytes are checked, and the fourth is always held to 0 because used is at most
        // 3. With used 2, the bytes 01 00 00 00 pass, while 00 00 01 00 fails with "where 0 is
        // due".
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<unsigned char>(b[i]);
            const unsigned allowed = i < used ? 1u : 0u;
            if (byte > allowed) fail(std::string(what) + ": byte " + std::to_string(byte) +
                                     (allowed == 1 ? " is not a flag (0 or 1)" : " where 0 is due"));
            if (i < 3) value[i] = byte == 1;
        }
        return value;
    }
    std::string text(const char* what) {
        const std::uint32_t n = u32(what);
        // take checks the length against the bytes left before the string is built, so a huge
        // length fails without allocating.
        return std::string(take(n, what));
    }
    ScaledAccuracy accuracy(const char* what) {
        ScaledAccuracy a;
        for (double& sigma : a.sigmaXyz) sigma = f64(what);
        a.sigmaNeh.north = f64(what);
        a.sigmaNeh.east = f64(what);
        a.sigmaNeh.height = f64(what);
        a.ellipse = ellipse(what);
        return a;
    }
    GridAccuracy gridAccuracy(const char* what) {
        GridAccuracy a;
        a.sigmaEasting = f64(what);
        a.sigmaNorthing = f64(what);
        a.sigmaHeight = f64(what);
        a.ellipse = ellipse(what);
        return a;
    }
    ErrorEllipse ellipse(const char* what) {
        ErrorEllipse e;
        e.semiMajor = f64(what);
        e.semiMinor = f64(what);
        const double azimuth = f64(what);
        // Version 3 stores degrees, turned here into the radians used in memory; older versions
        // already store radians, which are kept as read.
        e.orientation = azimuthInDegrees_ ? orientationRadians(azimuth) : azimuth;
        return e;
    }
    // Versions 1 and 2 hold an ellipse's azimuth in radians.
    void setAzimuthInDegrees(bool degrees) { azimuthInDegrees_ = degrees; }
    OutputGridPoint gridPoint(const char* what) {
        OutputGridPoint grid;
        crs::GridPoint& p = grid.position;
        for (double* value : {&p.easting, &p.northing, &p.height, &p.latitude, &p.longitude,
                              &p.convergence, &p.scale})
            *value = f64(what);
        for (double& value : p.jacobian) value = f64(what);
        grid.accuracy.prior = gridAccuracy(what);
        grid.accuracy.posterior = gridAccuracy(what);
        return grid;
    }
    // A count of records of at least `recordBytes` each.
    std::size_t count(const char* what, std::size_t recordBytes) {
        const std::uint32_t n = u32(what);
        // Dividing instead of multiplying keeps the test free of overflow. With 10 bytes left and
        // 4-byte records at most 2 fit, so a count of 3 fails before anything is reserved for it.
        // A recordBytes of 0 skips the test.
        if (recordBytes > 0 && n > left() / recordBytes)
            fail(std::string(what) + " " + std::to_string(n) + " is more than the " +
                 std::to_string(left()) + " bytes left can hold");
        return n;
    }
    // A point index, or -1 where `orNone` allows it.
    int pointIndex(std::size_t pointCount, const char* what, bool orNone = false) {
        const std::int32_t k = i32(what);
        // -1 comes back only when orNone is set; otherwise it fails along with the other
        // negatives.
        if (orNone && k == -1) return k;
        if (k < 0 || static_cast<std::size_t>(k) >= pointCount)
            fail(std::string(what) + " " + std::to_string(k) + " is not a point of the file (0 to " +
                 std::to_string(pointCount) + " - 1)");
        return k;
    }

private:
    std::string_view bytes_;
    const std::string& fileName_;
    std::size_t offset_ = 0;
    // Stays true until setAzimuthInDegrees says otherwise, which walkResultsFile calls right after
    // reading the version.
    bool azimuthInDegrees_ = true;
    // Empty means messages name no item.
    std::string item_;
};

// Version 2's analysis of a session after its points: the factors, the
// groups, each with its gross error when flagged.
void readSessionAnalysis(Decoder& d, std::size_t pointCount, bool relative, OutputSession& session) {
    session.accuracyFactor = d.f64("accuracy factor");
    session.sigma = d.f64("sigma");
    session.ownAccuracyFactor = d.f64("own accuracy factor");
    // Each group needs at least kMinGroupBytes, so an impossible group count fails before reserve.
    const std::size_t groupCount = d.count("group count", kMinGroupBytes);
    session.groups.reserve(groupCount);
    for (std::size_t g = 0; g < groupCount; ++g) {
        OutputGroup& group = session.groups.emplace_back();
        group.point = d.pointIndex(pointCount, "group point");
        // -1 is allowed only in an absolute session, and the next line then requires it there: a
        // relative session's group must name a real reference point, and an absolute one's must
        // name none.
        group.from = d.pointIndex(pointCount, "group reference point", !relative);
        if (!relative && group.from != -1) d.fail("group reference point in an absolute session");
        const auto flags = d.flags(3, "group flags");
        group.controlled = flags[0];
        group.rejected = flags[1];
        group.testPrior = d.f64("TPRIO");
        group.testPosterior = d.f64("TPOST");
        // The gross error record follows only when its flag is set, so groups differ in size.
        if (flags[2]) {
            OutputGrossError& gross = group.grossError.emplace();
            for (double& value : gross.xyz) value = d.f64("gross error");
            for (double& value : gross.neh) value = d.f64("gross error");
            gross.maxDisplacement = d.f64("MAX-DP");
            // -1 is allowed here, meaning no MAX-DP point.
            gross.maxDisplacementPoint = d.pointIndex(pointCount, "MAX-DP point", true);
        }
    }
}

}  // namespace

void writeResultsFile(const OutputNetwork& network, std::ostream& out) {
    Encoder e(out);
    // The buffer is still empty, so the magic, written straight to the stream next, comes first,
    // and the header values gathered afterwards follow it.
    e.flush();
    out.write(kResultsFileMagic.data(), static_cast<std::streamsize>(kResultsFileMagic.size()));
    e.u32(kResultsFileVersion);
    // Any datum other than free is written as 0, connected.
    e.u32(network.datum == DatumKind::Free ? 1u : 0u);
    e.flags(network.modelConfirmed);
    e.i32(network.redundancy);
    for (const double value : {network.sigma0, network.s0, network.omega, network.testValue,
                               network.criticalValue})
        e.f64(value);
    // The counts come before the items so that the reader can check up front that they fit the
    // bytes left.
    e.u32(static_cast<std::uint32_t>(network.points.size()));
    e.u32(static_cast<std::uint32_t>(network.pairs.size()));
    e.u32(static_cast<std::uint32_t>(network.sessions.size()));
    e.text(network.controlFile);
    // Always written, because this writer produces version 3, whose header carries the map grid
    // flag; the CRS texts and doubles follow only when the flag is set.
    e.flags(network.crs.has_value());
    if (network.crs) {
        e.text(network.crs->crs);
        e.text(network.crs->crsName);
        e.text(network.crs->frame);
        e.f64(network.crs->epoch);
        e.text(network.crs->operation);
        e.f64(network.crs->operationAccuracy);
    }
    e.flush();
    // One flush per point, as for the pairs and sessions below.
    for (const OutputPoint& point : network.points) {
        e.text(point.name);
        for (const double c : point.xyz) e.f64(c);
        e.flags(point.datumPoint, point.rejected, point.maxDp);
        e.i32(point.sessionCount);
        e.accuracy(point.accuracy.prior);
        e.accuracy(point.accuracy.posterior);
        e.f64(point.worstTestPrior);
        e.f64(point.worstTestPosterior);
        e.flags(point.grid.has_value());
        if (point.grid) e.gridPoint(*point.grid);
        e.flush();
    }
    for (const OutputPair& pair : network.pairs) {
        // The reader refuses indices outside the points and pairs that are not in sessionPairs
        // order.
        e.i32(pair.accuracy.from);
        e.i32(pair.accuracy.to);
        e.flags(pair.baseline, pair.rejected);
        e.f64(pair.accuracy.distance);
        e.accuracy(pair.accuracy.prior);
        e.accuracy(pair.accuracy.posterior);
        e.f64(pair.accuracy.sigmaDistancePrior);
        e.f64(pair.accuracy.sigmaDistancePosterior);
        e.f64(pair.testPrior);
        e.f64(pair.testPosterior);
        e.flags(pair.grid.has_value());
        if (pair.grid) {
            e.gridAccuracy(pair.grid->prior);
            e.gridAccuracy(pair.grid->posterior);
        }
        e.flush();
    }
    for (const OutputSession& session : network.sessions) {
        e.flags(session.points.relative);
        e.u32(static_cast<std::uint32_t>(session.points.points.size()));
        // Point indices in session order; the reader refuses a point given twice.
        for (const int k : session.points.points) e.i32(k);
        e.f64(session.accuracyFactor);
        e.f64(session.sigma);
        e.f64(session.ownAccuracyFactor);
        e.u32(static_cast<std::uint32_t>(session.groups.size()));
        for (const OutputGroup& group : session.groups) {
            e.i32(group.point);
            // -1 in an absolute session, which the reader checks.
            e.i32(group.from);
            e.flags(group.controlled, group.rejected, group.grossError.has_value());
            e.f64(group.testPrior);
            e.f64(group.testPosterior);
            if (const auto& gross = group.grossError) {
                for (const double value : gross->xyz) e.f64(value);
                for (const double value : gross->neh) e.f64(value);
                e.f64(gross->maxDisplacement);
                e.i32(gross->maxDisplacementPoint);
            }
        }
        e.flush();
    }
}

namespace {

// The file decoded from its first byte to its last, every item checked as
// it is read and handed to `items` (a ResultsFileItems or the collector of
// readResultsFile); at the end the pairs are checked against the sessions'
// pairs, from the ends and the sessions' points kept on the way (8 bytes a
// pair). Each item is decoded into one object of its kind, reused from item
// to item. False when `items` asked to stop.
template <class Items>
bool walkResultsFile(std::string_view bytes, const std::string& fileName, Items& items) {
    // Taking at most the bytes left in the magic check below lets a file shorter than 8 bytes fail
    // as not a results file rather than as a short read.
    Decoder d(bytes, fileName);
    // ---- header
    if (d.take(std::min(d.left(), kResultsFileMagic.size()), "magic") != kResultsFileMagic)
        d.fail("not a results file (no \"NEXALRES\" at its start)");
    const std::uint32_t version = d.u32("version");
    // Only versions 1 to 3 are read; any other value stops here, before any field whose layout
    // depends on the version.
    if (version < kOldestResultsFileVersion || version > kResultsFileVersion)
        d.fail("version " + std::to_string(version) + ", this library reads versions " +
               std::to_string(kOldestResultsFileVersion) + " to " +
               std::to_string(kResultsFileVersion));
    // v2 also covers version 3, which adds no bytes, only the azimuth unit.
    const bool v2 = version >= 2;
    d.setAzimuthInDegrees(version >= 3);
    OutputNetwork network;
    const std::uint32_t datum = d.u32("datum");
    // Only 0 and 1 are valid.
    if (datum > 1) d.fail("datum " + std::to_string(datum) + " (0 connected, 1 free)");
    network.datum = datum == 1 ? DatumKind::Free : DatumKind::Connected;
    network.modelConfirmed = d.flags(1, "verdict")[0];
    network.redundancy = d.i32("redundancy");
    network.sigma0 = d.f64("sigma0");
    network.s0 = d.f64("s0");
    network.omega = d.f64("Omega");
    network.testValue = d.f64("T");
    network.criticalValue = d.f64("critical value");
    // The counts are kept raw here and checked together once the header's variable part has been
    // read.
    const std::uint32_t pointCount = d.u32("point count");
    const std::uint32_t pairCount = d.u32("pair count");
    const std::uint32_t sessionCount = d.u32("session count");
    network.controlFile = d.text("control file");
    // Version 1 has no map grid flag, so a network read from it never has a CRS.
    if (v2 && d.flags(1, "map grid")[0]) {
        OutputCrs& crs = network.crs.emplace();
        crs.crs = d.text("CRS");
        crs.crsName = d.text("CRS name");
        crs.frame = d.text("frame");
        crs.epoch = d.f64("epoch");
        crs.operation = d.text("operation");
        crs.operationAccuracy = d.f64("operation accuracy");
    }
    // The three counts together must fit the bytes left.
    const std::size_t least =
        std::size_t(pointCount) * (kMinPointBytes + (v2 ? kGridFlagBytes : 0)) +
        std::size_t(pairCount) * (kPairBytes + (v2 ? kGridFlagBytes : 0)) +
        std::size_t(sessionCount) * (v2 ? kMinSessionBytesV2 : kMinSessionBytes);
    // Example: version 3 with 10 points, 5 pairs and 2 sessions needs 10 × 200 + 5 × 200 + 2 × 36
    // = 3072 bytes; fewer than that fails here, before any sink reserves anything.
    if (least > d.left())
        d.fail(std::to_string(pointCount) + " points, " + std::to_string(pairCount) + " pairs and " +
               std::to_string(sessionCount) + " sessions need at least " + std::to_string(least) +
               " bytes, " + std::to_string(d.left()) + " are left");
    // The header reaches the sink before any point. hasCrs is then asked of the sink, which noted
    // the CRS from the header, because network has been moved away.
    if (!items.header(std::move(network), pointCount, pairCount, sessionCount)) return false;
    const bool hasCrs = items.hasCrs();

    // ---- points
    OutputPoint point;
    // point is reused across iterations, so each field is overwritten every time and grid is
    // reset; otherwise a point without a grid would keep the previous point's grid.
    for (std::size_t k = 0; k < pointCount; ++k) {
        d.item("point " + std::to_string(k + 1));
        point.name = d.text("name");
        for (double& c : point.xyz) {
            c = d.f64("coordinate");
            if (!std::isfinite(c)) d.fail("coordinate " + std::to_string(c) + " is not finite");
        }
        const auto flags = d.flags(3, "point flags");
        point.datumPoint = flags[0];
        point.rejected = flags[1];
        point.maxDp = flags[2];
        point.sessionCount = d.i32("session count");
        // A negative session count is refused; no upper bound is checked.
        if (point.sessionCount < 0) d.fail("session count " + std::to_string(point.sessionCount));
        point.accuracy.prior = d.accuracy("accuracy");
        point.accuracy.posterior = d.accuracy("accuracy");
        point.worstTestPrior = d.f64("TPRIO");
        point.worstTestPosterior = d.f64("TPOST");
        point.grid.reset();
        if (v2 && d.flags(1, "grid flag")[0]) {
            // Any grid record needs the header's CRS; in a version 1 file the grid flag is never
            // read.
            if (!hasCrs) d.fail("a grid position in a file without a map grid");
            point.grid = d.gridPoint("grid");
        }
        if (!items.point(k, point)) return false;
    }
    // ---- pairs
    std::vector<std::pair<int, int>> ends;
    // pairCount has already passed the byte check, so this reserve is bounded by the file's size.
    ends.reserve(pairCount);
    OutputPair pair;
    for (std::size_t j = 0; j < pairCount; ++j) {
        d.item("pair " + std::to_string(j + 1));
        pair.accuracy.from = d.pointIndex(pointCount, "from");
        pair.accuracy.to = d.pointIndex(pointCount, "to");
        const auto flags = d.flags(2, "pair flags");
        pair.baseline = flags[0];
        pair.rejected = flags[1];
        pair.accuracy.distance = d.f64("distance");
        pair.accuracy.prior = d.accuracy("accuracy");
        pair.accuracy.posterior = d.accuracy("accuracy");
        pair.accuracy.sigmaDistancePrior = d.f64("sigma distance");
        pair.accuracy.sigmaDistancePosterior = d.f64("sigma distance");
        pair.testPrior = d.f64("TPRIO");
        pair.testPosterior = d.f64("TPOST");
        pair.grid.reset();
        if (v2 && d.flags(1, "grid flag")[0]) {
            if (!hasCrs) d.fail("a grid accuracy in a file without a map grid");
            GridAccuracies& grid = pair.grid.emplace();
            grid.prior = d.gridAccuracy("grid accuracy");
            grid.posterior = d.gridAccuracy("grid accuracy");
        }
        // Only the ends are kept, 8 bytes a pair, for the check against the sessions once every
        // item is read.
        ends.emplace_back(pair.accuracy.from, pair.accuracy.to);
        if (!items.pair(j, pair)) return false;
    }
    // ---- sessions
    std::vector<SessionPoints> sessions;
    sessions.reserve(sessionCount);
    OutputSession session;
    for (std::size_t s = 0; s < sessionCount; ++s) {
        d.item("session " + std::to_string(s + 1));
        // A fresh object each time, for two reasons: NetworkCollector moves the previous session
        // out, and a version 1 session must not carry factors or groups from an earlier one.
        session = OutputSession{};
        SessionPoints& points = session.points;
        points.relative = d.flags(1, "session type")[0];
        // A count is bounded by the bytes left at 4 bytes per point index.
        const std::size_t n = d.count("session point count", 4);
        points.points.reserve(n);
        // Catches a point listed twice; the message gives its 0-based index.
        std::set<int> seen;
        for (std::size_t i = 0; i < n; ++i) {
            const int k = d.pointIndex(pointCount, "session point");
            if (!seen.insert(k).second) d.fail("point " + std::to_string(k) + " twice in the session");
            points.points.push_back(k);
        }
        // An absolute session's points pair every one with every other,
        // all distinct: more than the file's pairs cannot fit (and is not
        // worth forming).
        const std::size_t own = points.relative ? (n == 0 ? 0 : n - 1) : n * (n - 1) / 2;
        if (own > pairCount)
            d.fail(std::to_string(n) + " points make " + std::to_string(own) +
                   " pairs, the file holds " + std::to_string(pairCount));
        // The analysis follows the points inside the same session record.
        if (v2) readSessionAnalysis(d, pointCount, points.relative, session);
        // A copy of the points is kept for sessionPairs, since the sink may move the session away.
        sessions.push_back(points);
        if (!items.session(s, session)) return false;
    }
    // Clears the item so that later messages name no session.
    d.item({});
    // Trailing bytes are refused.
    if (d.left() != 0) d.fail(std::to_string(d.left()) + " bytes after the last session");

    // The pairs must be the sessions' pairs, in their order.
    const std::vector<std::pair<int, int>> expected = sessionPairs(sessions);
    // Compared element by element, so the right pairs in a different order also fail. This check
    // runs after every item has been handed to the sink.
    if (expected != ends)
        throw InputFailure(fileName + ": the " + std::to_string(ends.size()) + " pairs are not the " +
                           std::to_string(expected.size()) + " pairs of the sessions");
    return true;
}

// The items gathered into the network they came from.
class NetworkCollector {
public:
    // Reserves from counts the walk has already checked against the bytes left.
    bool header(OutputNetwork header, std::size_t points, std::size_t pairs, std::size_t sessions) {
        network = std::move(header);
        network.points.reserve(points);
        network.pairs.reserve(pairs);
        network.sessions.reserve(sessions);
        return true;
    }
    bool hasCrs() const { return network.crs.has_value(); }
    bool point(std::size_t, const OutputPoint& p) { network.points.push_back(p); return true; }
    bool pair(std::size_t, const OutputPair& p) { network.pairs.push_back(p); return true; }
    // Moves the session out; walkResultsFile resets its object before decoding the next one.
    bool session(std::size_t, OutputSession& s) { network.sessions.push_back(std::move(s)); return true; }

    OutputNetwork network;
};

// The checking reading: nothing kept.
class Checker {
public:
    // Keeps only whether a CRS is present, which the grid checks need.
    bool header(OutputNetwork header, std::size_t, std::size_t, std::size_t) {
        crs_ = header.crs.has_value();
        return true;
    }
    bool hasCrs() const { return crs_; }
    bool point(std::size_t, const OutputPoint&) { return true; }
    bool pair(std::size_t, const OutputPair&) { return true; }
    bool session(std::size_t, OutputSession&) { return true; }

private:
    bool crs_ = false;
};

// The handing over to a ResultsFileItems.
class Forwarder {
public:
    explicit Forwarder(ResultsFileItems& items) : items_(items) {}
    // The walk passes the network by value, and it is lent to items by const reference for the
    // duration of the call only.
    bool header(OutputNetwork header, std::size_t points, std::size_t pairs, std::size_t sessions) {
        crs_ = header.crs.has_value();
        return items_.header(header, points, pairs, sessions);
    }
    bool hasCrs() const { return crs_; }
    bool point(std::size_t k, const OutputPoint& p) { return items_.point(k, p); }
    bool pair(std::size_t j, const OutputPair& p) { return items_.pair(j, p); }
    bool session(std::size_t s, OutputSession& session) { return items_.session(s, session); }

private:
    ResultsFileItems& items_;
    bool crs_ = false;
};

}  // namespace

OutputNetwork readResultsFile(std::string_view bytes, const std::string& fileName) {
    NetworkCollector collector;
    // The result is ignored because the collector never asks to stop. A failure throws out of the
    // walk, so a partly filled network is never returned.
    walkResultsFile(bytes, fileName, collector);
    return std::move(collector.network);
}

bool readResultsFileItems(std::string_view bytes, const std::string& fileName, ResultsFileItems& items) {
    Checker checker;
    // The first walk throws on any fault, so items receives nothing from a file that would fail;
    // its result is always true and is ignored.
    walkResultsFile(bytes, fileName, checker);
    Forwarder forwarder(items);
    // Repeats the same checks on the same bytes; the result says whether items asked to stop.
    return walkResultsFile(bytes, fileName, forwarder);
}

std::string readResultsFileBytes(const std::filesystem::path& path) {
    // Opened at the end (ate) so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw InputFailure(path.string() + ": cannot be opened: " + std::strerror(errno));
    // One read of the whole file into a string of its size (a file of a
    // 100,000-point run is some 180 MB; grown character by character the
    // string was copied and its memory touched twice over).
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure; the string then starts empty and the test below throws.
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    // A zero-byte file reads nothing and comes back empty; the walk then refuses it for its
    // missing magic.
    if (size < 0 || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw InputFailure(path.string() + ": cannot be read: " + std::strerror(errno));
    return bytes;
}

OutputNetwork readResultsFile(const std::filesystem::path& path) {
    // The path's string names the file in every message.
    return readResultsFile(readResultsFileBytes(path), path.string());
}

// A head shorter than the 8-byte magic is never taken for a results file.
bool looksLikeResultsFile(std::string_view head) { return head.starts_with(kResultsFileMagic); }

}  // namespace nexal
