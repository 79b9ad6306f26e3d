"""The symbolizer of the installed package, on reports of ordinary runs of the wheels' programs.

.ci/wheels names the release's debug files in MESHCONV_LINUX_DEBUG (the tarball's, of the Linux
wheel's program) and MESHCONV_WINDOWS_DEBUG (meshconv.exe.debug), and the Wine loader and the
Windows wheel as test_wheels.py takes them.
"""

import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import meshconv


def _debug_file(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} names no debug file (.ci/wheels sets it)")
    return Path(path)


def _symbolize(*arguments, stdin=None):
    return subprocess.run([sys.executable, "-m", "meshconv.symbolize", *map(str, arguments)],
                          input=stdin, capture_output=True, timeout=120)


def _failed_run(command, folder):
    """The standard error of a run without an export: report 29 and its listing."""
    folder.mkdir()
    run = subprocess.run(command, cwd=folder, capture_output=True, timeout=120)
    assert run.returncode == 29, run.stderr
    return run.stderr


FRAME = re.compile(r"^#(\d+) +(\S+) +([0-9A-F]{16})  (.*)$")


def _frames(output, program):
    """Each frame line of the output: (image, PC, where), and the load address of the first line."""
    lines = output.splitlines()
    loaded = re.match(rf"^{re.escape(program)} loaded at 0x([0-9A-F]+) \(", lines[0])
    assert loaded, lines[0]
    frames = [FRAME.match(line).groups()[1:] for line in lines[1:] if line.startswith("#")]
    return int(loaded.group(1), 16), frames, output


def _check_maps_to_the_code(report, output, program):
    load, frames, text = _frames(output, program)
    assert load % 4096 == 0
    listed = [line.split()[:2] for line in report.decode().splitlines() if re.match(r"^\S+ +[0-9A-F]{16} ", line)]
    assert [[image, pc] for image, pc, _ in frames] == listed
    first = frames[0][2]
    assert first.startswith("platform::walk_stack(") and re.search(r" at src/platform/\w+/stack_walk\.cpp:\d+$", first)
    for needed in (r"runtime::connect_unit\(.* at src/runtime/units/connect_unit\.cpp:\d+",
                   r"convert::run_conversion\(\) at src/convert/run_conversion\.cpp:\d+",
                   r"\bmain at src/main\.cpp:\d+"):
        assert re.search(needed, text), needed
    # Every frame of the program is placed, at addresses above the load address.
    assert all(int(pc, 16) > load for image, pc, _ in frames if image == program)


def test_a_report_of_the_linux_program_maps_to_its_functions_and_lines(tmp_path):
    debug = _debug_file("MESHCONV_LINUX_DEBUG")
    report = _failed_run([str(meshconv.program_path())], tmp_path / "run")
    (tmp_path / "report.txt").write_bytes(report)
    done = _symbolize(tmp_path / "report.txt", debug, "--program", meshconv.program_path())
    assert done.returncode == 0, done.stderr
    _check_maps_to_the_code(report, done.stdout.decode(), "meshconv")

    # A scheduler's log around the report, read from standard input: the same frames.
    logged = b"job 4711 started on node17\n" + report + b"job 4711 ended with status 29\n"
    again = _symbolize("-", debug, stdin=logged)
    assert again.returncode == 0 and again.stdout == done.stdout

    # Two runs load the program at two addresses (randomisation on): the same lines.
    second = _failed_run([str(meshconv.program_path())], tmp_path / "second")
    (tmp_path / "second.txt").write_bytes(second)
    other = _symbolize(tmp_path / "second.txt", debug)
    assert other.returncode == 0, other.stderr
    first_load, first_frames, _ = _frames(done.stdout.decode(), "meshconv")
    second_load, second_frames, _ = _frames(other.stdout.decode(), "meshconv")
    if second_load != first_load:
        assert [f[2] for f in first_frames if f[0] == "meshconv"] == [f[2] for f in second_frames if f[0] == "meshconv"]


def test_a_debug_file_of_another_program_is_refused(tmp_path):
    linux = _debug_file("MESHCONV_LINUX_DEBUG")
    windows = _debug_file("MESHCONV_WINDOWS_DEBUG")
    report = _failed_run([str(meshconv.program_path())], tmp_path / "run")
    (tmp_path / "report.txt").write_bytes(report)
    refused = _symbolize(tmp_path / "report.txt", windows)
    assert refused.returncode == 1 and refused.stdout == b""
    assert b"does not match the program of listing 1" in refused.stderr
    # The right debug file with a program of another build.
    refused = _symbolize(tmp_path / "report.txt", linux, "--program", windows)
    assert refused.returncode == 1 and b"is not the debug file of" in refused.stderr
    # A text without a listing.
    (tmp_path / "none.txt").write_text("forrtl: severe (29): file not found\n")
    refused = _symbolize(tmp_path / "none.txt", linux)
    assert refused.returncode == 1 and b"no call-stack listing" in refused.stderr


def test_a_report_of_meshconv_exe_under_wine_maps_to_its_functions_and_lines(tmp_path):
    debug = _debug_file("MESHCONV_WINDOWS_DEBUG")
    wine = os.environ.get("MESHCONV_TEST_WINE")
    wheel = os.environ.get("MESHCONV_WINDOWS_WHEEL")
    if not wine or not wheel:
        pytest.skip("MESHCONV_TEST_WINE and MESHCONV_WINDOWS_WHEEL name no Wine and no wheel (.ci/wheels sets them)")
    program = tmp_path / "meshconv.exe"
    with zipfile.ZipFile(wheel) as archive:
        program.write_bytes(archive.read(f"meshconv-{meshconv.version()}.data/scripts/meshconv.exe"))
    report = _failed_run([wine, str(program)], tmp_path / "run")
    (tmp_path / "report.txt").write_bytes(report)
    done = _symbolize(tmp_path / "report.txt", debug, "--program", program)
    assert done.returncode == 0, done.stderr
    _check_maps_to_the_code(report, done.stdout.decode(), "meshconv.exe")
