# The commands of the README: the presentation, the tests, the Debian package,
# the browser page and the DOS program. Each installs what is missing first.
.PHONY: run test build deb web dos clean

BUILD_DIR := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The presentation and every tool the README names, then the presentation.
run:
	@scripts/setup.sh run
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) --target programs
	./$(BUILD_DIR)/kestel2 $(ARGS)

test:
	@scripts/setup.sh test
	@scripts/test.sh

# The Debian package, by dpkg-buildpackage over debian/, in build-deb/.
deb:
	@scripts/setup.sh deb
	@scripts/deb.sh

# The browser page: a static folder to serve (python3 -m http.server --bind 127.0.0.1 -d build-web).
web:
	@scripts/setup.sh web
	@scripts/build-web.sh

# The presentation as a DOS program: build-dos/KESTEL2.EXE.
dos:
	@scripts/setup.sh dos
	@scripts/build-dos.sh

build:
	@scripts/setup.sh run
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz build-deb build-deb-again build-make build-web build-web-obj build-dos
