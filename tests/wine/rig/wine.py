"""One throwaway 64-bit Wine prefix on its own Xvfb display: running Windows programs in
it, mapping paths both ways, and reading and writing its registry."""

from __future__ import annotations

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from typing import Iterable

from .build import Build


class Unavailable(RuntimeError):
    """Wine or Xvfb is not installed: the caller skips rather than fails."""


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


# A ceiling for waits on events (a box, a process's end, a file): only a hang reaches it, so
# a loaded machine that makes the event late does not fail the test.
HANG = 300.0


def wait_for(predicate, seconds=HANG, what="condition"):
    """Polls until predicate gives something true and returns it; fails after seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def wine_version() -> tuple[int, ...]:
    """The version of the `wine` on PATH (the host's, or the Debian 13 root's when the
    tests run there), e.g. (8, 0) or (10, 0)."""
    global _version
    if _version is None:
        out = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=30).stdout
        m = re.match(r"wine-(\d+)\.(\d+)", out.strip())
        if not m:
            raise RuntimeError(f"cannot read the Wine version from {out!r}")
        _version = (int(m.group(1)), int(m.group(2)))
    return _version


_version: tuple[int, ...] | None = None
_DWORD_TYPES = {"REG_DWORD", "REG_QWORD"}
_QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Wine:
    """display: an X display to use as it is (someone answers the boxes there); without
    one, a private Xvfb of that screen size, with unmanaged windows. unix_env: Unix
    variables for every run of wine in the prefix, its creation included."""

    def __init__(self, root: Path, build: Build, *, display: str | None = None, screen: str = "1280x1024x24",
                 unix_env: dict[str, str] | None = None):
        self.root = Path(root)
        self.prefix = self.root / "prefix"
        self.scratch = self.root / "scratch"
        self.scratch.mkdir(parents=True, exist_ok=True)
        self._build = build
        self._screen = screen
        self._own_display = display is None
        self._xvfb: subprocess.Popen | None = None
        self.display = display or ""
        self._unix_env = dict(unix_env or {})
        self.env: dict[str, str] = {}

    # -- life cycle

    def __enter__(self) -> "Wine":
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> None:
        for program in ("wine", "wineserver", "wineboot", *(["Xvfb"] if self._own_display else [])):
            if not shutil.which(program):
                raise Unavailable(f"{program} is not installed")
        if self._own_display:
            self._start_xvfb()

        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        env.update(
            WINEPREFIX=str(self.prefix),
            WINEARCH="win64",
            WINEDEBUG="-all",
            WINEDLLOVERRIDES="mscoree,mshtml=",
            DISPLAY=self.display,
            LC_ALL="C.UTF-8",
        )
        env.update(self._unix_env)
        env.pop("WAYLAND_DISPLAY", None)
        self.env = env
        # A server kept alive makes every later start quick; it needs the folder first.
        self.prefix.mkdir(parents=True, exist_ok=True)
        subprocess.run(["wineserver", "-p"], env=env, check=True, timeout=30, stdin=subprocess.DEVNULL)
        subprocess.run(["wineboot", "-i"], env=env, check=True, timeout=300, **_QUIET)
        # Users run Windows 10 or later; Wine 8 tells programs it is Windows 7 unless told
        # otherwise (what `winecfg /v win10` writes).
        self.reg_add(r"HKCU\Software\Wine", "Version", "REG_SZ", "win10")
        if self._own_display:
            # Unmanaged windows: no window manager, no 2 s stall after every box.
            self.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "REG_SZ", "N")
        # Only takes effect in runs with WINEDEBUG=+relay.
        self.reg_add(r"HKCU\Software\Wine\Debug", "RelayInclude", "REG_SZ", "user32.MessageBoxW")

    def _start_xvfb(self) -> None:
        read_fd, write_fd = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-nolisten", "tcp", "-screen", "0", self._screen],
            pass_fds=(write_fd,), **_QUIET,
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not report a display number")
        self.display = f":{number}"

    def stop(self) -> None:
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=30, **_QUIET)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=30, **_QUIET)
        if self._xvfb:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
            self._xvfb = None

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

    @staticmethod
    def _image_name(exe) -> str:
        return Path(str(exe).replace("\\", "/")).name

    def run(self, exe, *args, env=None, cwd=None, timeout=HANG, relay_messagebox=False, unix_env=None):
        """Runs a Windows program to its end. env: Windows variables to set (None as a
        value removes one); cwd: the program's Windows current folder. Returns a
        CompletedProcess whose returncode is the Windows exit code."""
        cmd, unix = self._command(exe, args, env, cwd, relay_messagebox, unix_env)
        try:
            return run_captured(cmd, env=unix, cwd=self.scratch, timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill_image(self._image_name(exe))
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
        proc.image_name = self._image_name(exe)
        return proc

    def finish(self, proc, timeout=HANG) -> subprocess.CompletedProcess:
        """Waits for a spawned program and returns its CompletedProcess."""
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill_image(proc.image_name)
            proc.kill()
            raise
        read = lambda p: p.read_text(errors="replace")  # noqa: E731
        return subprocess.CompletedProcess(proc.args, code, read(proc.out_path), read(proc.err_path))

    @contextlib.contextmanager
    def started(self, exe, *args, **kw):
        """spawn() for a with block, which drives the program and finish()es it. A program
        still running when the block ends (a failed check, mostly) is ended there, boxes
        and all, so that nothing of it reaches the next test."""
        proc = self.spawn(exe, *args, **kw)
        try:
            yield proc
        finally:
            if proc.poll() is None:
                self.kill_image(proc.image_name)
                try:
                    proc.wait(30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def processes(self, image_name: str) -> list[int]:
        """The Unix ids of this prefix's running Windows programs of that file name (letter
        case ignored), found in /proc: each Windows process is a Unix one whose first
        argument is its Windows path and whose environment names the prefix."""
        prefix = f"WINEPREFIX={self.prefix}".encode()
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                argv0 = (entry / "cmdline").read_bytes().split(b"\0", 1)[0].decode(errors="replace")
                if re.split(r"[\\/]", argv0)[-1].lower() != image_name.lower():
                    continue
                if prefix in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:  # ended meanwhile, or not ours to read
                continue
        return found

    def wait_ended(self, image_name: str, what: str, seconds: float = HANG) -> None:
        """Waits until no program of that file name runs in this prefix any more (the
        delayed removal's cmd.exe, say); fails only when one is still there at the ceiling."""
        wait_for(lambda: not self.processes(image_name), seconds, what)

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
