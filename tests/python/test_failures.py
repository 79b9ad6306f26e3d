"""Failed conversions: the exceptions and their fields, from real runs of the program."""

import contextlib
import json
import os
import pickle
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import meshconv
from conftest import wait_for_program


@contextlib.contextmanager
def ctrl_c_once_the_program_runs(folder):
    """Ctrl-C to this process alone, as a terminal would send it, once the program runs in
    `folder` (and a moment longer, so that convert waits for it)."""
    main = threading.main_thread().ident

    def press_ctrl_c():
        if wait_for_program(folder):
            time.sleep(0.2)
            signal.pthread_kill(main, signal.SIGINT)

    presser = threading.Thread(target=press_ctrl_c)
    presser.start()
    try:
        yield
    finally:
        presser.join()


SAMPLE_EXPORT = (Path(__file__).resolve().parents[2] / "samples/worked-example/mesh_export.txt")

# Exports that fail, with the report number and text and what MESH holds afterwards.
FAILING = [
    pytest.param("2 1\nelements\n1 1 1.0 x 0.0 -1.0 0.5\n", 59,
                 "list-directed I/O syntax error", b"ELEME\r\n", id="bad-value-59"),
    pytest.param("1 0\nelements\n1 1.0E10 1 1 1 1 1\nconnections\n", 64,
                 "input conversion error", b"ELEME\r\n", id="integer-out-of-range-64"),
    pytest.param("3 0\nelements\n1 1 1 1 1 1 1\n", 24, "end-of-file during read",
                 b"ELEME\r\n    1              10.1000E+010.1000E+010.0000E+00"
                 b"0.1000E+010.1000E+010.1000E+01\r\n", id="export-ends-early-24"),
]


@pytest.mark.parametrize("text,number,what,mesh", FAILING)
def test_a_failing_export_raises_conversion_error_with_the_report(export, text, number, what,
                                                                  mesh):
    folder = export(text)
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(folder)
    error = failure.value
    assert type(error) is meshconv.ConversionError and isinstance(error, RuntimeError)
    path = folder.resolve() / "mesh_export.txt"
    assert error.message == f"forrtl: severe ({number}): {what}, unit 1, file {path}"
    assert str(error) == error.message
    assert (error.number, error.severity, error.status, error.reason) == (number, "severe",
                                                                         number, None)
    assert error.folder == folder.absolute()
    # The listing is the program's own: its header, then one row per frame of its one image.
    assert error.listing[0].split() == ["Image", "PC", "Routine", "Line", "Source"]
    assert len(error.listing) > 1
    assert all(row.split()[-3:] == ["Unknown"] * 3 for row in error.listing[1:])
    assert error.stderr.splitlines()[0] == error.message
    # MESH holds the whole records written before the failure.
    assert (folder / "MESH").read_bytes() == mesh


def test_a_missing_export_raises_failure_29_and_leaves_mesh_alone(tmp_path):
    (tmp_path / "MESH").write_bytes(b"an older MESH\r\n")
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(tmp_path)
    error = failure.value
    assert (error.number, error.severity, error.status) == (29, "severe", 29)
    assert error.message == ("forrtl: severe (29): file not found, unit 1, file "
                             f"{tmp_path.resolve()}/mesh_export.txt")
    assert (tmp_path / "MESH").read_bytes() == b"an older MESH\r\n"


def test_a_write_failure_carries_the_systems_reason(export):
    if not os.path.exists("/dev/full"):
        pytest.skip("needs /dev/full, a device that is always full")
    folder = export("1 0\nelements\n1 1 1 1 1 1 1\nconnections\n")
    (folder / "MESH").symlink_to("/dev/full")
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(folder)
    error = failure.value
    assert (error.number, error.status) == (38, 38)
    assert error.message.startswith("forrtl: severe (38): error during write, unit 2, file ")
    assert error.reason == "No space left on device"


@pytest.mark.parametrize("element", [360000, 1234567])
def test_an_element_number_without_a_name_raises_too_many_elements(export, element):
    folder = export(f"2 0\nelements\n7 1 1 1 1 1 1\n{element} 1 1 1 1 1 1\nconnections\n")
    with pytest.raises(meshconv.TooManyElements) as stop:
        meshconv.convert(folder)
    error = stop.value
    assert isinstance(error, meshconv.ConversionError)
    assert (error.element, error.maximum, error.status) == (element, 359999, 90)
    assert (error.number, error.severity, error.listing) == (None, None, ())
    # A number wider than the message's field of six shows as asterisks there.
    shown = f"{element:6d}" if element < 10**6 else "******"
    assert error.lines == (
        f"NUMBER OF ELEMENTS READ SO FAR, {shown}, EXCEEDS ALLOWABLE MAXIMUM OF 359999 ELEMENTS.",
        "MODIFICATION OF THIS PROGRAM IS NECESSARY TO CONTINUE.")
    assert error.message == error.lines[0]
    # MESH ends with the same two records, behind the element named before.
    mesh = (folder / "MESH").read_bytes()
    assert mesh.startswith(b"ELEME\r\n    7 ")
    assert mesh.endswith(("\r\n".join(error.lines) + "\r\n").encode())


# Stops at a number too wide for the message's field: the element comes back only where the
# export's lines up to it hold their values plainly, one element or connection to a line.
UNNAMEABLE_READ_BACK = [
    pytest.param("2 0\nelements\n7,1,1,1,1,1,1\n1234567, 1,1 ,1,1,1,1\n", {}, 1234567,
                 id="commas"),
    pytest.param("1 1\nelements\n7 1 1 1 1 1 1\nconnections\n7 2345678 1 1 1 1 1\n", {},
                 2345678, id="second-number-of-a-connection"),
    pytest.param("2 0\nelements\n1 1 1 1 1 1 1\n10000000 1 1 1 1 1 1\n",
                 {"extended_names": True}, 10000000, id="extended-eight-digits"),
    # The first element's read goes on to the next line for its last two values, so the
    # program stops at 99999999, where the lines would suggest 12345678.
    pytest.param("2 0\nelements\n1 1 1 2 3\n12345678 5\n99999999 1 1 2 3 4 5\n", {}, None,
                 id="read-continued-on-the-next-line"),
    pytest.param("2 0\nelements\n7 1 5*1\n1234567 1 1 1 1 1 1\n", {}, None,
                 id="repeat-count"),
    pytest.param("2 0\nelements\n7 1 1 1 1 1 1 / '\n1234567 1 1 1 1 1 1 x\n", {}, 1234567,
                 id="rest-of-the-line-unread"),
]


@pytest.mark.parametrize("text,options,element", UNNAMEABLE_READ_BACK)
def test_too_many_elements_names_the_element_only_when_it_is_sure(export, text, options,
                                                                  element):
    with pytest.raises(meshconv.TooManyElements) as stop:
        meshconv.convert(export(text), **options)
    assert stop.value.status == 90 and "*" in stop.value.lines[0]
    assert stop.value.element == element


def test_the_errors_survive_pickling(export):
    with pytest.raises(meshconv.ConversionError) as failure:
        meshconv.convert(export("1 0\nelements\nx\n"))
    copy = pickle.loads(pickle.dumps(failure.value))
    assert type(copy) is meshconv.ConversionError
    assert (copy.number, copy.message, copy.listing, copy.status, str(copy)) == (
        failure.value.number, failure.value.message, failure.value.listing,
        failure.value.status, str(failure.value))


def _mesh_pipe_folder(tmp_path):
    """A folder whose MESH is a pipe nobody reads: the program waits there for ever."""
    folder = tmp_path / "stuck"
    folder.mkdir()
    (folder / "mesh_export.txt").write_bytes(SAMPLE_EXPORT.read_bytes())
    os.mkfifo(folder / "MESH")
    return folder


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs named pipes")
def test_a_run_past_its_timeout_ends_with_the_programs_event_report(tmp_path):
    started = time.monotonic()
    with pytest.raises(meshconv.TimedOut) as ended:
        meshconv.convert(_mesh_pipe_folder(tmp_path), timeout=1.5)
    error = ended.value
    assert time.monotonic() - started < 10
    assert isinstance(error, TimeoutError) and isinstance(error, meshconv.ConversionError)
    assert error.timeout == 1.5
    assert (error.number, error.severity, error.status) == (200, "error", 200)
    assert error.message == "forrtl: error (200): program aborting due to control-C event"
    assert error.listing[0].startswith("Image ")


@pytest.mark.skipif(not os.path.isdir("/proc") or not hasattr(os, "mkfifo"),
                    reason="needs /proc and named pipes")
def test_ctrl_c_while_waiting_raises_interrupted_with_the_programs_report(tmp_path):
    folder = _mesh_pipe_folder(tmp_path)
    with ctrl_c_once_the_program_runs(folder):
        with pytest.raises(meshconv.Interrupted) as interrupted:
            meshconv.convert(folder)
    error = interrupted.value
    # A KeyboardInterrupt as well, so that a script that does not handle it stops.
    assert isinstance(error, KeyboardInterrupt) and isinstance(error, meshconv.ConversionError)
    assert isinstance(error.__cause__, KeyboardInterrupt)
    assert (error.number, error.severity, error.status) == (200, "error", 200)
    assert error.message == "forrtl: error (200): program aborting due to control-C event"
    assert error.listing[0].startswith("Image ")


def _element_record(number):
    return (f"{number:5d}".encode()
            + b"              10.1000E+010.1000E+010.0000E+000.1000E+010.1000E+010.1000E+01\r\n")


# A script that converts a folder whose export comes through a pipe: the program writes the
# records of the first two elements and waits for the third. Its start state ("background":
# as a background job of a shell script, which starts it with SIGINT and SIGQUIT ignored;
# "ignored": it ignores the three console events itself and converts on another thread) and
# what happens while the program waits ("timeout", or "group-sigint": SIGINT to its whole
# process group, which it ignores, then the rest of the export) come from its arguments.
PIPED_EXPORT_SCRIPT = r"""
import json, os, signal, sys, threading, time
import meshconv
folder, start, event = sys.argv[1:]
if start == "ignored":
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP):
        signal.signal(number, signal.SIG_IGN)
ignored = signal.getsignal(signal.SIGINT) == signal.SIG_IGN
done = threading.Event()

def feed():
    with open(os.path.join(folder, "mesh_export.txt"), "w") as export:
        export.write("3 0\nelements\n1 1 1 1 1 1 1\n2 1 1 1 1 1 1\n")
        export.flush()
        if event == "group-sigint":
            time.sleep(0.5)
            os.killpg(os.getpgrp(), signal.SIGINT)
            time.sleep(0.5)
            export.write("3 1 1 1 1 1 1\nconnections\n")
        else:
            done.wait()

outcome = {}

def run():
    try:
        result = meshconv.convert(folder, timeout=4 if event == "timeout" else None)
        outcome.update(type="Result", status=result.status)
    except meshconv.ConversionError as error:
        outcome.update(type=type(error).__name__, number=error.number, status=error.status)
    finally:
        done.set()

feeder = threading.Thread(target=feed)
feeder.start()
if start == "ignored":
    converter = threading.Thread(target=run)
    converter.start()
    converter.join()
else:
    run()
feeder.join()
print(json.dumps(dict(outcome, sigint_ignored=ignored)))
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo") or not os.path.exists("/bin/sh"),
                    reason="needs named pipes and a POSIX shell")
@pytest.mark.parametrize("start", ["background", "ignored"])
@pytest.mark.parametrize("event,outcome,records", [
    ("timeout", {"type": "TimedOut", "number": 200, "status": 200}, [1, 2]),
    ("group-sigint", {"type": "Result", "status": 0}, [1, 2, 3]),
])
def test_a_caller_that_ignores_sigint_still_ends_the_program_by_its_timeout_only(
        tmp_path, start, event, outcome, records):
    folder = tmp_path / "piped"
    folder.mkdir()
    os.mkfifo(folder / "mesh_export.txt")
    script = tmp_path / "convert.py"
    script.write_text(PIPED_EXPORT_SCRIPT)
    command = [sys.executable, str(script), str(folder), start, event]
    if start == "background":
        # The shell catches the group's SIGINT and waits on; its job starts with it ignored.
        command = ["/bin/sh", "-c", 'trap : INT; "$@" & job=$!; wait $job; wait $job', "sh",
                   *command]
    # A session of its own, so that the script's SIGINT to its group stays there.
    run = subprocess.run(command, cwd=tmp_path, capture_output=True, timeout=120,
                         start_new_session=True)
    assert run.returncode == 0, run.stderr.decode()
    assert json.loads(run.stdout) == dict(outcome, sigint_ignored=True)
    mesh = b"ELEME\r\n" + b"".join(_element_record(n) for n in records)
    if event != "timeout":
        mesh += b" \r\nCONNE\r\n \r\n"
    assert (folder / "MESH").read_bytes() == mesh


# Converts the folder with the names check and prints what convert gave; an interrupt after
# that (the script's own end) is none of convert's.
CHECK_SCRIPT = r"""
import json, signal, sys
import meshconv
try:
    try:
        result = meshconv.convert(sys.argv[1], check=True)
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    print(json.dumps({"type": "Result", "status": result.status,
                      "findings": len(result.findings), "totals": result.totals}))
except meshconv.Interrupted as error:
    print(json.dumps({"type": "Interrupted", "number": error.number, "status": error.status,
                      "listing": bool(error.listing)}))
"""


@pytest.mark.skipif(not os.path.isdir("/proc") or not hasattr(os, "killpg"),
                    reason="needs /proc and process groups")
def test_ctrl_c_to_the_whole_group_gives_the_report_or_the_result(tmp_path):
    # Ctrl-C in a terminal reaches the script and the program at once; at any moment the
    # script gets either the event's report or, once the program has ended, its Result.
    elements = 300000
    folder = tmp_path / "duplicates"
    folder.mkdir()
    (folder / "mesh_export.txt").write_text(
        f"{elements} 0\nelements\n" + "7 1 1.5 2.5 0.0 3.0 4.0\n" * elements + "connections\n")
    script = tmp_path / "convert.py"
    script.write_text(CHECK_SCRIPT)
    started = time.monotonic()
    complete = meshconv.convert(folder, check=True).mesh.read_bytes()
    took = time.monotonic() - started
    attempts = 32
    for attempt in range(attempts):
        (folder / "MESH").unlink()
        script_run = subprocess.Popen([sys.executable, str(script), str(folder)], cwd=tmp_path,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      start_new_session=True)
        assert wait_for_program(folder) is not None
        # Around the program's end, where its findings and report are on the way.
        time.sleep(took * (0.4 + 0.9 * attempt / (attempts - 1)))
        os.killpg(script_run.pid, signal.SIGINT)
        out, err = script_run.communicate(timeout=120)
        assert script_run.returncode == 0, (attempt, err.decode())
        outcome = json.loads(out)
        if outcome["type"] == "Result":
            assert outcome == {"type": "Result", "status": 91, "findings": 20,
                               "totals": {"91": elements - 1}}
            assert (folder / "MESH").read_bytes() == complete
        else:
            assert outcome == {"type": "Interrupted", "number": 200, "status": 200,
                               "listing": True}
            mesh = (folder / "MESH").read_bytes()
            assert complete.startswith(mesh) and mesh.endswith(b"\r\n")


@pytest.mark.skipif(not os.path.isdir("/proc") or not hasattr(os, "mkfifo"),
                    reason="needs /proc and named pipes")
@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGKILL], ids=lambda n: n.name)
def test_an_end_by_a_signal_names_it(tmp_path, number):
    folder = _mesh_pipe_folder(tmp_path)

    def send():
        pid = wait_for_program(folder)
        if pid is not None:
            os.kill(pid, number)

    sender = threading.Thread(target=send)
    sender.start()
    try:
        with pytest.raises(meshconv.ConversionError) as failure:
            meshconv.convert(folder)
    finally:
        sender.join()
    error = failure.value
    assert type(error) is meshconv.ConversionError
    assert (error.number, error.message, error.listing, error.status) == (None, "", (), -number)
    assert str(error) == f"meshconv was ended by {number.name} without a report"


# Stands in for a program that hangs after its end: runs the real program (which gets its own
# default SIGINT), passes SIGINT on to it, and after its end waits with SIGINT ignored.
HANGING_AFTER_THE_REPORT = """#!{python}
import signal, subprocess, time
program = subprocess.Popen([{program!r}])
signal.signal(signal.SIGINT, lambda number, frame: program.send_signal(signal.SIGINT))
program.wait()
signal.signal(signal.SIGINT, signal.SIG_IGN)
time.sleep(120)
"""


@pytest.mark.skipif(not os.path.isdir("/proc") or not hasattr(os, "mkfifo"),
                    reason="needs /proc and named pipes")
def test_a_program_killed_after_ctrl_c_gives_no_report(tmp_path, monkeypatch):
    # The report 200 was written, but the process had to be killed: the report does not tell
    # how the run ended.
    hanging = tmp_path / "hanging"
    hanging.write_text(HANGING_AFTER_THE_REPORT.format(python=sys.executable,
                                                       program=str(meshconv.program_path())))
    hanging.chmod(0o755)
    monkeypatch.setattr(meshconv._run, "program_path", lambda: hanging)
    monkeypatch.setattr(meshconv._run, "_GRACE_SECONDS", 5.0)
    folder = _mesh_pipe_folder(tmp_path)
    with ctrl_c_once_the_program_runs(folder):
        with pytest.raises(meshconv.ConversionError) as failure:
            meshconv.convert(folder)
    error = failure.value
    assert "forrtl: error (200): program aborting due to control-C event" in error.stderr
    assert isinstance(error, meshconv.Interrupted) and isinstance(error.__cause__, KeyboardInterrupt)
    assert (error.number, error.severity, error.message, error.listing, error.status) == (
        None, None, "", (), -signal.SIGKILL)
    assert str(error) == "meshconv was ended by SIGKILL without a report"
