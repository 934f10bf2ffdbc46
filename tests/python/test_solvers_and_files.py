"""The dense and the sparse solver give the same arrays; the sparse one
keeps the cofactor blocks inside its pattern only. The SINEX import through
the module makes an input set the module runs, tells its progress file by
file and stops cleanly from its progress callable. output_pairs and gpkg are
the command line's options."""

import os
import signal
import subprocess

import numpy as np
import pytest

import nexal
from conftest import generate, tool


def test_dense_and_sparse_give_the_same_arrays(tmp_path, monkeypatch):
    folder = generate(tmp_path / "net", "--seed", 3, "--points", 300, "--sessions", 60,
                      "--min-size", 6, "--max-size", 12, "--gross-errors", 2)
    monkeypatch.chdir(folder)
    dense = nexal.run("NET.EIN", "DENSE.AUS", solver="dense")
    sparse = nexal.run("NET.EIN", "SPARSE.AUS", solver="sparse", cofactor="none")
    assert (dense.solver, sparse.solver) == ("dense", "sparse")
    for field, kind, _ in nexal.POINT_FIELDS:
        if kind != "f8":
            assert np.array_equal(dense.points[field], sparse.points[field])
        elif field.startswith("ellipse_azimuth"):
            np.testing.assert_allclose(sparse.points[field], dense.points[field], atol=1e-6)
        else:
            np.testing.assert_allclose(sparse.points[field], dense.points[field], rtol=0,
                                       atol=1e-9, err_msg=field)
    for a, b in zip(dense.sessions, sparse.sessions):
        for g, h in zip(a["groups"], b["groups"]):
            np.testing.assert_allclose(h["residuals"], g["residuals"], rtol=0, atol=1e-9)
            assert (g["rejected"], g["max_dp_point"]) == (h["rejected"], h["max_dp_point"])

    # A pair of points of one session is inside the sparse pattern; two
    # points that share no session are not (the dense solver has them all).
    session = sparse.sessions[0]["points"]
    np.testing.assert_allclose(sparse.cofactor(session[0], session[1]),
                               dense.cofactor(session[0], session[1]), rtol=1e-9, atol=1e-15)
    together = {(a, b) for s in sparse.sessions for a in s["points"] for b in s["points"]}
    names = list(sparse.points["name"])
    apart = next((a, b) for a in names for b in names if (a, b) not in together)
    dense.cofactor(*apart)
    with pytest.raises(KeyError, match="sparse solver"):
        sparse.cofactor(*apart)


# (keywords of import_sinex, the same options of nexal-sinex, file)
SINEX_OPTIONS = [
    ({"relative": "AAAA", "non_datum": ["BBBB"], "names": "names.txt", "accuracy_factor": 1.5},
     ["--relative", "AAAA", "--non-datum", "BBBB", "--names", "names.txt",
      "--accuracy-factor", "1.5"], "cova_lower.snx"),
    ({"epoch": 2020.0}, ["--epoch", "2020.0"], "velocity.snx"),
    ({"remove_constraints": True, "apriori_session": True},
     ["--remove-constraints", "--apriori-session"], "constrained.snx"),
    ({"session_per_solution": True}, ["--session-per-solution"], "two_solutions.snx"),
    ({"from_": "ITRF2014", "to": "ITRF2020@2021.0"}, ["--from", "ITRF2014", "--to", "ITRF2020@2021.0"],
     "velocity.snx"),
]


@pytest.mark.parametrize("keywords,words,sinex", SINEX_OPTIONS,
                         ids=[row[2] for row in SINEX_OPTIONS])
def test_import_sinex_keywords_are_the_command_line_options(tmp_path, monkeypatch, test_data,
                                                            keywords, words, sinex):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "names.txt").write_text("AAAA 1234-5678\nBBBB TP 17\n")
    source = str(test_data / "sinex" / sinex)
    subprocess.run([tool("NEXAL_SINEX_CLI"), "-o", "cli", *words, source], check=True,
                   stdout=subprocess.DEVNULL)
    nexal.import_sinex([source], "module", **keywords)
    made = sorted(p.name for p in (tmp_path / "cli").iterdir())
    assert made == sorted(p.name for p in (tmp_path / "module").iterdir())
    for name in made:
        assert (tmp_path / "module" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()


def test_import_sinex_then_run(tmp_path, monkeypatch, test_data):
    control, notes = nexal.import_sinex([test_data / "sinex" / "two_solutions.snx"],
                                        tmp_path / "set", session_per_solution=True)
    assert control.endswith("NET.EIN") and isinstance(notes, list)
    monkeypatch.chdir(tmp_path / "set")
    result = nexal.run("NET.EIN")
    assert len(result.sessions) == 2 and result.points.size > 0

    with pytest.raises(nexal.InputError, match="not_sinex.snx"):
        nexal.import_sinex(test_data / "sinex" / "bad" / "not_sinex.snx", tmp_path / "bad")
    assert not (tmp_path / "bad").exists()


def _weekly(test_data):
    return [test_data / "sinex" / "weekly" / name
            for name in ("w2200.snx", "w2201.snx", "w2202.snx.gz", "w2203.snx")]


def test_import_sinex_progress_names_each_file(tmp_path, test_data):
    files = _weekly(test_data)
    calls = []
    nexal.import_sinex(files, tmp_path / "set", progress=lambda *call: calls.append(call))
    assert calls == [(k + 1, len(files), str(path)) for k, path in enumerate(files)]
    assert (tmp_path / "set" / "NET.EIN").is_file()
    with pytest.raises(TypeError, match="progress must be callable"):
        nexal.import_sinex(files, tmp_path / "other", progress=3)


class _Stop(Exception):
    pass


def _raise_at_second(number, count, path):
    if number == 2:
        raise _Stop(path)


def _ctrl_c_at_second(number, count, path):
    if number == 2:
        os.kill(os.getpid(), signal.SIGINT)


@pytest.mark.parametrize("progress,raised", [(_raise_at_second, _Stop),
                                             (_ctrl_c_at_second, KeyboardInterrupt)],
                         ids=["exception", "ctrl-c"])
def test_import_sinex_progress_stops_and_leaves_nothing(tmp_path, test_data, progress, raised):
    """An exception of the progress callable, or Ctrl-C, ends the import
    between two files and is raised again; neither the input set nor a
    temporary folder or scratch file is left."""
    (tmp_path / "out").mkdir()
    with pytest.raises(raised):
        nexal.import_sinex(_weekly(test_data), tmp_path / "out" / "set", progress=progress)
    assert list((tmp_path / "out").iterdir()) == []


@pytest.mark.parametrize("choice", ["rejected", "none"])
def test_output_pairs_and_gpkg_are_the_command_line_options(example, monkeypatch, choice):
    monkeypatch.chdir(example)
    subprocess.run([tool("NEXAL_CLI"), "--quiet", "--output-pairs", choice, "--geojson",
                    "cli.geojson", "NET.EIN", "CLI.AUS"], check=True)
    nexal.run("NET.EIN", "MODULE.AUS", geojson="module.geojson", gpkg="module.gpkg",
              output_pairs=choice)
    assert (example / "module.geojson").read_bytes() == (example / "cli.geojson").read_bytes()
    assert (example / "module.gpkg").read_bytes()[:16] == b"SQLite format 3\0"
