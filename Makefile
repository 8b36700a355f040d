# Entry points: `make run FILE=examples/hello.prw` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FILE       ?= examples/hello.prw
MORLAC     := $(BUILD)/src/cli/morlac

# Compiler cache shared between clones of this repository.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE   ?= 5G

.PHONY: deps build asan run test unit-asan bench clean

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

run: build
	$(MORLAC) run $(FILE)

# Every test: the release build (unit and script tests), then all of them
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j4
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j4

bench: build
	@echo "see bench/README.md"
	./bench/vm/run.py --morlac $(MORLAC)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
