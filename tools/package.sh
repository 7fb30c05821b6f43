#!/usr/bin/env bash
# Builds the release archive: the DLL, a sample panel configuration placing
# every gauge, the documentation with its pictures, and the stand-in fonts
# (with their licence) in the fonts folder where the preview host looks for them.
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.0.0
dll=build/mingw/module/avistack.dll
fonts=build/mingw/sim/fonts
[ -f "$dll" ] || { echo "package: $dll is missing; build the mingw preset first" >&2; exit 1; }
[ -d "$fonts" ] || { echo "package: $fonts is missing; build the mingw preset first" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/avistack-$version"
mkdir -p "$root/docs"
cp "$dll" "$root/"
cp -r "$fonts" "$root/fonts"
cp docs/sample-panel.cfg "$root/panel.cfg"
cp -r docs/*.md docs/gauges "$root/docs/"
cp README.md "$root/"
mkdir -p out
archive="$PWD/out/avistack-$version.zip"
rm -f "$archive"
(cd "$stage" && cmake -E tar cf "$archive" --format=zip "avistack-$version")
echo "package: wrote $archive"
(cd "$stage" && find "avistack-$version" -type f | sort | sed 's/^/  /')
