#!/usr/bin/env bash
# pictures.sh check's verdicts, with a stand-in host that draws a picture
# chosen by each case: a picture with the same pixels passes whatever its
# bytes, another picture, a missing one or one that cannot be read fails.
#   pictures_test.sh SAME_PIXELS PICTURES
set -euo pipefail
same_pixels=$1 pictures=$(cd "$2" && pwd)
script=$(dirname "$0")/pictures.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

one=$(find "$pictures" -name '*.png' | sort | head -n 1)
other=$(find "$pictures" -name '*.png' | sort | sed -n 2p)
# The stand-in host: render SCENARIO DIR writes $DRAWN into DIR as shot.png;
# a name ending in + gets bytes after the picture's end, which a decoder
# leaves unread: the same pixels in other bytes.
cat >"$scratch/sim" <<'SIM'
#!/usr/bin/env bash
out=$5
cp "${DRAWN%+}" "$out/shot.png"
[[ $DRAWN != *+ ]] || printf 'trailing' >> "$out/shot.png"
SIM
chmod +x "$scratch/sim"
touch "$scratch/module"

failures=0
# check NAME VERDICT REPORT DRAWN COMMITTED: the host draws DRAWN, the folder
# holds COMMITTED (none: no picture); pictures.sh must exit with VERDICT and
# print REPORT.
check() {
    local name=$1 verdict=$2 report=$3 drawn=$4 committed=$5 folder output status
    folder=$scratch/$name
    mkdir -p "$folder"
    echo '{}' >"$folder/shot.json"
    [[ $committed == none ]] || cp "$committed" "$folder/shot.png"
    set +e
    output=$(DRAWN=$drawn bash "$script" check "$scratch/sim" "$scratch/module" "$folder" "$same_pixels" 2>&1)
    status=$?
    set -e
    if [[ $status -ne $verdict ]] || ! grep -qF -- "$report" <<<"$output"; then
        echo "FAIL $name: exit $status, wanted $verdict with \"$report\"; printed: $output"
        failures=$((failures + 1))
    fi
}

printf 'not a picture' >"$scratch/garbage.png"
check same_bytes 0 "" "$one" "$one"
check same_pixels_other_bytes 0 "" "$one+" "$one"
check other_picture 1 "differs from what the renderer draws now" "$other" "$one"
check missing 1 "missing:" "$one" none
check unreadable 1 "cannot compare" "$one" "$scratch/garbage.png"

[[ $failures -eq 0 ]] || exit 1
echo "pictures.sh: every case passed"
