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


# How many blocks an LZMA payload of this many bytes is cut into, from the measured frontier
# of setup size against install time (bench/README.md, "Blocks"): each cut costs what the
# blocks cannot share (20 to 220 KB of packed bytes at an 8 MiB dictionary, by where it falls),
# each extra worker takes its share of the decoding off the longest block. Up to 32 MiB three
# blocks stay well below the LZMA peer's size; at 64 MiB only one or two do. From about 128 MiB
# none does (256 MiB: two blocks 1.003x the peer, three 1.002x, four 1.005x; 1 GiB, four:
# 1.0005x); there four install fastest and most steadily, so the time targets hold.
AUTO_BLOCKS = [  # (payload below this many bytes, blocks)
    (4 << 20, 1),
    (32 << 20, 3),
    (128 << 20, 2),
    (1 << 62, 4),
]


def auto_blocks(size: int) -> int:
    return next(n for limit, n in AUTO_BLOCKS if size < limit)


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


# Decode cost, from one fast pass: the decoder's time per block goes with the packed bytes it
# reads (each a run of range-coded symbols) plus a little per unpacked byte (the copying out);
# machine code, which packs worse, costs about twice what other bytes do. The weight is
# measured (bench/block_cuts.py).
COST_PER_UNPACKED = 0.05
COST_STEP = 256 << 10
COST_SEGMENT = 16 << 20  # the fast pass runs on segments of this size side by side


def segment_costs(stream: Stream, start: int, length: int) -> list[float]:
    """The estimated decode cost of each COST_STEP of the segment, in order."""
    encoder = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "preset": 1, "lc": LC, "lp": LP, "pb": PB}])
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
# varies from cut to cut (at 64 MiB of programs, 20 to 220 KB). Between blocks of at least the
# dictionary cap, each cut of equal cost may move by up to CUT_SLACK of a block's cost to the
# step boundary nearby where the fast pass finds the history worth least.
CUT_SLACK = 0.06
RESTART_PROBE = 2 << 20  # bytes after a cut whose packing with and without the history is compared
CUT_CANDIDATES = 24  # at most, per cut


def restart_loss(stream: Stream, cut: int, dict_size: int) -> int:
    """Packed bytes that the RESTART_PROBE bytes after the cut lose when the block starts there."""
    filters = [{"id": lzma.FILTER_LZMA1, "preset": 1, "dict_size": dict_size, "lc": LC, "lp": LP, "pb": PB}]
    start = max(0, cut - dict_size)
    following = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=filters)
    for part in stream.read(start, cut - start):
        following.compress(part)
    after = sum(len(following.compress(part)) for part in stream.read(cut, RESTART_PROBE)) + len(following.flush())
    alone = lzma.LZMACompressor(format=lzma.FORMAT_RAW, filters=filters)
    fresh = sum(len(alone.compress(part)) for part in stream.read(cut, RESTART_PROBE)) + len(alone.flush())
    # Both ends carry the encoder's lag alike; the difference is the history's worth.
    return fresh - after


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
    options = []
    for edge in edges:
        at = cumulative[min(edge // COST_STEP, len(costs) - 1)]
        near = [j * COST_STEP for j in range(1, len(costs)) if abs(cumulative[j] - at) <= budget]
        if len(near) > CUT_CANDIDATES:
            near = [near[round(i * (len(near) - 1) / (CUT_CANDIDATES - 1))] for i in range(CUT_CANDIDATES)]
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


def cost_cuts(stream: Stream, blocks: int, dict_cap: int, pool) -> list[int]:
    if blocks <= 1 or stream.size == 0:
        return [stream.size] if stream.size else []
    costs = step_costs(stream, pool)
    sizes = cuts_by_cost(costs, stream.size, blocks)
    # Blocks smaller than the dictionary cap lose mostly through their smaller dictionary, which
    # no cut escapes; there the fast pass's guess of the history's worth moved cuts for the worse
    # (8 MiB in three blocks: 0.8 % larger), so they stay where the cost puts them.
    if min(sizes) < dict_cap:
        return sizes
    return snap_cuts(stream, costs, sizes, min(max(max(sizes), 4096), dict_cap), pool)


def xz_command(dict_size: int, x86: bool) -> list[str]:
    # Raw LZMA1 with an end mark; the setup knows each block's size.
    options = f"preset=9e,dict={dict_size},lc={LC},lp={LP},pb={PB}"
    return ["xz", "--format=raw"] + (["--x86"] if x86 else []) + [f"--lzma1={options}", "--stdout", "-"]


def compress_to(stream: Stream, start: int, length: int, dict_size: int, x86: bool, out: pathlib.Path) -> int:
    with open(out, "wb") as sink:
        xz = subprocess.Popen(xz_command(dict_size, x86), stdin=subprocess.PIPE, stdout=sink,
                              stderr=subprocess.PIPE)
        try:
            for part in stream.read(start, length):
                xz.stdin.write(part)
            xz.stdin.close()
        except BrokenPipeError:
            pass
        error = xz.stderr.read()
        if xz.wait() != 0:
            fail(f"xz failed: {error.decode(errors='replace').strip()}")
    return out.stat().st_size


def pack_blocks(stream: Stream, sizes: list[int], dict_size: int, scratch: pathlib.Path, pool) -> list[tuple[pathlib.Path, bool]]:
    """Each block packed twice side by side, plain and after the x86 filter, which shrinks
    machine code but costs other data (and some code) a few percent: each keeps whichever
    packs tighter, the plain one on a tie."""
    starts = [sum(sizes[:i]) for i in range(len(sizes))]
    jobs = {(i, x86): pool.submit(compress_to, stream, starts[i], sizes[i], dict_size, x86,
                                  scratch / f"{i}{'.x86' if x86 else ''}.lzma")
            for i in range(len(sizes)) for x86 in (False, True)}
    chosen = []
    for i in range(len(sizes)):
        plain, filtered = jobs[(i, False)].result(), jobs[(i, True)].result()
        x86 = filtered < plain
        chosen.append((scratch / f"{i}{'.x86' if x86 else ''}.lzma", x86))
    return chosen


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
    # that the setup's memory budget is checked against.
    ap.add_argument("--max-dict", type=int, required=True)
    # The files carried, for the end-to-end tests, which read them instead of listing them again.
    ap.add_argument("--list")
    # A file the folder must hold: the application's executable, which the setup starts.
    ap.add_argument("--app")
    args = ap.parse_args()

    began = time.monotonic()
    entries = list_folder(pathlib.Path(args.dir), args.app)
    stream = Stream(entries)
    if not 4096 <= args.max_dict < 1 << 32:
        fail("dictionary cap out of range")
    workers = os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        crcs = list(pool.map(file_crc, entries))
        if args.block_size != "auto":
            block = int(args.block_size)
            if not 0 < block < 1 << 31:
                fail("block size out of range")
            sizes = [min(block, stream.size - at) for at in range(0, stream.size, block)]
        elif args.compression == "none":
            block = auto_block_size(stream.size)
            sizes = [min(block, stream.size - at) for at in range(0, stream.size, block)]
        else:
            count = auto_blocks(stream.size) if args.blocks == "auto" else int(args.blocks)
            if not 0 < count <= 64:
                fail("block count out of range")
            sizes = cost_cuts(stream, count, args.max_dict, pool)
        if any(n >= 1 << 31 for n in sizes):
            fail("a block of 2 GiB or more: cut the payload into more blocks")
        # The setup unpacks through a window of the dictionary's size, so the dictionary, not
        # the block, sets the memory each worker takes.
        dict_size = min(max(max(sizes, default=0), 4096), args.max_dict)

        scratch = pathlib.Path(tempfile.mkdtemp(prefix="blocks-", dir=pathlib.Path(args.blob).resolve().parent))
        try:
            if args.compression == "lzma":
                chosen = pack_blocks(stream, sizes, dict_size, scratch, pool)
                packing = "lzma"
            else:
                chosen = []
                for i, (start, n) in enumerate(zip([sum(sizes[:i]) for i in range(len(sizes))], sizes)):
                    out = scratch / f"{i}.stored"
                    with open(out, "wb") as f:
                        for part in stream.read(start, n):
                            f.write(part)
                    chosen.append((out, False))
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
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"payload_pack: {stream.size:,} bytes in {len(sizes)} {packing} blocks ("
          + " / ".join(f"{n / (1 << 20):.1f}" for n in sizes) + f" MiB) -> {blob_size:,} bytes in "
          f"{time.monotonic() - began:.0f} s; the packer's peak memory {peak:.0f} MiB (each xz apart)")
    # Always written: the assembler cannot see the file behind .incbin, so a fresh
    # timestamp is what makes it run again.
    pathlib.Path(args.asm).write_text(asm, encoding="utf-8")
    pathlib.Path(args.cpp).write_text(cpp, encoding="utf-8")
    if args.list:
        listing = {"files": [{"name": p.name, "size": n} for p, n in zip(entries, stream.sizes)]}
        pathlib.Path(args.list).write_text(json.dumps(listing, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
