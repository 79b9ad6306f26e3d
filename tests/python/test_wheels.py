"""The two wheels as files: tags, contents, checksums, and the programs they carry.

The Windows wheel cannot be installed here; its contents are checked against the installed
Linux one, and its program converts the sample under Wine. .ci/wheels names the Windows wheel
in MESHCONV_WINDOWS_WHEEL and the Wine loader in MESHCONV_TEST_WINE.
"""

import base64
import hashlib
import os
import shutil
import struct
import subprocess
import zipfile
from importlib import metadata
from pathlib import Path

import pytest

import meshconv
from meshconv import _report

SAMPLE = Path(__file__).resolve().parents[2] / "samples" / "worked-example"
PACKAGE_FILES = {"__init__.py", "_errors.py", "_program.py", "_report.py", "_run.py", "_version.py",
                 "py.typed", "symbolize.py"}


def _windows_wheel():
    path = os.environ.get("MESHCONV_WINDOWS_WHEEL")
    if not path:
        pytest.skip("MESHCONV_WINDOWS_WHEEL names no Windows wheel (.ci/wheels sets it)")
    return Path(path)


def _record_rows(text):
    return [line.rsplit(",", 2) for line in text.splitlines() if line]


def _digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def test_the_installed_wheel_is_tagged_for_any_x86_64_linux():
    distribution = metadata.distribution("meshconv")
    wheel = distribution.read_text("WHEEL")
    assert "Tag: py3-none-manylinux_2_17_x86_64" in wheel.splitlines()
    assert "Root-Is-Purelib: false" in wheel.splitlines()
    # Installed as pip lays a wheel out: the package, and the program once, as the console
    # command, which program_path() names.
    installed = {str(f) for f in distribution.files}
    assert {f"meshconv/{name}" for name in PACKAGE_FILES} <= installed
    programs = [f for f in distribution.files if f.name == "meshconv"]
    assert len(programs) == 1 and str(programs[0]).startswith("..") and programs[0].parent.name == "bin"
    assert meshconv.program_path() == Path(programs[0].locate()).resolve()
    assert Path(shutil.which("meshconv")).resolve() == meshconv.program_path()
    # Nothing else in the package is a copy of it.
    program = meshconv.program_path().read_bytes()
    package = Path(meshconv.__file__).parent
    assert all(f.read_bytes() != program for f in package.rglob("*") if f.is_file())


def test_the_linux_program_needs_no_loader_and_no_library():
    data = meshconv.program_path().read_bytes()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and struct.unpack_from("<H", data, 18)[0] == 62
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    types = [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    assert 3 not in types, "the program names a program interpreter (PT_INTERP): not static"


def test_the_windows_wheel_carries_the_same_package_and_a_console_program():
    wheel = _windows_wheel()
    version = meshconv.version()
    assert wheel.name == f"meshconv-{version}-py3-none-win_amd64.whl"
    info = f"meshconv-{version}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        assert names == ({f"meshconv/{name}" for name in PACKAGE_FILES}
                         | {f"meshconv-{version}.data/scripts/meshconv.exe"}
                         | {f"{info}/{name}" for name in ("LICENSE", "METADATA", "WHEEL",
                                                          "top_level.txt", "RECORD")})
        wheel_file = archive.read(f"{info}/WHEEL").decode().splitlines()
        assert "Tag: py3-none-win_amd64" in wheel_file and "Root-Is-Purelib: false" in wheel_file
        fields = archive.read(f"{info}/METADATA").decode().splitlines()
        assert "Name: meshconv" in fields and f"Version: {version}" in fields

        # Every member is in RECORD with its own hash and size.
        rows = _record_rows(archive.read(f"{info}/RECORD").decode())
        assert {row[0] for row in rows} == names
        for name, digest, size in rows:
            if name != f"{info}/RECORD":
                data = archive.read(name)
                assert (digest, size) == (_digest(data), str(len(data))), name

        # The Python package is the installed one, byte for byte.
        package = Path(meshconv.__file__).parent
        for name in PACKAGE_FILES:
            assert archive.read(f"meshconv/{name}") == (package / name).read_bytes(), name

        program = archive.read(f"meshconv-{version}.data/scripts/meshconv.exe")
    # PE32+ for x86-64, a console program.
    assert program[:2] == b"MZ"
    pe, = struct.unpack_from("<I", program, 0x3C)
    assert program[pe:pe + 4] == b"PE\0\0"
    machine, = struct.unpack_from("<H", program, pe + 4)
    magic, = struct.unpack_from("<H", program, pe + 24)
    subsystem, = struct.unpack_from("<H", program, pe + 24 + 68)
    assert (machine, magic, subsystem) == (0x8664, 0x20B, 3)


@pytest.fixture
def windows_program(tmp_path):
    wine = os.environ.get("MESHCONV_TEST_WINE")
    if not wine:
        pytest.skip("MESHCONV_TEST_WINE names no Wine loader (.ci/wheels sets it)")
    with zipfile.ZipFile(_windows_wheel()) as archive:
        program = tmp_path / "meshconv.exe"
        program.write_bytes(archive.read(f"meshconv-{meshconv.version()}.data/scripts/meshconv.exe"))
    return [wine, str(program)]


def test_the_windows_program_converts_the_sample_under_wine(windows_program, tmp_path):
    folder = tmp_path / "Maillage été"
    folder.mkdir()
    shutil.copy(SAMPLE / "mesh_export.txt", folder)
    run = subprocess.run(windows_program, cwd=folder, capture_output=True, timeout=120)
    assert (run.returncode, run.stdout, run.stderr) == (0, b"", b"")
    assert (folder / "MESH").read_bytes() == (SAMPLE / "MESH.expected").read_bytes()

    # Its report reads as the Linux program's does: a Windows path, the same listing header.
    (folder / "mesh_export.txt").unlink()
    run = subprocess.run(windows_program, cwd=folder, capture_output=True, timeout=120)
    assert run.returncode == 29
    reports = _report.parse(run.stderr.decode("latin-1"))
    failure = reports.failure(29)
    assert (failure.number, failure.severity) == (29, "severe")
    assert failure.text.startswith("file not found, unit 1, file ")
    assert failure.text.endswith("\\mesh_export.txt") and ":\\" in failure.text
    assert failure.listing[0].split() == ["Image", "PC", "Routine", "Line", "Source"]
