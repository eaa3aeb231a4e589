"""Shared fixtures of the release checks: where the built setup executable lies."""

import os
import pathlib

import pytest

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def build_dir() -> pathlib.Path:
    path = pathlib.Path(os.environ.get("AIQ_BUILD_DIR", "build/windows"))
    if not path.is_absolute():
        path = REPO_ROOT / path
    return path


@pytest.fixture(scope="session")
def setup_exe(build_dir) -> pathlib.Path:
    exe = build_dir / "AIQuillsift-Setup.exe"
    if not exe.is_file():
        pytest.fail(f"{exe} is missing: build the windows preset first (or set AIQ_BUILD_DIR)")
    return exe


@pytest.fixture(scope="session")
def cache_settings(build_dir) -> dict:
    """The build's cache entries, NAME -> value, so the checks follow the maker's settings."""
    settings = {}
    for line in (build_dir / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith(("#", "//")) or "=" not in line or ":" not in line.split("=", 1)[0]:
            continue
        key, value = line.split("=", 1)
        settings[key.split(":", 1)[0]] = value
    return settings
