"""The real setup executable chooses its flow from its switches and its own file name.
The first box tells which flow runs; silent runs show none."""

import shutil
import time

import pytest

from rig import HANG, UNINSTALLER, box_text

INSTALL_FIRST = box_text(1).split("\n")[0]
REMOVE_FIRST = box_text(7).split("\n")[0]

# (file name the executable is copied to, arguments, first words of the first box)
INTERACTIVE = [
    ("AIQuillsift-Setup.exe", [], INSTALL_FIRST),
    ("AIQuillsift-Setup.exe", ["-quiet"], INSTALL_FIRST),
    ("AIQuillsift-Setup.exe", ["-uninstall"], INSTALL_FIRST),
    ("AIQuillsift-Setup.exe", ["--s"], INSTALL_FIRST),
    ("AIQuillsift-Setup.exe", ["/sx", "uninstall", "quiet"], INSTALL_FIRST),
    ("uninstall/setup.exe", [], INSTALL_FIRST),
    ("AIQuillsift-Setup.exe", ["/uninstall"], REMOVE_FIRST),
    ("AIQuillsift-Setup.exe", ["--UnInstall", "--uninstall"], REMOVE_FIRST),
    (UNINSTALLER, [], REMOVE_FIRST),
    ("MyUnInStAlLer.exe", [], REMOVE_FIRST),
    ("setup-UNINSTALL.EXE", [], REMOVE_FIRST),
]

# Silent runs do real work in the fresh profile; the install and uninstall flow tests
# check what they leave behind. Here only the mode: nothing is asked. (uninstalls, exe name, args)
SILENT = [
    (False, "AIQuillsift-Setup.exe", ["/S"]),
    (False, "AIQuillsift-Setup.exe", ["-s"]),
    (False, "AIQuillsift-Setup.exe", ["/QUIET"]),
    (False, "AIQuillsift-Setup.exe", ["--Quiet"]),
    (False, "AIQuillsift-Setup.exe", ["/s", "/S"]),
    (True, UNINSTALLER, ["/S"]),
    (True, "AIQuillsift-Setup.exe", ["--uninstall", "-s"]),
    (True, "AIQuillsift-Setup.exe", ["--quiet", "/uninstall"]),
]
# The only boxes a silent run may show: the install flow's two fatal failures.
FATAL_FIRST = (box_text(2), box_text(3))


def copy_setup(build, tmp_path, name):
    target = tmp_path / name
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(build.setup_exe, target)
    return target


@pytest.mark.parametrize("name,args,first", INTERACTIVE, ids=[f"{n} {' '.join(a)}" for n, a, _ in INTERACTIVE])
def test_interactive_flow_is_chosen_and_cancel_exits_0(wine, build, boxes, profile, tmp_path, name, args, first):
    exe = copy_setup(build, tmp_path, name)
    proc = wine.spawn(exe, *args, env=profile.env)
    box = boxes.next()
    assert box.text.startswith(first + "\n"), box.text
    box.press("Cancel")
    assert wine.finish(proc, timeout=HANG).returncode == 0
    # Cancel at the first question ends the run: nothing more is asked.
    boxes.none(0.5)


@pytest.mark.parametrize("uninstalls,name,args", SILENT, ids=[f"{n} {' '.join(a)}" for _, n, a in SILENT])
def test_silent_run_asks_nothing(wine, build, boxes, profile, tmp_path, uninstalls, name, args):
    exe = copy_setup(build, tmp_path, name)
    proc = wine.spawn(exe, *args, env=profile.env)
    # A box holds the run open, so watch for one until the run ends by itself.
    deadline = time.monotonic() + HANG
    while proc.poll() is None:
        assert time.monotonic() < deadline, "silent run did not end"
        box = boxes.find(0.5)
        if box is None:
            continue
        # A fatal install failure is reported even in silent mode (then exit 1); whether
        # the silent install succeeds is the install flow tests' concern.
        assert not uninstalls and box.text.startswith(FATAL_FIRST), f"silent run asked: {box.text!r}"
        box.press("OK")
        assert wine.finish(proc, timeout=HANG).returncode == 1
        return
    assert wine.finish(proc).returncode == 0
