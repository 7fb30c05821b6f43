#!/usr/bin/env bash
# Keeps the sources small enough to read: no source of the stand-in host
# (sim/) over 900 lines, and no line of a gauge's tables wider than 160
# columns. Each fault is one line naming the file. Usage: source_size_check.sh [ROOT]
set -u
root=${1:-.}
cd "$root" || exit 2
readonly max_sim_lines=900 max_gauge_columns=160
faults=0
while IFS= read -r file; do
    lines=$(wc -l <"$file")
    if ((lines > max_sim_lines)); then
        echo "$file: $lines lines, more than $max_sim_lines; split it by responsibility"
        faults=$((faults + 1))
    fi
done < <(find sim -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.js' -o -name '*.css' -o -name '*.html' \) | sort)
while IFS= read -r hit; do
    echo "$hit columns, more than $max_gauge_columns"
    faults=$((faults + 1))
done < <(find gauges -name '*.cpp' | sort | xargs awk -v max="$max_gauge_columns" \
    'length > max { print FILENAME ":" FNR ": " length }')
((faults == 0)) || exit 1
echo "source_size_check: every sim/ source within $max_sim_lines lines, every gauge line within $max_gauge_columns columns"
