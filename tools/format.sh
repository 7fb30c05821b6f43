#!/usr/bin/env bash
# make format and make format-check: every source of the tree in the one
# style of its language. C and C++ with clang-format (.clang-format),
# JavaScript with prettier (from npm, pinned with its checksum in
# tools/format/package-lock.json and installed there when missing), CMake
# with cmake-format and shell with shfmt (Debian packages).
#   tools/format.sh fix     rewrites the files in place
#   tools/format.sh check   changes nothing; fails, naming the files, when one is not formatted
set -euo pipefail
mode=${1:-}
if [[ $mode != fix && $mode != check ]]; then
    echo "usage: tools/format.sh fix|check" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
config=tools/format

for tool in clang-format cmake-format shfmt node npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing; tools/ensure-deps.sh installs it" >&2
        exit 2
    fi
done

# The pinned prettier, installed from the lock file when node_modules lacks it.
wanted=$(node -p "require('./$config/package.json').dependencies.prettier")
installed=$(node -p "try { require('./$config/node_modules/prettier/package.json').version } catch { '' }")
if [[ $installed != "$wanted" ]]; then
    echo "installing prettier $wanted in $config" >&2
    (cd "$config" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The project's files of each language, less build output and installed packages.
files() {
    find . \( -path ./build -o -path ./out -o -path ./.git -o -name node_modules \) -prune -o -type f \( "$@" \) -print |
        sort
}
mapfile -t cpp < <(files -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp')
mapfile -t js < <(files -name '*.js')
mapfile -t cmake < <(files -name CMakeLists.txt -o -name '*.cmake')
mapfile -t shell < <(files -name '*.sh' -o -path ./.ci/run)

status=0
if [[ $mode == fix ]]; then
    clang-format -i "${cpp[@]}"
    "$config/node_modules/.bin/prettier" --config "$config/prettier.json" --log-level warn --write "${js[@]}"
    cmake-format -c "$config/cmake-format.json" -i "${cmake[@]}"
    shfmt -i 4 -w "${shell[@]}"
    exit 0
fi
clang-format --dry-run -Werror "${cpp[@]}" || status=1
"$config/node_modules/.bin/prettier" --config "$config/prettier.json" --log-level warn --check "${js[@]}" ||
    status=1
cmake-format -c "$config/cmake-format.json" --check "${cmake[@]}" || status=1
shfmt -i 4 -l "${shell[@]}" | sed 's/$/: not formatted (shfmt)/' | grep . && status=1
if [[ $status -ne 0 ]]; then
    echo "make format rewrites these files in the project's style" >&2
fi
exit $status
