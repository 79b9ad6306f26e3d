"""Converts the mesh export of every folder named on the command line, with the names check.

    python example.py runs/case-1 runs/case-2

Prints one line per folder (and the check's findings), and ends with status 1 when any folder
failed or holds a suspect mesh.
"""

import os
import sys

# Run as a script, this file's folder comes first on the module path; from the source tree that
# folder holds the package's sources, which lack the program and its version. The installed
# package is the one to use.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [entry for entry in sys.path if os.path.abspath(entry or os.curdir) != _here]

import meshconv  # noqa: E402


def main(folders):
    suspect = False
    for folder in folders:
        try:
            result = meshconv.convert(folder, check=True, timeout=3600)
        except meshconv.Interrupted:
            raise  # Ctrl-C: stop here, not only this folder
        except meshconv.TooManyElements as stop:
            print(f"{folder}: element {stop.element} has no name above {stop.maximum}; "
                  "extended_names=True names up to 4665599")
            suspect = True
        except meshconv.ConversionError as failure:
            # failure.number is the program's report number, failure.message its report line.
            print(f"{folder}: failed with report {failure.number}: {failure.message}")
            suspect = True
        else:
            print(f"{folder}: {result.mesh} written"
                  + (f", {sum(result.totals.values())} findings" if result.findings else ""))
            for number, text in result.findings:
                print(f"  {number}: {text}")
            suspect = suspect or bool(result.findings)
    return 1 if suspect else 0


if __name__ == "__main__":
    print(f"meshconv {meshconv.version()} at {meshconv.program_path()}")
    sys.exit(main(sys.argv[1:]))
