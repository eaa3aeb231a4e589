"""Packs one payload folder into the image: its files, in byte order of name, form one
stream; the stream is cut into blocks that unpack independently, each LZMA-compressed
(after the x86 branch filter) or stored, each with the CRC-32 of its packed bytes.
Writes the C++ table of files and blocks, the packed bytes, and the assembly of the seal:
for Windows the packed bytes go after the linked image (payload_seal.py appends them and
fills in the seal), for the host build's tests the assembly carries them itself.

  python3 payload_pack.py --dir D --asm F.s --cpp F.cpp --blob F.bin --format pe|elf
                          --compression lzma|none [--block-size N|auto]

The output depends only on the folder's names and bytes and on xz's version: blocks are
compressed in parallel but put together in order."""

import argparse
import concurrent.futures
import json
import os
import pathlib
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import payload_seal  # noqa: E402

LC, LP, PB = 3, 0, 2  # measured tightest on stripped PE files and the texts alike
FORBIDDEN = set('\\/":*?<>|')
SEAL_MARK = "AIQ payload seal"  # 16 bytes, found once in the linked image
HOST_HEAD, HOST_SEAL_AT = 512, 256


def fail(text: str):
    sys.exit(f"payload_pack: {text}")


DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    f"{port}{n}" for port in ("COM", "LPT") for n in "0123456789\u00b9\u00b2\u00b3"}


def plain_name(name: str) -> bool:
    """A name that Windows writes right inside the install folder, as it is spelt: no
    separator, drive or stream, not "." or "..", no trailing dot or space (Windows drops
    them) and no device (CON, NUL, COM1, ... with or without an extension)."""
    if name in ("", ".", "..") or name[-1] in ". " or FORBIDDEN & set(name):
        return False
    if any(ord(c) < 32 or ord(c) == 127 for c in name):
        return False
    return name.split(".", 1)[0].rstrip(" ").upper() not in DEVICES


def list_folder(folder: pathlib.Path) -> list[pathlib.Path]:
    if not folder.is_dir():
        fail(f"payload folder {folder} does not exist")
    # Byte order of the UTF-8 names is the order the setup promises.
    entries = sorted(folder.iterdir(), key=lambda p: os.fsencode(p.name))
    if not entries:
        fail(f"payload folder {folder} is empty")
    for p in entries:
        if p.is_dir():
            fail(f"payload folder holds a subfolder ({p.name}); the set is flat")
        if not plain_name(p.name):
            fail(f'payload file name {p.name!r} is not a plain file name on Windows')
    # Windows names ignore letter case, and the setup writes each file as name + ".new"
    # before renaming it: two names that meet in either way would overwrite each other.
    folded = {}
    for p in entries:
        key = p.name.upper()
        if key in folded:
            fail(f'payload file names "{folded[key]}" and "{p.name}" differ only in letter case')
        folded[key] = p.name
    for p in entries:
        other = folded.get(p.name.upper() + ".NEW")
        if other is not None:
            fail(f'payload file name "{other}" is "{p.name}" plus ".new", the name of its temporary copy')
    return entries


def auto_block_size(size: int) -> int:
    """Four equal blocks, so that a machine with 4 cores unpacks on all of them, in whole
    MiB and at least 4 MiB: below that, a block's smaller dictionary and what the blocks
    cannot share cost more in size (2.4 % for a 7.7 MB payload of programs in 2 MiB blocks)
    than the extra workers save in time. The dictionary stays at most 8 MiB, so a worker's
    memory does not grow with its block."""
    mib = 1 << 20
    quarter = -(-size // 4)
    return min(max(4 * mib, -(-quarter // mib) * mib), (1 << 31) - mib)


def compress(block: bytes, dict_size: int, x86: bool) -> bytes:
    # Raw LZMA1 with an end mark; the setup knows each block's size.
    options = f"preset=9e,dict={dict_size},lc={LC},lp={LP},pb={PB}"
    run = subprocess.run(["xz", "--format=raw"] + (["--x86"] if x86 else []) + [f"--lzma1={options}", "--stdout", "-"],
                         input=block, capture_output=True, check=False)
    if run.returncode != 0:
        fail(f"xz failed: {run.stderr.decode(errors='replace').strip()}")
    return run.stdout


def pack_block(block: bytes, dict_size: int) -> tuple[bytes, bool]:
    # The x86 filter shrinks machine code but costs other data (and some code) a few
    # percent: each block keeps whichever packs tighter, the plain one on a tie.
    plain, filtered = compress(block, dict_size, False), compress(block, dict_size, True)
    return (filtered, True) if len(filtered) < len(plain) else (plain, False)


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
    ap.add_argument("--block-size", default="auto")
    # Each unpacking worker holds a window of the dictionary's size: the build passes the cap
    # that the setup's memory budget is checked against.
    ap.add_argument("--max-dict", type=int, required=True)
    # The files carried, for the end-to-end tests, which read them instead of listing them again.
    ap.add_argument("--list")
    args = ap.parse_args()

    entries = list_folder(pathlib.Path(args.dir))
    files = [(p.name, p.read_bytes()) for p in entries]
    stream = b"".join(data for _, data in files)
    if args.block_size == "auto":
        args.block_size = auto_block_size(len(stream))
    else:
        args.block_size = int(args.block_size)
    if not 0 < args.block_size < 1 << 31:
        fail("block size out of range")
    cuts = [stream[i:i + args.block_size] for i in range(0, len(stream), args.block_size)]
    # The setup unpacks through a window of the dictionary's size, so the dictionary, not
    # the block, sets the memory each worker takes.
    if not 4096 <= args.max_dict < 1 << 32:
        fail("dictionary cap out of range")
    dict_size = min(max(args.block_size, 4096), args.max_dict)

    if args.compression == "lzma":
        workers = min(len(cuts), os.cpu_count() or 1) or 1
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            chosen = list(pool.map(lambda b: pack_block(b, dict_size), cuts))
        packed, filtered = [c[0] for c in chosen], [c[1] for c in chosen]
        packing = "lzma"
    else:
        packed, filtered = cuts, [False] * len(cuts)
        packing = "stored"

    blob = b"".join(packed)
    if len(blob) >= 1 << 63 or len(stream) >= 1 << 63:
        fail("payload too large")
    rows, offset = [], 0
    for raw, pk, x86 in zip(cuts, packed, filtered):
        rows.append(f"    {{{offset}u, {len(pk)}u, {len(raw)}u, 0x{zlib.crc32(pk):08x}u, {str(x86).lower()}}},")
        offset += len(pk)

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
        head = payload_seal.seal(bytes(head), blob)[:HOST_HEAD]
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
                f"\t.type aiq_payload_blob, @object\n\t.size aiq_payload_blob, {len(blob)}\n"
                f"aiq_payload_blob:\n\t.incbin \"{quoted}\"\n.Laiq_payload_end:\n"
                f"\t.if .Laiq_payload_end - aiq_payload_blob - {len(blob)}\n"
                f"\t.error \"payload blob changed during the build\"\n\t.endif\n"
                # A byte after the blob keeps its symbol valid when the blob is empty.
                f"\t.byte 0\n"
                '\t.section .note.GNU-stack,"",@progbits\n')

    file_rows = "\n".join(f"    {{{c_string(n)}, {len(d)}u, 0x{zlib.crc32(d):08x}u}}," for n, d in files)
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
    pathlib.Path(args.blob).write_bytes(blob)
    # Always written: the assembler cannot see the file behind .incbin, so a fresh
    # timestamp is what makes it run again.
    pathlib.Path(args.asm).write_text(asm, encoding="utf-8")
    pathlib.Path(args.cpp).write_text(cpp, encoding="utf-8")
    if args.list:
        listing = {"files": [{"name": n, "size": len(d)} for n, d in files]}
        pathlib.Path(args.list).write_text(json.dumps(listing, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
