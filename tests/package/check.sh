#!/usr/bin/env bash
# Builds the release archive, unpacks it into a fresh folder and checks it as
# a panel designer gets it: one top folder, no panel.cfg, the snippet with the
# sample panel's gauges in its order, the preview's fonts and their licence; then
# runs the packaged preview tool under Wine on the packaged scenario.
#
#   check.sh SOURCE_DIR WINDOWS_BUILD WINE_PREFIX WORK_DIR
#
# Exits 77 (skipped) when the Windows build or Wine is absent.
set -euo pipefail
[[ $# -eq 4 ]] || { sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2; }
source_dir=$1 windows_build=$2 prefix=$3 work=$4
version=1.0.0

skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "package check: $*" >&2
    exit 1
}

[[ -n $windows_build && -f $windows_build/module/avistack.dll && -f $windows_build/sim/avistack-sim.exe ]] ||
    skip "no Windows build with avistack.dll and avistack-sim.exe in '$windows_build' (make windows builds it)"
command -v wine >/dev/null || skip "wine is not installed (tools/ensure-deps.sh installs it)"
[[ -f $prefix/.avistack-ready ]] || skip "no wine prefix at $prefix (the test wine.prefix makes it)"

rm -rf "$work"
mkdir -p "$work/unpacked"
"$source_dir/tools/package.sh" --windows-build "$windows_build" --out "$work/out" >"$work/package.log" ||
    fail "tools/package.sh failed; see $work/package.log"
archive=$work/out/avistack-$version.zip
(cd "$work/unpacked" && cmake -E tar xf "$archive")

tops=$(ls -A "$work/unpacked")
[[ $tops == "avistack-$version" ]] || fail "the archive must hold one folder avistack-$version, not: $tops"
root=$work/unpacked/avistack-$version
for file in avistack.dll avistack-panel-snippet.cfg INSTALL.md CHANGELOG.md docs/switches.md \
    docs/gauges/RadioTrans.md docs/gauges/pictures/RadioTrans.png preview/avistack-sim.exe \
    preview/fonts/DSEG7Classic-Bold.ttf preview/fonts/DSEG14Classic-Bold.ttf preview/fonts/LICENSE-DSEG.txt \
    preview/sample-scenario.json; do
    [[ -s $root/$file ]] || fail "the archive lacks $file"
done
for file in "$source_dir"/resources/switches/avistack_switches/*; do
    cmp -s "$file" "$root/avistack_switches/$(basename "$file")" ||
        fail "the archive's avistack_switches folder lacks $(basename "$file") as the sources have it"
done
found=$(cd "$root" && find . -iname panel.cfg -o -iname README.md)
[[ -z $found ]] || fail "the archive holds files that unpacking could put over an aircraft's or the developers' own: $found"
grep -q "OFL-1.1" "$root/preview/fonts/LICENSE-DSEG.txt" || fail "the font licence does not name the OFL"
if grep -q "apt-get\|cmake --preset" "$root/INSTALL.md"; then fail "INSTALL.md speaks of building, not installing"; fi
cmp -s <(tail -n "$(wc -l <"$source_dir/docs/sample-panel.cfg")" "$root/avistack-panel-snippet.cfg") \
    "$source_dir/docs/sample-panel.cfg" || fail "the panel snippet does not end with docs/sample-panel.cfg"

export WINEPREFIX=$prefix
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
(cd "$root" && wine preview/avistack-sim.exe --module avistack.dll \
    render preview/sample-scenario.json pictures </dev/null >"$work/preview.out" 2>"$work/preview.err") ||
    fail "the packaged preview failed: $(cat "$work/preview.err")"
for picture in radio-stack.png nav2-off.png; do
    [[ $(head -c 8 "$root/pictures/$picture" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
        fail "the preview wrote no PNG picture $picture"
done
echo "package check: $archive unpacks and its preview draws $(ls "$root/pictures" | tr '\n' ' ')"
