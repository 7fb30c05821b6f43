#!/usr/bin/env bash
# Builds the release archive, unpacks it into a fresh folder and checks it as
# a panel designer gets it: one top folder, no panel.cfg, the snippet with the
# sample panel's gauges in its order, both DLLs for their machines, stripped,
# exporting only Linkage and ImportTable, the previews' fonts and their
# licence; then runs each packaged preview tool under Wine with its DLL on the
# packaged scenario (the 64-bit one in a 64-bit prefix of this test's own).
#
#   check.sh SOURCE_DIR WINDOWS_BUILD WINDOWS64_BUILD WINE_PREFIX WINE_PREFIX64 PE_CHECK WORK_DIR
#
# Exits 77 (skipped) when a Windows build or Wine is absent.
set -euo pipefail
[[ $# -eq 7 ]] || {
    sed -n '2,11s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
source_dir=$1 windows_build=$2 windows64_build=$3 prefix=$4 prefix64=$5 pe_check=$6 work=$7
version=1.0.0

skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "package check: $*" >&2
    exit 1
}

for build in "$windows_build" "$windows64_build"; do
    [[ -n $build && -f $build/module/avistack.dll && -f $build/sim/avistack-sim.exe ]] ||
        skip "no Windows build with avistack.dll and avistack-sim.exe in '$build' (the mingw and mingw64 presets build them)"
done
command -v wine >/dev/null || skip "wine is not installed (tools/ensure-deps.sh installs it)"
[[ -f $prefix/.avistack-ready ]] || skip "no wine prefix at $prefix (the test wine.prefix makes it)"
WINEARCH=win64 WINEPREFIX=$prefix64 bash "$source_dir/tests/wine/compare.sh" init "$prefix64" >/dev/null 2>&1 ||
    fail "cannot make the 64-bit wine prefix $prefix64"

rm -rf "$work"
mkdir -p "$work/unpacked"
"$source_dir/tools/package.sh" --windows-build "$windows_build" --windows64-build "$windows64_build" \
    --out "$work/out" >"$work/package.log" ||
    fail "tools/package.sh failed; see $work/package.log"
archive=$work/out/avistack-$version.zip
(cd "$work/unpacked" && cmake -E tar xf "$archive")

tops=$(ls -A "$work/unpacked")
[[ $tops == "avistack-$version" ]] || fail "the archive must hold one folder avistack-$version, not: $tops"
root=$work/unpacked/avistack-$version
for file in 32-bit/avistack.dll 64-bit/avistack.dll avistack-panel-snippet.cfg INSTALL.md CHANGELOG.md \
    docs/switches.md docs/gauges/RadioTrans.md docs/gauges/pictures/RadioTrans.png preview/avistack-sim.exe \
    preview/avistack-sim64.exe \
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
for file in avistack-panel-snippet.cfg INSTALL.md; do
    bare=$(grep -c $'[^\r]$\\|^$' "$root/$file" || true)
    [[ $bare -eq 0 ]] || fail "$file has $bare lines that do not end with CR LF, as the simulator's files do"
done
cmp -s <(tail -n "$(wc -l <"$source_dir/docs/sample-panel.cfg")" "$root/avistack-panel-snippet.cfg" | tr -d '\r') \
    "$source_dir/docs/sample-panel.cfg" || fail "the panel snippet does not end with docs/sample-panel.cfg"
# INSTALL.md's table of the package names each top-level entry, no more.
listed=$(sed -n '/^| File | What |$/,/^$/p' "$source_dir/docs/install.md" | grep -o '^| `[^`/]*' |
    sed 's/^| `//' | sort -u)
shipped=$(ls -A "$root" | sort)
[[ $listed == "$shipped" ]] || fail "INSTALL.md's table lists $(echo $listed) but the archive holds $(echo $shipped)"

# Each DLL is its machine's, exports only the two records, and ships without
# debugging information or a symbol table.
for dll in "32-bit i686" "64-bit x86-64"; do
    read -r folder machine <<<"$dll"
    "$pe_check" "$root/$folder/avistack.dll" --machine "$machine" --exports Linkage,ImportTable --data-only \
        --stripped >"$work/pe-check-$folder.log" 2>&1 ||
        fail "$folder/avistack.dll: $(grep -v '^ ' "$work/pe-check-$folder.log")"
done
[[ ! -e $root/avistack.dll ]] || fail "the archive still holds avistack.dll at its top"
for debug in 32-bit 64-bit; do
    [[ -s $work/out/avistack-$version-debug/$debug/avistack.dll.debug ]] ||
        fail "the $debug DLL's debugging information was not kept beside the archive"
done

export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# Each preview with its DLL, as INSTALL.md says.
for run in "avistack-sim.exe 32-bit $prefix" "avistack-sim64.exe 64-bit $prefix64"; do
    read -r preview folder wineprefix <<<"$run"
    pictures=pictures-$folder
    (cd "$root" && WINEPREFIX=$wineprefix wine "preview/$preview" --module "$folder/avistack.dll" \
        render preview/sample-scenario.json "$pictures" </dev/null >"$work/preview-$folder.out" \
        2>"$work/preview-$folder.err") ||
        fail "the packaged preview $preview with $folder/avistack.dll failed: $(cat "$work/preview-$folder.err")"
    for picture in radio-stack.png nav2-off.png; do
        [[ $(head -c 8 "$root/$pictures/$picture" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
            fail "the preview $preview wrote no PNG picture $picture"
    done
done
echo "package check: $archive unpacks, its DLLs are stripped and both previews draw" \
    "$(ls "$root/pictures-32-bit" | tr '\n' ' ')"
