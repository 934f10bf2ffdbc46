// nexal-sinex: SINEX files to a NEXAL input set, through the library's entry
// NEXALImportSinexFiles.
//
//   nexal-sinex -o DIR [options] FILE...
//
// Exit codes as nexal: 0 done, 2 bad input or usage error (the message on
// standard error names file, line and value; no input set is left behind).
// The importer has no stop condition, so 1 does not occur.
#include "EntryProgram.h"

namespace {

const char* const kUsage =
    "usage: nexal-sinex -o DIR [options] FILE...\n"
    "\n"
    "Turns SINEX 2.x files (plain or gzip-compressed) into a NEXAL input set:\n"
    "DIR/NET.EIN and one coordinate and covariance file per session, named by\n"
    "relative path, so that 'cd DIR && nexal NET.EIN NET.AUS' runs. One absolute\n"
    "session per file: the station coordinates with their covariance (the\n"
    "marginal of the full matrix), scale 1.0 and accuracy factor 1.0, so that\n"
    "nexal's weights are the inverse of the SINEX covariance. The frame and the\n"
    "epoch of the set, where known, go into DIR/NET.EIN.frame.json, which nexal\n"
    "reads unless --frame or --epoch are given.\n"
    "\n"
    "  -o DIR                  output folder (new or empty): DIR/NET.EIN, DIR/Snn.KOO, Snn.KOV\n"
    "  --relative CODE         relative sessions with reference station CODE (the last point)\n"
    "  --remove-constraints    remove the a-priori constraints of each solution\n"
    "                          (C_free = (C_est^-1 - C_apr^-1)^-1)\n"
    "  --apriori-session       add each file's SOLUTION/APRIORI with MATRIX_APRIORI as an\n"
    "                          absolute session of its own\n"
    "  --epoch YEAR            move every session to this epoch (decimal year) with the\n"
    "                          velocities of the files; refused for stations without one\n"
    "  --names FILE            rename table: lines 'STATION POINTNAME' (name up to 11 characters;\n"
    "                          two stations of one name, a renamed site, are one point)\n"
    "  --non-datum A,B,...     points outside the datum (all others are datum points)\n"
    "  --accuracy-factor F     accuracy factor of the sessions of the files that follow (1.0)\n"
    "  --from FRAME            the frame of the files that follow (ITRF2014, EPSG:7789, ...)\n"
    "  --to FRAME[@EPOCH]      carry every session into FRAME (and, with the files'\n"
    "                          velocities, to EPOCH), covariances with it; every file\n"
    "                          then needs a --from\n"
    "  --session-per-solution  one session per file and solution number\n"
    "  --merge-solutions       the solutions of a site are one point (needs sessions apart)\n"
    "  --progress              name each file on standard error as it is read (file k of n)\n";

} // namespace

int main(int argc, char** argv) {
    return nexal::cli::runEntryProgram(argc, argv, "nexal-sinex", kUsage, "SINEX 2.x import of NEXAL",
                                       NEXALImportSinexFiles);
}
