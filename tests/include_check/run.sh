#!/usr/bin/env bash
# The include check on a small tree with one fault of each kind: it must fail
# and name exactly these files, lines and layers, and pass every other include
# (downward, to host/, to a system header, to a file beside the includer).
# Usage: run.sh CHECK FIXTURE_FOLDER
check=$1
folder=$2
out=$("$check" "$folder/tree" 2>/dev/null)
status=$?
if [ "$status" -ne 1 ]; then
    echo "include check exited with $status on the faulty tree, expected 1"
    exit 1
fi
diff <(echo "$out") "$folder/expected.txt"
