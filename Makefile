# The README's two commands: `make run` and `make test`; the rest are the steps they use.
SHELL := /bin/bash
BUILD_DIR ?= out/shell
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
# Extra CMake settings of the shell build (test builds: API origin, test CA, updater key and feed).
CMAKE_ARGS ?=

.PHONY: deps web shell run test test-web test-shell install package bench dev-service lint lint-web format

deps:
	scripts/install-deps

web: deps
	npm run build

shell: web
	cmake -S shell -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: shell
	$(BUILD_DIR)/src/main/quorvanel

test-web: deps
	npm test

# Tests that need a display or a keyring get them from scripts/test-env.
test-shell: shell
	scripts/test-env ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# ESLint (with the import rules that keep the web layers apart) and the type checks of the web
# application and the dev service. Formatting is not checked yet; `make format` applies Prettier.
lint-web: deps
	npx eslint --max-warnings 0 apps bench
	npm run typecheck --workspaces

format: deps
	npx prettier --write apps bench

lint: lint-web

test: lint test-web test-shell

# Installs for the current user (PREFIX=/usr/local as root for everyone) in the layout the updater
# switches (lib/quorvanel/versions/<version>, current, bin/quorvanel through current), with the
# desktop entry that registers the quorvanel-desktop: links. A copy its user cannot write (root's)
# does not update itself.
install: web
	cmake -S shell -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvanel
	scripts/install-app --prefix "$(PREFIX)" --destdir "$(DESTDIR)" $(BUILD_DIR)/src/main/quorvanel
	-update-desktop-database -q $(DESTDIR)$(PREFIX)/share/applications
	-[ -n "$(DESTDIR)" ] || xdg-mime default quorvanel.desktop x-scheme-handler/quorvanel-desktop

# The signed release archive and its feed document, in its own build folder:
#   make package SIGNING_KEY=release.key [VERSION=x.y.z] [PACKAGE_URL=https://…/archives]
PACKAGE_BUILD_DIR ?= out/package
PACKAGE_DIR ?= out/packages
package: web
	scripts/package --key "$(SIGNING_KEY)" --out "$(PACKAGE_DIR)" --build-dir "$(PACKAGE_BUILD_DIR)" \
	  $(if $(VERSION),--version "$(VERSION)") $(if $(PACKAGE_URL),--url-base "$(PACKAGE_URL)") -- $(CMAKE_ARGS)

bench: shell
	bench/startup/run $(BUILD_DIR)
