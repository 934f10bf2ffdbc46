"""NEXAL from Python: the three-dimensional adjustment of a GPS network
from session solutions, with every number of the run as numpy arrays.

    result = nexal.run("NET.EIN")            # writes NET.AUS, the exchange files
    result.global_test["accepted"]
    result.points["sigma_h_post"]             # metres, one row per network point
    [g for s in result.sessions for g in s["groups"] if g["rejected"]]

Units everywhere: metres for coordinates, changes, residuals, sigmas and
ellipse axes; degrees for azimuths (clockwise from north); test values are
dimensionless. Sigmas are 1 sigma: "prior" with the a-priori sigma0,
"post" with the a-posteriori s0 of the run.

Outcomes: a completed run returns a Result; a run ended by a stop condition
of the computation raises Stopped; bad input raises InputError; Ctrl-C
(KeyboardInterrupt) cancels the run cleanly and is raised again. Nothing
else of the engine escapes.
"""

from os import fspath as _fspath
from pathlib import Path as _Path

import numpy as _np

from . import _nexal

__version__ = _nexal.__version__

__all__ = ["run", "Result", "Error", "Stopped", "InputError", "import_sinex", "combine", "read_combination",
           "write_output", "POINT_FIELDS", "POINT_COLUMNS"]


class Error(Exception):
    """A run or an import that did not complete. `message` is the engine's
    text as the command-line programs print it."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class Stopped(Error):
    """The computation ended at a stop condition (or was cancelled: message
    "cancelled"). `report` is the path of the report, which keeps what was
    written before the stop."""

    def __init__(self, message, report):
        super().__init__(message)
        self.report = report

    def __str__(self):
        return f"the computation stopped: {self.message or '(no message)'} (report {self.report})"


class InputError(Error):
    """Bad input or an output that cannot be written; the message names the
    file, and where it applies the line and the value, as the command line
    prints it."""


# The fields Result.points had before the point table's other columns
# joined it, in their order; the others follow in the table's order.
_EARLIER_FIELDS = ["name", "x", "y", "z", "longitude", "latitude", "height", "datum",
                   *(f"sigma_{axis}_{scale}" for axes in ("xyz", "neh")
                     for scale in ("prior", "post") for axis in axes),
                   *(f"ellipse_{part}_{scale}" for scale in ("prior", "post")
                     for part in ("a", "b", "azimuth")),
                   "dx", "dy", "dz", "dn", "de", "dh"]


def _point_fields():
    described = {field[0]: field for field in _nexal.point_fields()}
    order = _EARLIER_FIELDS + [f for f in described if f not in _EARLIER_FIELDS]
    return [described[f][:3] for f in order], {f: described[f][4] for f in order
                                                if described[f][4] is not None}


# The fields of Result.points: (name, numpy type, meaning with unit). They
# are the columns of the CSV point table (the engine's one list of them,
# which the GeoJSON, the GeoPackage and the results file follow as well)
# and the changes by the adjustment, which only a run has.
# POINT_COLUMNS maps each field that is a column of the files to the
# column's name there (the CSV header, the GeoJSON property).
POINT_FIELDS, POINT_COLUMNS = _point_fields()

_OUTPUT_KINDS = ("plot", "geojson", "csv", "sinex", "results", "gpkg")


def _text(message):
    """An engine message as text: UTF-8 where it is, else code page 437, the
    code page of the German stop messages (every byte has a character)."""
    try:
        return message.decode("utf-8")
    except UnicodeDecodeError:
        return message.decode("cp437")


def _default_report(control):
    """The report beside the control file: its name with the suffix .AUS
    (NET.EIN -> NET.AUS; a name without a suffix gets .AUS appended)."""
    path = _Path(control)
    report = path.with_suffix(".AUS")
    if report == path:
        raise ValueError(f"{control}: the control file itself ends in .AUS; name the report")
    return _fspath(report)


class Result:
    """The results of a completed run.

    points       numpy structured array, one row per network point in
                 control-file order; fields and units in POINT_FIELDS.
                 Every column of the CSV point table is a field here, with
                 the same doubles (the CSV's name in POINT_COLUMNS), and so
                 are the changes dx ... dh. The map-grid fields (easting,
                 northing, height_crs, latitude_crs, longitude_crs,
                 grid_convergence, point_scale_factor and the grid sigmas
                 and ellipses) are always there and hold the values of the
                 run's crs= (the CSV's grid columns); NaN without a CRS, as
                 every field where the CSV leaves its column empty (no test
                 of a point: worst_test_prior/post; a local Cartesian
                 system: longitude, latitude, height).
    crs          the map grid of the grid fields as a dict, or None without
                 crs=: crs (as given), crs_name (as PROJ names it), frame
                 (the source frame PROJ took), epoch (decimal year or None),
                 operation (PROJ's name), operation_accuracy (m, or None
                 where PROJ states none). The GeoJSON's "crs" member.
    variance_components  None unless variance_components= was given, else
                 the estimate the run's accuracy factors come from, as the
                 table of variance_report= has it: a dict with groups (one
                 dict per group: name, sessions (1-based numbers),
                 observations, redundancy and omega (m^2; the two sides of
                 the group's equation in the last iteration), factor (the
                 variance factor theta), accuracy_factor_multiplier
                 (sqrt(theta)), no_redundancy (True: theta kept at 1)),
                 iterations, converged (False: the iteration limit was
                 reached) and joined_rest (grouping "session": the sessions
                 that joined the group "rest" for their small redundancy).
    global_test  dict: omega (v'Pv, the weighted square sum of the
                 residuals, m^2), redundancy (f), sigma0 (a-priori
                 sigma of unit weight, m), s0 (a-posteriori, m), test_value
                 (T = s0^2 / sigma0^2), critical_value, accepted (bool).
    sessions     list, one dict per analysed session in control-file order:
                 number (1-based), type ("absolute" or "relative"), points
                 (names in session order; the reference point of a relative
                 session last), omega_share (its part of omega, m^2),
                 redundancy_share, sigma (the session's own sigma of unit
                 weight, m), factor (its accuracy factor), groups.
                 A group is a point of an absolute session or a baseline
                 from the reference point of a relative one: points (one
                 name, or reference and end point), residuals (vX, vY, vZ,
                 m), residuals_local (vN, vE, vH, m), t_prior and t_post
                 (the 3-D test values against sigma0 and against s0),
                 controlled, rejected; of a rejected group gross_error
                 (X, Y, Z, m), gross_error_local (N, E, H, m), max_dp (the
                 largest displacement of a network point it causes, m),
                 max_dp_point (that point's name), max_dp_components
                 (DPX, DPY, DPZ, m), max_dp_local (N, E, H, m); None for the
                 other groups.
    point_test_critical  dict: prior and post, the critical values of the
                 3-D tests t_prior and t_post (a group is rejected when it
                 is controlled and both values exceed theirs).
    solver       "dense" or "sparse" (the back end that solved).
    connected    True for a connected network, False for a free one.
    note         the run's note (an output left out by choice), or "".
    report       the path of the report.
    """

    def __init__(self, capture, note, report):
        self._capture = capture
        columns = capture.point_columns()
        points = _np.zeros(len(columns["name"]), dtype=[(n, t) for n, t, _ in POINT_FIELDS])
        for name, _, _ in POINT_FIELDS:
            points[name] = columns[name]
        points.flags.writeable = False
        self.points = points
        self.crs = capture.crs()
        self.variance_components = capture.variance_components()
        self._index = {name: k for k, name in enumerate(columns["name"])}
        test = dict(capture.global_test)
        test["redundancy"] = capture.redundancy
        test["accepted"] = capture.accepted
        self.global_test = test
        self._sessions = None
        self.point_test_critical = dict(capture.point_test_critical)
        self.solver = capture.solver
        self.connected = capture.connected
        self.note = note
        self.report = report

    @property
    def sessions(self):
        # Built on first use: tens of thousands of small arrays on a large
        # network, which a script that reads only the points need not pay for.
        if self._sessions is None:
            self._sessions = self._capture.sessions()
        return self._sessions

    def _point(self, point):
        if isinstance(point, (int, _np.integer)):
            if not 0 <= point < len(self.points):
                raise IndexError(f"point index {point} outside 0..{len(self.points) - 1}")
            return int(point)
        try:
            return self._index[point]
        except KeyError:
            raise KeyError(f"no network point named {point!r}") from None

    def cofactor(self, a, b):
        """The 3 x 3 block Q(a, b) of the cofactor matrix Qxx of the adjusted
        coordinates (rows X, Y, Z of a, columns X, Y, Z of b; m^2 per unit
        variance: the covariance is sigma0^2 Q or s0^2 Q). Points by name or
        by 0-based index. The dense solver keeps the whole matrix; the sparse
        one the blocks of every point and of every pair observed in one
        session: any other pair raises KeyError."""
        k, l = self._point(a), self._point(b)
        block = self._capture.cofactor_block(k, l)
        if block is None:
            raise KeyError(f"Q({self.points['name'][k]}, {self.points['name'][l]}) was not "
                           "computed: the sparse solver keeps the blocks of points observed "
                           "in one session only (run with solver='dense' for every pair)")
        return block

    def to_pandas(self):
        """Result.points as a pandas DataFrame indexed by point name (needs
        pandas)."""
        try:
            import pandas
        except ImportError as missing:
            raise ImportError("Result.to_pandas needs pandas (Debian: python3-pandas)") from missing
        return pandas.DataFrame(self.points).set_index("name")

    def __repr__(self):
        return (f"<nexal.Result: {len(self.points)} points, {len(self.sessions)} sessions, "
                f"s0 {self.global_test['s0']:.6g} m, global test "
                f"{'accepted' if self.global_test['accepted'] else 'rejected'}>")


Result.__doc__ += "\n    Fields of points:\n" + "".join(
    f"        {name:26s} {meaning}\n" for name, _, meaning in POINT_FIELDS)


def run(control, report=None, *, solver="auto", cofactor="auto", outputs=None, progress=None,
        plot=None, geojson=None, csv=None, sinex=None, results=None, gpkg=None,
        sinex_covariance="auto", output_pairs=None, centring=None,
        centring_file=None, variance_components=None, variance_report=None, write_control=None,
        threads="auto", frame=None, epoch=None, crs=None, crs_frame=None,
        max_session_points=None, phase_times=False, reference_kernels=False, output_fault=None):
    """Adjusts the network of the control file `control` and returns a Result.

    report      the report file; None: beside the control file with the
                suffix .AUS (NET.EIN -> NET.AUS). The exchange files
                <control>NEXAL.TRV and <control>NEXAL.KOV are written as by
                the command line. Relative paths inside the control file
                resolve against the current working directory.
    solver      "auto" (dense up to 2000 network points, sparse above),
                "dense" or "sparse".
    cofactor    NEXAL.KOV: "auto" (written when the solver keeps the full
                matrix), "full" (takes the dense solver) or "none".
    outputs     dict of further outputs {"plot": path (.svg, .png, .pdf),
                "geojson": path, "csv": path, "sinex": path, "results":
                path (the binary results file the results window reads),
                "gpkg": path (GeoPackage: layers points and pairs)}; the
                keywords plot=, geojson=, csv=, sinex=, results=, gpkg= name
                them as well.
    output_pairs  the pairs of points observed together in the GeoJSON and
                the GeoPackage: "all", "rejected" (the rejected baselines),
                "none"; None: all up to 250,000 pairs, above that only the
                rejected ones (the Result's note says so).
    sinex_covariance  "auto", "full" or "blocks" (the covariance of the
                SINEX output).
    centring    (H, V): centring and antenna-height errors of every set-up,
                horizontal and vertical standard deviation (m, >= 0), added
                to each session's covariance; centring_file: the same per
                point (name in columns 1-11, then H and V), overriding it.
    variance_components  estimate a variance factor per group of sessions:
                "all", "type", "session" or the path of a group file; the
                report is that of the final iteration. variance_report: the
                factors per group as CSV; write_control: the control file
                with the estimated accuracy factors. The Result's
                variance_components holds the same table.
    threads     threads of the per-session phases (reading, equations,
                analysis) and the KOV writer:
                "auto" (one per core, at most 4) or 1 to 4; the report is
                the same for any number.
    frame, epoch, crs, crs_frame  the map grid of the CSV and GeoJSON
                outputs (docs/reference-systems.md):
                frame: the geocentric frame of the sessions' X, Y, Z as PROJ
                names it ("ITRF2020", "EPSG:7789"); epoch: their decimal
                year (required for a dynamic frame); crs: a projected or
                compound CRS ("EPSG:25832+5773"); crs_frame: the realization
                of the CRS's datum ensemble ("ETRF2000"). The report never
                depends on them; a value PROJ does not know is an InputError.
                With crs, Result.points carries the grid fields and
                Result.crs names the grid, whether or not a file is written.
    max_session_points  the capacity of the session storage (points per
                session, 1 to 10000; None: 50, where a larger session
                stops the run).
    progress    callable(phase, done, total): called as each phase begins
                (done = total = None) and with the work done inside long
                phases. An exception it raises cancels the run and is
                raised again.
    phase_times write the wall time of every phase to standard error.
    reference_kernels  the literal reference kernels instead of the fast
                paths (slow; for comparisons).
    output_fault  for tests: "write:N:ERRNO" or "rename:N:ERRNO" fails the
                N-th write or rename of the output files (ERRNO one of
                ENOSPC, EIO, EACCES); a malformed plan is an InputError.
                The environment's NEXAL_PHASE_TIMES, NEXAL_REFERENCE_KERNELS
                and NEXAL_OUTPUT_FAULT add to these three as they do to the
                command line's run (an argument given stays).

    The run releases the GIL; runs from several threads take turns (one
    run at a time in the process).

    Raises Stopped (a stop condition, or "cancelled"), InputError (bad
    input), KeyboardInterrupt (Ctrl-C during the run: cancelled, the report
    kept, no output half written), ValueError (an unknown choice),
    RuntimeError (called from a run's progress callable).
    """
    control = _fspath(control)
    report = _default_report(control) if report is None else _fspath(report)
    named = {} if outputs is None else {k: _fspath(v) for k, v in dict(outputs).items()}
    for kind in named:
        if kind not in _OUTPUT_KINDS:
            raise ValueError(f"unknown output {kind!r} (one of {', '.join(_OUTPUT_KINDS)})")
    for kind, path in (("plot", plot), ("geojson", geojson), ("csv", csv), ("sinex", sinex),
                       ("results", results), ("gpkg", gpkg)):
        if path is None:
            continue
        if kind in named:
            raise ValueError(f"the output {kind!r} is named twice (outputs= and {kind}=)")
        named[kind] = _fspath(path)
    for kind, path in (("centring_file", centring_file), ("variance_report", variance_report),
                       ("write_control", write_control)):
        if path is not None:
            named[kind] = _fspath(path)
    horizontal, vertical = (0.0, 0.0) if centring is None else (float(v) for v in centring)
    if not (_np.isfinite(horizontal) and _np.isfinite(vertical)
            and horizontal >= 0 and vertical >= 0):
        raise ValueError(f"centring {centring!r} is not (H, V), two standard deviations in "
                         "metres, >= 0")
    if output_pairs not in (None, "all", "rejected", "none"):
        raise ValueError(f"output_pairs must be 'all', 'rejected', 'none' or None, not "
                         f"{output_pairs!r}")
    if threads not in ("auto", 1, 2, 3, 4):
        raise ValueError(f"threads must be 'auto' or 1 to 4, not {threads!r}")
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable(phase, done, total)")
    if max_session_points is not None and not (
            isinstance(max_session_points, int) and 1 <= max_session_points <= 10000):
        raise ValueError(f"max_session_points must be 1 to 10000, not {max_session_points!r}")
    outcome, message, capture = _nexal.run(control, report, solver, cofactor, named,
                                           sinex_covariance, (horizontal, vertical),
                                           variance_components or "",
                                           0 if threads == "auto" else threads, progress,
                                           bool(phase_times), bool(reference_kernels),
                                           output_fault or "", frame or "",
                                           float("nan") if epoch is None else float(epoch),
                                           crs or "", crs_frame or "",
                                           max_session_points or 0, output_pairs or "")
    message = _text(message)
    if outcome == "stopped":
        raise Stopped(message, report)
    if outcome != "completed":
        raise InputError(message)
    return Result(capture, message, report)


def _sinex_words(files, out_dir, relative, remove_constraints, apriori_session, epoch, names,
                 non_datum, accuracy_factor, session_per_solution, merge_solutions, from_, to):
    words = ["-o", _fspath(out_dir)]
    if from_ is not None:
        words += ["--from", str(from_)]
    if to is not None:
        words += ["--to", str(to)]
    if relative is not None:
        words += ["--relative", str(relative)]
    if remove_constraints:
        words.append("--remove-constraints")
    if apriori_session:
        words.append("--apriori-session")
    if epoch is not None:
        words += ["--epoch", repr(float(epoch))]
    if names is not None:
        words += ["--names", _fspath(names)]
    if non_datum is not None:
        words += ["--non-datum", non_datum if isinstance(non_datum, str) else ",".join(non_datum)]
    if accuracy_factor is not None:
        words += ["--accuracy-factor", repr(float(accuracy_factor))]
    if session_per_solution:
        words.append("--session-per-solution")
    if merge_solutions:
        words.append("--merge-solutions")
    if isinstance(files, (str, bytes)) or hasattr(files, "__fspath__"):
        files = [files]
    words += [_fspath(f) for f in files]
    return words


def import_sinex(files, out_dir, *, relative=None, remove_constraints=False,
                 apriori_session=False, epoch=None, names=None, non_datum=None,
                 accuracy_factor=None, session_per_solution=False, merge_solutions=False,
                 from_=None, to=None, progress=None):
    """Turns SINEX 2.x files (plain or gzip) into a NEXAL input set in
    `out_dir` (new or empty): out_dir/NET.EIN and the session files, as the
    command nexal-sinex does; returns the path of NET.EIN and the notes.

    relative              reference station code: relative sessions
    remove_constraints    remove each solution's a-priori constraints
    apriori_session       each file's SOLUTION/APRIORI as a session of its own
    epoch                 move every session to this epoch (decimal year)
    names                 rename table file ('STATION POINTNAME' lines)
    non_datum             points outside the datum (list or "A,B")
    accuracy_factor       accuracy factor of every session (default 1.0)
    session_per_solution  one session per file and solution number
    merge_solutions       the solutions of a site are one point
    from_                 the frame of every file (--from: ITRF2014, EPSG:7789, ...)
    to                    carry every session into this frame, "FRAME" or
                          "FRAME@EPOCH" (--to; needs from_)
    progress              callable(file_number, file_count, path): called
                          before each file is read (file_number from 1, path
                          as given)

    Raises InputError (the message names file, line and value); no input
    set is left behind then. An exception of the progress callable, or
    Ctrl-C (KeyboardInterrupt), ends the import between two files, leaves
    no input set behind and is raised again.
    """
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable(file_number, file_count, path)")
    words = _sinex_words(files, out_dir, relative, remove_constraints, apriori_session, epoch,
                         names, non_datum, accuracy_factor, session_per_solution,
                         merge_solutions, from_, to)
    completed, message = _nexal.import_sinex(words, progress)
    message = _text(message)
    if not completed:
        raise InputError(message)
    return _fspath(_Path(out_dir) / "NET.EIN"), [line for line in message.splitlines() if line]


def combine(files, out_dir, *, reference_epoch=None, file_helmert="7", discontinuities=None,
            reference=None, reference_stations=None, tests=True, plots=True, variance_components="none",
            progress=None):
    """Combines weekly SINEX solutions (plain or gzip) into positions and
    velocities per station and segment, as the command nexal-combine does,
    and writes out_dir/stations.csv, residuals.csv, helmert.csv, report.txt
    and combined.snx (and, with tests, out_dir/plots/: per station north,
    east, up against time and the Helmert parameters); returns the notes
    (reference epoch, global test, ...). read_combination(out_dir) gives its
    numbers as numpy arrays.

    reference_epoch   t0 as a decimal year (default the mean observation epoch)
    file_helmert      "none", "translation" or "7" (default): per file a
                      transformation onto the combination
    discontinuities   a file with a SOLUTION/DISCONTINUITY block
    reference         a SINEX file with positions and velocities: the datum by
                      minimum constraints on its stations (default: inner
                      constraints over all stations)
    reference_stations  those stations only: a list of codes, "A,B" or a file
    tests             False: no residuals, 3-D tests or Helmert estimates
    plots             False: no out_dir/plots/ (they cost time on large runs)
    variance_components  "session": a variance component per file, iterated
                      (out_dir/variance_components.csv); "none" (default)
    progress          callable(step, step_count, path): before each reading
                      of a file (the files are read twice with tests)

    Raises InputError (the message names file, line and value); no output
    is left half written. An exception of the progress callable, or Ctrl-C,
    stops the combination with nothing written and is raised again.
    """
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable(step, step_count, path)")
    words = ["--out", _fspath(out_dir), "--file-helmert", str(file_helmert)]
    if reference_epoch is not None:
        words += ["--reference-epoch", repr(float(reference_epoch))]
    if discontinuities is not None:
        words += ["--discontinuities", _fspath(discontinuities)]
    if reference is not None:
        words += ["--reference", _fspath(reference)]
    if reference_stations is not None:
        if not isinstance(reference_stations, str) and not hasattr(reference_stations, "__fspath__"):
            reference_stations = ",".join(reference_stations)
        words += ["--reference-stations", _fspath(reference_stations)]
    if not tests:
        words.append("--no-tests")
    if not plots:
        words.append("--no-plots")
    if variance_components != "none":
        words += ["--variance-components", str(variance_components)]
    if isinstance(files, (str, bytes)) or hasattr(files, "__fspath__"):
        files = [files]
    words += [_fspath(f) for f in files]
    completed, message = _nexal.combine(words, progress)
    message = _text(message)
    if not completed:
        raise InputError(message)
    return [line for line in message.splitlines() if line]


def _csv_columns(path):
    """The columns of one of the combination's CSV files by their header
    names: numbers as float arrays (an empty cell NaN), the text columns
    (station, point, soln, file) as arrays of str."""
    import csv
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, rows = rows[0], rows[1:]
    columns = {}
    for i, name in enumerate(header):
        values = [row[i] for row in rows]
        if name in ("station", "point", "soln", "file"):
            columns[name] = _np.array(values, dtype=str)
        else:
            columns[name] = _np.array([float(v) if v else _np.nan for v in values], dtype=float)
    return columns


def read_combination(out_dir):
    """The numbers of a combination that nexal.combine (or nexal-combine)
    wrote into out_dir, as numpy arrays, a dict of three dicts of columns
    named as the files' headers:

    "stations"   stations.csv, a row per station segment: station, point,
                 soln, epoch, x, y, z (m), vx, vy, vz, vn, ve, vu (m/y) and
                 their sigmas (NaN velocities: a segment observed at one
                 epoch, its position at that epoch)
    "residuals"  residuals.csv, a row per station-week: station, file,
                 epoch, dn, de, du (m), test_prior, test_posterior,
                 rejected (1.0 or 0.0), gross_n, gross_e, gross_u (m)
    "helmert"    helmert.csv, a row per file: its Helmert parameters and
                 sigmas (empty without the second reading)

    A station's residual series: r = read_combination(d)["residuals"];
    r["du"][r["station"] == "ABCD"] against r["epoch"][r["station"] == "ABCD"].
    """
    folder = _Path(_fspath(out_dir))
    return {name: _csv_columns(folder / (name + ".csv")) for name in ("stations", "residuals", "helmert")}


def write_output(geojson, kind, path):
    """Writes one result output again from the GeoJSON file a completed run
    wrote (run(..., geojson=...)), without a second run: kind "svg", "png"
    or "pdf" (the network plot), "csv" (the point table) or "geojson". The
    file is complete or absent afterwards. Raises InputError naming the file
    and what was wrong."""
    message = _text(_nexal.write_output(_fspath(geojson), kind, _fspath(path)))
    if message:
        raise InputError(message)
