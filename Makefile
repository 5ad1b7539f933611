# Top-level driver over the CMake build trees.
#   make demo   build everything, pack examples/demo into an installer and run it under Wine
#   make test   every test: native unit tests, sanitizer build, fuzz replays, end-to-end under Wine
#   make build  every artifact into out/
#   make bench  the benchmarks (ratios against peers measured in the same run)

SHELL := /bin/bash
JOBS ?= 2
BUILD := build
OUT := out
NATIVE := $(BUILD)/native
ASAN := $(BUILD)/asan
FUZZ := $(BUILD)/fuzz
WIN32 := $(BUILD)/win32
WIN64 := $(BUILD)/win64
export WINEPREFIX ?= $(CURDIR)/$(BUILD)/wineprefix
export WINEDEBUG := -all
export LC_ALL := ru_RU.UTF-8

.PHONY: all setup build native asan fuzz windows test unit-test asan-test fuzz-test e2e-test demo bench clean

all: build

setup:
	@bash scripts/setup.sh

$(NATIVE)/Makefile:
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Release >/dev/null

native: $(NATIVE)/Makefile
	cmake --build $(NATIVE) -j$(JOBS)

asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DJOX_SANITIZE=ON -DJOX_BENCH=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(ASAN) -j$(JOBS) --target joxtests

fuzz:
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOX_FUZZ=ON -DJOX_BENCH=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ) -j$(JOBS)

windows:
	cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake >/dev/null
	cmake --build $(WIN32) -j$(JOBS)
	cmake -S . -B $(WIN64) -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null
	cmake --build $(WIN64) -j$(JOBS)

build: setup native windows
	@mkdir -p $(OUT)
	cp $(WIN32)/joxsfx.exe $(OUT)/joxsfx.exe
	cp $(WIN64)/joxsfx64.exe $(OUT)/joxsfx64.exe
	cp $(NATIVE)/jox $(OUT)/jox
	@file $(OUT)/joxsfx.exe
	@echo "module size: $$(wc -c < $(OUT)/joxsfx.exe) bytes (PE32), $$(wc -c < $(OUT)/joxsfx64.exe) bytes (PE32+)"

unit-test: native
	$(NATIVE)/joxtests --gtest_brief=1

asan-test: asan
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 $(ASAN)/joxtests --gtest_brief=1

fuzz-test: fuzz
	bash scripts/run_fuzzers.sh $(FUZZ)

e2e-test: build
	bash scripts/register_qemu.sh
	cd tests/e2e && JOX_BIN=$(CURDIR)/$(OUT)/jox JOX_MODULE64=$(CURDIR)/$(OUT)/joxsfx64.exe \
	  JOX_MODULE32=$(CURDIR)/$(OUT)/joxsfx.exe JOX_CORPUS=$(CURDIR)/tests/corpus \
	  python3 -m unittest -v

test: setup build unit-test asan-test fuzz-test e2e-test
	@echo "all tests passed"

demo: build
	bash scripts/demo.sh

bench: setup native
	$(NATIVE)/joxbench

clean:
	rm -rf $(BUILD) $(OUT)
