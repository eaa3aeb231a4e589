#!/usr/bin/env bash
# Builds a release of the setup for makers: the application's folder and a version in, a
# checked and (with a certificate) signed setup out, with a summary. Sets up what is missing
# first, as the other two commands do. See "Ship a release" in the README, or --help.
#   bash scripts/release.sh --app-dir DIR --version 1.2.3 [--sign CERT --password-file FILE]
#                           [--timestamp URL] [--out DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
exec /usr/bin/python3 scripts/release.py "$@"
