"""Every number of a Result against the independent computation (oracle.py),
both solvers, on the example and on generated networks (connected with gross
errors; free with part of the points in the datum). The oracle takes its
long-double reference here; tests/adjust/IndependentAdjustmentTest.cpp holds
its double path to the reference, test_independent_large.py uses that path
at 3,000 points."""

import pytest

import nexal
from oracle import assert_equals_independent, prepared_network

NETWORKS = {
    "example": None,
    "connected with gross errors": ("--seed", 7, "--points", 150, "--sessions", 36,
                                    "--min-size", 6, "--max-size", 12, "--gross-errors", 3),
    "free, half the points in the datum": ("--seed", 11, "--points", 100, "--sessions", 30,
                                           "--min-size", 5, "--max-size", 10, "--free",
                                           "--datum-share", 0.5, "--gross-errors", 1),
}


@pytest.fixture(scope="module", params=list(NETWORKS))
def network(request, tmp_path_factory):
    return prepared_network(tmp_path_factory, NETWORKS[request.param])


@pytest.mark.parametrize("solver", ["dense", "sparse"])
def test_every_number_equals_the_independent_computation(network, solver, monkeypatch):
    folder, expected = network
    monkeypatch.chdir(folder)
    assert_equals_independent(nexal.run("NET.EIN", f"{solver}.AUS", solver=solver), expected,
                              solver)
