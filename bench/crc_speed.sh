#!/usr/bin/env bash
# Native CRC-32 throughput of the setup's crc32, compiled as the setup compiles it (-Os) and
# at -O2. Prints figures; judges none. Usage: bash bench/crc_speed.sh [RUNS]   (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench-crc
mkdir -p "$out"
# The packaging layer's tree of links, as the build compiles it: nothing of another layer.
tree=build/host/layers/packaging
[ -d "$tree" ] || cmake --preset host >/dev/null
echo "$(${CXX:-c++} --version | head -1); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for level in -Os -O2; do
    # block_codec.cpp links against the decoder's C entry, which the figures never call.
    ${CC:-cc} -std=c11 "$level" -I"$tree" -Ithird_party/lzma-sdk -c -o "$out/lzma_block$level.o" "$tree/packaging/lzma_block.c"
    ${CXX:-c++} -std=c++20 "$level" -I"$tree" -o "$out/crc_speed$level" bench/crc_speed.cpp "$tree/packaging/block_codec.cpp" \
        "$out/lzma_block$level.o"
    echo "$level:"
    "$out/crc_speed$level" "${1:-9}"
done
