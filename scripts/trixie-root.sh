#!/usr/bin/env bash
# A Debian 13 root beside the Debian 12 host: Wine 10 and Debian 13's own toolchain, so that
# the setup is built and proven on both releases. The root is made once with debootstrap
# and kept under /var/cache, outside any clone; it is made again only when its package
# list (or the way it is made) changes.
#
#   trixie-root.sh path           make the root if needed and print where it is
#   trixie-root.sh run CMD ARG... run CMD inside it, in this checkout (bound at the same path)
#
# A run gets its own mount, PID and network namespaces: whatever it starts (wineserver,
# Xvfb) dies with it, its displays cannot meet the host's, and its mounts cannot outlive
# it. The mounts are still undone in reverse order by a trap, on failure and interrupt too.
set -euo pipefail

suite=trixie
mirror=http://deb.debian.org/debian
packages=(
    # Wine 10 and what the Wine tests and release checks run or import
    wine wine64 xvfb xauth python3 python3-pytest python3-pefile
    liblnk-utils icoutils osslsigncode openssl procps
    # the windows preset, built with Debian 13's toolchain
    cmake ninja-build g++ g++-mingw-w64-x86-64-posix mingw-w64-tools xz-utils
    nlohmann-json3-dev unicode-data git
    # the SDK's x86-64 decoder is assembled with it (Debian 12 has no such assembler)
    asmc-linux
)
# Bumped whenever the way the root is made changes, so that the cache key changes with it.
recipe=2

cache=${AIQ_TRIXIE_CACHE:-/var/cache/aiq-trixie-root}
key=$(printf '%s\n' "$recipe" "$suite" "$mirror" "${packages[@]}" | sort | sha256sum | cut -c1-16)
root=$cache/$key

die() { echo "trixie-root: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"

make_root() {
    mkdir -p "$cache"
    # Shared while a root is only used, so that runs go side by side; making a root, and
    # removing those of other package lists, waits until no run holds one. A run keeps its
    # share to its end (the descriptor goes with the exec), and its namespace ends every
    # process that could outlive it.
    exec 9>"$cache/lock"
    flock -s 9
    [ -e "$root/.complete" ] && return 0
    flock 9  # the share is given up first, so two runs that both make the root cannot deadlock
    [ -e "$root/.complete" ] && { flock -s 9; return 0; }
    command -v debootstrap >/dev/null || die "debootstrap is missing (scripts/bootstrap.sh installs it)"
    local work=$cache/$key.partial log=$cache/$key.log
    rm -rf "$work"
    echo "trixie-root: making a Debian 13 root in $root (once per package list)" >&2
    local started=$SECONDS
    # debootstrap's own --include does not resolve virtual packages (perl-openssl-abi-3 of
    # icoutils' Perl modules, for one); apt inside the new root does.
    debootstrap --variant=minbase "$suite" "$work" "$mirror" >"$log" 2>&1 \
        || { tail -20 "$log" >&2; die "debootstrap failed (log: $log)"; }
    printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
    chmod +x "$work/usr/sbin/policy-rc.d"
    unshare --mount --propagation private --pid --fork --kill-child \
        "$BASH" "$0" --inside "$work" - sh -c 'export DEBIAN_FRONTEND=noninteractive &&
            apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@" && apt-get clean' \
        sh "${packages[@]}" >>"$log" 2>&1 \
        || { tail -20 "$log" >&2; die "installing the packages failed (log: $log)"; }
    rm -rf "$work"/var/lib/apt/lists/*_Packages
    touch "$work/.complete"
    mv "$work" "$root"
    echo "trixie-root: made in $((SECONDS - started)) s" >&2
    # Roots (and logs) of earlier package lists are of no further use.
    find "$cache" -mindepth 1 -maxdepth 1 ! -name "$key" ! -name "$key.log" ! -name lock -exec rm -rf {} +
    flock -s 9
}

# inside ROOT CHECKOUT CMD...: runs as PID 1 of fresh namespaces (see below); mounts what
# the root needs (and the checkout, unless it is "-"), runs CMD there, unmounts.
inside() {
    local target=$1 checkout=$2
    shift 2
    local mounted=()
    undo() {
        local i
        for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
            umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
        done
        mounted=()
    }
    trap undo EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    mnt() { # mnt TARGET mount-arguments...
        local at=$1; shift
        mkdir -p "$at"
        mount "$@" "$at"
        mounted+=("$at")
    }
    ip link set lo up 2>/dev/null || true
    mnt "$target/proc" -t proc proc
    mnt "$target/sys" -t sysfs sys
    mnt "$target/dev" --bind /dev
    mnt "$target/dev/pts" -t devpts devpts -o newinstance,ptmxmode=0666
    mnt "$target/dev/shm" -t tmpfs shm -o mode=1777
    mnt "$target/tmp" -t tmpfs tmp -o mode=1777,size=50%
    local cwd=/
    if [ "$checkout" != - ]; then
        cwd=$PWD
        mnt "$target$checkout" --bind "$checkout"
        # A worktree's git data lives with the main clone; lent read-only.
        local common
        common=$(git -C "$checkout" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
        if [ -n "$common" ] && [ "${common#"$checkout"/}" = "$common" ]; then
            mnt "$target$common" --bind "$common"
            mount -o remount,bind,ro "$target$common"
        fi
    fi
    local env=(HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin
               LANG=C.UTF-8 TERM="${TERM:-dumb}")
    local v
    for v in $(compgen -e); do
        case $v in AIQ_*) env+=("$v=${!v}") ;; esac
    done
    # Not exec: the trap must still run when the command ends.
    set +e
    chroot "$target" /usr/bin/env -i "${env[@]}" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$cwd" "$@"
    local rc=$?
    set -e
    exit "$rc"
}

case ${1:-} in
path)
    make_root
    echo "$root"
    ;;
run)
    shift
    [ $# -gt 0 ] || die "run needs a command"
    make_root
    checkout=$(git rev-parse --show-toplevel 2>/dev/null) || checkout=$(cd "$(dirname "$0")/.." && pwd)
    case $PWD/ in "$checkout"/*) ;; *) die "run it from inside the checkout ($checkout)" ;; esac
    exec unshare --mount --propagation private --pid --fork --kill-child --net \
        "$BASH" "$0" --inside "$root" "$checkout" "$@"
    ;;
--inside)
    shift
    inside "$@"
    ;;
*)
    sed -n '2,12p' "$0" >&2
    exit 2
    ;;
esac
