# The two everyday commands: `make run` and `make test`.
# Extra arguments for the benchmark: make run ARGS=-cmy.cmd
.PHONY: run test bench clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARGS ?=

run:
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF
	cmake --build build/release --target quorvex -j $(JOBS)
	./build/release/quorvex $(ARGS)

# The suite twice: an optimised build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer. Warnings are errors in both.
test:
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release -DQUORVEX_WERROR=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_WERROR=ON -DQUORVEX_SANITIZE=ON -DQUORVEX_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench:
	cmake -S . -B build/release-bench -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF
	cmake --build build/release-bench --target quorvex_bench -j $(JOBS)
	./build/release-bench/bench/quorvex_bench

clean:
	rm -rf build
