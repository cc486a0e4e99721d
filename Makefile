# The two commands of the README. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= 2
SANITIZE_DIR ?= build-asan
# What `make sanitize` builds and runs: the engine's, the command line's and the preview core's tests.
SANITIZE_TARGETS = engine_tests engine_media_tests cli_tests preview_core_tests
SANITIZE_TEST_DIRS = engine cli preview
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

.PHONY: all deps configure build run test sanitize clean

all: build

deps:
	scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DZEMBRA_WERROR=ON

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

# The main job: the desktop application when there is a display to show it on; without one,
# zembra-cli's conversion of a generated sample clip. ARGS="..." runs zembra-cli with a command.
run: build
	@if [ -z "$(ARGS)" ] && [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD_DIR)/src/ui/zembra; \
	fi; \
	if [ -z "$(ARGS)" ]; then \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): converting a sample clip with zembra-cli instead."; \
	fi; \
	exec $(BUILD_DIR)/src/cli/zembra-cli $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

# The same tests built with AddressSanitizer, LeakSanitizer and UBSan, in a folder of their own.
sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRA_SANITIZE=ON \
	      -DZEMBRA_BUILD_BENCH=OFF
	cmake --build $(SANITIZE_DIR) -j$(JOBS) --target $(SANITIZE_TARGETS)
	status=0; for dir in $(SANITIZE_TEST_DIRS); do \
	  (cd $(SANITIZE_DIR)/tests/$$dir && $(SANITIZE_ENV) ctest --output-on-failure -j$(JOBS)) \
	    || status=1; \
	done; exit $$status

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
