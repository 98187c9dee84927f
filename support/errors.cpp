// Fatal errors: the message, the abort handler, the exit.
#include "support/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "support/console.h"

namespace {

AbortHandler abort_handler = nullptr;
void* abort_context = nullptr;

}  // namespace

void set_abort_handler(AbortHandler handler, void* context) {
  abort_handler = handler;
  abort_context = context;
}

void fatal_error(const char* format, ...) {
  // The size console_message has always cut its messages to, so the reason
  // in the record reads as the line on the console.
  char reason[1024];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  console_message("%s", reason);
  // A handler that fails in turn must not come back here.
  const AbortHandler handler = abort_handler;
  abort_handler = nullptr;
  if (handler != nullptr) handler(reason, abort_context);
  std::exit(1);
}

void fatal_error_condition(const char* context, int code) {
  fatal_error("ERROR CONDITION\nContext: %s\nCode: %d", context, code);
}
