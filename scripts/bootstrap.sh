#!/usr/bin/env bash
# Installs what a fresh Debian 12 or Debian 13 machine lacks for building and testing the
# setup. Idempotent: with everything present it only asks dpkg and returns.
set -euo pipefail

# The sanitizer and libFuzzer runtimes are named after the release's default LLVM.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
case $release in
12) llvm=14 ;;
13) llvm=19 ;;
*)
    llvm=$(apt-cache depends clang 2>/dev/null | sed -n 's/.*Depends: clang-\([0-9]*\)$/\1/p' | head -1)
    [ -n "$llvm" ] || { echo "bootstrap: Debian 12 or 13 expected; cannot tell this release's LLVM" >&2; exit 1; }
    ;;
esac

packages=(cmake ninja-build g++ clang "libclang-rt-$llvm-dev" libgtest-dev nlohmann-json3-dev
          g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 xvfb xauth python3 python3-pytest
          xz-utils python3-pefile liblnk-utils icoutils osslsigncode openssl unicode-data
          debootstrap iproute2)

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
