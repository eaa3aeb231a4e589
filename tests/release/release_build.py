"""Fresh cross builds of the setup in throwaway folders, for the release checks."""

import os
import pathlib
import shutil
import subprocess

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]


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
