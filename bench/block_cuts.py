"""Blocks cut by bytes and by estimated decode cost, for each block count: the packed size
(setup size against the LZMA peer) and each block's decode CPU, natively, through the setup's
block unpacker with the SDK's C loop and with its x86-64 assembly loop. What the block-count
policy (cmake/payload_pack.py, AUTO_BLOCKS) and the cost model are chosen from. Prints
figures; judges none.

    /usr/bin/python3 bench/block_cuts.py [--sizes realistic,8,64,256] [--blocks 1,2,3,4] [--runs 3]

Uses the benchmark's payloads (build/bench/payload) and its LZMA peer (built when missing);
the setup's image size is taken from build/windows (the setup minus its packed bytes)."""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import time

REPO = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "cmake"))
sys.path.insert(0, str(REPO / "bench"))
import payload_pack as pack  # noqa: E402
import bench  # noqa: E402

OUT = REPO / "build" / "bench-cuts"
DICT = 8 << 20


def build_decoders() -> dict[str, pathlib.Path]:
    OUT.mkdir(parents=True, exist_ok=True)
    sdk = REPO / "third_party" / "lzma-sdk"
    # The packaging layer's tree of links, as the build compiles it: nothing of another layer.
    tree = REPO / "build" / "host" / "layers" / "packaging"
    if not tree.is_dir():
        subprocess.run(["cmake", "--preset", "host"], cwd=REPO, check=True, stdout=subprocess.DEVNULL)
    asm_obj = OUT / "LzmaDecOpt.o"
    subprocess.run(["asmc", "-nologo", "-c", "-elf64", "-DABI_LINUX", f"-I{sdk}", f"-Fo{asm_obj}",
                    str(sdk / "LzmaDecOpt.asm")], check=True, capture_output=True)
    tools = {}
    for loop, extra_c, extra_obj in (("C", [], []), ("asm", ["-DZ7_LZMA_DEC_OPT"], [str(asm_obj)])):
        obj = OUT / f"lzma_block-{loop}.o"
        subprocess.run(["cc", "-O2", "-std=c11", *extra_c, f"-I{tree}", f"-I{sdk}", "-c", "-o", obj,
                        tree / "packaging/lzma_block.c"], check=True)
        exe = OUT / f"block_decode-{loop}"
        subprocess.run(["c++", "-O2", "-std=c++20", f"-I{tree}", "-o", exe, REPO / "bench/block_decode.cpp",
                        tree / "packaging/block_codec.cpp", obj, *extra_obj, "-Wl,-z,noexecstack"], check=True)
        tools[loop] = exe
    return tools


def image_bytes() -> int:
    build = REPO / "build" / "windows"
    return (build / "AIQuillsift-Setup.exe").stat().st_size - (build / "generated/payload/payload.bin").stat().st_size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="realistic,8,64,256")
    ap.add_argument("--blocks", default="1,2,3,4")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cuts", default="bytes,cost,cost, snapped".replace(", ", "+"),
                    help="which cuts: bytes, cost, cost+snapped (comma-separated)")
    args = ap.parse_args()
    sizes = [s for s in bench.SIZES if bench.slug(s) in args.sizes.split(",")]
    counts = [int(n) for n in args.blocks.split(",")]
    tools = build_decoders()
    image = image_bytes()
    payloads = bench.make_payloads(sizes)
    print(f"load {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}; image {image:,} bytes; "
          f"decode CPU per block: median of {args.runs} runs, thread CPU time, cc -O2", flush=True)
    print("| payload | blocks | cut | block sizes (MiB) | estimated cost per block (% of total) | packed payload (bytes) "
          "| setup (bytes, estimated) | ÷ NSIS LZMA solid | decode CPU per block, C loop (ms) | asm loop (ms) "
          "| longest block, C → asm (ms) | packed per block (KiB) |")
    print("|---|---:|---|---|---|---:|---:|---:|---|---|---|---|", flush=True)
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        for size in sizes:
            folder = payloads[bench.slug(size)]
            bench.build_peer(size, bench.Variant("", "nsis", "lzma"), folder)
            peer = bench.peer_exe(size, bench.Variant("", "nsis", "lzma")).stat().st_size
            stream = pack.Stream(pack.list_folder(folder))
            t0 = time.monotonic()
            costs = pack.step_costs(stream, pool)
            estimate_s = time.monotonic() - t0
            total_cost = sum(costs)
            for n in counts:
                equal = -(-stream.size // n)
                by_cost = pack.cuts_by_cost(costs, stream.size, n)
                cuts = {"bytes": [min(equal, stream.size - at) for at in range(0, stream.size, equal)],
                        "cost": by_cost,
                        "cost, snapped": pack.snap_cuts(stream, costs, by_cost, min(max(max(by_cost), 4096), DICT), pool)}
                for how, sizes_ in cuts.items():
                    if (n == 1 and how != "bytes") or how.replace(", ", "+") not in args.cuts.split(","):
                        continue
                    scratch = OUT / f"scratch-{os.getpid()}"
                    shutil.rmtree(scratch, ignore_errors=True)
                    scratch.mkdir()
                    dict_size = min(max(max(sizes_), 4096), DICT)
                    chosen = pack.pack_blocks(stream, sizes_, dict_size, scratch)
                    packed = sum(p.stat().st_size for p, _ in chosen)
                    starts = [sum(sizes_[:i]) for i in range(len(sizes_))]
                    shares, times = [], {"C": [], "asm": []}
                    for i, ((path, x86), start, length) in enumerate(zip(chosen, starts, sizes_)):
                        # Each step's cost counted by how much of it lies in the block.
                        shares.append(100 * sum(
                            c * max(0, min(start + length, (j + 1) * pack.COST_STEP) - max(start, j * pack.COST_STEP))
                            / min(pack.COST_STEP, stream.size - j * pack.COST_STEP) for j, c in enumerate(costs)) / total_cost)
                        original = scratch / f"{i}.orig"
                        with open(original, "wb") as f:
                            for part in stream.read(start, length):
                                f.write(part)
                        for loop, tool in tools.items():
                            r = subprocess.run([tool, path, original, str(dict_size), str(int(x86)), str(args.runs)],
                                               capture_output=True, text=True, check=True)
                            times[loop].append(float(r.stdout))
                    setup = image + packed
                    print(f"| {size.name} | {n} | {how} | {' / '.join(f'{b / (1 << 20):.1f}' for b in sizes_)} "
                          f"| {' / '.join(f'{s:.0f}' for s in shares)} | {packed:,} | {setup:,} | {setup / peer:.3f} "
                          f"| {' / '.join(f'{t:.0f}' for t in times['C'])} | {' / '.join(f'{t:.0f}' for t in times['asm'])} "
                          f"| {max(times['C']):.0f} → {max(times['asm']):.0f} "
                          f"| {' / '.join(str(p.stat().st_size >> 10) for p, _ in chosen)} |", flush=True)
            shutil.rmtree(OUT / f"scratch-{os.getpid()}", ignore_errors=True)
            print(f"<!-- {size.name}: cost estimate {estimate_s:.1f} s, NSIS LZMA solid {peer:,} bytes -->", flush=True)
    print(f"load {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}")


if __name__ == "__main__":
    main()
