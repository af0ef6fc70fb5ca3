# make run: install what is missing, build a release build, start Korvel (with ARGS, e.g.
#   make run ARGS=--without-account for the home without an account on your own keys).
# make test: install what is missing, build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   (the committed fuzz corpora are replayed through each fuzz target as tests too).
# make fuzz: fuzz every reader of outside input for FUZZ_SECONDS each (60), with clang and libFuzzer.
JOBS ?= $(shell nproc)
ARGS ?=
RELEASE_DIR := build/release
DEBUG_DIR := build/debug

.PHONY: run test build-release build-debug bench fuzz deps clean

deps:
	@scripts/install-deps

# Just the program and what it loads: the benchmarks and tools in the same tree wait for make bench
# or a plain cmake --build.
build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) --parallel $(JOBS) --target Korvel

run: build-release
	$(RELEASE_DIR)/Korvel $(ARGS)

build-debug: deps
	@cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON -DKORVEL_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(DEBUG_DIR) --parallel $(JOBS)

test: build-debug
	@cd $(DEBUG_DIR) && ctest --output-on-failure --parallel $(JOBS) --timeout 120

bench: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) --parallel $(JOBS) --target korvel_bench
	$(RELEASE_DIR)/bench/korvel_bench

fuzz: deps
	@JOBS=$(JOBS) scripts/fuzz

clean:
	rm -rf build
