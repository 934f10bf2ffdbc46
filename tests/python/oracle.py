"""The independent computation of every number of a Result: the oracle's
adjustment (tests/support/IndependentAdjustment through oracle-values:
coordinates and their changes, Omega, f, s0, Qxx; its own parsing and
another formulation) and, derived from it here in numpy from the input
files, the accuracies, ellipses, residuals, shares, 3-D tests, gross errors
and their largest displacements; then the comparison of a Result with it.

The residuals, and all that is made of them, are derived at the engine's
adjusted coordinates once these have been found equal to the oracle's
(1e-9 m). The engine forms its residuals from absolute coordinates in
double, whose spacing is 4.7e-10 m from 2,097 to 4,194 km and 9.3e-10 m
beyond; where the exact value lies near the middle between two doubles, the
engine's and the oracle's coordinates round to neighbours (3 of the 9,000
in the free network of test_independent_large.py). That step changes a
residual of a few millimetres by 1e-7 of itself, and a session's share of
Omega, its sigma or a test value by up to 3e-9 of the largest of its kind,
above the 1e-9 compared. At the engine's own coordinates the residuals
agree to their rounding and the rest to 1e-14 of the largest of its kind.

Qxx reaches numpy as a memory map of the oracle's binary file. Each
session uses only the rows of Qxx of its own points (3n x 3NP, read
contiguously: Qxx is symmetric), so the cost is linear in the sessions and
a 3,000-point network needs no second copy of the 648 MB matrix."""

from pathlib import Path
import shutil
import subprocess

import numpy as np

import nexal
from conftest import generate, tool

SIGMA0 = 0.001  # a-priori sigma of unit weight (m)


def _numbers(path):
    """Scale (first value of the first line), then every value of the lines after it."""
    lines = Path(path).read_text(encoding="latin-1").splitlines()
    return float(lines[0].split()[0]), np.array([float(v) for line in lines[1:] for v in line.split()])


def read_input(folder, control="NET.EIN"):
    """The control file and its sessions, parsed here (no engine code)."""
    folder = Path(folder)
    lines = (folder / control).read_text(encoding="latin-1").splitlines()
    np_, ns = (int(v) for v in lines[0].split()[:2])
    points = []
    for line in lines[1:1 + np_]:
        x, y, z, flag = line[11:].split()[:4]
        points.append((line[:11], np.array([float(x), float(y), float(z)]), int(flag)))
    index = {name: k for k, (name, _, _) in enumerate(points)}
    sessions, at = [], 1 + np_
    for _ in range(ns):
        n, kind, factor = lines[at].split()[:3]
        koo, kov = lines[at + 1].strip(), lines[at + 2].strip()
        at += 3
        n, kind, factor = int(n), int(kind), float(factor)
        scale, cov = _numbers(folder / kov)
        obs_lines = (folder / koo).read_text(encoding="latin-1").splitlines()[:n]
        names = [line[:11] for line in obs_lines]
        obs = np.array([[float(v) for v in line[11:].split()[:3]] for line in obs_lines])
        cofactor = cov[:9 * n * n].reshape(3 * n, 3 * n) * (scale * factor / SIGMA0) ** 2
        sessions.append({"relative": kind == 2, "factor": factor, "names": names,
                         "index": [index[name] for name in names], "obs": obs,
                         "cofactor": cofactor})
    return points, sessions


def oracle_values(folder, out, control="NET.EIN"):
    """The oracle's numbers; `q` maps its binary Qxx (3NP x 3NP doubles)."""
    subprocess.run([tool("NEXAL_ORACLE"), str(folder), control, str(out)], check=True)
    lines = Path(out).read_text().splitlines()
    head = {line.split()[0]: float(line.split()[1]) for line in lines[:5]}
    count = int(head["points"])
    names, xyz, changes = [], [], []
    for line in lines[5:5 + count]:
        name, values, change = line.split("|")
        names.append(name)
        xyz.append([float(v) for v in values.split()])
        changes.append([float(v) for v in change.split()])
    u = 3 * count
    q = np.memmap(f"{out}.qxx", dtype=np.float64, mode="r", shape=(u, u))
    return {"names": names, "xyz": np.array(xyz), "changes": np.array(changes), "q": q, "redundancy": int(head["redundancy"]),
            "omega": head["omega"], "s0": head["s0"], "condition": head["condition"]}


def local_frame(xyz):
    """Rows north, east, up at the WGS 84 latitude and longitude of xyz."""
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    x, y, z = xyz
    p = np.hypot(x, y)
    lon = np.arctan2(y, x)
    lat = np.arctan2(z, p * (1 - e2))
    for _ in range(10):
        n = a / np.sqrt(1 - e2 * np.sin(lat) ** 2)
        h = p / np.cos(lat) - n
        lat = np.arctan2(z, p * (1 - e2 * n / (n + h)))
    sb, cb, sl, cl = np.sin(lat), np.cos(lat), np.sin(lon), np.cos(lon)
    return np.array([[-sb * cl, -sb * sl, cb], [-sl, cl, 0.0], [cb * cl, cb * sl, sb]])


def ellipse(q_local):
    """Semi-axes (of the given 2 x 2 north-east covariance) and azimuth of a in degrees."""
    qnn, qee, qne = q_local[0, 0], q_local[1, 1], q_local[0, 1]
    mean, radius = (qnn + qee) / 2, np.hypot((qnn - qee) / 2, qne)
    azimuth = np.degrees(0.5 * np.arctan2(2 * qne, qnn - qee)) % 180.0
    return np.sqrt(mean + radius), np.sqrt(max(mean - radius, 0.0)), azimuth


def _points(points, xyz, changes, q, s0):
    rows = []
    for k, (name, _, flag) in enumerate(points):
        frame = local_frame(xyz[k])
        block = np.asarray(q[3 * k:3 * k + 3, 3 * k:3 * k + 3])
        local = frame @ block @ frame.T
        row = {"name": name.rstrip(), "x": xyz[k][0], "y": xyz[k][1], "z": xyz[k][2],
               "datum": flag == 0}
        row.update(zip(("dx", "dy", "dz"), changes[k]))
        row.update(zip(("dn", "de", "dh"), frame @ changes[k]))
        for sigma, label in ((SIGMA0, "prior"), (s0, "post")):
            for axis, value in zip("xyz", np.diag(block)):
                row[f"sigma_{axis}_{label}"] = sigma * np.sqrt(value)
            for axis, value in zip("neh", np.diag(local)):
                row[f"sigma_{axis}_{label}"] = sigma * np.sqrt(value)
            a, b, azimuth = ellipse(sigma ** 2 * local[:2, :2])
            row.update({f"ellipse_a_{label}": a, f"ellipse_b_{label}": b,
                        f"ellipse_azimuth_{label}": azimuth})
        rows.append(row)
    return rows


def _session(number, s, points, xyz, q, f, omega):
    """Shares, sigma and the groups of one session, from the rows of Qxx of its points."""
    n, rel = len(s["names"]), s["relative"]
    groups = n - 1 if rel else n
    m = 3 * groups
    columns = np.array([3 * k + c for k in s["index"] for c in range(3)])
    design = np.zeros((m, 3 * n))  # on the session's own points
    observed = np.zeros(m)
    for p in range(groups):
        design[3 * p:3 * p + 3, 3 * p:3 * p + 3] += np.eye(3)
        observed[3 * p:3 * p + 3] = s["obs"][p]
        if rel:
            design[3 * p:3 * p + 3, 3 * (n - 1):] -= np.eye(3)
            observed[3 * p:3 * p + 3] -= s["obs"][-1]
    q_rows = np.asarray(q[columns, :])  # = Qxx[:, columns]'
    v = design @ xyz.reshape(-1)[columns] - observed
    qll = s["cofactor"][:m, :m]
    weight = np.linalg.inv(qll)
    qvv = qll - design @ q_rows[:, columns] @ design.T
    pqvvp = weight @ qvv @ weight
    w = weight @ v
    omega_share = v @ w
    redundancy_share = np.trace(qvv @ weight)
    share_limit = 1e-12 if rel else 1e-18
    sigma = (np.sqrt(abs(omega_share / redundancy_share))
             if abs(redundancy_share) > share_limit and f > 0 else SIGMA0)
    out_groups, effects = [], np.zeros((m, groups))
    for p in range(groups):
        block = pqvvp[3 * p:3 * p + 3, 3 * p:3 * p + 3]
        wp = w[3 * p:3 * p + 3]
        position = (xyz[s["index"][p]] if rel else s["obs"][p])
        group = {"points": ([s["names"][-1].rstrip()] if rel else []) + [s["names"][p].rstrip()],
                 "residuals": v[3 * p:3 * p + 3], "frame": local_frame(position),
                 "controlled": abs(np.linalg.det(block)) > 1e-15}
        group["residuals_local"] = group["frame"] @ group["residuals"]
        if group["controlled"]:
            gross = -np.linalg.solve(block, wp)
            t = wp @ np.linalg.solve(block, wp)
            s2 = (omega - t) / (f - 3) if f > 3 else omega / 3
            group.update({"t_prior": t / (3 * SIGMA0 ** 2),
                          "t_post": t / (3 * s2) if f >= 3 else t / (3 * SIGMA0 ** 2),
                          "gross_error": gross, "gross_error_local": group["frame"] @ gross})
            effects[3 * p:3 * p + 3, p] = gross
        out_groups.append(group)
    # Qxx A'P e of every group's gross error e at once: one column each.
    displacements = (q_rows.T @ (design.T @ weight @ effects)).T.reshape(groups, -1, 3)
    for group, dx in zip(out_groups, displacements):
        frame = group.pop("frame")
        if group["controlled"]:
            lengths = np.sqrt((dx ** 2).sum(axis=1))
            worst = int(np.argmax(lengths))
            group.update({"max_dp": lengths[worst], "max_dp_point": points[worst][0].rstrip(),
                          "max_dp_components": dx[worst], "max_dp_local": frame @ dx[worst]})
    return {"number": number, "type": "relative" if rel else "absolute",
            "points": [name.rstrip() for name in s["names"]],
            "omega_share": omega_share, "redundancy_share": redundancy_share,
            "sigma": sigma, "factor": s["factor"], "groups": out_groups}


def prepared_network(tmp_path_factory, options):
    """A network in a folder of its own (the example for None, else nexal-netgen's with these
    options) and independent() of it."""
    folder = tmp_path_factory.mktemp("network") / "set"
    if options is None:
        shutil.copytree(tool("NEXAL_EXAMPLE"), folder)
    else:
        generate(folder, *options)
    return folder, independent(folder, folder.parent / "oracle.txt")


def independent(folder, out):
    """The oracle's numbers with those derived from them for the points; the
    sessions' come from sessions_at."""
    o = oracle_values(folder, out)
    points, sessions = read_input(folder)
    f = o["redundancy"]
    s0 = o["s0"] if f > 0 else SIGMA0
    return {"points": _points(points, o["xyz"], o["changes"], o["q"], s0), "q": o["q"],
            "condition": o["condition"], "input": (points, sessions),
            "global_test": {"omega": o["omega"], "redundancy": f, "s0": s0, "sigma0": SIGMA0,
                            "test_value": (s0 / SIGMA0) ** 2}}


def sessions_at(expected, xyz):
    """Every session's numbers (independent()'s Qxx, Omega and f) at the
    adjusted coordinates xyz (NP x 3)."""
    points, sessions = expected["input"]
    test = expected["global_test"]
    return [_session(number, s, points, xyz, expected["q"], test["redundancy"], test["omega"])
            for number, s in enumerate(sessions, start=1)]


def close(actual, expected, what, rel=1e-9, floor=0.0):
    np.testing.assert_allclose(actual, expected, rtol=rel, atol=floor, err_msg=what)


def assert_equals_independent(result, expected, solver):
    """Every number of `result` against `expected` (independent()).

    Tolerances: coordinates, changes and residuals 1e-9 m; accuracies, test
    values, shares and gross errors 1e-9 relative (Qvv = Qll - A Qxx A' loses
    the digits the engine's and the oracle's Qxx share, hence an absolute
    floor at 1e-9 of the largest value of its kind); azimuths of ellipses
    that are not near circles 1e-6 degrees. The 3 x 3 blocks of Qxx: every
    point's own, and a pair of points of every session (inside the sparse
    solver's pattern); the dense solver also the first and the last point."""
    assert result.solver == solver

    test = result.global_test
    assert test["redundancy"] == expected["global_test"]["redundancy"]
    for key in ("omega", "s0", "test_value"):
        close(test[key], expected["global_test"][key], key)

    points = result.points
    rows = expected["points"]
    assert list(points["name"]) == [row["name"] for row in rows]
    assert list(points["datum"]) == [row["datum"] for row in rows]
    for field in ("x", "y", "z", "dx", "dy", "dz", "dn", "de", "dh"):
        close(points[field], [row[field] for row in rows], field, rel=0, floor=1e-9)
    # The accuracies in X, Y, Z and N, E, H (the oracle has no map grid).
    for field in [f"sigma_{axis}_{scale}" for axis in "xyzneh" for scale in ("prior", "post")] + \
            [f"ellipse_{axis}_{scale}" for axis in "ab" for scale in ("prior", "post")]:
        close(points[field], [row[field] for row in rows], field)
    for label in ("prior", "post"):
        round_ones = points[f"ellipse_b_{label}"] > 0.999 * points[f"ellipse_a_{label}"]
        close(points[f"ellipse_azimuth_{label}"][~round_ones],
              np.array([row[f"ellipse_azimuth_{label}"] for row in rows])[~round_ones],
              "azimuth", rel=0, floor=1e-6)

    q = expected["q"]
    floor = 1e-9 * np.asarray(q.diagonal()).max()  # Qxx is positive semi-definite
    index = {row["name"]: k for k, row in enumerate(rows)}
    pairs = [(k, k) for k in range(len(points))]
    pairs += [(index[s["names"][0].rstrip()], index[s["names"][-1].rstrip()])
              for s in expected["input"][1]]
    if solver == "dense":
        pairs.append((0, len(points) - 1))
    for a, b in pairs:
        close(result.cofactor(a, b), q[3 * a:3 * a + 3, 3 * b:3 * b + 3], f"Qxx block {a}, {b}",
              rel=0, floor=floor)

    analysed = sessions_at(expected, np.column_stack([points["x"], points["y"], points["z"]]))
    assert len(result.sessions) == len(analysed)
    groups = [(s, g, e) for s, es in zip(result.sessions, analysed)
              for g, e in zip(s["groups"], es["groups"])]
    for session, reference in zip(result.sessions, analysed):
        for key in ("number", "type", "points", "factor"):
            assert session[key] == reference[key], key
        assert len(session["groups"]) == len(reference["groups"])
    shares = list(zip(result.sessions, analysed))
    for key in ("omega_share", "redundancy_share", "sigma"):
        values = np.array([e[key] for _, e in shares])
        close([s[key] for s, _ in shares], values, key, floor=1e-9 * np.abs(values).max())

    for key in ("residuals", "residuals_local"):
        close(np.array([g[key] for _, g, _ in groups]), np.array([e[key] for _, _, e in groups]),
              key, rel=0, floor=1e-9)
    assert [g["points"] for _, g, _ in groups] == [e["points"] for _, _, e in groups]
    assert [g["controlled"] for _, g, _ in groups] == [e["controlled"] for _, _, e in groups]
    tested = [(g, e) for _, g, e in groups if e["controlled"]]
    for key in ("t_prior", "t_post"):
        values = np.array([e[key] for _, e in tested])
        close([g[key] for g, _ in tested], values, key, floor=1e-9 * values.max())
    critical = result.point_test_critical
    for group, reference in tested:
        assert group["rejected"] == (reference["t_prior"] > critical["prior"]
                                     and reference["t_post"] > critical["post"])

    rejected = [(g, e) for g, e in tested if g["rejected"]]
    assert rejected  # every network holds a gross error
    for group, reference in rejected:
        assert group["max_dp_point"] == reference["max_dp_point"]
        for key in ("gross_error", "gross_error_local", "max_dp_components", "max_dp_local"):
            close(group[key], reference[key], key, floor=1e-9 * np.abs(reference[key]).max())
        close(group["max_dp"], reference["max_dp"], "max_dp")
