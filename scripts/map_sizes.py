#!/usr/bin/env python3
"""Where the setup's bytes go, from the linker's map file (build/windows/setup.map): each
output section as laid out against the input sections it holds (the rest is alignment
padding), and the kept input sections summed by kind, by library and by object. With
whole-program optimisation the project's own code is one object (*.ltrans0.ltrans.o).

    scripts/map_sizes.py [MAP] [-n COUNT]
"""
import argparse
import collections
import os
import re
import sys

# " .text  0x0000000140001000  0x1a3 libfoo.a(bar.o)", the name alone on a line when long
ENTRY = re.compile(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\.\S+)$")
# ".text  0x0000000140001000  0x10000": an output section, at the start of the line
OUTPUT = re.compile(r"^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s*$")


def kept_sections(lines):
    in_map = False
    pending = None
    for line in lines:
        if line.startswith("Linker script and memory map"):
            in_map = True
            continue
        if not in_map:
            continue
        m = NAME_ONLY.match(line)
        if m:
            pending = m.group(1)
            continue
        m = ENTRY.match(line)
        if m and (m.group(1) or pending):
            section = m.group(1) or pending
            size = int(m.group(3), 16)
            if size and int(m.group(2), 16):  # address 0: not placed in the image
                yield section, int(m.group(2), 16), size, m.group(4).strip()
        pending = None


def output_sections(lines):
    in_map = False
    for line in lines:
        if line.startswith("Linker script and memory map"):
            in_map = True
        m = OUTPUT.match(line) if in_map else None
        if m and int(m.group(3), 16):
            yield m.group(1), int(m.group(2), 16), int(m.group(3), 16)


def split_origin(origin):
    m = re.match(r"^(.*\.a)\((.*)\)$", origin)
    if m:
        return os.path.basename(m.group(1)), m.group(2)
    return os.path.basename(origin), ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("map", nargs="?", default="build/windows/setup.map")
    ap.add_argument("-n", type=int, default=25, help="objects to list")
    args = ap.parse_args()
    with open(args.map, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    entries = list(kept_sections(lines))
    outputs = list(output_sections(lines))
    if not entries or not outputs:
        sys.exit(f"{args.map}: no kept sections found")

    print("output sections: laid out, content, padding")
    laid_total = content_total = 0
    for name, start, size in outputs:
        content = sum(n for _, a, n, _ in entries if start <= a < start + size)
        laid_total += size
        content_total += content
        print(f"  {size:>9,}  {content:>9,}  {size - content:>9,}  {name}")
    print(f"  {laid_total:>9,}  {content_total:>9,}  {laid_total - content_total:>9,}  in all\n")

    by_lib = collections.Counter()
    by_object = collections.Counter()
    by_kind = collections.Counter()
    for section, _, size, origin in entries:
        lib, member = split_origin(origin)
        by_lib[lib] += size
        by_object[f"{lib}({member})" if member else lib] += size
        kind = section.split("$")[0]
        kind = re.sub(r"^(\.text|\.rdata|\.data|\.bss|\.pdata|\.xdata)\..*", r"\1", kind)
        by_kind[kind] += size

    total = sum(by_lib.values())
    print(f"kept input sections: {total:,} bytes")
    print("\nby section kind")
    for kind, size in by_kind.most_common():
        print(f"  {size:>9,}  {kind}")
    print("\nby library or object file")
    for lib, size in by_lib.most_common():
        print(f"  {size:>9,}  {lib}")
    print(f"\nthe {args.n} largest objects")
    for obj, size in by_object.most_common(args.n):
        print(f"  {size:>9,}  {obj}")


if __name__ == "__main__":
    main()
