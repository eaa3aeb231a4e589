"""Packs one payload folder into the image: its files, in byte order of name, form one
stream; the stream is cut into blocks that unpack independently, each LZMA-compressed
(after the x86 branch filter) or stored, each with the CRC-32 of its packed bytes.
Writes the C++ table of files and blocks, the packed bytes, and the assembly of the seal:
for Windows the packed bytes go after the linked image (payload_seal.py appends them and
fills in the seal), for the host build's tests the assembly carries them itself.

  python3 payload_pack.py --dir D --asm F.s --cpp F.cpp --blob F.bin --format pe|elf
                          --compression lzma|none [--block-size N|auto] [--blocks N|auto]

The stream is read from the files in parts and packed by one xz per block and filter
choice, side by side, so the packer holds a few parts of it, never the payload. The output
depends only on the folder's names and bytes and on xz's and liblzma's versions: blocks are
packed in parallel but put together in order."""

import argparse
import concurrent.futures
import ctypes
import json
import lzma
import os
import pathlib
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import payload_folder  # noqa: E402
import payload_seal  # noqa: E402

LC, LP, PB = 3, 0, 2  # measured tightest on stripped PE files and the texts alike
PART = 1 << 20  # bytes read from the files at a time
SEAL_MARK = "AIQ payload seal"  # 16 bytes, found once in the linked image
HOST_HEAD, HOST_SEAL_AT = 512, 256


def fail(text: str):
    sys.exit(f"payload_pack: {text}")


def list_folder(folder: pathlib.Path, app: str | None = None) -> list[pathlib.Path]:
    """The folder's files in the order the setup promises, or the build stops with the rule
    the folder breaks (payload_folder.py)."""
    try:
        return payload_folder.list_folder(folder, app)
    except payload_folder.Refused as refusal:
        fail(str(refusal))


def auto_block_size(size: int) -> int:
    """Stored payloads: four equal blocks, so that a machine with 4 cores copies on all of
    them, in whole MiB and at least 4 MiB."""
    mib = 1 << 20
    quarter = -(-size // 4)
    return min(max(4 * mib, -(-quarter // mib) * mib), (1 << 31) - mib)


MiB = 1 << 20

# How many blocks an LZMA payload of this many bytes is cut into, from the measured frontier
# of setup size against install time (bench/README.md, "Blocks"): each cut costs what the
# blocks cannot share (4 to 232 KB of packed bytes, by where it falls), each extra worker
# takes its share of the decoding off the longest block. Up to 32 MiB three blocks stay well
# below the LZMA peer's size; at 64 MiB two are smaller than three and still install in time;
# from 128 MiB four, or as many as the dictionary leaves workers for.
AUTO_BLOCKS = [  # (payload below this many bytes, blocks)
    (4 << 20, 1),
    (32 << 20, 3),
    (128 << 20, 2),
    (1 << 62, 4),
]
# Each block is packed by one xz at full strength, 1 to 2 MB/s on programs: a block larger
# than this would keep the build waiting long after the other processors are done.
PACK_BLOCK_MAX = 256 << 20


def auto_blocks(size: int) -> int:
    return next(n for limit, n in AUTO_BLOCKS if size < limit)


def fitted_blocks(size: int, wanted: int, workers: int) -> int:
    """The block count for a payload: as many as the policy wants, but no more than the setup
    unpacks at once (a block left for a second round doubles the install's time), unless the
    packing needs more, and then a whole number of rounds."""
    needed = -(-size // PACK_BLOCK_MAX)
    if needed <= workers:
        return max(min(wanted, workers), needed)
    return -(-needed // workers) * workers


def install_workers(dict_size: int, windows: int) -> int:
    """The workers the setup unpacks with at this dictionary: as many windows of its size as
    its budget holds (payload_copy.cpp)."""
    return max(1, windows // dict_size)


class Stream:
    """The files one after the other, read in parts: the packer never holds the payload."""

    def __init__(self, paths: list[pathlib.Path]):
        self.paths = paths
        self.sizes = [p.stat().st_size for p in paths]
        self.size = sum(self.sizes)

    def read(self, start: int, length: int):
        """The stream's bytes [start, start + length), in parts of at most PART bytes."""
        at = 0
        for path, size in zip(self.paths, self.sizes):
            if length <= 0:
                return
            if start >= at + size:
                at += size
                continue
            with open(path, "rb") as f:
                f.seek(start - at)
                while length > 0 and start < at + size:
                    part = f.read(min(PART, length, at + size - start))
                    if not part:
                        fail(f"{path} changed while it was packed")
                    yield part
                    start += len(part)
                    length -= len(part)
            at += size


def file_crc(path: pathlib.Path) -> int:
    crc = 0
    with open(path, "rb") as f:
        while part := f.read(PART):
            crc = zlib.crc32(part, crc)
    return crc


# The packer's memory: its own, the fast encoders of its threads and the xz processes
# together stay below this, however many processors the machine has.
PACK_MEMORY = 1 << 30
OWN_MEMORY = 160 << 20  # the interpreter, its read parts and pipes, measured with a margin


def encoder_memory(options: str) -> int:
    """The memory xz says an encoder of these LZMA options takes, in bytes."""
    r = subprocess.run(["xz", "--format=raw", f"--lzma1={options}", "-vv", "--stdout"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in r.stderr.splitlines():
        words = line.split()
        if "memory is required" in line and len(words) > 2 and words[1].isdigit() and words[2] == "MiB":
            return int(words[1]) * MiB
    fail(f"xz did not say how much memory --lzma1={options} takes: {r.stderr.strip()}")


def fast_filters(dict_size: int | None = None, x86: bool = False) -> list[dict]:
    lzma1 = {"id": lzma.FILTER_LZMA1, "preset": 1, "lc": LC, "lp": LP, "pb": PB}
    if dict_size is not None:
        lzma1["dict_size"] = dict_size
    return ([{"id": lzma.FILTER_X86}] if x86 else []) + [lzma1]


def packed_length(stream: Stream, start: int, length: int, filters: list[dict]) -> int:
    """The bytes [start, start + length) packed by the fast encoder, flushed: every byte the
    encoder still held is counted."""
    encoder = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=filters)
    n = sum(len(encoder.compress(part)) for part in stream.read(start, length))
    return n + len(encoder.flush())


# Decode cost, from one fast pass: the decoder's time per block goes with the packed bytes it
# reads (each a run of range-coded symbols) plus a little per unpacked byte (the copying out);
# machine code, which packs worse, costs about twice what other bytes do. The weight is
# measured (bench/block_cuts.py).
COST_PER_UNPACKED = 0.05
COST_STEP = 256 << 10
COST_SEGMENT = 16 << 20  # the fast pass runs on segments of this size side by side


def segment_costs(stream: Stream, start: int, length: int) -> list[float]:
    """The estimated decode cost of each COST_STEP of the segment, in order."""
    encoder = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=fast_filters())
    packed, sizes, pending = [], [], b""
    for part in stream.read(start, length):
        pending += part
        while len(pending) >= COST_STEP:
            step, pending = pending[:COST_STEP], pending[COST_STEP:]
            packed.append(len(encoder.compress(step)))
            sizes.append(len(step))
    if pending:
        packed.append(len(encoder.compress(pending)))
        sizes.append(len(pending))
    if packed:
        packed[-1] += len(encoder.flush())
    # The encoder holds back some output: what a step puts out lags a little behind it,
    # which the cuts, made over many steps, do not feel.
    return [p + COST_PER_UNPACKED * n for p, n in zip(packed, sizes)]


def step_costs(stream: Stream, pool) -> list[float]:
    """The estimated decode cost of each COST_STEP of the stream, from segments run side by side."""
    segments = [(at, min(COST_SEGMENT, stream.size - at)) for at in range(0, stream.size, COST_SEGMENT)]
    return [c for seg in pool.map(lambda s: segment_costs(stream, *s), segments) for c in seg]


def cuts_by_cost(costs: list[float], size: int, blocks: int) -> list[int]:
    """Block sizes that split a stream of these step costs into `blocks` parts of equal cost."""
    total = sum(costs)
    cuts, spent, k = [], 0.0, 1
    for cost, start in zip(costs, range(0, size, COST_STEP)):
        length = min(COST_STEP, size - start)
        while k < blocks and spent + cost >= total * k / blocks:
            # Inside the step, by its share of the cost.
            share = (total * k / blocks - spent) / cost if cost else 0.0
            cuts.append(start + round(share * length))
            k += 1
        spent += cost
    edges = [0, *sorted(set(c for c in cuts if 0 < c < size)), size]
    return [b - a for a, b in zip(edges, edges[1:])]


# Where a block starts, its first bytes find none of the history before them: what that costs
# varies from cut to cut (4 to 232 KB within 6 MiB on programs). Between blocks of at least the
# dictionary's size, each cut of equal cost may move by up to CUT_SLACK of a block's cost to the
# step boundary nearby where starting afresh costs least.
CUT_SLACK = 0.06
CUT_CANDIDATES = 12  # at most, per cut
CUT_PROBES = 48  # at most in all: each packs four dictionary lengths, and large payloads have many cuts


def restart_loss(stream: Stream, cut: int, dict_size: int) -> int:
    """Packed bytes that a block starting at the cut costs over one running on through it:
    the dictionary's length after the cut packed alone, against what it adds to the
    dictionary's length of history before it. Every size is of a flushed stream, so that
    the output the encoder still holds back counts where it belongs."""
    filters = fast_filters(dict_size)
    start = max(0, cut - dict_size)
    probe = min(dict_size, stream.size - cut)
    history = packed_length(stream, start, cut - start, filters)
    joined = packed_length(stream, start, cut - start + probe, filters)
    fresh = packed_length(stream, cut, probe, filters)
    return fresh - (joined - history)


def snap_cuts(stream: Stream, costs: list[float], sizes: list[int], dict_size: int, pool) -> list[int]:
    """The cuts moved, within the slack, to the step boundaries where starting afresh costs least."""
    if len(sizes) <= 1:
        return sizes
    total = sum(costs)
    budget = CUT_SLACK * total / len(sizes)
    cumulative, spent = [], 0.0
    for c in costs:
        cumulative.append(spent)  # the cost before each step boundary
        spent += c
    edges = [sum(sizes[:i]) for i in range(1, len(sizes))]
    per_cut = max(3, min(CUT_CANDIDATES, CUT_PROBES // len(edges)))
    options = []
    for edge in edges:
        at = cumulative[min(edge // COST_STEP, len(costs) - 1)]
        near = [j * COST_STEP for j in range(1, len(costs)) if abs(cumulative[j] - at) <= budget]
        if len(near) > per_cut:
            near = [near[round(i * (len(near) - 1) / (per_cut - 1))] for i in range(per_cut)]
        options.append(near or [edge])
    probes = sorted({c for near in options for c in near})
    loss = dict(zip(probes, pool.map(lambda c: restart_loss(stream, c, dict_size), probes)))
    chosen = []
    for edge, near in zip(edges, options):
        best = min(near, key=lambda c: (loss.get(c, 0), abs(c - edge)))
        chosen.append(best)
    bounds = sorted(set(c for c in chosen if 0 < c < stream.size))
    if len(bounds) != len(edges):
        return sizes  # two cuts met: keep the plain ones
    edges = [0, *bounds, stream.size]
    return [b - a for a, b in zip(edges, edges[1:])]


def cost_cuts(stream: Stream, blocks: int, dict_size: int, pool, probe_pool) -> list[int]:
    if blocks <= 1 or stream.size == 0:
        return [stream.size] if stream.size else []
    costs = step_costs(stream, pool)
    sizes = cuts_by_cost(costs, stream.size, blocks)
    # Blocks smaller than the dictionary lose mostly through their smaller dictionary, which
    # no cut escapes; there the cuts stay where the cost puts them.
    if min(sizes) < dict_size:
        return sizes
    return snap_cuts(stream, costs, sizes, dict_size, probe_pool)


# The dictionary: each of the setup's workers holds a window of its size, so a larger one
# means fewer workers. Where the blocks are no more than the workers a larger window leaves,
# it costs nothing but memory and is taken unless the fast pass finds it worse; where it
# takes a worker from the blocks, only when the fast pass over samples of the payload finds
# far repeats that pay for it. The fast encoder finds only part of the far matches the full
# one does (256 MiB of programs: 0.27 % saved at 12 MiB where xz -9e saves 1.26 %), so a
# small gain there is taken.
DICT_CANDIDATES = [8 << 20, 12 << 20, 16 << 20]
DICT_STEP_GAIN = 0.002  # of the fast pass's packed bytes
DICT_SAMPLE = 48 << 20
DICT_SAMPLES = 4


def choose_dict(stream: Stream, largest_block: int, cap: int, pool, at_once,
                rounds=lambda d: 1) -> tuple[int, dict[int, int]]:
    """The dictionary for blocks of at most largest_block bytes (none larger than a block,
    which would only take memory), and the fast pass's packed sizes of the samples at each
    candidate measured. at_once(d): the blocks the setup unpacks at once with dictionary d;
    rounds(d): the rounds of xz processes that pack them, which no larger one may add to."""
    fitting = min(max(largest_block, 4096), cap)
    candidates = sorted({min(d, fitting) for d in DICT_CANDIDATES})
    candidates = [d for d in candidates if rounds(d) <= rounds(candidates[0])]
    if len(candidates) == 1:
        return candidates[0], {}
    length = min(DICT_SAMPLE, stream.size)
    count = max(1, min(DICT_SAMPLES, stream.size // length))
    starts = [round(i * (stream.size - length) / max(count - 1, 1)) for i in range(count)]
    jobs = [(d, s) for d in candidates for s in starts]
    sizes = dict.fromkeys(candidates, 0)
    for (d, _), n in zip(jobs, pool.map(lambda j: packed_length(stream, j[1], length, fast_filters(j[0])), jobs)):
        sizes[d] += n
    chosen = candidates[0]
    for d in candidates[1:]:
        margin = DICT_STEP_GAIN * sizes[chosen]
        free = at_once(d) >= at_once(chosen)
        if (free and sizes[d] <= sizes[chosen] + margin) or sizes[d] <= sizes[chosen] - margin:
            chosen = d
    return chosen, sizes


# The x86 branch filter shrinks machine code but costs other data (and some code) a few
# percent: a fast pass over samples of each block, plain and filtered, decides, so that each
# block is packed once at full strength.
FILTER_SAMPLE = 4 << 20
FILTER_SAMPLES = 4


def filter_pays(stream: Stream, start: int, length: int) -> bool:
    if length == 0:
        return False
    sample = min(FILTER_SAMPLE, length)
    count = max(1, min(FILTER_SAMPLES, length // sample))
    starts = [start + round(i * (length - sample) / max(count - 1, 1)) for i in range(count)]
    plain = sum(packed_length(stream, s, sample, fast_filters()) for s in starts)
    filtered = sum(packed_length(stream, s, sample, fast_filters(x86=True)) for s in starts)
    return filtered < plain


def xz_options(dict_size: int) -> str:
    return f"preset=9e,dict={dict_size},lc={LC},lp={LP},pb={PB}"


def xz_at_once(dict_size: int, own: int = OWN_MEMORY) -> int:
    """How many xz processes pack side by side: one a processor, within the packer's memory
    beside its own (own bytes)."""
    cpus = os.cpu_count() or 1
    return max(1, min(cpus, (PACK_MEMORY - own) // encoder_memory(xz_options(dict_size))))


def release_freed() -> None:
    """Hands back to the system what the fast encoders freed: the C library keeps it in its
    threads' arenas otherwise (2 GiB: the packer held 1,096 MiB with its xz processes)."""
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


def xz_command(dict_size: int, x86: bool) -> list[str]:
    # Raw LZMA1 with an end mark; the setup knows each block's size.
    return ["xz", "--format=raw"] + (["--x86"] if x86 else []) + [f"--lzma1={xz_options(dict_size)}", "--stdout", "-"]


class MemoryWatch:
    """The packer's peak memory: its own resident bytes and its xz processes' together,
    sampled while it runs."""

    def __init__(self):
        self.children: set[int] = set()
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    @staticmethod
    def rss(pid: int | str) -> int:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) * 1024
        except OSError:
            pass
        return 0

    def sample(self) -> None:
        total = self.rss("self") + sum(self.rss(pid) for pid in list(self.children))
        self.peak = max(self.peak, total)

    def _run(self) -> None:
        while not self._stop.wait(0.1):
            self.sample()

    def stop(self) -> int:
        self._stop.set()
        self._thread.join()
        self.sample()
        # Where /proc is not there, the interpreter's own peak is the one figure left.
        return max(self.peak, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)


def compress_to(stream: Stream, start: int, length: int, dict_size: int, x86: bool, out: pathlib.Path,
                watch: MemoryWatch | None) -> int:
    with open(out, "wb") as sink:
        xz = subprocess.Popen(xz_command(dict_size, x86), stdin=subprocess.PIPE, stdout=sink,
                              stderr=subprocess.PIPE)
        if watch:
            watch.children.add(xz.pid)
        try:
            for part in stream.read(start, length):
                xz.stdin.write(part)
            xz.stdin.close()
        except BrokenPipeError:
            pass
        error = xz.stderr.read()
        code = xz.wait()
        if watch:
            watch.children.discard(xz.pid)
        if code != 0:
            fail(f"xz failed: {error.decode(errors='replace').strip()}")
    return out.stat().st_size


class Progress:
    """One line per block packed, for whoever waits on the build: bytes so far, the rate and
    the time left at that rate."""

    def __init__(self, total: int, blocks: int):
        self.total, self.blocks = total, blocks
        self.done_bytes, self.done_blocks = 0, 0
        self.began = time.monotonic()
        self.lock = threading.Lock()

    def block_done(self, size: int, packed: int) -> None:
        with self.lock:
            self.done_bytes += size
            self.done_blocks += 1
            spent = max(time.monotonic() - self.began, 1e-6)
            rate = self.done_bytes / spent
            left = (self.total - self.done_bytes) / rate if rate else 0.0
            print(f"payload_pack: block {self.done_blocks}/{self.blocks} packed, {size:,} -> {packed:,} bytes; "
                  f"{self.done_bytes:,} of {self.total:,} bytes, {rate / 1e6:.1f} MB/s, about {left:.0f} s left",
                  flush=True)


def pack_blocks(stream: Stream, sizes: list[int], dict_size: int, scratch: pathlib.Path,
                watch: MemoryWatch | None = None, progress: Progress | None = None) -> list[tuple[pathlib.Path, bool]]:
    """Each block packed once, by one xz each, as many side by side as the processors and the
    packer's memory allow; the filter for each decided first by the fast pass."""
    starts = [sum(sizes[:i]) for i in range(len(sizes))]
    cpus = os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(min(cpus, max(len(sizes), 1))) as pool:
        filters = list(pool.map(lambda i: filter_pays(stream, starts[i], sizes[i]), range(len(sizes))))
    release_freed()
    own = max(MemoryWatch.rss("self"), 64 << 20) + (32 << 20)  # and a margin for the pipes' buffers
    at_once = min(len(sizes), xz_at_once(dict_size, own))
    paths = [scratch / f"{i}.lzma" for i in range(len(sizes))]

    def one(i: int) -> None:
        packed = compress_to(stream, starts[i], sizes[i], dict_size, filters[i], paths[i], watch)
        if progress:
            progress.block_done(sizes[i], packed)

    # The largest first, so that the last to finish is a small one.
    order = sorted(range(len(sizes)), key=lambda i: -sizes[i])
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        for f in [pool.submit(one, i) for i in order]:
            f.result()
    return list(zip(paths, filters))


def c_string(name: str) -> str:
    # Names are checked above; only the quote-free UTF-8 bytes remain, written as escapes
    # where they are not printable ASCII so the table does not depend on a source charset.
    out = ""
    for b in name.encode("utf-8"):
        out += chr(b) if 32 <= b < 127 and b not in (ord('"'), ord("\\"), ord("?")) else f"\\{b:03o}"
    return '"' + out + '"'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--asm", required=True)
    ap.add_argument("--cpp", required=True)
    ap.add_argument("--blob", required=True)
    ap.add_argument("--format", choices=["pe", "elf"], required=True)
    ap.add_argument("--compression", choices=["lzma", "none"], required=True)
    # A number: cut by bytes, every block that size but the last. auto: LZMA payloads cut
    # into --blocks blocks of equal estimated decode cost, stored ones into equal quarters.
    ap.add_argument("--block-size", default="auto")
    ap.add_argument("--blocks", default="auto")
    # Each unpacking worker holds a window of the dictionary's size: the build passes the cap
    # and the windows' budget that the setup's memory is checked against.
    ap.add_argument("--max-dict", type=int, required=True)
    ap.add_argument("--unpack-windows", type=int, required=True)
    # The files carried, for the end-to-end tests, which read them instead of listing them again.
    ap.add_argument("--list")
    # A file the folder must hold: the application's executable, which the setup starts.
    ap.add_argument("--app")
    args = ap.parse_args()

    began = time.monotonic()
    watch = MemoryWatch()
    entries = list_folder(pathlib.Path(args.dir), args.app)
    stream = Stream(entries)
    if not 4096 <= args.max_dict < 1 << 32:
        fail("dictionary cap out of range")
    if args.unpack_windows < args.max_dict:
        fail("the windows' budget must hold one window of the dictionary cap")
    cpus = os.cpu_count() or 1
    measured = {}
    # The fast encoders that measure with a large dictionary take memory by it.
    probes = max(1, min(cpus, (PACK_MEMORY - OWN_MEMORY) // encoder_memory(
        f"preset=1,dict={min(max(DICT_CANDIDATES), args.max_dict)}")))
    with concurrent.futures.ThreadPoolExecutor(cpus) as pool, \
            concurrent.futures.ThreadPoolExecutor(probes) as probe_pool:
        crcs = list(pool.map(file_crc, entries))
        if args.block_size != "auto":
            block = int(args.block_size)
            if not 0 < block < 1 << 31:
                fail("block size out of range")
            sizes = [min(block, stream.size - at) for at in range(0, stream.size, block)]
            dict_size = min(max(max(sizes, default=0), 4096), args.max_dict, DICT_CANDIDATES[0])
        elif args.compression == "none":
            block = auto_block_size(stream.size)
            sizes = [min(block, stream.size - at) for at in range(0, stream.size, block)]
            dict_size = min(max(max(sizes, default=0), 4096), args.max_dict, DICT_CANDIDATES[0])
        else:
            wanted = auto_blocks(stream.size) if args.blocks == "auto" else int(args.blocks)
            if not 0 < wanted <= 64:
                fail("block count out of range")
            def count_at(d: int) -> int:
                if args.blocks != "auto":
                    return wanted
                return fitted_blocks(stream.size, wanted, install_workers(d, args.unpack_windows))

            def at_once(d: int) -> int:
                return min(count_at(d), install_workers(d, args.unpack_windows))
            def rounds(d: int) -> int:  # of xz processes, side by side as memory allows
                return -(-count_at(d) // xz_at_once(d))
            largest = -(-stream.size // max(wanted, -(-stream.size // PACK_BLOCK_MAX)))
            dict_size, measured = choose_dict(stream, largest, args.max_dict, probe_pool, at_once, rounds)
            count = count_at(dict_size)
            sizes = cost_cuts(stream, count, dict_size, pool, probe_pool)
            # The choice was made for blocks of equal bytes; cut by cost, the largest block may be
            # smaller or larger than that: a window of its size, up to the dictionary chosen
            # (at least the smallest candidate), loses nothing and takes no more than it needs.
            dict_size = min(max(max(sizes, default=0), 4096), max(dict_size, min(DICT_CANDIDATES[0], args.max_dict)))
        if any(n >= 1 << 31 for n in sizes):
            fail("a block of 2 GiB or more: cut the payload into more blocks")

        measuring = time.monotonic() - began
        scratch = pathlib.Path(tempfile.mkdtemp(prefix="blocks-", dir=pathlib.Path(args.blob).resolve().parent))
        try:
            progress = Progress(stream.size, len(sizes))
            if args.compression == "lzma":
                chosen = pack_blocks(stream, sizes, dict_size, scratch, watch, progress)
                packing = "lzma"
            else:
                chosen = []
                for i, (start, n) in enumerate(zip([sum(sizes[:i]) for i in range(len(sizes))], sizes)):
                    out = scratch / f"{i}.stored"
                    with open(out, "wb") as f:
                        for part in stream.read(start, n):
                            f.write(part)
                    chosen.append((out, False))
                    progress.block_done(n, n)
                packing = "stored"

            rows, offset = [], 0
            blob_part = pathlib.Path(args.blob + ".part")
            with open(blob_part, "wb") as blob:
                for (path, x86), n in zip(chosen, sizes):
                    crc, packed = 0, 0
                    with open(path, "rb") as f:
                        while part := f.read(PART):
                            crc = zlib.crc32(part, crc)
                            packed += len(part)
                            blob.write(part)
                    path.unlink()
                    rows.append(f"    {{{offset}u, {packed}u, {n}u, 0x{crc:08x}u, {str(x86).lower()}}},")
                    offset += packed
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    blob_size = offset
    if blob_size >= 1 << 63 or stream.size >= 1 << 63:
        fail("payload too large")

    props = [(PB * 5 + LP) * 9 + LC] + list(dict_size.to_bytes(4, "little"))

    section = '.section .rdata,"dr"' if args.format == "pe" else '.section .rodata,"a"'
    # The seal: where the packed bytes lie in the setup file and the checksum of the rest
    # of it. payload_seal.py finds it by its mark after linking and fills it in; the host
    # build carries the packed bytes in its own data and no file to check.
    fields = [0, 0, 0, 0, 0]
    if args.format == "elf":
        # A stand-in for the setup file, for the tests: a bare PE header, the seal, the
        # packed bytes, sealed the way payload_seal.py seals a linked image.
        head = bytearray(HOST_HEAD)
        head[:2] = b"MZ"
        head[60:64] = (64).to_bytes(4, "little")
        head[64:70] = b"PE\0\0\x64\x86"
        head[HOST_SEAL_AT:HOST_SEAL_AT + 16] = SEAL_MARK.encode()
        head = payload_seal.seal(bytes(head), blob_size)
        fields = list(struct.unpack_from("<QQQQI", head, HOST_SEAL_AT + 16))
    asm = (f"/* Generated at build time from the payload folder; do not edit. */\n\t{section}\n"
           f"\t.balign 16\n\t.globl aiq_payload_seal\naiq_payload_seal:\n\t.ascii \"{SEAL_MARK}\"\n"
           + "".join(f"\t.quad {v}\n" for v in fields[:4]) + f"\t.long {fields[4]}\n\t.long 0\n")
    if args.format == "elf":
        quoted = str(pathlib.Path(args.blob).resolve()).replace("\\", "\\\\").replace('"', '\\"')
        asm += (f"\t.type aiq_payload_seal, @object\n\t.size aiq_payload_seal, 56\n"
                f"\t.globl aiq_payload_head\n\t.type aiq_payload_head, @object\n\t.size aiq_payload_head, {HOST_HEAD}\n"
                f"aiq_payload_head:\n\t.byte {', '.join(str(b) for b in head)}\n"
                f"\t.balign 16\n\t.globl aiq_payload_blob\n"
                f"\t.type aiq_payload_blob, @object\n\t.size aiq_payload_blob, {blob_size}\n"
                f"aiq_payload_blob:\n\t.incbin \"{quoted}\"\n.Laiq_payload_end:\n"
                f"\t.if .Laiq_payload_end - aiq_payload_blob - {blob_size}\n"
                f"\t.error \"payload blob changed during the build\"\n\t.endif\n"
                # A byte after the blob keeps its symbol valid when the blob is empty.
                f"\t.byte 0\n"
                '\t.section .note.GNU-stack,"",@progbits\n')

    file_rows = "\n".join(f"    {{{c_string(p.name)}, {n}u, 0x{crc:08x}u}}," for p, n, crc in zip(entries, stream.sizes, crcs))
    cpp = f"""// Generated at build time from the payload folder; do not edit.
#include "packaging/payload_set.h"

extern "C" const unsigned char aiq_payload_seal[];

namespace aiq {{
namespace {{
constexpr PayloadFile files[] = {{
{file_rows}
}};
constexpr PayloadBlock blocks[] = {{
{chr(10).join(rows) or "    {0u, 0u, 0u, 0u, false},  // none: every file is empty"}
}};
}}  // namespace

const PayloadSet& payloadSet() {{
    static const PayloadSet set{{Packing::{packing}, {{{", ".join(f"0x{b:02x}" for b in props)}}}, files,
                                std::span(blocks, {len(rows)}), readSeal(aiq_payload_seal)}};
    return set;
}}

}}  // namespace aiq
"""
    os.replace(blob_part, args.blob)
    peak = watch.stop() / MiB
    tried = "".join(f"; fast pass at {d // MiB if d >= MiB else d / MiB:g} MiB: {n:,}" for d, n in measured.items())
    print(f"payload_pack: {stream.size:,} bytes in {len(sizes)} {packing} blocks ("
          + " / ".join(f"{n / (1 << 20):.1f}" for n in sizes) + f" MiB) -> {blob_size:,} bytes in "
          f"{time.monotonic() - began:.0f} s ({measuring:.0f} s of it measuring); dictionary {dict_size:,} bytes{tried}; "
          f"the packer's peak memory {peak:.0f} MiB (its xz processes included)", flush=True)
    # Always written: the assembler cannot see the file behind .incbin, so a fresh
    # timestamp is what makes it run again.
    pathlib.Path(args.asm).write_text(asm, encoding="utf-8")
    pathlib.Path(args.cpp).write_text(cpp, encoding="utf-8")
    if args.list:
        listing = {"files": [{"name": p.name, "size": n} for p, n in zip(entries, stream.sizes)]}
        pathlib.Path(args.list).write_text(json.dumps(listing, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
