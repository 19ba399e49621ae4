# The two commands of the README: `make run` and `make test`. Each first
# installs the Debian packages that the build needs and that are missing.

BUILD_DIR ?= build
SAN_DIR ?= build-san
JOBS ?= $(shell nproc)
PACKAGES := cmake make g++ pkg-config libgtest-dev libvterm-dev clang libclang-rt-14-dev

.PHONY: all deps build run test test-san bench clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "Missing Debian packages. Run as root:"; \
	    echo "  apt-get update && apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/galvinor

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	./$(BUILD_DIR)/galvinor_bench

clean:
	rm -rf $(BUILD_DIR) $(SAN_DIR)
