"""The setup's trace under Wine: a silent install whose shortcut, registry write or
uninstaller copy fails still exits 0 (those steps are passed over), and each such failure
leaves its line, with the Windows code, in the debug output (OutputDebugStringW, which
Wine prints on stderr: Wine 8 on its warn+seh channel, newer ones also on debugstr)."""

import re
import shutil

import pytest

from rig import HANG, WINEDEBUG, trace_lines

VERB_KEY = r"Software\Classes\SystemFileAssociations\image\shell\AIQuillsift"


def no_start_menu_folder(wine, build, profile, env, boxes):
    shutil.rmtree(profile.unix(profile.start_menu_programs))
    return None


def volatile_verb_key(wine, build, profile, env, boxes):
    # Windows creates no lasting key below a volatile one: the verb's command key fails.
    assert wine.run(build.tool("regtool"), "volatile", VERB_KEY).returncode == 0
    return None


def running_uninstaller(wine, build, profile, env, boxes):
    # A first install, then its uninstaller held open at its confirmation: a running
    # program's file cannot be replaced.
    assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
    proc = wine.spawn(profile.uninstaller, env=env)
    box = boxes.next()
    return lambda: (box.press("Cancel"), wine.finish(proc))


# (obstacle, the line it must leave)
CASES = [
    (no_start_menu_folder, r"start-menu shortcut: passed over, code 0: powershell\.exe exited with code 5"),
    (volatile_verb_key, r"registry key " + re.escape(VERB_KEY) + r"\\command: passed over, code 1021: regwrite .+"),
    (running_uninstaller, r"uninstaller: passed over, code 5: .+"),
]


@pytest.mark.parametrize("obstacle, line", CASES, ids=[c[0].__name__ for c in CASES])
def test_a_passed_over_failure_leaves_its_line(wine, build, profile, boxes, ps_env, obstacle, line):
    env = ps_env
    release = obstacle(wine, build, profile, env, boxes)
    try:
        r = wine.run(build.setup_exe, "/S", env=env, timeout=HANG, unix_env={"WINEDEBUG": WINEDEBUG})
    finally:
        if release:
            release()
    lines = trace_lines(r.stderr)
    assert r.returncode == 0, lines
    assert lines[0] == "install, silent: " + profile.install_dir, lines
    assert "install folder: ok" in lines and "payload: ok" in lines, lines
    assert [l for l in lines if re.fullmatch(line, l)], lines
    assert len([l for l in lines if ": passed over, " in l]) == 1, lines
    assert lines[-1] == "install: done", lines
