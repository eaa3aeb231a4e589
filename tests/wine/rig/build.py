"""The Windows build the rig runs: the setup and the test tools of one build folder."""

from __future__ import annotations

import os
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

    def _require(self, path: Path) -> Path:
        if not path.is_file():
            _missing(
                f"{path.name} is missing from the Windows build {self.dir}: build it first "
                f"(cmake --preset windows -B <dir> && cmake --build <dir>, AIQ_BUILD_DIR=<dir>)"
            )
        return path
