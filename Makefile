# Qelta: the two commands a developer and CI need.
#
#   make test   install what is missing, build (Release), run every test (GUI tests under Xvfb)
#   make demo   install what is missing, build, install the plug-ins into ~/.vst3 and ~/.lv2,
#               render a vocal through the plug-in: out.wav and its spectrogram out.png
#               (IN=file.wav to render your own file, ARGS="--set Style=Bright" to pass
#               settings to qelta-host render); builds only the plug-ins and the host
#   make asan   the unit tests built with clang under AddressSanitizer and
#               UndefinedBehaviorSanitizer (in build-asan/)
#   make tsan   the unit tests built with clang under ThreadSanitizer (in build-tsan/)

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell scripts/jobs)
CTEST_ARGS ?=

.PHONY: all bootstrap configure build test demo clean asan tsan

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

# Sanitizer builds: clang, RelWithDebInfo, only the unit-test binary; the build's own tools
# (the data and rack compilers) run instrumented too, without leak reports. Reports that
# are JUCE's or the system's alone are suppressed in scripts/sanitizers/, each with its reason.
SANITIZERS := $(CURDIR)/scripts/sanitizers
SANITIZER_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DQELTA_BUILD_TESTS=ON -DQELTA_BUILD_TOOLS=OFF -DQELTA_BUILD_BENCHMARKS=OFF
ASAN_RUN_OPTIONS := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:suppressions=$(SANITIZERS)/asan.supp \
	LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(SANITIZERS)/ubsan.supp
TSAN_RUN_OPTIONS := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZERS)/tsan.supp

asan: bootstrap
	@cmake -S . -B build-asan $(SANITIZER_CMAKE) -DQELTA_SANITIZER=address > build-asan.configure.log 2>&1 \
		|| (cat build-asan.configure.log; exit 1)
	@ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan --parallel $(JOBS) --target qelta-tests
	@cd build-asan && $(ASAN_RUN_OPTIONS) xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
		ctest -L unit --output-on-failure --parallel $(JOBS) $(CTEST_ARGS)

tsan: bootstrap
	@cmake -S . -B build-tsan $(SANITIZER_CMAKE) -DQELTA_SANITIZER=thread > build-tsan.configure.log 2>&1 \
		|| (cat build-tsan.configure.log; exit 1)
	@cmake --build build-tsan --parallel $(JOBS) --target qelta-tests
	@cd build-tsan && $(TSAN_RUN_OPTIONS) xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
		ctest -L unit --output-on-failure --parallel $(JOBS) $(CTEST_ARGS)

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log
