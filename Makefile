# make demo   install what is missing, build, run the tools on a simulated controller
# make test   install what is missing, build, run every test (also under ASan and UBSan)
# make        build into build/
# make docs   build, write the reference documentation of slotio.h (doxygen) into build/docs/
# make package  build, the docs, make the Debian packages (libslotio0, libslotio-dev, slotio-tools, slotio-sim) in build/packages/
# make bench  build, run every benchmark of bench/
# make fuzz   build the fuzz targets with clang and run each for FUZZ_SECONDS (60)
.PHONY: all build deps docs test test-fast test-sanitize demo bench fuzz package format clean

# Warnings are errors in CI.
WERROR := $(if $(CI),ON,OFF)

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default -DSLOTIO_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset default

test-fast: build
	ctest --preset default

test-sanitize: deps
	@cmake --preset sanitize -DSLOTIO_WERROR=$(WERROR) >/dev/null
	@cmake --build --preset sanitize
	ctest --preset sanitize

test: test-fast test-sanitize

demo: build
	@scripts/demo.sh

# Every benchmark of bench/, one after the other (each is built from bench/<name>.cpp).
BENCHMARKS := $(patsubst bench/%.cpp,build/bench/%,$(wildcard bench/*_bench.cpp))

bench: build
	@set -e; for b in $(BENCHMARKS); do echo "== $$b"; $$b; echo; done

fuzz: deps
	@scripts/fuzz.sh

docs: build
	@cmake --build --preset default --target docs

# The libslotio-dev package carries the man pages and HTML of the headers.
package: docs
	cd build && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' '*.c')

clean:
	rm -rf build build-sanitize build-fuzz
