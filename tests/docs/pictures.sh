#!/usr/bin/env bash
# The pictures in docs/gauges/pictures are drawn by the stand-in host from the
# scenario beside each one. `check` renders every scenario into a scratch
# folder and fails when a committed picture differs or is missing; `update`
# (make docs-pictures) redraws them in place. check compares pictures as
# decoded pixels (with the same_pixels program given), so that another PNG
# encoder, which writes other bytes for the same picture, passes.
#   pictures.sh check SIM MODULE FOLDER SAME_PIXELS
#   pictures.sh update SIM MODULE FOLDER
set -euo pipefail
mode=$1 sim=$2 module=$3 folder=$4 same_pixels=${5:-}
if [ "$mode" = check ] && [ -z "$same_pixels" ]; then
    echo "pictures.sh check needs the same_pixels program" >&2
    exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for scenario in "$folder"/*.json; do
    name=$(basename "$scenario" .json)
    out="$scratch/$name"
    mkdir -p "$out"
    "$sim" --module "$module" render "$scenario" "$out" >/dev/null
    for picture in "$out"/*.png; do
        committed="$folder/$(basename "$picture")"
        if [ "$mode" = update ]; then
            cp "$picture" "$committed"
            echo "drew $committed"
        elif [ ! -f "$committed" ]; then
            echo "missing: $committed (run make docs-pictures)"
            status=1
        else
            compared=0
            "$same_pixels" "$picture" "$committed" || compared=$?
            if [ "$compared" -eq 1 ]; then
                echo "differs from what the renderer draws now: $committed (run make docs-pictures and review)"
                status=1
            elif [ "$compared" -ne 0 ]; then
                echo "cannot compare $committed with what the renderer draws now"
                status=1
            fi
        fi
    done
done
exit $status
