"""Reading what the converter writes on standard error.

Every report starts with a line of the form ``forrtl: severe (29): file not found, unit 1,
file ...`` (the severity word is left out for plain reports); an error or severe report is
followed by its call-stack listing, every line up to the next report. The platform's text for a
system error comes first on a line ``forrtl: <text>`` of its own. A conversion that stops on an
element number it cannot name writes two lines of explanation instead of a report. Lines end
with CR LF; the lines are kept exactly as the program wrote them, without their line ends.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from typing import Optional, Sequence, Tuple

__all__ = ["Overflow", "Report", "Reports", "parse"]

_NUMBERED = re.compile(r"forrtl: (severe|error|warning|info) \((\d+)\): (.*)\Z", re.S)
_PLAIN = re.compile(r"forrtl: (.*)\Z", re.S)
_OVERFLOW = re.compile(
    r"NUMBER OF ELEMENTS READ SO FAR, *(-?\d+|\*+), EXCEEDS ALLOWABLE MAXIMUM OF (\d+) ELEMENTS\.\Z")

# Severities whose reports carry a call-stack listing.
_WITH_LISTING = ("severe", "error")


@dataclass(frozen=True)
class Report:
    """One report: its line as written, and the listing that followed it."""

    number: Optional[int]
    """The report's number; None for a plain report (no number)."""
    severity: Optional[str]
    """``"severe"``, ``"error"``, ``"warning"`` or ``"info"``; None for a plain report."""
    line: str
    """The report line as the program wrote it, prefix included."""
    text: str
    """The report line without its ``forrtl: ... (N): `` prefix."""
    listing: Tuple[str, ...] = ()
    """The call-stack listing's lines (empty for warnings and when the listing is off)."""


@dataclass(frozen=True)
class Overflow:
    """The explanation of a stop on an element number that cannot be named."""

    element: Optional[int]
    """None when the number is too wide for the message's field, which then shows asterisks."""
    maximum: int
    lines: Tuple[str, ...]


@dataclass(frozen=True)
class Reports:
    """Everything recognised in one run's standard error."""

    reports: Tuple[Report, ...]
    overflow: Optional[Overflow]

    def failure(self, status: int) -> Optional[Report]:
        """The report that ended the run with ``status``.

        That is the numbered report whose number is the status; failing that (a console event
        ends with status 1 or 2 after report 200), the last severe or error report.
        """
        for report in self.reports:
            if report.number == status and report.severity in _WITH_LISTING:
                return report
        for report in reversed(self.reports):
            if report.severity in _WITH_LISTING:
                return report
        return None

    def reason(self, failure: Report) -> Optional[str]:
        """The platform's text that came right before ``failure``, if any."""
        # By identity: two reports of the same text are two reports.
        index = next(i for i, report in enumerate(self.reports) if report is failure)
        if index > 0 and self.reports[index - 1].number is None:
            return self.reports[index - 1].text
        return None

    def warnings(self) -> Tuple[Report, ...]:
        return tuple(r for r in self.reports if r.severity == "warning")


def _lines(text: str) -> Sequence[str]:
    # Split at CR LF only: a line feed alone is part of its line.
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def parse(text: str) -> Reports:
    """Splits a run's standard error into its reports and the overflow explanation."""
    reports = []
    overflow = None
    lines = _lines(text)
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        stop = _OVERFLOW.match(line)
        if stop:
            explanation = [line]
            if i < len(lines) and not lines[i].startswith("forrtl:"):
                explanation.append(lines[i])
                i += 1
            element = None if stop.group(1).startswith("*") else int(stop.group(1))
            overflow = Overflow(element, int(stop.group(2)), tuple(explanation))
            continue
        numbered = _NUMBERED.match(line)
        if numbered:
            severity = numbered.group(1)
            listing = []
            if severity in _WITH_LISTING:
                while (i < len(lines) and not lines[i].startswith("forrtl:")
                       and not _OVERFLOW.match(lines[i])):
                    listing.append(lines[i])
                    i += 1
            reports.append(Report(int(numbered.group(2)), severity, line, numbered.group(3),
                                  tuple(listing)))
            continue
        plain = _PLAIN.match(line)
        if plain:
            reports.append(Report(None, None, line, plain.group(1)))
        # Any other line belongs to no report and stays in the run's standard error only.
    return Reports(tuple(reports), overflow)
