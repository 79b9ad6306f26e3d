"""The exceptions of a failed conversion, made from the program's own report."""

from __future__ import annotations

import signal
from pathlib import Path
from typing import Any, Dict, Optional, Tuple

from ._report import Overflow, Report

__all__ = ["ConversionError", "Interrupted", "TimedOut", "TooManyElements"]


def _ended(status: int) -> str:
    if status < 0:
        try:
            name = signal.Signals(-status).name
        except ValueError:
            name = f"signal {-status}"
        return f"meshconv was ended by {name} without a report"
    return f"meshconv ended with exit status {status} without a report"


def _rebuild(cls: type, state: Dict[str, Any]) -> "ConversionError":
    error = cls.__new__(cls)
    error.__dict__.update(state)
    error.args = (str(state.get("_text", "")),)
    return error


class ConversionError(RuntimeError):
    """The converter ended without a complete ``MESH``.

    The fields come from the program's own report on standard error:

    - ``number``: the report's number (for example 29 for a missing ``mesh_export.txt``),
      or None when the run ended without a numbered report;
    - ``severity``: ``"severe"``, ``"error"`` or ``"warning"``, or None without a report;
    - ``message``: the report line as the program wrote it, for example
      ``forrtl: severe (29): file not found, unit 1, file /data/run/mesh_export.txt``;
    - ``listing``: the lines of the call-stack listing that followed the report line;
    - ``status``: the program's exit status (negative: ended by that signal, on POSIX);
    - ``reason``: the system's own text given before the report (for example
      ``No space left on device`` before a write failure), or None;
    - ``folder`` and ``stderr``: where the program ran, and all it wrote on standard error.

    ``str(error)`` is the report line.
    """

    number: Optional[int]
    severity: Optional[str]
    message: str
    listing: Tuple[str, ...]
    status: int
    reason: Optional[str]
    folder: Path
    stderr: str

    def __init__(self, *, folder: Path, status: int, report: Optional[Report],
                 reason: Optional[str] = None, stderr: str = "") -> None:
        self.folder = folder
        self.status = status
        self.number = report.number if report else None
        self.severity = report.severity if report else None
        self.message = report.line if report else ""
        self.listing = report.listing if report else ()
        self.reason = reason
        self.stderr = stderr
        self._text = self.message or _ended(status)
        super().__init__(self._text)

    def __str__(self) -> str:
        return self._text

    def __reduce__(self) -> Tuple[Any, ...]:
        # Keyword-only construction: rebuilt from the fields, so that the error crosses
        # process boundaries (multiprocessing) whole.
        return (_rebuild, (type(self), dict(self.__dict__)))


class TooManyElements(ConversionError):
    """The export holds an element number that cannot be named.

    The run stopped with exit status 90; ``MESH`` holds the records written before that
    element and the two lines of explanation, which are also ``lines`` here. ``element`` is
    the element number, ``maximum`` the highest number that has a name (359999, or 4665599
    with ``extended_names=True``). When the message shows the number as asterisks (too wide
    for its field), ``element`` is read back from the export where every line up to it holds
    its values in plain form, one element or connection to a line; otherwise it is None.
    ``message`` is the first line of the explanation; there is no numbered report, so
    ``number`` and ``severity`` are None.
    """

    element: Optional[int]
    maximum: int
    lines: Tuple[str, ...]

    def __init__(self, *, folder: Path, status: int, overflow: Overflow, stderr: str = "") -> None:
        super().__init__(folder=folder, status=status, report=None, stderr=stderr)
        self.element = overflow.element
        self.maximum = overflow.maximum
        self.lines = overflow.lines
        self.message = overflow.lines[0]
        self._text = "\n".join(overflow.lines)
        self.args = (self._text,)


class Interrupted(ConversionError, KeyboardInterrupt):
    """The conversion was ended by a console event: Ctrl-C, Ctrl-Break or a closed console.

    It is a ``KeyboardInterrupt`` too, so a script that does not handle it stops as it would on
    Ctrl-C. ``number`` is 200 and ``message`` names the event, for example
    ``forrtl: error (200): program aborting due to control-C event``; ``status`` is 200 for
    Ctrl-C, 1 for Ctrl-Break (SIGQUIT), 2 for a closed console (SIGHUP). ``MESH`` holds the
    whole records written before the event. A program that did not end within a few seconds
    of Ctrl-C is killed: the error then has no report (``number`` None, ``status`` the kill).
    """


class TimedOut(ConversionError, TimeoutError):
    """The conversion took longer than ``timeout`` seconds and was ended.

    The program is ended the way a console event ends it (Ctrl-C on POSIX, Ctrl-Break on
    Windows), so its report and whole records come back as with ``Interrupted``; when it does
    not end within a few seconds more, it is killed and there is no report. ``timeout`` is the
    limit that was passed to ``convert``.
    """

    timeout: float

    def __init__(self, *, timeout: float, **fields: Any) -> None:
        super().__init__(**fields)
        self.timeout = timeout
