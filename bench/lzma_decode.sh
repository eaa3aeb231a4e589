#!/usr/bin/env bash
# Native decode speed of the setup's LZMA decoder (the C loop, and the x86-64 assembly loop
# where asmc is there) on machine code and on text, packed as the
# payload packer packs them (xz raw LZMA1, preset 9e, lc=3 lp=0 pb=2, 8 MiB dictionary).
# Prints figures; judges none. Usage: bash bench/lzma_decode.sh [RUNS]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
out=build/bench-lzma
mkdir -p "$out"
cc=${CC:-cc}
# The packaging layer's tree of links, as the build compiles it: nothing of another layer.
tree=build/host/layers/packaging
[ -d "$tree" ] || cmake --preset host >/dev/null
flags=(-O2 -std=c11 -D_POSIX_C_SOURCE=200809L -I"$tree" -Ithird_party/lzma-sdk)
"$cc" "${flags[@]}" -o "$out/lzma_decode" bench/lzma_decode.c "$tree/packaging/lzma_block.c"
loops=(lzma_decode)
# The SDK's x86-64 assembly loop as the setup carries it, where asmc-linux is installed.
if command -v asmc >/dev/null; then
    asmc -nologo -c -elf64 -DABI_LINUX -Ithird_party/lzma-sdk -Fo"$out/LzmaDecOpt.o" third_party/lzma-sdk/LzmaDecOpt.asm >/dev/null
    "$cc" "${flags[@]}" -DZ7_LZMA_DEC_OPT -o "$out/lzma_decode_asm" bench/lzma_decode.c "$tree/packaging/lzma_block.c" \
        "$out/LzmaDecOpt.o" -Wl,-z,noexecstack
    loops+=(lzma_decode_asm)
fi

# Machine code: the mingw-w64 C++ runtime, stripped as a payload's programs are.
dll=$(ls /usr/lib/gcc/x86_64-w64-mingw32/*-posix/libstdc++-6.dll | tail -1)
x86_64-w64-mingw32-strip -o "$out/code.bin" "$dll"
# strip stamps the time into the PE header; a fixed stamp keeps the input the same run to run.
python3 -c 'import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(0x3C); (pe,) = struct.unpack("<I", f.read(4)); f.seek(pe + 8); f.write(bytes(4))' "$out/code.bin"
cp /usr/share/unicode/UnicodeData.txt "$out/text.bin"

dict=$((8 << 20))
echo "decoder: $("$cc" --version | head -1), -O2; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for input in code text; do
    xz --format=raw "--lzma1=preset=9e,dict=$dict,lc=3,lp=0,pb=2" --stdout "$out/$input.bin" >"$out/$input.lzma"
    for loop in "${loops[@]}"; do
        printf '%-5s %-16s ' "$input" "${loop#lzma_decode}"
        "$out/$loop" "$out/$input.lzma" "$out/$input.bin" "$dict" "$runs"
    done
done

# Wall time moves with the machine's load; instructions do not.
if command -v valgrind >/dev/null; then
    for input in code text; do
        for loop in "${loops[@]}"; do
            count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=aiq_lzma_stream \
                        "$out/$loop" "$out/$input.lzma" "$out/$input.bin" "$dict" 1 2>&1 >/dev/null \
                    | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
            printf '%-5s %-16s %s instructions per decode (callgrind)\n' "$input" "${loop#lzma_decode}" "$((count / 2))"
        done
    done
fi
