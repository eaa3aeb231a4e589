#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs every test: native unit tests (also under the
# sanitizers), the fuzz corpora and a short run of each fuzz target, then the
# cross-built setup under Wine, then the release checks of the built executable.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

/usr/bin/python3 scripts/check_layers.py

# Warnings are errors here, so that none slips in unnoticed.
cmake --preset host -DAIQ_WERROR=ON >/dev/null
cmake --build build/host
ctest --preset host -j "$(nproc)"

# The same unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan -DAIQ_WERROR=ON >/dev/null
cmake --build build/asan
ctest --preset asan -j "$(nproc)"

# The payload and install tests under ThreadSanitizer, the fake's jobs on real threads.
cmake --preset tsan -DAIQ_WERROR=ON >/dev/null
cmake --build build/tsan
ctest --preset tsan -j "$(nproc)"

# Every fuzz corpus replayed, then each fuzz target for a short while.
cmake --preset fuzz -DAIQ_WERROR=ON >/dev/null
cmake --build build/fuzz
ctest --preset fuzz -j "$(nproc)"
bash scripts/fuzz.sh -t "${AIQ_FUZZ_SECONDS:-25}"

cmake --preset windows -DAIQ_WERROR=ON >/dev/null
cmake --build build/windows

export AIQ_BUILD_DIR="$PWD/build/windows"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/wine tests/release "$@"
