"""The arrays of a run are the numbers of its own files: NEXAL.TRV (rounded
to 0.1 mm as the file writes them) and the CSV point table (shortest
round-trip digits, so equal to the bit); write_output rebuilds the CSV
from the run's GeoJSON."""

import csv

import numpy as np
import pytest

import nexal

CSV_COLUMNS = {  # Result.points field -> CSV column
    "x": "X", "y": "Y", "z": "Z", "longitude": "longitude", "latitude": "latitude",
    "height": "height",
    **{f"sigma_{a}_{s}": f"sigma_{a.upper()}_{s}" for a in "xyzneh" for s in ("prior", "post")},
    **{f"ellipse_{e}_{s}": f"ellipse_{e}_{s}" for e in ("a", "b", "azimuth")
       for s in ("prior", "post")},
}


def test_points_equal_the_exchange_file_and_the_csv(example, monkeypatch):
    monkeypatch.chdir(example)
    result = nexal.run("NET.EIN", csv="NET.csv", geojson="NET.geojson")
    assert result.report == "NET.AUS" and (example / "NET.AUS").stat().st_size > 0
    points = result.points

    trv = (example / "NET.EINNEXAL.TRV").read_text().splitlines()
    assert [line[:11].rstrip() for line in trv] == list(points["name"])
    for line, row in zip(trv, points):
        assert line[11:] == "".join(f"{row[c]:15.4f}" for c in "xyz")

    with open(example / "NET.csv", newline="") as table:
        rows = list(csv.DictReader(table))
    assert [r["name"] for r in rows] == list(points["name"])
    for field, column in CSV_COLUMNS.items():
        assert np.array_equal(points[field], [float(r[column]) for r in rows]), field
    assert list(points["datum"]) == [r["datum_point"] == "1" for r in rows]
    # The point table's test columns hold the worst group test of each point.
    worst = {}
    for session in result.sessions:
        for group in session["groups"]:
            if group["controlled"]:
                name = group["points"][-1]
                worst[name] = max(worst.get(name, 0.0), group["t_prior"])
    for r in rows:
        if r["worst_test_prior"]:
            assert float(r["worst_test_prior"]) == worst[r["name"]]

    nexal.write_output("NET.geojson", "csv", "again.csv")
    assert (example / "again.csv").read_bytes() == (example / "NET.csv").read_bytes()


def test_result_reads_like_the_report(example, monkeypatch):
    monkeypatch.chdir(example)
    result = nexal.run("NET.EIN")
    report = (example / "NET.AUS").read_text(encoding="cp437")
    test = result.global_test
    assert f"{test['redundancy']:16d}" in report
    assert test["test_value"] == pytest.approx((test["s0"] / test["sigma0"]) ** 2, rel=1e-12)
    assert test["accepted"] == (test["test_value"] <= test["critical_value"])
    # The example holds a gross error: the rejected groups carry its estimate
    # and their largest displacement, every other group none.
    rejected = [g for s in result.sessions for g in s["groups"] if g["rejected"]]
    assert rejected and report.count("MAX-DP") == len(rejected)
    for session in result.sessions:
        for group in session["groups"]:
            assert (group["gross_error"] is not None) == group["rejected"]
            assert len(group["points"]) == (2 if session["type"] == "relative" else 1)
    # Changes: adjusted minus the control file's approximate coordinates
    # (where it gives them; a point without takes its first session's).
    control = (example / "NET.EIN").read_text().splitlines()[1:1 + len(result.points)]
    approx = np.array([[float(v) for v in line[11:].split()[:3]] for line in control])
    given = np.linalg.norm(approx, axis=1) > 5e6
    assert given.sum() >= len(given) - 3
    points = result.points[given]
    np.testing.assert_allclose(np.c_[points["dx"], points["dy"], points["dz"]],
                               np.c_[points["x"], points["y"], points["z"]] - approx[given],
                               rtol=0, atol=1e-9)


def test_cofactor_blocks_by_name_and_index(example, monkeypatch):
    monkeypatch.chdir(example)
    result = nexal.run("NET.EIN")
    q = result.cofactor("P0001", 1)
    np.testing.assert_array_equal(q, result.cofactor(0, "P0002"))
    np.testing.assert_array_equal(q.T, result.cofactor(1, 0))
    diagonal = result.cofactor(0, 0)
    assert result.points["sigma_x_prior"][0] == pytest.approx(0.001 * np.sqrt(diagonal[0, 0]),
                                                              rel=1e-15)
    with pytest.raises(KeyError, match="NOPE"):
        result.cofactor("NOPE", 0)
    with pytest.raises(IndexError):
        result.cofactor(0, len(result.points))


def test_to_pandas(example, monkeypatch):
    pandas = pytest.importorskip("pandas")
    monkeypatch.chdir(example)
    frame = nexal.run("NET.EIN").to_pandas()
    assert isinstance(frame, pandas.DataFrame) and frame.index[0] == "P0001"


def test_local_cartesian_network_has_no_geographic_position(tmp_path, monkeypatch, test_data):
    import shutil
    shutil.copytree(test_data / "local", tmp_path / "local")
    monkeypatch.chdir(tmp_path / "local")
    points = nexal.run("NET.EIN", "NET.AUS").points
    assert np.isnan(points["longitude"]).all() and np.isnan(points["height"]).all()
    # X counts as north there: the local sigmas are those of X, Y, Z.
    np.testing.assert_array_equal(points["sigma_n_post"], points["sigma_x_post"])


def comparable(path):
    """The bytes of an output; in a SINEX file the header's creation epoch (its
    fourth field, the second of writing) masked, where two runs differ when a
    second passes between them."""
    data = path.read_bytes()
    if path.suffix == ".SNX":
        head, rest = data.split(b"\n", 1)
        fields = head.split(b" ")
        fields[3] = b"YY:DDD:SSSSS"
        data = b" ".join(fields) + b"\n" + rest
    return data


# (keywords of nexal.run, the same options of nexal, files besides the report to compare)
RUN_OPTIONS = [
    ({"solver": "sparse", "cofactor": "none", "threads": 1},
     ["--solver", "sparse", "--cofactor", "none", "--threads", "1"],
     ["NET.EINNEXAL.TRV"]),
    ({"outputs": {"csv": "N.csv"}, "sinex": "N.SNX", "sinex_covariance": "blocks"},
     ["--csv", "N.csv", "--sinex", "N.SNX", "--sinex-covariance", "blocks"],
     ["N.csv", "N.SNX", "NET.EINNEXAL.KOV"]),
    ({"centring": (0.001, 0.002), "variance_components": "type", "variance_report": "V.csv",
      "write_control": "NEW.EIN"},
     ["--centring", "0.001,0.002", "--variance-components", "type", "--variance-report", "V.csv",
      "--write-control", "NEW.EIN"], ["V.csv", "NEW.EIN", "NET.EINNEXAL.TRV"]),
    ({"frame": "ITRF2014", "epoch": 2020.5, "crs": "EPSG:25832", "crs_frame": "ETRF2000",
      "csv": "G.csv", "max_session_points": 60, "results": "N.nxr"},
     ["--frame", "ITRF2014", "--epoch", "2020.5", "--crs", "EPSG:25832", "--crs-frame", "ETRF2000",
      "--csv", "G.csv", "--max-session-points", "60", "--results", "N.nxr"],
     ["G.csv", "N.nxr", "NET.EINNEXAL.TRV"]),
]


@pytest.mark.parametrize("keywords,words,files", RUN_OPTIONS, ids=["solver", "outputs", "variance", "grid"])
def test_keywords_are_the_command_line_options(example, tmp_path, monkeypatch, keywords, words,
                                               files):
    import shutil
    import subprocess
    from conftest import tool
    by_cli = tmp_path / "cli"
    shutil.copytree(example, by_cli)
    subprocess.run([tool("NEXAL_CLI"), "--quiet", *words, "NET.EIN", "NET.AUS"], cwd=by_cli,
                   check=True, stderr=subprocess.DEVNULL)
    monkeypatch.chdir(example)
    nexal.run("NET.EIN", **keywords)
    for name in ["NET.AUS", *files]:
        assert comparable(example / name) == comparable(by_cli / name), name
    with pytest.raises(ValueError, match="centring"):
        nexal.run("NET.EIN", centring=(-0.001, 0.0))
