# Short front door to the CMake presets; see README.md.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build asan test demo screenshots bench fuzz install package clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan

# Both builds, quietly, then every test of each: failures' output and a summary
# per build (scripts/test.sh; the full logs are in build/logs/).
test: deps
	@scripts/test.sh

# The door alone, not the tests and benchmarks: the menu comes up after one
# program's build.
demo: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default --target selvane
	@scripts/demo.sh

# The README's pictures (docs/pictures/*.png) drawn again from a real run.
screenshots: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default --target screenshot_capture
	@scripts/screenshots.sh

bench: build
	@scripts/bench.sh

fuzz:
	@scripts/fuzz.sh

install: build
	@DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"

package: build
	@cd build/default && cpack -G DEB

clean:
	rm -rf build
