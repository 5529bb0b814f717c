# The two commands of the README, and the browser page. Each installs what is
# missing first.
.PHONY: run test build web clean

BUILD_DIR := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

run:
	@scripts/setup.sh run
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) --target kestel2
	./$(BUILD_DIR)/kestel2 $(ARGS)

test:
	@scripts/setup.sh test
	@scripts/test.sh

# The browser page: a static folder to serve (python3 -m http.server -d build-web).
web:
	@scripts/setup.sh web
	@scripts/build-web.sh

build:
	@scripts/setup.sh run
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz build-web build-web-obj
