"""An install started while the delayed removal of an uninstall is still to come, as a
deployment script upgrades: the quiet uninstall, then the new setup at once. With a
large payload the install is still filling the folder when the removal fires. Whatever
the moment, the install either leaves a complete installation and exits 0, or shows a
box and exits 1; never 0 over something missing.

The large setup is built once into a folder beside the build under test (stored, so
that the build takes no packing time) and kept there; AIQ_RACE_SETUP names a setup
built otherwise (a packed one, say) to run instead. AIQ_RACE_REPEATS sets how often
each moment is tried (default 1)."""

import os
import pathlib
import platform
import random
import shutil
import subprocess
import time
from collections import Counter

import pytest

from rig import APP_EXE, REPO, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, box_text

# the repository's texts beside a large application
TEXTS = sorted(p.name for p in (REPO / "payload").iterdir() if p.is_file() and p.name != APP_EXE)
PAYLOAD = [APP_EXE, *TEXTS]
MOMENTS = [0.0, 0.5, 0.9, 1.0, 1.1, 1.5, 2.0, 2.5]  # seconds after the uninstaller returned
SETTLE = 10.0  # seconds after the uninstaller returned: the removal long done
LARGE = 104 << 20  # bytes of the application file: four blocks of the default size


def _make_payload(folder: pathlib.Path) -> None:
    """Incompressible-ish and the same every time, so that a kept build stays up to date."""
    exe = folder / APP_EXE
    if exe.is_file() and exe.stat().st_size == LARGE:
        return
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(14)
    chunk = 1 << 16
    with open(exe, "wb") as f:
        for _ in range(LARGE // chunk):
            f.write(rng.randbytes(chunk * 3 // 4) + bytes(chunk // 4))
    for name in TEXTS:
        shutil.copy(REPO / "payload" / name, folder / name)


@pytest.fixture(scope="module")
def large_setup(build) -> pathlib.Path:
    if os.environ.get("AIQ_RACE_SETUP"):
        return pathlib.Path(os.environ["AIQ_RACE_SETUP"])
    # One build folder per system: the Debian 13 root runs these tests on the same checkout
    # at the same time, with a toolchain whose objects this one cannot link.
    where = build.dir.parent / f"{build.dir.name}-race-{platform.freedesktop_os_release().get('VERSION_CODENAME', 'host')}"
    _make_payload(where / "payload")
    env = {k: v for k, v in os.environ.items() if k != "CMAKE_BUILD_PARALLEL_LEVEL"}
    for cmd in (["cmake", "--preset", "windows", "-B", str(where / "build"), f"-DAIQ_PAYLOAD_DIR={where / 'payload'}",
                 "-DAIQ_PAYLOAD_COMPRESSION=none"],
                ["cmake", "--build", str(where / "build"), "--target", "setup", "--parallel", "4"]):
        r = subprocess.run(cmd, cwd=REPO, env=env, capture_output=True, text=True)
        assert r.returncode == 0, f"{cmd}\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}"
    setup = where / "build" / "AIQuillsift-Setup.exe"
    assert setup.stat().st_size > LARGE
    return setup


def complete(wine, profile, setup: pathlib.Path) -> list[str]:
    """What a complete installation lacks: files (with their sizes), values, shortcuts."""
    install = profile.unix(profile.install_dir)
    lacking = []
    for name in PAYLOAD + [UNINSTALLER]:
        if not (install / name).is_file():
            lacking.append(name)
    if (install / UNINSTALLER).is_file() and (install / UNINSTALLER).stat().st_size != setup.stat().st_size:
        lacking.append(UNINSTALLER + " (size)")
    if (install / APP_EXE).is_file() and (install / APP_EXE).stat().st_size != LARGE:
        lacking.append(APP_EXE + " (size)")
    keys = [UNINSTALL_KEY, *VERB_KEYS, *(k + r"\command" for k in VERB_KEYS)]
    lacking += [k for k in keys if wine.reg_query(k) is None]
    for link in (profile.start_menu_programs, profile.desktop):
        if not profile.unix(link + r"\AI Quillsift.lnk").is_file():
            lacking.append(link + r"\AI Quillsift.lnk")
    return lacking


def test_install_racing_the_delayed_removal_never_ends_with_0_over_a_broken_installation(
        wine, profile, boxes, ps_env, large_setup):
    env = ps_env
    repeats = int(os.environ.get("AIQ_RACE_REPEATS", "1"))
    outcomes = Counter()
    bad = []
    for rep in range(repeats):
        for moment in MOMENTS:
            # an installation to remove, complete
            r = wine.run(large_setup, "/S", env=env, timeout=120)
            assert r.returncode == 0 and not complete(wine, profile, large_setup), complete(wine, profile, large_setup)

            assert wine.run(profile.uninstaller, "/S", env=env, timeout=60).returncode == 0
            returned = time.monotonic()
            time.sleep(max(0.0, returned + moment - time.monotonic()))
            proc = wine.spawn(large_setup, "/S", env=env)
            box = None
            while proc.poll() is None:
                box = boxes.find(0.5)
                if box is not None:
                    break
            shown = box.text if box else None
            if box:
                box.press("OK")
            code = wine.finish(proc, timeout=120).returncode
            time.sleep(max(0.0, returned + SETTLE - time.monotonic()))

            lacking = complete(wine, profile, large_setup)
            if code == 0 and not lacking and shown is None:
                outcomes[(moment, "complete")] += 1
            elif code == 1 and shown is not None and shown.startswith((box_text(2), box_text(3))):
                outcomes[(moment, "exit 1 with a box")] += 1
            else:
                outcomes[(moment, "broken")] += 1
                bad.append((moment, code, shown, lacking))
    for moment in MOMENTS:
        print(f"start {moment:.1f} s after the uninstaller: " +
              ", ".join(f"{what} {outcomes[(moment, what)]}" for what in ("complete", "exit 1 with a box", "broken")))
    assert not bad, bad
