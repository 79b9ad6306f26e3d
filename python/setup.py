"""Builds the meshconv wheel of one platform from the tree that packaging/wheel.cmake lays out:
this folder, the program in scripts/, meshconv/_version.py and a setup.cfg that names the
platform tag. The metadata is in pyproject.toml; this file only places the program."""

import os
from pathlib import Path

from setuptools import Distribution, setup

try:
    from setuptools.command.build_scripts import build_scripts
except ImportError:  # setuptools before 69 takes it from its distutils
    from distutils.command.build_scripts import build_scripts
try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1: the wheel package's
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
PROGRAMS = sorted(p.relative_to(HERE).as_posix() for p in (HERE / "scripts").iterdir())


class CopyPrograms(build_scripts):
    """The console command is the program itself, copied byte for byte: the usual script
    handling would read it as text to rewrite a first line that a program does not have. It is
    the wheel's only copy of the program; meshconv.program_path() finds it where it is installed."""

    def run(self):
        self.mkpath(self.build_dir)
        for script in self.scripts:
            target = os.path.join(self.build_dir, os.path.basename(script))
            self.copy_file(script, target)
            os.chmod(target, 0o755)


class BinaryDistribution(Distribution):
    """The package comes with machine code (the program): a platform's distribution, installed
    into the platform's library folder (WHEEL: Root-Is-Purelib: false)."""

    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    """A wheel of one platform for any Python 3: py3-none-PLATFORM, not tied to one interpreter's
    ABI, since the program runs on its own."""

    def get_tag(self):
        return self.python_tag, "none", self.plat_name.lower().replace("-", "_").replace(".", "_")


setup(
    scripts=PROGRAMS,
    package_data={"meshconv": ["py.typed"]},
    distclass=BinaryDistribution,
    cmdclass={"build_scripts": CopyPrograms, "bdist_wheel": PlatformWheel},
)
