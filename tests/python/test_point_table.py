"""Result holds what the files of the same run hold: every column of the
CSV point table (read from the file's own header) is a field of
Result.points with the same doubles, the map grid's columns included when a
CRS is given; Result.variance_components is the table variance_report
writes."""

import csv
import math
import shutil

import numpy as np
import pytest

import nexal

# The real day of tests/data/crs (Australia, ITRF2020 at 2025.91) on
# GDA2020 / MGA zone 55: a grid that needs no file beyond proj-data's.
GRID = {"frame": "ITRF2020", "epoch": 2025.91, "crs": "EPSG:7855"}


def input_set(test_data, name, tmp_path):
    folder = tmp_path / name.replace("/", "_")
    shutil.copytree(test_data / name, folder)
    return folder


def csv_table(path):
    with open(path, newline="") as table:
        reader = csv.reader(table)
        return next(reader), list(reader)


def same_value(field_value, cell):
    """A CSV cell against the field's value: an empty cell is NaN, a flag
    1/0 is True/False, a number reads back to the same double."""
    if isinstance(field_value, (bool, np.bool_)):
        return cell == ("1" if field_value else "0")
    if isinstance(field_value, (int, np.integer)):
        return cell == str(field_value)
    if isinstance(field_value, str):
        return cell == field_value
    return math.isnan(field_value) if cell == "" else float(cell) == field_value


@pytest.mark.parametrize("grid", [GRID, {}], ids=["crs", "no_crs"])
def test_every_csv_column_is_a_field_with_the_csvs_value(grid, test_data, tmp_path, monkeypatch):
    monkeypatch.chdir(input_set(test_data, "crs/str1_2025_connected", tmp_path))
    result = nexal.run("NET.EIN", csv="NET.csv", **grid)
    header, rows = csv_table("NET.csv")
    field_of = {column: field for field, column in nexal.POINT_COLUMNS.items()}
    points = result.points
    assert [c for c in header if field_of.get(c) not in points.dtype.names] == []
    assert len(rows) == len(points)
    for row, point in zip(rows, points):
        wrong = [c for c, cell in zip(header, row) if not same_value(point[field_of[c]], cell)]
        assert wrong == [], (point["name"], wrong)

    grid_fields = [f for f, _, _ in nexal.POINT_FIELDS if f in ("easting", "sigma_northing_post",
                                                              "ellipse_azimuth_grid_prior")]
    assert len(grid_fields) == 3
    if grid:
        assert "easting" in header and "ellipse_azimuth_grid_post" in header
        assert result.crs["crs"] == "EPSG:7855" and result.crs["epoch"] == 2025.91
        assert "MGA zone 55" in result.crs["crs_name"]
        # The numbers are there without a file being written as well.
        again = nexal.run("NET.EIN", "AGAIN.AUS", **grid)
        for f in grid_fields:
            assert np.isfinite(again.points[f]).all() and np.array_equal(again.points[f], points[f])
    else:
        # The same fields, NaN: one dtype whatever the run was given.
        assert "easting" not in header and result.crs is None
        for f in grid_fields:
            assert np.isnan(points[f]).all()


def test_variance_components_are_the_tables_rows(test_data, tmp_path, monkeypatch):
    monkeypatch.chdir(input_set(test_data, "connected", tmp_path))
    plain = nexal.run("NET.EIN")
    assert plain.variance_components is None
    stated = {s["number"]: s["factor"] for s in plain.sessions}  # the control file's
    for mode in ("type", "session"):
        result = nexal.run("NET.EIN", variance_components=mode, variance_report="VC.csv")
        estimate = result.variance_components
        header, rows = csv_table("VC.csv")
        assert header[0] == "group" and len(rows) == len(estimate["groups"]) > 1
        for row, group in zip(rows, estimate["groups"]):
            table = dict(zip(header, row))
            assert table["group"] == group["name"]
            assert table["sessions"] == " ".join(map(str, group["sessions"]))
            assert int(table["observations"]) == group["observations"]
            for column, key in (("redundancy", "redundancy"), ("omega", "omega"),
                                ("variance_factor", "factor"),
                                ("accuracy_factor_multiplier", "accuracy_factor_multiplier")):
                assert float(table[column]) == group[key], (mode, column)
            assert int(table["iterations"]) == estimate["iterations"]
            assert table["converged"] == ("no redundancy" if group["no_redundancy"] else
                                          "yes" if estimate["converged"] else "no")
        # The run's accuracy factors are the stated ones times the
        # multipliers (to the 10 digits a control file holds).
        for session in result.sessions:
            group = next(g for g in estimate["groups"] if session["number"] in g["sessions"])
            assert session["factor"] == pytest.approx(
                stated[session["number"]] * group["accuracy_factor_multiplier"], rel=1e-9)
