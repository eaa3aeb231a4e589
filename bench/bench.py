#!/usr/bin/python3
"""Builds the setup (compressed and stored) and an NSIS peer for payloads of several
sizes, measures them side by side under Wine and prints a table.

    /usr/bin/python3 bench/bench.py [--runs-scale X] [--sizes empty,realistic,8,64,256,1024,2048] [--block-size MIB]
        [--blocks N] [--curve N,...,auto] [--build-only] [--ours-only]

Usually started through bench/run.sh, which first installs what is missing. Figures only:
nothing here judges a timing."""

from __future__ import annotations

import argparse
import base64
import concurrent.futures
import hashlib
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
from rig import APP_EXE, UNINSTALL_KEY, UNINSTALLER, VERB_KEYS, Boxes, Build, Unavailable, Wine  # noqa: E402

sys.path.insert(0, str(REPO / "cmake"))

WORK = REPO / "build" / "bench"
BIN = WORK / "bin"
TOOLS_BUILD = WORK / "tools"
MiB = 1 << 20
# The setup limited to 4 processors: an affinity mask on the Unix process that becomes the
# Windows process; its threads and the programs it starts inherit it.
FOUR_CPUS = "0-3"

CAPTION = "AI Quillsift Setup"
APP = APP_EXE
TEXTS = ("License Agreement.txt", "Read Me.txt", "THIRD-PARTY-NOTICES.txt")
LINK = "AI Quillsift.lnk"
UNINSTALL_VALUES = {"DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "InstallLocation",
                    "UninstallString", "QuietUninstallString", "URLInfoAbout", "HelpLink", "NoModify",
                    "NoRepair", "EstimatedSize"}


@dataclass
class Size:
    name: str
    app_bytes: int   # size of the payload's AIQuillsift.exe
    runs: int


# realistic: an application the size of the one this setup ships (7,665,152 bytes).
SIZES = [Size("empty", 0, 5), Size("realistic", 7_665_152, 5), Size("8 MiB", 8 * MiB, 5),
         Size("64 MiB", 64 * MiB, 5), Size("256 MiB", 256 * MiB, 3), Size("1024 MiB", 1024 * MiB, 3),
         Size("2048 MiB", 2048 * MiB, 1)]
DEFAULT_SIZES = "empty,realistic,8,64,256"  # 1024 and 2048 on request: their builds pack for minutes


@dataclass
class Variant:
    label: str
    kind: str          # "ours" or "nsis"
    compression: str   # ours: lzma | none; nsis: lzma | stored
    block: str = "auto"  # ours, lzma: MiB per packed block (cut by bytes), or auto (the build's default)
    blocks: str = "auto"  # ours, lzma, block size auto: blocks of equal decode cost, or auto (by size)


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
    run(["cmake", "--build", TOOLS_BUILD, "--target", "boxdriver", "powershell", "boxes_json"], cwd=REPO)
    BIN.mkdir(parents=True, exist_ok=True)
    for name, gui in (("idle", True), ("timeit", False), ("firstbox", False), ("rawcopy", False)):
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
    block = ("" if v.block == "auto" else f"-b{v.block}") + ("" if v.blocks == "auto" else f"-n{v.blocks}")
    return WORK / f"ours-{slug(size)}-{v.compression}{block}" / "AIQuillsift-Setup.exe"


def packed_bytes(size: Size, v: Variant) -> int:
    """The packed payload as the build appends it after the image."""
    return (ours_exe(size, v).parent / "generated" / "payload" / "payload.bin").stat().st_size


def peer_exe(size: Size, v: Variant) -> Path:
    return WORK / f"peer-{slug(size)}-{v.compression}.exe"


def exe_of(size: Size, v: Variant) -> Path:
    return ours_exe(size, v) if v.kind == "ours" else peer_exe(size, v)


BUILD_SECONDS: dict[tuple[str, str], float] = {}  # ours: the setup's build (packing included), when it ran
PACKED: list[str] = []  # the packer's own line for each build that packed


def build_ours(size: Size, v: Variant, payload: Path) -> None:
    directory = ours_exe(size, v).parent
    block = "auto" if v.block == "auto" else str(int(v.block) * MiB)
    run(["cmake", "--preset", "windows", "-B", directory, f"-DAIQ_PAYLOAD_DIR={payload}",
         f"-DAIQ_PAYLOAD_COMPRESSION={v.compression}", f"-DAIQ_PAYLOAD_BLOCK_SIZE={block}",
         f"-DAIQ_PAYLOAD_BLOCKS={v.blocks}"], cwd=REPO)
    began = time.monotonic()
    out = run(["cmake", "--build", directory, "--target", "setup"], cwd=REPO).stdout
    if "no work to do" not in out:
        BUILD_SECONDS[(slug(size), v.label)] = time.monotonic() - began
    PACKED.extend(f"{size.name}, {v.label}: {line.removeprefix('payload_pack: ')}"
                  for line in out.splitlines()
                  if line.startswith("payload_pack: ") and not line.startswith("payload_pack: block "))


def build_peer(size: Size, v: Variant, payload: Path) -> None:
    out = peer_exe(size, v)
    script = REPO / "bench" / "peer.nsi"
    icon = REPO / "src" / "packaging" / "icon" / "setup.ico"
    inputs = [script, icon, *payload.iterdir()]
    if out.exists() and all(out.stat().st_mtime >= p.stat().st_mtime for p in inputs):
        return
    run(["makensis", "-V2", "-NOCD", f"-DPAYLOAD_DIR={payload}", f"-DCOMPRESSION={v.compression}",
         f"-DOUT_FILE={out}", f"-DICON={icon}", script], cwd=WORK)


def build_all(sizes: list[Size], payloads: dict[str, Path], variants: list[Variant]) -> None:
    jobs = [(build_ours if v.kind == "ours" else build_peer, s, v, payloads[slug(s)]) for s in sizes for v in variants]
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


def affinity(cpus: str | None) -> list[str]:
    return ["taskset", "-c", cpus] if cpus else []


def timed(wine: Wine, exe, *args, timeout=300, cpus: str | None = None) -> "Timed":
    """Runs a Windows program from start to exit. The Unix process of `wine` becomes the
    Windows process itself (the loader execs), so its ru_maxrss is the program's peak
    resident size; peakrss reports it. cpus: the processors it may run on (taskset execs
    too, so the measured process is still the program)."""
    result = wine.root / "peakrss.out"
    start = time.perf_counter()
    p = subprocess.Popen([BIN / "peakrss", result, *affinity(cpus), "wine", str(exe), *map(str, args)], env=wine.env,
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


def digest(path: Path) -> tuple[int, str]:
    with path.open("rb") as f:
        return path.stat().st_size, hashlib.file_digest(f, "sha256").hexdigest()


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
        self.digests: dict[str, dict[str, tuple[int, str]]] = {}  # by payload: each file's size and SHA-256
        self.copies_missed = 0  # peer uninstalls whose temporary copy had ended before it was seen
        self.stalled_watchers = 0

    # One silent install, checked, and its quiet uninstall, checked.
    def cycle(self, size: Size, v: Variant, record: bool = True, cpus: str | None = None) -> None:
        """Every run's installed files are checked against the payload (sizes and SHA-256);
        unrecorded (the warm-up): also the registry, which no payload size changes. cpus: the
        install limited to these processors; it then records the install's time and peak only."""
        exe = exe_of(size, v)
        add = self.samples.add if record else (lambda *_: None)
        t = timed(self.wine, exe, "/S", cpus=cpus)
        if t.code != 0:
            raise RuntimeError(f"{v.label}, {size.name}: silent install exited {t.code}")
        suffix = f"@{cpus}" if cpus else ""
        add("install" + suffix, size.name, v.label, t.ms)
        add("peak" + suffix, size.name, v.label, t.peak_mib)
        self.check_installed(size, v, registry=not record)
        if cpus:
            add = lambda *_: None  # noqa: E731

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

    def payload_digests(self, size: Size) -> dict[str, tuple[int, str]]:
        if slug(size) not in self.digests:
            folder = self.payloads[slug(size)]
            self.digests[slug(size)] = {name: digest(folder / name) for name in (APP, *TEXTS)}
        return self.digests[slug(size)]

    def check_installed(self, size: Size, v: Variant, registry: bool) -> None:
        names = sorted(p.name for p in self.install_dir.iterdir())
        expected = sorted([APP, *TEXTS, UNINSTALLER])
        if names != expected:
            raise RuntimeError(f"{v.label}, {size.name}: installed {names}, expected {expected}")
        missing = [str(l) for l in self.links if not l.exists()]
        if missing:
            raise RuntimeError(f"{v.label}, {size.name}: no shortcut {missing}")
        for name, want in self.payload_digests(size).items():
            got = digest(self.install_dir / name)
            if got != want:
                raise RuntimeError(f"{v.label}, {size.name}: {name} is {got}, the payload's {want}")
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

    # The write bound: the payload's bytes copied by a program that does nothing else, into
    # the same kind of folder, from files the page cache holds as it holds the setup.
    def write_bound(self, size: Size) -> None:
        folder = self.wine.prefix / "drive_c" / "bench-scratch" / "rawcopy"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        payload = self.payloads[slug(size)]
        sources = [self.wine.winpath(payload / name) for name in (APP, *TEXTS)]
        t = timed(self.wine, BIN / "rawcopy.exe", self.wine.winpath(folder), *sources)
        if t.code != 0:
            raise RuntimeError(f"rawcopy exited {t.code}")
        for name in (APP, *TEXTS):
            if digest(folder / name) != self.payload_digests(size)[name]:
                raise RuntimeError(f"rawcopy: {name} differs from the payload")
        self.samples.add("write-bound", size.name, "-", t.ms)
        shutil.rmtree(folder, ignore_errors=True)
        os.sync()

    # Payload-independent baselines.
    def baselines(self, record: bool = True) -> None:
        add = self.samples.add if record else (lambda *_: None)
        t = timed(self.wine, BIN / "idle.exe")
        add("idle", "-", "-", t.ms)
        add("idle-peak", "-", "-", t.peak_mib)
        # The stand-in's share: two starts, as the setup makes them (hidden, waited for),
        # also on the processors the limited setup runs on, as its children inherit them.
        for cpus, metric in ((None, "stand-in"), (FOUR_CPUS, f"stand-in@{FOUR_CPUS}")):
            total = 0.0
            for name in ("a.lnk", "b.lnk"):
                command = shortcut_command(r"C:\bench-scratch" + "\\" + name, self.install_dir_win + "\\" + APP)
                r = checked(subprocess.run([*affinity(cpus), "wine", BIN / "timeit.exe", r"C:\bench-ps\powershell.exe",
                                            command], env=self.wine.env, cwd=self.wine.root, capture_output=True,
                                           text=True, timeout=60))
                ms, code = r.stdout.split()
                if code != "0":
                    raise RuntimeError(f"PowerShell stand-in exited {code}")
                total += float(ms)
            add(metric, "-", "-", total)

    def measure(self, sizes: list[Size], variants: list[Variant], scale: float, first_box: bool = True) -> None:
        # Untimed: the prefix's first uses (the shell, COM, the registry hives growing).
        for v in variants:
            self.cycle(sizes[0], v, record=False)
        self.baselines(record=False)
        for size in sizes:
            runs = max(1, round(size.runs * scale))
            log(f"measuring {size.name}: {runs} runs of {len(variants)} variants")
            for r in range(runs):
                order = variants[r % len(variants):] + variants[: r % len(variants)]
                self.baselines()
                self.write_bound(size)
                for v in order:
                    self.cycle(size, v)
                    if v.kind == "ours":
                        self.cycle(size, v, cpus=FOUR_CPUS)
                if first_box:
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


def tree() -> str:
    head = subprocess.run(["git", "-C", REPO, "log", "-1", "--format=%h (%cd)", "--date=format:%d %b %Y %H:%M"],
                          capture_output=True, text=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", REPO, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    return head + (" with uncommitted changes" if dirty else "")


def load() -> str:
    if shutil.which("uptime"):
        return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    return "load average " + " ".join(Path("/proc/loadavg").read_text().split()[:3])


def write_bound_lines(sizes: list[Size], samples: Samples, share: float, labels: list[str]) -> list[str]:
    """The write bound (the payload's bytes copied by rawcopy.exe in the same run) and each of
    ours, without the stand-in's share, against it."""
    lines = ["", "| payload | the write bound: its bytes copied by rawcopy.exe (ms) | "
             + " | ".join(f"{l}, without the stand-in's share ÷ the bound" for l in labels) + " |",
             "|---|---:|" + "---:|" * len(labels)]
    for size in sizes:
        bound = samples.get("write-bound", size.name, "-")
        lines.append(f"| {size.name} | {fmt(bound)} | "
                     + " | ".join(ratio([x - share for x in samples.get("install", size.name, l)], bound)
                                  for l in labels) + " |")
    return lines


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
    share4 = samples.get(f"stand-in@{FOUR_CPUS}", "-", "-")
    share4_med = statistics.median(share4) if share4 else 0.0
    idle_peak = samples.get("idle-peak", "-", "-")
    idle_peak_med = statistics.median(idle_peak) if idle_peak else 0.0
    for size in sizes:
        n = size.name
        row("setup size (bytes)", f"{n} ({payload_bytes(payloads[slug(size)]):,} B)",
            {l: [exe_of(size, v).stat().st_size] for l, v in zip(labels, VARIANTS) if exe_of(size, v).exists()})
    for size in sizes:
        row("silent install (ms)", size.name, {l: samples.get("install", size.name, l) for l in labels})
    for size in sizes:
        row("silent install without the stand-in's share (ms)", size.name,
            {l: [x - share_med if v.kind == "ours" else x for x in samples.get("install", size.name, l)]
             for l, v in zip(labels, VARIANTS)})
    for size in sizes:
        row(f"silent install without the stand-in's share, ours on 4 processors (taskset -c {FOUR_CPUS}), "
            "the peer on all 8 (ms)", size.name,
            {l: [x - share4_med for x in samples.get(f"install@{FOUR_CPUS}", size.name, l)] if v.kind == "ours"
             else samples.get("install", size.name, l) for l, v in zip(labels, VARIANTS)})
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
              f"| PowerShell stand-in, the setup's two starts together (ms) | {fmt(share)} |",
              f"| the same on 4 processors (taskset -c {FOUR_CPUS}) (ms) | {fmt(share4)} |"]
    lines += write_bound_lines(sizes, samples, share_med, [ours_l, ours_s])
    lines += ["", *[f"- {n}" for n in notes]]
    return "\n".join(lines)


def blocks_of(size: Size, v: Variant) -> int:
    """How many blocks that build's payload was cut into (its table's rows)."""
    table = (ours_exe(size, v).parent / "generated" / "payload" / "payload_table.cpp").read_text()
    body = table[table.index("blocks[] = {"):]
    return sum(1 for line in body[:body.index("};")].splitlines() if line.startswith("    {") and "// none" not in line)


def curve_report(sizes: list[Size], variants: list[Variant], samples: Samples, payloads: dict[str, Path],
                 notes: list[str]) -> str:
    """Per payload and block size: packed size, setup size against the LZMA peer, install
    time against the stored peer (all processors, and ours on 4), peak memory."""
    stored = next(v for v in variants if v.kind == "nsis")
    share = statistics.median(samples.get("stand-in", "-", "-") or [0.0])
    share4 = statistics.median(samples.get(f"stand-in@{FOUR_CPUS}", "-", "-") or [0.0])
    idle = statistics.median(samples.get("idle-peak", "-", "-") or [0.0])
    lines = ["| payload | ours, lzma | blocks | packed payload (bytes) | setup (bytes) | ÷ NSIS LZMA solid "
             "| install without the stand-in's share (ms) | ÷ NSIS stored | the same, ours on 4 processors (ms) "
             "| ÷ NSIS stored | peak above the empty Wine process (MiB) |",
             "|---|---|" + "---:|" * 9]
    for size in sizes:
        peer_lzma = peer_exe(size, Variant("", "nsis", "lzma")).stat().st_size
        peer_stored = samples.get("install", size.name, stored.label)
        for v in variants:
            if v.kind != "ours":
                continue
            block = f"{v.block} MiB blocks" if v.block != "auto" else (
                "auto" if v.blocks == "auto" else f"{v.blocks} blocks of equal cost")
            setup = ours_exe(size, v).stat().st_size
            t = [x - share for x in samples.get("install", size.name, v.label)]
            t4 = [x - share4 for x in samples.get(f"install@{FOUR_CPUS}", size.name, v.label)]
            peak = [x - idle for x in samples.get("peak", size.name, v.label)]
            lines.append(f"| {size.name} | {block} | {blocks_of(size, v)} | {packed_bytes(size, v):,} "
                         f"| {setup:,} | {setup / peer_lzma:.3f} | {fmt(t)} | {ratio(t, peer_stored)} | {fmt(t4)} "
                         f"| {ratio(t4, peer_stored)} | {fmt(peak, 1)} |")
        lines.append(f"| {size.name} | NSIS stored | | | {peer_exe(size, stored).stat().st_size:,} | "
                     f"| {fmt(peer_stored)} | | | | |")
    lines += write_bound_lines(sizes, samples, share, [v.label for v in variants if v.kind == "ours"])
    lines += ["", *[f"- {n}" for n in notes]]
    return "\n".join(lines)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sizes", default=DEFAULT_SIZES,
                    help=f"comma-separated subset of {','.join(slug(s) for s in SIZES)} (default {DEFAULT_SIZES})")
    ap.add_argument("--runs-scale", type=float, default=1.0, help="multiplies the runs per size")
    ap.add_argument("--build-only", action="store_true")
    ap.add_argument("--ours-only", action="store_true",
                    help="no NSIS peer (its installers end at 2 GiB): ours, lzma and stored, built, installed and checked")
    ap.add_argument("--block-size", default="auto", help="MiB per packed block of ours, lzma, cut by bytes (default: auto)")
    ap.add_argument("--blocks", default="auto", help="ours, lzma: this many blocks of equal decode cost (default: auto)")
    ap.add_argument("--curve", metavar="N,...,auto",
                    help="instead of the table: ours, lzma, built with each of these block counts (blocks of equal "
                         "decode cost), against the stored peer (install time, packed size, peak memory); e.g. 1,2,3,4,auto")
    args = ap.parse_args()
    wanted = args.sizes.split(",")
    sizes = [s for s in SIZES if slug(s) in wanted]
    unknown = set(wanted) - {slug(s) for s in SIZES}
    if unknown:
        raise SystemExit(f"unknown sizes {sorted(unknown)}: choose from {[slug(s) for s in SIZES]}")
    if args.block_size != "auto" and not (args.block_size.isdigit() and 0 < int(args.block_size) < 2048):
        raise SystemExit(f"block size {args.block_size!r}: a whole number of MiB below 2048, or auto")
    for b in [args.blocks, *(args.curve.split(",") if args.curve else [])]:
        if b != "auto" and not (b.isdigit() and 0 < int(b) <= 64):
            raise SystemExit(f"block count {b!r}: a whole number from 1 to 64, or auto")
    global VARIANTS
    VARIANTS = [Variant(v.label, v.kind, v.compression, args.block_size if v.compression == "lzma" else "auto",
                        args.blocks if v.compression == "lzma" else "auto")
                if v.kind == "ours" else v for v in VARIANTS]
    if args.curve:
        measured = [Variant(f"ours, lzma, {b} blocks" if b != "auto" else "ours, lzma, auto blocks", "ours",
                            "lzma", "auto", b) for b in args.curve.split(",")] + [VARIANTS[2]]
        built = measured + [VARIANTS[3]]
    elif args.ours_only:
        measured = built = [v for v in VARIANTS if v.kind == "ours"]
    else:
        measured = built = VARIANTS
    # The box table the rig reads comes from the tools' build.
    os.environ["AIQ_BUILD_DIR"] = str(TOOLS_BUILD)

    began = time.monotonic()
    log("payloads")
    payloads = make_payloads(sizes)
    log("builds: test tools, then the setup and the peer for every payload")
    build_windows_tools()
    build_all(sizes, payloads, built)
    built_at = time.monotonic()
    if args.build_only:
        return

    load_before = load()
    log("Wine prefix")
    # A prefix of the run's own sizes, so that runs of other sizes can go side by side.
    wine = bench_wine(WORK / f"wine-{'-'.join(slug(s) for s in sizes)}")
    try:
        with wine:
            add_stand_in(wine)
            bench = Bench(wine, payloads)
            bench.measure(sizes, measured, args.runs_scale, first_box=not args.curve)
    except Unavailable as missing:
        raise SystemExit(str(missing))
    finally:
        shutil.rmtree(wine.root, ignore_errors=True)
    load_after = load()
    done = time.monotonic()

    distinct = distinct_source_bytes() if any(s.app_bytes for s in sizes) else 0
    notes = [
        f"tree: {tree()}; ours, lzma: "
        + ("as in each row" if args.curve else f"{args.block_size} MiB blocks cut by bytes" if args.block_size != "auto"
           else "blocks " + args.blocks)
        + " (auto: blocks of equal estimated decode cost, as many as the build's policy picks for the payload's size "
        "and the dictionary the packer measured best; both in the packed lines below)",
        *machine(),
        f"load before: {load_before}",
        f"load after: {load_after}",
        f"builds {built_at - began:.0f} s, measuring {done - built_at:.0f} s; runs per variant: "
        + ", ".join(f"{s.name} {max(1, round(s.runs * args.runs_scale))}" for s in sizes)
        + "; variants interleaved, their order rotated from run to run",
        "cells: median (min–max); ratios are of medians",
        f"payload: AIQuillsift.exe cut from stripped mingw-w64 runtime DLLs and Wine's 64-bit PE files "
        f"({distinct:,} distinct bytes, so the largest payload repeats them from the start, farther apart "
        f"than any encoder's window), plus the three texts; the empty payload has the four names and no bytes; "
        f"realistic: an AIQuillsift.exe of 7,665,152 bytes (the size of the application this setup ships) cut "
        f"from the same files, plus the three texts",
        f"ours on 4 processors: the install started under `taskset -c {FOUR_CPUS}` (the wine process that becomes "
        "the setup, its threads and the programs it starts; the persistent wineserver is not limited); "
        "its stand-in share is timed under the same mask",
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
    if BUILD_SECONDS:
        notes.append("builds of ours that ran this time (setup, packing included; several side by side): " + ", ".join(
            f"{size}, {label}: {sec:.0f} s" for (size, label), sec in sorted(BUILD_SECONDS.items())))
    notes += [f"packed: {line}" for line in PACKED]
    if bench.stalled_watchers:
        notes.append(f"{bench.stalled_watchers} starts of the box watcher stalled for 60 s and were started again")
    if bench.copies_missed:
        notes.append(f"{bench.copies_missed} peer uninstalls ended before their temporary copy was seen")
    if args.curve:
        table = curve_report(sizes, measured, bench.samples, payloads, notes)
        (WORK / "curve.md").write_text(table + "\n")
    else:
        table = report(sizes, bench.samples, payloads, notes)
        (WORK / f"result-{'-'.join(slug(s) for s in sizes)}.md").write_text(table + "\n")
    print(table)


if __name__ == "__main__":
    main()
