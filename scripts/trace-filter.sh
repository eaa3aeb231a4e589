#!/bin/sh
# Reads Wine's standard error (run with WINEDEBUG=warn+seh,+debugstr) and prints the setup's
# own trace lines, once each, as the setup wrote them:
#   WINEDEBUG=warn+seh,+debugstr wine AIQuillsift-Setup.exe /S 2>&1 >/dev/null | sh scripts/trace-filter.sh
sed -n 's/.*OutputDebugString[AW] "AIQuillsift-Setup: \(.*\)\\n"$/\1/p' | sed 's/\\\\/\\/g' | uniq
