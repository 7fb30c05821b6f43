#!/usr/bin/env bash
# Runs a test that needs files of a Windows build, or skips it (exit status
# 77) naming the first file that is missing and the commands that build it, so
# that the native tests run without the Windows build.
#
#   needs_windows_build.sh [--preset mingw|mingw64] FILE... -- COMMAND [ARGUMENT...]
set -euo pipefail
preset=mingw
if [[ ${1:-} == --preset ]]; then
    [[ $# -ge 2 ]] || {
        echo "needs_windows_build.sh: --preset needs a name" >&2
        exit 2
    }
    preset=$2
    shift 2
fi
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
            "cmake --preset $preset && cmake --build --preset $preset"
        exit 77
    fi
done
exec "$@"
