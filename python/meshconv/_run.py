"""Running the bundled converter in a folder."""

from __future__ import annotations

import contextlib
import math
import numbers
import os
import re
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Any, Dict, Iterator, List, Mapping, Optional, Tuple, Union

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

# The longest single wait: the system's waits take no more than a few weeks (poll, and
# WaitForSingleObject on Windows, count milliseconds in 32 bits), and on Windows Ctrl-C is
# seen between waits only.
_WAIT_STEP = 0.5

# The console events of POSIX. A signal that this process ignores would reach the program
# ignored as well (exec keeps an ignored signal ignored, and the program leaves it so), and
# then neither a timeout nor Ctrl-C could end it with its report.
_CONSOLE_SIGNALS = () if _WINDOWS else (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP)

# The integer and real forms that a free-form read takes as one value each, whatever the
# reader's finer rules: no null value, no repeat count, no slash, no quotes.
_PLAIN_INTEGER = re.compile(rb"[+-]?[0-9]+\Z")
_PLAIN_REAL = re.compile(rb"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][+-]?[0-9]+)?\Z")
_VALUE_SEPARATOR = re.compile(rb"[ \t]*,[ \t]*|[ \t]+")
_INT32_MAX = 2**31 - 1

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
    """The version of the converter program and of this package, for example ``"1.2.0"``."""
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
        name = _variable_name(name)
        owner = next((keyword for variable, keyword in _KEYWORD_VARIABLES.items()
                      if (variable.upper() == name.upper() if _WINDOWS else variable == name)), None)
        if owner is not None:
            raise ValueError(f"{name} is set through the keyword argument {owner}=, not env=")
        if not isinstance(value, str):
            raise TypeError(f"env[{name!r}] must be a string, not {type(value).__name__}")
        variables[name] = value
    return variables


def _variable_name(name: object) -> str:
    """A name of env= as the program's environment will hold it."""
    if isinstance(name, bytes) and not _WINDOWS:
        # POSIX takes a name as bytes too: it is the same variable as its decoded name.
        return os.fsdecode(name)
    if not isinstance(name, str):
        raise TypeError(f"the names in env must be strings, not {type(name).__name__}")
    return name


def _wait_limit(timeout: object) -> Optional[float]:
    """The timeout as seconds to wait, or None for no limit (also for an infinite one)."""
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real):
        raise TypeError(f"timeout must be a number of seconds, not {type(timeout).__name__}")
    try:
        seconds = float(timeout)
    except OverflowError:  # an integer beyond any float: as good as infinite
        return None
    if math.isnan(seconds) or not seconds > 0:
        raise ValueError(f"timeout must be a positive number of seconds, not {timeout!r}")
    return None if math.isinf(seconds) else seconds


def _ignore_for_now(signum: int, frame: object) -> None:
    """Stands in for an ignored console event while the program starts."""


def _default_signals(signals: Tuple[int, ...]) -> None:
    for number in signals:
        signal.signal(number, signal.SIG_DFL)


@contextlib.contextmanager
def _console_events_at_default() -> Iterator[Dict[str, Any]]:
    """Lets the program start with the console events at their default action; yields the
    options of the start.

    A signal caught here is reset to its default by exec, one ignored here is not: on the main
    thread an ignored event is caught by a handler that does nothing while the program starts,
    so that this process goes on ignoring it. Elsewhere the signal handlers cannot be changed,
    and the child resets them itself before exec. The program then runs in a session of its
    own: the events sent to this process's group (the terminal's Ctrl-C, its hang-up) that
    this process ignores do not reach it; only those of convert do.
    """
    ignored = tuple(number for number in _CONSOLE_SIGNALS
                    if signal.getsignal(number) == signal.SIG_IGN)
    if not ignored:
        yield {}
    elif threading.current_thread() is threading.main_thread():
        for number in ignored:
            signal.signal(number, _ignore_for_now)
        try:
            yield {"start_new_session": True}
        finally:
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
    else:
        yield {"start_new_session": True, "preexec_fn": lambda: _default_signals(ignored)}


class _Drain:
    """Reads the program's standard error to its end on a thread of its own.

    Only the main thread receives KeyboardInterrupt, so no interrupt can cut a read short and
    lose what it had read; the main thread only waits, and may wait again.
    """

    def __init__(self, stream) -> None:  # type: ignore[no-untyped-def]
        self._stream = stream
        self._chunks: List[bytes] = []
        self._thread = threading.Thread(target=self._read, name="meshconv standard error",
                                        daemon=True)
        self._thread.start()

    def _read(self) -> None:
        try:
            while True:
                chunk = os.read(self._stream.fileno(), 65536)
                if not chunk:
                    break
                self._chunks.append(chunk)
        except OSError:
            pass
        finally:
            self._stream.close()

    def join(self, seconds: float) -> bool:
        self._thread.join(seconds)
        return not self._thread.is_alive()

    def text(self) -> bytes:
        return b"".join(self._chunks)


def _wait_for_end(process: "subprocess.Popen[bytes]", drain: _Drain,
                  until: Optional[float]) -> bool:
    """Waits until the program has ended and its standard error is read to its end, or until
    the monotonic time ``until`` (None: for as long as it takes). Returns whether it ended."""
    while True:
        step = _WAIT_STEP
        if until is not None:
            step = min(step, until - time.monotonic())
            if step <= 0:
                return False
        if not drain.join(step):
            continue
        try:
            process.wait(step)
            return True
        except subprocess.TimeoutExpired:
            continue


def _parse(stderr: str, directory: Path) -> "_report.Reports":
    """The reports of a run in ``directory``.

    The program ends every line feed it writes with a carriage return, also one inside a file
    name; a line feed of the folder's name (POSIX allows it) is taken back before the text is
    split into lines.
    """
    folder = str(directory.resolve())
    written = re.sub(r"(?<!\r)\n", "\r\n", folder)
    return _report.parse(stderr.replace(written, folder) if written != folder else stderr)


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


def _plain_values(line: bytes, integers: int, count: int) -> Optional[List[bytes]]:
    """The values of an export line that a free-form read of ``count`` values (the first
    ``integers`` of them integers) takes from that line alone; None when the line has fewer
    (the read then goes on to the next line) or uses any form but plain numbers for them.
    What follows them on the line is never read."""
    text = line[:-1] if line.endswith(b"\r") else line
    values = _VALUE_SEPARATOR.split(text.lstrip(b" \t"), maxsplit=count)[:count]
    if len(values) < count:
        return None
    if not all(_PLAIN_INTEGER.match(v) for v in values[:integers]):
        return None
    if not all(_PLAIN_REAL.match(v) for v in values[integers:]):
        return None
    return values


def _unnameable_element(export: Path, maximum: int) -> Optional[int]:
    """The element number that stopped the run, read back from the export, for a stop whose
    message could show only asterisks. None unless every line up to it is plain enough that
    the program read it as one line (see _plain_values)."""
    try:
        lines = export.read_bytes().split(b"\n")
        counts = _plain_values(lines[0], 2, 2)
        if counts is None:
            return None
        elements, connections = int(counts[0]), int(counts[1])
        index = 2  # behind the first header line
        for integers, numbers_read, count in ((2, 1, elements), (3, 2, connections)):
            for _ in range(count):
                values = _plain_values(lines[index], integers, 7)
                if values is None:
                    return None
                for value in values[:numbers_read]:
                    number = int(value)
                    if abs(number) > _INT32_MAX:
                        return None
                    if number > maximum:
                        return number
                index += 1
            index += 1  # the second header line
    except (OSError, IndexError):
        pass
    return None



def _outcome(status: int, output: bytes, directory: Path, *, killed: bool, timed_out: bool,
             interrupt: Optional[KeyboardInterrupt], timeout: Optional[float],
             terminator: Optional[str]) -> Result:
    """The Result of an ended run, or the error it raises."""
    stderr = _decode(output)
    reports = _parse(stderr, directory)
    # A program killed after it was asked to end may have written its report and then hung:
    # that report does not say how the run ended.
    failure = None if killed else reports.failure(status)
    mesh = directory / "MESH"

    warnings = [(r.number, r.text) for r in reports.warnings()]
    findings = [w for w in warnings if w[0] in _CHECK_FINDINGS]
    others = [w for w in warnings if w[0] not in _CHECK_FINDINGS]
    completed = not killed and (
        status == 0 or bool(findings and failure is None and status == findings[0][0]))
    reason = None if failure is None else reports.reason(failure)

    # A run that finished before it could be ended is complete, past the timeout or Ctrl-C.
    if interrupt is not None and not completed and (killed or failure is not None
                                                     and failure.number == 200):
        raise Interrupted(folder=directory, status=status, report=failure, reason=reason,
                          stderr=stderr) from interrupt
    if timed_out and not completed:
        raise TimedOut(timeout=timeout, folder=directory, status=status, report=failure,
                       reason=reason, stderr=stderr)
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

    if failure is None and not killed:
        overflow = reports.overflow
        if overflow is not None and status == 90:
            if overflow.element is None:
                found = _unnameable_element(directory / "mesh_export.txt", overflow.maximum)
                # The message showed asterisks: only a number too wide for its field fits.
                if found is not None and len(str(found)) > overflow.lines[0].count("*"):
                    overflow = replace(overflow, element=found)
            raise TooManyElements(folder=directory, status=status, overflow=overflow,
                                  stderr=stderr)
    if failure is not None and failure.number == 200:
        raise Interrupted(folder=directory, status=status, report=failure, reason=reason,
                          stderr=stderr)
    raise ConversionError(folder=directory, status=status, report=failure, reason=reason,
                          stderr=stderr)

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
    - ``timeout``: seconds (above 0) after which the run is ended and ``TimedOut`` raised;
      ``float('inf')`` waits without limit, as None does;
    - ``env``: further variables for the program, for example ``{"FORT_BLOCKSIZE": "65536"}``;
      the four variables of the arguments above cannot be given here (as ``str`` or ``bytes``).

    Returns a ``Result``. Raises ``TooManyElements`` when an element number cannot be named,
    ``Interrupted`` after a console event (also when Ctrl-C reaches this process while it
    waits: the program is given its own event and its report; a run that had ended by itself
    gives its own outcome), ``TimedOut`` after the timeout, and ``ConversionError`` with the
    program's report for any other failure. Arguments that cannot be used raise ``ValueError``
    or ``TypeError`` before the program starts.
    Variables such as ``FORT0`` or ``FOR_DISABLE_DIAGNOSTIC_DISPLAY`` passed in ``env`` take
    the report away from standard error; the error then has ``number`` None.
    """
    directory = Path(folder).absolute()
    limit = _wait_limit(timeout)
    variables = _environment(buffered, extended_names, check, terminator, env)
    options: Dict[str, Any] = {}
    if _WINDOWS:
        # A group of its own, so that Ctrl-Break can be sent to the program alone.
        options["creationflags"] = subprocess.CREATE_NEW_PROCESS_GROUP
    with _console_events_at_default() as start:
        options.update(start)
        process = subprocess.Popen([str(program_path())], cwd=directory, env=variables,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, **options)
    drain = _Drain(process.stderr)
    # The next moment to act: the timeout, then the end of the grace after asking the program
    # to end, then none (killed).
    until = None if limit is None else time.monotonic() + limit
    asked = timed_out = killed = False
    interrupt: Optional[KeyboardInterrupt] = None
    try:
        while True:
            try:
                if _wait_for_end(process, drain, until):
                    break
                if not asked:
                    timed_out = asked = True
                    _end_gently(process)
                    until = time.monotonic() + _GRACE_SECONDS
                else:
                    process.kill()
                    killed, until = True, None
            except KeyboardInterrupt as caught:
                # In a console the program received the same event; otherwise it is given
                # one. Either way the wait goes on, for its report.
                interrupt = interrupt or caught
                if not asked:
                    asked = True
                    _end_gently(process)
                    until = time.monotonic() + _GRACE_SECONDS
    except BaseException:
        process.kill()
        process.wait()
        raise

    # The program has ended: its outcome is worked out from its status and report. A Ctrl-C
    # that reaches this process only now (the terminal's, sent to the program as well) cannot
    # cut that short: the outcome is worked out again, with the interrupt known.
    while True:
        try:
            return _outcome(process.returncode, drain.text(), directory, killed=killed,
                            timed_out=timed_out, interrupt=interrupt, timeout=timeout,
                            terminator=terminator)
        except KeyboardInterrupt as caught:
            if isinstance(caught, ConversionError):
                raise
            interrupt = interrupt or caught
