# Set-up, build and test in one command each; see README.md.
JOBS ?= $(shell nproc)
CATALOG ?= CANTABOX.TPS
# ON makes every compiler warning an error (CI sets it; see .ci/run).
CANTABOX_WERROR ?= OFF

.PHONY: run check-catalog test test-asan fuzz build deps clean format

deps:
	@scripts/bootstrap.sh build test

build: deps
	@cmake --preset release -DCANTABOX_WERROR=$(CANTABOX_WERROR) >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The window program on the catalog in the current directory (created there when missing).
run: build
	@build/release/app/cantabox

# What the catalog in the current directory holds, and whether it is sound.
check-catalog: build
	@build/release/tools/tpstool info $(CATALOG)
	@build/release/tools/tpstool check $(CATALOG)

test: build
	@ctest --preset release -j $(JOBS)

test-asan: deps
	@cmake --preset asan -DCANTABOX_WERROR=$(CANTABOX_WERROR) >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

FUZZ_SECONDS ?= 60
fuzz:
	@scripts/bootstrap.sh build fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@scripts/run-fuzzers.sh build/fuzz/fuzz $(FUZZ_SECONDS)

format:
	@find tps runtime app tools tests fuzz bench -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs -r clang-format -i

clean:
	rm -rf build
