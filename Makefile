# Top-level driver: every target installs what it needs first.
JOBS     ?= $(shell nproc)
BUILD    ?= build
SANBUILD ?= build-san
FUZZDIR  ?= build-fuzz
FUZZ_SECONDS ?= 300

.PHONY: all deps build test unit-san fuzz-build fuzz-smoke fuzz crash-sweep demo bench clean e2e deb deb-test

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
unit-san: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DUNIT_ONLY=ON -DSANITIZE=ON >/dev/null
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ctest -L unit --output-on-failure -j $(JOBS)

# The fuzz targets: the libraries built by clang with libFuzzer, ASan and
# UBSan; each target runs 10 s in make test, FUZZ_SECONDS in make fuzz.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFUZZ=ON >/dev/null
	cmake --build $(FUZZDIR) -j $(JOBS)

fuzz-smoke: fuzz-build
	scripts/fuzz $(FUZZDIR) 10

fuzz: fuzz-build
	scripts/fuzz $(FUZZDIR) $(FUZZ_SECONDS)

# pkgunpack killed, failing and cut off as by a power loss before every
# call that changes the disk (make test runs a sample of the points).
crash-sweep: build
	scripts/crash-sweep $(BUILD)

test: build
	$(MAKE) --no-print-directory unit-san
	$(MAKE) --no-print-directory fuzz-smoke
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory deb-test
	$(MAKE) --no-print-directory e2e

# The whole installation in the virtual PC, checked on the disk images.
e2e: build
	BUILD=$(BUILD) tests/e2e/run

# The Debian packages, from the built tree, into $(BUILD)/deb/.
deb: build
	BUILD=$(BUILD) scripts/make-deb

# Builds them and checks their contents, pages, unit and programs,
# unpacked into a temporary root (nothing is installed), and lintian.
deb-test: build
	BUILD=$(BUILD) tests/deb/run

demo: build
	scripts/demo

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZDIR)
