#!/usr/bin/env bash
# Makes sure every Debian package that the build and the tests need is installed.
#
# As root it installs the missing ones with apt-get; when nothing is missing it
# only asks dpkg and returns at once. Any other user gets the command to run
# and a non-zero exit status.
#
# AVISTACK_EXTRA_DEPS (optional, space separated) names further packages to
# require, which is handy for trying out this script with a package that is
# not installed yet.
set -euo pipefail

packages=(
    make cmake ninja-build g++ clang
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format cmake-format shfmt valgrind
    libstb-dev libdeflate-dev libz-mingw-w64-dev nlohmann-json3-dev libcpp-httplib-dev libtinyxml2-dev libdw-dev pkg-config
    fonts-dseg fonts-dejavu-core
    g++-mingw-w64-i686 binutils-mingw-w64-i686
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    wine wine32:i386 wine64
    chromium nodejs
)
# The panel bench's browser tests run Playwright with node and npm. Some
# nodejs packages bring npm along and conflict with Debian's npm package.
command -v npm >/dev/null 2>&1 || packages+=(npm)
# shellcheck disable=SC2206 # word splitting is the point here
packages+=(${AVISTACK_EXTRA_DEPS:-})

installed() {
    [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == installed ]]
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

# Packages of another architecture (wine32:i386) need that architecture known to dpkg.
add_arch=()
for package in "${missing[@]}"; do
    if [[ "$package" == *:* ]]; then
        arch=${package##*:}
        if [[ "$arch" != "$(dpkg --print-architecture)" ]] &&
            ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
            [[ " ${add_arch[*]} " != *" $arch "* ]]; then
            add_arch+=("$arch")
        fi
    fi
done

echo "ensure-deps: missing Debian packages: ${missing[*]}" >&2

if [[ $(id -u) -ne 0 ]]; then
    command=""
    for arch in "${add_arch[@]}"; do
        command+="sudo dpkg --add-architecture $arch && "
    done
    command+="sudo apt-get update && sudo apt-get install -y ${missing[*]}"
    echo "ensure-deps: not root; install them with:" >&2
    echo "$command"
    exit 1
fi

for arch in "${add_arch[@]}"; do
    dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${missing[@]}"
