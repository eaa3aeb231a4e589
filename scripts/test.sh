#!/usr/bin/env bash
# Sets up a Debian 12 machine and runs every test: native unit tests, then the
# cross-built setup under Wine, then the release checks of the built executable.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

/usr/bin/python3 scripts/check_layers.py

# Warnings are errors here, so that none slips in unnoticed.
cmake --preset host -DAIQ_WERROR=ON >/dev/null
cmake --build build/host
ctest --preset host -j "$(nproc)"

cmake --preset windows -DAIQ_WERROR=ON >/dev/null
cmake --build build/windows

export AIQ_BUILD_DIR="$PWD/build/windows"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/wine tests/release "$@"
