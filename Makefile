# NEXAL: the two commands a fresh machine needs.
#   make demo    installs the packages the programs need (as root), builds the
#                programs (DEMO_TARGETS), runs the example network
#   make check   installs every package, builds everything, then runs the whole
#                test suite through ctest, the engine
#                tests again under AddressSanitizer and UndefinedBehaviorSanitizer
#                (build-asan), and a short run of every fuzz target (build-fuzz)
#   make fuzz    a longer run of every fuzz target
BUILD ?= build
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
FUZZ_SECONDS ?= 20
FUZZ_LONG_SECONDS ?= 1800
FUZZ_LONG_CLOCK ?= cpu

# Any sanitizer report ends the test with a failure: ASan (with LeakSanitizer)
# and UBSan stop at the first report; the build has -fno-sanitize-recover.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1:exitcode=99 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99

# What `make demo` builds: the engine library and the command-line programs
# (scripts/demo.sh runs nexal; nexal-sinex is the way in from SINEX).
DEMO_TARGETS = nexal nexal_cli nexal_sinex_cli nexal_combine_cli nexal_python
# A tree that `make demo` configures first leaves out what the demo does not
# build, so that it configures with the demo's packages alone; a tree that is
# already configured keeps its settings (`make build` and `make check` turn
# everything on).
DEMO_CMAKE_OPTIONS = $(if $(wildcard $(BUILD)/CMakeCache.txt),,\
	-DNEXAL_BUILD_TESTS=OFF -DNEXAL_BUILD_BENCH=OFF -DNEXAL_BUILD_FRONTEND=OFF)
FULL_CMAKE_OPTIONS = -DNEXAL_BUILD_TESTS=ON -DNEXAL_BUILD_BENCH=ON -DNEXAL_BUILD_FRONTEND=ON

.PHONY: all deps deps-demo configure build demo-build demo check check-asan fuzz-build \
	check-fuzz fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

deps-demo:
	@bash scripts/install-deps.sh demo

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(FULL_CMAKE_OPTIONS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo-build: deps-demo
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(DEMO_CMAKE_OPTIONS) > /dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-build
	@bash scripts/demo.sh $(BUILD)

check: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory check-asan check-fuzz

check-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(CHECK_OPT_FLAGS)" -DNEXAL_SANITIZE=ON \
		-DNEXAL_BUILD_FRONTEND=OFF -DNEXAL_BUILD_BENCH=OFF > /dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest -L engine --output-on-failure -j $(JOBS)

fuzz-build: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(CHECK_OPT_FLAGS)" \
		-DNEXAL_FUZZ=ON -DNEXAL_BUILD_FRONTEND=OFF -DNEXAL_BUILD_BENCH=OFF > /dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

check-fuzz: fuzz-build
	@bash tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz: fuzz-build
	@FUZZ_CLOCK=$(FUZZ_LONG_CLOCK) bash tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
