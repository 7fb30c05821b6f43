#!/usr/bin/env bash
# Builds the release archive for panel designers: the DLL, a panel snippet,
# the install page and the gauge pages, the Windows preview tool with its fonts
# and a sample scenario, and the changelog. Everything lies in one folder
# avistack-VERSION inside the zip, so that unzipping it anywhere, a panel
# folder included, writes nothing beside what is already there.
#
#   tools/package.sh [--windows-build DIR] [--out DIR]
#
# DIR defaults: build/mingw (the mingw preset) and out.
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.0.0
windows_build=build/mingw
out=out
while [[ $# -gt 0 ]]; do
    case $1 in
    --windows-build | --out)
        [[ $# -ge 2 ]] || { echo "package: $1 needs a folder" >&2; exit 2; }
        if [[ $1 == --out ]]; then out=$2; else windows_build=$2; fi
        shift 2
        ;;
    *)
        echo "package: unknown argument $1; usage: tools/package.sh [--windows-build DIR] [--out DIR]" >&2
        exit 2
        ;;
    esac
done

dll=$windows_build/module/avistack.dll
preview=$windows_build/sim/avistack-sim.exe
fonts=$windows_build/sim/fonts
for file in "$dll" "$preview"; do
    [[ -f $file ]] || { echo "package: $file is missing; build the mingw preset first (make windows)" >&2; exit 1; }
done
for file in "$fonts/DSEG7Classic-Bold.ttf" "$fonts/DSEG14Classic-Bold.ttf" "$fonts/LICENSE-DSEG.txt"; do
    [[ -f $file ]] || { echo "package: $file is missing; build the mingw preset first (make windows)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/avistack-$version"
mkdir -p "$root/docs/gauges/pictures" "$root/preview"
cp "$dll" "$root/"
{
    echo "// Avistack $version: a window with all eight gauges, to merge into an"
    echo "// aircraft's panel.cfg as INSTALL.md says: give the window a number that"
    echo "// panel.cfg does not use yet, in its [Window Titles] line and its header."
    cat docs/sample-panel.cfg
} >"$root/avistack-panel-snippet.cfg"
cp docs/install.md "$root/INSTALL.md"
cp CHANGELOG.md "$root/"
cp docs/switches.md docs/host.md docs/scenarios.md docs/sample-panel.cfg "$root/docs/"
cp docs/gauges/*.md "$root/docs/gauges/"
cp docs/gauges/pictures/*.png "$root/docs/gauges/pictures/"
cp "$preview" "$root/preview/"
# The stand-in faces and their licence, in the fonts folder where the preview
# looks for them beside itself.
cp -r "$fonts" "$root/preview/fonts"
cp docs/sample-scenario.json "$root/preview/sample-scenario.json"
# The XML switch gauges and their pictures, the folder the designer copies
# into the simulator's gauges folder (docs/switches.md); the snippet's lines
# name it.
cp -r resources/switches/avistack_switches "$root/avistack_switches"

mkdir -p "$out"
archive="$(cd "$out" && pwd)/avistack-$version.zip"
# Written beside the final name and checked before it takes that name, so that
# an interrupted or failed run never leaves a cut-off archive there.
partial="$archive.$$.tmp"
trap 'rm -rf "$stage" "$partial"' EXIT
(cd "$stage" && cmake -E tar cf "$partial" --format=zip "avistack-$version")
listed=$(cmake -E tar tf "$partial" | grep -c -v '/$' || true)
staged=$(cd "$stage" && find "avistack-$version" -type f | wc -l)
[ "$listed" -eq "$staged" ] || { echo "package: the archive lists $listed files of $staged" >&2; exit 1; }
mv -f "$partial" "$archive"
echo "package: wrote $archive"
(cd "$stage" && find "avistack-$version" -type f | sort | sed 's/^/  /')
