#!/usr/bin/env bash
# The Windows preview as a panel designer runs it from a folder of their own:
# beside the DLL with its faces in preview/fonts, or without faces at all
# (refused in one line naming where it looked); check-panel, render of a
# --panel window by its number, the help without the bench, and paths printed
# with the Windows separator.
#
#   windows_preview.sh PREFIX WORKDIR WINDOWS_SIM WINDOWS_DLL FONTS_DIR
set -euo pipefail
[[ $# -eq 5 ]] || {
    sed -n '2,8s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
export WINEPREFIX=$1 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
work=$2 sim=$3 dll=$4 fonts=$5
status=0
fail() {
    echo "windows_preview: $*" >&2
    status=1
}
run() { wine avistack-sim.exe "$@" </dev/null; }

rm -rf "$work"
mkdir -p "$work/bare" "$work/release/preview"
cp "$sim" "$dll" "$work/bare/"
cp "$sim" "$dll" "$work/release/"
cp -r "$fonts" "$work/release/preview/fonts"
cat >"$work/scenario.json" <<'JSON'
{"gauges": [], "steps": [{"update": 1}, {"render": "window.png"}]}
JSON
printf '[Window Titles]\r\nWindow00=Left\r\nWindow04=Radios\r\n[Window00]\r\nsize_mm=10,10\r\n[Window04]\r\nsize_mm=600,200\r\ngauge00=avistack!RadioDME, 0, 0, 300\r\n' >"$work/panel.cfg"
printf '[Window Titles]\nWindow04=Radios\n[Window05]\nsize_mm=600,200\ngauge00=avistack!RadioDm, 0, 0, 300\n' >"$work/merged.cfg"

cd "$work/bare"
code=0
said=$(run render ../scenario.json out 2>&1) || code=$?
lines=$(printf '%s\n' "$said" | wc -l)
[[ $code -eq 1 && $lines -eq 1 && $said == *"no fonts to draw with"*"preview"* ]] ||
    fail "without fonts: exit $code, said: $said"
[[ ! -e out/window.png ]] || fail "without fonts a picture was written"

cd "$work/release"
said=$(run --panel ../panel.cfg --window 4 render ../scenario.json out 2>&1) || fail "render --window 4: $said"
[[ $said == *'wrote out\window.png'* ]] || fail "render does not print a Windows path: $said"
[[ $(od -An -tu1 -j16 -N8 out/window.png | tr -s ' ') == " 0 0 2 88 0 0 0 200" ]] ||
    fail "render --window 4 did not draw [Window04] (600 x 200)"
code=0
said=$(run --panel ../panel.cfg --window 2 render ../scenario.json out 2>&1) || code=$?
[[ $code -eq 1 && $said == *"its windows are [Window00] Left, [Window04] Radios"* ]] ||
    fail "--window 2: exit $code, said: $said"

code=0
said=$(run check-panel ../merged.cfg 2>&1) || code=$?
[[ $code -eq 1 && $said == *"merged.cfg:2: the title Window04 names no window"* &&
    $said == *"merged.cfg:3: [Window05] has no title"* && $said == *"the nearest it has is RadioDME"* ]] ||
    fail "check-panel of a merge mistake: exit $code, said: $said"
said=$(run check-panel ../panel.cfg 2>&1) || fail "check-panel of a sound panel: $said"
[[ $said == *"no problems in 2 windows and 1 gauge"* ]] || fail "check-panel summary: $said"

said=$(run --help 2>&1) || fail "--help failed"
[[ $said != *serve* && $said != *"--gauges DIR    "* && $said == *check-panel* ]] ||
    fail "the Windows help lists what it does not run: $said"
exit $status
