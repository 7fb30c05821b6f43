#!/usr/bin/env bash
# The Windows host's module load errors in words: a file that is no library,
# a native ELF library, a folder and a missing file, each refused with a message that says what is
# wrong, and exit status 1.
#
# BITS is 32 for the i686 host (the default) and 64 for the x86-64 one.
# OTHER_DLL, a DLL built for the other machine (OTHER_MACHINE: i686 or
# x86-64), must be refused with that machine's name; when that build has not
# been made, the script says so and leaves it out.
#
#   load_errors.sh PREFIX WORKDIR WINDOWS_SIM [BITS [OTHER_DLL OTHER_MACHINE]]
set -euo pipefail
[[ $# -eq 3 || $# -eq 4 || $# -eq 6 ]] || {
    sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
export WINEPREFIX=$1 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
work=$2 sim=$3 bits=${4:-32} other_dll=${5:-} other_machine=${6:-}

rm -rf "$work"
mkdir -p "$work/folder.dll"
echo "not a library" >"$work/text.dll"
{
    printf '\177ELF'
    head -c 60 /dev/zero
} >"$work/native.so"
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
check text.dll "cannot load module text.dll: not a valid $bits-bit Windows library"
check text.dll "(error 193)"
check native.so "it is a native ELF library, which the Windows host cannot load; run it with the native host, avistack-sim"
check folder.dll "cannot load module folder.dll: it is a folder, not a library file"
check missing.dll "cannot load module missing.dll: no such file"
if [[ -n $other_dll && ! -f $other_dll ]]; then
    echo "load_errors: $other_dll is missing, so the other machine's DLL is not tried"
elif [[ -n $other_dll ]]; then
    cp "$other_dll" other.dll
    check other.dll "cannot load module other.dll: a Windows library for $other_machine, and this host is built for"
fi
exit $status
