# SPDX-License-Identifier: GPL-3.0-or-later
# Two entry points: `make run` builds and opens the Vendrix window on the
# simulated programmer (SIM_PART attached), `make test` builds and runs every test.
# `make package` builds the Debian package into build/. `make format` formats the
# C++ sources in place; `make format-check` and `make tidy` are CI's static checks.
BUILD_DIR ?= build
PACKAGE_BUILD_DIR ?= build-package
JOBS ?= $(shell nproc)
SIM_PART ?= CY8C29466

.PHONY: all deps test-deps configure build run test test-asan fuzz bench screenshots package format format-check tidy clean

all: build

deps:
	@scripts/install-deps.sh

# What only the tests need (sigrok-cli for the ISSP decoder's tests); `make run` does without.
test-deps:
	@scripts/install-deps.sh --test

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/vendrix --simulate $(SIM_PART)

test: build test-deps
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD_DIR ?= build-asan
# A report ends the program with its own exit status, so that a program the
# tests start and expect to fail (exit 1) still fails the test when it trips one.
SANITIZER_OPTIONS = halt_on_error=1:exitcode=86
# -O1 with line tables: readable reports, and half the compile time of -O2 -g.
ASAN_OPT_FLAGS = -O1 -g1 -DNDEBUG
# Four shards per test program: see cmake/gtest_shards.cmake.
test-asan: deps test-deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVENDRIX_SANITIZE=ON -DVENDRIX_TEST_SHARDS=4 \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(ASAN_OPT_FLAGS)" >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=$(SANITIZER_OPTIONS):detect_leaks=1 UBSAN_OPTIONS=$(SANITIZER_OPTIONS):print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# Each libFuzzer harness for FUZZ_SECONDS (default 60) seconds; needs clang.
fuzz:
	@scripts/fuzz.sh

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done

screenshots: build
	@BUILD_DIR=$(BUILD_DIR) SIM_PART=$(SIM_PART) scripts/screenshots.sh

# A release build without tests in its own folder; the .deb lands in $(BUILD_DIR).
package:
	@scripts/install-deps.sh --package
	@cmake -S . -B $(PACKAGE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVENDRIX_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	@mkdir -p $(BUILD_DIR)
	@cd $(PACKAGE_BUILD_DIR) && cpack -B $(abspath $(BUILD_DIR))

# The C++ sources git knows; clang-format 14 with .clang-format.
FORMAT_SOURCES = git ls-files -z '*.cpp' '*.h'

format:
	@scripts/install-deps.sh --lint
	@$(FORMAT_SOURCES) | xargs -0 clang-format -i

# Fails on a source file without its SPDX line or not formatted; needs no build.
format-check:
	@scripts/install-deps.sh --lint
	@scripts/add-spdx.sh --check
	@$(FORMAT_SOURCES) | xargs -0 clang-format --dry-run -Werror
	@echo "format-check: every source file carries its SPDX line and is formatted"

# clang-tidy with .clang-tidy over the build's translation units; TIDY_DIRS
# narrows it to some folders (make tidy TIDY_DIRS="link target").
tidy: build
	@scripts/install-deps.sh --lint
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/clang-tidy.sh $(TIDY_DIRS)

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(PACKAGE_BUILD_DIR) build-fuzz
