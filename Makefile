# Single entry point: `make test` sets the machine up, builds and runs every
# test in the optimised and in the sanitizer build.

PACKAGES := cmake g++ make ninja-build pkg-config libtbb-dev libimath-dev \
            libgtest-dev libgmock-dev libbenchmark-dev \
            libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
TEST_PRESETS := release asan

.PHONY: deps test build clean

deps:
	@sh cmake/install-deps.sh $(PACKAGES)

build: deps
	@set -e; for preset in $(TEST_PRESETS); do \
	    cmake --preset $$preset >/dev/null && cmake --build --preset $$preset; \
	done

test: build
	@set -e; for preset in $(TEST_PRESETS); do \
	    echo "== ctest ($$preset)"; ctest --preset $$preset; \
	done

clean:
	rm -rf build
