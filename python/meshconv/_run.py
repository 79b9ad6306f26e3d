"""Running the bundled converter in a folder."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import sys
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Tuple, Union

from . import _program, _report
from ._errors import ConversionError, Interrupted, TimedOut, TooManyElements
from ._version import __version__

__all__ = ["Result", "convert", "program_path", "version"]

_WINDOWS = os.name == "nt"

# Variables that steer the program. None of the caller's reaches it unless it is passed in
# env=: a FORT0 or FOR_DISABLE_DIAGNOSTIC_DISPLAY left in a shell would hide the report this
# module reads, a dump flag would turn a failure into an abort.
_PROGRAM_VARIABLES = re.compile(
    r"(FOR_|FORT_|TBK_|MESHCONV_).*|FORT[0-9]+|quon_dump_flag|vantrel_dump_flag",
    re.I if _WINDOWS else 0)

# The variables that the keyword arguments own.
_BUFFERED = "FORT_BUFFERED"
_EXTENDED_NAMES = "MESHCONV_EXTENDED_NAMES"
_CHECK = "MESHCONV_CHECK"
_TERMINATOR = "FOR_FMT_TERMINATOR"
_KEYWORD_VARIABLES = {_BUFFERED: "buffered", _EXTENDED_NAMES: "extended_names",
                      _CHECK: "check", _TERMINATOR: "terminator"}

# The check's warnings: the names' (duplicate name, connection to a name not in ELEME,
# connection of an element to itself), then the values' (108 to 113), each kind followed by an
# info report of its total, numbered 100 above the kind: "... in all: N".
_CHECK_FINDINGS = frozenset((91, 92, 93, 108, 109, 110, 111, 112, 113))
_CHECK_TOTAL_OFFSET = 100
_TOTAL = re.compile(r".* in all: (\d+)\Z")

# The warning given when FOR_FMT_TERMINATOR cannot be read (the terminator stays CR LF).
_TERMINATOR_IGNORED = 96

# After an interrupt the program waits up to two seconds for a write in progress, then
# closes the files and ends; this leaves it room for that on a loaded machine.
_GRACE_SECONDS = 10.0

Finding = Tuple[int, str]
PathLike = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class Result:
    """A finished conversion."""

    mesh: Path
    """The ``MESH`` file that was written (in the folder, as an absolute path)."""
    status: int
    """The exit status: 0, or with ``check=True`` the number of the first kind of finding."""
    findings: List[Finding] = field(default_factory=list)
    """The check's findings as ``(number, text)``, in the program's order: 91 a name given to
    more than one element line, 92 a connection that names an element not in ``ELEME``, 93 a
    connection of an element to itself; then the values: 108 an element's negative volume or
    heat-exchange area, 109 an element's value that is not finite, 110 a connection's negative
    distance or interface area, 111 a connection with both distances zero, 112 a cosine outside
    [-1, 1], 113 a connection's value that is not finite. The text is the report line after its
    ``forrtl: warning (N): `` prefix, for example ``duplicate element name "   -5", element
    -105, export line 7``. The program lists at most 20 of each kind."""
    totals: Dict[int, int] = field(default_factory=dict)
    """How many findings of each kind there were in all, by number (also past the 20 listed)."""
    warnings: List[Finding] = field(default_factory=list)
    """Any other warning reports of the run, as ``(number, text)``."""
    stderr: str = ""
    """Everything the program wrote on standard error."""


def program_path() -> Path:
    """The converter program that came with this package (``meshconv`` or ``meshconv.exe``):
    the console command the wheel installed."""
    return _program.installed_program()


def version() -> str:
    """The version of the converter program and of this package, for example ``"1.1.0"``."""
    return __version__


def _environment(buffered: bool, extended_names: bool, check: bool, terminator: Optional[str],
                 env: Optional[Mapping[str, str]]) -> dict:
    variables = {name: value for name, value in os.environ.items()
                 if not _PROGRAM_VARIABLES.fullmatch(name)}
    if buffered:
        variables[_BUFFERED] = "yes"
    if extended_names:
        variables[_EXTENDED_NAMES] = "yes"
    if check:
        variables[_CHECK] = "yes"
    if terminator is not None:
        if not isinstance(terminator, str) or not terminator:
            raise ValueError(f"terminator must be a non-empty string such as 'LF', not {terminator!r}")
        variables[_TERMINATOR] = terminator
    for name, value in (env or {}).items():
        owner = next((keyword for variable, keyword in _KEYWORD_VARIABLES.items()
                      if (variable.upper() == name.upper() if _WINDOWS else variable == name)), None)
        if owner is not None:
            raise ValueError(f"{name} is set through the keyword argument {owner}=, not env=")
        if not isinstance(value, str):
            raise TypeError(f"env[{name!r}] must be a string, not {type(value).__name__}")
        variables[name] = value
    return variables


def _decode(data: bytes) -> str:
    # File names in reports are the bytes the system gave the program: on POSIX those of the
    # file system's encoding, on Windows those of the ANSI code page.
    if _WINDOWS:
        return data.decode("mbcs", "replace")
    return data.decode(sys.getfilesystemencoding(), sys.getfilesystemencodeerrors())


def _end_gently(process: "subprocess.Popen[bytes]") -> None:
    """Ends the program the way a console event does, so that it reports and keeps its records."""
    if process.poll() is not None:
        return
    try:
        process.send_signal(signal.CTRL_BREAK_EVENT if _WINDOWS else signal.SIGINT)
    except OSError:
        pass


def _finish(process: "subprocess.Popen[bytes]") -> Tuple[bytes, bool]:
    """Waits for the program after it was asked to end; kills it when it does not. Returns its
    standard error and whether it had to be killed."""
    try:
        _, err = process.communicate(timeout=_GRACE_SECONDS)
        return err, False
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        return err, True


def _element_past(export: Path, maximum: int) -> Optional[int]:
    """The first element number above ``maximum`` in the export's element lines, for a stop
    whose message could only show asterisks (a number wider than its field)."""
    try:
        with open(export, "rb") as lines:
            counts = lines.readline().replace(b",", b" ").split()
            elements = int(counts[0])
            lines.readline()
            for _ in range(elements):
                first = lines.readline().replace(b",", b" ").split()[:1]
                if first and first[0].lstrip(b"+-").isdigit() and int(first[0]) > maximum:
                    return int(first[0])
    except (OSError, ValueError, IndexError):
        pass
    return None


def convert(folder: PathLike, *, buffered: bool = False, extended_names: bool = False,
            check: bool = False, terminator: Optional[str] = None,
            timeout: Optional[float] = None,
            env: Optional[Mapping[str, str]] = None) -> Result:
    """Converts ``folder/mesh_export.txt`` into ``folder/MESH`` with the bundled program.

    The program runs with ``folder`` as its current directory. Its environment is the
    caller's without any variable that steers the program (``FOR_*``, ``FORT_*``, ``FORT0``,
    ``TBK_*``, ``MESHCONV_*``, the dump flags), plus what the arguments ask for:

    - ``buffered``: collect the records into larger writes (``FORT_BUFFERED``);
    - ``extended_names``: name element numbers up to 4665599 (``MESHCONV_EXTENDED_NAMES``);
    - ``check``: report element names that the simulator would trip on (``MESHCONV_CHECK``);
      the findings come back in ``Result.findings`` and ``Result.status`` is then the number
      of the first kind of finding; ``MESH`` is complete either way;
    - ``terminator``: the record terminator, ``"CR"``, ``"LF"``, ``"CRLF"`` or any value of
      ``FOR_FMT_TERMINATOR`` such as ``"LF:2"``; one the program cannot read raises
      ``ConversionError`` with its warning 96 (``MESH`` is then written with CR LF);
    - ``timeout``: seconds after which the run is ended and ``TimedOut`` raised;
    - ``env``: further variables for the program, for example ``{"FORT_BLOCKSIZE": "65536"}``;
      the four variables of the arguments above cannot be given here.

    Returns a ``Result``. Raises ``TooManyElements`` when an element number cannot be named,
    ``Interrupted`` after a console event (also when Ctrl-C reaches this process while it
    waits: the program is given its own event and its report), ``TimedOut`` after the
    timeout, and ``ConversionError`` with the program's report for any other failure.
    Variables such as ``FORT0`` or ``FOR_DISABLE_DIAGNOSTIC_DISPLAY`` passed in ``env`` take
    the report away from standard error; the error then has ``number`` None.
    """
    directory = Path(folder).absolute()
    variables = _environment(buffered, extended_names, check, terminator, env)
    if timeout is not None and not timeout > 0:
        raise ValueError(f"timeout must be a positive number of seconds, not {timeout!r}")
    options = {}
    if _WINDOWS:
        # A group of its own, so that Ctrl-Break can be sent to the program alone.
        options["creationflags"] = subprocess.CREATE_NEW_PROCESS_GROUP
    process = subprocess.Popen([str(program_path())], cwd=directory, env=variables,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, **options)
    timed_out = killed = False
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        _end_gently(process)
        err, killed = _finish(process)
    except KeyboardInterrupt as interrupt:
        # In a console the program received the same event; otherwise it is given one.
        _end_gently(process)
        err, killed = _finish(process)
        status = process.returncode
        stderr = _decode(err)
        reports = _report.parse(stderr)
        failure = reports.failure(status)
        if killed or failure is None or failure.number != 200:
            raise
        raise Interrupted(folder=directory, status=status, report=failure,
                          reason=reports.reason(failure), stderr=stderr) from interrupt
    except BaseException:
        process.kill()
        process.wait()
        raise

    status = process.returncode
    stderr = _decode(err)
    reports = _report.parse(stderr)
    failure = reports.failure(status)
    mesh = directory / "MESH"

    warnings = [(r.number, r.text) for r in reports.warnings()]
    findings = [w for w in warnings if w[0] in _CHECK_FINDINGS]
    others = [w for w in warnings if w[0] not in _CHECK_FINDINGS]
    completed = status == 0 or bool(findings and failure is None and status == findings[0][0])

    # A run that finished just as the timeout passed, before it could be ended, is complete.
    if timed_out and not completed:
        raise TimedOut(timeout=timeout, folder=directory, status=status,
                       report=None if killed else failure,
                       reason=None if killed or failure is None else reports.reason(failure),
                       stderr=stderr)
    if completed:
        ignored = [r for r in reports.warnings() if r.number == _TERMINATOR_IGNORED]
        if terminator is not None and ignored:
            raise ConversionError(folder=directory, status=status, report=ignored[0],
                                  stderr=stderr)
        totals = {}
        for report in reports.reports:
            kind = (report.number or 0) - _CHECK_TOTAL_OFFSET
            total = _TOTAL.match(report.text)
            if report.severity == "info" and kind in _CHECK_FINDINGS and total:
                totals[kind] = int(total.group(1))
        return Result(mesh=mesh, status=status, findings=findings, totals=totals,
                      warnings=others, stderr=stderr)

    if failure is None:
        overflow = reports.overflow
        if overflow is not None and status == 90:
            if overflow.element is None:
                overflow = replace(
                    overflow, element=_element_past(directory / "mesh_export.txt", overflow.maximum))
            raise TooManyElements(folder=directory, status=status, overflow=overflow,
                                  stderr=stderr)
    if failure is not None and failure.number == 200:
        raise Interrupted(folder=directory, status=status, report=failure,
                          reason=reports.reason(failure), stderr=stderr)
    raise ConversionError(folder=directory, status=status, report=failure,
                          reason=None if failure is None else reports.reason(failure),
                          stderr=stderr)
