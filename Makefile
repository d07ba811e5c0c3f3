# Top-level driver: every target installs what it needs first.
JOBS     ?= $(shell nproc)
BUILD    ?= build
SANBUILD ?= build-san
FUZZDIR  ?= build-fuzz
FUZZ_SECONDS ?= 300

.PHONY: all deps build test unit-san fuzz-smoke fuzz demo bench clean e2e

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

$(FUZZDIR)/fuzz_stream: deps $(wildcard sources/libs/pkgstream/*) tests/fuzz/fuzz_stream.cpp
	mkdir -p $(FUZZDIR)
	clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
	    -Isources/libs -DPKGSTREAM_ISAL sources/libs/pkgstream/*.cpp tests/fuzz/fuzz_stream.cpp -lz -lisal -o $@

fuzz-smoke: $(FUZZDIR)/fuzz_stream
	mkdir -p $(FUZZDIR)/corpus
	$(FUZZDIR)/fuzz_stream -max_total_time=20 -rss_limit_mb=512 -print_final_stats=0 \
	    $(FUZZDIR)/corpus tests/fuzz/seeds >$(FUZZDIR)/smoke.log 2>&1 || \
	    { tail -n 40 $(FUZZDIR)/smoke.log; exit 1; }
	@echo "fuzz: 20 s without a finding"

fuzz: $(FUZZDIR)/fuzz_stream
	mkdir -p $(FUZZDIR)/corpus
	$(FUZZDIR)/fuzz_stream -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=512 \
	    $(FUZZDIR)/corpus tests/fuzz/seeds

test: build
	$(MAKE) --no-print-directory unit-san
	$(MAKE) --no-print-directory fuzz-smoke
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory e2e

# The whole installation in the virtual PC, checked on the disk images.
e2e: build
	BUILD=$(BUILD) tests/e2e/run

demo: build
	scripts/demo

bench: build
	scripts/bench

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZDIR)
