#!/usr/bin/env bash
# Runs the native host and the Windows host under Wine on the same arguments
# and requires the same standard output (byte for byte), the same exit status
# and the same files written (byte for byte, except PNG files, which must hold
# the same pixels when AVISTACK_SAME_PIXELS names the tests' same_pixels tool:
# the two hosts deflate with different libraries), and that both runs succeed.
#
#   compare.sh init PREFIX [ARCH]
#       Creates the Wine prefix PREFIX once (later calls only check it); ARCH
#       win64 makes a 64-bit prefix, which the x86-64 host needs (a 32-bit
#       prefix cannot start a 64-bit program), win32 a 32-bit one; without
#       it Wine chooses.
#   compare.sh stop PREFIX
#       Stops the Wine server of PREFIX.
#   compare.sh compare [--expect-failure TEXT] PREFIX WORKDIR NATIVE_SIM NATIVE_MODULE WINDOWS_SIM WINDOWS_MODULE ARGS...
#       Runs  NATIVE_SIM --module NATIVE_MODULE ARGS...  in WORKDIR/native and
#       wine WINDOWS_SIM --module WINDOWS_MODULE ARGS...  in WORKDIR/windows.
#       With --expect-failure both runs must instead fail with status 1 and
#       TEXT in their standard error.
#
# Exit status 99 is a sanitizer report (the tests set it in ASAN_OPTIONS and
# UBSAN_OPTIONS). WINE names the wine program (default wine).
# File arguments can stay Unix paths if they are absolute: Wine resolves
# "/a/b" against the root of the current drive, and a working directory
# outside the prefix is on drive Z:, which is the Unix root.
set -euo pipefail

usage() {
    sed -n '2,25s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
[[ $# -ge 2 ]] || usage
mode=$1
shift
expected=
if [[ $mode == compare && $1 == --expect-failure ]]; then
    [[ $# -ge 3 && -n $2 ]] || usage
    expected=$2
    shift 2
fi
export WINEPREFIX=$1
shift
wine=${WINE:-wine}
readonly host_error_status=1 sanitizer_status=99

# A quiet Wine of its own: no Mono or Gecko installers, no menu entries in
# the user's desktop, no debug channels, no windows on a display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "wine compare: $*" >&2
    exit 1
}

case $mode in
init)
    ready=$WINEPREFIX/.avistack-ready
    # A prefix of the other architecture is made anew.
    if [[ -n ${1:-} && -f $ready ]] && ! grep -qx "#arch=$1" "$WINEPREFIX/system.reg" 2>/dev/null; then
        rm -f "$ready"
    fi
    if [[ -f $ready ]]; then
        echo "wine prefix $WINEPREFIX is ready"
        exit 0
    fi
    # A prefix left half made by an interrupted run is made anew.
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [[ -n ${1:-} ]]; then
        [[ $1 == win32 || $1 == win64 ]] || usage
        export WINEARCH=$1
    fi
    echo "creating wine prefix $WINEPREFIX${WINEARCH:+ ($WINEARCH)}"
    wineboot -i </dev/null
    wineserver -w
    touch "$ready"
    exit 0
    ;;
stop)
    wineserver -k 2>/dev/null || true
    exit 0
    ;;
compare) ;;
*) usage ;;
esac

[[ $# -ge 5 ]] || usage
work=$1 native_sim=$2 native_module=$3 windows_sim=$4 windows_module=$5
shift 5

for file in "$native_sim" "$native_module" "$windows_sim" "$windows_module"; do
    [[ -f $file ]] || fail "missing $file (make test builds the presets native, mingw and mingw64)"
done
[[ -f $WINEPREFIX/.avistack-ready ]] || fail "no wine prefix at $WINEPREFIX (the test wine.prefix makes it)"
case $(realpath -m "$work")/ in
"$(realpath -m "$WINEPREFIX")"/*) fail "the work folder must not lie inside the wine prefix" ;;
esac

rm -rf "$work"
mkdir -p "$work/native" "$work/windows"

set +e
(cd "$work/native" && "$native_sim" --module "$native_module" "$@" </dev/null >"$work/native.out" 2>"$work/native.err")
native_status=$?
(cd "$work/windows" && "$wine" "$windows_sim" --module "$windows_module" "$@" </dev/null >"$work/windows.out" 2>"$work/windows.err")
windows_status=$?
set -e

problems=0
show_stderr() {
    for side in native windows; do
        if [[ -s $work/$side.err ]]; then
            echo "--- $side stderr (last lines):"
            tail -n 20 "$work/$side.err"
        fi
    done
}

for side in native windows; do
    status_var=${side}_status
    status=${!status_var}
    if [[ $status -eq $sanitizer_status ]]; then
        echo "the $side side ended with a sanitizer report (exit status $status)"
        problems=$((problems + 1))
    elif [[ -z $expected && $status -ne 0 ]]; then
        echo "the $side side failed (exit status $status); a scenario that is meant to fail says so in \"expect_failure\""
        problems=$((problems + 1))
    elif [[ -n $expected && $status -ne $host_error_status ]]; then
        echo "the $side side was expected to fail with \"$expected\" but ended with exit status $status"
        problems=$((problems + 1))
    elif [[ -n $expected ]] && ! grep -qF -- "$expected" "$work/$side.err"; then
        echo "the $side side failed, but its message does not hold \"$expected\""
        problems=$((problems + 1))
    fi
done

if [[ $native_status -ne $windows_status ]]; then
    echo "exit status differs: native $native_status, windows $windows_status"
    problems=$((problems + 1))
fi

if ! cmp -s "$work/native.out" "$work/windows.out"; then
    echo "standard output differs (native $(wc -c <"$work/native.out") bytes, windows $(wc -c <"$work/windows.out") bytes):"
    if grep -q $'\r$' "$work/windows.out" && ! grep -q $'\r$' "$work/native.out"; then
        echo "  the windows side ends its lines with CR LF: its stdout must be in binary mode"
        echo "  (_setmode(_fileno(stdout), _O_BINARY) before the first output)"
    fi
    # Carriage returns made visible, so that a line ending shows in the diff.
    diff -u --label native --label windows <(sed 's/\r/<CR>/g' "$work/native.out") \
        <(sed 's/\r/<CR>/g' "$work/windows.out") | head -n 40 || true
    problems=$((problems + 1))
fi

# diff -q names each pair of files that differ as "Files A and B differ".
same_picture() {
    [[ -n ${AVISTACK_SAME_PIXELS:-} && $1 == *.png && $2 == *.png ]] &&
        "$AVISTACK_SAME_PIXELS" "$work/$1" "$work/$2" >/dev/null
}
(cd "$work" && diff -r -q native windows >"$work/files.diff") || true
: >"$work/files.left"
while IFS= read -r line; do
    if [[ $line =~ ^Files\ (.+)\ and\ (.+)\ differ$ ]] && same_picture "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"; then
        continue
    fi
    echo "$line" >>"$work/files.left"
done <"$work/files.diff"
if [[ -s $work/files.left ]]; then
    echo "written files differ:"
    sed 's/^/  /' "$work/files.left"
    problems=$((problems + 1))
fi

if [[ $problems -ne 0 ]]; then
    show_stderr
    echo "outputs kept in $work"
    exit 1
fi
echo "same output ($(wc -l <"$work/native.out") lines, $(find "$work/native" -type f | wc -l) files written), exit status $native_status${expected:+, the expected failure}"
