"""Where the installed converter program is.

The wheel carries the program once, as its console command: pip installs it into the
environment's scripts folder (bin/ or Scripts\\), and the wheel's record of installed files
says where that is, for a virtual environment, a user install or a --prefix alike."""

from __future__ import annotations

import os
from importlib import metadata
from pathlib import Path

_NAME = "meshconv.exe" if os.name == "nt" else "meshconv"
_SCRIPT_FOLDERS = ("bin", "Scripts")


def installed_program() -> Path:
    package = Path(__file__).resolve().parent
    for distribution in metadata.distributions():
        if (distribution.metadata["Name"] or "").lower() != "meshconv":
            continue
        # The distribution of this very package, not another installation of it.
        if Path(distribution.locate_file("meshconv/__init__.py")).resolve().parent != package:
            continue
        for entry in distribution.files or ():
            if entry.name == _NAME and entry.parent.name in _SCRIPT_FOLDERS:
                program = Path(entry.locate()).resolve()
                if program.is_file():
                    return program
    raise FileNotFoundError(f"the meshconv program of the package in {package} is not installed "
                            f"(no {_NAME} among its installed files)")
