#!/usr/bin/python3
"""Builds the setup (compressed and stored) and an NSIS peer for payloads of several
sizes, measures them side by side under Wine and prints a table.

    /usr/bin/python3 bench/bench.py [--runs-scale X] [--sizes empty,8,64,256]

Usually started through bench/run.sh, which first installs what is missing. Figures only:
nothing here judges a timing."""

from __future__ import annotations

import argparse
import base64
import concurrent.futures
import filecmp
import os
import platform
import re
import select
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "wine"))
from rig import UNINSTALL_KEY, VERB_KEYS, Boxes, Build, Unavailable, Wine  # noqa: E402

WORK = REPO / "build" / "bench"
BIN = WORK / "bin"
TOOLS_BUILD = WORK / "tools"
MiB = 1 << 20

CAPTION = "AI Quillsift Setup"
APP = "AIQuillsift.exe"
TEXTS = ("License Agreement.txt", "Read Me.txt", "THIRD-PARTY-NOTICES.txt")
UNINSTALLER = "Uninstall AI Quillsift.exe"
LINK = "AI Quillsift.lnk"
UNINSTALL_VALUES = {"DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "InstallLocation",
                    "UninstallString", "QuietUninstallString", "URLInfoAbout", "HelpLink", "NoModify",
                    "NoRepair", "EstimatedSize"}


@dataclass
class Size:
    name: str
    app_bytes: int   # size of the payload's AIQuillsift.exe
    runs: int


SIZES = [Size("empty", 0, 5), Size("8 MiB", 8 * MiB, 5), Size("64 MiB", 64 * MiB, 5), Size("256 MiB", 256 * MiB, 3)]


@dataclass
class Variant:
    label: str
    kind: str          # "ours" or "nsis"
    compression: str   # ours: lzma | none; nsis: lzma | stored


VARIANTS = [Variant("ours, lzma", "ours", "lzma"), Variant("ours, stored", "ours", "none"),
            Variant("NSIS, stored", "nsis", "stored"), Variant("NSIS, LZMA solid", "nsis", "lzma")]


def slug(size: Size) -> str:
    return size.name.split()[0]


def log(*parts) -> None:
    print(time.strftime("%H:%M:%S"), *parts, file=sys.stderr, flush=True)


# ------------------------------------------------------------------------- payloads

def pe_sources() -> list[Path]:
    """Real PE files from Debian packages: the mingw-w64 runtime DLLs, then Wine's own
    64-bit PE DLLs and programs, each group in name order."""
    groups = [
        sorted(Path("/usr/lib/gcc/x86_64-w64-mingw32").glob("*-posix/*.dll"))
        + sorted(Path("/usr/x86_64-w64-mingw32/lib").glob("*.dll")),
        sorted(Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows").iterdir()),
    ]
    files = []
    for group in groups:
        for p in group:
            if p.is_file():
                with p.open("rb") as f:
                    if f.read(2) == b"MZ":
                        files.append(p)
    if not files:
        raise SystemExit("no PE files found: are wine64 and the mingw-w64 runtime installed?")
    return files


def stripped_sources() -> list[Path]:
    """Each source PE stripped once into build/bench/pe (kept for later runs)."""
    out_dir = WORK / "pe"
    out_dir.mkdir(parents=True, exist_ok=True)
    sources = pe_sources()
    jobs = []
    result = []
    for i, src in enumerate(sources):
        dst = out_dir / f"{i:04d}-{src.name}"
        result.append(dst)
        if not dst.exists() or dst.stat().st_mtime < src.stat().st_mtime:
            jobs.append((src, dst))

    def strip(job):
        src, dst = job
        tmp = dst.with_suffix(".tmp")
        r = subprocess.run(["x86_64-w64-mingw32-strip", "-o", str(tmp), str(src)], capture_output=True)
        if r.returncode != 0:  # not every PE file is an object strip understands: keep it whole
            shutil.copyfile(src, tmp)
        tmp.replace(dst)

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(strip, jobs))
    return result


def write_if_changed(path: Path, data: bytes) -> None:
    """Leaves an identical file untouched, so that the builds that read it stay up to date."""
    if path.exists() and path.stat().st_size == len(data) and path.read_bytes() == data:
        return
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_bytes(data)
    tmp.replace(path)


def make_payloads(sizes: list[Size]) -> dict[str, Path]:
    """One folder per size: the stripped PE files concatenated in a fixed order (starting
    over when they run out) and cut to the size as AIQuillsift.exe, plus the three texts.
    The empty payload holds the same four names with no bytes at all."""
    pieces = stripped_sources() if any(s.app_bytes for s in sizes) else []
    folders = {}
    for size in sizes:
        folder = WORK / "payload" / slug(size)
        folder.mkdir(parents=True, exist_ok=True)
        data = bytearray()
        while len(data) < size.app_bytes:
            for piece in pieces:
                data += piece.read_bytes()
                if len(data) >= size.app_bytes:
                    break
        write_if_changed(folder / APP, bytes(data[: size.app_bytes]))
        for text in TEXTS:
            write_if_changed(folder / text, b"" if size.app_bytes == 0 else (REPO / "payload" / text).read_bytes())
        folders[slug(size)] = folder
    return folders


def payload_bytes(folder: Path) -> int:
    return sum(p.stat().st_size for p in folder.iterdir() if p.suffix != ".tmp")


def distinct_source_bytes() -> int:
    return sum(p.stat().st_size for p in (WORK / "pe").iterdir() if p.suffix != ".tmp")


# --------------------------------------------------------------------------- builds

def run(cmd, **kw) -> subprocess.CompletedProcess:
    r = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise SystemExit(f"failed ({r.returncode}): {' '.join(map(str, cmd))}\n{r.stdout}\n{r.stderr}")
    return r


def build_windows_tools() -> None:
    """The box driver and the PowerShell stand-in from the test tools, and the bench's own
    small programs (three Windows ones and a native one)."""
    run(["cmake", "--preset", "windows", "-B", TOOLS_BUILD], cwd=REPO)
    run(["cmake", "--build", TOOLS_BUILD, "--target", "boxdriver", "powershell"], cwd=REPO)
    BIN.mkdir(parents=True, exist_ok=True)
    for name, gui in (("idle", True), ("timeit", False), ("firstbox", False)):
        src = REPO / "bench" / "tools" / f"{name}.cpp"
        exe = BIN / f"{name}.exe"
        if exe.exists() and exe.stat().st_mtime >= src.stat().st_mtime:
            continue
        run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-Os", "-s", "-static", "-municode",
             *(["-mwindows"] if gui else []), src, "-o", exe])
    src, exe = REPO / "bench" / "tools" / "peakrss.c", BIN / "peakrss"
    if not exe.exists() or exe.stat().st_mtime < src.stat().st_mtime:
        run(["gcc", "-O2", "-Wall", src, "-o", exe])


def ours_exe(size: Size, v: Variant) -> Path:
    return WORK / f"ours-{slug(size)}-{v.compression}" / "AIQuillsift-Setup.exe"


def peer_exe(size: Size, v: Variant) -> Path:
    return WORK / f"peer-{slug(size)}-{v.compression}.exe"


def exe_of(size: Size, v: Variant) -> Path:
    return ours_exe(size, v) if v.kind == "ours" else peer_exe(size, v)


def build_ours(size: Size, v: Variant, payload: Path) -> None:
    directory = ours_exe(size, v).parent
    run(["cmake", "--preset", "windows", "-B", directory, f"-DAIQ_PAYLOAD_DIR={payload}",
         f"-DAIQ_PAYLOAD_COMPRESSION={v.compression}"], cwd=REPO)
    run(["cmake", "--build", directory, "--target", "setup"], cwd=REPO)


def build_peer(size: Size, v: Variant, payload: Path) -> None:
    out = peer_exe(size, v)
    script = REPO / "bench" / "peer.nsi"
    icon = REPO / "src" / "packaging" / "icon" / "setup.ico"
    inputs = [script, icon, *payload.iterdir()]
    if out.exists() and all(out.stat().st_mtime >= p.stat().st_mtime for p in inputs):
        return
    run(["makensis", "-V2", "-NOCD", f"-DPAYLOAD_DIR={payload}", f"-DCOMPRESSION={v.compression}",
         f"-DOUT_FILE={out}", f"-DICON={icon}", script], cwd=WORK)


def build_all(sizes: list[Size], payloads: dict[str, Path]) -> None:
    jobs = [(build_ours if v.kind == "ours" else build_peer, s, v, payloads[slug(s)]) for s in sizes for v in VARIANTS]
    # The biggest first: the LZMA encoders of both take longest there.
    jobs.sort(key=lambda j: -j[1].app_bytes)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for f in [pool.submit(*job) for job in jobs]:
            f.result()


# ----------------------------------------------------------------------------- wine

def bench_wine(root: Path) -> Wine:
    """The Wine tests' prefix on its own Xvfb display, with a persistent wineserver."""
    shutil.rmtree(root, ignore_errors=True)
    (root / "home").mkdir(parents=True)
    return Wine(root, Build(TOOLS_BUILD), unix_env={
        # The prefix's Desktop and Documents would otherwise be links into $HOME.
        "HOME": str(root / "home"),
        # The setup makes its shortcuts through the first powershell.exe on PATH.
        "WINEPATH": r"C:\bench-ps"})


def add_stand_in(wine: Wine) -> None:
    stand_in = wine.prefix / "drive_c" / "bench-ps"
    stand_in.mkdir()
    shutil.copy(TOOLS_BUILD / "powershell.exe", stand_in / "powershell.exe")
    (wine.prefix / "drive_c" / "bench-scratch").mkdir()


def checked(r: subprocess.CompletedProcess) -> subprocess.CompletedProcess:
    if r.returncode != 0:
        raise RuntimeError(f"wine {' '.join(map(str, r.args[1:]))} failed ({r.returncode}): {r.stdout}{r.stderr}")
    return r


def winvar(wine: Wine, name: str) -> str:
    return checked(wine.run("cmd", "/c", f"echo %{name}%")).stdout.strip()


def wine_processes(wine: Wine) -> list[str]:
    """Command lines of the processes running in this prefix (for a diagnosis)."""
    found = []
    marker = f"WINEPREFIX={wine.prefix}".encode()
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and marker in Path(f"/proc/{entry}/environ").read_bytes().split(b"\0"):
                found.append(Path(f"/proc/{entry}/cmdline").read_bytes().replace(b"\0", b" ").decode().strip())
        except OSError:
            pass
    return found


def timed(wine: Wine, exe, *args, timeout=300) -> "Timed":
    """Runs a Windows program from start to exit. The Unix process of `wine` becomes the
    Windows process itself (the loader execs), so its ru_maxrss is the program's peak
    resident size; peakrss reports it."""
    result = wine.root / "peakrss.out"
    start = time.perf_counter()
    p = subprocess.Popen([BIN / "peakrss", result, "wine", str(exe), *map(str, args)], env=wine.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         cwd=wine.root)
    # Popen.wait with a timeout polls in steps of up to 50 ms; a pidfd says at once.
    fd = os.pidfd_open(p.pid)
    try:
        ended = select.select([fd], [], [], timeout)[0]
    finally:
        os.close(fd)
    end = time.perf_counter()
    if not ended:
        p.kill()
        p.wait()
        raise RuntimeError(f"{exe} {' '.join(args)} still running after {timeout} s")
    code = p.wait()
    if code >= 125:
        raise RuntimeError(f"{exe} {' '.join(args)}: peakrss failed ({code})")
    return Timed(start, end, code, int(result.read_text()) / 1024)


@dataclass
class Timed:
    start: float
    end: float
    code: int
    peak_mib: float

    @property
    def ms(self) -> float:
        return (self.end - self.start) * 1000


def processes_matching(text: str) -> list[int]:
    """Live Unix processes whose command line mentions text (Wine shows the Windows path)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                cmdline = Path(f"/proc/{entry}/cmdline").read_bytes()
            except OSError:
                continue
            if text.encode() in cmdline:
                pids.append(int(entry))
    return pids


def wait_exit(pids: list[int], timeout=120) -> float:
    """Waits until every one of these processes has ended; returns the moment."""
    fds = []
    for pid in pids:
        try:
            fds.append(os.pidfd_open(pid))
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + timeout
    try:
        for fd in fds:
            if not select.select([fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise RuntimeError(f"processes {pids} still running after {timeout} s")
    finally:
        for fd in fds:
            os.close(fd)
    return time.perf_counter()


def wait_gone(path: Path, timeout=30) -> float:
    deadline = time.monotonic() + timeout
    while path.exists():
        if time.monotonic() > deadline:
            raise RuntimeError(f"{path} still there after {timeout} s")
        time.sleep(0.005)
    return time.perf_counter()


# ------------------------------------------------------------------------ measuring

@dataclass
class Samples:
    values: dict[tuple[str, str, str], list[float]] = field(default_factory=dict)

    def add(self, metric: str, size: str, variant: str, value: float) -> None:
        self.values.setdefault((metric, size, variant), []).append(value)

    def get(self, metric: str, size: str, variant: str) -> list[float]:
        return self.values.get((metric, size, variant), [])


def shortcut_command(link: str, target: str) -> str:
    """The command line the setup gives powershell.exe for one shortcut."""
    folder = target.rsplit("\\", 1)[0]
    lit = lambda s: "'" + s.replace("'", "''") + "'"  # noqa: E731
    script = (f"$s = (New-Object -ComObject WScript.Shell).CreateShortcut({lit(link)}); "
              f"$s.TargetPath = {lit(target)}; $s.WorkingDirectory = {lit(folder)}; "
              f"$s.IconLocation = {lit(target + ',0')}; "
              f"$s.Description = {lit('Find and remove hidden code from ChatGPT text and images')}; $s.Save()")
    encoded = base64.b64encode(script.encode("utf-16-le")).decode()
    return f"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand {encoded}"


class Bench:
    def __init__(self, wine: Wine, payloads: dict[str, Path]):
        self.wine = wine
        self.boxes = Boxes(wine, Build(TOOLS_BUILD))
        self.payloads = payloads
        self.samples = Samples()
        local = winvar(wine, "LOCALAPPDATA")
        self.install_dir_win = local + r"\Programs\AI Quillsift"
        self.install_dir = wine.unixpath(self.install_dir_win)
        self.links = [wine.unixpath(winvar(wine, "APPDATA") + r"\Microsoft\Windows\Start Menu\Programs\\" + LINK),
                      wine.unixpath(winvar(wine, "USERPROFILE") + r"\Desktop\\" + LINK)]
        self.links[0].parent.mkdir(parents=True, exist_ok=True)
        self.links[1].parent.mkdir(parents=True, exist_ok=True)
        self.quiet_uninstall: dict[str, str] = {}
        self.copies_missed = 0  # peer uninstalls whose temporary copy had ended before it was seen
        self.stalled_watchers = 0

    # One silent install, checked, and its quiet uninstall, checked.
    def cycle(self, size: Size, v: Variant, first: bool, record: bool = True) -> None:
        """first: compare the installed files with the payload; unrecorded (the warm-up):
        also check the registry, which no payload size changes."""
        exe = exe_of(size, v)
        add = self.samples.add if record else (lambda *_: None)
        t = timed(self.wine, exe, "/S")
        if t.code != 0:
            raise RuntimeError(f"{v.label}, {size.name}: silent install exited {t.code}")
        add("install", size.name, v.label, t.ms)
        add("peak", size.name, v.label, t.peak_mib)
        self.check_installed(size, v, files=first, registry=not record)

        if v.label not in self.quiet_uninstall:
            self.quiet_uninstall[v.label] = self.wine.reg_query(UNINSTALL_KEY)["QuietUninstallString"][1]
        command = self.quiet_uninstall[v.label]
        m = re.fullmatch(r'"([^"]+)" /S', command)
        if not m:
            raise RuntimeError(f"{v.label}: unexpected QuietUninstallString {command!r}")
        t = timed(self.wine, m.group(1), "/S")
        end = t.end
        if v.kind == "nsis":
            # The peer's uninstaller runs a copy of itself from a temporary folder and ends at
            # once; the work is done when that copy ends.
            copies = processes_matching("~nsu")
            if not copies:
                self.copies_missed += 1
            end = wait_exit(copies)
        add("uninstall", size.name, v.label, (end - t.start) * 1000)
        gone = wait_gone(self.install_dir)
        add("uninstall-folder", size.name, v.label, (max(gone, end) - t.start) * 1000)
        self.check_removed(v, registry=not record)
        os.sync()  # the next run should not pay for this one's writes

    def check_installed(self, size: Size, v: Variant, files: bool, registry: bool) -> None:
        payload = self.payloads[slug(size)]
        names = sorted(p.name for p in self.install_dir.iterdir())
        expected = sorted([APP, *TEXTS, UNINSTALLER])
        if names != expected:
            raise RuntimeError(f"{v.label}, {size.name}: installed {names}, expected {expected}")
        missing = [str(l) for l in self.links if not l.exists()]
        if missing:
            raise RuntimeError(f"{v.label}, {size.name}: no shortcut {missing}")
        if files:
            for name in (APP, *TEXTS):
                if not filecmp.cmp(self.install_dir / name, payload / name, shallow=False):
                    raise RuntimeError(f"{v.label}, {size.name}: {name} differs from the payload")
        if not registry:
            return
        values = self.wine.reg_query(UNINSTALL_KEY)
        if values is None or set(values) != UNINSTALL_VALUES:
            raise RuntimeError(f"{v.label}: uninstall entry {values}")
        for key in VERB_KEYS:
            verb, command = self.wine.reg_query(key), self.wine.reg_query(key + r"\command")
            if not verb or set(verb) != {"", "Icon"} or not command or "" not in command:
                raise RuntimeError(f"{v.label}: verb {key}: {verb} {command}")

    def check_removed(self, v: Variant, registry: bool) -> None:
        left = [str(l) for l in self.links if l.exists()]
        if left:
            raise RuntimeError(f"{v.label}: shortcuts left after uninstall: {left}")
        if registry:
            left = [k for k in (UNINSTALL_KEY, *VERB_KEYS) if self.wine.reg_query(k) is not None]
            if left:
                raise RuntimeError(f"{v.label}: keys left after uninstall: {left}")

    # Interactive start until the first box shows, then Cancel.
    def first_box(self, size: Size, v: Variant) -> None:
        for attempt in range(3):
            watcher = self.wine.spawn(BIN / "firstbox.exe", CAPTION, "60000")
            out = watcher.out_path
            if self._wait_lines(out, 1, 60) is not None:
                break
            # Now and then, on a loaded machine, a start stalls; this run is not a sample.
            watcher.kill()
            watcher.wait()
            self.stalled_watchers += 1
            log(f"firstbox did not start within 60 s; Wine processes: {wine_processes(self.wine)}")
        else:
            raise RuntimeError("firstbox did not start three times in a row")
        start = time.perf_counter()
        setup = subprocess.Popen(["wine", exe_of(size, v)], env=self.wine.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.wine.root)
        lines = self._wait_lines(out, 2, 120)
        seen = time.perf_counter()
        if lines is None:
            raise RuntimeError(f"{v.label}, {size.name}: no box within 120 s; Wine processes: {wine_processes(self.wine)}")
        watcher.wait(30)
        self.samples.add("first-box", size.name, v.label, (seen - start) * 1000)
        # Both installers ask with OK and Cancel first.
        box = self.boxes.find(10)
        if box is None or str(box.hwnd) != lines[1]:
            raise RuntimeError(f"{v.label}, {size.name}: the box driver did not find the box the watcher saw")
        box.press("Cancel")
        setup.wait(60)
        if self.install_dir.exists():
            raise RuntimeError(f"{v.label}: Cancel at the first box left {self.install_dir}")

    @staticmethod
    def _wait_lines(path: Path, count: int, timeout: float) -> list[str] | None:
        deadline = time.monotonic() + timeout
        while True:
            text = path.read_text()
            if text.count("\n") >= count:
                return text.splitlines()
            if time.monotonic() > deadline:
                return None
            time.sleep(0.002)

    # Payload-independent baselines.
    def baselines(self, record: bool = True) -> None:
        add = self.samples.add if record else (lambda *_: None)
        t = timed(self.wine, BIN / "idle.exe")
        add("idle", "-", "-", t.ms)
        add("idle-peak", "-", "-", t.peak_mib)
        # The stand-in's share: two starts, as the setup makes them (hidden, waited for).
        total = 0.0
        for name in ("a.lnk", "b.lnk"):
            command = shortcut_command(r"C:\bench-scratch" + "\\" + name, self.install_dir_win + "\\" + APP)
            r = checked(self.wine.run(BIN / "timeit.exe", r"C:\bench-ps\powershell.exe", command))
            ms, code = r.stdout.split()
            if code != "0":
                raise RuntimeError(f"PowerShell stand-in exited {code}")
            total += float(ms)
        add("stand-in", "-", "-", total)

    def measure(self, sizes: list[Size], scale: float) -> None:
        # Untimed: the prefix's first uses (the shell, COM, the registry hives growing).
        for v in VARIANTS:
            self.cycle(sizes[0], v, first=True, record=False)
        self.baselines(record=False)
        for size in sizes:
            runs = max(1, round(size.runs * scale))
            log(f"measuring {size.name}: {runs} runs of {len(VARIANTS)} variants")
            for r in range(runs):
                order = VARIANTS[r % len(VARIANTS):] + VARIANTS[: r % len(VARIANTS)]
                self.baselines()
                for v in order:
                    self.cycle(size, v, first=r == 0)
                for v in order:
                    self.first_box(size, v)


# -------------------------------------------------------------------------- report

def fmt(values: list[float], digits=0) -> str:
    if not values:
        return "–"
    med = statistics.median(values)
    if len(values) == 1 or min(values) == max(values):
        return f"{med:,.{digits}f}"
    return f"{med:,.{digits}f} ({min(values):,.{digits}f}–{max(values):,.{digits}f})"


def ratio(a: list[float], b: list[float]) -> str:
    if not a or not b or statistics.median(b) == 0:
        return "–"
    return f"{statistics.median(a) / statistics.median(b):.2f}"


def machine() -> list[str]:
    cpu = next((l.split(":", 1)[1].strip() for l in Path("/proc/cpuinfo").read_text().splitlines()
                if l.startswith("model name")), platform.processor())
    mem = next(l.split()[1] for l in Path("/proc/meminfo").read_text().splitlines() if l.startswith("MemTotal"))
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    nsis = subprocess.run(["makensis", "-VERSION"], capture_output=True, text=True).stdout.strip()
    return [f"CPU: {cpu}, {os.cpu_count()} cores; memory {int(mem) // 1024 // 1024} GiB; "
            f"{platform.system()} {platform.release()}", f"{wine}; makensis {nsis}"]


def load() -> str:
    if shutil.which("uptime"):
        return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    return "load average " + " ".join(Path("/proc/loadavg").read_text().split()[:3])


def report(sizes: list[Size], samples: Samples, payloads: dict[str, Path], notes: list[str]) -> str:
    labels = [v.label for v in VARIANTS]
    ours_l, ours_s, peer_s, peer_l = labels
    head = ["", "payload", *labels, "lzma ÷ NSIS stored", "lzma ÷ NSIS LZMA", "stored ÷ NSIS stored"]
    rows = []

    def row(what, size_name, cells: dict[str, list[float]], digits=0):
        rows.append([what, size_name, *(fmt(cells.get(l, []), digits) for l in labels),
                     ratio(cells.get(ours_l), cells.get(peer_s)), ratio(cells.get(ours_l), cells.get(peer_l)),
                     ratio(cells.get(ours_s), cells.get(peer_s))])

    share = samples.get("stand-in", "-", "-")
    share_med = statistics.median(share) if share else 0.0
    idle_peak = samples.get("idle-peak", "-", "-")
    idle_peak_med = statistics.median(idle_peak) if idle_peak else 0.0
    for size in sizes:
        n = size.name
        row("setup size (bytes)", f"{n} ({payload_bytes(payloads[slug(size)]):,} B)",
            {l: [exe_of(size, v).stat().st_size] for l, v in zip(labels, VARIANTS)})
    for size in sizes:
        row("silent install (ms)", size.name, {l: samples.get("install", size.name, l) for l in labels})
    for size in sizes:
        row("silent install without the stand-in's share (ms)", size.name,
            {l: [x - share_med if v.kind == "ours" else x for x in samples.get("install", size.name, l)]
             for l, v in zip(labels, VARIANTS)})
    for size in sizes:
        row("quiet uninstall, until the process ends (ms)", size.name,
            {l: samples.get("uninstall", size.name, l) for l in labels})
    for size in sizes:
        row("quiet uninstall, until the folder is gone (ms)", size.name,
            {l: samples.get("uninstall-folder", size.name, l) for l in labels})
    for size in sizes:
        row("peak memory of the setup process (MiB)", size.name,
            {l: samples.get("peak", size.name, l) for l in labels}, 1)
    for size in sizes:
        row("peak memory above the empty Wine process (MiB)", size.name,
            {l: [x - idle_peak_med for x in samples.get("peak", size.name, l)] for l in labels}, 1)
    for size in sizes:
        row("start to the first box (ms)", size.name, {l: samples.get("first-box", size.name, l) for l in labels})

    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * 2 + "---:|" * (len(head) - 2)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    lines += ["", "| baseline | median (min–max) |", "|---|---:|",
              f"| empty Wine process, start to exit (ms) | {fmt(samples.get('idle', '-', '-'))} |",
              f"| empty Wine process, peak memory (MiB) | {fmt(idle_peak, 1)} |",
              f"| PowerShell stand-in, the setup's two starts together (ms) | {fmt(share)} |"]
    lines += ["", *[f"- {n}" for n in notes]]
    return "\n".join(lines)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sizes", default="empty,8,64,256", help="comma-separated subset of empty,8,64,256")
    ap.add_argument("--runs-scale", type=float, default=1.0, help="multiplies the runs per size")
    ap.add_argument("--build-only", action="store_true")
    args = ap.parse_args()
    wanted = args.sizes.split(",")
    sizes = [s for s in SIZES if slug(s) in wanted]

    began = time.monotonic()
    log("payloads")
    payloads = make_payloads(sizes)
    log("builds: test tools, then the setup and the peer for every payload")
    build_windows_tools()
    build_all(sizes, payloads)
    built = time.monotonic()
    if args.build_only:
        return

    load_before = load()
    log("Wine prefix")
    wine = bench_wine(WORK / "wine")
    try:
        with wine:
            add_stand_in(wine)
            bench = Bench(wine, payloads)
            bench.measure(sizes, args.runs_scale)
    except Unavailable as missing:
        raise SystemExit(str(missing))
    finally:
        shutil.rmtree(wine.root, ignore_errors=True)
    load_after = load()
    done = time.monotonic()

    distinct = distinct_source_bytes() if any(s.app_bytes for s in sizes) else 0
    notes = [
        *machine(),
        f"load before: {load_before}",
        f"load after: {load_after}",
        f"builds {built - began:.0f} s, measuring {done - built:.0f} s; runs per variant: "
        + ", ".join(f"{s.name} {max(1, round(s.runs * args.runs_scale))}" for s in sizes)
        + "; variants interleaved, their order rotated from run to run",
        "cells: median (min–max); ratios are of medians",
        f"payload: AIQuillsift.exe cut from stripped mingw-w64 runtime DLLs and Wine's 64-bit PE files "
        f"({distinct:,} distinct bytes, so the largest payload repeats them from the start, farther apart "
        f"than any encoder's window), plus the three texts; the empty payload has the four names and no bytes",
        "times are wall-clock from starting `wine` to the end, so each includes one Wine process start "
        "(see the empty Wine process); persistent wineserver, one prefix, Xvfb",
        "ours makes its two shortcuts through the PowerShell stand-in (a separate process each); its share is "
        "timed on its own, from inside Wine, and subtracted (median) in the row without it; the peer makes "
        "shortcuts in-process",
        "the peer's quiet uninstall ends once the copy of its uninstaller it runs from the temporary folder "
        "ends; ours removes its folder through a detached cmd.exe about 2 s after it ends",
        "peak memory: the resident high-water mark (ru_maxrss) of the setup's own process",
        "start to the first box: from starting `wine` until a visible box with the caption shows (5 ms poll)",
    ]
    if bench.stalled_watchers:
        notes.append(f"{bench.stalled_watchers} starts of the box watcher stalled for 60 s and were started again")
    if bench.copies_missed:
        notes.append(f"{bench.copies_missed} peer uninstalls ended before their temporary copy was seen")
    table = report(sizes, bench.samples, payloads, notes)
    (WORK / "result.md").write_text(table + "\n")
    print(table)


if __name__ == "__main__":
    main()
