# Two entry points: `make test` sets the machine up, checks the formatting,
# builds and runs every test (optimised build, whose GL suites run on llvmpipe and again on
# softpipe, AddressSanitizer + UBSan build, bounded fuzz runs,
# ThreadSanitizer build of the threaded suites); `make demo` installs only what
# the demo needs, builds the pipeline example and the libraries it needs in a
# tree of its own without tests (preset `demo`, build/demo) and runs it on its
# built-in test picture (results in demo-output/). `make windows` and
# `make test-windows` are the Windows x64 cross build and its run under Wine.

# What building and running the demo needs: the compiler and build tools,
# oneTBB and Imath, the GL and EGL development files, Mesa's driver and libpng.
DEMO_PACKAGES := cmake g++ make ninja-build libtbb-dev libimath-dev \
                 libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
# The tests need the rest: GoogleTest, pkg-config (package checks), clang and
# its sanitizer runtimes (fuzzing), clang-format, valgrind and Google Benchmark.
PACKAGES := $(DEMO_PACKAGES) pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            clang clang-format libclang-rt-14-dev valgrind
TEST_PRESETS := release asan fuzz tsan

.PHONY: deps test build demo fuzz tsan valgrind bench clean format format-check windows-deps windows \
        test-windows

deps:
	@sh cmake/install-deps.sh $(PACKAGES)

build: deps
	@set -e; for preset in $(TEST_PRESETS); do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset; \
	done

test: format-check build
	@set -e; for preset in $(TEST_PRESETS); do \
	    echo "== ctest ($$preset)"; ctest --preset $$preset; \
	done

# Every C++ file of the tree follows .clang-format; `make format` applies it.
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	@echo "== sources follow .clang-format"

format: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

demo:
	@sh cmake/install-deps.sh $(DEMO_PACKAGES)
	@cmake --preset demo >/dev/null && cmake --build --preset demo
	@./build/demo/examples/image_runtime_pipeline

# Fuzz targets (clang + libFuzzer), each run for a bounded time from its seed corpus.
fuzz: deps
	cmake --preset fuzz >/dev/null && cmake --build --preset fuzz && ctest --preset fuzz

# ThreadSanitizer build of the suites that run threads (label "threads").
tsan: deps
	cmake --preset tsan >/dev/null && cmake --build --preset tsan && ctest --preset tsan

# The CPU suites under valgrind's memcheck; any error or definite leak fails
# the run. Only definite leaks count: oneTBB's worker threads still run at
# exit, and their thread-local blocks show up as "possibly lost".
valgrind: deps
	cmake --preset release >/dev/null && cmake --build --preset release
	ctest --test-dir build/release -L cpu --output-on-failure \
	    --overwrite MemoryCheckCommand=/usr/bin/valgrind \
	    --overwrite "MemoryCheckCommandOptions=--error-exitcode=99 --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite" \
	    -T memcheck

# Every benchmark program, in the optimised build; OpenCV core is installed
# only here, as the comparison point of the conversion benchmarks.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: deps
	@sh cmake/install-deps.sh libopencv-core-dev
	cmake --preset bench >/dev/null && cmake --build --preset bench
	@set -e; for program in build/bench/bench/*Bench; do \
	    echo "== $$program"; $$program $(BENCH_ARGS); \
	done

# The Windows x64 cross build's machine set-up: MinGW-w64, Wine and Xvfb
# (Debian packages), and oneTBB, Imath, GoogleTest, libpng and zlib built for
# Windows from their Debian 12 source packages into ~/.cache/vlk-mingw (set
# VLK_MINGW_CACHE to move it), each once per version. Not part of `make test`.
windows-deps:
	@sh cmake/windows-deps.sh >/dev/null

# The Windows x64 cross build (preset `windows`, build/windows): the libraries
# as DLLs, the pipeline program and the tests, with MinGW-w64.
windows:
	@set -e; prefixes="$$(sh cmake/windows-deps.sh)"; \
	VLK_MINGW_PREFIXES="$$prefixes" cmake --preset windows >/dev/null; \
	cmake --build --preset windows

# Every test program of the Windows build under Wine on a virtual X server of
# its own (GL suites on llvmpipe and softpipe), the pipeline program against
# the Linux build's (which needs the demo's packages), then a consumer program
# built against the installed Windows package; see cmake/windows-test.sh.
test-windows: windows
	@sh cmake/install-deps.sh $(DEMO_PACKAGES)
	@sh cmake/windows-test.sh

clean:
	rm -rf build
