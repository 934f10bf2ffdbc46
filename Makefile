# NEXAL: the two commands a fresh machine needs.
#   make demo    installs the packages the programs need (as root), builds the
#                programs (DEMO_TARGETS), runs the example network
#   make check   installs every package, builds everything, then runs the whole
#                test suite through ctest, the engine tests again under a
#                second OpenBLAS kernel (check-kernel), the engine
#                tests again under AddressSanitizer and UndefinedBehaviorSanitizer
#                (build-asan), and a short run of every fuzz target (build-fuzz)
#   make fuzz    a longer run of every fuzz target
#   make fresh-clone-check   both commands in a fresh clone, as a new user
#                starts (scripts/fresh-clone-check.sh)
#   make package the Debian package nexal_VERSION_ARCH.deb (CPack), built in
#                its own tree with the prefix /usr (docs/install.md)
#   make check-package   the package's files, an unpacked run and lintian
#                (scripts/check-package.sh)
BUILD ?= build
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# The sanitizer and fuzz trees: -O1 (what the sanitizers recommend) and line
# tables only (-g1), enough for symbolized stack traces; the same sources
# compile in less than half the time of -O2 -g, which keeps make check
# within its budget.
CHECK_OPT_FLAGS ?= -O1 -g1 -DNDEBUG
# Seconds per fuzz target: wall time in `make check`; CPU time of each
# target in `make fuzz` (FUZZ_LONG_CLOCK=wall for wall time), so that a long
# run beside other work still gets its full share of the processor.
FUZZ_SECONDS ?= 15
FUZZ_LONG_SECONDS ?= 1800
FUZZ_LONG_CLOCK ?= cpu

# Where ccache is installed (CMakeLists.txt uses it), paths below the
# tree's root are hashed relative to it, so that another clone of the same
# sources (a fresh clone's check, a work tree of another branch) reuses the
# compiled objects.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

# Any sanitizer report ends the test with a failure: ASan (with LeakSanitizer)
# and UBSan stop at the first report; the build has -fno-sanitize-recover.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1:exitcode=99 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99

# Configures tree $(1) with the cmake arguments $(2). A tree whose last
# configure did not finish (no stamp .configured) is configured from scratch:
# a failed configure leaves cached answers (a library NOTFOUND, an option)
# that would change the next one's choices.
define configure_tree
	@if [ -f $(1)/CMakeCache.txt ] && [ ! -f $(1)/.configured ]; then \
		echo "configure: the last configure of $(1) did not finish; starting afresh"; \
		rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; \
	fi
	@rm -f $(1)/.configured
	@cmake -S . -B $(1) $(2) > /dev/null
	@touch $(1)/.configured
endef

# The optional parts the configure of tree $(1) left out, and why.
define say_not_built
	@if [ -s $(1)/not-built.txt ]; then cat $(1)/not-built.txt; fi
endef

# What `make demo` builds: the engine library and the command-line programs
# (scripts/demo.sh runs nexal; nexal-sinex is the way in from SINEX).
DEMO_TARGETS = nexal nexal_cli nexal_sinex_cli nexal_combine_cli nexal_python
# A tree that `make demo` configures first leaves out what the demo does not
# build, so that it configures with the demo's packages alone and does not
# look for MPI; a tree that is already configured keeps its settings (`make
# build` and `make check` turn everything on).
DEMO_CMAKE_OPTIONS = $(if $(wildcard $(BUILD)/.configured),,\
	-DNEXAL_BUILD_TESTS=OFF -DNEXAL_BUILD_BENCH=OFF -DNEXAL_BUILD_FRONTEND=OFF \
	-DNEXAL_BUILD_MPI=OFF)
FULL_CMAKE_OPTIONS = -DNEXAL_BUILD_TESTS=ON -DNEXAL_BUILD_BENCH=ON -DNEXAL_BUILD_FRONTEND=ON \
	-DNEXAL_BUILD_MPI=ON

.PHONY: all deps deps-demo configure build demo-build demo check check-kernel check-asan \
	fuzz-build check-fuzz fuzz fresh-clone-check package check-package clean

all: build

deps:
	@bash scripts/install-deps.sh

deps-demo:
	@bash scripts/install-deps.sh demo

configure: deps
	$(call configure_tree,$(BUILD),-DCMAKE_BUILD_TYPE=Release $(FULL_CMAKE_OPTIONS))

build: configure
	@cmake --build $(BUILD) -j $(JOBS)
	$(call say_not_built,$(BUILD))

demo-build: deps-demo
	$(call configure_tree,$(BUILD),-DCMAKE_BUILD_TYPE=Release $(DEMO_CMAKE_OPTIONS))
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-build
	@bash scripts/demo.sh $(BUILD)

check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@bash tests/kernels/second-kernel.sh $(BUILD) $(JOBS)
	@$(MAKE) --no-print-directory check-asan check-fuzz
	$(call say_not_built,$(BUILD))

# The engine's whole-run and output tests again under a second BLAS kernel
# of OpenBLAS, one this processor runs that differs from the first run's
# (tests/kernels/second-kernel.sh), so that a test that depends on the last
# bits of one kernel fails on every machine, not only on some.
check-kernel: build
	@bash tests/kernels/second-kernel.sh $(BUILD) $(JOBS)

check-asan: deps
	$(call configure_tree,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(CHECK_OPT_FLAGS)" -DNEXAL_SANITIZE=ON \
		-DNEXAL_BUILD_FRONTEND=OFF -DNEXAL_BUILD_BENCH=OFF)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest -L engine --output-on-failure -j $(JOBS)

fuzz-build: deps
	$(call configure_tree,$(FUZZ_BUILD),-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(CHECK_OPT_FLAGS)" \
		-DNEXAL_FUZZ=ON -DNEXAL_BUILD_FRONTEND=OFF -DNEXAL_BUILD_BENCH=OFF)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

check-fuzz: fuzz-build
	@bash tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz: fuzz-build
	@FUZZ_CLOCK=$(FUZZ_LONG_CLOCK) bash tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS)

# The README's promise: a clone with nothing beside it, `make demo` then
# `make check`, each one timed.
fresh-clone-check:
	@bash scripts/fresh-clone-check.sh

# The package's tree: the prefix /usr (libraries in /usr/lib, which the
# loader searches: the programs carry no run path there), everything but the
# tests and benchmarks. CPack's log goes to the tree; its last line names the
# package.
package: deps
	$(call configure_tree,$(PACKAGE_BUILD),-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DNEXAL_BUILD_TESTS=OFF -DNEXAL_BUILD_BENCH=OFF -DNEXAL_BUILD_FRONTEND=ON -DNEXAL_BUILD_MPI=ON)
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@rm -f $(PACKAGE_BUILD)/nexal_*.deb
	@cd $(PACKAGE_BUILD) && if cpack -G DEB > cpack.log 2>&1; then tail -n 1 cpack.log; \
		else cat cpack.log; exit 1; fi
	$(call say_not_built,$(PACKAGE_BUILD))

check-package: package
	@bash scripts/check-package.sh $(PACKAGE_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
