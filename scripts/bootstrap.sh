#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing the setup.
# Idempotent: with everything present it only asks dpkg and returns.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev nlohmann-json3-dev g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth python3 python3-pytest lzma-dev xz-utils python3-pefile liblnk-utils icoutils osslsigncode openssl unicode-data)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
