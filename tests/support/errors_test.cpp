#include "support/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/console.h"

namespace {

// Shows the reason the handler was given on standard error, where the death
// test reads it, between the markers its context holds (none without one),
// so that the whole text and the context passed are compared.
void show_reason(const char* reason, void* context) {
  const char* marks = context != nullptr ? static_cast<const char*>(context) : "<>";
  std::fprintf(stderr, "%c%s%c", marks[0], reason, marks[1]);
  std::fflush(stderr);
}

// The message is printed as a console message, and the reason is that same
// text: formatted, every line of it, cut where the console cuts it. The
// process ends with status 1 after the handler ran. Standard output joins
// standard error, which the death test reads.
TEST(FatalErrorDeathTest, HandsItsMessageToTheAbortHandler) {
  const std::string long_text(1500, 'x');
  struct Case {
    const char* name;
    void (*fail)(const char* text);
    std::string reason;
  };
  const Case cases[] = {
      {"formatted", [](const char*) { fatal_error("CPU:%s -- %d hit.", "NSORT", 7); },
       "CPU:NSORT -- 7 hit."},
      {"an error block keeps its three lines",
       [](const char*) { fatal_error_condition("CPU:Bitfields", 3); },
       "ERROR CONDITION\nContext: CPU:Bitfields\nCode: 3"},
      {"cut to 1023 characters", [](const char* text) { fatal_error("%s", text); },
       std::string(1023, 'x')},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(STDERR_FILENO, STDOUT_FILENO);
          console_reset();
          static char marks[] = "[]";
          set_abort_handler(show_reason, marks);
          c.fail(long_text.c_str());
        },
        ::testing::ExitedWithCode(1), "^" + c.reason + "\n\\[" + c.reason + "\\]$")
        << c.name;
  }
}

// The handler is called once: one that ends in a fatal error of its own
// does not come back to itself.
TEST(FatalErrorDeathTest, AHandlerThatFailsIsNotCalledAgain) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        set_abort_handler([](const char* reason, void*) {
          show_reason(reason, nullptr);
          fatal_error("second");
        });
        fatal_error("first");
      },
      ::testing::ExitedWithCode(1), "^first\n<first>second\n$");
}

}  // namespace
