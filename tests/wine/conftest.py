"""Fixtures of the Wine end-to-end tests over the rig in rig/: the Windows build, one Wine
prefix on its own Xvfb display per pytest session, fresh user profiles and a driver of
message boxes.

See README.md in this folder for the API."""

from __future__ import annotations

import pytest

import rig.box_table
from rig import (  # noqa: F401 (the tests import these names from here)
    REPO,
    SETUP_EXE,
    UNINSTALL_KEY,
    VERB_KEYS,
    VERB_TYPES,
    Box,
    box_style,
    box_text,
    Boxes,
    Build,
    confirmation,
    MessageBoxCall,
    Profile,
    Unavailable,
    Wine,
    messagebox_calls,
    run_captured,
    wait_for,
)

BOXES = rig.box_table.table()
CAPTION = rig.box_table.caption()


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


@pytest.fixture
def boxes(wine, build):
    b = Boxes(wine, build)
    yield b
    # A box left open by a failing test must not be taken for the next test's.
    b.close_all()
