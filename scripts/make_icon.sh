#!/usr/bin/env bash
# Renders the setup's icon from its vector drawings and assembles src/packaging/icon/setup.ico.
# Only needed after the artwork changes: the built .ico is committed, so a normal build needs
# none of these tools (rsvg-convert from librsvg2-bin, icotool from icoutils).
set -euo pipefail

icon_dir="$(cd "$(dirname "$0")/../src/packaging/icon" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The smallest sizes come from a drawing on a 16-pixel grid; the large drawing blurs there.
small_sizes=(16 20 24)
bitmap_sizes=(32 40 48)
png_sizes=(64 96 128 256)

args=()
for size in "${small_sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" "$icon_dir/setup-icon-small.svg" -o "$work/$size.png"
    args+=("$work/$size.png")
done
for size in "${bitmap_sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" "$icon_dir/setup-icon.svg" -o "$work/$size.png"
    args+=("$work/$size.png")
done
# Large sizes are stored as PNG inside the icon; the rest as 32-bit bitmaps with a mask.
for size in "${png_sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" "$icon_dir/setup-icon.svg" -o "$work/$size.png"
    args+=("--raw=$work/$size.png")
done

# The order of the images in the file is the order of the icon's resource ids: smallest first.
icotool -c -b 32 -o "$icon_dir/setup.ico" "${args[@]}"
icotool -l "$icon_dir/setup.ico"
