/*
 * Turns a finished CombinationResult into the output texts: CSV tables of segments, station-week
 * residuals, per-file Helmert parameters and variance components, a text report, a SINEX file of
 * positions and velocities with their covariance, and SVG plots. Every sigma and covariance is a
 * cofactor of the result scaled by its covarianceFactor (s0^2 with redundancy, else 1). A segment
 * whose velocity is not estimated appears everywhere as a position at its own epoch, with its
 * velocity columns empty or absent. writeCombinationOutputs builds all texts in memory, writes
 * each through an AtomicFile, commits them only after every write, and then deletes what an
 * earlier run left that this one did not write.
 */
#include "combine/CombinationWriters.h"

#include "combine/SeriesPlot.h"
#include "combine/VelocityPlot.h"

#include "export/SinexWriter.h"
#include "geodesy/LocalFrame.h"
#include "textio/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <set>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <system_error>

namespace nexal::combine {

namespace {

// printf into a std::string.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length it would have needed, so n is clamped to the buffer: a line longer
// than 511 characters is cut there, and a negative return (an encoding error) appends nothing.
void append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out.append(line, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
}

// " %21.14E" of printf, by std::to_chars (the same correctly rounded digits,
// a tenth of the time: the matrix of 1,000 stations is 18 million numbers).
void appendScientific(std::string& out, double value) {
    // Forty characters hold the longest form, e.g. "-1.23456789012345e-308" (22 characters).
    // to_chars already writes a two-digit exponent at least, as printf does.
    char digits[40];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 14);
    const std::size_t length = error == std::errc() ? static_cast<std::size_t>(end - digits) : 0;
    // One space from the format plus padding to width 21: a positive "1.23456789012345e+02" (20
    // characters) gets two spaces, a negative one (21) gets one. On a to_chars error, 22 spaces
    // and no digits.
    out.append(1 + (length < 21 ? 21 - length : 0), ' ');
    for (std::size_t i = 0; i < length; ++i)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(digits[i])));
}

// s0^2 when the combination has redundancy, else 1, so the files' published covariances stand
// unscaled.
double varianceFactor(const CombinationResult& r) { return r.covarianceFactor(); }

double sigmaOf(const CombinationResult& r, std::size_t i) {
    // The clamp keeps a slightly negative diagonal cofactor from rounding at a sigma of 0 instead
    // of NaN.
    return std::sqrt(std::max(0.0, varianceFactor(r) * r.cofactorAt(i, i)));
}

// The 3 x 3 covariance of unknowns i..i+2 (column-major).
std::array<double, 9> block(const CombinationResult& r, std::size_t i) {
    // Scaled by the same factor as sigmaOf. The block is symmetric, so the column-major order
    // matters only to the callee.
    std::array<double, 9> c{};
    for (std::size_t b = 0; b < 3; ++b)
        for (std::size_t a = 0; a < 3; ++a)
            c[a + 3 * b] = varianceFactor(r) * r.cofactorAt(i + a, i + b);
    return c;
}

// A segment's velocity in north, east, up at its position, with sigmas.
struct LocalVelocity {
    std::array<double, 3> neu{};
    std::array<double, 3> sigma{};
};

LocalVelocity localVelocity(const CombinationResult& r, const PositionSegment& seg) {
    // The position X0 sets where the local north, east, up axes are taken; only the velocity's own
    // 3 x 3 covariance is rotated, so the sigmas carry no position uncertainty.
    const double* x = r.x.data() + seg.unknown;
    const double* v = r.x.data() + seg.velocity;
    LocalVelocity out;
    out.neu = localVector(x[0], x[1], x[2], v[0], v[1], v[2]);
    const std::array<double, 9> cv = block(r, seg.velocity);
    double c[9];
    localCovariance(x[0], x[1], x[2], cv.data(), c);
    // The diagonal of the rotated covariance (elements 0, 4, 8 of 3 x 3) gives the north, east and
    // up sigmas.
    out.sigma = {std::sqrt(c[0]), std::sqrt(c[4]), std::sqrt(c[8])};
    return out;
}

// An empty point code becomes "-", so the CSV, report and SINEX columns keep their places.
const char* pointCode(const SiteKey& s) { return s.point.empty() ? "-" : s.point.c_str(); }

} // namespace

// One row per position segment, stations in site order and segments in time order. The epoch
// column is positionEpoch: the reference epoch, or the segment's own middle epoch when its
// velocity is not estimated.
std::string stationsCsv(const CombinationResult& r) {
    std::string out =
        "station,point,soln,epoch,first_epoch,last_epoch,observations,x,y,z,vx,vy,vz,vn,ve,vu,"
        "sx,sy,sz,svx,svy,svz,svn,sve,svu\n";
    for (const CombinedStation& st : r.stations)
        for (const PositionSegment& seg : st.segments) {
            const double* x = r.x.data() + seg.unknown;
            const double* v = r.x.data() + seg.velocity;
            append(out, "%s,%s,%s,%.6f,%.6f,%.6f,%d,%.5f,%.5f,%.5f,", st.site.code.c_str(), pointCode(st.site),
                   seg.solution.c_str(), positionEpoch(r.referenceEpoch, seg), seg.firstEpoch, seg.lastEpoch,
                   seg.observations, x[0], x[1], x[2]);
            // The header has 25 columns. After "z," six commas leave vx..vu empty, then the three
            // position sigmas follow, and six more commas leave svx..svu empty, so the row keeps
            // the header's count.
            if (!seg.velocityEstimated) {   // the velocity's columns empty
                append(out, ",,,,,,%.6f,%.6f,%.6f,,,,,,\n", sigmaOf(r, seg.unknown), sigmaOf(r, seg.unknown + 1),
                       sigmaOf(r, seg.unknown + 2));
                continue;
            }
            const LocalVelocity local = localVelocity(r, seg);
            const std::array<double, 3>& neu = local.neu;
            // Velocities in m/y: XYZ from the unknowns, NEU from localVelocity.
            append(out, "%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,", v[0], v[1], v[2], neu[0], neu[1], neu[2]);
            append(out, "%.6f,%.6f,%.6f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f\n", sigmaOf(r, seg.unknown),
                   sigmaOf(r, seg.unknown + 1), sigmaOf(r, seg.unknown + 2), sigmaOf(r, seg.velocity),
                   sigmaOf(r, seg.velocity + 1), sigmaOf(r, seg.velocity + 2), local.sigma[0],
                   local.sigma[1], local.sigma[2]);
        }
    return out;
}

std::string residualsCsv(const CombinationResult& r) {
    std::string out = "station,point,soln,file,epoch,dn,de,du,test_prior,test_posterior,controlled,"
                      "rejected,gross_n,gross_e,gross_u\n";
    // Rows follow r.stationWeeks (by file, then station). w.segment indexes the station's own
    // segments and gives the solution label. The flags are written as 0 or 1.
    for (const StationWeek& w : r.stationWeeks) {
        const CombinedStation& st = r.stations[w.station];
        append(out, "%s,%s,%s,%s,%.6f,%.5f,%.5f,%.5f,%.4f,%.4f,%d,%d,%.5f,%.5f,%.5f\n", st.site.code.c_str(),
               pointCode(st.site), st.segments[w.segment].solution.c_str(), r.fileNames[w.file].c_str(),
               w.epoch, w.residualNeu[0], w.residualNeu[1], w.residualNeu[2], w.testPrior,
               w.testPosterior, w.controlled ? 1 : 0, w.rejected ? 1 : 0, w.grossErrorNeu[0],
               w.grossErrorNeu[1], w.grossErrorNeu[2]);
    }
    return out;
}

// Empty apart from its header unless the second reading filled r.files.
std::string helmertCsv(const CombinationResult& r) {
    std::string out = "file,epoch,stations,tx,ty,tz,scale_ppb,rx_mas,ry_mas,rz_mas,"
                      "stx,sty,stz,sscale_ppb,srx_mas,sry_mas,srz_mas,vtpv,redundancy,variance_factor\n";
    // Scales the stored Helmert sigmas to a-posteriori ones by s0 when there is redundancy; the
    // values themselves are not scaled.
    const double s = std::sqrt(varianceFactor(r));
    for (const HelmertEstimate& f : r.files) {
        // Units via helmertInOutputUnits: e.g. a scale of 0.006371 m at 6371 km is 1 ppb, and a
        // rotation of about 0.0309 m is 1 mas.
        const std::array<double, 7> h = helmertInOutputUnits(f.value), e = helmertInOutputUnits(f.sigma);
        append(out, "%s,%.6f,%d,%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,%.4f,", f.file.c_str(), f.epoch, f.stations,
               h[0], h[1], h[2], h[3], h[4], h[5], h[6]);
        append(out, "%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,%.4f,%.6g,%.4f,%.4f\n", s * e[0], s * e[1], s * e[2],
               s * e[3], s * e[4], s * e[5], s * e[6], f.omega, f.redundancy, f.varianceFactor);
    }
    return out;
}

// sigma_factor is sqrt(theta_f), the factor applied to the file's published sigmas. last_step is
// omega / r_f of the last combination, near 1 once it has converged.
std::string varianceComponentsCsv(const CombinationResult& r) {
    std::string out = "file,epoch,stations,variance_component,sigma_factor,redundancy,vtpv,last_step\n";
    for (const HelmertEstimate& f : r.files)
        append(out, "%s,%.6f,%d,%.6f,%.6f,%.4f,%.6g,%.6f\n", f.file.c_str(), f.epoch, f.stations,
               f.varianceComponent, std::sqrt(f.varianceComponent), f.redundancy, f.omega, f.varianceFactor);
    return out;
}

std::string combinationReport(const CombinationResult& r) {
    // Indexed by the FileHelmert value: None 0, Translation 1, Seven 2.
    static const char* const kHelmertNames[] = {"none", "translation", "7 parameters"};
    std::string out = "NEXAL multi-year combination of SINEX solutions\n\n";
    std::size_t segments = 0;
    for (const CombinedStation& st : r.stations) segments += st.segments.size();
    append(out, "files                      %zu\n", r.fileNames.size());
    append(out, "stations                   %zu (%zu position segments)\n", r.stations.size(), segments);
    append(out, "reference epoch            %.6f (%s)\n", r.referenceEpoch,
           r.referenceEpochIsMean ? "mean of the observation epochs" : "given");
    append(out, "Helmert per file           %s\n", kHelmertNames[static_cast<int>(r.helmert)]);
    // A positive referenceStations means minimum constraints. Otherwise, conditions without
    // reference stations mean inner constraints, and none at all means the files carry the datum
    // (no Helmert parameters).
    if (r.referenceStations > 0)
        append(out, "datum                      minimum constraints on %d reference stations of %s (%d conditions)\n",
               r.referenceStations, r.referenceFile.c_str(), r.datumConditions);
    else if (r.datumConditions > 0)
        append(out, "datum                      inner constraints over all stations (%d conditions)\n",
               r.datumConditions);
    else
        append(out, "datum                      the files' own\n");
    append(out, "observations               %ld\n", r.observations);
    // Station unknowns counted without the left-out velocities, 3 for each segment observed at one
    // epoch only.
    append(out, "unknowns                   %zu stations, %ld Helmert\n", r.unknowns - r.unknownsLeftOut,
           r.helmertParameters);
    append(out, "redundancy f               %ld\n", r.redundancy);
    append(out, "Omega (v'Pv)               %.6g\n", r.omega);
    append(out, "s0                         %.6g\n", r.s0());
    if (r.varianceIterations > 0) {
        // Smallest and largest theta_f over the files, for the one-line summary.
        double smallest = INFINITY, largest = 0.0;
        for (const HelmertEstimate& f : r.files) {
            smallest = std::min(smallest, f.varianceComponent);
            largest = std::max(largest, f.varianceComponent);
        }
        append(out, "variance components        per file, %d iterations, %s; from %.4g to %.4g "
                    "(variance_components.csv)\n",
               r.varianceIterations, r.varianceConverged ? "converged" : "NOT CONVERGED", smallest, largest);
    }
    if (!r.frameDisagreement.empty()) out += "frames                     " + r.frameDisagreement + "\n";
    append(out, "\nglobal test: Omega / f = %.4f, critical value %.4f: %s\n", r.globalTest, r.globalCritical,
           !(r.globalTest <= r.globalCritical) ? "REJECTED" : "accepted");
    std::vector<const StationWeek*> rejected;
    std::size_t controlled = 0;
    for (const StationWeek& w : r.stationWeeks) {
        controlled += w.controlled ? 1 : 0;
        if (w.rejected) rejected.push_back(&w);
    }
    // Worst posterior test first. stable_sort keeps ties in file-then-station order.
    std::stable_sort(rejected.begin(), rejected.end(),
                     [](const StationWeek* a, const StationWeek* b) { return a->testPosterior > b->testPosterior; });
    append(out, "\nstation-week 3-D tests: %zu tested, %zu controlled, %zu rejected "
                "(critical values %.4f a priori, %.4f a posteriori)\n",
           r.stationWeeks.size(), controlled, rejected.size(), r.criticalPrior, r.criticalPosterior);
    if (!rejected.empty())
        out += "  station   file                             epoch     T prior   T post   "
               "gross error n, e, u (mm)\n";
    for (const StationWeek* w : rejected) {
        const CombinedStation& st = r.stations[w->station];
        append(out, "  %-4s %-3s  %-30s %10.4f %9.2f %8.2f   %8.1f %8.1f %8.1f\n", st.site.code.c_str(),
               pointCode(st.site), r.fileNames[w->file].c_str(), w->epoch, w->testPrior, w->testPosterior,
               1e3 * w->grossErrorNeu[0], 1e3 * w->grossErrorNeu[1], 1e3 * w->grossErrorNeu[2]);
    }
    static const char* const kParameterNames[] = {"Tx", "Ty", "Tz", "scale", "Rx", "Ry", "Rz"};
    bool outlierHeader = false;
    // The header is printed once, before the first marked file. Files with outlierParameter -1 are
    // skipped.
    for (const HelmertEstimate& f : r.files) {
        if (f.outlierParameter < 0)
            continue;
        if (!outlierHeader)
            append(out, "\nfiles whose Helmert parameters stand out from the others' (more than %.0f robust "
                        "standard deviations from their median)\n",
                   kHelmertOutlierSpread);
        outlierHeader = true;
        const std::array<double, 7> h = helmertInOutputUnits(f.value);
        const int c = f.outlierParameter;
        // Translations (parameters 0..2) are shown in mm; scale (3) in ppb and rotations (4..6) in
        // mas, as helmertInOutputUnits gives them.
        append(out, "  %-30s %10.4f  %s %.4f %s\n", f.file.c_str(), f.epoch, kParameterNames[c],
               c < 3 ? 1e3 * h[c] : h[c], c < 3 ? "mm" : c == 3 ? "ppb" : "mas");
    }
    bool leftOutHeader = false;
    // Segments without an estimated velocity are listed with their own epoch and number of
    // observations; they are left out of the velocity table below.
    for (const CombinedStation& st : r.stations)
        for (const PositionSegment& seg : st.segments) {
            if (seg.velocityEstimated)
                continue;
            if (!leftOutHeader)
                out += "\nobserved at one epoch only: no velocity estimated, the position at that epoch\n";
            leftOutHeader = true;
            append(out, "  %-4s %-3s %-4s %9.4f %4d\n", st.site.code.c_str(), pointCode(st.site),
                   seg.solution.c_str(), positionEpoch(r.referenceEpoch, seg), seg.observations);
        }
    out += "\nvelocities (mm/y, north, east, up, with a-posteriori sigmas)\n";
    for (const CombinedStation& st : r.stations)
        for (const PositionSegment& seg : st.segments) {
            if (!seg.velocityEstimated)
                continue;
            // NEU velocities and sigmas in m/y, printed times 1e3 as mm/y.
            const LocalVelocity local = localVelocity(r, seg);
            append(out, "  %-4s %-3s %-4s %9.4f-%9.4f %4d  %8.2f +- %5.2f %8.2f +- %5.2f %8.2f +- %5.2f\n",
                   st.site.code.c_str(), pointCode(st.site), seg.solution.c_str(), seg.firstEpoch,
                   seg.lastEpoch, seg.observations, 1e3 * local.neu[0], 1e3 * local.sigma[0],
                   1e3 * local.neu[1], 1e3 * local.sigma[1], 1e3 * local.neu[2], 1e3 * local.sigma[2]);
        }
    return out;
}

std::string combinedSinex(const CombinationResult& r, const Discontinuities& discontinuities,
                          const std::string& creationEpoch) {
    // Parameters: per station and position segment STAX..STAZ, VELX..VELZ
    // (STAX..STAZ alone, at the segment's epoch, without a velocity).
    struct Row { const CombinedStation* station; const PositionSegment* segment; };
    // rows and unknown are filled together: for each segment, 3 unknowns (STAX..Z) or 6 (with
    // VELX..Z), so a running index over rows walks unknown in step.
    std::vector<Row> rows;
    // Maps each SINEX parameter (0-based) to its index in r.x and r.cofactor, skipping the
    // left-out velocities.
    std::vector<std::size_t> unknown;   // unknown of each SINEX parameter
    for (const CombinedStation& st : r.stations)
        for (const PositionSegment& seg : st.segments) {
            rows.push_back({&st, &seg});
            for (std::size_t a = 0; a < 3; ++a) unknown.push_back(seg.unknown + a);
            if (seg.velocityEstimated)
                for (std::size_t a = 0; a < 3; ++a) unknown.push_back(seg.velocity + a);
        }
    const std::string t0 = sinexEpoch(r.referenceEpoch);
    // Starting at the reference epoch puts t0 inside the header's data span even when it lies
    // outside every segment's epochs.
    double first = r.referenceEpoch, last = r.referenceEpoch;
    for (const Row& row : rows) {
        first = std::min(first, row.segment->firstEpoch);
        last = std::max(last, row.segment->lastEpoch);
    }
    std::string out;
    // "%%" prints the literal '%' of "%=SNX". The parameter count is zero-padded to five digits.
    // An empty creationEpoch takes the current time.
    append(out, "%%=SNX 2.02 NXL %s NXL %s %s P %05zu 2 S V\n",
           creationEpoch.empty() ? sinexEpochNow().c_str() : creationEpoch.c_str(), sinexEpoch(first).c_str(),
           sinexEpoch(last).c_str(), unknown.size());
    out += "+FILE/REFERENCE\n DESCRIPTION        multi-year combination of weekly solutions\n"
           " SOFTWARE           NEXAL\n-FILE/REFERENCE\n";
    out += "+SOLUTION/EPOCHS\n*CODE PT SOLN T _DATA_START_ __DATA_END__ _MEAN_EPOCH_\n";
    for (const Row& row : rows)
        append(out, " %-4s %2s %4s P %s %s %s\n", row.station->site.code.c_str(), pointCode(row.station->site),
               row.segment->solution.c_str(), sinexEpoch(row.segment->firstEpoch).c_str(),
               sinexEpoch(row.segment->lastEpoch).c_str(),
               sinexEpoch(0.5 * (row.segment->firstEpoch + row.segment->lastEpoch)).c_str());
    out += "-SOLUTION/EPOCHS\n+SOLUTION/STATISTICS\n";
    append(out, " NUMBER OF OBSERVATIONS         %22ld\n", r.observations);
    // Station unknowns actually estimated plus the Helmert parameters reduced file by file.
    append(out, " NUMBER OF UNKNOWNS             %22ld\n", static_cast<long>(r.unknowns - r.unknownsLeftOut) + r.helmertParameters);
    append(out, " NUMBER OF DEGREES OF FREEDOM   %22ld\n", r.redundancy);
    append(out, " SQUARE SUM OF RESIDUALS (VTPV) %22.15E\n", r.omega);
    append(out, " VARIANCE FACTOR                %22.15E\n", varianceFactor(r));
    out += "-SOLUTION/STATISTICS\n+SOLUTION/ESTIMATE\n"
           "*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S __ESTIMATE VALUE____ _STD_DEV___\n";
    std::size_t index = 0;
    for (const Row& row : rows) {
        // Estimated velocities put the position at t0; otherwise it is at the segment's own epoch
        // (positionEpoch), and so is the row's reference epoch.
        const std::string epoch = row.segment->velocityEstimated
                                      ? t0
                                      : sinexEpoch(positionEpoch(r.referenceEpoch, *row.segment));
        for (int p = 0; p < (row.segment->velocityEstimated ? 6 : 3); ++p) {
            const std::size_t u = unknown[index];
            // 'X' + p % 3 names the axis: p 0..2 give STAX..STAZ, p 3..5 give VELX..VELZ.
            append(out, " %5zu %s%c   %-4s %2s %4s %s %-4s 2 %21.14E %11.5E\n", index + 1, p < 3 ? "STA" : "VEL",
                   'X' + p % 3, row.station->site.code.c_str(), pointCode(row.station->site),
                   row.segment->solution.c_str(), epoch.c_str(), p < 3 ? "m" : "m/y", r.x[u], sigmaOf(r, u));
            ++index;
        }
    }
    out += "-SOLUTION/ESTIMATE\n";
    // Written only when discontinuities were given. An open start or end (NaN) is written as the
    // all-zero epoch.
    if (!discontinuities.stations.empty()) {
        out += "+SOLUTION/DISCONTINUITY\n";
        for (const auto& [site, station] : discontinuities.stations)
            for (const DiscontinuityLine& d : station.lines)
                append(out, " %-4s %2s %4s %c %s %s - %s\n", site.code.c_str(), pointCode(site), d.solution.c_str(),
                       d.type, std::isnan(d.start) ? "00:000:00000" : sinexEpoch(d.start).c_str(),
                       std::isnan(d.end) ? "00:000:00000" : sinexEpoch(d.end).c_str(), d.comment.c_str());
        out += "-SOLUTION/DISCONTINUITY\n";
    }
    out += "+SOLUTION/MATRIX_ESTIMATE L COVA\n";
    const double factor = varianceFactor(r);
    // Lower triangle by rows, at most three columns a line starting at columns 1, 4, 7, ... up to
    // the diagonal. E.g. parameter 5 gives the lines "5 1" (columns 1..3) and "5 4" (columns
    // 4..5).
    for (std::size_t i = 0; i < unknown.size(); ++i)
        for (std::size_t j = 0; j <= i; j += 3) {
            append(out, " %5zu %5zu", i + 1, j + 1);
            for (std::size_t c = j; c < std::min(j + 3, i + 1); ++c) {
                const double v = factor * r.cofactorAt(unknown[i], unknown[c]);
                // Magnitudes below 1e-99 become 0, keeping the exponent at two digits within the
                // 21-character field; e.g. 3E-120 is written as 0.00000000000000E+00.
                appendScientific(out, std::fabs(v) < 1e-99 ? 0.0 : v);
            }
            out += '\n';
        }
    out += "-SOLUTION/MATRIX_ESTIMATE L COVA\n%ENDSNX\n";
    return out;
}

namespace {

// What an earlier combination into the same folder left that this one did
// not write again: its variance components, and the plots of stations that
// are no more (only where this one drew the plots: plots/ is then this
// run's). Files of other names are the user's and stay.
void removeStaleOutputs(const std::filesystem::path& folder,
                        const std::vector<std::pair<std::string, std::string>>& written, bool plots) {
    // Names of this run's outputs, plot names with their "plots/" prefix.
    std::set<std::string> names;
    for (const auto& [name, text] : written) names.insert(name);
    std::error_code error;
    // Without iterations this run wrote no variance components; an old file would contradict it.
    // The error code absorbs the case where there is none.
    if (!names.count("variance_components.csv")) std::filesystem::remove(folder / "variance_components.csv", error);
    if (!plots) return;
    std::vector<std::filesystem::path> stale;
    // A missing or unreadable plots folder sets error and ends the loop silently. Paths are
    // collected first and removed afterwards, so the directory is not changed while it is being
    // iterated.
    for (std::filesystem::directory_iterator it(folder / "plots", error), end; !error && it != end;
         it.increment(error))
        if (it->path().extension() == ".svg" && !names.count("plots/" + it->path().filename().string()))
            stale.push_back(it->path());
    for (const std::filesystem::path& path : stale) std::filesystem::remove(path, error);
}

}  // namespace

void writeCombinationOutputs(const std::string& folder, const CombinationResult& r,
                             const Discontinuities& discontinuities, OutputFaults* faults, bool plots) {
    // Every text is built before any file is opened, so a throw while formatting writes nothing.
    std::vector<std::pair<std::string, std::string>> files = {
        {"stations.csv", stationsCsv(r)},
        {"residuals.csv", residualsCsv(r)},
        {"helmert.csv", helmertCsv(r)},
        {"report.txt", combinationReport(r)},
        {"combined.snx", combinedSinex(r, discontinuities)},
        {"velocities.svg", velocityPlotSvg(r)},
    };
    // variance_components.csv only when components were estimated; otherwise removeStaleOutputs
    // deletes an old one.
    if (r.varianceIterations > 0)
        files.emplace_back("variance_components.csv", varianceComponentsCsv(r));
    // Throws OutputFileError naming the folder when it cannot be created; existing folders pass.
    const auto makeFolder = [](const std::filesystem::path& dir) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error)
            throw OutputFileError(dir.string() + ": the output folder cannot be made (" + error.message() + ")");
    };
    makeFolder(folder);
    if (plots) {
        std::vector<std::pair<std::string, std::string>> drawn = seriesPlots(r, discontinuities);
        // The plots folder is made only when at least one plot was drawn.
        if (!drawn.empty())
            makeFolder(std::filesystem::path(folder) / "plots");
        for (auto& [name, svg] : drawn) files.emplace_back("plots/" + name, std::move(svg));
    }
    // All written before any is renamed into place.
    std::vector<std::unique_ptr<AtomicFile>> written;
    for (const auto& [name, text] : files) {
        // faults and the label "the combination's <name>" go to each AtomicFile, which writes
        // toward the final path only on commit.
        written.push_back(std::make_unique<AtomicFile>((std::filesystem::path(folder) / name).string(), faults,
                                                       "the combination's " + name));
        written.back()->write(text);
    }
    // Committed in the order of files. When a commit throws, the stale outputs below are not
    // removed.
    for (auto& file : written) file->commit();
    // Runs only after every output is in place, and is given the full list, plots included, so
    // this run's plots are kept.
    removeStaleOutputs(std::filesystem::path(folder), files, plots);
}

} // namespace nexal::combine
