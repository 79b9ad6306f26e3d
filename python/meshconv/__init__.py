"""Convert a plain-text mesh export into a fixed-column ``MESH`` file.

The package carries the ``meshconv`` program itself and runs it::

    import meshconv

    result = meshconv.convert("runs/case-7")       # reads runs/case-7/mesh_export.txt
    print(result.mesh)                             # runs/case-7/MESH

A failed conversion raises ``ConversionError`` with the program's numbered report
(``number``, ``severity``, ``message``, ``listing``, ``status``); an element number that
cannot be named raises ``TooManyElements``, a console event ``Interrupted``, a run past its
``timeout`` ``TimedOut``. The same program is installed as the console command ``meshconv``.
"""

from ._errors import ConversionError, Interrupted, TimedOut, TooManyElements
from ._run import Result, convert, program_path, version
from ._version import __version__

__all__ = [
    "ConversionError",
    "Interrupted",
    "Result",
    "TimedOut",
    "TooManyElements",
    "__version__",
    "convert",
    "program_path",
    "version",
]
