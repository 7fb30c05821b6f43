#!/usr/bin/env bash
# Reads every #include "..." of the module's and the stand-in host's layers and
# fails on one that runs upward or crosses from one program into the other,
# naming the file, the line and both layers. Usage: include_check.sh [ROOT]
#
# The module, bottom to top:   host  definition  state  gauges  linkage
# The stand-in host:           sim/files  sim/host  sim/render  sim/scenario
#                              sim/check  sim/bench  sim/cli
# Every layer of both may include host/, the records they share.
set -u
root=${1:-.}
cd "$root" || exit 2

# Prints "program rank name" for a project path, nothing when it is in no layer.
layer_of() {
    case $1 in
    host/*) echo "module 0 host" ;;
    module/definition/* | resources/*) echo "module 1 definition" ;;
    state/*) echo "module 2 state" ;;
    gauges/*) echo "module 3 gauges" ;;
    module/*) echo "module 4 linkage" ;;
    sim/files/*) echo "sim 0 sim/files" ;;
    sim/host/*) echo "sim 1 sim/host" ;;
    sim/render/*) echo "sim 2 sim/render" ;;
    sim/scenario/*) echo "sim 3 sim/scenario" ;;
    sim/check/*) echo "sim 4 sim/check" ;;
    sim/bench/*) echo "sim 5 sim/bench" ;;
    sim/cli/*) echo "sim 6 sim/cli" ;;
    esac
}

faults=0
files=$(find host module state gauges resources sim -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.rc' \) 2>/dev/null | sort)
for file in $files; do
    read -r program rank name <<<"$(layer_of "$file")"
    [ -n "${program:-}" ] || continue
    while IFS=: read -r line target; do
        # Project includes are written from the root; one written from the
        # includer's folder is judged by where it lands, and a name that is no
        # project file (a system header in quotes) is no layer's business.
        beside=$(dirname "$file")/$target
        if [ -f "$beside" ]; then
            target=$(realpath -m --relative-to=. "$beside")
        elif [ ! -f "$target" ]; then
            continue
        fi
        read -r to_program to_rank to_name <<<"$(layer_of "$target")"
        if [ -z "${to_program:-}" ]; then
            echo "$file:$line: includes $target, which lies in no layer ($name)"
        elif [ "$to_name" = host ]; then
            continue
        elif [ "$to_program" != "$program" ]; then
            echo "$file:$line: includes $target: $name crosses into $to_name"
        elif [ "$to_rank" -gt "$rank" ]; then
            echo "$file:$line: includes $target: $name runs up to $to_name"
        else
            continue
        fi
        faults=$((faults + 1))
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done
if [ "$faults" -gt 0 ]; then
    echo "include_check: $faults include(s) against the layers" >&2
    exit 1
fi
echo "include_check: every include keeps to the layers"
