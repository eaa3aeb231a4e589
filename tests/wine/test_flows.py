"""The real setup under Wine, end to end: installing and uninstalling for a fresh user
profile, with the sample application as payload and the tests' PowerShell stand-in
first on PATH (Wine's own powershell.exe does nothing)."""

import re
import socket
import time

import pytest

from rig import HANG, APP_EXE, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, box_text, confirmation, wait_for

STILL_OPEN = box_text(6)

CLOSING = box_text(5)


def _listening(port: int) -> bool:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False



class Machine:
    """One user's view: the profile, its environment with the stand-in on PATH, and
    what the setup left behind."""

    def __init__(self, wine, build, profile, env):
        self.wine, self.build, self.profile, self.env = wine, build, profile, env
        self.payload = build.payload_names()
        self.install = profile.unix(profile.install_dir)
        self.start_link = profile.unix(profile.start_menu_programs + r"\AI Quillsift.lnk")
        self.desktop_link = profile.unix(profile.desktop + r"\AI Quillsift.lnk")
        self.record = profile.unix(profile.record)
        self.settings = profile.unix(profile.roaming + r"\Venmoor\AI Quillsift")
        self.window_data = profile.unix(profile.local + r"\Venmoor\AI Quillsift\Window")

    def setup(self, *args, spawn=False, exe=None, cwd=None):
        exe = exe or self.build.setup_exe
        if spawn:
            return self.wine.spawn(exe, *args, env=self.env, cwd=cwd)
        return self.wine.run(exe, *args, env=self.env, cwd=cwd, timeout=HANG)

    def uninstaller(self):
        return self.profile.uninstaller

    def files(self):
        return sorted(p.name for p in self.install.iterdir()) if self.install.exists() else None

    def keys(self):
        return {k: self.wine.reg_query(k) for k in (UNINSTALL_KEY, *VERB_KEYS, *(k + r"\command" for k in VERB_KEYS))}

    def start_app(self):
        proc = self.wine.spawn(self.profile.app_exe, env=self.env)
        wait_for(self.record.exists, what="the application's record")
        # its endpoint answers a moment after the record is written
        port = int(wait_for(lambda: re.search(r"127\.0\.0\.1:(\d+)", self.record.read_text(errors="replace")),
                            what="the record's address").group(1))
        wait_for(lambda: _listening(port), what="the application's endpoint")
        return proc

    def close_app(self):
        self.wine.kill_image(APP_EXE)
        self.wine.wait_ended(APP_EXE, "the application to end")


@pytest.fixture
def machine(wine, build, profile, ps_env):
    m = Machine(wine, build, profile, ps_env)
    yield m
    wine.kill_image(APP_EXE)


def assert_installed(m, desktop):
    assert m.files() == sorted(m.payload + [UNINSTALLER])
    assert (m.install / UNINSTALLER).read_bytes() == m.build.setup_exe.read_bytes()
    keys = m.keys()
    assert all(v is not None for v in keys.values()), [k for k, v in keys.items() if v is None]
    entry = keys[UNINSTALL_KEY]
    assert entry["QuietUninstallString"] == ("REG_SZ", f'"{m.uninstaller()}" /S')
    assert entry["InstallLocation"] == ("REG_SZ", m.profile.install_dir)
    size = sum(p.stat().st_size for p in m.install.iterdir())
    assert entry["EstimatedSize"] == ("REG_DWORD", size // 1024)
    assert m.start_link.exists()
    assert m.desktop_link.exists() == desktop


# ------------------------------------------------------------------------- install


def test_interactive_install_then_a_second_one(machine, boxes):
    m = machine
    proc = m.setup(spawn=True)
    box = boxes.next()
    assert (box.text, box.buttons, box.icon, box.default) == (
        confirmation(m.profile.install_dir), ["OK", "Cancel"], "information", "OK")
    box.press("OK")
    box = boxes.next()
    assert (box.text, box.buttons, box.icon, box.default) == (
        box_text(4), ["Yes", "No"], "question", "Yes")
    box.press("Yes")
    box = boxes.next()
    assert (box.text, box.buttons, box.icon) == (CLOSING, ["Yes", "No"], "information")
    box.press("Yes")
    assert m.wine.finish(proc).returncode == 0
    assert_installed(m, desktop=True)
    wait_for(m.record.exists, what="the started application's record")
    m.close_app()

    # a second run names the installation it replaces
    proc = m.setup(spawn=True)
    box = boxes.next()
    assert box.text == confirmation(m.profile.install_dir, replacing=True)
    box.press("Cancel")
    assert m.wine.finish(proc).returncode == 0


def test_interactive_install_without_desktop_shortcut_or_start(machine, boxes):
    m = machine
    proc = m.setup(spawn=True)
    boxes.next().press("OK")
    boxes.next().press("No")
    boxes.next().press("No")
    assert m.wine.finish(proc).returncode == 0
    assert_installed(m, desktop=False)
    time.sleep(1)
    assert not m.record.exists()


def test_cancel_at_the_confirmation_changes_nothing(machine, boxes):
    m = machine
    proc = m.setup(spawn=True)
    boxes.next().press("Cancel")
    assert m.wine.finish(proc).returncode == 0
    assert m.files() is None
    assert m.wine.reg_query(UNINSTALL_KEY) is None
    assert not m.start_link.exists()


@pytest.mark.parametrize("switch", ["/S", "-s", "/quiet", "--quiet", "/QuIeT", "--QUIET", "-S"])
def test_silent_install(machine, boxes, switch):
    m = machine
    r = m.setup(switch)
    assert r.returncode == 0
    boxes.none(0.5)
    assert_installed(m, desktop=True)
    assert not m.record.exists(), "a silent install starts nothing"


def test_silent_install_while_the_application_runs(machine, boxes):
    m = machine
    assert m.setup("/S").returncode == 0
    before = {name: (m.install / name).read_bytes() for name in m.payload}
    m.start_app()
    proc = m.setup("/S", spawn=True)
    box = boxes.next()
    assert (box.text, box.buttons, box.icon) == (
        box_text(3) + "couldn't replace AIQuillsift.exe (is AI Quillsift still open?)",
        ["OK"], "error")
    box.press("OK")
    assert m.wine.finish(proc).returncode == 1
    assert (m.install / "AIQuillsift.exe.new").exists()
    assert {name: (m.install / name).read_bytes() for name in m.payload} == before


def test_damaged_setup_keeps_the_earlier_installation(machine, boxes, build, tmp_path):
    """One byte flipped inside the packed payload of a copy of the setup, as a broken
    download would have it: the setup says so and changes nothing that is installed."""
    m = machine
    assert m.setup("/S").returncode == 0
    before = {p.name: p.read_bytes() for p in m.install.iterdir()}
    image = bytearray(build.setup_exe.read_bytes())
    blob = (build.dir / "generated" / "payload" / "payload.bin").read_bytes()
    at = image.find(blob[:4096])
    assert at > 0 and image[at:at + len(blob)] == blob
    image[at + len(blob) // 2] ^= 0x10
    damaged = tmp_path / "AIQuillsift-Setup.exe"
    damaged.write_bytes(image)

    proc = m.setup("/S", spawn=True, exe=damaged)
    box = boxes.next()
    assert (box.text, box.buttons, box.icon) == (
        box_text(3) + "this setup file is damaged; please download it again", ["OK"], "error")
    box.press("OK")
    assert m.wine.finish(proc).returncode == 1
    assert {p.name: p.read_bytes() for p in m.install.iterdir()} == before


@pytest.mark.parametrize("args", [["/S"], []], ids=["silent", "interactive"])
def test_file_where_the_install_folder_should_be(machine, boxes, args):
    m = machine
    m.install.parent.mkdir(parents=True, exist_ok=True)
    m.install.write_text("in the way")
    proc = m.setup(*args, spawn=True)
    if not args:
        boxes.next().press("OK")
    box = boxes.next()
    assert (box.text, box.buttons, box.icon) == (
        box_text(2) + f"mkdir {m.profile.install_dir}: not a directory",
        ["OK"], "error")
    box.press("OK")
    assert m.wine.finish(proc).returncode == 1
    assert m.install.read_text() == "in the way"


def test_interactive_install_waits_for_the_open_application(machine, boxes):
    m = machine
    assert m.setup("/S").returncode == 0
    stamp = {p.name: p.stat().st_mtime_ns for p in m.install.iterdir()}
    m.start_app()
    proc = m.setup(spawn=True)
    boxes.next().press("OK")
    box = boxes.next()
    assert (box.text, box.buttons, box.icon, box.default) == (STILL_OPEN, ["OK", "Cancel"], "warning", "OK")
    box.press("OK")  # still open: asked again
    box = boxes.next()
    assert box.text == STILL_OPEN
    box.press("Cancel")
    assert m.wine.finish(proc).returncode == 0
    assert {p.name: p.stat().st_mtime_ns for p in m.install.iterdir()} == stamp


# ----------------------------------------------------------------------- uninstall


def test_installed_programs_list_and_quiet_uninstall_string(machine, wine, build, boxes):
    m = machine
    assert m.setup("/S").returncode == 0
    listed = wine.run("uninstaller", "--list")
    assert "AI Quillsift" in listed.stdout + listed.stderr  # Wine 10 lists on stderr
    r = wine.run(build.tool("rawrun"), "--entry", "QuietUninstallString", env=m.env)
    assert r.returncode == 0
    boxes.none(0.5)
    assert all(v is None for v in m.keys().values())
    assert not m.start_link.exists() and not m.desktop_link.exists()
    wait_for(lambda: not m.install.exists(), what="the install folder to go")


def make_app_data(m):
    m.settings.mkdir(parents=True, exist_ok=True)
    (m.settings / "settings.json").write_text("{}")
    (m.settings / "other.txt").write_text("keep")
    (m.window_data / "sub").mkdir(parents=True, exist_ok=True)
    (m.window_data / "sub" / "state.bin").write_bytes(b"w")
    # left behind by an application that has ended: nothing listens there
    m.record.write_text('{"URL":"http://127.0.0.1:9","Token":"x"}')


@pytest.mark.parametrize("answer", ["No", "Yes", "Enter"])
def test_interactive_uninstall_from_inside_the_install_folder(machine, boxes, answer):
    delete_settings = answer == "Yes"
    m = machine
    assert m.setup("/S").returncode == 0
    make_app_data(m)
    # started as the list of installed apps would, with the install folder as current folder
    proc = m.setup(spawn=True, exe=m.uninstaller(), cwd=m.profile.install_dir)
    box = boxes.next()
    assert (box.text, box.buttons, box.icon, box.default) == (
        box_text(7), ["OK", "Cancel"], "question", "OK")
    box.press("OK")
    box = boxes.next()
    assert (box.text, box.buttons, box.icon, box.default) == (
        box_text(8), ["Yes", "No"], "question", "No")
    box.enter() if answer == "Enter" else box.press(answer)
    box = boxes.next()
    assert (box.text, box.buttons, box.icon) == (
        box_text(9), ["OK"], "information")
    assert all(v is None for v in m.keys().values())
    assert m.files() == [UNINSTALLER]
    time.sleep(3)  # longer than the delayed command's two seconds: it must not have started yet
    assert m.files() == [UNINSTALLER]
    box.press("OK")
    assert m.wine.finish(proc).returncode == 0
    wait_for(lambda: not m.install.exists(), what="the install folder to go")

    assert (m.settings / "settings.json").exists() != delete_settings
    assert m.window_data.exists() != delete_settings
    assert (m.settings / "other.txt").exists()
    assert m.record.exists()


def test_cancel_at_the_removal_confirmation_changes_nothing(machine, boxes):
    m = machine
    assert m.setup("/S").returncode == 0
    proc = m.setup(spawn=True, exe=m.uninstaller())
    boxes.next().press("Cancel")
    assert m.wine.finish(proc).returncode == 0
    assert_installed(m, desktop=True)


def test_uninstalling_twice(machine, boxes):
    m = machine
    assert m.setup("/S").returncode == 0
    assert m.setup("/uninstall", "/S").returncode == 0
    wait_for(lambda: not m.install.exists(), what="the install folder to go")
    # again, interactively, with the switch from the setup file elsewhere
    proc = m.setup("--uninstall", spawn=True)
    boxes.next().press("OK")
    boxes.next().press("No")
    box = boxes.next()
    assert box.text == box_text(9)
    box.press("OK")
    assert m.wine.finish(proc).returncode == 0
    assert m.setup("--uninstall", "-s").returncode == 0
    boxes.none(0.5)


def test_setup_writes_nothing_to_standard_output_or_error(wine, build, profile, boxes):
    # Started straight from the shell, Wine hands the program the shell's own output
    # handles; the setup must leave both empty. (Wine's own profile here: the launcher
    # would not pass the handles on.)
    for args in (["/S"], ["/uninstall", "/S"]):
        r = wine.run(build.setup_exe, *args)
        assert (r.returncode, r.stdout, r.stderr) == (0, "", ""), args
    boxes.none(0.5)
