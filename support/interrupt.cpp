// SIGINT and SIGTERM noted by a handler, acted on by the run driver.
#include "support/interrupt.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Written only by the handler (once per run), read by the driver. The
// handler does nothing else: nothing in it may be unsafe in a signal handler.
volatile sig_atomic_t pending_signal = 0;

extern "C" void note_signal(int signal_number) {
  if (pending_signal == 0) pending_signal = signal_number;
}

void catch_unless_ignored(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: reads, writes and waits go on rather than fail with EINTR
  // (a report line must not be lost to a signal). SA_RESETHAND: the second
  // signal of a kind is not caught.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void interrupt_catch() {
  pending_signal = 0;
  catch_unless_ignored(SIGINT);
  catch_unless_ignored(SIGTERM);
}

int interrupt_pending() { return pending_signal; }

const char* interrupt_signal_name(int signal_number) {
  if (signal_number == SIGINT) return "SIGINT";
  if (signal_number == SIGTERM) return "SIGTERM";
  return "a signal";
}

int interrupt_exit_status(int signal_number) { return 128 + signal_number; }

void interrupt_end_process(int signal_number) {
  std::fflush(nullptr);
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  std::exit(interrupt_exit_status(signal_number));
}
