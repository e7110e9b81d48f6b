#!/bin/sh
# Sets the machine up for the Windows x64 cross build and prints, as its only
# line on standard output, the CMake list of the dependency prefixes
# (for -DVLK_MINGW_PREFIXES=...). Everything else goes to standard error.
#
# 1. The Debian packages of the toolchain and of the Wine test runs are
#    installed through install-deps.sh (as root; otherwise it prints the
#    apt-get line and fails).
# 2. Debian ships no MinGW builds of oneTBB, Imath, GoogleTest, libpng or
#    zlib, so their Debian 12 source packages are fetched with a private apt
#    state (the system's apt configuration is not touched) and built with
#    cmake/mingw-w64-x86_64.cmake into $VLK_MINGW_CACHE/<package>-<version>
#    (default ~/.cache/vlk-mingw), outside the source tree. A prefix holding
#    the stamp .vlk-built is complete and is never built again, so a second
#    run only checks versions.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/mingw-w64-x86_64.cmake"
cache=${VLK_MINGW_CACHE:-${HOME}/.cache/vlk-mingw}
jobs=${VLK_MINGW_JOBS:-4}

sh "$here/install-deps.sh" g++-mingw-w64-x86-64-posix wine64 xvfb xauth dpkg-dev >&2

# The private apt state: one deb-src line for Debian 12 and its own lists.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$cache/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt_dir/sources.list"
apt_opts="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=- -o Dir::State::Lists=$apt_dir/lists"
if ! ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1; then
    echo "== windows-deps: reading the Debian 12 source index" >&2
    # shellcheck disable=SC2086
    apt-get $apt_opts -o APT::Sandbox::User=root update >&2
fi

source_version() {
    # shellcheck disable=SC2086
    apt-cache $apt_opts showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

prefixes=""

# build <source package> <cmake options...>: fetches, builds and installs one
# package unless its prefix is complete; appends the prefix to $prefixes.
build() {
    package=$1
    shift
    version=$(source_version "$package")
    [ -n "$version" ] || { echo "windows-deps: no Debian source package $package" >&2; exit 1; }
    # No epoch in folder names: a colon cannot be part of a Windows path.
    prefix="$cache/$package-${version#*:}"
    prefixes="${prefixes:+$prefixes;}$prefix"
    [ -f "$prefix/.vlk-built" ] && return 0

    echo "== windows-deps: building $package $version for Windows x64" >&2
    work="$cache/src/$package-${version#*:}"
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    # shellcheck disable=SC2086
    (cd "$work" && apt-get $apt_opts -o APT::Sandbox::User=root source "$package=$version") >&2
    sources=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    # Debian's zlib tarball leaves out the DLL's version resource that zlib's
    # MinGW build compiles; a bare version resource stands in for it.
    if [ "$package" = zlib ] && [ ! -f "$sources/win32/zlib1.rc" ]; then
        mkdir -p "$sources/win32"
        printf '1 VERSIONINFO\nFILEVERSION 1,2,13,0\nBEGIN\nEND\n' >"$sources/win32/zlib1.rc"
    fi
    cmake -S "$sources" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DVLK_MINGW_PREFIXES="$prefixes" "$@" >&2
    cmake --build "$work/build" -j "$jobs" >&2
    cmake --install "$work/build" >&2
    touch "$prefix/.vlk-built"
    rm -rf "$work"
}

build zlib
build libpng1.6 -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
build imath -DBUILD_TESTING=OFF -DPYTHON=OFF
build googletest -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF
build onetbb -DTBB_TEST=OFF -DTBB_STRICT=OFF -DTBB_EXAMPLES=OFF

echo "$prefixes"
