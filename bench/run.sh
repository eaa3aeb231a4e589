#!/usr/bin/env bash
# One command from a fresh clone: installs what is missing (NSIS too), builds the setup
# (compressed and stored) and the NSIS peer for every payload, measures them side by side
# under Wine and prints the table (also kept in build/bench/result-<sizes>.md).
#   bash bench/run.sh [--sizes empty,realistic,8,64,256,1024] [--runs-scale 0.4] [--block-size MIB] [--blocks N]
#                     [--curve N,...,auto]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
if ! dpkg-query -W -f='${Status}' nsis 2>/dev/null | grep -q "install ok installed"; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq nsis >/dev/null
fi

/usr/bin/python3 bench/bench.py "$@"
echo "bench: ${SECONDS} s in all" >&2
