"""The Windows builds the rig runs: the setup and the test tools of one build folder, and
fresh cross builds in folders of a test's own."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
SETUP_EXE = "AIQuillsift-Setup.exe"


def _missing(message: str):
    # Inside pytest a missing file fails the test with this message alone; a script stops.
    pytest = sys.modules.get("pytest")
    if pytest is not None:
        pytest.fail(message, pytrace=False)
    raise FileNotFoundError(message)


class Build:
    def __init__(self, directory: Path):
        self.dir = Path(directory)

    @classmethod
    def from_env(cls) -> "Build":
        """$AIQ_BUILD_DIR (default build/windows), relative to the repository root."""
        directory = Path(os.environ.get("AIQ_BUILD_DIR", "build/windows"))
        if not directory.is_absolute():
            directory = REPO / directory
        return cls(directory.resolve())

    @property
    def setup_exe(self) -> Path:
        return self._require(self.dir / SETUP_EXE)

    def tool(self, name: str) -> Path:
        return self._require(self.dir / f"{name}.exe")

    def has(self, name: str) -> bool:
        return (self.dir / f"{name}.exe").is_file()

    def payload_names(self) -> list[str]:
        """The names of the files the setup carries, in the table's order (payload.json,
        written by the packer)."""
        listing = self._require(self.dir / "payload.json")
        return [f["name"] for f in json.loads(listing.read_text(encoding="utf-8"))["files"]]

    def settings(self) -> dict[str, str]:
        """The build's cache entries, NAME -> value, so that checks follow the maker's settings."""
        settings = {}
        for line in (self.dir / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
            if line.startswith(("#", "//")) or "=" not in line or ":" not in line.split("=", 1)[0]:
                continue
            key, value = line.split("=", 1)
            settings[key.split(":", 1)[0]] = value
        return settings

    def _require(self, path: Path) -> Path:
        if not path.is_file():
            _missing(
                f"{path.name} is missing from the Windows build {self.dir}: build it first "
                f"(cmake --preset windows -B <dir> && cmake --build <dir>, AIQ_BUILD_DIR=<dir>)"
            )
        return path


def copy_source_tree(dest: Path) -> Path:
    """Copies the repository's files (tracked and new, never ignored ones such as build/)."""
    listing = subprocess.run(
        ["git", "-C", str(REPO), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout
    for name in sorted(set(filter(None, listing.decode("utf-8").split("\0")))):
        src = REPO / name
        if not src.is_file():  # deleted in the work tree but still in the index
            continue
        target = dest / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(src, target)
    return dest


def build_windows(source: Path, directory: Path, *defines: str,
                  targets=("setup",)) -> subprocess.CompletedProcess:
    """Configures the windows preset of `source` into `directory` and builds `targets`;
    returns the configure run (its output tells what the build was set to do)."""
    env = dict(os.environ)
    env.pop("CMAKE_BUILD_PARALLEL_LEVEL", None)
    configure = subprocess.run(
        ["cmake", "--preset", "windows", "-B", str(directory), *[f"-D{d}" for d in defines]],
        cwd=source, env=env, capture_output=True, text=True)
    if configure.returncode != 0:
        raise AssertionError(f"configure failed:\n{configure.stdout}\n{configure.stderr}")
    built = subprocess.run(["cmake", "--build", str(directory), "--target", *targets],
                           cwd=source, env=env, capture_output=True, text=True)
    if built.returncode != 0:
        raise AssertionError(f"build failed:\n{built.stdout}\n{built.stderr}")
    return configure
