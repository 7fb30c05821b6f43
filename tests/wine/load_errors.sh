#!/usr/bin/env bash
# The Windows host's module load errors in words: a file that is no library,
# a native ELF library, a folder and a missing file, each refused with a message that says what is
# wrong, and exit status 1.
#
#   load_errors.sh PREFIX WORKDIR WINDOWS_SIM
set -euo pipefail
[[ $# -eq 3 ]] || { sed -n '2,6s/^# \{0,1\}//p' "$0" >&2; exit 2; }
export WINEPREFIX=$1 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
work=$2 sim=$3

rm -rf "$work"
mkdir -p "$work/folder.dll"
echo "not a library" >"$work/text.dll"
{ printf '\177ELF'; head -c 60 /dev/zero; } >"$work/native.so"
cd "$work"
status=0
check() {
    local module=$1 expected=$2 said code=0
    said=$(wine "$sim" --module "$module" gauges 2>&1 </dev/null) || code=$?
    if [[ $code -ne 1 || $said != *"$expected"* ]]; then
        echo "load_errors: --module $module: exit $code, said: $said (expected: $expected)" >&2
        status=1
    fi
}
check text.dll "cannot load module text.dll: not a valid 32-bit Windows library"
check text.dll "(error 193)"
check native.so "it is a native ELF library, which the Windows host cannot load; run it with the native host, avistack-sim"
check folder.dll "cannot load module folder.dll: it is a folder, not a library file"
check missing.dll "cannot load module missing.dll: no such file"
exit $status
