# Two entry points: `make run` builds and starts Vendrix (on the simulated
# programmer when no board is attached), `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SIM_PART ?= CY8C29466

.PHONY: all deps configure build run test bench clean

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

clean:
	@rm -rf $(BUILD_DIR)
