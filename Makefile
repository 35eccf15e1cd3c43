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

demo: build
	@mkdir -p $(DEMO)
	cp examples/clusters.txt $(DEMO)/clusters.txt
	$(BUILD)/programs/circlepack-list $(DEMO)/clusters.txt 2 1
	@echo
	@echo "demo outputs: $(DEMO)/clusters.txt.json (JSON document of $(DEMO)/clusters.txt)"
	$(BUILD)/programs/circlepack-uc examples/reads.fa examples/reads.uc $(DEMO)/from-uc.txt 2 1
	@echo "demo outputs: $(DEMO)/from-uc.txt and $(DEMO)/from-uc.txt.json (from examples/reads.fa and examples/reads.uc)"
	cp examples/reads.fa $(DEMO)/reads.fa
	CIRCLEPACK_USEARCH=vsearch $(BUILD)/programs/circlepack-fasta $(DEMO)/reads.fa $(DEMO)/from-fasta.txt 2 1
	@echo "demo outputs: $(DEMO)/reads.fa.uc, $(DEMO)/from-fasta.txt and $(DEMO)/from-fasta.txt.json (reads.fa clustered by vsearch)"
	@if [ -x $(BUILD)/programs/circlepack-view ]; then \
	  echo "$(BUILD)/programs/circlepack-view $(DEMO)/clusters.txt.json"; \
	  $(BUILD)/programs/circlepack-view $(DEMO)/clusters.txt.json && \
	  echo "page of the document: $(abspath $(DEMO))/clusters.txt.json.html (open it in a web browser)"; \
	else echo "(circlepack-view is not built: no page)"; fi

bench: build
	@tools/install-deps bench
	bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD)
