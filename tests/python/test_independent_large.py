"""Every number of a Result against the independent computation (oracle.py)
on generated networks of 3,000 points (9,000 unknowns), both solvers: one
connected with gross errors, one free with half the points in the datum.

The oracle takes its double path here (LAPACK on the 9,000 x 9,000 normal
matrix; the long-double reference would take hours and gigabytes). Its own
error bound, kappa eps, is checked to stay a tenth of the 1e-9 compared or
less, so that a difference beyond the tolerances is the engine's.

Runtime and memory (ctest label `large`, which make check runs; `ctest -LE
large` leaves it out): at NP = 3,000 the oracle needs 15-19 s of CPU and
686 MiB (its normal matrix: 648 MB), the engine's dense run about 60 s wall
at load 10-15 on two cores, the sparse one about 1 s; the whole test 281 and
318 s wall, 93 s of CPU. The figures are in bench/README.md ("The oracle at
3,000 points")."""

import sys

import pytest

from oracle import prepared_network
# The test of the smaller networks, run here on these (its fixture `network`
# is the one below).
from test_independent import test_every_number_equals_the_independent_computation  # noqa: F401

# The largest error bound of the double path that leaves the comparison
# meaningful: a tenth of its 1e-9.
BOUND = 1e-10

NETWORKS = {
    "connected with gross errors": ("--seed", 5, "--points", 3000, "--sessions", 600,
                                    "--min-size", 8, "--max-size", 12, "--gross-errors", 5),
    "free, half the points in the datum": ("--seed", 5, "--points", 3000, "--sessions", 600,
                                           "--min-size", 8, "--max-size", 12, "--free",
                                           "--datum-share", 0.5, "--gross-errors", 3),
}


@pytest.fixture(scope="module", params=list(NETWORKS))
def network(request, tmp_path_factory):
    folder, expected = prepared_network(tmp_path_factory, NETWORKS[request.param])
    assert expected["condition"] > 0, "the oracle took its long-double path"
    assert expected["condition"] * sys.float_info.epsilon <= BOUND, expected["condition"]
    return folder, expected
