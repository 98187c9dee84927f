// Multi-copy runs: one process per copy, started after calibration, driven
// run by run over a socket pair each, and every one of them reaped.
#include "harness/copies.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "harness/confidence.h"
#include "harness/score.h"
#include "harness/test_table.h"
#include "support/affinity.h"
#include "support/console.h"
#include "support/errors.h"

namespace {

// Parent to copy: one byte per command.
constexpr char command_go = 'g';
constexpr char command_stop = 's';

// Copy to parent: after each run, or once after a fatal error in the copy.
struct CopyReport {
  double score;
  std::uint64_t timed_ticks;  // the run's timed passes
  double oncpu_seconds;       // the copy's on-CPU time in them; <0 unknown
  double oncpu;               // its on-CPU score
  // Nonzero: the copy ended by a fatal error; this many bytes of its message
  // follow.
  std::uint32_t message_length;
};

constexpr std::size_t message_limit = 1023;

// In a copy only: its end of the socket pair, for its abort handler.
int copy_channel = -1;

const char* test_name(const CopyGroup& group) {
  return test_table[group.test_index]->name;
}

bool read_full(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// MSG_NOSIGNAL: a copy that has died gives EPIPE here, not a SIGPIPE that
// would end the parent before it could report the copy.
bool send_full(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void close_channel(CopyProcess& copy) {
  if (copy.channel >= 0) close(copy.channel);
  copy.channel = -1;
}

// Kills and reaps every copy still running.
void end_every_copy(CopyGroup& group) {
  for (CopyProcess& copy : group.copies) {
    close_channel(copy);
    if (copy.pid <= 0) continue;
    kill(copy.pid, SIGKILL);
    wait_for(copy.pid);
    copy.pid = -1;
  }
  if (group.lockstep_log >= 0) close(group.lockstep_log);
  group.lockstep_log = -1;
}

[[noreturn]] void fail_to_start(CopyGroup& group, int count, int error) {
  end_every_copy(group);
  fatal_error("**Copy %zu of %d for %s could not be started (%s)", group.copies.size() + 1,
              count, test_name(group), std::strerror(error));
}

// Copy `c` has ended: by a signal, by its fatal error (`message`; else
// null), or by breaking the protocol. Reports it and ends the run. Only the
// first copy's message is shown: the copies of a test tend to fail alike.
[[noreturn]] void copy_ended(CopyGroup& group, std::size_t c, const char* message) {
  CopyProcess& copy = group.copies[c];
  close_channel(copy);
  // An ended copy has closed its end by exiting; a kill changes no status it
  // already has, and stops one that broke the protocol while still alive.
  kill(copy.pid, SIGKILL);
  const int status = wait_for(copy.pid);
  copy.pid = -1;
  end_every_copy(group);
  char how[64];
  if (message != nullptr) {
    console_message("%s", message);
    std::snprintf(how, sizeof how, "fatal error");
  } else if (WIFSIGNALED(status)) {
    std::snprintf(how, sizeof how, "killed by signal %d", WTERMSIG(status));
  } else {
    std::snprintf(how, sizeof how, "exit status %d", WEXITSTATUS(status));
  }
  fatal_error("**Copy %zu of %zu ended during %s (%s)", c + 1, group.copies.size(),
              test_name(group), how);
}

// A copy's abort handler. Its console is silent, so the message goes to the
// parent, which prints it where it belongs in the report.
[[noreturn]] void end_copy_after_fatal_error(const char* reason, void*) {
  if (reason[0] == '\0') reason = "(no message)";
  const std::size_t length = std::min(std::strlen(reason), message_limit);
  const CopyReport report{0.0, 0, -1.0, 0.0, static_cast<std::uint32_t>(length)};
  if (send_full(copy_channel, &report, sizeof report)) {
    send_full(copy_channel, reason, length);
  }
  _exit(1);
}

void log_run(const CopyGroup& group, int copy, int run, std::int64_t start,
             std::int64_t end) {
  char line[128];
  const int length = std::snprintf(line, sizeof line, "%d %d %lld %lld %d\n", copy, run,
                                   static_cast<long long>(start),
                                   static_cast<long long>(end), sched_getcpu());
  // One write per line on an O_APPEND descriptor: lines never interleave.
  if (write(group.lockstep_log, line, static_cast<std::size_t>(length)) != length) {
    fatal_error("**Error writing the lockstep log (%s)", std::strerror(errno));
  }
}

// A copy's whole life, in its own process: wait for "go", run the runner
// once, send the score back; until "stop" or the parent's end. It leaves
// through _exit only, so nothing of the parent's (abort handler, atexit
// functions, stdio buffers, the output file) runs or is flushed here.
[[noreturn]] void run_copy(const CopyGroup& group, int copy, int channel, pid_t parent,
                           int cpu) {
  copy_channel = channel;
  set_abort_handler(end_copy_after_fatal_error);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  for (const CopyProcess& earlier : group.copies) close(earlier.channel);
  // Messages reach the console through the parent only: copies failing
  // alike would otherwise print the same lines over each other.
  const int null_device = open("/dev/null", O_WRONLY);
  if (null_device < 0 || dup2(null_device, STDOUT_FILENO) < 0) _exit(1);
  close(null_device);
  if (cpu >= 0) {
    if (const int error = affinity_pin(cpu); error != 0) {
      fatal_error("**Copy %d of %d cannot be pinned to CPU %d (%s)", copy,
                  static_cast<int>(group.scores.size()), cpu, std::strerror(error));
    }
  }
  const Workload& workload = *test_table[group.test_index];
  for (int run = 1;; ++run) {
    char command = 0;
    if (!read_full(channel, &command, 1) || command != command_go) _exit(0);
    if (copy == group.kill_copy && run == group.kill_run) raise(SIGKILL);
    // A copy's score is a normal run's, taken in lockstep with the others:
    // the lockstep (go, score, report) is all that differs.
    const std::int64_t start = steady_ns();
    const Score score = take_score(group.test_index, *workload.min_seconds);
    const std::int64_t end = steady_ns();
    if (group.lockstep_log >= 0) log_run(group, copy, run, start, end);
    const CopyReport report{score.score, score.ticks, score.oncpu_seconds, score.oncpu, 0};
    if (!send_full(channel, &report, sizeof report)) _exit(1);
  }
}

// The test mode's hooks as they apply to this group's test.
void apply_test_hooks(CopyGroup& group, const TestHooks& hooks) {
  if (hooks.kill_test == 0 || hooks.kill_test == group.test_index + 1) {
    group.kill_copy = hooks.kill_copy;
    group.kill_run = hooks.kill_run;
  }
  if (hooks.lockstep_log.empty()) return;
  const char* log = hooks.lockstep_log.c_str();
  group.lockstep_log = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (group.lockstep_log < 0) {
    fatal_error("**Error opening the lockstep log: %s (%s)", log, std::strerror(errno));
  }
}

// Reads one copy's report of the run; a copy that ended does not come back.
CopyReport read_report(CopyGroup& group, std::size_t c) {
  const int channel = group.copies[c].channel;
  CopyReport report{};
  if (!read_full(channel, &report, sizeof report)) copy_ended(group, c, nullptr);
  if (report.message_length != 0) {
    char message[message_limit + 1] = "";
    const std::size_t length =
        report.message_length < message_limit ? report.message_length : message_limit;
    copy_ended(group, c, read_full(channel, message, length) ? message : nullptr);
  }
  group.timed_ticks += report.timed_ticks;
  return report;
}

}  // namespace

int copies_resolve(std::int64_t setting) {
  std::int64_t count = setting;
  if (count <= 0) count = static_cast<std::int64_t>(affinity_cpus().size());
  if (count < 1) count = 1;
  if (count > copies_max) count = copies_max;
  return static_cast<int>(count);
}

void copies_start(CopyGroup* group, int test_index, int count, bool pin,
                  const TestHooks& hooks) {
  const Workload& workload = *test_table[test_index];
  group->test_index = test_index;
  // Calibration happens here, once, so that every copy runs with the same
  // counts. The runner measures right after calibrating; that score is
  // discarded: every score of the test comes from all copies running at once.
  if (*workload.calibrated == 0) {
    group->calibration = take_score(test_index, *workload.min_seconds);
  }

  group->scores.assign(static_cast<std::size_t>(count), {});
  apply_test_hooks(*group, hooks);
  const std::vector<int> cpus = pin ? affinity_cpus() : std::vector<int>{};
  if (pin && cpus.empty()) {
    end_every_copy(*group);
    fatal_error("**Error: PINCOPIES=T, but the CPUs this process may use cannot be read");
  }
  // Nothing written so far may be written again by a copy.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  for (int k = 0; k < count; ++k) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      fail_to_start(*group, count, errno);
    }
    const pid_t pid = fork();
    if (pid < 0) {
      const int error = errno;
      close(ends[0]);
      close(ends[1]);
      fail_to_start(*group, count, error);
    }
    if (pid == 0) {
      close(ends[0]);
      const int cpu = pin ? cpus[static_cast<std::size_t>(k) % cpus.size()] : -1;
      run_copy(*group, k + 1, ends[1], parent, cpu);
    }
    close(ends[1]);
    group->copies.push_back({pid, ends[0]});
  }
}

double copies_next_score(void* context) {
  CopyGroup& group = *static_cast<CopyGroup*>(context);
  const std::size_t count = group.copies.size();
  for (std::size_t c = 0; c < count; ++c) {
    if (!send_full(group.copies[c].channel, &command_go, 1)) {
      // It has ended already; its last words may still wait to be read.
      read_report(group, c);
      copy_ended(group, c, nullptr);
    }
  }
  // Every copy's report, in whatever order they come: a copy that ends is
  // noticed at once, not after the copies before it have finished.
  std::vector<double> run_scores(count, 0.0);
  std::uint64_t fewest_ticks = UINT64_MAX;
  // The run's on-CPU figures: summed over copies as the scores are, and
  // unknown when any copy's is.
  double oncpu_seconds = 0.0;
  double oncpu = 0.0;
  bool oncpu_known = true;
  std::vector<bool> reported(count, false);
  std::vector<pollfd> waiting;
  std::vector<std::size_t> waiting_copy;
  for (std::size_t remaining = count; remaining > 0;) {
    waiting.clear();
    waiting_copy.clear();
    for (std::size_t c = 0; c < count; ++c) {
      if (reported[c]) continue;
      waiting.push_back({group.copies[c].channel, POLLIN, 0});
      waiting_copy.push_back(c);
    }
    if (poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      end_every_copy(group);
      fatal_error("**Error waiting for the copies of %s (%s)", test_name(group),
                  std::strerror(error));
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].revents == 0) continue;
      const std::size_t c = waiting_copy[i];
      const CopyReport report = read_report(group, c);
      run_scores[c] = report.score;
      fewest_ticks = std::min(fewest_ticks, report.timed_ticks);
      oncpu_known = oncpu_known && report.oncpu_seconds >= 0.0;
      oncpu_seconds += report.oncpu_seconds;
      oncpu += report.oncpu;
      reported[c] = true;
      --remaining;
    }
  }
  ++group.runs;
  group.run_ticks.push_back(fewest_ticks);
  group.run_oncpu_seconds.push_back(oncpu_known ? oncpu_seconds : -1.0);
  group.run_oncpu.push_back(oncpu_known ? oncpu : 0.0);
  double sum = 0.0;
  for (std::size_t c = 0; c < count; ++c) {
    group.scores[c].push_back(run_scores[c]);
    sum += run_scores[c];
  }
  return sum;
}

std::string copies_warning(int copies, int cpus) {
  if (cpus <= 0 || copies <= cpus) return "";
  char text[160];
  std::snprintf(text, sizeof text,
                "%d copies on %d CPUs: copies share CPUs and their scores are not "
                "comparable",
                copies, cpus);
  return text;
}

void copies_stop(CopyGroup* group) {
  for (CopyProcess& copy : group->copies) {
    send_full(copy.channel, &command_stop, 1);
    close_channel(copy);
  }
  for (CopyProcess& copy : group->copies) {
    if (copy.pid > 0) wait_for(copy.pid);
    copy.pid = -1;
  }
  if (group->lockstep_log >= 0) close(group->lockstep_log);
  group->lockstep_log = -1;
}
