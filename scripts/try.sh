#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds the setup, and tries it under Wine:
# a silent install, what it left in files, registry and shortcuts, then the
# uninstall entry's quiet command and what remains.
#   --interactive   run the setup on your own display and answer its boxes yourself
#   --trace         print the setup's own trace lines, once each and unescaped
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake --preset windows >/dev/null
cmake --build build/windows
exec /usr/bin/python3 scripts/try_setup.py "$@"
