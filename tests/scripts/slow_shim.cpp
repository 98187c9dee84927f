// A library preloaded by the Slurm cluster test into the one node it makes
// slow: a profiling timer interrupts the process after every
// slow_shim_period of its CPU time, and the handler burns
// QUORVEX_SLOW_SHIM_PERCENT percent of that period on the CPU before it
// returns. The program gets that much less work done per second of CPU time,
// as on a node whose firmware takes cycles behind the system's back, but it
// keeps the CPU all along: it waits for nothing, so its runs are not
// disturbed and the fleet view judges its figures. (A CPU quota or a busy
// loop beside it would take the CPU away, and the harness rightly calls such
// runs disturbed.) Without the variable, or with a value outside 1-90, the
// library does nothing.
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <cstdlib>

namespace {

// 10 ms of CPU time: several kernel ticks, so the timer fires at its period
// on any tick rate, and short beside the tenth of a second or more of one
// timed pass, so every pass loses the same share.
constexpr long slow_shim_period_us = 10000;

long burn_ns = 0;

long long thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Spins on this thread's own CPU clock (async-signal-safe). The timer counts
// the spin too: the program is left the period minus the burn.
void burn(int) {
  const long long until = thread_cpu_ns() + burn_ns;
  while (thread_cpu_ns() < until) {
  }
}

__attribute__((constructor)) void slow_shim_start() {
  const char* text = std::getenv("QUORVEX_SLOW_SHIM_PERCENT");
  if (text == nullptr) return;
  const long percent = std::strtol(text, nullptr, 10);
  if (percent < 1 || percent > 90) return;
  burn_ns = slow_shim_period_us * 10 * percent;
  struct sigaction action {};
  action.sa_handler = burn;
  // Interrupted system calls go on as if nothing happened.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPROF, &action, nullptr) != 0) return;
  itimerval timer{};
  timer.it_interval.tv_usec = slow_shim_period_us;
  timer.it_value.tv_usec = slow_shim_period_us;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace
