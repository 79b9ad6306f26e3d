"""Builds the meshconv wheel of one platform from the tree that packaging/wheel.cmake lays out:
this folder, the program in meshconv/_bin/, meshconv/_version.py and a setup.cfg that names
the platform tag. The metadata is in pyproject.toml; this file only places the program."""

import os
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.build_scripts import build_scripts
except ImportError:  # setuptools before 69 takes it from its distutils
    from distutils.command.build_scripts import build_scripts

HERE = Path(__file__).resolve().parent
PROGRAMS = sorted(p.relative_to(HERE).as_posix() for p in (HERE / "meshconv" / "_bin").iterdir())


class BuildPy(build_py):
    """Keeps the program in the package executable: package data is copied without its mode."""

    def run(self):
        super().run()
        for program in PROGRAMS:
            os.chmod(os.path.join(self.build_lib, program), 0o755)


class CopyPrograms(build_scripts):
    """The console command is the program itself, copied byte for byte: the usual script
    handling would read it as text to rewrite a first line that a program does not have."""

    def run(self):
        self.mkpath(self.build_dir)
        for script in self.scripts:
            target = os.path.join(self.build_dir, os.path.basename(script))
            self.copy_file(script, target)
            os.chmod(target, 0o755)


setup(
    scripts=PROGRAMS,
    package_data={"meshconv": ["py.typed", "_bin/*"]},
    cmdclass={"build_py": BuildPy, "build_scripts": CopyPrograms},
)
