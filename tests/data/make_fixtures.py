#!/usr/bin/env python3
"""Regenerates the small input sets of the report tests (pure Python, no
dependencies). Each set is a folder with NET.EIN and one Snn.KOO / Snn.KOV pair
per session. Deterministic: the same script gives the same bytes.

    python3 tests/data/make_fixtures.py

Sets:
  connected    6 points, 2 absolute + 2 relative sessions (one of two points),
               correlated covariances, covariance rows over several lines, one
               point without approximate coordinates (0 0 0).
  free_datum   5 points, relative sessions only, every point a datum point.
  free_mixed   6 points, relative sessions only, two non-datum points.
  local        5 points in a local Cartesian system (r < 6,300,000 m), absolute.
  zero_red     4 points, one absolute session holding all: redundancy 0.
  gross        9 points, mixed sessions, a 6 cm gross error in an absolute
               session's point and a 12 cm one in a relative baseline; P009 is
               observed by one session only (not controlled), and the
               absolute error displaces it more than the tested point.
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

A = 6378137.0
F = 1 / 298.257223563
E2 = F * (2 - F)


def geodetic_to_xyz(lat, lon, h):
    b, l = math.radians(lat), math.radians(lon)
    n = A / math.sqrt(1 - E2 * math.sin(b) ** 2)
    return [(n + h) * math.cos(b) * math.cos(l), (n + h) * math.cos(b) * math.sin(l),
            (n * (1 - E2) + h) * math.sin(b)]


def cholesky(c):
    n = len(c)
    low = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = c[i][j] - sum(low[i][k] * low[j][k] for k in range(j))
            low[i][j] = math.sqrt(s) if i == j else s / low[j][j]
    return low


def covariance(rng, n, sigma_mm, common_weight=0.5):
    """SPD 3n x 3n: per-point 3x3 blocks with correlated axes plus a common mode."""
    m = 3 * n
    c = [[0.0] * m for _ in range(m)]
    common = [[0.3, 0.1, 0.15], [0.1, 0.25, 0.05], [0.15, 0.05, 0.4]]
    for p in range(n):
        s = [sigma_mm * (0.8 + 0.4 * rng.random()) * 1e-3 * f for f in (1.0, 0.8, 1.4)]
        rho = [[1, 0.3, -0.2], [0.3, 1, 0.25], [-0.2, 0.25, 1]]
        for a in range(3):
            for b in range(3):
                c[3 * p + a][3 * p + b] += rho[a][b] * s[a] * s[b]
    for p in range(n):
        for q in range(n):
            for a in range(3):
                for b in range(3):
                    c[3 * p + a][3 * q + b] += common[a][b] * (sigma_mm * 1e-3) ** 2 * common_weight
    return c


def draw(rng, c):
    low = cholesky(c)
    z = [rng.gauss(0, 1) for _ in range(len(c))]
    return [sum(low[i][k] * z[k] for k in range(i + 1)) for i in range(len(c))]


def name11(name):
    return name.ljust(11)[:11]


def write_set(folder, points, approx, flags, sessions, seed):
    """sessions: list of (type, factor, scale, [point indices], gross {pos: vector}
    [, weight of the common-mode covariance between the session's points])."""
    rng = random.Random(seed)
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "NET.EIN"), "w", newline="\n") as f:
        f.write(f"{len(points)} {len(sessions)}\n")
        for (name, _), xyz, flag in zip(points, approx, flags):
            f.write(f"{name11(name)} {xyz[0]:14.4f} {xyz[1]:14.4f} {xyz[2]:14.4f}  {flag}\n")
        for s, (stype, factor, scale, members, *_) in enumerate(sessions, 1):
            f.write(f"{len(members)} {stype} {factor}\n")
            f.write(f"S{s:02d}.KOO\nS{s:02d}.KOV\n")
    for s, (stype, factor, scale, members, gross, *common) in enumerate(sessions, 1):
        n = len(members)
        sigma = 2.0 + 3.0 * rng.random()
        c = covariance(rng, n, sigma, *common)
        # The file holds C / (S F)^2 so that the session's real covariance is c.
        stored = [[v / (scale * factor) ** 2 for v in row] for row in c]
        truth = [points[i][1] for i in members]
        if stype == 1:
            noise = draw(rng, c)
            obs = [[truth[p][a] + noise[3 * p + a] for a in range(3)] for p in range(n)]
        else:
            # cov([x_i - x_ref; x_ref]): differences carry the noise of the
            # leading block, the reference point an arbitrary common offset.
            noise = draw(rng, c)
            ref = [truth[-1][a] + noise[3 * (n - 1) + a] for a in range(3)]
            obs = [[ref[a] + truth[p][a] - truth[-1][a] + noise[3 * p + a] for a in range(3)]
                   for p in range(n - 1)] + [ref]
        for pos, vec in gross.items():
            obs[pos] = [obs[pos][a] + vec[a] for a in range(3)]
        with open(os.path.join(path, f"S{s:02d}.KOO"), "w", newline="\n") as f:
            for p, i in enumerate(members):
                x = obs[p]
                f.write(f"{name11(points[i][0])} {x[0]:15.6f} {x[1]:15.6f} {x[2]:15.6f}\n")
        with open(os.path.join(path, f"S{s:02d}.KOV"), "w", newline="\n") as f:
            f.write(f"{scale}\n")
            for row in stored:
                for k in range(0, len(row), 5):
                    f.write(" ".join(f"{v:.15E}" for v in row[k:k + 5]) + "\n")


def network(rng, count, lat=48.78, lon=9.18, local=False):
    pts = []
    for i in range(count):
        la = lat + rng.uniform(-0.15, 0.15)
        lo = lon + rng.uniform(-0.2, 0.2)
        h = rng.uniform(250, 550)
        xyz = geodetic_to_xyz(la, lo, h)
        if local:
            # a local system: north, east, up in metres around a false origin
            xyz = [5000000.0 + (la - lat) * 111000.0, 400000.0 + (lo - lon) * 73000.0, h]
        pts.append((f"P{i + 1:03d}", xyz))
    return pts


def approx_of(rng, pts, missing=()):
    out = []
    for i, (_, xyz) in enumerate(pts):
        if i in missing:
            out.append([0.0, 0.0, 0.0])
        else:
            out.append([v + rng.uniform(-0.05, 0.05) for v in xyz])
    return out


def main():
    rng = random.Random(20261213)
    pts = network(rng, 6)
    write_set("connected", pts, approx_of(rng, pts, missing={4}), [0] * 6,
              [(1, 1.0, 1.0, [0, 1, 2, 3], {}), (2, 1.0, 1.0, [2, 3, 4, 5], {}),
               (1, 1.5, 2.0, [4, 5, 0], {}), (2, 1.0, 1.0, [1, 5], {})], 1)
    pts = network(rng, 5)
    write_set("free_datum", pts, approx_of(rng, pts), [0] * 5,
              [(2, 1.0, 1.0, [0, 1, 2], {}), (2, 1.0, 1.0, [2, 3, 4], {}),
               (2, 1.0, 1.0, [4, 0, 1, 3], {})], 2)
    pts = network(rng, 6)
    write_set("free_mixed", pts, approx_of(rng, pts), [0, 0, 1, 0, 1, 0],
              [(2, 1.0, 1.0, [0, 1, 2, 3], {}), (2, 1.0, 1.0, [2, 3, 4, 5], {}),
               (2, 1.2, 1.0, [5, 0, 4], {}), (2, 1.0, 1.0, [1, 4, 3], {})], 3)
    pts = network(rng, 5, local=True)
    write_set("local", pts, approx_of(rng, pts), [0] * 5,
              [(1, 1.0, 1.0, [0, 1, 2], {}), (1, 1.0, 1.0, [2, 3, 4], {}),
               (1, 1.0, 1.0, [4, 0, 1, 3], {})], 4)
    pts = network(rng, 4)
    write_set("zero_red", pts, approx_of(rng, pts), [0] * 4, [(1, 1.0, 1.0, [0, 1, 2, 3], {})], 5)
    pts = network(rng, 9)
    write_set("gross", pts, approx_of(rng, pts), [0] * 9,
              [(1, 1.0, 1.0, [0, 1, 2, 8, 3, 4], {2: [0.06, -0.05, 0.06]}, 3.0),
               (1, 1.0, 1.0, [3, 4, 5, 6, 7], {}),
               (2, 1.0, 1.0, [5, 6, 7, 0, 1, 2], {1: [-0.07, 0.06, 0.08]}),
               (1, 1.0, 1.0, [6, 7, 0, 1], {}),
               (2, 1.0, 1.0, [2, 3, 4, 5], {})], 6)


if __name__ == "__main__":
    main()
