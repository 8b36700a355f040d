# Entry points: `make run FILE=examples/hello.prw` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# What running a program needs: the driver, and the runtime library that
# `morlac build` links standalone executables against.
RUN_TARGETS  := morlac morlac_runtime_library
# What the ThreadSanitizer run needs: the driver and the unit tests whose
# thread tests it runs (see tests/CMakeLists.txt).
TSAN_TARGETS := morlac runtime_tests vm_tests host_tests db_tests
FILE       ?= examples/hello.prw
MORLAC     := $(BUILD)/src/cli/morlac

# Compiler cache shared between clones of this repository.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_MAXSIZE   ?= 5G
# Depend mode: a miss compiles once and takes the headers from the
# compiler's dependency file (-MD), instead of running the preprocessor
# first to hash its output; hits are found by the files' own hashes.
export CCACHE_DEPEND    ?= true

CONFIGURE := cmake -S . -G Ninja

.PHONY: deps test-deps build build-tests asan tsan run test bench clean

# The packages that building and running need; test-deps adds the tools the
# tests drive.
deps:
	@./scripts/install-deps.sh
test-deps:
	@./scripts/install-deps.sh --test

# `make run` configures the release tree without the tests and benchmarks
# (no test package needed); `make build` and `make test` switch them on in
# the same tree.
$(BUILD)/build.ninja: | deps
	$(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMORLAC_TESTS=OFF -DMORLAC_BENCH=OFF

run: deps $(BUILD)/build.ninja
	@echo "make run: building the morlac driver in $(BUILD)/"
	cmake --build $(BUILD) --target $(RUN_TARGETS)
	@echo "make run: $(MORLAC) run $(FILE)"
	@$(MORLAC) run $(FILE)

build: build-tests
	cmake --build $(BUILD) --target benchmarks

# What the release tree's tests need: everything but the benchmarks.
build-tests: test-deps
	@grep -qs '^MORLAC_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && grep -qs '^MORLAC_BENCH:BOOL=ON' $(BUILD)/CMakeCache.txt || \
	  $(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DMORLAC_TESTS=ON -DMORLAC_BENCH=ON
	cmake --build $(BUILD)

# The sanitizer tree runs every script twice: through the fused handlers,
# counting the runs of each (MORLAC_FUSED_TALLY: the suite fails when a
# handler runs in no script), and with fusion switched off
# (ZELVO_VM_NO_FUSION=1) through the plain handlers alone, which the fused
# ones must agree with.
asan: test-deps
	@grep -qs '^MORLAC_FUSED_TALLY:BOOL=ON' $(ASAN_BUILD)/CMakeCache.txt || \
	  $(CONFIGURE) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMORLAC_SANITIZE=ON -DMORLAC_BENCH=OFF \
	    -DMORLAC_NO_FUSION=OFF -DMORLAC_FUSED_TALLY=ON
	cmake --build $(ASAN_BUILD)

$(TSAN_BUILD)/build.ninja: | test-deps
	$(CONFIGURE) -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMORLAC_TSAN=ON -DMORLAC_BENCH=OFF

tsan: test-deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) --target $(TSAN_TARGETS)

# Every test: the release build (unit and script tests), then all of them
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests
# of jobs, IPC, locks and shared values under ThreadSanitizer. A tree's
# tests run while the next tree builds. A tree that fails to build or to
# pass does not stop the others: every failure is listed at the end, and the
# status fails if there was any.
test: test-deps
	@MAKE="$(MAKE)" ./scripts/test-all.sh release:build-tests:$(BUILD) asan:asan:$(ASAN_BUILD) tsan:tsan:$(TSAN_BUILD)

bench: build
	@echo "see bench/README.md"
	./bench/vm/run.py --morlac $(MORLAC)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
