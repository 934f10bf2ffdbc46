# NEXAL: the two commands a fresh machine needs.
#   make demo    installs missing packages (as root), builds, runs the example network
#   make check   the same set-up, then the whole test suite through ctest
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build demo check clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
