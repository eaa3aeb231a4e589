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

from rig import APP_EXE, HANG, REPO, UNINSTALLER, UNINSTALL_KEY, VERB_KEYS, WINEDEBUG, box_text, trace_lines, wait_for

# the repository's texts beside a large application
TEXTS = sorted(p.name for p in (REPO / "payload").iterdir() if p.is_file() and p.name != APP_EXE)
PAYLOAD = [APP_EXE, *TEXTS]
# When to start the install after the uninstaller returned, as parts of the time its delayed
# removal takes on this machine (measured first: about 2 s unloaded, longer under load), so
# that the starts fall before, into and after its rename whatever the machine's pace.
MOMENTS = [0.0, 0.25, 0.45, 0.5, 0.55, 0.75, 1.0, 1.25]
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
    # The machine's pace: how long the delayed removal takes after the uninstaller returned.
    assert wine.run(large_setup, "/S", env=env, timeout=HANG).returncode == 0
    assert wine.run(profile.uninstaller, "/S", env=env, timeout=HANG).returncode == 0
    returned = time.monotonic()
    wine.wait_ended("cmd.exe", "the delayed removal")
    window = time.monotonic() - returned
    assert not profile.unix(profile.install_dir).exists(), "the delayed removal left the folder"
    print(f"the delayed removal ended {window:.2f} s after the uninstaller returned")
    for rep in range(repeats):
        for part in MOMENTS:
            moment = part * window
            # an installation to remove, complete
            r = wine.run(large_setup, "/S", env=env, timeout=HANG)
            assert r.returncode == 0 and not complete(wine, profile, large_setup), complete(wine, profile, large_setup)

            assert wine.run(profile.uninstaller, "/S", env=env, timeout=HANG).returncode == 0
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
            code = wine.finish(proc, timeout=HANG).returncode
            wine.wait_ended("cmd.exe", "the delayed removal")

            lacking = complete(wine, profile, large_setup)
            if code == 0 and not lacking and shown is None:
                outcomes[(part, "complete")] += 1
            elif code == 1 and shown is not None and shown.startswith((box_text(2), box_text(3))):
                outcomes[(part, "exit 1 with a box")] += 1
            else:
                outcomes[(part, "broken")] += 1
                bad.append((f"{moment:.2f} s", code, shown, lacking))
    for part in MOMENTS:
        print(f"start {part * window:.2f} s after the uninstaller: " +
              ", ".join(f"{what} {outcomes[(part, what)]}" for what in ("complete", "exit 1 with a box", "broken")))
    assert not bad, bad


# --- runs that meet -------------------------------------------------------------------

MEET_REPEATS = int(os.environ.get("AIQ_MEET_REPEATS", "2"))
UNINSTALL_AFTER = [0.0, 0.4, 1.0, 2.0, 3.0]  # seconds after the install started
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
        wine, build, profile, boxes, ps_env, meet_setup):
    env = ps_env
    payload = _payload_of(build, meet_setup)
    outcomes = Counter()
    bad = []
    for rep in range(MEET_REPEATS):
        for after in UNINSTALL_AFTER:
            if _state(wine, profile, meet_setup, payload)[0] != "complete":
                assert wine.run(meet_setup, "/S", env=env, timeout=HANG).returncode == 0
            assert _state(wine, profile, meet_setup, payload) == ("complete", [])
            started = time.monotonic()
            setup = wine.spawn(meet_setup, "/S", env=env, unix_env=TRACED)
            time.sleep(max(0.0, started + after - time.monotonic()))
            uninstaller = wine.spawn(profile.uninstaller, "/S", env=env, unix_env=TRACED)
            shown = _drive(wine, boxes, [setup, uninstaller])
            installed = wine.finish(setup, timeout=HANG)
            uninstalled = wine.finish(uninstaller, timeout=HANG)
            install_code, uninstall_code = installed.returncode, uninstalled.returncode
            # judged once the delayed removal has acted, however long the machine took
            wine.wait_ended("cmd.exe", "the delayed removal")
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
        wine, build, profile, boxes, ps_env):
    env = ps_env
    setup = build.setup_exe
    payload = _payload_of(build, setup)
    assert wine.run(setup, "/S", env=env, timeout=HANG).returncode == 0
    leftover = profile.unix(profile.install_dir + ".removed")
    leftover.mkdir()
    for i in range(LEFTOVER_FILES):
        (leftover / f"{i:05}.txt").write_bytes(b"x")

    assert wine.run(profile.uninstaller, "/S", env=env, timeout=HANG).returncode == 0
    wait_for(lambda: not leftover.exists() or sum(1 for _ in leftover.iterdir()) < LEFTOVER_FILES,
             what="the leftover to begin to shrink")
    install = wine.spawn(setup, "/S", env=env)
    shown = _drive(wine, boxes, [install])
    assert wine.finish(install, timeout=HANG).returncode == 0 and not shown, shown
    still_there = leftover.exists()
    wine.wait_ended("cmd.exe", "the delayed removal")
    assert not leftover.exists(), "the delayed removal left the leftover"
    print(f"leftover still there when the install ended: {still_there}")
    assert _state(wine, profile, setup, payload) == ("complete", [])


def test_two_setups_started_together_end_as_one_installation(wine, build, profile, boxes, ps_env):
    env = ps_env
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
            runs = (wine.finish(first, timeout=HANG), wine.finish(second, timeout=HANG))
            codes = tuple(r.returncode for r in runs)
            failures = [t for t in shown if t.startswith((box_text(2), box_text(3)))]
            state = _state(wine, profile, setup, payload)
            results.append(("silent and interactive" if interactive else "two silent", codes, failures, state,
                            [trace_lines(r.stderr) for r in runs]))
    for r in results:
        print(r[:4])
    assert all(codes == (0, 0) and not failures and state == ("complete", []) for _, codes, failures, state, _ in results), results
