/* NEXAL computation library: the C interface.
 *
 * Names: entries and types NEXALName, constants NEXAL_NAME; the names of
 * libraries before 2.3 (NexalRunRequest, ...) stay as aliases at the end of
 * this header. Every entry is exported through NEXAL_API. docs/c-interface.md,
 * "Changes for C callers", lists what changed, version by version.
 *
 * Outcomes (NEXALStatus): NEXAL_COMPLETED; NEXAL_STOPPED, a stop condition of
 * the computation (the report keeps what was written); NEXAL_INPUT_FAILURE,
 * data or files that cannot be used; NEXAL_CANCELLED, the caller's cancel
 * callback asked to end; NEXAL_BAD_ARGUMENT, a call that breaks this header's
 * contract (a NULL where a value is needed, a value outside its enum, a
 * thread count outside 0..4). The last two are given only by the entries of
 * 2.3 (NEXALCompute, NEXALReadResultsFile, NEXALWriteResultOutput,
 * NEXALImportSinexFiles); the entries before them give NEXAL_STOPPED for a
 * cancel and NEXAL_INPUT_FAILURE for a bad argument, as they always did.
 *
 * Messages: every entry leaves its message (a stop message, a failure text,
 * the note of a completed run; empty when there is none) with the calling
 * thread, where NEXALMessage copies it out and tells its full length. The
 * entries before 2.3 also copy it into their `message` buffer, cut to
 * `capacity` - 1 bytes. Texts are bytes: paths and point names as given,
 * the rest ASCII or UTF-8.
 *
 * Strings handed to a callback (a phase name, a path, a point name, the CRS
 * texts) are NUL-terminated and valid only during that call: copy what is
 * kept. Callbacks are called on the thread that called the entry.
 *
 * Angles are in degrees throughout this interface: longitudes, latitudes
 * and the azimuths of error ellipses (degrees from north, [0, 180)), as in
 * the CSV, the GeoJSON and the Python module.
 *
 * No entry reads the environment: the diagnostics and test hooks that the
 * programs take from it (NEXAL_PHASE_TIMES, NEXAL_REFERENCE_KERNELS,
 * NEXAL_OUTPUT_FAULT) reach the run as NEXALRunRequest fields. Only the four
 * run entries before 2.3 (NEXAL, NEXALOutcome, NEXALOutcomeProgress,
 * NEXALRun) still add what the environment switches on, as they did.
 *
 * One run at a time per process: no run entry is re-entrant.
 *
 * --- Entries of 2.3 ---
 *
 * NEXALVersion(major, minor, patch): the library's version string
 * (NEXAL_VERSION_STRING of its build) and, for each pointer that is not
 * NULL, its parts. Compare with NEXAL_VERSION_* of this header.
 *
 * NEXALMessage(buffer, capacity): copies the message of the calling thread's
 * last entry call into `buffer` (at most capacity - 1 bytes and a NUL; nothing
 * when buffer is NULL or capacity 0) and returns its full length in bytes
 * without the NUL, as snprintf does: a result >= capacity means the message
 * was cut; NEXALMessage(NULL, 0) asks for the size alone.
 *
 * NEXALCompute(request): one run of the computation with the options of
 * `request` (NEXALRunRequest below). The argument text names the control
 * file and the report file; the run writes the report, the exchange files
 * <control path>NEXAL.TRV and <control path>NEXAL.KOV and the further
 * outputs the request names. The message: of a completed run its note
 * (empty, or one line when an output was left out by choice, e.g.
 * "NEXAL.KOV not written: ...", and a line per warning of the CRS,
 * "warning: --crs ..."); of a stopped run its stop message and, where
 * something would let it go on (a larger session capacity), a second line
 * saying so; of a cancelled run "cancelled" (the report keeping what was
 * written, no output file left half written).
 *
 * NEXALReadResultsFile(path, sink), NEXALWriteResultOutput(path, kind,
 * outputPath), NEXALImportSinexFiles(argc, argv, progress, user),
 * NEXALCombine(argc, argv, progress, user): below, with the entries they
 * follow.
 *
 * --- Entries before 2.3 (kept, unchanged) ---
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
 * NEXALRun(request, message, capacity): NEXALCompute with the outcomes and
 * the message buffer of the entries before 2.3: a cancel is NEXAL_STOPPED
 * with the message "cancelled", a bad argument NEXAL_INPUT_FAILURE.
 *
 * NEXALWriteOutput(geojsonPath, kind, outputPath, message, capacity),
 * NEXALReadResults(resultsPath, sink, message, capacity),
 * NEXALImportSinex(argc, argv, message, capacity),
 * NEXALImportSinexProgress(argc, argv, progress, user, message, capacity):
 * the entries of 2.3 named with them below, with these outcomes and a
 * message buffer as for NEXALOutcome.
 */
#ifndef NEXAL_H
#define NEXAL_H

#include <stddef.h>

#include "nexal_version.h"

/* The mark of an exported entry: the library is built with hidden
 * visibility, and only what carries this mark is seen by its callers. */
#if defined(__GNUC__) || defined(__clang__)
#define NEXAL_API __attribute__((visibility("default")))
#else
#define NEXAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Longest control-file or report-file path the argument text carries, in
 * single-byte characters (the engine keeps each path in a field of this
 * width; the command-line runner and the front end refuse longer ones). */
#define NEXAL_PATH_LENGTH 400

/* What an entry returns (the header comment above). The entries return it
 * as an int before 2.3. */
typedef enum NEXALStatus {
    NEXAL_COMPLETED = 0,
    NEXAL_STOPPED = 1,
    NEXAL_INPUT_FAILURE = 2,
    NEXAL_CANCELLED = 3,   /* 2.3 entries only */
    NEXAL_BAD_ARGUMENT = 4 /* 2.3 entries only */
} NEXALStatus;

/* Solver back ends (NEXALRunRequest.solver). AUTO: dense up to 2,000
 * network points (and whenever the full cofactor file is asked for), sparse
 * above (docs/command-line.md). SPARSE with NEXAL_COFACTOR_FULL is an input failure. */
typedef enum NEXALSolver {
    NEXAL_SOLVER_AUTO = 0,
    NEXAL_SOLVER_DENSE = 1,
    NEXAL_SOLVER_SPARSE = 2
} NEXALSolver;

/* The cofactor exchange file NEXAL.KOV (NEXALRunRequest.cofactorFile).
 * FULL: always (needs the dense solver); NONE: not written; AUTO: written
 * whenever the run keeps the full matrix. */
typedef enum NEXALCofactorFile {
    NEXAL_COFACTOR_AUTO = 0,
    NEXAL_COFACTOR_FULL = 1,
    NEXAL_COFACTOR_NONE = 2
} NEXALCofactorFile;

/* The covariance in the SINEX output (NEXALRunRequest.sinexCovariance).
 * FULL: the whole lower triangle of s0^2 Qxx (needs a solver that keeps the
 * full matrix); BLOCKS: the 3 x 3 block of each point only; AUTO: full when
 * the solver keeps the full matrix and the network has at most 1,000 points,
 * else the point blocks. */
typedef enum NEXALSinexCovariance {
    NEXAL_SINEX_COVARIANCE_AUTO = 0,
    NEXAL_SINEX_COVARIANCE_FULL = 1,
    NEXAL_SINEX_COVARIANCE_BLOCKS = 2
} NEXALSinexCovariance;

/* The pairs of points observed together that the GeoJSON and the
 * GeoPackage carry (NEXALRunRequest.outputPairs). DEFAULT: all up to
 * 250,000 pairs, above that only the rejected ones (the run's note says
 * so); ALL; REJECTED: the baselines whose group a 3-D test rejected; NONE:
 * points only. */
typedef enum NEXALOutputPairs {
    NEXAL_OUTPUT_PAIRS_DEFAULT = 0,
    NEXAL_OUTPUT_PAIRS_ALL = 1,
    NEXAL_OUTPUT_PAIRS_REJECTED = 2,
    NEXAL_OUTPUT_PAIRS_NONE = 3
} NEXALOutputPairs;

/* The variance component estimation (NEXALRunRequest.varianceGrouping,
 * 2.3): one variance factor for all sessions, one per session type
 * (absolute, relative), one per session, or one per group of a group file
 * (NEXALRunRequest.varianceGroupFile). */
typedef enum NEXALVarianceGrouping {
    NEXAL_VARIANCE_NONE = 0,
    NEXAL_VARIANCE_ALL = 1,
    NEXAL_VARIANCE_TYPE = 2,
    NEXAL_VARIANCE_SESSION = 3,
    NEXAL_VARIANCE_GROUP_FILE = 4
} NEXALVarianceGrouping;

/* What NEXALWriteResultOutput writes (its `kind`). */
typedef enum NEXALOutputKind {
    NEXAL_OUTPUT_SVG = 1,     /* network plot, SVG */
    NEXAL_OUTPUT_PNG = 2,     /* network plot, PNG */
    NEXAL_OUTPUT_PDF = 3,     /* network plot, PDF */
    NEXAL_OUTPUT_GEOJSON = 4, /* GeoJSON (RFC 7946) of points and baselines */
    NEXAL_OUTPUT_CSV = 5      /* CSV point table */
} NEXALOutputKind;

/* Progress of a run: `phase` (valid during the call) as each phase starts,
 * with done = total = -1, and the count of work done out of the total inside
 * long phases. Nothing of it reaches the report. */
typedef void (*NEXALProgressCallback)(void* user, const char* phase, long done, long total);

/* Nonzero: the caller asks the run (or the reading) to end. Called from the
 * thread that called the entry. */
typedef int (*NEXALCancelCallback)(void* user);

/* One run. Set structSize to sizeof(NEXALRunRequest), zero what is not used:
 * fields beyond the caller's structSize count as zero, so that a caller built
 * against an older header runs unchanged. Enum values are held in int fields
 * (the layout does not depend on the size of an enum). Paths NULL or "": none. */
typedef struct NEXALRunRequest {
    unsigned structSize; /* sizeof(NEXALRunRequest) as the caller knows it */
    const char* text;    /* argument text "CONTROL,REPORT," as for NEXAL */
    int length;
    NEXALProgressCallback progress; /* may be NULL */
    void* progressUser;
    /* Polled between phases, between sessions and while the exchange files
     * and the outputs are written; may be NULL. */
    NEXALCancelCallback cancel;
    void* cancelUser;
    int solver;       /* a NEXALSolver */
    int cofactorFile; /* a NEXALCofactorFile */
    const char* plotPath;    /* network plot: .svg, .png or .pdf */
    const char* geojsonPath; /* GeoJSON (RFC 7946) of points and baselines */
    const char* csvPath;     /* CSV point table */
    const char* sinexPath;   /* SINEX 2.02 of the adjusted network */
    int sinexCovariance;     /* a NEXALSinexCovariance */
    /* Centring and antenna-height errors of every set-up (metres, >= 0; both
     * 0: none), added to each session's covariance in the point's local
     * north/east/height frame; a centring file (NULL or "": none) gives
     * single points their own (point name in columns 1-11, then H and V). */
    double centringHorizontal;
    double centringVertical;
    const char* centringFile;
    /* Variance component estimation as one text before 2.3: "all", "type",
     * "session" or the path of a group file (NULL or "": none). 2.3 callers
     * leave it NULL and set varianceGrouping and varianceGroupFile below;
     * NEXALCompute refuses the two forms together. The report is the final
     * iteration's. Its table as CSV and the control file with the estimated
     * accuracy factors (NULL or "": not written). */
    const char* varianceComponents;
    const char* varianceReportPath;
    const char* writeControlPath;
    int threads; /* threads of the per-session work: 0 one per core (at most 4), or 1..4 */
    /* The coordinates' frame and epoch and the CRS of the outputs' grid
     * columns (docs/reference-systems.md); NULL or ""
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
     * window reads; NEXALWriteResultOutput takes it as well as the GeoJSON. */
    const char* resultsPath;
    /* GeoPackage of points and pairs, with spatial indexes (NULL or "":
     * none), and which pairs it and the GeoJSON carry (a NEXALOutputPairs). */
    const char* gpkgPath;
    int outputPairs;
    /* --- 2.3 --- */
    /* Nonzero: the wall time, CPU time and memory of every phase to standard
     * error (what NEXAL_PHASE_TIMES=1 asks of the programs). */
    int phaseTimes;
    /* Nonzero: the literal reference kernels throughout (slow, the same
     * report; NEXAL_REFERENCE_KERNELS=1). */
    int referenceKernels;
    /* Test hook: fails the N-th write or rename of the run's output files,
     * "write:N:ENOSPC" (or EIO, EACCES; "rename:N:..."; NEXAL_OUTPUT_FAULT).
     * NULL or "": none. */
    const char* outputFaultPlan;
    int varianceGrouping;          /* a NEXALVarianceGrouping */
    const char* varianceGroupFile; /* with NEXAL_VARIANCE_GROUP_FILE */
} NEXALRunRequest;

/* One point of a results file as NEXALReadResultsFile hands it over. */
typedef struct NEXALResultPoint {
    /* The control file's bytes (code page as given); name[nameLength] is NUL
     * (from 2.3; before, the bytes were not promised to be terminated). */
    const char* name;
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
                             * semi-major axis (degrees from north, [0, 180)) */
    double ellipsePost[3];
    double worstTestPrior; /* largest TPRIO, TPOST of the point; NaN: no test */
    double worstTestPost;
} NEXALResultPoint;

/* One pair of points observed together in a session. */
typedef struct NEXALResultPair {
    int from; /* 0-based point indices */
    int to;
    int baseline; /* of a relative session (else a pair of an absolute one) */
    int rejected;
    double distance; /* m */
    double testPrior; /* TPRIO, TPOST of the baseline; NaN: no test */
    double testPost;
} NEXALResultPair;

/* The map grid of a run with a CRS: a point's position on it and its
 * sigmas (1 sigma, m) with sigma0 and with s0. */
typedef struct NEXALResultGridPoint {
    double easting;
    double northing;
    double height;          /* the CRS's vertical coordinate */
    double sigmaPrior[3];   /* sigma easting, northing, height with sigma0 */
    double sigmaPost[3];    /* with s0 */
} NEXALResultGridPoint;

/* A session's analysis as the report gives it. */
typedef struct NEXALResultSession {
    double accuracyFactor;    /* the control file's */
    double sigma;             /* own a-posteriori sigma (m); NaN: not analysed */
    double ownAccuracyFactor; /* sigma / sigma0, as the report prints it */
    int groupCount;
} NEXALResultSession;

/* One observation group of a session: a point of an absolute session or a
 * baseline of a relative one. Points 0-based. */
typedef struct NEXALResultGroup {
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
} NEXALResultGroup;

/* What NEXALReadResultsFile calls, in this order: network once, globalTest
 * once, crs once when the file holds a map grid, then point (and gridPoint
 * where the point has a grid position) for every point, pair for every
 * pair, session (then sessionResult and group for each of its groups) for
 * every session (index 0-based, control-file order; the session's points
 * 0-based, the reference point of a relative session last). Any may be
 * NULL; a caller whose structSize ends before a callback does not get it.
 * The structs and arrays handed over are valid during the call only.
 * A results file of version 1 holds no map grid and no sessions' analysis:
 * crs, gridPoint and group are not called, sessionResult gives NaN and no
 * groups. A nonzero return of cancel (asked between the items) ends the
 * reading. */
typedef struct NEXALResultsSink {
    unsigned structSize; /* sizeof(NEXALResultsSink) as the caller knows it */
    void* user;
    void (*network)(void* user, int points, int pairs, int sessions, double s0,
                    double testValue, double criticalValue, int modelConfirmed);
    void (*point)(void* user, int index, const NEXALResultPoint* point);
    void (*pair)(void* user, int index, const NEXALResultPair* pair);
    void (*session)(void* user, int index, int relative, const int* points, int count);
    NEXALCancelCallback cancel;
    void (*globalTest)(void* user, double omega, int redundancy, double sigma0);
    /* texts NUL-terminated, valid during the call: the CRS as named to the
     * run, as PROJ names it, and PROJ's name of the operation */
    void (*crs)(void* user, const char* crs, const char* crsName, const char* operation);
    void (*gridPoint)(void* user, int index, const NEXALResultGridPoint* point);
    void (*sessionResult)(void* user, int index, const NEXALResultSession* session);
    void (*group)(void* user, int session, int index, const NEXALResultGroup* group);
    /* The point table as the CSV writes it, column for column (from 2.3).
     * pointColumns is called once, before the first point, with the
     * columns' names (the CSV header in its order, the GeoJSON's property
     * names) and units ("m", "degrees", "" where none); pointValues then
     * after point for every point, one double per column in that order:
     * NaN for the name (point gives it) and wherever the CSV leaves the
     * field empty, 1 or 0 for a flag, a count as a whole number. The map
     * grid's columns are there when the file holds a map grid, as in the
     * CSV. The arrays and texts are valid during the call only. A column
     * the point table gains in a later release comes through these two
     * (the structs above stay as they are). */
    void (*pointColumns)(void* user, int count, const char* const* names,
                         const char* const* units);
    void (*pointValues)(void* user, int index, const double* values, int count);
} NEXALResultsSink;

/* Progress of a SINEX import: called before each file is read with its
 * number (from 1), the number of files and its path as given (valid during
 * the call); nonzero: stop the import. */
typedef int (*NEXALImportProgressCallback)(void* user, int file, int count, const char* path);

/* ---- Entries of 2.3 ---- */

NEXAL_API const char* NEXALVersion(int* major, int* minor, int* patch);

NEXAL_API size_t NEXALMessage(char* buffer, size_t capacity);

/* NEXAL_BAD_ARGUMENT: no request, a structSize that ends before `solver`, an
 * enum field outside its values, a thread count outside 0..4, the variance
 * estimation given both as varianceComponents and as varianceGrouping, or a
 * group file missing or given without NEXAL_VARIANCE_GROUP_FILE. */
NEXAL_API NEXALStatus NEXALCompute(const NEXALRunRequest* request);

/* Reads the results file at `path` (NEXALRunRequest.resultsPath) and hands
 * its network to `sink`. The whole file is read and checked before the
 * first call, so a damaged file gives no call at all. NEXAL_COMPLETED,
 * NEXAL_CANCELLED, NEXAL_INPUT_FAILURE (the message names the file, the
 * byte offset and what was wrong there) or NEXAL_BAD_ARGUMENT (no path, no
 * sink). Safe to call while a run goes on. */
NEXAL_API NEXALStatus NEXALReadResultsFile(const char* path, const NEXALResultsSink* sink);

/* Writes one result output again from the GeoJSON file or the results file
 * a completed run wrote (NEXALRunRequest.geojsonPath or resultsPath, told
 * apart by the results file's first bytes), without a second run: the
 * network plot as SVG, PNG or PDF, the CSV point table or the GeoJSON itself
 * (the format follows `kind`, whatever the name's extension). The bytes are
 * those the run would have written to `outputPath` (the plot with the run's
 * default options; a PDF's creation date aside). The file is written
 * complete or not at all, and never over the file it reads.
 * NEXAL_COMPLETED, NEXAL_INPUT_FAILURE (the message names the file and what
 * was wrong in it: a GeoJSON that is not a run's, a property missing or of
 * the wrong type, an output that cannot be written and the system's reason)
 * or NEXAL_BAD_ARGUMENT (a path NULL or "", `kind` outside NEXALOutputKind). */
NEXAL_API NEXALStatus NEXALWriteResultOutput(const char* path, int kind, const char* outputPath);

/* Imports SINEX files into a NEXAL input set. argv[0..argc-1] are the words
 * of the nexal-sinex command line without the program name ("-o", "DIR",
 * options, files). `progress` may be NULL. NEXAL_COMPLETED (the notes of
 * the import, one a line, as the message), NEXAL_CANCELLED (no input set and
 * no scratch file left behind), NEXAL_INPUT_FAILURE (bad input or usage; the
 * message names file, line and value; no input set is left behind) or
 * NEXAL_BAD_ARGUMENT (argc < 0, argv NULL with argc > 0). */
NEXAL_API NEXALStatus NEXALImportSinexFiles(int argc, const char* const* argv,
                                            NEXALImportProgressCallback progress, void* user);

/* The multi-year combination of SINEX solutions into positions and
 * velocities. argv[0..argc-1] are the words of the nexal-combine command
 * line without the program name ("--out", "DIR", options, files).
 * `progress` (may be NULL) is called before each reading of a file: its step
 * (from 1), the number of steps (the files, twice when the station-weeks are
 * tested) and its path (valid during the call); a nonzero answer stops the
 * combination. NEXAL_COMPLETED (the notes, one a line, as the message),
 * NEXAL_CANCELLED (nothing written), NEXAL_INPUT_FAILURE (the message names
 * file, line and value; no output file is left half written) or
 * NEXAL_BAD_ARGUMENT (argc < 0, argv NULL with argc > 0). */
NEXAL_API NEXALStatus NEXALCombine(int argc, const char* const* argv,
                                   NEXALImportProgressCallback progress, void* user);

/* ---- Entries before 2.3 (the header comment above) ---- */

NEXAL_API void NEXAL(const char* text, int length);

NEXAL_API int NEXALOutcome(const char* text, int length, char* message, int capacity);

NEXAL_API int NEXALOutcomeProgress(const char* text, int length, char* message, int capacity,
                                   NEXALProgressCallback callback, void* user);

NEXAL_API int NEXALRun(const NEXALRunRequest* request, char* message, int capacity);

NEXAL_API int NEXALWriteOutput(const char* geojsonPath, int kind, const char* outputPath,
                               char* message, int capacity);

/* As NEXALReadResultsFile; the ellipse azimuths of NEXALResultPoint are in
 * degrees here too. */
NEXAL_API int NEXALReadResults(const char* resultsPath, const NEXALResultsSink* sink,
                               char* message, int capacity);

NEXAL_API int NEXALImportSinex(int argc, const char* const* argv, char* message, int capacity);

NEXAL_API int NEXALImportSinexProgress(int argc, const char* const* argv,
                                       NEXALImportProgressCallback progress, void* user,
                                       char* message, int capacity);

/* ---- Names before 2.3 ----
 * The types' names of the libraries before 2.3, for callers written against
 * them; new code uses the names above. (Only the struct tags are new: a
 * caller that spelled `struct NexalRunRequest` writes NEXALRunRequest.) The
 * constants, #defines before 2.3, are the enumerators above; each is also
 * defined as itself, so that #ifdef on it holds as before. */
typedef NEXALRunRequest NexalRunRequest;
typedef NEXALResultPoint NexalResultPoint;
typedef NEXALResultPair NexalResultPair;
typedef NEXALResultGridPoint NexalResultGridPoint;
typedef NEXALResultSession NexalResultSession;
typedef NEXALResultGroup NexalResultGroup;
typedef NEXALResultsSink NexalResultsSink;
typedef NEXALProgressCallback NexalProgressCallback;
typedef NEXALCancelCallback NexalCancelCallback;
typedef NEXALImportProgressCallback NexalImportProgressCallback;

#define NEXAL_COMPLETED NEXAL_COMPLETED
#define NEXAL_STOPPED NEXAL_STOPPED
#define NEXAL_INPUT_FAILURE NEXAL_INPUT_FAILURE
#define NEXAL_SOLVER_AUTO NEXAL_SOLVER_AUTO
#define NEXAL_SOLVER_DENSE NEXAL_SOLVER_DENSE
#define NEXAL_SOLVER_SPARSE NEXAL_SOLVER_SPARSE
#define NEXAL_COFACTOR_AUTO NEXAL_COFACTOR_AUTO
#define NEXAL_COFACTOR_FULL NEXAL_COFACTOR_FULL
#define NEXAL_COFACTOR_NONE NEXAL_COFACTOR_NONE
#define NEXAL_SINEX_COVARIANCE_AUTO NEXAL_SINEX_COVARIANCE_AUTO
#define NEXAL_SINEX_COVARIANCE_FULL NEXAL_SINEX_COVARIANCE_FULL
#define NEXAL_SINEX_COVARIANCE_BLOCKS NEXAL_SINEX_COVARIANCE_BLOCKS
#define NEXAL_OUTPUT_PAIRS_DEFAULT NEXAL_OUTPUT_PAIRS_DEFAULT
#define NEXAL_OUTPUT_PAIRS_ALL NEXAL_OUTPUT_PAIRS_ALL
#define NEXAL_OUTPUT_PAIRS_REJECTED NEXAL_OUTPUT_PAIRS_REJECTED
#define NEXAL_OUTPUT_PAIRS_NONE NEXAL_OUTPUT_PAIRS_NONE
#define NEXAL_OUTPUT_SVG NEXAL_OUTPUT_SVG
#define NEXAL_OUTPUT_PNG NEXAL_OUTPUT_PNG
#define NEXAL_OUTPUT_PDF NEXAL_OUTPUT_PDF
#define NEXAL_OUTPUT_GEOJSON NEXAL_OUTPUT_GEOJSON
#define NEXAL_OUTPUT_CSV NEXAL_OUTPUT_CSV

#ifdef __cplusplus
}
#endif

#endif /* NEXAL_H */
