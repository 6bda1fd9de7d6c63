# The two everyday commands are `make run` and `make test`; both install what the
# machine lacks first (`make run` only what building and running need; SKIP_DEPS=1 skips the
# step). BUILD_DIR can point elsewhere (the sanitizer pass does).
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu)

.PHONY: all deps test-deps configure build run test check-portable package package-check \
	reproducible-check bundle bench sanitize fuzz fuzz-smoke clean

all: build

SKIP_DEPS ?=
deps:
	@$(if $(SKIP_DEPS),true,scripts/install-deps.sh)

test-deps:
	@$(if $(SKIP_DEPS),true,scripts/install-deps.sh --tests)

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)/stage/bin/orvanta

test: test-deps build check-portable
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

# orvanta_<version>_<arch>.deb in the build folder, built as it ships (scripts/package.sh) in a
# folder of its own, $(BUILD_DIR)/deb. Debian only.
package: test-deps
	@scripts/package.sh $(BUILD_DIR)/deb $(BUILD_DIR)

# The package checked as a distribution checks it (scripts/package-check.sh): lintian, then
# piuparts' install-and-purge test in a fresh Debian chroot. Debian only, as root or with sudo.
package-check: package
	@scripts/package-check.sh $(wildcard $(BUILD_DIR)/orvanta_*.deb)

# The package built twice from two clean clones of the last commit and compared byte for byte
# (scripts/reproducible-check.sh). Debian only.
reproducible-check: test-deps
	@scripts/reproducible-check.sh

# Every source that also builds for macOS, parsed by clang with libc++ (the C++ library of
# Apple's toolchain) and once more as macOS compiles it, and the tests' plain portability rules,
# so that what fails on a Mac fails here first (scripts/check-portable.py).
check-portable: build
	@scripts/check-portable.py $(BUILD_DIR) $(JOBS)

# macOS: the Qt frameworks, QML modules and libsodium into Orvanta.app, then an ad hoc signature
# (ORV_SIGN_IDENTITY names a Developer ID instead; see docs/macos.md).
bundle:
	@[ "$$(uname -s)" = Darwin ] || { echo "make bundle is for macOS only: it runs macdeployqt and codesign on Orvanta.app." >&2; exit 1; }
	@$(MAKE) --no-print-directory build
	@scripts/bundle.sh $(BUILD_DIR)

bench: build
	@cmake --build $(BUILD_DIR) --target benchmarks
	@scripts/bench.sh $(BUILD_DIR)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then the
# tests whose threads are the build runner's under ThreadSanitizer (build-tsan/). Any report fails.
sanitize: test-deps
	@scripts/sanitize.sh

# Every fuzz target for FUZZ_SECONDS each (build-fuzz/, clang and libFuzzer).
FUZZ_SECONDS ?= 300
fuzz: test-deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# A short run of every fuzz target, as continuous integration does.
fuzz-smoke: test-deps
	@scripts/fuzz.sh 20

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
