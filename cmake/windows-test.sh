#!/bin/sh
# `make test-windows`: runs the Windows x64 cross build (preset `windows`,
# build/windows, built by `make windows`) under Wine on a virtual X server of
# its own, where Wine's WGL reaches the same Mesa drivers as the Linux build:
#
# 1. every test program through CTest (CMAKE_CROSSCOMPILING_EMULATOR is
#    Wine), the GL suites on llvmpipe and again on softpipe (the tests'
#    GALLIUM_DRIVER reaches Mesa through Wine's environment, as on Linux);
# 2. the pipeline program under Wine against the Linux build's on the same
#    inputs (tests/windows/compare-pipeline.sh: identical pictures), with the
#    Linux program of build/release when that is configured, else of the
#    preset demo (build/demo);
# 3. the package check: the build installed into a fresh prefix, the programs
#    of tests/consumer cross-built against it with find_package(image_runtime)
#    and run from that prefix (the GPU one converts, uploads, renders and
#    reads back).
#
# The Wine prefix lives in build/windows/wine. The X server and the
# wineserver are started here and ended by their process ids on every exit,
# failures included, so nothing is left running.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/windows"
jobs=${VLK_WINDOWS_TEST_JOBS:-4}

prefixes=$(sh "$root/cmake/windows-deps.sh")
[ -f "$build/CMakeCache.txt" ] || { echo "windows-test: no build in $build; run make windows" >&2; exit 1; }

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"

xvfb_pid=""
wineserver_pid=""
work=$(mktemp -d)
stop() {
    status=$?
    trap - EXIT INT TERM
    if [ -n "$wineserver_pid" ]; then
        wineserver -k 2>/dev/null || true
        kill "$wineserver_pid" 2>/dev/null || true
        wait "$wineserver_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The X server picks a free display and writes its number to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r display <"$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
echo "== test-windows: X server :$display (pid $xvfb_pid), Wine prefix $WINEPREFIX"

# One persistent wineserver for every program of the run.
wineserver -f -p >"$work/wineserver.log" 2>&1 &
wineserver_pid=$!
wine wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }

# winpath DIR...: the folders as one Windows search path (Wine maps / to Z:).
winpath() {
    path=""
    for dir in "$@"; do
        path="$path;Z:$(printf '%s' "$dir" | tr / '\\')"
    done
    printf '%s' "${path#;}"
}
# The DLLs of the MinGW runtime and of the dependencies.
runtime_dirs="/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib"
dependency_dirs=$(printf '%s' "$prefixes" | tr ';' '\n' | sed 's|$|/bin|' | tr '\n' ' ')

echo "== test-windows: ctest (llvmpipe and softpipe)"
# Now and then Wine fails to start a program at all (no output, status
# c0000135 "DLL not found" while another start is loading the same DLLs), so
# a failing test runs once more; a test that fails twice fails the run.
# shellcheck disable=SC2086
WINEPATH=$(winpath "$build/core" "$build/ogl" "$build/image_runtime" $runtime_dirs $dependency_dirs) \
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --repeat until-pass:2

echo "== test-windows: the pipeline program under Wine against the Linux build's"
if [ -f "$root/build/release/CMakeCache.txt" ]; then
    linux_build="$root/build/release"
else
    linux_build="$root/build/demo"
    (cd "$root" && cmake --preset demo >/dev/null)
fi
cmake --build "$linux_build" --target image_runtime_pipeline >/dev/null
# shellcheck disable=SC2086
WINEPATH=$(winpath "$build/core" "$build/ogl" "$build/image_runtime" $runtime_dirs $dependency_dirs) \
    sh "$root/tests/windows/compare-pipeline.sh" "$linux_build" "$build"

echo "== test-windows: consumer programs against the installed package"
prefix="$build/consumer-check/prefix"
rm -rf "$build/consumer-check"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$root/tests/consumer" -B "$build/consumer-check/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVLK_MINGW_PREFIXES="$prefixes;$prefix" \
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" >"$work/consumer-configure.log" 2>&1 \
    || { cat "$work/consumer-configure.log" >&2; exit 1; }
if grep -E "CMake (Warning|Deprecation)|[Ww]arning" "$work/consumer-configure.log" >&2; then
    echo "windows-test: configuring the consumer warned" >&2
    exit 1
fi
cmake --build "$build/consumer-check/build"
# The CPU-only library and its user import no OpenGL DLL.
for file in "$prefix/bin/libimage_runtime_cpu.dll" "$build/consumer-check/build/consumer_cpu_only.exe"; do
    if x86_64-w64-mingw32-objdump -p "$file" | grep -i "DLL Name: .*opengl32" >&2; then
        echo "windows-test: $file imports OpenGL" >&2
        exit 1
    fi
done
for program in consumer_cpu consumer_cpu_only consumer_gpu; do
    # shellcheck disable=SC2086
    WINEPATH=$(winpath "$prefix/bin" $runtime_dirs $dependency_dirs) LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
        wine "$build/consumer-check/build/$program.exe"
    echo "== test-windows: $program.exe passed"
done
