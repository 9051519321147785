# The two set-up commands: `make run` and `make test`.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
DATA_DIR ?= $(CURDIR)/data
# Command-line options of the session `make run` starts.
KIVO_ARGS ?=
# VERBOSE=1 shows what `make run` does: the build's commands and the
# listings of the data directory's bootstrap and sample (else only in
# DATADIR/bootstrap.log and DATADIR/sample.log).
VERBOSE ?=
Q := $(if $(VERBOSE),,@)

# The fuzz targets' longer run: each target's rounds times FUZZ_SCALE, its
# seed mixed with FUZZ_SEED when given (tests/support/fuzz.h).
FUZZ_SCALE ?= 100
FUZZ_SEED ?=

.PHONY: run test fuzz deps build-release build-test bench clean

# With nothing to install or build it prints nothing of its own: kivo
# starts at once.
run: deps build-release
	$(Q)PREPARE_DATA_VERBOSE=$(VERBOSE) scripts/run-kivo "$(DATA_DIR)" $(RELEASE_DIR) $(KIVO_ARGS)

# Ends with how long it took, the cases that failed and its ten slowest
# groups and cases (scripts/test-summary), and fails when the build or any
# case failed.
test:
	@start=$$(date +%s); rc=0; rm -f $(TEST_DIR)/make-test.log; \
	mkdir -p $(TEST_DIR) && touch $(TEST_DIR)/make-test.start; \
	$(MAKE) --no-print-directory deps build-test && scripts/start-services && \
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS) --timeout 600 -O $(TEST_DIR)/make-test.log || rc=$$?; \
	scripts/test-summary $(TEST_DIR)/make-test.log $$start; exit $$rc

# Runs every fuzz target (a case of a suite whose name ends in "Fuzz") of
# every test program, FUZZ_SCALE times as long as in `make test`; fails
# when one does, naming its program.
fuzz: deps build-test
	@failed=; for p in $(TEST_DIR)/tests/*/test_*; do \
	  [ -x "$$p" ] || continue; \
	  "$$p" --gtest_list_tests --gtest_filter='*Fuzz.*' | grep -q '^  ' || continue; \
	  echo "=== $${p##*/}"; \
	  (cd "$${p%/*}" && KIVO_FUZZ_SCALE=$(FUZZ_SCALE) KIVO_FUZZ_SEED=$(FUZZ_SEED) "./$${p##*/}" --gtest_filter='*Fuzz.*') \
	    || failed="$$failed $${p##*/}"; \
	done; \
	if [ -n "$$failed" ]; then echo "*** make fuzz: failed:$$failed" >&2; exit 1; fi

deps:
	$(Q)scripts/install-deps

# Configured once (the build itself configures anew when a CMakeLists.txt
# changes); ninja's lines of a build with nothing to do (the check of the
# globbed source folders, "no work to do") are left out.
build-release: SHELL := /bin/bash
build-release: .SHELLFLAGS := -o pipefail -c
build-release:
	$(Q)[ -f $(RELEASE_DIR)/build.ninja ] || \
	  cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF
	$(Q)cmake --build $(RELEASE_DIR) -j $(JOBS) | \
	  sed -u -e '/^ninja: no work to do\.$$/d' -e '/^\[0\/[0-9]*\] Re-checking globbed directories\.\.\.$$/d'

build-test:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

# Runs every benchmark (each checks its peers' results and fails when they
# differ), then prints the table of goals the benchmarks measured
# (bench/bench_table.h): what a user runs, Kivo, the peer, this run's ratio
# and the goal. bench/README.md keeps the history of that table.
BENCH_TABLE := $(CURDIR)/build/bench/table.md
bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF -DKIVO_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@rm -f $(BENCH_TABLE); failed=; for b in build/bench/bench/bench_*; do \
	  echo "=== $$b"; KIVO_BENCH_TABLE=$(BENCH_TABLE) $$b || { echo "*** $$b FAILED (exit $$?)" >&2; failed="$$failed $${b##*/}"; }; \
	done; \
	echo; echo "=== the goals, $$(date -u '+%Y-%m-%d %H:%M UTC'), commit $$(git rev-parse --short HEAD 2>/dev/null)"; \
	echo "| what a user runs | Kivo | peer (same run) | ratio now | goal | |"; \
	echo "|---|---|---|---|---|---|"; \
	cat $(BENCH_TABLE) 2>/dev/null; \
	if [ -n "$$failed" ]; then echo "*** make bench: failed:$$failed" >&2; exit 1; fi

clean:
	rm -rf build
