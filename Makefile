# Qelta: the two commands a developer and CI need.
#
#   make test   install what is missing, build (Release), run every test (GUI tests under Xvfb)
#   make demo   install what is missing, build, install the plug-ins into ~/.vst3 and ~/.lv2,
#               render a vocal through the plug-in: out.wav and its spectrogram out.png
#               (IN=file.wav to render your own file, ARGS="--set Style=Bright" to pass
#               settings to qelta-host render); builds only the plug-ins and the host

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell scripts/jobs)
CTEST_ARGS ?=

.PHONY: all bootstrap configure build test demo clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DQELTA_BUILD_TESTS=ON -DQELTA_BUILD_TOOLS=ON -DQELTA_BUILD_BENCHMARKS=ON > $(BUILD_DIR).configure.log 2>&1 \
		|| (cat $(BUILD_DIR).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
		ctest --output-on-failure --parallel $(JOBS) $(CTEST_ARGS)

# What the demo needs and nothing else: the two plug-in formats it installs and the host.
DEMO_TARGETS = Qelta_VST3 Qelta_LV2 qelta-host

demo: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target $(DEMO_TARGETS)
	@IN="$(IN)" scripts/demo.sh $(BUILD_DIR) $(ARGS)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log
