#!/usr/bin/env bash
# Builds the release archive: the DLL, a sample panel configuration placing
# every gauge, and the documentation with its pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
version=1.0.0
dll=build/mingw/module/avistack.dll
[ -f "$dll" ] || { echo "package: $dll is missing; build the mingw preset first" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/avistack-$version"
mkdir -p "$root/docs"
cp "$dll" "$root/"
cp docs/sample-panel.cfg "$root/panel.cfg"
cp -r docs/*.md docs/gauges "$root/docs/"
cp README.md "$root/"
mkdir -p out
archive="$PWD/out/avistack-$version.zip"
rm -f "$archive"
(cd "$stage" && cmake -E tar cf "$archive" --format=zip "avistack-$version")
echo "package: wrote $archive"
(cd "$stage" && find "avistack-$version" -type f | sort | sed 's/^/  /')
