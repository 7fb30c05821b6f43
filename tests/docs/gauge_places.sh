#!/usr/bin/env bash
# docs/architecture.md's "Adding a gauge" against the tree: every tracked file
# that names a gauge (by the names of the gauge pages in docs/gauges/) or
# counts the gauges (GAUGE_TABLE_SIZE, "eight gauges") must be in one of the
# section's lists, and every file the section names must exist.
#
#   gauge_places.sh SOURCE_DIR
set -euo pipefail
[[ $# -eq 1 ]] || {
    sed -n '2,7s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
cd "$1"
status=0

section=$(awk '/^## Adding a gauge/ {on = 1; next} /^## / {on = 0} on' docs/architecture.md)
[[ -n $section ]] || {
    echo "gauge_places: docs/architecture.md has no \"Adding a gauge\" section" >&2
    exit 1
}
# The paths the section names in backticks: <gauge> and <family> stand for any name.
mapfile -t listed < <(grep -o '`[^` ]*`' <<<"$section" | tr -d '`' | grep -E '/|\.(md|cfg|json|sh)$' |
    sed -E 's/<[a-z]+>/*/g' | sort -u)

names=$(cd docs/gauges && ls ./*.md | sed 's|^\./||; s|\.md$||' | paste -sd '|')
table_size=$(sed -n 's/^#define GAUGE_TABLE_SIZE \([0-9]*\).*/\1/p' host/panels.h)
pages=$(ls docs/gauges/*.md | wc -l)
if [[ $pages -ne $table_size ]]; then
    echo "gauge_places: docs/gauges has $pages pages and the gauge table $table_size places" >&2
    status=1
fi

covered() {
    local file=$1 entry
    for entry in "${listed[@]}"; do
        # shellcheck disable=SC2053 # the entry is a pattern
        if [[ $entry == */ ]]; then [[ $file == "$entry"* ]] && return 0; else [[ $file == $entry ]] && return 0; fi
    done
    return 1
}

pattern="\\b($names)\\b|GAUGE_TABLE_SIZE|\\b(eight|8)[ a-z-]{0,30}gauges?\\b"
while IFS= read -r file; do
    if ! covered "$file"; then
        echo "gauge_places: $file names or counts the gauges; docs/architecture.md's \"Adding a gauge\" does not list it" >&2
        status=1
    fi
done < <(git ls-files | grep -v '^docs/architecture.md$' | xargs grep -lE "$pattern" 2>/dev/null || true)

for entry in "${listed[@]}"; do
    if ! compgen -G "$entry" >/dev/null; then
        echo "gauge_places: docs/architecture.md's \"Adding a gauge\" lists $entry, which is not in the tree" >&2
        status=1
    fi
done
exit $status
