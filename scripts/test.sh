#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs every test: native unit tests (also under the
# sanitizers), the fuzz corpora and a short run of each fuzz target, then the cross-built
# setup under the host's Wine, then the release checks of the built executable. Beside
# that, in a Debian 13 root (scripts/trixie-root.sh): the same Wine tests under its Wine,
# and the setup built with Debian 13's toolchain and put through the release checks.
# Arguments go to both pytest runs of tests/wine.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
timings=()
stage() { # stage NAME COMMAND...: runs it and keeps its time for the summary
    local name=$1 t=$SECONDS
    shift
    echo "== $name"
    "$@"
    timings+=("$name: $((SECONDS - t)) s")
}

bash scripts/bootstrap.sh

# The root's first making takes a while; it goes on while the host builds and tests.
mkdir -p build
root_log=build/trixie-root.log
# Background work runs in process groups of its own, so that cleanup can end all of it.
set -m
bash scripts/trixie-root.sh path >"$root_log" 2>&1 &
root_pid=$!
set +m
trixie_pid=
cleanup() {
    local pid
    for pid in $root_pid $trixie_pid; do
        kill -- -"$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

stage "layers" /usr/bin/python3 scripts/check_layers.py

# Warnings are errors here, so that none slips in unnoticed.
unit_tests() { # unit_tests PRESET: builds a native preset and runs its CTest tests
    cmake --preset "$1" -DAIQ_WERROR=ON >/dev/null
    cmake --build "build/$1"
    ctest --preset "$1" -j "$(nproc)"
}
stage "host unit tests" unit_tests host
# The same unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
stage "asan unit tests" unit_tests asan
# The payload and install tests under ThreadSanitizer, the fake's jobs on real threads.
stage "tsan payload tests" unit_tests tsan

# Every fuzz corpus replayed, then each fuzz target for a short while.
fuzz() {
    cmake --preset fuzz -DAIQ_WERROR=ON >/dev/null
    cmake --build build/fuzz
    ctest --preset fuzz -j "$(nproc)"
    bash scripts/fuzz.sh -t "${AIQ_FUZZ_SECONDS:-25}"
}
stage "fuzz" fuzz

windows() {
    cmake --preset windows -DAIQ_WERROR=ON >/dev/null
    cmake --build build/windows
    /usr/bin/python3 scripts/check_layers.py --build build/windows
}
stage "windows build (Debian 12)" windows

# Debian 13, beside the host's Wine run and into its own log: the Wine tests under its Wine
# on the host's build, then its own toolchain's build through the release checks.
trixie_log=build/trixie.log
trixie_label=build/trixie-label
trixie() {
    local t=$SECONDS
    # Waits on the making started above (the script locks), or makes the root if that failed.
    bash scripts/trixie-root.sh path >>"$root_log" 2>&1 || { cat "$root_log"; return 1; }
    echo "time: Debian 13 root ready after $((SECONDS - t)) s of waiting" \
         "($(grep -o 'made in [0-9]* s' "$root_log" || echo "kept from an earlier run"))"
    local in_root=(bash scripts/trixie-root.sh run)
    local pytest=(/usr/bin/python3 -m pytest -q -p no:cacheprovider)
    "${in_root[@]}" sh -c 'echo "Debian $(cat /etc/debian_version), $(wine --version 2>/dev/null)," \
        "mingw-w64 GCC $(x86_64-w64-mingw32-g++-posix -dumpfullversion)"' >"$trixie_label"
    t=$SECONDS
    AIQ_BUILD_DIR="$PWD/build/windows" "${in_root[@]}" "${pytest[@]}" tests/wine "$@"
    echo "time: tests/wine under the root's Wine: $((SECONDS - t)) s"
    t=$SECONDS
    "${in_root[@]}" sh -c 'cmake --preset windows -B build/trixie-windows -DAIQ_WERROR=ON >/dev/null &&
                           cmake --build build/trixie-windows'
    echo "time: windows build (Debian 13): $((SECONDS - t)) s"
    t=$SECONDS
    AIQ_BUILD_DIR="$PWD/build/trixie-windows" "${in_root[@]}" "${pytest[@]}" tests/release
    echo "time: tests/release of the Debian 13 build: $((SECONDS - t)) s"
}
t_trixie=$SECONDS
set -m
trixie "$@" >"$trixie_log" 2>&1 &
trixie_pid=$!
set +m

# A failure here still lets the Debian 13 part finish and report.
host_rc=0
host_wine() {
    AIQ_BUILD_DIR="$PWD/build/windows" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
        tests/wine tests/release "$@" || host_rc=$?
}
stage "tests/wine and tests/release under the host's Wine" host_wine "$@"

echo "== Debian 13 root (log: $trixie_log)"
trixie_rc=0
wait "$trixie_pid" || trixie_rc=$?
trixie_pid=
cat "$trixie_log"
timings+=("Debian 13 root, all of it (beside the host's Wine run): $((SECONDS - t_trixie)) s")
[ "$host_rc" -eq 0 ] || { echo "test.sh: the host's Wine run failed" >&2; exit "$host_rc"; }
[ "$trixie_rc" -eq 0 ] || { echo "test.sh: the Debian 13 part failed" >&2; exit "$trixie_rc"; }

echo
echo "== All green"
echo "host: Debian $(cat /etc/debian_version), $(wine --version 2>/dev/null), mingw-w64 GCC" \
     "$(x86_64-w64-mingw32-g++-posix -dumpfullversion): unit, sanitizer and fuzz runs, the windows" \
     "build, tests/wine and tests/release"
echo "root: $(cat "$trixie_label"): tests/wine on the host's build; its own windows build" \
     "through tests/release"
printf '  %s\n' "${timings[@]}"
sed -n 's/^time: /  Debian 13: /p' "$trixie_log"
echo "  total: $((SECONDS - started)) s"
