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
          xz-utils python3-pefile liblnk-utils icoutils openssl unicode-data
          debootstrap iproute2)

# The assembler of the LZMA decoder's x86-64 loop: Debian 13 carries asmc-linux; Debian 12
# has it in bookworm-backports on Debian's own mirror, a build for Debian 12's own libc, so
# the host build assembles without entering the Debian 13 root.
# osslsigncode's built-in time-stamp authority (the offline time-stamp test) came with 2.6;
# Debian 12 has 2.5 and its backports 2.9.
backports=()
case $release in
12) backports=(asmc-linux osslsigncode) ;;
*) packages+=(asmc-linux osslsigncode) ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_bpo=()
for p in "${backports[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_bpo+=("$p")
done
if [ "$release" = 12 ] && dpkg-query -W -f='${Status}' osslsigncode 2>/dev/null | grep -q "install ok installed" &&
    dpkg --compare-versions "$(dpkg-query -W -f='${Version}' osslsigncode)" lt 2.6; then
    missing_bpo+=(osslsigncode)
fi
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bpo[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing_bpo[@]} -ne 0 ] && ! grep -rqs "bookworm-backports" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "bootstrap: adding bookworm-backports (http://deb.debian.org/debian) for ${missing_bpo[*]}"
    printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm-backports" "Components: main" \
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/aiq-bookworm-backports.sources >/dev/null
fi
echo "bootstrap: installing ${missing[*]} ${missing_bpo[*]}"
"${sudo_cmd[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
[ ${#missing_bpo[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -qq -t bookworm-backports "${missing_bpo[@]}" >/dev/null
