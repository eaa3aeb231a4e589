"""The setup in a hostile world, under Wine with the real cmd.exe: environment text that
the command processor would rewrite, the delayed removal's exact command line and
environment, an install run straight after an uninstall, a disk that fills up while the
uninstaller is written, and a huge running-instance record."""

import os
import shutil
import subprocess

import pytest

from rig import HANG, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, box_text, response, wait_for

REMOVED = box_text(9)
# /d: no AutoRun; the folder named relative to the command's current folder, renamed
# away before it is looked at, then removed or given its name back
DELAYED_COMMAND = ('cmd.exe /d /c ping -n 3 127.0.0.1 >nul & rmdir /s /q "AI Quillsift.removed" 2>nul & '
                   'ren "AI Quillsift" "AI Quillsift.removed" && if exist "AI Quillsift.removed\\AIQuillsift.exe" '
                   '(ren "AI Quillsift.removed" "AI Quillsift") else rmdir /s /q "AI Quillsift.removed"')


@pytest.fixture
def t_folder(wine):
    """C:\\t, for profiles whose folders are named by hostile environment text."""
    unix = wine.unixpath("C:\\") / "t"
    unix.mkdir(exist_ok=True)
    yield unix
    shutil.rmtree(unix, ignore_errors=True)





def installed_keys(wine):
    return {k: wine.reg_query(k) for k in (UNINSTALL_KEY, *VERB_KEYS, *(k + r"\command" for k in VERB_KEYS))}


def test_percent_signs_in_local_app_data_reach_no_other_folder(wine, build, profile, boxes, ps_env, t_folder):
    local = r"C:\t\p%X%q\Local"
    install_dir = local + r"\Programs\AI Quillsift"
    # what cmd.exe would make of the path with X expanded: a folder the setup never made
    keep = wine.unixpath(r"C:\t\pvictimq\Local\Programs\AI Quillsift\keep.txt")
    keep.parent.mkdir(parents=True)
    keep.write_text("mine")
    env = {**ps_env, "LOCALAPPDATA": local, "X": "victim"}

    assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
    assert (wine.unixpath(install_dir) / UNINSTALLER).is_file()
    proc = wine.spawn(install_dir + "\\" + UNINSTALLER, env=env, cwd=install_dir)
    boxes.next().press("OK")
    boxes.next().press("No")
    box = boxes.next()
    assert box.text == REMOVED
    box.press("OK")
    assert wine.finish(proc).returncode == 0

    wait_for(lambda: not wine.unixpath(install_dir).exists(), what="the install folder to go")
    assert wine.unixpath(local + r"\Programs").is_dir()
    assert keep.read_text() == "mine"


def test_quote_in_local_app_data_ends_no_quoting(wine, build, profile, boxes, ps_env, t_folder):
    local = r'C:\t\docs" "C:\t\L2'
    mine = t_folder / "docs" / "mine.txt"
    mine.parent.mkdir()
    mine.write_text("mine")
    env = {**ps_env, "LOCALAPPDATA": local}

    # No Windows folder name holds a quote: the install folder cannot be made.
    proc = wine.spawn(build.setup_exe, "/S", env=env)
    box = boxes.next()
    assert box.text.startswith(box_text(2)), box.text
    box.press("OK")
    assert wine.finish(proc).returncode == 1

    assert wine.run(build.setup_exe, "/uninstall", "/S", env=env, timeout=HANG).returncode == 0
    wine.wait_ended("cmd.exe", "the delayed removal")
    boxes.none(0.5)
    assert mine.read_text() == "mine"
    assert sorted(p.name for p in t_folder.iterdir()) == ["docs"]


def test_delayed_command_line_and_environment(wine, build, profile, ps_env):
    """Read from a stand-in cmd.exe first on PATH: Wine's own cmd ignores AutoRun and
    NoDefaultCurrentDirectoryInExePath, so only what it is given can be checked here."""
    spy = wine.unixpath("C:\\") / "aiq-cmdspy"
    spy.mkdir(exist_ok=True)
    try:
        shutil.copy(build.tool("cmdspy"), spy / "cmd.exe")
        env = {**ps_env, "AIQ_MARK": "the setup's own"}
        env["PATH"] = r"C:\aiq-cmdspy;" + env["PATH"]
        assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
        # started from inside the install folder, as from Explorer
        uninstaller = profile.uninstaller
        assert wine.run(uninstaller, "/S", env=env, cwd=profile.install_dir, timeout=HANG).returncode == 0
        record = wait_for(lambda: (spy / "cmdspy.txt").is_file() and (spy / "cmdspy.txt"), what="the stand-in's record")
        wine.wait_ended("cmd.exe", "the stand-in")  # its record written whole and closed
        line, cwd, *environment = record.read_text(encoding="utf-8").split("\n")
        assert line == DELAYED_COMMAND
        assert cwd.lower() == "cwd=" + (profile.local + r"\Programs").lower()
        named = [e for e in environment if e.split("=", 1)[0].lower() == "nodefaultcurrentdirectoryinexepath"]
        assert named == ["NoDefaultCurrentDirectoryInExePath=1"]
        assert "AIQ_MARK=the setup's own" in environment  # the rest is the setup's environment
        assert profile.unix(profile.install_dir).is_dir()  # the stand-in removed nothing
    finally:
        shutil.rmtree(spy, ignore_errors=True)


def test_install_straight_after_an_uninstall_stays_whole(wine, build, profile, boxes, ps_env):
    env = dict(ps_env)
    install = profile.unix(profile.install_dir)
    assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
    # as a deployment script does: the quiet uninstall, then at once the new setup
    assert wine.run(profile.uninstaller, "/S", env=env, timeout=HANG).returncode == 0
    assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
    wine.wait_ended("cmd.exe", "the delayed removal")

    assert sorted(p.name for p in install.iterdir()) == sorted(build.payload_names() + [UNINSTALLER])
    assert (install / UNINSTALLER).read_bytes() == build.setup_exe.read_bytes()
    keys = installed_keys(wine)
    assert len(keys) == 13 and all(v is not None for v in keys.values()), [k for k, v in keys.items() if v is None]
    assert profile.unix(profile.start_menu_programs + r"\AI Quillsift.lnk").is_file()
    assert profile.unix(profile.desktop + r"\AI Quillsift.lnk").is_file()


PAGE = 4096


def pages(size: int) -> int:
    return -(-size // PAGE)


@pytest.fixture
def small_programs_disk(profile):
    """A tmpfs at the profile's AppData\\Local\\Programs; .resize(free_bytes) leaves that
    much room beside what is stored."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    folder = profile.unix(profile.local + r"\Programs")
    folder.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", str(folder)], capture_output=True, text=True)
    if r.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {r.stderr.strip()}")

    class Disk:
        path = folder

        @staticmethod
        def resize(free_bytes: int) -> None:
            st = os.statvfs(folder)
            used = (st.f_blocks - st.f_bfree) * st.f_frsize
            subprocess.run(["mount", "-o", f"remount,size={used + pages(free_bytes) * PAGE}", str(folder)], check=True)
            st = os.statvfs(folder)
            assert st.f_bavail * st.f_frsize == pages(free_bytes) * PAGE

    yield Disk
    subprocess.run(["umount", str(folder)], check=True)


def test_disk_full_while_the_uninstaller_is_written_keeps_the_earlier_one(
        wine, build, profile, boxes, ps_env, small_programs_disk):
    env = dict(ps_env)
    install = profile.unix(profile.install_dir)
    assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
    earlier = build.tool("loadplain").read_bytes()  # a small executable stands for an older uninstaller
    setup_size = build.setup_exe.stat().st_size
    assert len(earlier) < setup_size // 2
    (install / UNINSTALLER).write_bytes(earlier)
    # Room for the payload files' fresh copies, all written before any replaces its
    # target. The earlier installation's files were empty, so replacing them frees
    # nothing and leaves no room for the uninstaller, whatever the sizes of setup and
    # payload.
    fresh_copies = sum(pages((install / name).stat().st_size) * PAGE for name in build.payload_names())
    for name in build.payload_names():
        (install / name).write_bytes(b"")
    small_programs_disk.resize(fresh_copies)

    r = wine.run(build.setup_exe, "/S", env=env, timeout=HANG)
    assert r.returncode == 0
    boxes.none(0.5)
    assert (install / UNINSTALLER).read_bytes() == earlier
    assert sorted(p.name for p in install.iterdir()) == sorted(build.payload_names() + [UNINSTALLER])
    # the failure was passed over: the rest of the installation is there
    assert all(v is not None for v in installed_keys(wine).values())
    assert profile.unix(profile.start_menu_programs + r"\AI Quillsift.lnk").is_file()


def test_fresh_install_on_a_disk_with_room_for_the_payload_only_fails_with_a_box(
        wine, build, profile, boxes, ps_env, small_programs_disk):
    env = dict(ps_env)
    install = profile.unix(profile.install_dir)
    # the payload's sizes, from an install that is then taken away whole
    assert wine.run(build.setup_exe, "/S", env=env, timeout=HANG).returncode == 0
    payload = sum(pages((install / name).stat().st_size) * PAGE for name in build.payload_names())
    shutil.rmtree(install)
    wine.reg_delete_many([UNINSTALL_KEY, *VERB_KEYS])
    for link in (profile.start_menu_programs, profile.desktop):
        profile.unix(link + r"\AI Quillsift.lnk").unlink()
    # Not a page left once the payload is in: the uninstaller cannot be written, whatever its size.
    small_programs_disk.resize(payload)

    proc = wine.spawn(build.setup_exe, "/S", env=env)
    box = boxes.next()
    assert box.text.startswith(box_text(3) + "couldn't write the uninstaller"), box.text
    box.press("OK")
    assert wine.finish(proc).returncode == 1
    # the payload went in; no entry points at a missing uninstaller, no shortcut at it
    assert sorted(p.name for p in install.iterdir()) == sorted(build.payload_names())
    assert all(v is None for v in installed_keys(wine).values())
    assert not profile.unix(profile.start_menu_programs + r"\AI Quillsift.lnk").exists()


RECORD_SIZE = 200 * 1024 * 1024
BOUND = 1024 * 1024  # the most of a record that the probe reads
SLACK = 256 * 1024


def test_huge_record_is_not_open_and_is_read_only_to_the_bound(wine, build, profile, endpoints):
    # A live endpoint and a record that would name it if it were read to its end.
    endpoint = endpoints(lambda raw: response(200))
    record = profile.unix(profile.record)
    record.parent.mkdir(parents=True)
    head = b'{"URL":"%s","Token":"' % endpoint.url.encode()
    with open(record, "wb") as f:
        f.write(head)
        block = b"a" * (1024 * 1024)
        for _ in range(RECORD_SIZE // len(block)):
            f.write(block)
        f.write(b'"}')
    r = wine.run(build.tool("pingtool"), "probemem", env=profile.env, timeout=HANG)
    assert r.returncode in (0, 1), (r.returncode, r.stdout, r.stderr)
    result, elapsed, resident, peak_before, peak_after = map(int, r.stdout.split())
    print(f"200 MB record: {elapsed} ms, resident {resident} before, peak {peak_before} -> {peak_after}")
    assert result == 0
    assert endpoint.connections == 0
    # The probe holds the bound and one byte more; Wine's working set is Linux's
    # resident set, which the kernel counts only roughly (in batches of pages).
    assert peak_after - resident <= BOUND + SLACK
