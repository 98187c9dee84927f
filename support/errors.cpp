// The error report and the fatal exit.
#include "support/errors.h"

#include <cstdlib>

#include "support/console.h"

namespace {

AbortHandler abort_handler = nullptr;

}  // namespace

void print_error_condition(const char* context, int code) {
  console_message("ERROR CONDITION\nContext: %s\nCode: %d", context, code);
}

void set_abort_handler(AbortHandler handler) { abort_handler = handler; }

void abort_benchmark() {
  // A handler that fails in turn must not come back here.
  const AbortHandler handler = abort_handler;
  abort_handler = nullptr;
  if (handler != nullptr) handler(console_last_message());
  std::exit(1);
}
