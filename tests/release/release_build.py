"""The built setup of the release checks, and fresh cross builds in throwaway folders.

No conftest.py here: the Wine tests import names from theirs as `conftest`, and a second
module of that name in the same session would shadow it."""

import os
import pathlib
import shutil
import subprocess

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


def copy_source_tree(dest: pathlib.Path) -> pathlib.Path:
    """Copies the repository's files (tracked and new, never ignored ones such as build/)."""
    listing = subprocess.run(
        ["git", "-C", str(REPO_ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout
    for name in sorted(set(filter(None, listing.decode("utf-8").split("\0")))):
        src = REPO_ROOT / name
        if not src.is_file():  # deleted in the work tree but still in the index
            continue
        target = dest / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, target)
    return dest


def build_windows(source: pathlib.Path, build: pathlib.Path, *defines: str,
                  targets=("setup",)) -> subprocess.CompletedProcess:
    """Configures the windows preset into `build` and builds `targets`; returns the configure run."""
    env = dict(os.environ)
    env.pop("CMAKE_BUILD_PARALLEL_LEVEL", None)
    configure = subprocess.run(
        ["cmake", "--preset", "windows", "-B", str(build), *[f"-D{d}" for d in defines]],
        cwd=source, env=env, capture_output=True, text=True)
    if configure.returncode != 0:
        raise AssertionError(f"configure failed:\n{configure.stdout}\n{configure.stderr}")
    built = subprocess.run(["cmake", "--build", str(build), "--target", *targets],
                           cwd=source, env=env, capture_output=True, text=True)
    if built.returncode != 0:
        raise AssertionError(f"build failed:\n{built.stdout}\n{built.stderr}")
    return configure
