"""Fixtures of the Python package's tests, which run against the installed wheel."""

import os
import shutil
import signal
import sys
import time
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


def processes_in(folder):
    """The ids of the running processes whose current directory is ``folder`` or below it."""
    folder = Path(folder).resolve()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            where = Path(os.readlink(f"/proc/{pid}/cwd"))
        except OSError:
            continue  # gone, a zombie, or not ours
        if where == folder or folder in where.parents:
            found.append(int(pid))
    return found


def wait_for_program(folder, deadline=30.0):
    """The id of a meshconv program running in ``folder``, once it has started; None if none
    starts within ``deadline`` seconds."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        for pid in processes_in(folder):
            try:
                if Path(f"/proc/{pid}/comm").read_text().strip() == "meshconv":
                    return pid
            except OSError:
                pass
        time.sleep(0.01)
    return None


@pytest.fixture(autouse=True)
def no_process_left_behind(tmp_path):
    """Every test leaves no process running in its folders: convert waits for the program
    it started, whatever ended the call."""
    yield
    if not os.path.isdir("/proc"):
        return
    end = time.monotonic() + 10
    while (left := processes_in(tmp_path)) and time.monotonic() < end:
        time.sleep(0.05)
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    assert not left, f"processes left running in {tmp_path}: {left}"
