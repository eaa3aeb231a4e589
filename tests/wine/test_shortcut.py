"""Shortcuts made through the real adapter (shortcuttool.exe make) with a stand-in
powershell.exe that checks the command line and script and saves the .lnk through
IShellLinkW; shortcuttool.exe read reads it back."""

from __future__ import annotations

import base64
import itertools
import shutil

import pytest

DESCRIPTION = "Find and remove hidden code from ChatGPT text and images"
QUOTES = "'\u2018\u2019\u201a\u201b"
_folders = itertools.count(1)


def literal(text: str) -> str:
    return "'" + "".join(c + c if c in QUOTES else c for c in text) + "'"


def expected_script(link, target, work, icon, description) -> str:
    return (
        f"$s = (New-Object -ComObject WScript.Shell).CreateShortcut({literal(link)}); "
        f"$s.TargetPath = {literal(target)}; $s.WorkingDirectory = {literal(work)}; "
        f"$s.IconLocation = {literal(icon + ',0')}; $s.Description = {literal(description)}; $s.Save()"
    )


class StandIn:
    """One copy of the stand-in in a fresh folder; it records every start beside itself."""

    def __init__(self, wine, build, label):
        self.win = rf"C:\aiq-{label}-{next(_folders)}"
        self.unix = wine.unixpath("C:\\") / self.win[3:]
        self.unix.mkdir()
        shutil.copy(build.tool("powershell"), self.unix / "powershell.exe")

    def runs(self) -> list[str]:
        f = self.unix / "runs.txt"
        return f.read_text(encoding="utf-8").splitlines() if f.exists() else []

    def remove(self):
        shutil.rmtree(self.unix, ignore_errors=True)


@pytest.fixture
def stand_in(wine, build):
    made = []

    def make(label="ps"):
        s = StandIn(wine, build, label)
        made.append(s)
        return s

    yield make
    for s in made:
        s.remove()


@pytest.fixture
def tool(wine, build):
    exe = build.tool("shortcuttool")

    def make(link, target, icon, description, path, **kw):
        return wine.run(exe, "make", "--path", path, link, target, icon, description, **kw)

    def read(link):
        r = wine.run(exe, "read", link)
        assert r.returncode == 0, r.stdout + r.stderr
        return r.stdout.split("\n")[:5]

    return make, read


# Wine keeps a link's target in the ANSI code page as well, where U+201B has no place,
# so that character is tried in the description only.
@pytest.mark.parametrize(
    "name, description",
    [("O'Neil", DESCRIPTION), ("O\u2019Neil", DESCRIPTION), ("a$b `c \u201aq", "\u2018x\u201b $y `n ' $(z)")],
)
def test_shortcut_saved_where_and_as_asked(wine, profile, stand_in, tool, name, description):
    make, read = tool
    ps = stand_in()
    base = rf"{profile.root}\{name}"
    folder = rf"{base}\Programs\AI Quillsift"
    target = rf"{folder}\AIQuillsift.exe"
    link = rf"{base}\Desktop\AI Quillsift.lnk"
    profile.unix(base).mkdir()
    for sub in (r"\Desktop", r"\Programs\AI Quillsift"):
        (profile.unix(base) / sub.strip("\\").replace("\\", "/")).mkdir(parents=True)
    profile.unix(target).write_bytes(b"MZ")

    r = make(link, target, target, description, rf"{ps.win};C:\windows\system32")
    assert (r.returncode, r.stdout.strip()) == (0, "ok"), r.stderr

    script = expected_script(link, target, folder, target, description)
    utf16 = script.encode("utf-16-le")
    assert (ps.unix / "script.bin").read_bytes() == utf16
    assert ps.runs() == [
        "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand "
        + base64.b64encode(utf16).decode()
    ]
    # STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW, SW_HIDE, the null device (a character
    # device) on all three handles.
    startup = dict(kv.split("=") for kv in (ps.unix / "startup.txt").read_text().split())
    assert int(startup["flags"], 16) & 0x101 == 0x101
    assert startup["show"] == "0"
    assert (startup["in"], startup["out"], startup["err"]) == ("2", "2", "2")

    assert profile.unix(link).is_file()
    assert read(link) == [target, folder, target, "0", description]

    # Made again over the existing file: rewritten, and still a success.
    r = make(link, target, target, "second", rf"{ps.win}")
    assert (r.returncode, r.stdout.strip()) == (0, "ok")
    assert read(link)[4] == "second"


def test_planted_powershell_in_current_folder_is_never_run(wine, profile, stand_in, tool):
    make, read = tool
    planted, real = stand_in("planted"), stand_in("real")
    link = rf"{profile.desktop}\AI Quillsift.lnk"
    # Empty, "." and relative entries would all reach the current folder.
    relative = planted.win[3:]
    path = rf";.;.\;{relative};C:{relative};{real.win}"
    r = make(link, r"C:\A\app.exe", r"C:\A\app.exe", "d", path, cwd=planted.win)
    assert (r.returncode, r.stdout.strip()) == (0, "ok"), r.stderr
    assert planted.runs() == []
    assert len(real.runs()) == 1
    assert read(link)[:4] == [r"C:\A\app.exe", r"C:\A", r"C:\A\app.exe", "0"]


def test_no_powershell_on_path_is_a_failure_without_a_process(wine, profile, stand_in, tool):
    make, _ = tool
    planted = stand_in("planted")
    link = rf"{profile.desktop}\AI Quillsift.lnk"
    r = make(link, r"C:\A\app.exe", r"C:\A\app.exe", "d", r"C:\nowhere;.;" + planted.win[3:], cwd=planted.win)
    assert r.returncode == 1
    assert r.stdout.strip() == "powershell.exe not found on PATH"
    assert planted.runs() == []
    assert not profile.unix(link).exists()


def test_failing_script_is_a_failure(wine, profile, stand_in, tool):
    make, _ = tool
    ps = stand_in()
    link = rf"{profile.root}\NoSuchFolder\AI Quillsift.lnk"  # the script cannot save there
    r = make(link, r"C:\A\app.exe", r"C:\A\app.exe", "d", ps.win)
    assert r.returncode == 1
    assert r.stdout.strip() == "powershell.exe exited with code 5"
    assert len(ps.runs()) == 1
