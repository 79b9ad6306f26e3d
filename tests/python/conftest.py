"""Fixtures of the Python package's tests, which run against the installed wheel."""

import os
import shutil
import sys
from pathlib import Path

import pytest

import meshconv

REPO = Path(__file__).resolve().parents[2]
SAMPLE = REPO / "samples" / "worked-example"


def pytest_configure(config):
    # The tests are of the installed wheel, never of the package's sources in the repo.
    installed = Path(meshconv.__file__).resolve()
    if installed.parent == REPO / "python" / "meshconv" or Path(sys.prefix) not in installed.parents:
        raise pytest.UsageError(f"meshconv is imported from {installed}, not from a wheel "
                                f"installed in this environment ({sys.prefix}); run the tests "
                                "through .ci/wheels")


@pytest.fixture
def sample_folder(tmp_path):
    """A folder holding the sample's mesh_export.txt."""
    folder = tmp_path / "sample"
    folder.mkdir()
    shutil.copy(SAMPLE / "mesh_export.txt", folder)
    return folder


@pytest.fixture
def expected_mesh():
    return (SAMPLE / "MESH.expected").read_bytes()


@pytest.fixture
def export(tmp_path):
    """Writes an export (text) into a fresh folder and returns the folder."""
    count = 0

    def make(text, name=None):
        nonlocal count
        count += 1
        folder = tmp_path / (name or f"case{count}")
        folder.mkdir()
        (folder / "mesh_export.txt").write_bytes(text.encode("ascii"))
        return folder

    return make
