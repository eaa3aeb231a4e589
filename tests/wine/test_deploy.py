"""Silent deployment as an administrator's tool runs it.

Another program that maps AIQuillsift.exe for a moment (Explorer or Wine's menu builder
reading its icon, a scanner) must not fail the replace; one that never lets go still
ends in box 3 and exit 1, after the short retry. Two silent setups started together end
as one complete installation without box 3 (AIQ_DEPLOY_PAIRS pairs, default 3). A
PowerShell that exits 0 without saving the shortcut leaves a "passed over" line, not "ok".
Every box is announced in the trace before it shows."""

import os
import re
import shutil
import subprocess
import time
import uuid

import pytest

from rig import HANG, APP_EXE, REPO, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, WINEDEBUG, box_text, trace_lines, trace_lines_once, wait_for

TRACED = {"WINEDEBUG": WINEDEBUG}
PAIRS = int(os.environ.get("AIQ_DEPLOY_PAIRS", "3"))
BLOCKED = re.compile(r"replace (?P<target>.+): blocked, code (?P<code>\d+): .+ \(again in (?P<ms>\d+) ms\)")
HOLD_AFTER_BLOCK = 0.5  # seconds the holder keeps the file once the replace has begun: the scenario itself
REPLACE_FAILED = "couldn't replace " + APP_EXE + " (is AI Quillsift still open?)"
BOX3_WAITS = "box 3: the run waits for an answer, then exit code 1"


def _lines(proc) -> list[str]:
    """The setup's trace so far."""
    return trace_lines_once(proc.err_path.read_text(errors="replace"))


def _state(wine, profile, build) -> list[str]:
    """What a complete installation lacks: files with their sizes, entries, shortcuts."""
    install = profile.unix(profile.install_dir)
    stage = build.dir / "payload-stage"
    lacking = [n for n in build.payload_names()
               if not (install / n).is_file() or (install / n).stat().st_size != (stage / n).stat().st_size]
    if not (install / UNINSTALLER).is_file() or (install / UNINSTALLER).stat().st_size != build.setup_exe.stat().st_size:
        lacking.append(UNINSTALLER)
    lacking += [k for k in [UNINSTALL_KEY, *VERB_KEYS] if wine.reg_query(k) is None]
    lacking += [l for l in (profile.start_menu_programs, profile.desktop)
                if not profile.unix(l + r"\AI Quillsift.lnk").is_file()]
    return lacking


def _drive(wine, boxes, procs) -> list[str]:
    """Waits for every process, pressing the first button of each box; the boxes' texts."""
    shown = []
    while any(p.poll() is None for p in procs):
        box = boxes.find(0.3)
        if box is not None:
            shown.append(box.text)
            box.press(box.buttons[0])
    return shown


@pytest.fixture
def holder(wine, build, profile):
    """Starts holdfile.exe on a file; returns (held path, let go). Let go at the end anyway."""
    started = []

    def hold(win_path):
        release = wine.scratch / f"release-{uuid.uuid4().hex}"
        proc = wine.spawn(build.tool("holdfile"), win_path, wine.winpath(release))
        marker = release.with_name(release.name + ".held")
        wait_for(lambda: marker.exists() or proc.poll() is not None, 60, "the holder to map the file")
        assert marker.exists(), wine.finish(proc).stderr
        started.append((proc, release))
        def let_go():
            release.touch()
            return wine.finish(proc, timeout=HANG)
        return let_go

    yield hold
    for proc, release in started:
        release.touch()
        if proc.poll() is None:
            wine.finish(proc, timeout=HANG)


@pytest.mark.parametrize("lets_go", [True, False], ids=["lets-go-after-the-replace-begins", "never-lets-go"])
def test_a_file_mapped_by_another_program(wine, build, profile, boxes, ps_env, holder, lets_go):
    assert wine.run(build.setup_exe, "/S", env=ps_env, timeout=HANG).returncode == 0
    app = profile.unix(profile.app_exe)
    earlier = app.read_bytes()
    let_go = holder(profile.app_exe)

    with wine.started(build.setup_exe, "/S", env=ps_env, unix_env=TRACED) as proc:
        # The first event of the replace: a retry line, a box, or the run's end.
        wait_for(lambda: proc.poll() is not None or any(BLOCKED.fullmatch(l) or l.startswith("box ")
                                                        for l in _lines(proc)), 120, "the replace to begin")
        began = time.monotonic()
        first = next((l for l in _lines(proc) if BLOCKED.fullmatch(l) or l.startswith("box ")), None)
        assert first and BLOCKED.fullmatch(first), _lines(proc)
        assert BLOCKED.fullmatch(first)["target"] == profile.app_exe, first
        if lets_go:
            time.sleep(HOLD_AFTER_BLOCK)
            assert let_go().returncode == 0
            shown = _drive(wine, boxes, [proc])
            r = wine.finish(proc, timeout=HANG)
            lines = trace_lines(r.stderr)
            assert (r.returncode, shown) == (0, []), lines
            assert "payload: ok" in lines and lines[-1] == "install: done", lines
            assert _state(wine, profile, build) == []
            assert not list(profile.unix(profile.install_dir).glob("*.new"))
        else:
            wait_for(lambda: BOX3_WAITS in _lines(proc) or proc.poll() is not None, 60, "box 3 to be announced")
            announced = time.monotonic() - began
            box = boxes.next(timeout=HANG)
            shown = time.monotonic() - began
            lines = _lines(proc)  # read before the answer: the line came before the box
            assert box.text == box_text(3) + REPLACE_FAILED
            assert lines[-1] == BOX3_WAITS, lines
            assert re.fullmatch(r"payload: failed, code (5|32|33): " + re.escape(REPLACE_FAILED), lines[-2]), lines
            retries = [BLOCKED.fullmatch(l) for l in lines if BLOCKED.fullmatch(l)]
            pauses = [int(m["ms"]) for m in retries]
            # The bound, as the setup itself reports its pauses: growing, about 2 s in all.
            assert len(retries) >= 2 and pauses == sorted(set(pauses)) and sum(pauses) <= 2500, lines
            print(f"box 3 announced {announced:.2f} s and found on screen {shown:.2f} s after the first blocked "
                  f"replace was seen; pauses {pauses}")
            box.press("OK")
            assert wine.finish(proc, timeout=HANG).returncode == 1
            assert let_go().returncode == 0
            # The earlier installation stays as it was.
            assert app.read_bytes() == earlier


def test_two_silent_setups_started_together_show_no_box(wine, build, profile, boxes, ps_env):
    results = []
    for pair in range(PAIRS):
        shutil.rmtree(profile.unix(profile.install_dir), ignore_errors=True)
        runs = [wine.spawn(build.setup_exe, "/S", env=ps_env, unix_env=TRACED) for _ in range(2)]
        shown = _drive(wine, boxes, runs)
        done = [wine.finish(p, timeout=HANG) for p in runs]
        codes = tuple(r.returncode for r in done)
        retried = sum(1 for r in done for l in trace_lines(r.stderr) if BLOCKED.fullmatch(l))
        results.append((pair, codes, shown, _state(wine, profile, build), retried))
    for pair, codes, shown, lacking, retried in results:
        print(f"pair {pair}: exit codes {codes}, boxes {len(shown)}, lacking {lacking}, blocked replaces {retried}")
    print(f"{PAIRS} pairs, {sum(1 for r in results if r[1] == (0, 0) and not r[2] and not r[3])} complete without a box, "
          f"{sum(r[4] for r in results)} blocked replaces retried")
    assert all(codes == (0, 0) and not shown and not lacking for _, codes, shown, lacking, _ in results), results


def test_a_powershell_that_saves_nothing_leaves_the_shortcut_passed_over(wine, build, profile):
    folder = wine.unixpath("C:\\") / "aiq-idle-ps"
    folder.mkdir(exist_ok=True)
    shutil.copy(build.tool("idlepowershell"), folder / "powershell.exe")
    try:
        env = {**profile.env, "PATH": r"C:\aiq-idle-ps;C:\windows\system32;C:\windows"}
        r = wine.run(build.setup_exe, "/S", env=env, timeout=HANG, unix_env=TRACED)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    lines = trace_lines(r.stderr)
    assert r.returncode == 0, lines
    for step in ("start-menu shortcut", "desktop shortcut"):
        assert step + ": passed over, code 0: PowerShell exited 0 but made no shortcut" in lines, lines
        assert step + ": ok" not in lines, lines
    for link in (profile.start_menu_programs, profile.desktop):
        assert not profile.unix(link + r"\AI Quillsift.lnk").exists()
    assert lines[-1] == "install: done", lines


@pytest.mark.parametrize("switch", ["--silent", "/VERYSILENT", "/qn"])
def test_a_switch_of_other_installers_gives_the_confirmation_announced_first(wine, build, profile, boxes, switch):
    with wine.started(build.setup_exe, switch, env=profile.env, unix_env=TRACED) as proc:
        box = boxes.next()
        lines = _lines(proc)  # read before the answer
        assert box.text.startswith(box_text(1).split("\n")[0]), box.text
        assert lines[-1] == "box 1: the run waits for an answer", lines
        box.press("Cancel")
        assert wine.finish(proc, timeout=HANG).returncode == 0
    assert not profile.unix(profile.install_dir).exists()


def test_the_shell_filter_for_administrators_gives_the_trace_as_written(wine, build, profile, ps_env):
    r = wine.run(build.setup_exe, "/S", env=ps_env, timeout=HANG, unix_env=TRACED)
    assert r.returncode == 0
    filtered = subprocess.run(["sh", str(REPO / "scripts" / "trace-filter.sh")], input=r.stderr, capture_output=True,
                              text=True, timeout=30, check=True).stdout.splitlines()
    assert filtered == trace_lines_once(r.stderr), filtered
    assert filtered[0] == "install, silent: " + profile.install_dir and filtered[-1] == "install: done", filtered
