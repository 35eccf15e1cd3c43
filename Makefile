# Front door: `make demo` runs the example, `make test` builds and tests all.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO := $(BUILD)/demo

# Each target installs the dependency groups of tools/deps/ that it needs and
# configures the build folder for what it builds: `build` (and so `demo`) the
# programs alone, `test` also the tests and the benchmarks' programs, `bench`
# the programs and the benchmarks'. CMAKE_FLAGS come last, so they can
# override these choices.
configure = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(1) $(CMAKE_FLAGS) >/dev/null
compile = cmake --build $(BUILD) -j $(JOBS)

.PHONY: all build test lint tsan demo bench fuzz install package clean

all: build

build:
	@tools/install-deps build
	$(call configure,-DCIRCLEPACK_TESTS=OFF -DCIRCLEPACK_BENCHMARKS=OFF)
	$(compile)

test:
	@tools/install-deps build test
	$(call configure,-DCIRCLEPACK_TESTS=ON -DCIRCLEPACK_BENCHMARKS=ON)
	$(compile)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The checks of style and of faults that CI makes besides the tests: the
# format, and clang-tidy on the build folder configured with the tests, which
# needs no more of the build than the header it generates.
lint:
	@tools/install-deps build test lint
	$(call configure,-DCIRCLEPACK_TESTS=ON -DCIRCLEPACK_BENCHMARKS=ON)
	cmake --build $(BUILD) --target circlepack-version >/dev/null
	tools/check-format
	tools/check-tidy $(BUILD)

# The tests of what runs on threads of its own (those labelled "threads"),
# built with ThreadSanitizer in a build folder of their own; the first race
# reported fails its test. g++ 12's ThreadSanitizer cannot place its shadow
# memory where the kernel randomizes addresses with more than 28 bits
# (vm.mmap_rnd_bits): there the build (which lists the tests by running
# them) and the tests run with address randomization off.
TSAN_BUILD ?= build-tsan
norandom := $(shell [ "$$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] && echo setarch $$(uname -m) -R)
tsan:
	@tools/install-deps build test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCIRCLEPACK_TSAN=ON -DCIRCLEPACK_TESTS=ON \
	  -DCIRCLEPACK_BENCHMARKS=OFF $(CMAKE_FLAGS) >/dev/null
	$(norandom) cmake --build $(TSAN_BUILD) -j $(JOBS) --target threadedtests
	TSAN_OPTIONS="halt_on_error=1 $(TSAN_OPTIONS)" $(norandom) \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

# The whole job on the shipped example, from the sequencer's reads of three
# samples: their distinct sequences with each one's reads in every sample,
# clustered (with the built-in clusterer, unless CIRCLEPACK_USEARCH names
# another), clustered file, document and OTU table, page.
DEMO_SAMPLES := lake river soil
demo: build
	@mkdir -p $(DEMO)
	cp $(DEMO_SAMPLES:%=examples/samples/%.fq) $(DEMO)/
	$(BUILD)/programs/circlepack-derep $(DEMO_SAMPLES:%=$(DEMO)/%.fq) -o $(DEMO)/uniques.fa
	$(BUILD)/programs/circlepack-fasta $(DEMO)/uniques.fa $(DEMO)/clusters.txt 2 1
	@echo
	@if [ -x $(BUILD)/programs/circlepack-view ]; then \
	  echo "$(BUILD)/programs/circlepack-view $(DEMO)/clusters.txt.json"; \
	  $(BUILD)/programs/circlepack-view $(DEMO)/clusters.txt.json; \
	else echo "(circlepack-view is not built: no page)"; fi
	@echo "demo outputs, in $(abspath $(DEMO)):"
	@echo "  uniques.fa         the distinct sequences of the reads, with their abundances"
	@echo "  uniques.fa.samples.tsv  each distinct sequence's reads in each sample"
	@echo "  uniques.fa.uc      the UC table of their clustering"
	@echo "  clusters.txt       the clustered file (circles and their members)"
	@echo "  clusters.txt.json  its JSON document"
	@echo "  clusters.txt.labels.tsv  the labels of its members and their circles' centroids"
	@echo "  clusters.txt.otutab.tsv  the OTU table: each circle's reads in each sample"
	@echo "  clusters.txt.biom  the same table as BIOM, for QIIME 2, phyloseq and the like"
	@if [ -f $(DEMO)/clusters.txt.json.html ]; then \
	  echo "  clusters.txt.json.html  the picture: open $(abspath $(DEMO))/clusters.txt.json.html in a web browser"; fi

# The programs, their manual pages and shell completion, the README, NEWS.md,
# docs/ and the examples, under PREFIX (and DESTDIR, for a staged install).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package of the same files, under /usr, in $(BUILD)/package/.
package: build
	@tools/install-deps package
	@rm -rf $(BUILD)/package
	cd $(BUILD) && cpack >/dev/null
	@echo "the package: $$(ls $(abspath $(BUILD))/package/*.deb)"

bench:
	@tools/install-deps build bench
	$(call configure,-DCIRCLEPACK_TESTS=OFF -DCIRCLEPACK_BENCHMARKS=ON)
	$(compile)
	bench/run-all $(BUILD)

# The fuzzing harnesses of fuzz/ in a build folder of their own (clang, with
# libFuzzer and the sanitizers): first the regression inputs of
# fuzz/regressions/ once each, then each harness (or those FUZZERS names) for
# FUZZ_SECONDS, JOBS harnesses at once (FUZZ_SECONDS=0: the regression inputs
# alone). See docs/developing.md, Fuzzing.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS ?=
FUZZ_OPTIONS ?=
fuzz:
	@tools/install-deps build fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCIRCLEPACK_FUZZ=ON \
	  -DCIRCLEPACK_TESTS=OFF -DCIRCLEPACK_BENCHMARKS=OFF -DCIRCLEPACK_VIEWER=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run -j $(JOBS) --replay $(FUZZ_BUILD) $(FUZZERS)
	if [ "$(FUZZ_SECONDS)" != 0 ]; then fuzz/run -j $(JOBS) $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZERS) -- $(FUZZ_OPTIONS); fi

clean:
	rm -rf $(BUILD)
