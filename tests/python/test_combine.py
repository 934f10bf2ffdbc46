"""nexal.combine is nexal-combine: the same files from the same words, the
progress step by step, a stop from the progress callable with nothing
written, bad input as InputError naming the file."""

import math
import random
import subprocess

import numpy as np
import pytest

import nexal
from conftest import tool

FILES = ["stations.csv", "residuals.csv", "helmert.csv", "combined.snx", "velocities.svg"]


def sinex_epoch(year):
    y = int(year)
    days = (year - y) * (366 if y % 4 == 0 else 365)
    return f"{y % 100:02d}:{int(days) + 1:03d}:{min(round((days - int(days)) * 86400), 86399):05d}"


def weekly_files(folder, weeks=12, stations=5, seed=4):
    """Stations at rest plus 1 cm/y northward-ish motion and 2 mm noise."""
    rng = random.Random(seed)
    folder.mkdir()
    sites = []
    for i in range(stations):
        lat, lon = math.radians(40 + 3 * i), math.radians(5 + 7 * i)
        r = 6371000.0
        sites.append((f"P{i:03d}", [r * math.cos(lat) * math.cos(lon), r * math.cos(lat) * math.sin(lon),
                                    r * math.sin(lat)]))
    paths = []
    for w in range(weeks):
        t = 2018.0 + 0.25 * w + 0.01
        e = sinex_epoch(t)
        lines = [f"%=SNX 2.02 TST {e} TST {e} {e} P 00000 2 S", "+SOLUTION/ESTIMATE"]
        n = 0
        for code, xyz in sites:
            for a, axis in enumerate("XYZ"):
                n += 1
                value = xyz[a] + 0.01 * (t - 2018.0) * (a - 1) + rng.gauss(0.0, 0.002)
                lines.append(f" {n:5d} STA{axis}   {code}  A    1 {e} m    2 {value:21.14E} {0.002:11.5E}")
        lines.append("-SOLUTION/ESTIMATE")
        lines.append("+SOLUTION/MATRIX_ESTIMATE L COVA")
        lines += [f" {i:5d} {i:5d} {0.002 ** 2:21.14E}" for i in range(1, n + 1)]
        lines += ["-SOLUTION/MATRIX_ESTIMATE L COVA", "%ENDSNX"]
        path = folder / f"w{w:02d}.snx"
        path.write_text("\n".join(lines) + "\n")
        paths.append(path)
    return paths


def test_module_and_command_line_write_the_same_files(tmp_path):
    files = weekly_files(tmp_path / "in")
    notes = nexal.combine(files, tmp_path / "module", file_helmert="translation", reference_epoch=2019.5)
    assert any(line.startswith("reference epoch 2019.500000") for line in notes)
    subprocess.run([tool("NEXAL_COMBINE_CLI"), "--out", str(tmp_path / "cli"), "--file-helmert",
                    "translation", "--reference-epoch", "2019.5"] + [str(f) for f in files], check=True,
                   capture_output=True)
    # combined.snx carries its creation time in the header line
    for name in FILES:
        module = (tmp_path / "module" / name).read_text().splitlines()
        cli = (tmp_path / "cli" / name).read_text().splitlines()
        if name == "combined.snx":
            module, cli = module[1:], cli[1:]
        assert module == cli, name
    rows = (tmp_path / "module" / "stations.csv").read_text().splitlines()
    assert len(rows) == 1 + 5
    # a plot per station and the Helmert plot, alike from both; none with plots=False
    plots = sorted(p.name for p in (tmp_path / "module" / "plots").iterdir())
    assert len(plots) == 5 + 1 and "helmert.svg" in plots
    assert plots == sorted(p.name for p in (tmp_path / "cli" / "plots").iterdir())
    nexal.combine(files, tmp_path / "bare", plots=False)
    assert (tmp_path / "bare" / "stations.csv").exists() and not (tmp_path / "bare" / "plots").exists()
    # variance components per file: their file, a line per week, and a note
    notes = nexal.combine(files, tmp_path / "vc", plots=False, variance_components="session")
    assert any(line.startswith("variance components per file") for line in notes)
    assert len((tmp_path / "vc" / "variance_components.csv").read_text().splitlines()) == 1 + len(files)
    assert not (tmp_path / "module" / "variance_components.csv").exists()
    with pytest.raises(nexal.InputError, match="--variance-components"):
        nexal.combine(files, tmp_path / "vc", variance_components="group")


def test_read_combination_gives_the_files_as_arrays(tmp_path):
    files = weekly_files(tmp_path / "in")
    nexal.combine(files, tmp_path / "out", plots=False)
    arrays = nexal.read_combination(tmp_path / "out")
    stations, residuals, helmert = arrays["stations"], arrays["residuals"], arrays["helmert"]
    lines = (tmp_path / "out" / "stations.csv").read_text().splitlines()
    assert len(stations["x"]) == len(lines) - 1 == 5
    first = lines[1].split(",")
    assert stations["station"][0] == first[0]
    assert stations["x"][0] == float(first[7]) and stations["vu"][0] == float(first[15])
    # a residual series per station, one value a week
    code = stations["station"][0]
    series = residuals["du"][residuals["station"] == code]
    assert len(series) == len(files) and np.all(np.isfinite(series))
    assert len(helmert["tx"]) == len(files)
    assert set(np.unique(residuals["rejected"])) <= {0.0, 1.0}


def test_progress_counts_both_readings_and_stops_cleanly(tmp_path):
    files = weekly_files(tmp_path / "in")
    steps = []
    nexal.combine(files, tmp_path / "out", progress=lambda step, count, path: steps.append((step, count)))
    assert steps == [(k, 2 * len(files)) for k in range(1, 2 * len(files) + 1)]

    class Enough(Exception):
        pass

    def stop(step, count, path):
        if step == len(files) + 2:
            raise Enough()

    with pytest.raises(Enough):
        nexal.combine(files, tmp_path / "stopped", progress=stop)
    assert not any((tmp_path / "stopped" / name).exists() for name in FILES)


def test_bad_input_names_the_file(tmp_path):
    files = weekly_files(tmp_path / "in")
    text = files[2].read_text().replace("STAY", "STAQ", 1)
    files[2].write_text(text)
    with pytest.raises(nexal.InputError, match=r"w02\.snx, line"):
        nexal.combine(files, tmp_path / "out")
    with pytest.raises(nexal.InputError, match="--file-helmert"):
        nexal.combine(files, tmp_path / "out", file_helmert="5")


def test_reference_solution_and_its_stations(tmp_path):
    files = weekly_files(tmp_path / "in")
    # the generator's truth at 2018.0: the first week's sites, velocities 1 cm/y in (-X, 0, +Z)
    e = sinex_epoch(2018.0)
    lines = [f"%=SNX 2.02 REF {e} REF {e} {e} P 00000 2 S", "+SOLUTION/ESTIMATE"]
    n = 0
    for i in range(5):
        lat, lon = math.radians(40 + 3 * i), math.radians(5 + 7 * i)
        r = 6371000.0
        xyz = [r * math.cos(lat) * math.cos(lon), r * math.cos(lat) * math.sin(lon), r * math.sin(lat)]
        for kind, values, unit in (("STA", xyz, "m"), ("VEL", [-0.01, 0.0, 0.01], "m/y")):
            for a, axis in enumerate("XYZ"):
                n += 1
                lines.append(f" {n:5d} {kind}{axis}   P{i:03d}  A    1 {e} {unit:<4} 2 {values[a]:21.14E} {0.001:11.5E}")
    lines += ["-SOLUTION/ESTIMATE", "+SOLUTION/MATRIX_ESTIMATE L COVA"]
    lines += [f" {i:5d} {i:5d} {1e-6:21.14E}" for i in range(1, n + 1)]
    lines += ["-SOLUTION/MATRIX_ESTIMATE L COVA", "%ENDSNX"]
    reference = tmp_path / "ref.snx"
    reference.write_text("\n".join(lines) + "\n")
    nexal.combine(files, tmp_path / "out", file_helmert="translation", reference=reference,
                  reference_stations=["P001", "P003"])
    report = (tmp_path / "out" / "report.txt").read_text()
    assert "minimum constraints on 2 reference stations" in report
    with pytest.raises(nexal.InputError, match="holds no reference station Q999"):
        nexal.combine(files, tmp_path / "bad", reference=reference, reference_stations="P001,Q999")
