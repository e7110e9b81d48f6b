#!/bin/sh
# Runs the pipeline program of the Linux build and image_runtime_pipeline.exe
# of the Windows cross build (under Wine) on the same inputs and radii, and
# checks that both write the same pictures, byte for byte:
#   1. the generated demo picture at its default size and radius;
#   2. a PNG input (the Linux run's gpu_swizzle.png, 8-bit RGBA) at radius 12;
#   3. a smaller generated picture at radius 0 (no blur: the conversions
#      only), written over the pictures of the first run, so that the switch
#      replaces files that exist (hard links, MoveFileEx on Windows).
# Then the Windows program is interrupted (Ctrl-C, which Wine makes of a
# SIGINT) while it writes: it must end with status 130 and the Linux
# program's message (in the console's CR LF lines), and leave its output folder as it was, no run folder
# of its own in it.
#
#   sh tests/windows/compare-pipeline.sh LINUX_BUILD WINDOWS_BUILD [WORK_DIR]
#
# LINUX_BUILD and WINDOWS_BUILD are build folders of this tree (e.g.
# build/release and build/mingw); WORK_DIR (default WINDOWS_BUILD/compare-
# pipeline) receives the pictures and is emptied first. Exit status 0 when
# every picture matches, 1 when one differs or a run fails.
#
# What the caller may set: DISPLAY (an X server for Wine's WGL; without it
# the script starts its own Xvfb with -displayfd and ends it by its process
# id), WINEPREFIX (default WORK_DIR/wineprefix, whose wineserver the script
# then ends), WINEPATH (default: the build's DLL folders, the dependency
# prefixes of cmake/windows-deps.sh and the MinGW runtime), WINE (default
# /usr/lib/wine/wine64).
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 LINUX_BUILD WINDOWS_BUILD [WORK_DIR]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
linux_build=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)
work=${3:-$windows_build/compare-pipeline}
linux_program=$linux_build/examples/image_runtime_pipeline
windows_program=$windows_build/examples/image_runtime_pipeline.exe
for program in "$linux_program" "$windows_program"; do
    if [ ! -x "$program" ] && [ ! -f "$program" ]; then
        echo "compare-pipeline: $program is not built" >&2
        exit 1
    fi
done
rm -rf "$work/linux" "$work/windows"
mkdir -p "$work/linux" "$work/windows"
work=$(cd "$work" && pwd)

wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}
own_prefix=no
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="$work/wineprefix"
    own_prefix=yes
fi
if [ -z "${WINEPATH:-}" ]; then
    dlls=""
    for folder in "$windows_build/core" "$windows_build/ogl" "$windows_build/image_runtime"; do
        dlls="$dlls;Z:$folder"
    done
    prefixes=$(sh "$source_dir/cmake/windows-deps.sh" 2>/dev/null)
    old_ifs=$IFS
    IFS=';'
    for prefix in $prefixes; do
        dlls="$dlls;Z:$prefix/bin"
    done
    IFS=$old_ifs
    dlls="$dlls;Z:$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
    dlls="$dlls;Z:/usr/x86_64-w64-mingw32/lib"
    export WINEPATH="${dlls#;}"
fi

xvfb_pid=""
finish() {
    status=$?
    if [ "$own_prefix" = yes ]; then
        WINEPREFIX="$WINEPREFIX" "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    tries=0
    while [ ! -s "$work/display" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "compare-pipeline: Xvfb did not start (see $work/xvfb.log)" >&2
            exit 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$(cat "$work/display")"
fi

# run NAME ARGS...: both programs with ARGS, each into its own folder NAME.
run() {
    name=$1
    shift
    if ! "$linux_program" "$@" --output-dir "$work/linux/$name" >"$work/linux/$name.txt" 2>"$work/linux/$name.err"; then
        echo "compare-pipeline: the Linux run '$name' failed:" >&2
        cat "$work/linux/$name.err" >&2
        exit 1
    fi
    windows_args=""
    for arg in "$@"; do
        case $arg in
            /*) arg="Z:$arg" ;;
        esac
        windows_args="$windows_args $arg"
    done
    # shellcheck disable=SC2086
    if ! "$wine" "$windows_program" $windows_args --output-dir "Z:$work/windows/$name" \
        >"$work/windows/$name.txt" 2>"$work/windows/$name.err"; then
        echo "compare-pipeline: the Windows run '$name' failed:" >&2
        cat "$work/windows/$name.err" >&2
        exit 1
    fi
}

# compare NAME: every picture of run NAME, byte for byte.
failures=0
compare() {
    for picture in cpu_blur.png gpu_blur.png gpu_swizzle.png diff.png; do
        linux=$work/linux/$1/$picture
        windows=$work/windows/$1/$picture
        if [ ! -f "$linux" ] || [ ! -f "$windows" ]; then
            echo "compare-pipeline: $1/$picture is missing" >&2
            failures=$((failures + 1))
        elif cmp -s "$linux" "$windows"; then
            echo "== $1/$picture: identical ($(wc -c <"$linux") bytes)"
        else
            echo "compare-pipeline: $1/$picture differs: $(cmp "$linux" "$windows" 2>&1 | head -n 1)" >&2
            failures=$((failures + 1))
        fi
    done
}

run demo
compare demo
cp "$work/linux/demo/gpu_swizzle.png" "$work/input.png"
run png --input "$work/input.png" --radius 12
compare png
run demo --size 333x77 --radius 0
compare demo

# The interrupt: paused at the first picture written (the test hook of
# InterruptFlag), then SIGINT to the Wine process.
VLK_PIPELINE_TEST_PAUSE_AT=write "$wine" "$windows_program" --size 64x48 --radius 2 \
    --output-dir "Z:$work/windows/demo" >"$work/windows/interrupt.txt" 2>"$work/windows/interrupt.err" &
interrupted_pid=$!
tries=0
until grep -q '^paused at write' "$work/windows/interrupt.err" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ] || ! kill -0 "$interrupted_pid" 2>/dev/null; then
        echo "compare-pipeline: the Windows run to interrupt did not pause:" >&2
        cat "$work/windows/interrupt.err" >&2
        kill "$interrupted_pid" 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
kill -INT "$interrupted_pid"
status=0
wait "$interrupted_pid" || status=$?
message=$(sed -n 2p "$work/windows/interrupt.err" | tr -d '\r')
said=no
case $message in
    *'image_runtime_pipeline.exe: interrupted, no output written') said=yes ;;
esac
left=$(cd "$work/windows/demo" && ls -A | tr '\n' ' ')
if [ $status -ne 130 ] || [ $said = no ] || [ "$left" != "cpu_blur.png diff.png gpu_blur.png gpu_swizzle.png " ]; then
    printf 'compare-pipeline: the interrupted Windows run ended with status %s, said "%s" and left "%s"\n' \
        "$status" "$message" "$left" >&2
    failures=$((failures + 1))
else
    printf '== interrupt: status 130, "%s", the pictures there unchanged\n' "$message"
fi
compare demo

if [ $failures -ne 0 ]; then
    echo "compare-pipeline: $failures checks failed" >&2
    exit 1
fi
echo "== compare-pipeline: Linux and Windows wrote identical pictures"
