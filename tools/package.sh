#!/usr/bin/env bash
# Builds the release archive for panel designers: the 32-bit and the 64-bit
# DLL (stripped), a panel snippet, the install page and the gauge pages, the
# Windows preview tools (one per machine) with their fonts and a sample
# scenario, and the changelog. Everything lies in one folder avistack-VERSION
# inside the zip, so that unzipping it anywhere, a panel folder included,
# writes nothing beside what is already there.
#
#   tools/package.sh [--windows-build DIR] [--windows64-build DIR] [--out DIR]
#
# DIR defaults: build/mingw (the mingw preset, i686), build/mingw64 (the
# mingw64 preset, x86-64) and out. The DLLs in the builds stay as they are,
# with their debugging information; the debugging information of the shipped
# copies is also kept beside the archive, in OUT/avistack-VERSION-debug, for
# crash reports (each shipped DLL names its file in a .gnu_debuglink section).
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.0.0
windows_build=build/mingw
windows64_build=build/mingw64
out=out
usage="usage: tools/package.sh [--windows-build DIR] [--windows64-build DIR] [--out DIR]"
while [[ $# -gt 0 ]]; do
    case $1 in
    --windows-build | --windows64-build | --out)
        [[ $# -ge 2 ]] || {
            echo "package: $1 needs a folder" >&2
            exit 2
        }
        case $1 in
        --out) out=$2 ;;
        --windows-build) windows_build=$2 ;;
        *) windows64_build=$2 ;;
        esac
        shift 2
        ;;
    *)
        echo "package: unknown argument $1; $usage" >&2
        exit 2
        ;;
    esac
done

# The machines: the folder in the archive, the build, its preset, the
# toolchain prefix of its binutils and the preview's name.
folders=(32-bit 64-bit)
builds=("$windows_build" "$windows64_build")
presets=(mingw mingw64)
toolchains=(i686-w64-mingw32 x86_64-w64-mingw32)
previews=(avistack-sim.exe avistack-sim64.exe)

missing() {
    echo "package: $1 is missing; build the $2 preset first (cmake --preset $2 && cmake --build --preset $2)" >&2
    exit 1
}
for i in 0 1; do
    for file in "${builds[i]}/module/avistack.dll" "${builds[i]}/sim/avistack-sim.exe"; do
        [[ -f $file ]] || missing "$file" "${presets[i]}"
    done
    command -v "${toolchains[i]}-objcopy" >/dev/null ||
        {
            echo "package: ${toolchains[i]}-objcopy is missing; tools/ensure-deps.sh installs it" >&2
            exit 1
        }
done
fonts=$windows_build/sim/fonts
for file in "$fonts/DSEG7Classic-Bold.ttf" "$fonts/DSEG14Classic-Bold.ttf" "$fonts/LICENSE-DSEG.txt"; do
    [[ -f $file ]] || missing "$file" mingw
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/avistack-$version"
debug="$stage/avistack-$version-debug"
mkdir -p "$root/docs/gauges/pictures" "$root/preview"
for i in 0 1; do
    folder=${folders[i]} objcopy=${toolchains[i]}-objcopy
    mkdir -p "$root/$folder" "$debug/$folder"
    # The debugging information alone, then the DLL without it or its symbol
    # table, naming the debug file (and its checksum) for a debugger.
    "$objcopy" --only-keep-debug "${builds[i]}/module/avistack.dll" "$debug/$folder/avistack.dll.debug"
    "$objcopy" --strip-all --add-gnu-debuglink="$debug/$folder/avistack.dll.debug" \
        "${builds[i]}/module/avistack.dll" "$root/$folder/avistack.dll"
    "$objcopy" --strip-all "${builds[i]}/sim/avistack-sim.exe" "$root/preview/${previews[i]}"
done
# The simulator's own text files end their lines with CR LF, and the snippet
# is merged by hand into one of them; the install page is read beside it.
crlf() { sed 's/\r*$/\r/'; }
{
    echo "// Avistack $version: a window with all eight gauges, to merge into an"
    echo "// aircraft's panel.cfg as INSTALL.md says: give the window a number that"
    echo "// panel.cfg does not use yet, in its [Window Titles] line and its header."
    cat docs/sample-panel.cfg
} | crlf >"$root/avistack-panel-snippet.cfg"
crlf <docs/install.md >"$root/INSTALL.md"
cp CHANGELOG.md "$root/"
cp docs/switches.md docs/host.md docs/scenarios.md docs/sample-panel.cfg "$root/docs/"
cp docs/gauges/*.md "$root/docs/gauges/"
cp docs/gauges/pictures/*.png "$root/docs/gauges/pictures/"
# The stand-in faces and their licence, in the fonts folder where both
# previews look for them beside themselves.
cp -r "$fonts" "$root/preview/fonts"
cp docs/sample-scenario.json "$root/preview/sample-scenario.json"
# The XML switch gauges and their pictures, the folder the designer copies
# into the simulator's gauges folder (docs/switches.md); the snippet's lines
# name it.
cp -r resources/switches/avistack_switches "$root/avistack_switches"

mkdir -p "$out"
archive="$(cd "$out" && pwd)/avistack-$version.zip"
debug_out="$(cd "$out" && pwd)/avistack-$version-debug"
# Written beside the final name and checked before it takes that name, so that
# an interrupted or failed run never leaves a cut-off archive there.
partial="$archive.$$.tmp"
trap 'rm -rf "$stage" "$partial"' EXIT
(cd "$stage" && cmake -E tar cf "$partial" --format=zip "avistack-$version")
listed=$(cmake -E tar tf "$partial" | grep -c -v '/$' || true)
staged=$(cd "$stage" && find "avistack-$version" -type f | wc -l)
[ "$listed" -eq "$staged" ] || {
    echo "package: the archive lists $listed files of $staged" >&2
    exit 1
}
rm -rf "$debug_out"
mv "$debug" "$debug_out"
mv -f "$partial" "$archive"
echo "package: wrote $archive"
(cd "$stage" && find "avistack-$version" -type f | sort | sed 's/^/  /')
echo "package: the shipped DLLs' debugging information is in $debug_out"
