"""How a run ends: bad input raises InputError naming the file, a stop
raises Stopped with the report kept, a wrong choice raises ValueError, and
a cancellation (an exception of the progress callable, or Ctrl-C) ends the
run through the engine's cancellation and is raised again, the report kept
and no file left half written."""

import os
import shutil
import signal

import pytest

import nexal

# (input set of tests/data/bad, control, report, exception, part of the message)
BAD_INPUTS = [
    ("nan_in_control_coordinates", "NET.EIN", "NET.AUS", nexal.InputError,
     "NET.EIN, line 2, column 13: expected a number for the X coordinate"),
    ("inf_in_covariance", "NET.EIN", "NET.AUS", nexal.InputError, "SESSION1.KOV, line 2"),
    ("truncated_control", "NET.EIM", "NET.AUS", nexal.InputError,
     "NET.EIM: cannot be opened: No such file or directory"),
    ("report_in_missing_folder", "NET.EIN", "NOFOLDER/NET.AUS", nexal.InputError,
     "NOFOLDER/NET.AUS: the report file cannot be opened for writing"),
    ("report_named_as_session_file", "NET.EIN", "SESSION2.KOV", nexal.InputError,
     "SESSION2.KOV: the report file would replace the session file"),
    ("empty_argument", "A,B.EIN", "NET.AUS", nexal.InputError,
     "the control-file path 'A,B.EIN' contains a comma"),
    ("negative_point_count", "NET.EIN", "NET.AUS", nexal.Stopped,
     "NUMBER OF NETWORK POINTS IS NEGATIVE: -3 (NET.EIN, line 1)"),
    # The German stop texts are in code page 437 (0x99: Ö).
    ("session_of_51_points", "NET.EIN", "NET.AUS", nexal.Stopped,
     "ANZAHL DER PUNKTE PRO SESSION ERHÖHEN"),
    ("unknown_point_name", "NET.EIN", "NET.AUS", nexal.Stopped, "Programmstop"),
]


@pytest.mark.parametrize("folder,control,report,error,message", BAD_INPUTS,
                         ids=[row[0] for row in BAD_INPUTS])
def test_bad_input_and_stops(tmp_path, monkeypatch, test_data, folder, control, report, error,
                             message):
    shutil.copytree(test_data / "bad" / folder, tmp_path / "set")
    monkeypatch.chdir(tmp_path / "set")
    with pytest.raises(error) as raised:
        nexal.run(control, report)
    assert message in raised.value.message
    if error is nexal.Stopped:
        assert raised.value.report == report and os.path.exists(report)
        assert "the computation stopped" in str(raised.value)


def test_wrong_choices_raise_value_error(example, monkeypatch):
    monkeypatch.chdir(example)
    for keywords in ({"solver": "fast"}, {"cofactor": "half"}, {"sinex_covariance": "all"},
                     {"output_pairs": "some"},
                     {"outputs": {"kml": "N.kml"}},
                     {"outputs": {"csv": "a.csv"}, "csv": "b.csv"}):
        with pytest.raises(ValueError):
            nexal.run("NET.EIN", **keywords)
    with pytest.raises(ValueError, match="kind"):
        nexal.write_output("N.geojson", "kml", "N.kml")
    assert not (example / "NET.AUS").exists()


def test_output_failure_and_write_output_failure(example, monkeypatch):
    monkeypatch.chdir(example)
    # A write that fails (the fault hook): the message names the file, nothing
    # half written is left.
    with pytest.raises(nexal.InputError, match=r"NEXAL\.KOV: .*No space left on device"):
        nexal.run("NET.EIN", output_fault="write:3:ENOSPC")
    assert not (example / "NET.EINNEXAL.KOV").exists() and _leftovers(example) == []
    with pytest.raises(nexal.InputError, match="NET.bmp"):
        nexal.run("NET.EIN", plot="NET.bmp")
    with pytest.raises(nexal.InputError, match="NET.EIN"):
        nexal.write_output("NET.EIN", "csv", "out.csv")
    assert not (example / "out.csv").exists()


def _leftovers(folder):
    return sorted(name for name in os.listdir(folder) if ".nexal-tmp-" in name)


def test_exception_in_progress_cancels_and_keeps_the_report(example, tmp_path, monkeypatch):
    complete = tmp_path / "complete"
    shutil.copytree(example, complete)
    monkeypatch.chdir(complete)
    nexal.run("NET.EIN")
    full_report = (complete / "NET.AUS").read_bytes()

    monkeypatch.chdir(example)
    phases = []

    def interrupt(phase, done, total):
        phases.append(phase)
        if phase == "observation analysis":
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        nexal.run("NET.EIN", progress=interrupt)
    report = (example / "NET.AUS").read_bytes()
    assert 0 < len(report) < len(full_report) and full_report.startswith(report)
    assert not (example / "NET.EINNEXAL.TRV").exists()
    assert phases[-1] == "observation analysis"  # not called again after the exception

    def nested(phase, done, total):
        nexal.run("NET.EIN")

    with pytest.raises(RuntimeError, match="inside a run's progress callable"):
        nexal.run("NET.EIN", progress=nested)

    def fail(phase, done, total):
        if done is not None and done >= 2:
            raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        nexal.run("NET.EIN", progress=fail)
    assert _leftovers(example) == []


@pytest.mark.parametrize("phase", ["writing the cofactor matrix", "result outputs"])
def test_ctrl_c_cancels_while_the_outputs_are_written(example, monkeypatch, phase):
    """SIGINT during the run: the engine's cancel question runs the Python
    signal handler, the run ends, KeyboardInterrupt is raised; the files not
    yet committed (the exchange files as a pair, the CSV) keep their earlier
    content and no temporary file is left."""
    monkeypatch.chdir(example)
    earlier = {"NET.EINNEXAL.TRV": "earlier coordinates\n", "NET.EINNEXAL.KOV": "earlier Qxx\n",
               "NET.csv": "earlier table\n"}
    for name, text in earlier.items():
        (example / name).write_text(text)

    def ctrl_c(name, done, total):
        if name == phase:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        nexal.run("NET.EIN", csv="NET.csv", geojson="NET.geojson", progress=ctrl_c)
    assert (example / "NET.csv").read_text() == earlier["NET.csv"]
    if phase == "writing the cofactor matrix":
        for name in ("NET.EINNEXAL.TRV", "NET.EINNEXAL.KOV"):
            assert (example / name).read_text() == earlier[name]
    assert (example / "NET.AUS").stat().st_size > 0
    assert _leftovers(example) == []
    # The module still runs afterwards.
    assert nexal.run("NET.EIN").points.size == 30
