"""Fixtures of the Wine end-to-end tests: the Windows build, one Wine prefix on its own
Xvfb display per pytest session, fresh user profiles and a driver of message boxes.

See README.md in this folder for the API."""

from __future__ import annotations

import itertools
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable

import pytest

REPO = Path(__file__).resolve().parents[2]


def build_dir() -> Path:
    directory = Path(os.environ.get("AIQ_BUILD_DIR", "build/windows"))
    return (directory if directory.is_absolute() else REPO / directory).resolve()


def _box_table() -> dict:
    """The setup's box table, as the Windows build writes it out (boxes.json)."""
    path = build_dir() / "boxes.json"
    if not path.is_file():
        raise pytest.UsageError(f"{path} is missing: build the Windows preset first (AIQ_BUILD_DIR=<dir>)")
    return json.loads(path.read_text(encoding="utf-8"))


BOXES = _box_table()
CAPTION = BOXES["caption"]


def box_text(number: int) -> str:
    """The fixed text of box 1..9; boxes 2 and 3: the head their error's text follows."""
    return BOXES["boxes"][str(number)]["text"]


def box_style(number: int) -> int:
    return BOXES["boxes"][str(number)]["style"]


def confirmation(install_dir: str, replacing: bool = False) -> str:
    """Box 1 as shown for an install folder."""
    parts = BOXES["confirmInstall"]
    return (box_text(1) + (parts["replaces"] if replacing else "") + parts["where"] + install_dir
            + parts["tail"])


SETUP_EXE = "AIQuillsift-Setup.exe"

# Registry keys the setup writes; every profile removes them again at teardown.
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\AIQuillsift"
VERB_TYPES = ("image", "text", ".docx", ".md", ".html", ".webp")
VERB_KEYS = tuple(rf"HKCU\Software\Classes\SystemFileAssociations\{t}\shell\AIQuillsift" for t in VERB_TYPES)



def run_captured(cmd, *, env, cwd, timeout, text=True) -> subprocess.CompletedProcess:
    """subprocess.run with capture, but through files and waiting on the process itself:
    Wine may start a long-lived helper (a desktop or service process) that inherits the
    output handles, so waiting for the pipes' end could outlast the program by far."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
        out.seek(0)
        err.seek(0)
        o, e = out.read(), err.read()
    if text:  # as subprocess.run(text=True) gives it: universal newlines
        o, e = (x.decode(errors="replace").replace("\r\n", "\n").replace("\r", "\n") for x in (o, e))
    return subprocess.CompletedProcess(cmd, proc.returncode, o, e)



def wait_for(predicate, seconds=20.0, what="condition"):
    """Polls until predicate gives something true and returns it; fails after seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")

# ---------------------------------------------------------------------------- build


class Build:
    def __init__(self, directory: Path):
        self.dir = directory

    @property
    def setup_exe(self) -> Path:
        return self._require(self.dir / SETUP_EXE)

    def tool(self, name: str) -> Path:
        return self._require(self.dir / f"{name}.exe")

    def has(self, name: str) -> bool:
        return (self.dir / f"{name}.exe").is_file()

    def _require(self, path: Path) -> Path:
        if not path.is_file():
            pytest.fail(
                f"{path.name} is missing from the Windows build {self.dir}: build it first "
                f"(cmake --preset windows -B <dir> && cmake --build <dir>, AIQ_BUILD_DIR=<dir>)",
                pytrace=False,
            )
        return path


@pytest.fixture(scope="session")
def build() -> Build:
    return Build(build_dir())


# ----------------------------------------------------------------------------- wine


@dataclass
class MessageBoxCall:
    """One MessageBoxW call seen in a relay trace. text is None for a null pointer;
    Wine shortens long strings in the trace, so compare texts with care."""

    owner: int
    text: str | None
    caption: str | None
    style: int


_RELAY_CALL = re.compile(r"Call user32\.MessageBoxW\((?P<args>.*)\) ret=[0-9a-fA-F]+\s*$")
_RELAY_ARG = re.compile(r'\s*(?P<value>[0-9a-fA-F]+)(?: L"(?P<text>(?:[^"\\]|\\.)*)")?\s*(?:,|$)')


def _unescape_debugstr(s: str) -> str:
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\", "0": "\0"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", s[i + 2 : i + 4] or ""):
                out.append(chr(int(s[i + 2 : i + 4], 16)))
                i += 4
                continue
            if n == "u" and re.fullmatch(r"[0-9a-fA-F]{4}", s[i + 2 : i + 6] or ""):
                out.append(chr(int(s[i + 2 : i + 6], 16)))
                i += 6
                continue
            if re.fullmatch(r"[0-9a-fA-F]{4}", s[i + 1 : i + 5] or ""):
                out.append(chr(int(s[i + 1 : i + 5], 16)))
                i += 5
                continue
        out.append(c)
        i += 1
    return "".join(out)


def messagebox_calls(stderr: str) -> list[MessageBoxCall]:
    """The MessageBoxW calls of a run made with relay_messagebox=True, in order."""
    calls = []
    for line in stderr.splitlines():
        m = _RELAY_CALL.search(line)
        if not m:
            continue
        args = [(a.group("value"), a.group("text")) for a in _RELAY_ARG.finditer(m.group("args"))]
        if len(args) != 4:
            raise AssertionError(f"cannot parse relay line: {line}")
        (owner, _), (tptr, text), (_, cap), (style, _) = args
        calls.append(
            MessageBoxCall(
                owner=int(owner, 16),
                text=None if int(tptr, 16) == 0 else _unescape_debugstr(text or ""),
                caption=None if cap is None else _unescape_debugstr(cap),
                style=int(style, 16),
            )
        )
    return calls


_DWORD_TYPES = {"REG_DWORD", "REG_QWORD"}


class Wine:
    def __init__(self, root: Path, build: Build):
        self.root = root
        self.prefix = root / "prefix"
        self.scratch = root / "scratch"
        self.scratch.mkdir(parents=True, exist_ok=True)
        self._build = build
        self._xvfb: subprocess.Popen | None = None
        self.display = ""
        self.env: dict[str, str] = {}

    # -- life cycle

    def start(self) -> None:
        for program in ("wine", "wineserver", "wineboot", "Xvfb"):
            if not shutil.which(program):
                pytest.skip(f"{program} is not installed")
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
            pass_fds=(write_fd,),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not report a display number")
        self.display = f":{number}"

        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        env.update(
            WINEPREFIX=str(self.prefix),
            WINEARCH="win64",
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            DISPLAY=self.display,
            LC_ALL="C.UTF-8",
        )
        env.pop("WAYLAND_DISPLAY", None)
        self.env = env
        # A server kept alive makes every later start quick; it needs the folder first.
        self.prefix.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=30, stdin=subprocess.DEVNULL)
        subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Unmanaged windows: no window manager, no 2 s stall after every box.
        self.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")
        # Only takes effect in runs with WINEDEBUG=+relay.
        self.reg_add(r"HKCU\Software\Wine\Debug", "RelayInclude", "REG_SZ", "user32.MessageBoxW")

    def stop(self) -> None:
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=30, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self._xvfb:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()

    # -- running programs

    def _command(self, exe, args: Iterable[str], env, cwd, relay_messagebox: bool, unix_env):
        exe = str(exe)
        unix = dict(self.env)
        if unix_env:
            unix.update(unix_env)
        if relay_messagebox:
            unix["WINEDEBUG"] = "+relay"
        if env is None and cwd is None:
            return ["wine", exe, *map(str, args)], unix
        for name, value in (env or {}).items():
            if value is None:
                unix[f"AIQ_UNSET_{name}"] = "1"
            else:
                unix[f"AIQ_SET_{name}"] = str(value)
        if cwd is not None:
            unix["AIQ_LAUNCH_CWD"] = str(cwd)
        target = self.winpath(exe) if exe.startswith("/") else exe
        return ["wine", str(self._build.tool("launcher")), target, *map(str, args)], unix

    def run(self, exe, *args, env=None, cwd=None, timeout=60, relay_messagebox=False, unix_env=None):
        """Runs a Windows program to its end. env: Windows variables to set (None as a
        value removes one); cwd: the program's Windows current folder. Returns a
        CompletedProcess whose returncode is the Windows exit code."""
        cmd, unix = self._command(exe, args, env, cwd, relay_messagebox, unix_env)
        try:
            return run_captured(cmd, env=unix, cwd=self.scratch, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill_image(Path(str(exe).replace("\\", "/")).name)
            raise

    def spawn(self, exe, *args, env=None, cwd=None, relay_messagebox=False, unix_env=None):
        """Starts a Windows program and returns its Popen at once. Its output goes to
        files (no pipe can fill up); collect it with finish()."""
        cmd, unix = self._command(exe, args, env, cwd, relay_messagebox, unix_env)
        out = tempfile.NamedTemporaryFile(dir=self.scratch, prefix="out-", delete=False)
        err = tempfile.NamedTemporaryFile(dir=self.scratch, prefix="err-", delete=False)
        proc = subprocess.Popen(cmd, env=unix, cwd=self.scratch, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        out.close()
        err.close()
        proc.out_path, proc.err_path = Path(out.name), Path(err.name)
        proc.image_name = Path(str(exe).replace("\\", "/")).name
        return proc

    def finish(self, proc, timeout=60) -> subprocess.CompletedProcess:
        """Waits for a spawned program and returns its CompletedProcess."""
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill_image(proc.image_name)
            proc.kill()
            raise
        read = lambda p: p.read_text(errors="replace")  # noqa: E731
        return subprocess.CompletedProcess(proc.args, code, read(proc.out_path), read(proc.err_path))

    def kill_image(self, image_name: str) -> None:
        """Ends every Windows process of that file name (cleanup after a time-out)."""
        run_captured(["wine", "taskkill", "/f", "/im", image_name], env=self.env, cwd=self.scratch, timeout=30)

    # -- paths

    def winpath(self, unix_path) -> str:
        p = Path(os.path.abspath(unix_path))
        drive_c = self.prefix / "drive_c"
        try:
            rel = p.relative_to(drive_c)
            return "C:\\" + "\\".join(rel.parts)
        except ValueError:
            return "Z:" + str(p).replace("/", "\\")

    def unixpath(self, win_path: str) -> Path:
        m = re.match(r"^([A-Za-z]):[\\/]?(.*)$", win_path)
        if not m:
            raise ValueError(f"not an absolute Windows path: {win_path!r}")
        base = Path(os.path.realpath(self.prefix / "dosdevices" / f"{m.group(1).lower()}:"))
        p = base
        for part in [x for x in re.split(r"[\\/]+", m.group(2)) if x]:
            exact = p / part
            if not exact.exists() and p.is_dir():
                # Windows paths ignore letter case; the Unix folder does not.
                match = next((c for c in p.iterdir() if c.name.lower() == part.lower()), None)
                if match is not None:
                    exact = match
            p = exact
        return p

    # -- registry

    def _reg(self, *args: str) -> subprocess.CompletedProcess:
        return run_captured(["wine", "reg", *args], env=self.env, cwd=self.scratch, timeout=60)

    def reg_query(self, key: str) -> dict[str, tuple[str, object]] | None:
        """Values of one key as {name: (type, data)}; the default value is named "".
        DWORD/QWORD data come back as int, everything else as the text reg prints.
        None when the key does not exist."""
        for attempt in range(3):
            r = self._reg("query", key)
            if r.returncode == 0:
                break
            if "Unable to find" in r.stdout + r.stderr:
                return None
            time.sleep(0.2)  # a loaded machine now and then fails a reg run outright
        else:
            raise RuntimeError(f"reg query {key} failed ({r.returncode}): {r.stdout}{r.stderr}")
        values: dict[str, tuple[str, object]] = {}
        for line in r.stdout.splitlines():
            m = re.match(r"^    (.*?)    (REG_[A-Z_]+)(?:    (.*))?$", line)
            if not m:
                continue
            name, typ, data = m.group(1), m.group(2), m.group(3) or ""
            if name == "(Default)":
                name = ""
            values[name] = (typ, int(data, 16) if typ in _DWORD_TYPES else data)
        return values

    def reg_add(self, key: str, name: str, type: str, data) -> None:
        which = ["/ve"] if name == "" else ["/v", name]
        r = self._reg("add", key, *which, "/t", type, "/d", str(data), "/f")
        if r.returncode != 0:
            raise RuntimeError(f"reg add {key} {name}: {r.stdout}{r.stderr}")

    def reg_delete(self, key: str) -> bool:
        """Removes a key with everything below it; False when it was not there."""
        return self._reg("delete", key, "/f").returncode == 0

    def reg_delete_many(self, keys: Iterable[str]) -> None:
        """Removes several key trees with one regedit run (absent keys are no error)."""
        keys = list(keys)
        roots = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key in keys:
            root, _, rest = key.partition("\\")
            lines.append(f"[-{roots.get(root.upper(), root)}\\{rest}]")
        reg_file = Path(tempfile.mkstemp(dir=self.scratch, suffix=".reg")[1])
        reg_file.write_text("\r\n".join(lines) + "\r\n", encoding="utf-16")
        try:
            r = run_captured(["wine", "regedit", "/S", self.winpath(reg_file)], env=self.env, cwd=self.scratch,
                             timeout=60, text=False)
            if r.returncode != 0:
                # regedit now and then fails under load; fall back to one key at a time
                for key in keys:
                    self.reg_delete(key)
                left = [key for key in keys if self.reg_query(key) is not None]
                if left:
                    raise RuntimeError(f"could not delete {left}")
        finally:
            reg_file.unlink()


@pytest.fixture(scope="session")
def wine(build, tmp_path_factory):
    w = Wine(tmp_path_factory.mktemp("wine"), build)
    try:
        w.start()
        yield w
    finally:
        w.stop()


# -------------------------------------------------------------------------- profile

_profile_numbers = itertools.count(1)


class Profile:
    def __init__(self, wine: Wine, name: str):
        self._wine = wine
        self.name = name
        self.root = rf"C:\users\{name}"
        self.local = rf"{self.root}\AppData\Local"
        self.roaming = rf"{self.root}\AppData\Roaming"
        self.start_menu_programs = rf"{self.roaming}\Microsoft\Windows\Start Menu\Programs"
        self.desktop = rf"{self.root}\Desktop"
        self.install_dir = rf"{self.local}\Programs\AI Quillsift"
        self.env = {"LOCALAPPDATA": self.local, "APPDATA": self.roaming, "USERPROFILE": self.root}

    def unix(self, win_path: str) -> Path:
        return self._wine.unixpath(win_path)

    def create(self) -> None:
        for folder in (self.local, self.start_menu_programs, self.desktop):
            self.unix(folder).mkdir(parents=True, exist_ok=True)

    def clean(self) -> None:
        self._wine.reg_delete_many([UNINSTALL_KEY, *VERB_KEYS])
        shutil.rmtree(self.unix(self.root), ignore_errors=True)


@pytest.fixture
def profile(wine):
    p = Profile(wine, f"t{next(_profile_numbers)}")
    p.create()
    yield p
    p.clean()


# ---------------------------------------------------------------------------- boxes


@dataclass
class Box:
    hwnd: int
    pid: int
    caption: str
    text: str | None
    icon: str  # "error", "question", "warning", "information", "none" or "unknown"
    buttons: list[str]
    default: str | None
    topmost: bool
    _ids: dict[str, int] = field(repr=False, default_factory=dict)
    _driver: "Boxes | None" = field(repr=False, default=None)

    def enter(self, timeout: float = 10) -> None:
        """Presses the Enter key in the box and returns once the box is gone."""
        r = self._driver._call("enter", self.hwnd, int(timeout * 1000), timeout=timeout)
        if r.returncode != 0:
            raise AssertionError(f"box {self.hwnd} did not close on Enter (rc {r.returncode})")

    def press(self, name: str, timeout: float = 10) -> None:
        """Clicks the button of that label (case-insensitive) and returns once the box is gone."""
        ids = {k.lower(): v for k, v in self._ids.items()}
        if name.lower() not in ids:
            raise AssertionError(f"box has no button {name!r}: {self.buttons}")
        self._driver._press(self.hwnd, ids[name.lower()], timeout)


class Boxes:
    def __init__(self, wine: Wine, build: Build):
        self._wine = wine
        self._driver = build.tool("boxdriver")

    def _call(self, *args, timeout: float) -> subprocess.CompletedProcess:
        return run_captured(["wine", str(self._driver), *map(str, args)], env=self._wine.env,
                            cwd=self._wine.scratch, timeout=timeout + 30)

    def _find(self, seconds: float, caption: str) -> Box | None:
        r = self._call("find", caption, int(seconds * 1000), timeout=seconds)
        if r.returncode == 1:
            return None
        if r.returncode != 0:
            raise RuntimeError(f"boxdriver find failed ({r.returncode}): {r.stderr}")
        d = json.loads(r.stdout.strip().splitlines()[-1])
        return Box(
            hwnd=d["hwnd"],
            pid=d["pid"],
            caption=d["caption"],
            text=d["text"],
            icon=d["icon"],
            buttons=[b["text"] for b in d["buttons"]],
            default=next((b["text"] for b in d["buttons"] if b["default"]), None),
            topmost=d["topmost"],
            _ids={b["text"]: b["id"] for b in d["buttons"]},
            _driver=self,
        )

    def _press(self, hwnd: int, button_id: int, timeout: float) -> None:
        r = self._call("press", hwnd, button_id, int(timeout * 1000), timeout=timeout)
        if r.returncode != 0:
            raise AssertionError(f"box {hwnd} did not close after pressing button {button_id} (rc {r.returncode})")

    def find(self, seconds: float, caption: str = CAPTION) -> Box | None:
        """The next visible box of that caption within that time, or None."""
        return self._find(seconds, caption)

    def next(self, timeout: float = 15, caption: str = CAPTION) -> Box:
        """The next visible message box of that caption; fails when none shows in time."""
        box = self._find(timeout, caption)
        if box is None:
            raise AssertionError(f"no message box {caption!r} within {timeout} s")
        return box

    def none(self, seconds: float, caption: str = CAPTION) -> None:
        """Asserts that no message box of that caption shows within that time."""
        box = self._find(seconds, caption)
        if box is not None:
            raise AssertionError(f"unexpected message box: {box.text!r} {box.buttons}")

    def close_all(self, caption: str = CAPTION) -> int:
        r = self._call("closeall", caption, timeout=60)
        return int(r.stdout.strip() or 0)


@pytest.fixture
def boxes(wine, build):
    b = Boxes(wine, build)
    yield b
    # A box left open by a failing test must not be taken for the next test's.
    b.close_all()
