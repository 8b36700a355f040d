# Entry points: `make run FILE=examples/hello.prw` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# What the ThreadSanitizer run needs: the driver and the unit tests whose
# thread tests it runs (see tests/CMakeLists.txt).
TSAN_TARGETS := morlac runtime_tests vm_tests host_tests db_tests
FILE       ?= examples/hello.prw
MORLAC     := $(BUILD)/src/cli/morlac

# Compiler cache shared between clones of this repository.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE   ?= 5G

.PHONY: deps build asan tsan run test unit-asan bench clean

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORLAC_SANITIZE=ON -DMORLAC_BENCH=OFF

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORLAC_TSAN=ON -DMORLAC_BENCH=OFF

tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) --target $(TSAN_TARGETS)

run: build
	$(MORLAC) run $(FILE)

# Every test: the release build (unit and script tests), then all of them
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests
# of jobs, IPC, locks and shared values under ThreadSanitizer.
test: build asan tsan
	ctest --test-dir $(BUILD) --output-on-failure -j4
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j4
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j4

bench: build
	@echo "see bench/README.md"
	./bench/vm/run.py --morlac $(MORLAC)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
