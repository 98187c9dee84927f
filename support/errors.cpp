// The error report and the fatal exit.
#include "support/errors.h"

#include <cstdio>
#include <cstdlib>

void print_error_condition(const char* context, int code) {
  std::printf("ERROR CONDITION\nContext: %s\n", context);
  std::printf("Code: %d", code);
}

void abort_benchmark() { std::exit(1); }
