# The README's two commands: `make run` and `make test`.
SHELL := /bin/bash
BUILD_DIR ?= out/shell
JOBS ?= $(shell nproc)

.PHONY: deps web shell run test test-web test-shell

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

test-shell: shell
	scripts/test-env ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test: test-web test-shell

# The in-memory service for local runs (HTTPS on loopback with a throwaway CA; flags listed at the top of apps/dev-service/src/cli.ts).
.PHONY: dev-service
dev-service:
	npx tsx apps/dev-service/src/cli.ts $(DEV_SERVICE_ARGS)
