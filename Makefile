# The two everyday commands: `make run` and `make test`.
# Extra arguments for the benchmark: make run ARGS=-cmy.cmd
# CXX chooses the compiler and CXXFLAGS adds flags after the build type's own
# (Release: -O3 -DNDEBUG, so CXXFLAGS=-O2 gives -O2): CXX=clang++ make run.
# Each compiler and flag set gets build directories of its own,
# build/<kind>-<tag>, so switching never reuses another compiler's build.
.PHONY: run test bench fuzz package install clean test-cross test-cross-ci

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?=

# The tag: the compiler's name, then the flags without blanks, e.g.
# build/release-g++, build/release-clang++, build/release-g++-O2-march=native.
empty :=
space := $(empty) $(empty)
FLAGS_TAG := $(patsubst -%,%,$(subst /,_,$(subst $(space),,$(strip $(CXXFLAGS)))))
TAG := $(notdir $(lastword $(CXX)))$(if $(FLAGS_TAG),-$(FLAGS_TAG))
# CMake would also read CXXFLAGS from the environment: the flags go in once.
CONFIGURE = env -u CXXFLAGS cmake -S . -DCMAKE_CXX_COMPILER='$(CXX)' -DQUORVEX_CXXFLAGS='$(CXXFLAGS)'
RELEASE = build/release-$(TAG)

# The set-up script checks for the packages a target needs and installs the
# missing ones (as root or with sudo), or prints the command and stops.
SETUP = CXX='$(CXX)' scripts/setup.sh

# Both programs are built, quorvex and quorvex-compare (beside it in the same
# directory), so the build directory is complete for cmake --install.
run:
	@$(SETUP) run
	$(CONFIGURE) -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF
	cmake --build $(RELEASE) --target quorvex quorvex-compare -j $(JOBS)
	./$(RELEASE)/quorvex $(ARGS)

# The suite twice: an optimised build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target once over its seed
# corpus (clang). Warnings are errors throughout.
test:
	@$(SETUP) base fuzz record package docs --optional browser slurm
	$(CONFIGURE) -B build/test-$(TAG) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_WERROR=ON
	cmake --build build/test-$(TAG) -j $(JOBS)
	ctest --test-dir build/test-$(TAG) --output-on-failure -j $(JOBS)
	$(CONFIGURE) -B build/asan-$(TAG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_WERROR=ON -DQUORVEX_SANITIZE=ON -DQUORVEX_BENCH=OFF
	cmake --build build/asan-$(TAG) -j $(JOBS)
	ctest --test-dir build/asan-$(TAG) --output-on-failure -j $(JOBS)
	env -u CXXFLAGS cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUORVEX_FUZZ=ON -DQUORVEX_WERROR=ON
	cmake --build build/fuzz -j $(JOBS)
	ctest --test-dir build/fuzz --output-on-failure

# Each fuzz target for FUZZ_SECONDS, starting from a copy of its seeds.
FUZZ_SECONDS ?= 60
FUZZERS = command_file training_data compare_record worker_request
fuzz:
	@CXX=clang++ scripts/setup.sh run fuzz
	env -u CXXFLAGS cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUORVEX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@set -e; for name in $(FUZZERS); do \
	  work=build/fuzz/tests/fuzz/$${name}_work; \
	  mkdir -p $$work/corpus; cp tests/fuzz/$${name}_corpus/* $$work/corpus/; \
	  echo "== $$name: $(FUZZ_SECONDS) s"; \
	  (cd $$work && ../$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 corpus); \
	done

# Cross builds for aarch64 and s390x (big-endian), run under qemu-user: the
# whole test suite and a short complete run on each. test-cross-ci is the
# cheaper form for CI: s390x alone (big-endian and unsigned char at once).
test-cross:
	@if [ -f scripts/setup.sh ]; then bash scripts/setup.sh cross; fi
	JOBS=$(JOBS) scripts/test_cross.sh aarch64 s390x

test-cross-ci:
	@if [ -f scripts/setup.sh ]; then bash scripts/setup.sh s390x; fi
	JOBS=$(JOBS) scripts/test_cross.sh s390x

bench:
	@$(SETUP) base
	$(CONFIGURE) -B build/bench-$(TAG) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF
	cmake --build build/bench-$(TAG) --target quorvex_bench -j $(JOBS)
	./build/bench-$(TAG)/bench/quorvex_bench

# A Debian package of the release build: build/package-<tag>/quorvex_<version>_<arch>.deb.
# It packages the same build as make run and make install, so nothing is
# compiled twice; only CPack's output goes to its own directory.
package:
	@$(SETUP) run package
	$(CONFIGURE) -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF
	cmake --build $(RELEASE) -j $(JOBS)
	cpack --config $(RELEASE)/CPackConfig.cmake -G DEB -B build/package-$(TAG)

# The release build installed under PREFIX (default /usr/local):
# make install PREFIX=$$HOME/.local
PREFIX ?= /usr/local
install:
	@$(SETUP) run
	$(CONFIGURE) -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF
	cmake --build $(RELEASE) -j $(JOBS)
	cmake --install $(RELEASE) --prefix '$(PREFIX)'

clean:
	rm -rf build
