# The README's two commands: `make run` and `make test`; the rest are the steps they use.
SHELL := /bin/bash
BUILD_DIR ?= out/shell
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local

.PHONY: deps web shell run test test-web test-shell install bench dev-service lint lint-web format

deps:
	scripts/install-deps

web: deps
	npm run build

shell: web
	cmake -S shell -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_WERROR=ON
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

# Installs for the current user (PREFIX=/usr/local as root for everyone), with the desktop entry
# that registers the quorvanel-desktop: links.
install: shell
	install -Dm755 $(BUILD_DIR)/src/main/quorvanel $(DESTDIR)$(PREFIX)/bin/quorvanel
	install -Dm644 build/quorvanel.desktop $(DESTDIR)$(PREFIX)/share/applications/quorvanel.desktop
	sed -i 's|^Exec=quorvanel|Exec=$(PREFIX)/bin/quorvanel|' $(DESTDIR)$(PREFIX)/share/applications/quorvanel.desktop
	install -Dm644 build/icon.png $(DESTDIR)$(PREFIX)/share/icons/hicolor/512x512/apps/quorvanel.png
	install -Dm644 build/icon.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/quorvanel.svg
	-update-desktop-database -q $(DESTDIR)$(PREFIX)/share/applications
	-[ -n "$(DESTDIR)" ] || xdg-mime default quorvanel.desktop x-scheme-handler/quorvanel-desktop

# The dev service on its own (apps/dev-service/README.md), e.g.
# make dev-service DEV_SERVICE_ARGS="--http --port 0 --static renderer"
DEV_SERVICE_ARGS ?=
dev-service: deps
	npx tsx apps/dev-service/src/cli.ts $(DEV_SERVICE_ARGS)

bench: shell
	bench/startup/run $(BUILD_DIR)
