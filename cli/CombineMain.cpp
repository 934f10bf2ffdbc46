// nexal-combine: positions and velocities of stations from years of weekly
// SINEX solutions, through the library's entry NEXALCombine.
//
//   nexal-combine --out DIR [options] FILE.SNX...
//
// Exit codes as nexal-sinex: 0 done, 1 stopped or cancelled, 2 bad input or
// usage error (the message on standard error names file, line and value; no
// output file is left half written).
#include "EntryProgram.h"

namespace {

const char* const kUsage =
    "usage: nexal-combine --out DIR [options] FILE.SNX...\n"
    "\n"
    "Combines weekly SINEX solutions (plain or gzip-compressed) of years into one\n"
    "position at the reference epoch and one velocity per station and segment\n"
    "between discontinuities: X(t) = X0 + V (t - t0), t the station's mean epoch\n"
    "in each file (SOLUTION/EPOCHS, else its REF_EPOCH), each file's station\n"
    "coordinates weighted by the inverse of their published covariance.\n"
    "\n"
    "  --out DIR                 output folder: stations.csv, residuals.csv,\n"
    "                            helmert.csv, report.txt, combined.snx,\n"
    "                            velocities.svg, plots/\n"
    "  --reference-epoch YEAR    t0 (decimal year); default the mean of the\n"
    "                            observation epochs\n"
    "  --file-helmert KIND       per file a transformation onto the combination:\n"
    "                            none, translation or 7 (default 7); with one, the\n"
    "                            datum is inner constraints over all stations\n"
    "  --reference FILE          hold the datum to the positions and velocities\n"
    "                            (STAX..VELZ) of a reference solution by minimum\n"
    "                            constraints on its stations (needs --file-helmert\n"
    "                            translation or 7)\n"
    "  --reference-stations S    those stations only: codes A,B,C or a file of codes\n"
    "  --discontinuities FILE    a SOLUTION/DISCONTINUITY block: P lines start new\n"
    "                            positions, V lines new velocities (and positions)\n"
    "  --variance-components M   session: a variance component per file, iterated\n"
    "                            (variance_components.csv); none (default)\n"
    "  --no-tests                no second reading: no residuals, 3-D tests or\n"
    "                            Helmert estimates (nor plots)\n"
    "  --no-plots                no DIR/plots/ (per station north, east, up\n"
    "                            against time, and the Helmert parameters)\n"
    "  --progress                name each file on standard error as it is read\n";

} // namespace

int main(int argc, char** argv) {
    return nexal::cli::runEntryProgram(argc, argv, "nexal-combine", kUsage,
                                       "multi-year combination of SINEX solutions, NEXAL",
                                       NEXALCombine);
}
