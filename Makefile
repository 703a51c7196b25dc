# Two entry points: `make run` builds and opens the Vendrix window on the
# simulated programmer (SIM_PART attached), `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SIM_PART ?= CY8C29466

.PHONY: all deps configure build run test bench screenshots clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/vendrix --simulate $(SIM_PART)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done

screenshots: build
	@BUILD_DIR=$(BUILD_DIR) SIM_PART=$(SIM_PART) scripts/screenshots.sh

clean:
	@rm -rf $(BUILD_DIR)
