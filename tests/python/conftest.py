"""Fixtures of the Python module's tests: the tools ctest names, input sets
copied into a temporary folder, generated networks. The independent
computation is in oracle.py."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest


def tool(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set (run the tests through ctest)")
    return path


@pytest.fixture
def example(tmp_path):
    """The example network (examples/stuttgart) in a folder of its own."""
    folder = tmp_path / "example"
    shutil.copytree(tool("NEXAL_EXAMPLE"), folder)
    return folder


@pytest.fixture
def test_data():
    return Path(tool("NEXAL_TEST_DATA"))


def generate(folder, *options):
    """A network of nexal-netgen in `folder` (the same options, the same files)."""
    subprocess.run([tool("NEXAL_NETGEN"), "--out", str(folder), *map(str, options)], check=True,
                   stdout=subprocess.DEVNULL)
    return folder
