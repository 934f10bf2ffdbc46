/* NEXAL computation library: the C entries.
 *
 * NEXAL(text, length): one call is one run of the whole computation. `text`
 * holds the control-file path, a comma, the report-file path and a comma
 * (single-byte characters); only the first 806 characters (and never more
 * than `length`) are examined. The run writes the report file and the
 * exchange files <control path>NEXAL.TRV and <control path>NEXAL.KOV. A stop
 * message or the text of an input failure goes to the standard output stream.
 *
 * NEXALOutcome(text, length, message, capacity): the same run, but the
 * outcome is returned instead of printed: NEXAL_COMPLETED, NEXAL_STOPPED
 * (the stop message, which may be empty, is copied into `message`) or
 * NEXAL_INPUT_FAILURE (the failure text is copied into `message`). `message`
 * receives at most capacity - 1 bytes and a terminating NUL; it may be NULL
 * when capacity is 0. The dimension messages of the matrix kernels still go
 * to the standard output stream.
 *
 * NEXALOutcomeProgress: as NEXALOutcome, and calls `callback` (when not
 * NULL) with the name of each phase as it starts (done = total = -1) and
 * with the count of work done out of the total inside long phases. Nothing
 * of it reaches the report.
 *
 * Neither entry is re-entrant: one run at a time per process.
 *
 * NEXALRun(request, message, capacity): one run with options, the outcome as
 * for NEXALOutcome. The request (NexalRunRequest below) carries the argument
 * text, the progress callback, a cancellation callback (polled between phases,
 * between sessions and while the exchange files are written; a nonzero
 * answer ends the run like a stop with the message "cancelled", the report
 * keeping what was written and no output file left half written), the
 * solver, the cofactor-file choice, the paths of the further outputs
 * (NULL or "" for none), the extent of the SINEX covariance, the centring errors,
 * the variance component estimation with its files, the threads and the points a
 * session may hold. `structSize` is the caller's
 * sizeof(NexalRunRequest), so that later versions can add fields: fields beyond it count as zero.
 * A completed run copies its note into `message` (empty, or one line when
 * an output was left out by choice, e.g. "NEXAL.KOV not written: ...",
 * and a line per warning of the CRS, "warning: --crs ..."); a stopped
 * run its stop message and, where something would let it go on (a
 * larger session capacity), a second line saying so.
 *
 * NEXALWriteOutput(geojsonPath, kind, outputPath, message, capacity): writes
 * one result output again from the GeoJSON file or the results file a
 * completed run wrote (NexalRunRequest.geojsonPath or resultsPath, told
 * apart by the results file's first bytes), without a second run: the network plot as
 * SVG, PNG or PDF, the CSV point table or the GeoJSON itself
 * (NEXAL_OUTPUT_... below; the format follows `kind`, whatever the name's
 * extension). The bytes are those the run would have written to
 * `outputPath` (the plot with the run's default options; a PDF's creation
 * date aside). The file is written complete or not at all, and never over
 * the GeoJSON it reads.
 * Returns NEXAL_COMPLETED (`message` empty) or NEXAL_INPUT_FAILURE (the
 * message names the file and what was wrong in it: a GeoJSON that is not a
 * run's, a property missing or of the wrong type, an output that cannot be
 * written and the system's reason). `message` as for NEXALOutcome. Safe to
 * call while no run is going; libraries before this entry lack it.
 *
 * NEXALImportSinex(argc, argv, message, capacity): imports SINEX files into a
 * NEXAL input set. argv[0..argc-1] are the words of the nexal-sinex command
 * line without the program name ("-o", "DIR", options, files). Returns
 * NEXAL_COMPLETED (the notes of the import, one a line, in `message`) or
 * NEXAL_INPUT_FAILURE (bad input or usage; the message names file, line and
 * value; no input set is left behind). `message` as for NEXALOutcome.
 *
 * NEXALImportSinexProgress(argc, argv, progress, user, message, capacity):
 * NEXALImportSinex with `progress` (may be NULL) called on the calling
 * thread before each file is read: its number (from 1), the number of files
 * and its path as given. A nonzero answer ends the import: NEXAL_STOPPED
 * with the message "cancelled", no input set and no scratch file left
 * behind. Libraries before this entry lack it.
 *
 * NEXALCombine(argc, argv, progress, user, message, capacity): the
 * multi-year combination of SINEX solutions into positions and velocities.
 * argv[0..argc-1] are the words of the nexal-combine command line without
 * the program name ("--out", "DIR", options, files). `progress` (may be
 * NULL) is called before each reading of a file: its step (from 1), the
 * number of steps (the files, twice when the station-weeks are tested) and
 * its path; a nonzero answer stops the combination (NEXAL_STOPPED,
 * "cancelled", nothing written). Returns NEXAL_COMPLETED (the notes, one a
 * line, in `message`) or NEXAL_INPUT_FAILURE (the message names file, line
 * and value; no output file is left half written). `message` as for
 * NEXALOutcome. Libraries before this entry lack it.
 */
#ifndef NEXAL_H
#define NEXAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Longest control-file or report-file path the argument text carries, in
 * single-byte characters (the engine keeps each path in a field of this
 * width; the command-line runner and the front end refuse longer ones). */
#define NEXAL_PATH_LENGTH 400

#define NEXAL_COMPLETED 0
#define NEXAL_STOPPED 1
#define NEXAL_INPUT_FAILURE 2

__attribute__((visibility("default"))) void NEXAL(const char* text, int length);

__attribute__((visibility("default"))) int NEXALOutcome(const char* text, int length,
                                                        char* message, int capacity);

typedef void (*NexalProgressCallback)(void* user, const char* phase, long done, long total);

__attribute__((visibility("default"))) int NEXALOutcomeProgress(const char* text, int length,
                                                                char* message, int capacity,
                                                                NexalProgressCallback callback,
                                                                void* user);

/* Solver back ends (NexalRunRequest.solver). AUTO: dense up to 2,000
 * network points (and whenever the full cofactor file is asked for), sparse
 * above (README.md). SPARSE with NEXAL_COFACTOR_FULL is an input failure. */
#define NEXAL_SOLVER_AUTO 0
#define NEXAL_SOLVER_DENSE 1
#define NEXAL_SOLVER_SPARSE 2

/* The cofactor exchange file NEXAL.KOV (NexalRunRequest.cofactorFile).
 * FULL: always (needs the dense solver); NONE: not written; AUTO: written
 * whenever the run keeps the full matrix. */
#define NEXAL_COFACTOR_AUTO 0
#define NEXAL_COFACTOR_FULL 1
#define NEXAL_COFACTOR_NONE 2

/* The covariance in the SINEX output (NexalRunRequest.sinexCovariance).
 * FULL: the whole lower triangle of s0^2 Qxx (needs a solver that keeps the
 * full matrix); BLOCKS: the 3 x 3 block of each point only; AUTO: full when
 * the solver keeps the full matrix and the network has at most 1,000 points,
 * else the point blocks. */
#define NEXAL_SINEX_COVARIANCE_AUTO 0
#define NEXAL_SINEX_COVARIANCE_FULL 1
#define NEXAL_SINEX_COVARIANCE_BLOCKS 2

/* The pairs of points observed together that the GeoJSON and the
 * GeoPackage carry (NexalRunRequest.outputPairs). DEFAULT: all up to
 * 250,000 pairs, above that only the rejected ones (the run's note says
 * so); ALL; REJECTED: the baselines whose group a 3-D test rejected; NONE:
 * points only. */
#define NEXAL_OUTPUT_PAIRS_DEFAULT 0
#define NEXAL_OUTPUT_PAIRS_ALL 1
#define NEXAL_OUTPUT_PAIRS_REJECTED 2
#define NEXAL_OUTPUT_PAIRS_NONE 3

/* Nonzero: the caller asks the run to end ("cancelled"). Called from the
 * thread that runs the computation. */
typedef int (*NexalCancelCallback)(void* user);

typedef struct NexalRunRequest {
    unsigned structSize; /* sizeof(NexalRunRequest) as the caller knows it */
    const char* text;    /* argument text "CONTROL,REPORT," as for NEXAL */
    int length;
    NexalProgressCallback progress; /* may be NULL */
    void* progressUser;
    NexalCancelCallback cancel; /* may be NULL */
    void* cancelUser;
    int solver;       /* NEXAL_SOLVER_... */
    int cofactorFile; /* NEXAL_COFACTOR_... */
    const char* plotPath;    /* network plot: .svg, .png or .pdf */
    const char* geojsonPath; /* GeoJSON (RFC 7946) of points and baselines */
    const char* csvPath;     /* CSV point table */
    const char* sinexPath;   /* SINEX 2.02 of the adjusted network */
    int sinexCovariance;     /* NEXAL_SINEX_COVARIANCE_... */
    /* Centring and antenna-height errors of every set-up (metres, >= 0; both
     * 0: none), added to each session's covariance in the point's local
     * north/east/height frame; a centring file (NULL or "": none) gives
     * single points their own (point name in columns 1-11, then H and V). */
    double centringHorizontal;
    double centringVertical;
    const char* centringFile;
    /* Variance component estimation: "all", "type", "session" or the path
     * of a group file (NULL or "": none); the report is the final
     * iteration's. Its table as CSV and the control file with the estimated
     * accuracy factors (NULL or "": not written). */
    const char* varianceComponents;
    const char* varianceReportPath;
    const char* writeControlPath;
    int threads; /* threads of the per-session work: 0 one per core (at most 4), or 1..4 */
    /* The coordinates' frame and epoch and the CRS of the outputs' grid
     * columns (README "Coordinates in your reference system"); NULL or ""
     * and 0 for none. A value PROJ does not know, a dynamic frame without
     * an epoch or a CRS that is not projected is an input failure before
     * any file is touched; the report never depends on them. */
    const char* frame;       /* geocentric frame of X, Y, Z: "ITRF2014", "EPSG:7789" */
    double epoch;            /* decimal year of the coordinates */
    const char* crs;         /* projected or compound CRS: "EPSG:25832+5773" */
    const char* crsFrame;    /* realization of the CRS's datum ensemble: "ETRF2000" */
    /* Points a session may hold (1..10000); 0: the default, 50. A session of
     * more stops the run; the message then has a second line naming the
     * option that raises the capacity. */
    int maxSessionPoints;
    /* The results file: the adjusted network, its accuracies and tests in
     * a compact binary form (little-endian, versioned), what the results
     * window reads; NEXALWriteOutput takes it as well as the GeoJSON. */
    const char* resultsPath;
    /* GeoPackage of points and pairs, with spatial indexes (NULL or "":
     * none), and which pairs it and the GeoJSON carry (NEXAL_OUTPUT_PAIRS_...). */
    const char* gpkgPath;
    int outputPairs;
} NexalRunRequest;

__attribute__((visibility("default"))) int NEXALRun(const NexalRunRequest* request, char* message,
                                                    int capacity);

/* What NEXALWriteOutput writes (its `kind`). */
#define NEXAL_OUTPUT_SVG 1     /* network plot, SVG */
#define NEXAL_OUTPUT_PNG 2     /* network plot, PNG */
#define NEXAL_OUTPUT_PDF 3     /* network plot, PDF */
#define NEXAL_OUTPUT_GEOJSON 4 /* GeoJSON (RFC 7946) of points and baselines */
#define NEXAL_OUTPUT_CSV 5     /* CSV point table */

__attribute__((visibility("default"))) int NEXALWriteOutput(const char* geojsonPath, int kind,
                                                            const char* outputPath, char* message,
                                                            int capacity);

/* One point of a results file as NEXALReadResults hands it over. */
typedef struct NexalResultPoint {
    const char* name; /* the control file's bytes (code page as given), not terminated */
    int nameLength;
    int datumPoint;   /* 0 or 1 */
    int rejected;     /* some 3-D test of the point rejected it */
    int maxDp;        /* named by a MAX-DP of a rejected observation */
    int sessionCount;
    double xyz[3];        /* adjusted X, Y, Z (m) */
    double geographic[3]; /* longitude, latitude (degrees, WGS 84), ellipsoidal height
                           * (m); NaN in a network that is not Earth-centred */
    double sigmaPrior[3]; /* sigma N, E, H (m) with sigma0 */
    double sigmaPost[3];  /* with s0 */
    double ellipsePrior[3]; /* semi-major, semi-minor axis (m, 1 sigma), azimuth of the
                             * semi-major axis (degrees from north) */
    double ellipsePost[3];
    double worstTestPrior; /* largest TPRIO, TPOST of the point; NaN: no test */
    double worstTestPost;
} NexalResultPoint;

/* One pair of points observed together in a session. */
typedef struct NexalResultPair {
    int from; /* 0-based point indices */
    int to;
    int baseline; /* of a relative session (else a pair of an absolute one) */
    int rejected;
    double distance; /* m */
    double testPrior; /* TPRIO, TPOST of the baseline; NaN: no test */
    double testPost;
} NexalResultPair;

/* The map grid of a run with a CRS: a point's position on it and its
 * sigmas (1 sigma, m) with sigma0 and with s0. */
typedef struct NexalResultGridPoint {
    double easting;
    double northing;
    double height;          /* the CRS's vertical coordinate */
    double sigmaPrior[3];   /* sigma easting, northing, height with sigma0 */
    double sigmaPost[3];    /* with s0 */
} NexalResultGridPoint;

/* A session's analysis as the report gives it. */
typedef struct NexalResultSession {
    double accuracyFactor;    /* the control file's */
    double sigma;             /* own a-posteriori sigma (m); NaN: not analysed */
    double ownAccuracyFactor; /* sigma / sigma0, as the report prints it */
    int groupCount;
} NexalResultSession;

/* One observation group of a session: a point of an absolute session or a
 * baseline of a relative one. Points 0-based. */
typedef struct NexalResultGroup {
    int point;      /* the absolute session's point, the baseline's end point */
    int from;       /* the baseline's reference point; -1 in an absolute session */
    int controlled; /* tested at all */
    int rejected;
    int grossError; /* 1: the next five fields hold the rejected group's gross error */
    double testPrior; /* TPRIO, TPOST; NaN when not controlled */
    double testPost;
    double grossErrorXyz[3];  /* GFX, GFY, GFZ (m) */
    double grossErrorLength;  /* m */
    double maxDp;             /* MAX-DP (m) */
    int maxDpPoint;           /* its point; -1: none */
} NexalResultGroup;

/* What NEXALReadResults calls, in this order: network once, globalTest
 * once, crs once when the file holds a map grid, then point (and gridPoint
 * where the point has a grid position) for every point, pair for every
 * pair, session (then sessionResult and group for each of its groups) for
 * every session (index 0-based, control-file order; the session's points
 * 0-based, the reference point of a relative session last). Any may be
 * NULL; a caller whose structSize ends before a callback does not get it.
 * A results file of version 1 holds no map grid and no sessions' analysis:
 * crs, gridPoint and group are not called, sessionResult gives NaN and no
 * groups. A nonzero return
 * of cancel (asked between the items) ends the reading with NEXAL_STOPPED. */
typedef struct NexalResultsSink {
    unsigned structSize; /* sizeof(NexalResultsSink) as the caller knows it */
    void* user;
    void (*network)(void* user, int points, int pairs, int sessions, double s0,
                    double testValue, double criticalValue, int modelConfirmed);
    void (*point)(void* user, int index, const NexalResultPoint* point);
    void (*pair)(void* user, int index, const NexalResultPair* pair);
    void (*session)(void* user, int index, int relative, const int* points, int count);
    NexalCancelCallback cancel;
    void (*globalTest)(void* user, double omega, int redundancy, double sigma0);
    /* texts NUL-terminated: the CRS as named to the run, as PROJ names it,
     * and PROJ's name of the operation */
    void (*crs)(void* user, const char* crs, const char* crsName, const char* operation);
    void (*gridPoint)(void* user, int index, const NexalResultGridPoint* point);
    void (*sessionResult)(void* user, int index, const NexalResultSession* session);
    void (*group)(void* user, int session, int index, const NexalResultGroup* group);
} NexalResultsSink;

/* Reads the results file at `resultsPath` (NexalRunRequest.resultsPath) and
 * hands its network to `sink`. The whole file is read and checked before
 * the first call, so a damaged file gives no call at all. Returns
 * NEXAL_COMPLETED (`message` empty), NEXAL_STOPPED ("cancelled") or
 * NEXAL_INPUT_FAILURE (the message names the file, the byte offset and what
 * was wrong there). `message` as for NEXALOutcome. */
__attribute__((visibility("default"))) int NEXALReadResults(const char* resultsPath,
                                                            const NexalResultsSink* sink,
                                                            char* message, int capacity);

__attribute__((visibility("default"))) int NEXALImportSinex(int argc, const char* const* argv,
                                                            char* message, int capacity);

/* Progress of NEXALImportSinexProgress; nonzero: stop the import. */
typedef int (*NexalImportProgressCallback)(void* user, int file, int count, const char* path);

__attribute__((visibility("default"))) int NEXALImportSinexProgress(
    int argc, const char* const* argv, NexalImportProgressCallback progress, void* user,
    char* message, int capacity);

__attribute__((visibility("default"))) int NEXALCombine(int argc, const char* const* argv,
                                                        NexalImportProgressCallback progress,
                                                        void* user, char* message, int capacity);

#ifdef __cplusplus
}
#endif

#endif /* NEXAL_H */
