// The multi-year combination against what is known without it: the
// least-squares line of one station (closed form), generated weekly series
// with known velocities, jumps and Helmert offsets, an injected gross error,
// and the refusals of the discontinuity reader.
#include "CombinationTestSeries.h"

#include "combine/Combination.h"
#include "combine/CombinationWriters.h"
#include "combine/Discontinuities.h"
#include "combine/ReferenceSolution.h"
#include "analysis/VarianceBalance.h"
#include "import/sinex/SinexError.h"
#include "import/sinex/SinexReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace nexal::combine {
namespace {

using test::Series;
using test::WeekStation;
using test::generate;
using test::kDiscontinuityText;
using test::readBack;
using test::weeklySinex;

SolutionSource sourceOf(const std::vector<std::string>& texts) {
    SolutionSource source;
    source.count = texts.size();
    source.read = [&texts](std::size_t i) {
        return sinex::parseSinex(texts[i], "week" + std::to_string(i) + ".snx");
    };
    return source;
}

// One station, equal weights, no Helmert parameters: X0 and V are the
// least-squares line through the weekly positions,
//   V = sum (t - tm)(x - xm) / sum (t - tm)^2,  X0 = xm + V (t0 - tm),
//   sigma(V)^2 = s^2 / sum (t - tm)^2,  sigma(X0)^2 = s^2 (1/n + (t0 - tm)^2 / sum (t - tm)^2).
TEST(Combination, OneStationIsTheLeastSquaresLine) {
    std::vector<double> epochs;
    for (double t : {2010.1, 2010.6, 2011.3, 2012.0, 2012.2, 2013.9, 2014.4})
        epochs.push_back(readBack(t));
    const std::array<double, 3> base = {4027893.6719, 307045.9064, 4919475.1704};
    const std::array<double, 3> slope = {-0.0142, 0.0171, 0.0093};
    const double sigma = 0.003;
    std::vector<std::string> texts;
    std::vector<std::array<double, 3>> observed;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        std::array<double, 3> x;
        for (int a = 0; a < 3; ++a)   // scatter of a few millimetres about the line
            x[a] = base[a] + slope[a] * (epochs[i] - 2010.0) + 0.004 * std::sin(1.7 * i + a);
        texts.push_back(weeklySinex({{"ONE", x, sigma}}, epochs[i]));
        // the positions as the reader gets them back (15 digits)
        const sinex::SinexFile file = sinex::parseSinex(texts.back(), "w");
        observed.push_back({file.estimate[0].value, file.estimate[1].value, file.estimate[2].value});
    }
    double tm = 0.0;
    for (double t : epochs) tm += t;
    tm /= epochs.size();
    double stt = 0.0;
    for (double t : epochs) stt += (t - tm) * (t - tm);

    struct Case { double referenceEpoch; const char* what; };
    for (const Case c : {Case{NAN, "mean epoch"}, Case{2015.0, "given epoch"}}) {
        SCOPED_TRACE(c.what);
        CombineOptions options;
        options.helmert = FileHelmert::None;
        options.referenceEpoch = c.referenceEpoch;
        const std::vector<std::string>& held = texts;
        const CombinationResult r = combineSolutions(options, sourceOf(held));
        const double t0 = std::isnan(c.referenceEpoch) ? tm : c.referenceEpoch;
        EXPECT_NEAR(r.referenceEpoch, t0, 1e-12);
        ASSERT_EQ(r.stations.size(), 1u);
        const PositionSegment& seg = r.stations[0].segments.at(0);
        double omega = 0.0;
        for (int a = 0; a < 3; ++a) {
            double xm = 0.0, stx = 0.0;
            for (std::size_t i = 0; i < epochs.size(); ++i) xm += observed[i][a];
            xm /= epochs.size();
            for (std::size_t i = 0; i < epochs.size(); ++i) stx += (epochs[i] - tm) * (observed[i][a] - xm);
            const double v = stx / stt, x0 = xm + v * (t0 - tm);
            for (std::size_t i = 0; i < epochs.size(); ++i) {
                const double e = observed[i][a] - x0 - v * (epochs[i] - t0);
                omega += e * e / (sigma * sigma);
            }
            // 1e-9 m and m/y: the positions are 5e6 m, so this is 2e-16 relative.
            EXPECT_NEAR(r.x[seg.unknown + a], x0, 1e-9);
            EXPECT_NEAR(r.x[seg.velocity + a], v, 1e-9);
            EXPECT_NEAR(std::sqrt(r.cofactorAt(seg.velocity + a, seg.velocity + a)), sigma / std::sqrt(stt), 1e-12);
            EXPECT_NEAR(std::sqrt(r.cofactorAt(seg.unknown + a, seg.unknown + a)),
                        sigma * std::sqrt(1.0 / epochs.size() + (t0 - tm) * (t0 - tm) / stt), 1e-12);
        }
        EXPECT_EQ(r.redundancy, 3 * static_cast<long>(epochs.size()) - 6);
        EXPECT_NEAR(r.omega, omega, 1e-8 * omega);
        // The second reading's residuals give the same square sum. Omega from
        // the normal equations, l'Pl - x'u, loses the digits of l'Pl / Omega
        // (some 400 here: l holds years of motion) times the condition of N
        // carried to t0: 1e-6 of Omega.
        double weekly = 0.0;
        for (const HelmertEstimate& f : r.files) weekly += f.omega;
        EXPECT_NEAR(weekly, omega, 1e-6 * omega);
    }
}

// The epoch of a station in a file: its mean epoch of SOLUTION/EPOCHS, else
// the REF_EPOCH of its estimates, else the file is refused naming the line.
TEST(Combination, StationEpochIsTheMeanEpochElseTheReferenceEpoch) {
    const std::array<double, 3> x = {4027893.6719, 307045.9064, 4919475.1704};
    auto week = [&](double meanEpoch, double refEpoch) {
        std::string text = weeklySinex({{"ONE", x, 0.003}}, meanEpoch);
        if (std::isnan(refEpoch)) {   // no SOLUTION/EPOCHS, REF_EPOCH as given
            text.erase(text.find("+SOLUTION/EPOCHS"), text.find("+SOLUTION/ESTIMATE") - text.find("+SOLUTION/EPOCHS"));
        } else {   // REF_EPOCH other than the mean epoch
            const std::string mean = test::sinexEpochText(meanEpoch), ref = test::sinexEpochText(refEpoch);
            for (std::size_t at = text.find("STA"); at != std::string::npos; at = text.find("STA", at + 1))
                text.replace(text.find(mean, at), mean.size(), ref);
        }
        return text;
    };
    const double a = readBack(2011.2), b = readBack(2013.7);
    struct Row { std::vector<std::string> texts; double mean; const char* what; };
    const Row rows[] = {
        {{week(a, 2012.5), week(b, 2012.5)}, 0.5 * (a + b), "mean epochs, other REF_EPOCHs"},
        {{week(a, NAN), week(b, NAN)}, 0.5 * (a + b), "REF_EPOCHs alone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CombineOptions options;
        options.helmert = FileHelmert::None;
        options.stationWeekTests = false;
        EXPECT_NEAR(combineSolutions(options, sourceOf(row.texts)).referenceEpoch, row.mean, 1e-12);
    }
    std::string none = week(a, NAN);
    const std::string e = test::sinexEpochText(a);
    for (std::size_t at = none.find(e, none.find("+SOLUTION/ESTIMATE")); at != std::string::npos; at = none.find(e, at))
        none.replace(at, e.size(), "00:000:00000");
    const std::vector<std::string> texts = {none, week(b, NAN)};
    try {
        combineSolutions({}, sourceOf(texts));
        ADD_FAILURE() << "a station without an epoch was taken";
    } catch (const sinex::SinexError& error) {
        EXPECT_NE(std::string(error.what()).find("week0.snx, line 3: station ONE A 1 has neither a mean epoch"),
                  std::string::npos)
            << error.what();
    }
}

// The truth in the datum of the estimate: without Helmert parameters the
// files' own; with them the inner constraints E^T (x - x_approx) = 0, so
// the difference is compared after removing its part in the span of E
// (x_true moved by E a, the S-transformation onto the estimate's datum).
std::vector<double> differenceInDatum(const CombinationResult& r, const std::vector<double>& truth) {
    std::vector<double> d(r.unknowns);
    for (std::size_t i = 0; i < r.unknowns; ++i) d[i] = r.x[i] - truth[i];
    const int k = helmertParameterCount(r.helmert);
    if (k == 0) return d;
    const int m = 2 * k;
    std::vector<std::vector<double>> e(m, std::vector<double>(r.unknowns, 0.0));
    for (const CombinedStation& st : r.stations) {
        const double X = st.approximate[0] / kHelmertRadius, Y = st.approximate[1] / kHelmertRadius,
                     Z = st.approximate[2] / kHelmertRadius;
        const double g[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {X, Y, Z}, {0, -Z, Y}, {Z, 0, -X}, {-Y, X, 0}};
        for (const PositionSegment& seg : st.segments)
            for (int c = 0; c < k; ++c)
                for (int a = 0; a < 3; ++a) {
                    e[c][seg.unknown + a] = g[c][a];
                    e[k + c][seg.velocity + a] = g[c][a];   // set once per velocity, several times alike
                }
    }
    // d -= E (E^T E)^-1 E^T d by Gram-Schmidt on the columns of E.
    for (int c = 0; c < m; ++c) {
        for (int b = 0; b < c; ++b) {
            double p = 0.0;
            for (std::size_t i = 0; i < r.unknowns; ++i) p += e[c][i] * e[b][i];
            for (std::size_t i = 0; i < r.unknowns; ++i) e[c][i] -= p * e[b][i];
        }
        double norm = 0.0;
        for (double v : e[c]) norm += v * v;
        for (double& v : e[c]) v /= std::sqrt(norm);
        double p = 0.0;
        for (std::size_t i = 0; i < r.unknowns; ++i) p += e[c][i] * d[i];
        for (std::size_t i = 0; i < r.unknowns; ++i) d[i] -= p * e[c][i];
    }
    return d;
}

TEST(Combination, GeneratedSeriesRecoverTheirTruth) {
    const Discontinuities jumps = parseDiscontinuities(kDiscontinuityText, "jumps.snx");
    struct Case { FileHelmert helmert; bool offsets; };
    for (const Case c : {Case{FileHelmert::None, false}, Case{FileHelmert::Translation, false},
                         Case{FileHelmert::Seven, true}})
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("helmert " + std::to_string(helmertParameterCount(c.helmert)) + ", seed " +
                         std::to_string(seed));
            const Series s = generate(seed, c.offsets);
            CombineOptions options;
            options.helmert = c.helmert;
            options.referenceEpoch = s.t0;
            options.discontinuities = jumps;
            const CombinationResult r = combineSolutions(options, sourceOf(s.texts));
            ASSERT_EQ(r.stations.size(), s.position.size());
            ASSERT_EQ(r.stations[0].segments.size(), 2u);
            std::vector<double> truth(r.unknowns);
            for (std::size_t i = 0; i < r.stations.size(); ++i)
                for (std::size_t g = 0; g < r.stations[i].segments.size(); ++g)
                    for (int a = 0; a < 3; ++a) {
                        const PositionSegment& seg = r.stations[i].segments[g];
                        truth[seg.unknown + a] = s.position[i][a] + (g == 1 ? s.jump[a] : 0.0);
                        truth[seg.velocity + a] = s.velocity[i][a];
                    }
            const std::vector<double> d = differenceInDatum(r, truth);
            // Each of some 60 unknowns within 4 sigma (3 sigma would fail
            // one in 370 components by chance); the jump, datum-free, in 3.
            for (std::size_t i = 0; i < r.unknowns; ++i)
                EXPECT_LE(std::fabs(d[i]), 4.0 * std::sqrt(r.cofactorAt(i, i))) << "unknown " << i;
            const PositionSegment& before = r.stations[0].segments[0];
            const PositionSegment& after = r.stations[0].segments[1];
            for (int a = 0; a < 3; ++a) {
                const std::size_t p = before.unknown + a, q = after.unknown + a;
                const double jump = r.x[q] - r.x[p];
                const double sigma = std::sqrt(r.cofactorAt(p, p) + r.cofactorAt(q, q) - 2 * r.cofactorAt(p, q));
                EXPECT_LE(std::fabs(jump - s.jump[a]), 3.0 * sigma);
            }
            // white noise of the published sigmas: Omega / f near 1
            // (f is some 900: Omega / f has a sigma of sqrt(2 / f) = 0.05)
            EXPECT_NEAR(r.globalTest, 1.0, 0.2);
            double weekly = 0.0, shares = 0.0;
            for (const HelmertEstimate& f : r.files) {
                weekly += f.omega;
                shares += f.redundancy;
                // 15 to 21 degrees a file: its factor scatters by sqrt(2 / r) = 0.35
                EXPECT_GT(f.varianceFactor, 0.1);
                EXPECT_LT(f.varianceFactor, 3.0);
            }
            EXPECT_NEAR(weekly, r.omega, 1e-6 * r.omega);
            // the redundancy shares of the files add up to f: tr(Q N) is the rank
            EXPECT_NEAR(shares, static_cast<double>(r.redundancy), 1e-6 * r.redundancy);
        }
}

// The reference solution: the truth of the stations S001.. at t0, with
// velocities, as SINEX text.
std::string referenceSinex(const Series& s, double sigma) {
    const std::string t = test::sinexEpochText(s.t0);
    std::string text = "%=SNX 2.02 REF " + t + " REF " + t + " " + t + " P 00000 2 S\n+SOLUTION/ESTIMATE\n";
    char line[160];
    std::size_t index = 0;
    for (std::size_t i = 1; i < s.position.size(); ++i)
        for (int p = 0; p < 6; ++p) {
            std::snprintf(line, sizeof line, " %5zu %s%c   S%03zu  A    1 %s %-4s 2 %21.14E %11.5E\n", ++index,
                          p < 3 ? "STA" : "VEL", 'X' + p % 3, i, t.c_str(), p < 3 ? "m" : "m/y",
                          p < 3 ? s.position[i][p] : s.velocity[i][p - 3], sigma);
            text += line;
        }
    text += "-SOLUTION/ESTIMATE\n+SOLUTION/MATRIX_ESTIMATE L COVA\n";
    for (std::size_t i = 1; i <= index; ++i) {
        std::snprintf(line, sizeof line, " %5zu %5zu %21.14E\n", i, i, sigma * sigma);
        text += line;
    }
    return text + "-SOLUTION/MATRIX_ESTIMATE L COVA\n%ENDSNX\n";
}

// Held to a reference solution that is the truth, the estimates scatter
// about the truth itself (no S-transformation): within 4 sigma each, and
// the reference stations' mean motion is the reference's.
TEST(Combination, ReferenceSolutionHoldsTheDatum) {
    for (const FileHelmert helmert : {FileHelmert::Translation, FileHelmert::Seven})
        for (unsigned seed : {11u, 12u}) {
            SCOPED_TRACE("helmert " + std::to_string(helmertParameterCount(helmert)) + ", seed " +
                         std::to_string(seed));
            const Series s = generate(seed, helmert == FileHelmert::Seven);
            CombineOptions options;
            options.helmert = helmert;
            options.referenceEpoch = s.t0;
            options.discontinuities = parseDiscontinuities(kDiscontinuityText, "jumps.snx");
            const std::string text = referenceSinex(s, 0.001);
            options.reference = referenceSolutionOf(sinex::parseSinex(text, "ref.snx"), {"S001", "S002", "S003", "S005"});
            const CombinationResult r = combineSolutions(options, sourceOf(s.texts));
            EXPECT_EQ(r.referenceStations, 4);
            std::array<double, 3> meanShift{}, meanVelocityShift{};
            for (std::size_t i = 0; i < r.stations.size(); ++i)
                for (std::size_t g = 0; g < r.stations[i].segments.size(); ++g) {
                    const PositionSegment& seg = r.stations[i].segments[g];
                    for (int a = 0; a < 3; ++a) {
                        const double x = s.position[i][a] + (g == 1 ? s.jump[a] : 0.0), v = s.velocity[i][a];
                        EXPECT_LE(std::fabs(r.x[seg.unknown + a] - x), 4.0 * std::sqrt(r.cofactorAt(seg.unknown + a, seg.unknown + a)));
                        EXPECT_LE(std::fabs(r.x[seg.velocity + a] - v),
                                  4.0 * std::sqrt(r.cofactorAt(seg.velocity + a, seg.velocity + a)));
                        if (r.stations[i].site.code == "S001" || r.stations[i].site.code == "S002" ||
                            r.stations[i].site.code == "S003" || r.stations[i].site.code == "S005") {
                            meanShift[a] += (r.x[seg.unknown + a] - x) / 4.0;
                            meanVelocityShift[a] += (r.x[seg.velocity + a] - v) / 4.0;
                        }
                    }
                }
            // No net translation against the reference: exactly, to the
            // rounding of positions of 6e6 m (the rotations and the scale
            // weigh the stations by their coordinates, so the plain mean is
            // zero only for the translation-only datum).
            if (helmert == FileHelmert::Translation)
                for (int a = 0; a < 3; ++a) {
                    EXPECT_NEAR(meanShift[a], 0.0, 1e-8);
                    EXPECT_NEAR(meanVelocityShift[a], 0.0, 1e-10);
                }
        }
    // Without Helmert parameters the files hold the datum: refused.
    CombineOptions none;
    none.helmert = FileHelmert::None;
    const Series s = generate(1, false, 4, 6);
    none.reference = referenceSolutionOf(sinex::parseSinex(referenceSinex(s, 0.001), "ref.snx"), {});
    EXPECT_THROW(combineSolutions(none, sourceOf(s.texts)), sinex::SinexError);
}

// The second reading from the scratch file of the first and from the files
// once more: the same numbers to the bit (the same doubles go through the
// same operations).
TEST(Combination, ScratchFileGivesTheSecondReadingOfTheFiles) {
    const Series s = generate(21, true, 6, 16);
    CombineOptions options;
    options.discontinuities = parseDiscontinuities(kDiscontinuityText, "jumps.snx");
    // (counted: the scratch file spares the second reading of every file)
    std::size_t reads = 0;
    SolutionSource counted = sourceOf(s.texts);
    counted.read = [&, read = counted.read](std::size_t i) {
        ++reads;
        return read(i);
    };
    const CombinationResult kept = combineSolutions(options, counted);
    EXPECT_EQ(reads, s.texts.size());
    options.keepObservations = false;
    const CombinationResult read = combineSolutions(options, counted);
    EXPECT_EQ(reads, 3 * s.texts.size());
    // what the second reading computes, as one list of numbers per run
    auto secondReading = [](const CombinationResult& r) {
        std::vector<double> numbers;
        for (const StationWeek& w : r.stationWeeks) {
            numbers.insert(numbers.end(), w.residual.begin(), w.residual.end());
            numbers.insert(numbers.end(), w.grossErrorNeu.begin(), w.grossErrorNeu.end());
            numbers.push_back(w.testPosterior);
        }
        for (const HelmertEstimate& f : r.files) {
            numbers.insert(numbers.end(), f.value.begin(), f.value.end());
            numbers.insert(numbers.end(), f.sigma.begin(), f.sigma.end());
        }
        return numbers;
    };
    EXPECT_EQ(secondReading(kept), secondReading(read));
    EXPECT_FALSE(secondReading(kept).empty());
}

// A gross error of 6 cm in one station-week is the largest rejected one,
// with its estimate within a centimetre.
TEST(Combination, GrossErrorOfOneStationWeekIsFound) {
    Series s = generate(7, true);
    const std::size_t week = 13;
    const std::array<double, 3> error = {0.04, -0.03, 0.035};
    std::string& text = s.texts[week];
    sinex::SinexFile file = sinex::parseSinex(text, "w");
    // station S003's coordinates are estimates 10..12
    std::vector<WeekStation> stations;
    for (std::size_t i = 0; i < file.estimate.size(); i += 3) {
        WeekStation st{file.estimate[i].station.code,
                       {file.estimate[i].value, file.estimate[i + 1].value, file.estimate[i + 2].value},
                       file.estimate[i].sigma};
        if (i == 9)
            for (int a = 0; a < 3; ++a) st.xyz[a] += error[a];
        stations.push_back(st);
    }
    text = weeklySinex(stations, file.estimate[0].epoch);
    CombineOptions options;
    options.discontinuities = parseDiscontinuities(kDiscontinuityText, "jumps.snx");
    const CombinationResult r = combineSolutions(options, sourceOf(s.texts));
    const StationWeek* largest = nullptr;
    for (const StationWeek& w : r.stationWeeks)
        if (w.rejected && (!largest || w.testPosterior > largest->testPosterior)) largest = &w;
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->file, week);
    EXPECT_EQ(r.stations[largest->station].site.code, "S003");
    double norm = 0.0;
    for (int a = 0; a < 3; ++a) norm += error[a] * error[a];
    double estimated = 0.0;
    for (int a = 0; a < 3; ++a) estimated += largest->grossErrorNeu[a] * largest->grossErrorNeu[a];
    EXPECT_NEAR(std::sqrt(estimated), std::sqrt(norm), 0.01);
}

// A segment observed at one epoch has no velocity: a station in one file
// only, or the last week after a velocity discontinuity, keeps its position
// at that epoch and no velocity; after a position discontinuity alone the
// shared velocity is still estimated. Without Helmert parameters the left-out
// velocity must not touch the rest: the other stations are those of the run
// without the extra station, and the one-week position is that week's.
TEST(Combination, SegmentAtOneEpochKeepsItsPositionWithoutVelocity) {
    const Series s = generate(5, false, 6, 12);
    const std::size_t lone = 4;   // the file that alone holds S900
    std::vector<std::string> withLone = s.texts;
    const sinex::SinexFile loneFile = sinex::parseSinex(s.texts[lone], "w");
    std::vector<WeekStation> stations;
    for (std::size_t i = 0; i < loneFile.estimate.size(); i += 3)
        stations.push_back({loneFile.estimate[i].station.code,
                            {loneFile.estimate[i].value, loneFile.estimate[i + 1].value, loneFile.estimate[i + 2].value},
                            loneFile.estimate[i].sigma});
    const std::array<double, 3> loneXyz = {1113194.9079, -4843469.1623, 3983015.7735};
    stations.push_back({"S900", loneXyz, 0.004});
    withLone[lone] = weeklySinex(stations, loneFile.estimate[0].epoch);
    // (a break between the last two files, 2018.54 and 2018.96)
    const std::string velocityBreak = "+SOLUTION/DISCONTINUITY\n S001  A    1 V 00:000:00000 18:274:00000 -\n"
                                      " S001  A    2 V 18:274:00000 00:000:00000 -\n-SOLUTION/DISCONTINUITY\n";
    const std::string positionBreak = "+SOLUTION/DISCONTINUITY\n S001  A    1 P 00:000:00000 18:274:00000 -\n"
                                      " S001  A    2 P 18:274:00000 00:000:00000 -\n-SOLUTION/DISCONTINUITY\n";
    const sinex::SinexFile last = sinex::parseSinex(s.texts.back(), "w");
    const std::array<double, 3> lastS001 = {last.estimate[3].value, last.estimate[4].value, last.estimate[5].value};

    struct Case {
        const char* what;
        const std::vector<std::string>* texts;
        std::string discontinuities;
        std::string code;                   // the station with the one-epoch segment
        std::vector<bool> estimated;        // its segments' velocityEstimated
        const std::array<double, 3>* position;   // the one-epoch segment's (last) position without Helmert
        double sigma;
    };
    const Case cases[] = {
        {"station in one file only", &withLone, "", "S900", {false}, &loneXyz, 0.004},
        {"velocity break before the last week", &s.texts, velocityBreak, "S001", {true, false}, &lastS001, 0.003},
        {"position break before the last week", &s.texts, positionBreak, "S001", {true, true}, nullptr, 0.0},
    };
    for (const Case& c : cases)
        for (FileHelmert helmert : {FileHelmert::None, FileHelmert::Seven}) {
            SCOPED_TRACE(std::string(c.what) + ", helmert " + std::to_string(helmertParameterCount(helmert)));
            CombineOptions options;
            options.helmert = helmert;
            options.referenceEpoch = 2016.5;   // the mean epoch moves with S900's
            if (!c.discontinuities.empty())
                options.discontinuities = parseDiscontinuities(c.discontinuities, "d.snx");
            const CombinationResult r = combineSolutions(options, sourceOf(*c.texts));
            const CombinedStation* station = nullptr;
            for (const CombinedStation& st : r.stations)
                if (st.site.code == c.code) station = &st;
            ASSERT_NE(station, nullptr);
            ASSERT_EQ(station->segments.size(), c.estimated.size());
            std::size_t leftOut = 0;
            for (std::size_t i = 0; i < c.estimated.size(); ++i) {
                EXPECT_EQ(station->segments[i].velocityEstimated, c.estimated[i]) << "segment " << i;
                leftOut += c.estimated[i] ? 0 : 3;
            }
            EXPECT_EQ(r.unknownsLeftOut, leftOut);
            EXPECT_EQ(r.redundancy, r.observations - static_cast<long>(r.unknowns - leftOut) - r.helmertParameters +
                                        r.datumConditions);
            const PositionSegment& seg = station->segments.back();
            if (seg.velocityEstimated)
                continue;
            EXPECT_EQ(positionEpoch(r.referenceEpoch, seg), seg.firstEpoch);
            for (std::size_t a = 0; a < 3; ++a) {
                EXPECT_EQ(r.x[seg.velocity + a], 0.0);
                for (std::size_t j = 0; j < r.unknowns; ++j) EXPECT_EQ(r.cofactorAt(seg.velocity + a, j), 0.0);
                EXPECT_GT(r.cofactorAt(seg.unknown + a, seg.unknown + a), 0.0);
            }
            if (helmert != FileHelmert::None)
                continue;
            for (std::size_t a = 0; a < 3; ++a) {   // one observation of the segment, weight 1 / sigma^2
                EXPECT_NEAR(r.x[seg.unknown + a], (*c.position)[a], 1e-9);
                EXPECT_NEAR(std::sqrt(r.cofactorAt(seg.unknown + a, seg.unknown + a)), c.sigma, 1e-12);
            }
            if (c.texts != &withLone)
                continue;
            const CombinationResult without = combineSolutions(options, sourceOf(s.texts));
            // the files: no velocity of S900, its position at its own epoch, named in the report
            const std::string csv = stationsCsv(r);
            const std::size_t line = csv.find("S900,");
            ASSERT_NE(line, std::string::npos);
            EXPECT_NE(csv.substr(line, csv.find('\n', line) - line).find(",,,,,,"), std::string::npos)
                << csv.substr(line);
            const sinex::SinexFile snx = sinex::parseSinex(combinedSinex(r, options.discontinuities, "18:001:00000"), "c");
            int s900 = 0;
            for (const sinex::SinexParameter& p : snx.estimate) {
                if (p.station.code != "S900")
                    continue;
                ++s900;
                EXPECT_EQ(p.type.substr(0, 3), "STA");
                EXPECT_NEAR(p.epoch, seg.firstEpoch, 1.0 / 86400 / 365);
            }
            EXPECT_EQ(s900, 3);
            EXPECT_EQ(snx.estimate.size(), 6 * without.stations.size() + 3);
            const std::string report = combinationReport(r);
            EXPECT_NE(report.find("observed at one epoch only"), std::string::npos);
            EXPECT_NE(report.find("  S900 A   1"), std::string::npos) << report;
            // S900 apart, the combination of the files without it
            for (std::size_t i = 0; i < without.stations.size(); ++i)
                for (std::size_t a = 0; a < 6; ++a) {
                    const std::size_t u = without.stations[i].segments[0].unknown;
                    const std::size_t v = without.stations[i].segments[0].velocity;
                    const PositionSegment& same = r.stations[i].segments[0];
                    const std::size_t j = a < 3 ? u + a : v + a - 3, k = a < 3 ? same.unknown + a : same.velocity + a - 3;
                    EXPECT_NEAR(r.x[k], without.x[j], 1e-9) << without.stations[i].site.code;
                    EXPECT_NEAR(r.cofactorAt(k, k), without.cofactorAt(j, j), 1e-15);
                }
        }
}

// Variance components per file, iterated: files with three times their
// published noise get theta near 9, the others near 1 (theta of a file of
// 8 stations scatters by some 40 %, so the bounds hold the means of the two
// kinds), and at the fixed point every file's v'Pv / r_f is 1 within the
// tolerance. Read from the scratch file or the files again: the same bits.
TEST(Combination, VarianceComponentsPerFileConverge) {
    const std::vector<int> noisy = {3, 9, 17, 25, 33};
    const Series s = generate(11, true, 8, 40, noisy);
    CombineOptions options;
    options.discontinuities = parseDiscontinuities(kDiscontinuityText, "jumps.snx");
    const CombinationResult plain = combineSolutions(options, sourceOf(s.texts));
    EXPECT_EQ(plain.varianceIterations, 0);
    for (const HelmertEstimate& f : plain.files) EXPECT_EQ(f.varianceComponent, 1.0);

    options.fileVarianceComponents = true;
    const CombinationResult r = combineSolutions(options, sourceOf(s.texts));
    EXPECT_TRUE(r.varianceConverged);
    EXPECT_GT(r.varianceIterations, 1);
    ASSERT_EQ(r.files.size(), s.texts.size());
    double noisyMean = 0.0, plainMean = 0.0;
    for (std::size_t i = 0; i < r.files.size(); ++i) {
        const HelmertEstimate& f = r.files[i];
        EXPECT_NEAR(f.varianceFactor, 1.0, kVarianceTolerance) << f.file;
        const bool isNoisy = std::find(noisy.begin(), noisy.end(), static_cast<int>(i)) != noisy.end();
        (isNoisy ? noisyMean : plainMean) += f.varianceComponent;
    }
    noisyMean /= noisy.size();
    plainMean /= r.files.size() - noisy.size();
    EXPECT_GT(noisyMean, 5.0);
    EXPECT_LT(noisyMean, 14.0);
    EXPECT_NEAR(plainMean, 1.0, 0.25);
    // the weighted combination fits: the global test near 1
    EXPECT_NEAR(r.globalTest, 1.0, 0.05);

    options.keepObservations = false;
    const CombinationResult again = combineSolutions(options, sourceOf(s.texts));
    EXPECT_EQ(again.varianceIterations, r.varianceIterations);
    for (std::size_t i = 0; i < r.files.size(); ++i)
        EXPECT_EQ(again.files[i].varianceComponent, r.files[i].varianceComponent);
    EXPECT_EQ(again.x, r.x);

    options.stationWeekTests = false;   // no second reading, nothing to estimate from
    EXPECT_THROW(combineSolutions(options, sourceOf(s.texts)), sinex::SinexError);
}

// The files whose Helmert parameters stand out: far from the median in
// robust standard deviations and in the file's own sigmas, among enough files.
TEST(Combination, HelmertOutliersAreFilesFarFromTheOthers) {
    struct Case {
        const char* what;
        std::size_t files;
        double offset;       // of file 2's Rx (m at the surface)
        double ownSigma;     // of file 2's Rx
        int expected;        // file 2's outlierParameter
    };
    const Case cases[] = {
        {"far off", 12, 0.05, 0.001, 4},
        {"far off, but as uncertain", 12, 0.05, 0.02, -1},
        {"within the scatter", 12, 0.004, 0.001, -1},
        {"too few files to tell", 4, 0.05, 0.001, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HelmertEstimate> files(c.files);
        for (std::size_t i = 0; i < files.size(); ++i)
            for (int p = 0; p < 7; ++p) {
                files[i].value[p] = 0.002 * std::sin(1.3 * i + p);   // a scatter of 1.4 mm
                files[i].sigma[p] = 0.001;
            }
        files[2].value[4] += c.offset;
        files[2].sigma[4] = c.ownSigma;
        markHelmertOutliers(files, 7, 1.0);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(files[i].outlierParameter, i == 2 ? c.expected : -1) << "file " << i;
    }
    // translations only: the rotations are not looked at
    std::vector<HelmertEstimate> files(12);
    files[5].value[6] = 1.0;
    markHelmertOutliers(files, 3, 1.0);
    for (const HelmertEstimate& f : files) EXPECT_EQ(f.outlierParameter, -1);
}

// The list of reference stations: codes between blanks of any kind, comment
// lines; refused naming the file and line: a list without a code, a byte no
// code holds (a comma-separated list belongs on the command line).
// The frames the files name (a comment line after the header): files
// taken as one frame, a disagreement noted with both files and lines.
TEST(Combination, FilesNamingOtherFramesAreNoted) {
    struct Case {
        std::vector<const char*> frames;  // per file, "" for none
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"", "", "", ""}, ""},
        {{"IGS14", "", "IGS14", ""}, ""},
        {{"IGS14", "", "IGS20 IGS14", "IGS14"}, ""},
        {{"", "IGS14", "", "IGS20"},
         "week3.snx (line 2) names IGS20, week1.snx (line 2) IGS14: the files are combined as one frame"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const double t = readBack(2015.0 + 0.3 * static_cast<double>(i));
            std::string text = weeklySinex({{"ONE", {4027893.6719, 307045.9064, 4919475.1704}, 0.003}}, t);
            if (*c.frames[i] != '\0')
                text.insert(text.find('\n') + 1, std::string("* coordinates in ") + c.frames[i] + "\n");
            texts.push_back(std::move(text));
        }
        CombineOptions options;
        options.helmert = FileHelmert::None;
        EXPECT_EQ(combineSolutions(options, sourceOf(texts)).frameDisagreement, c.expected);
    }
}

TEST(StationList, CodesCommentsAndRefusals) {
    struct Good { const char* text; std::vector<std::string> codes; };
    const Good good[] = {
        {"S001 S002\n* S003 left out\n\tS004\r\n", {"S001", "S002", "S004"}},
        {"*\nS001", {"S001"}},
        {"S001 *S002", {"S001", "*S002"}},   // a comment starts a line
    };
    for (const Good& g : good) EXPECT_EQ(parseStationList(g.text, "list.txt"), g.codes) << g.text;
    struct Bad { std::string text; const char* message; };
    const Bad bad[] = {
        {"", "list.txt: names no reference station"},
        {"* S001\n  \n", "list.txt: names no reference station"},
        {"S001,S002\n", "list.txt, line 1: byte 0x2c belongs to no station code"},
        {"S001\nS0\x01" "2\n", "list.txt, line 2: byte 0x01 belongs to no station code"},
        {std::string("S001\0", 5), "list.txt, line 1: byte 0x00 belongs to no station code"},
    };
    for (const Bad& b : bad) {
        try {
            parseStationList(b.text, "list.txt");
            ADD_FAILURE() << "taken: " << b.text;
        } catch (const sinex::SinexError& error) {
            EXPECT_EQ(std::string(error.what()), b.message);
        }
    }
}

TEST(Discontinuities, SegmentsAndRefusals) {
    const Discontinuities d = parseDiscontinuities(
        "* comment\n+SOLUTION/DISCONTINUITY\n"
        " ABCD  A    1 P 00:000:00000 12:001:00000 - first\n"
        " ABCD  A    2 P 12:001:00000 18:001:00000 - quake\n"
        " ABCD  A    3 P 18:001:00000 00:000:00000 -\n"
        " ABCD  A    1 V 00:000:00000 18:001:00000 -\n"
        " ABCD  A    2 V 18:001:00000 00:000:00000 - postseismic\n"
        "-SOLUTION/DISCONTINUITY\n",
        "d.snx");
    const SiteKey site{"ABCD", "A"};
    struct Row { double epoch; int position; int velocity; const char* label; };
    for (const Row row : {Row{2005.0, 0, 0, "1"}, Row{2013.0, 1, 0, "2"}, Row{2019.0, 2, 1, "3"}}) {
        EXPECT_EQ(d.positionSegment(site, row.epoch), row.position);
        EXPECT_EQ(d.velocitySegment(site, row.epoch), row.velocity);
        EXPECT_EQ(d.solutionLabel(site, row.epoch), row.label);
    }
    EXPECT_EQ(d.positionSegment({"OTHR", "A"}, 2019.0), 0);

    struct Bad { const char* body; const char* message; };
    const Bad bad[] = {
        {" ABCD  A    1 X 00:000:00000 00:000:00000 -\n", "d.snx, line 2: type \"X\" is neither P nor V"},
        {" ABCD  A    1 P 12:1:0 00:000:00000 -\n", "d.snx, line 2: start \"12:1:0\" is not of the form"},
        {" ABCD  A    1 P 14:001:00000 12:001:00000 -\n", "d.snx, line 2: end \"12:001:00000\" is not after"},
        {" ABCD  A    1 P 00:000:00000 14:001:00000 -\n ABCD  A    2 P 13:001:00000 00:000:00000 -\n",
         "d.snx, line 3: segment 2 of ABCD A overlaps segment 1 (line 2)"},
        {" ABCD  A    1 P 00:000:00000 14:001:00000 -\n ABCD  A    1 P 14:001:00000 00:000:00000 -\n",
         "d.snx, line 3: solution 1 of ABCD A (P) is given again; first on line 2"},
        {" ABCD  A    1\n", "d.snx, line 2: a discontinuity needs code, point"},
    };
    for (const Bad& b : bad) {
        try {
            parseDiscontinuities(std::string("+SOLUTION/DISCONTINUITY\n") + b.body + "-SOLUTION/DISCONTINUITY\n", "d.snx");
            ADD_FAILURE() << "accepted: " << b.body;
        } catch (const sinex::SinexError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(parseDiscontinuities("+SOLUTION/DISCONTINUITY\n ABCD  A    1 P 00:000:00000 00:000:00000 -\n", "d.snx"),
                 sinex::SinexError);
    EXPECT_THROW(parseDiscontinuities("+SOLUTION/EPOCHS\n-SOLUTION/EPOCHS\n", "d.snx"), sinex::SinexError);
}

} // namespace
} // namespace nexal::combine
