// Worker processes: fork and exec with two pipes, one request and one reply
// line at a time under a deadline, and a stop that leaves no process.
#include "compare/paired/paired_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/affinity.h"
#include "support/interrupt.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Writes all of `text`; false when the worker's input is closed. SIGPIPE is
// ignored by the controller, so a dead reader gives EPIPE, not death.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string worker_unrunnable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) return "not executable";
  return "";
}

bool worker_start(WorkerProcess& worker, const std::vector<std::string>& command_files,
                  int cpu, std::string& error) {
  const std::string unrunnable = worker_unrunnable(worker.path);
  if (!unrunnable.empty()) {
    error = "cannot run " + worker.path + ": " + unrunnable;
    return false;
  }
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(to_child[0]);
    close(to_child[1]);
    return false;
  }
  // The argument vector is built before the fork: the child only calls
  // async-signal-safe functions and exec.
  std::vector<std::string> words = {worker.path};
  for (const std::string& file : command_files) words.push_back("-c" + file);
  words.push_back("--worker");
  const std::string cannot_run = "quorvex-compare: cannot run " + worker.path + "\n";
  const std::string not_executable =
      "quorvex-compare: cannot run " + worker.path + ": not executable\n";
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    if (cpu >= 0) affinity_pin(cpu);
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    // The controller reports the worker's end; this says why.
    const std::string& why = errno == EACCES ? not_executable : cannot_run;
    ssize_t ignored = write(STDERR_FILENO, why.data(), why.size());
    (void)ignored;
    _exit(1);
  }
  setpgid(pid, pid);  // also here, so a kill right after the fork finds the group
  close(to_child[0]);
  close(from_child[1]);
  worker.pid = pid;
  worker.to_worker = to_child[1];
  worker.from_worker = from_child[0];
  worker.unread.clear();
  worker.sent = 0;
  return true;
}

bool worker_ask(WorkerProcess& worker, const ProtocolRequest& request, double deadline,
                ProtocolReply& reply, std::string& error) {
  const std::string line = protocol_format_request(request);
  ++worker.sent;
  if (!write_all(worker.to_worker, line + "\n")) {
    error = "ended before answering \"" + line + "\"";
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    const std::size_t end = worker.unread.find('\n');
    if (end != std::string::npos) {
      const std::string text = worker.unread.substr(0, end);
      worker.unread.erase(0, end + 1);
      std::string why;
      if (!protocol_parse_reply(text, &reply, &why)) {
        error = "answered \"" + line + "\" with a line that is no reply (" + why + ")";
        return false;
      }
      // A line nobody asked for, or a late reply, would answer the wrong
      // request from here on. A worker of another protocol refuses hello
      // without a seq; that refusal is let through to be shown.
      const bool old_refusal = reply.seq == 0 && !reply.ok && request.verb == ProtocolVerb::hello;
      if (reply.seq != worker.sent && !old_refusal) {
        const std::string seq = reply.seq == 0 ? "missing" : std::to_string(reply.seq);
        error = "answered \"" + line + "\" with a reply to another request (seq " + seq +
                ", not " + std::to_string(worker.sent) + ")";
        return false;
      }
      return true;
    }
    if (worker.unread.size() > protocol_line_limit) {
      error = "answered \"" + line + "\" with a line over " +
              std::to_string(protocol_line_limit) + " bytes";
      return false;
    }
    if (interrupt_pending() != 0) {
      error.clear();  // not the worker's failure: the caller stops the run
      return false;
    }
    const double left = deadline - seconds_since(start);
    if (left <= 0.0) {
      error = "did not answer \"" + line + "\" within " +
              protocol_format_number(deadline) + " seconds";
      return false;
    }
    pollfd wait_for{worker.from_worker, POLLIN, 0};
    const int ready = poll(&wait_for, 1, static_cast<int>(left * 1000.0) + 1);
    if (ready < 0 && errno == EINTR) continue;  // a signal: looked at above
    if (ready <= 0) continue;                   // the deadline is checked above
    char buffer[4096];
    const ssize_t got = read(worker.from_worker, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = "ended before answering \"" + line + "\"";
      return false;
    }
    worker.unread.append(buffer, static_cast<std::size_t>(got));
  }
}

void worker_stop(WorkerProcess& worker, bool polite) {
  if (worker.pid <= 0) {
    close_fd(worker.to_worker);
    close_fd(worker.from_worker);
    return;
  }
  if (polite) {
    ProtocolRequest quit;
    quit.verb = ProtocolVerb::quit;
    ProtocolReply reply;
    std::string ignored;
    worker_ask(worker, quit, 2.0, reply, ignored);
  }
  // Closing its input ends a worker between requests; the kill ends one
  // that hangs. Either way it is reaped, so no process is left behind.
  close_fd(worker.to_worker);
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  pid_t done = 0;
  while (polite && (done = waitpid(worker.pid, &status, WNOHANG)) == 0 &&
         seconds_since(start) < 2.0) {
    usleep(10000);
  }
  if (done != worker.pid) {
    kill(-worker.pid, SIGKILL);
    kill(worker.pid, SIGKILL);
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close_fd(worker.from_worker);
  worker.pid = -1;
}
