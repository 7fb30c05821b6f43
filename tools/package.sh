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
