# NEXAL: the two commands a fresh machine needs.
#   make demo    installs missing packages (as root), builds, runs the example network
#   make check   the same set-up, then the whole test suite through ctest, the engine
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
FUZZ_SECONDS ?= 30
FUZZ_LONG_SECONDS ?= 1800
FUZZ_LONG_CLOCK ?= cpu

# Any sanitizer report ends the test with a failure: ASan (with LeakSanitizer)
# and UBSan stop at the first report; the build has -fno-sanitize-recover.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1:exitcode=99 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=99

.PHONY: all deps configure build demo check check-asan fuzz-build check-fuzz fuzz clean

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
