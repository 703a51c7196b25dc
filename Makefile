# Two entry points: `make run` builds and starts Vendrix (on the simulated
# programmer when no board is attached), `make test` builds and runs every test.
# `make package` builds the Debian package into build/.
BUILD_DIR ?= build
PACKAGE_BUILD_DIR ?= build-package
JOBS ?= $(shell nproc)
SIM_PART ?= CY8C29466

.PHONY: all deps configure build run test bench package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/vendrix-cli --simulate $(SIM_PART) identify

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done

# A release build without tests in its own folder; the .deb lands in $(BUILD_DIR).
package:
	@scripts/install-deps.sh --package
	@cmake -S . -B $(PACKAGE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DVENDRIX_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	@mkdir -p $(BUILD_DIR)
	@cd $(PACKAGE_BUILD_DIR) && cpack -B $(abspath $(BUILD_DIR))

clean:
	@rm -rf $(BUILD_DIR) $(PACKAGE_BUILD_DIR)
