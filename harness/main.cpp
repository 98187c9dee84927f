// Program entry: the whole run lives in run_benchmark.
#include "harness/driver.h"

int main(int argc, char** argv) { return run_benchmark(argc, argv); }
