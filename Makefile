# The two everyday commands: `make run` and `make test`.
# Extra arguments for the benchmark: make run ARGS=-cmy.cmd
.PHONY: run test bench fuzz clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?=

run:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF
	cmake --build build/release --target quorvex -j $(JOBS)
	./build/release/quorvex $(ARGS)

# The suite twice: an optimised build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target once over its seed
# corpus (clang). Warnings are errors throughout.
test:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DQUORVEX_WERROR=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_WERROR=ON -DQUORVEX_SANITIZE=ON -DQUORVEX_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUORVEX_FUZZ=ON -DQUORVEX_WERROR=ON
	cmake --build build/fuzz -j $(JOBS)
	ctest --test-dir build/fuzz --output-on-failure

# Each fuzz target for FUZZ_SECONDS, starting from a copy of its seeds.
FUZZ_SECONDS ?= 60
FUZZERS = command_file training_data compare_record
fuzz:
	cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUORVEX_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@set -e; for name in $(FUZZERS); do \
	  work=build/fuzz/tests/fuzz/$${name}_work; \
	  mkdir -p $$work/corpus; cp tests/fuzz/$${name}_corpus/* $$work/corpus/; \
	  echo "== $$name: $(FUZZ_SECONDS) s"; \
	  (cd $$work && ../$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 corpus); \
	done

bench:
	cmake -S . -B build/release-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF
	cmake --build build/release-bench --target quorvex_bench -j $(JOBS)
	./build/release-bench/bench/quorvex_bench

clean:
	rm -rf build
