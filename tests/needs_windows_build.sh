#!/usr/bin/env bash
# Runs a test that needs files of the Windows build, or skips it (exit status
# 77) naming the first file that is missing and the commands that build it, so
# that the native tests run without the Windows build.
#
#   needs_windows_build.sh FILE... -- COMMAND [ARGUMENT...]
set -euo pipefail
files=()
while [[ $# -gt 0 && $1 != -- ]]; do
    files+=("$1")
    shift
done
if [[ $# -lt 2 ]]; then
    sed -n '6s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
shift
for file in "${files[@]}"; do
    if [[ ! -f $file ]]; then
        echo "skipped: $file is missing; the Windows build makes it:" \
            "cmake --preset mingw && cmake --build --preset mingw"
        exit 77
    fi
done
exec "$@"
