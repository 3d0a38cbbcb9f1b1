# The README's two commands: `make run` and `make test`; the rest are the steps they use.
SHELL := /bin/bash
BUILD_DIR ?= out/shell
SANITIZE_DIR ?= out/shell-sanitize
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
# Extra CMake settings of the shell build (test builds: API origin, test CA, updater key and feed).
CMAKE_ARGS ?=
# Builds compile through ccache where it is installed, its cache in out/ (a fresh clone starts
# empty), so builds of the same sources in other folders (the install test's two builds, which
# differ in a few build values) compile only the files those values reach. A build folder takes
# the launcher when it is first configured.
ifneq ($(shell command -v ccache),)
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CCACHE_DIR ?= $(CURDIR)/out/ccache
# The folder a file is compiled in is left out of the key, so another build folder hits.
export CCACHE_NOHASHDIR ?= 1
endif

.PHONY: deps web configure shell run test test-web test-shell test-sanitize install package bench dev-service lint lint-web lint-shell lint-layers format format-shell-check

deps:
	scripts/install-deps

web: deps
	npm run build

# One configure, shared by the build and clang-tidy (which reads its compile commands).
configure: deps
	cmake -S shell -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON $(CMAKE_ARGS) > /dev/null

shell: web configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: shell
	$(BUILD_DIR)/src/main/quorvanel

test-web: deps
	npm test

# Tests that need a display or a keyring get them from scripts/test-env.
test-shell: shell
	scripts/test-env ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The shell's unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer (a debug build,
# so the thread assertions are on too), in a build directory of their own.
test-sanitize: web
	cmake -S shell -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUORV_SANITIZE=ON -DQUORV_WERROR=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_stack_use_after_return=1:strict_init_order=1:fast_unwind_on_malloc=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/shell/tests/sanitize/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/shell/tests/sanitize/ubsan.supp \
	scripts/test-env ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) -LE e2e

# ESLint (with the import rules that keep the web layers apart), the type checks of the web
# application and the dev service, and Prettier's check; `make format` applies both formatters.
lint-web: deps
	npx eslint --max-warnings 0 apps bench
	npm run typecheck --workspaces
	npx prettier --check --log-level warn apps bench

SHELL_SOURCES = find shell \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0

format: deps
	npx prettier --write --log-level warn apps bench
	$(SHELL_SOURCES) | xargs -0 clang-format -i

format-shell-check: deps
	$(SHELL_SOURCES) | xargs -0 clang-format --dry-run --Werror

# clang-tidy over the shell's own sources with the build's compile commands, each file once, a
# file unchanged since a clean pass skipped (scripts/tidy-shell). The build compiles with GCC;
# Asio enables co_await for clang only with an extra definition.
lint-shell: configure
	scripts/tidy-shell --build-dir $(BUILD_DIR) --jobs $(JOBS) --extra-arg=-Wno-unknown-warning-option \
	  --extra-arg=-DASIO_HAS_CO_AWAIT=1

# The shell's areas include only the layers below them, and CMake links what each includes.
lint-layers:
	scripts/check-shell-layers

lint: lint-web format-shell-check lint-shell lint-layers

test: lint test-web test-shell

# Installs for the current user (PREFIX=/usr/local as root for everyone) in the layout the updater
# switches (lib/quorvanel/versions/<version>, current, bin/quorvanel through current), with the
# desktop entry that registers the quorvanel-desktop: links. A copy its user cannot write (root's)
# does not update itself.
install: web
	cmake -S shell -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvanel
	scripts/install-app --prefix "$(PREFIX)" --destdir "$(DESTDIR)" $(BUILD_DIR)/src/main/quorvanel

# The signed release archive and its feed document, in its own build folder:
#   make package SIGNING_KEY=release.key [VERSION=x.y.z] [PACKAGE_URL=https://…/archives]
PACKAGE_BUILD_DIR ?= out/package
PACKAGE_DIR ?= out/packages
package: web
	scripts/package --key "$(SIGNING_KEY)" --out "$(PACKAGE_DIR)" --build-dir "$(PACKAGE_BUILD_DIR)" \
	  $(if $(VERSION),--version "$(VERSION)") $(if $(PACKAGE_URL),--url-base "$(PACKAGE_URL)") -- $(CMAKE_ARGS)

# The in-memory dev service on its own, from the repository root (so `--static renderer` finds the
# built web application): make dev-service DEV_SERVICE_ARGS="--http --port 0".
DEV_SERVICE_ARGS ?=
dev-service: deps
	npx tsx apps/dev-service/src/cli.ts $(DEV_SERVICE_ARGS)

bench: shell
	bench/startup/run $(BUILD_DIR)
