"""Fixtures of the Wine and release tests over the rig in wine/rig/: the Windows build, one
Wine prefix on its own Xvfb display per pytest session, fresh user profiles, a driver of
message boxes, loopback endpoints, and prefixes for builds of a test's own.

Tests import the rig's other names from `rig`, never from here. See wine/README.md."""

from __future__ import annotations

import contextlib
import shutil
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent / "wine"))

from rig import Boxes, Build, Endpoint, Profile, Unavailable, Wine  # noqa: E402


@pytest.fixture(scope="session")
def build() -> Build:
    return Build.from_env()


@pytest.fixture(scope="session")
def wine(build, tmp_path_factory):
    w = Wine(tmp_path_factory.mktemp("wine"), build)
    try:
        with w:
            yield w
    except Unavailable as missing:
        pytest.skip(str(missing))


@pytest.fixture
def profile(wine):
    p = Profile(wine)
    p.create()
    yield p
    p.clean()


@pytest.fixture(scope="session")
def ps_folder(wine, build):
    """The tests' PowerShell stand-in (Wine's own does nothing) in a folder of its own, as a
    Windows path; it fails (exit 5) where a link's folder is missing."""
    unix = wine.unixpath("C:\\") / "aiq-ps"
    unix.mkdir(exist_ok=True)
    shutil.copy(build.tool("powershell"), unix / "powershell.exe")
    yield r"C:\aiq-ps"
    shutil.rmtree(unix, ignore_errors=True)


@pytest.fixture
def ps_env(profile, ps_folder):
    """The profile's environment with the stand-in first on PATH, then Windows' own folders."""
    return {**profile.env, "PATH": ps_folder + r";C:\windows\system32;C:\windows"}


@pytest.fixture
def boxes(wine, build):
    b = Boxes(wine, build)
    yield b
    # A box left open by a failing test must not be taken for the next test's.
    b.close_all()


@pytest.fixture
def endpoints():
    """endpoints(answer) -> a live Endpoint; all of them close after the test."""
    made: list[Endpoint] = []

    def make(answer) -> Endpoint:
        e = Endpoint(answer)
        made.append(e)
        return e

    yield make
    for e in made:
        e.close()


@pytest.fixture
def wine_for(tmp_path):
    """A prefix of its own for a build the test made itself, for one with block:

        with wine_for(Build(directory)) as wine: ...
    """
    @contextlib.contextmanager
    def start(build: Build):
        try:
            with Wine(tmp_path / "wine", build) as w:
                yield w
        except Unavailable as missing:
            pytest.skip(str(missing))

    return start
