# Front door: `make demo` runs the example, `make test` builds and tests all.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
DEMO := $(BUILD)/demo

.PHONY: all deps build test demo bench clean

all: build

deps:
	@tools/install-deps build test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole job on the shipped example: cluster (with the built-in clusterer,
# unless CIRCLEPACK_USEARCH names another), clustered file and document, page.
demo: build
	@mkdir -p $(DEMO)
	cp examples/reads.fa $(DEMO)/reads.fa
	$(BUILD)/programs/circlepack-fasta $(DEMO)/reads.fa $(DEMO)/clusters.txt 2 1
	@echo
	@if [ -x $(BUILD)/programs/circlepack-view ]; then \
	  echo "$(BUILD)/programs/circlepack-view $(DEMO)/clusters.txt.json"; \
	  $(BUILD)/programs/circlepack-view $(DEMO)/clusters.txt.json; \
	else echo "(circlepack-view is not built: no page)"; fi
	@echo "demo outputs, in $(abspath $(DEMO)):"
	@echo "  reads.fa.uc        the UC table of the clustering"
	@echo "  clusters.txt       the clustered file (circles and their members)"
	@echo "  clusters.txt.json  its JSON document"
	@if [ -f $(DEMO)/clusters.txt.json.html ]; then \
	  echo "  clusters.txt.json.html  the picture: open $(abspath $(DEMO))/clusters.txt.json.html in a web browser"; fi

bench: build
	@tools/install-deps bench
	bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD)
