"""An install started while the delayed removal of an uninstall is still to come, as a
deployment script upgrades: the quiet uninstall, then the new setup at once. With a
large payload the install is still filling the folder when the removal fires. Whatever
the moment, the install either leaves a complete installation and exits 0, or shows a
box and exits 1; never 0 over something missing.

The large setup is built once into a folder beside the build under test (stored, so
that the build takes no packing time) and kept there; AIQ_RACE_SETUP names a setup
built otherwise (a packed one, say) to run instead. AIQ_RACE_REPEATS sets how often
each moment is tried (default 1).

Two setup runs that meet (an install and the installed uninstaller, two installs, an
install and a delayed removal busy with a large leftover) end as one complete
installation or as one cleanly removed, each run with its true exit code.
AIQ_MEET_REPEATS sets how often each meeting is tried (default 2)."""

import os
import pathlib
import platform
import random
import shutil
import subprocess
import time
from collections import Counter

import pytest

from rig import REPO, UNINSTALL_KEY, VERB_KEYS, WINEDEBUG, box_text, trace_lines, wait_for

PAYLOAD = ["AIQuillsift.exe", "License Agreement.txt", "Read Me.txt", "THIRD-PARTY-NOTICES.txt"]
UNINSTALLER = "Uninstall AI Quillsift.exe"
MOMENTS = [0.0, 0.5, 0.9, 1.0, 1.1, 1.5, 2.0, 2.5]  # seconds after the uninstaller returned
SETTLE = 10.0  # seconds after the uninstaller returned: the removal long done
LARGE = 104 << 20  # bytes of the application file: four blocks of the default size


def _make_payload(folder: pathlib.Path) -> None:
    """Incompressible-ish and the same every time, so that a kept build stays up to date."""
    exe = folder / "AIQuillsift.exe"
    if exe.is_file() and exe.stat().st_size == LARGE:
        return
    folder.mkdir(parents=True, exist_ok=True)
    rng = random.Random(14)
    chunk = 1 << 16
    with open(exe, "wb") as f:
        for _ in range(LARGE // chunk):
            f.write(rng.randbytes(chunk * 3 // 4) + bytes(chunk // 4))
    for name in PAYLOAD[1:]:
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


@pytest.fixture(scope="module")
def ps_folder(wine, build):
    unix = wine.unixpath("C:\\") / "aiq-race-ps"
    unix.mkdir(exist_ok=True)
    shutil.copy(build.tool("powershell"), unix / "powershell.exe")
    yield r"C:\aiq-race-ps"
    shutil.rmtree(unix, ignore_errors=True)


def complete(wine, profile, setup: pathlib.Path) -> list[str]:
    """What a complete installation lacks: files (with their sizes), values, shortcuts."""
    install = profile.unix(profile.install_dir)
    lacking = []
    for name in PAYLOAD + [UNINSTALLER]:
        if not (install / name).is_file():
            lacking.append(name)
    if (install / UNINSTALLER).is_file() and (install / UNINSTALLER).stat().st_size != setup.stat().st_size:
        lacking.append(UNINSTALLER + " (size)")
    if (install / "AIQuillsift.exe").is_file() and (install / "AIQuillsift.exe").stat().st_size != LARGE:
        lacking.append("AIQuillsift.exe (size)")
    keys = [UNINSTALL_KEY, *VERB_KEYS, *(k + r"\command" for k in VERB_KEYS)]
    lacking += [k for k in keys if wine.reg_query(k) is None]
    for link in (profile.start_menu_programs, profile.desktop):
        if not profile.unix(link + r"\AI Quillsift.lnk").is_file():
            lacking.append(link + r"\AI Quillsift.lnk")
    return lacking


def test_install_racing_the_delayed_removal_never_ends_with_0_over_a_broken_installation(
        wine, profile, boxes, ps_folder, large_setup):
    env = {**profile.env, "PATH": ps_folder + r";C:\windows\system32;C:\windows"}
    repeats = int(os.environ.get("AIQ_RACE_REPEATS", "1"))
    outcomes = Counter()
    bad = []
    for rep in range(repeats):
        for moment in MOMENTS:
            # an installation to remove, complete
            r = wine.run(large_setup, "/S", env=env, timeout=120)
            assert r.returncode == 0 and not complete(wine, profile, large_setup), complete(wine, profile, large_setup)

            assert wine.run(profile.install_dir + "\\" + UNINSTALLER, "/S", env=env, timeout=60).returncode == 0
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


# --- runs that meet -------------------------------------------------------------------

MEET_REPEATS = int(os.environ.get("AIQ_MEET_REPEATS", "2"))
UNINSTALL_AFTER = [0.0, 0.4, 1.0, 2.0, 3.0]  # seconds after the install started
REMOVAL_DONE = 6.0  # seconds after the uninstaller ended: the delayed command has acted
LEFTOVER_FILES = 2000
TRACED = {"WINEDEBUG": WINEDEBUG}  # the runs' trace on standard error, for a failure's report


def _payload_of(build, setup: pathlib.Path) -> pathlib.Path:
    """The folder the setup under test carries: the stage of the default build, or the
    large build's own payload folder."""
    if setup == build.setup_exe:
        return build.dir / "payload-stage"
    return setup.parent.parent / "payload"


def _state(wine, profile, setup: pathlib.Path, payload: pathlib.Path) -> tuple[str, list[str]]:
    """("complete", []) when every file (with its size), value, shortcut and the
    uninstaller are there; ("gone", []) when none is; else ("broken", what is wrong)."""
    install = profile.unix(profile.install_dir)
    found = {}  # what -> "ok", "absent" or "wrong size"

    def file(path: pathlib.Path, size: int):
        return "absent" if not path.exists() else "ok" if path.is_file() and path.stat().st_size == size else "wrong size"

    for name in PAYLOAD:
        found[name] = file(install / name, (payload / name).stat().st_size)
    found[UNINSTALLER] = file(install / UNINSTALLER, setup.stat().st_size)
    for key in [UNINSTALL_KEY, *VERB_KEYS, *(k + r"\command" for k in VERB_KEYS)]:
        found[key] = "ok" if wine.reg_query(key) is not None else "absent"
    for link in (profile.start_menu_programs, profile.desktop):
        path = link + r"\AI Quillsift.lnk"
        found[path] = "ok" if profile.unix(path).is_file() else "absent"
    if all(v == "ok" for v in found.values()):
        return "complete", []
    if all(v == "absent" for v in found.values()):
        return "gone", []
    return "broken", [f"{k}: {v}" for k, v in found.items() if v != "ok"]


def _drive(wine, boxes, procs, answer=None) -> list[str]:
    """Waits for every process, answering each box on the way (answer(text) names the
    button; OK by default); returns the texts of the boxes shown."""
    shown = []
    while any(p.poll() is None for p in procs):
        box = boxes.find(0.3)
        if box is None:
            continue
        shown.append(box.text)
        box.press((answer and answer(box.text)) or box.buttons[0])
    return shown


@pytest.fixture(params=["default", "large"])
def meet_setup(request, build):
    return build.setup_exe if request.param == "default" else request.getfixturevalue("large_setup")


def test_an_uninstaller_started_during_an_install_ends_complete_or_cleanly_gone(
        wine, build, profile, boxes, ps_folder, meet_setup):
    env = {**profile.env, "PATH": ps_folder + r";C:\windows\system32;C:\windows"}
    payload = _payload_of(build, meet_setup)
    outcomes = Counter()
    bad = []
    for rep in range(MEET_REPEATS):
        for after in UNINSTALL_AFTER:
            if _state(wine, profile, meet_setup, payload)[0] != "complete":
                assert wine.run(meet_setup, "/S", env=env, timeout=180).returncode == 0
            assert _state(wine, profile, meet_setup, payload) == ("complete", [])
            started = time.monotonic()
            setup = wine.spawn(meet_setup, "/S", env=env, unix_env=TRACED)
            time.sleep(max(0.0, started + after - time.monotonic()))
            uninstaller = wine.spawn(profile.install_dir + "\\" + UNINSTALLER, "/S", env=env, unix_env=TRACED)
            shown = _drive(wine, boxes, [setup, uninstaller])
            installed = wine.finish(setup, timeout=180)
            uninstalled = wine.finish(uninstaller, timeout=60)
            install_code, uninstall_code = installed.returncode, uninstalled.returncode
            ended = time.monotonic()
            state, detail = _state(wine, profile, meet_setup, payload)
            while state != "gone" and time.monotonic() < ended + REMOVAL_DONE:
                time.sleep(0.25)
                state, detail = _state(wine, profile, meet_setup, payload)
            outcome = f"{state}, install {install_code}, uninstall {uninstall_code}" + (", a box" if shown else "")
            outcomes[(after, outcome)] += 1
            # exit 0 from the install with its folder missing is one way to be broken
            if state == "broken" or shown or uninstall_code != 0 or install_code != 0:
                bad.append((after, outcome, shown, detail, trace_lines(installed.stderr), trace_lines(uninstalled.stderr)))
    for after in UNINSTALL_AFTER:
        print(f"{meet_setup.name} ({meet_setup.stat().st_size} bytes), uninstaller {after:.1f} s after the install: " +
              "; ".join(f"{n}x {o}" for (a, o), n in sorted(outcomes.items()) if a == after))
    assert not bad, bad


def test_an_install_in_the_window_of_a_delayed_removal_busy_with_a_leftover_stays(
        wine, build, profile, boxes, ps_folder):
    env = {**profile.env, "PATH": ps_folder + r";C:\windows\system32;C:\windows"}
    setup = build.setup_exe
    payload = _payload_of(build, setup)
    assert wine.run(setup, "/S", env=env, timeout=90).returncode == 0
    leftover = profile.unix(profile.install_dir + ".removed")
    leftover.mkdir()
    for i in range(LEFTOVER_FILES):
        (leftover / f"{i:05}.txt").write_bytes(b"x")

    assert wine.run(profile.install_dir + "\\" + UNINSTALLER, "/S", env=env, timeout=60).returncode == 0
    wait_for(lambda: not leftover.exists() or sum(1 for _ in leftover.iterdir()) < LEFTOVER_FILES, 30,
             "the leftover to begin to shrink")
    started = time.monotonic()
    install = wine.spawn(setup, "/S", env=env)
    shown = _drive(wine, boxes, [install])
    assert wine.finish(install, timeout=90).returncode == 0 and not shown, shown
    still_there = leftover.exists()
    wait_for(lambda: not leftover.exists(), 90, "the delayed removal to remove the leftover")
    time.sleep(max(2.0, started + 15 - time.monotonic()))
    print(f"leftover still there when the install ended: {still_there}")
    assert _state(wine, profile, setup, payload) == ("complete", [])


def test_two_setups_started_together_end_as_one_installation(wine, build, profile, boxes, ps_folder):
    env = {**profile.env, "PATH": ps_folder + r";C:\windows\system32;C:\windows"}
    setup = build.setup_exe
    payload = _payload_of(build, setup)
    questions = {box_text(4): "Yes", box_text(5): "No"}

    def answer(text):
        if text.startswith(box_text(1)):
            return "OK"
        return questions.get(text)

    results = []
    for rep in range(MEET_REPEATS):
        for interactive in (False, True):
            first = wine.spawn(setup, *(() if interactive else ("/S",)), env=env, unix_env=TRACED)
            second = wine.spawn(setup, "/S", env=env, unix_env=TRACED)
            shown = _drive(wine, boxes, [first, second], answer)
            runs = (wine.finish(first, timeout=90), wine.finish(second, timeout=90))
            codes = tuple(r.returncode for r in runs)
            failures = [t for t in shown if t.startswith((box_text(2), box_text(3)))]
            state = _state(wine, profile, setup, payload)
            results.append(("silent and interactive" if interactive else "two silent", codes, failures, state,
                            [trace_lines(r.stderr) for r in runs]))
    for r in results:
        print(r[:4])
    assert all(codes == (0, 0) and not failures and state == ("complete", []) for _, codes, failures, state, _ in results), results
