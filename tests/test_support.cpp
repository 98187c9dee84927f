// Shared test fixtures.
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "harness/driver.h"
#include "harness/report.h"
#include "support/prng.h"

namespace test_support {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X characters in the string it is given, so the
  // pattern has to be a modifiable string, and that same string is the finished path afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken permissions away from the directory, which would stop the removal below;
  // this gives the owner's back to the directory itself, not to what lies inside it. Both calls
  // take an error_code so that nothing throws out of the destructor.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// This process's environment with `extra` ("NAME=VALUE") replacing or adding
// variables; the strings live in `storage`.
std::vector<char*> environment_with(const std::vector<std::string>& extra,
                                    std::vector<std::string>& storage) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& e) {
      // The "=" takes part in the comparison so that a longer name does not count as a match: for
      // HOME, the entry "HOMEDIR=/x" gives "HOMED" against "HOME=" and the inherited variable
      // stays.
      return e.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) storage.push_back(text);
  }
  storage.insert(storage.end(), extra.begin(), extra.end());
  std::vector<char*> pointers;
  // Pointers are taken only once `storage` is complete, because a growing vector moves its
  // strings. The caller must keep `storage` alive and unchanged for as long as it uses the
  // pointers.
  for (std::string& text : storage) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp,
                             const char* directory, int in, int out, int err) {
  // An ignored signal stays ignored across exec, and so does the blocked mask cleared below; only
  // handlers are reset by exec itself. SIGKILL and SIGSTOP cannot be changed.
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) std::signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (directory[0] != '\0' && chdir(directory) != 0) _exit(127);
  const int input = in >= 0 ? in : open("/dev/null", O_RDONLY);
  // The copies dup2 makes do not carry O_CLOEXEC, so they survive exec while the original pipe
  // ends close.
  if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(127);
  if (dup2(out, STDOUT_FILENO) < 0) _exit(127);
  if (err >= 0 && dup2(err, STDERR_FILENO) < 0) _exit(127);
  execvpe(program, argv, envp);
  // Reached only when exec fails. _exit leaves the stdio buffers copied from the parent unflushed,
  // and 127 is the shell's own status for a command not found.
  _exit(127);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A started child and this process's ends of its pipes (-1: none).
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// All strings and pointer arrays are built before the fork, so the child has nothing to allocate.
// Each failure closes the descriptors opened so far and returns a Child whose pid is -1.
Child start_child(const std::string& program, const ProcessOptions& options) {
  std::vector<std::string> words{program};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> storage;
  const std::vector<char*> envp = environment_with(options.environment, storage);
  const std::string directory = options.directory.string();

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  using Errors = ProcessOptions::Errors;
  if (options.errors == Errors::capture && pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  // The input is written whole before the child starts: no reader can have
  // gone away yet, and a pipe holds 64 KiB without one.
  int in[2] = {-1, -1};
  if (!options.input.empty()) {
    if (pipe2(in, O_CLOEXEC) != 0 ||
        write(in[1], options.input.data(), options.input.size()) !=
            static_cast<ssize_t>(options.input.size())) {
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        if (fd >= 0) close(fd);
      }
      return {};
    }
    // With the only write end closed, the program reads the text and then end of file; left open,
    // a reader such as cat would never finish.
    close(in[1]);
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // For `inherit` no error pipe was made, so err[1] is still -1, which exec_child takes as
    // "leave standard error alone".
    const int err_target = options.errors == Errors::merge ? out[1] : err[1];
    exec_child(program.c_str(), argv.data(), envp.data(), directory.c_str(), in[0], out[1],
               err_target);
  }
  if (in[0] >= 0) close(in[0]);
  // The parent must give up its write ends: while one is open, read never reports the end of the
  // output, and run_process would wait out its five seconds after the child had gone.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (pid < 0) {
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    return {};
  }
  return {pid, out[0], err[0]};
}

// An open pipe and the text read from it so far.
struct Stream {
  int fd;
  std::string* text;
};

// Waits up to 20 ms for output, reads what came and drops (closes) the
// streams that have ended.
void read_ready(std::vector<Stream>& streams) {
  std::vector<pollfd> waiting;
  for (const Stream& stream : streams) waiting.push_back({stream.fd, POLLIN, 0});
  if (waiting.empty()) {
    // A program may close its outputs and run on; the sleep keeps the caller's loop at its usual
    // pace instead of spinning.
    usleep(20000);
    return;
  }
  poll(waiting.data(), waiting.size(), 20);
  // Goes backwards so that erasing a stream leaves the lower indexes of `streams` and `waiting` in
  // step. If both of two streams end, 1 goes first and then 0; forwards, index 1 would no longer
  // exist.
  for (std::size_t i = waiting.size(); i-- > 0;) {
    // Any event counts, not just POLLIN: a hang-up without data must reach read, whose 0 closes
    // the stream. After a timeout or an interrupted poll, revents is still 0.
    if (waiting[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(waiting[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      streams[i].text->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(waiting[i].fd);
      streams.erase(streams.begin() + static_cast<long>(i));
    }
  }
}

}  // namespace

ProcessResult run_process(const std::string& program, const ProcessOptions& options) {
  ProcessResult result;
  const Child child = start_child(program, options);
  // A failed start returns the defaults, exit_status -1 and signal 0. A program that could not be
  // executed is different: its child did start, and reports 127.
  if (child.pid < 0) return result;
  const auto start = std::chrono::steady_clock::now();
  std::vector<Stream> open_streams{{child.out, &result.out}};
  if (child.err >= 0) open_streams.push_back({child.err, &result.err});
  int status = 0;
  bool reaped = false;
  double reaped_at = 0;
  double condition_at = -1;  // when signal_when first held; -1: not yet
  // Until the child is reaped and its output read to the end; a grandchild
  // still holding a pipe is given a moment, not forever.
  while (!reaped || (!open_streams.empty() && seconds_since(start) - reaped_at < 5)) {
    read_ready(open_streams);
    // Once reaped, the pid may belong to another process, so no signal may be sent from here on;
    // the remaining passes only drain output.
    if (reaped) continue;
    if (options.signal != 0 && !result.signal_sent) {
      // `signal_when` is not called again after it has held. If it holds at 0.10 s with a delay of
      // 0.1, the signal goes out on the first pass at or after 0.20 s.
      if (condition_at < 0 && (!options.signal_when || options.signal_when())) {
        condition_at = seconds_since(start);
      }
      if (condition_at >= 0 &&
          seconds_since(start) - condition_at >= options.signal_delay_seconds) {
        kill(child.pid, options.signal);
        result.signal_sent = true;
      }
    }
    // The flag makes this kill happen once; the loop then carries on until waitpid has collected
    // the child.
    if (!result.timed_out && seconds_since(start) > options.deadline_seconds) {
      kill(child.pid, SIGKILL);
      result.timed_out = true;
    }
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      reaped = true;
      reaped_at = seconds_since(start);
    }
  }
  for (const Stream& stream : open_streams) close(stream.fd);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult run_shell(const std::string& command,
                        const std::filesystem::path& directory) {
  ProcessOptions options;
  options.arguments = {"-c", command};
  options.directory = directory;
  return run_process("/bin/sh", options);
}

ProgramOutput run_quorvex(const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory) {
  ProcessOptions options;
  options.arguments = arguments;
  options.directory = directory;
  options.errors = ProcessOptions::Errors::inherit;
  const ProcessResult process = run_process(QUORVEX_BINARY, options);
  ProgramOutput result{process.exit_status, "", ""};
  std::string report;
  std::size_t start = 0;
  while (start < process.out.size()) {
    std::size_t end = process.out.find('\n', start);
    // `end` is one past the newline, so each line keeps its own. In "a\nb" the lines are [0,2) and
    // [2,3), the last ending with the text.
    end = end == std::string::npos ? process.out.size() : end + 1;
    const std::string line = process.out.substr(start, end - start);
    (line.rfind("**WARNING: ", 0) == 0 ? result.warnings : report) += line;
    start = end;
  }
  result.output = report;
  return result;
}

ProgramOutput run_commands(const TempDir& dir, const std::string& commands) {
  // The bare file name is enough because the program runs with `dir` as its working directory.
  write_file(dir.file("run.cmd"), commands);
  return run_quorvex({"-crun.cmd"}, dir.path);
}

std::string command_output(const std::string& command) {
  ProcessOptions options;
  options.arguments = {"-c", command};
  options.errors = ProcessOptions::Errors::inherit;
  return run_process("/bin/sh", options).out;
}

bool program_available(const std::string& name) {
  return run_shell("command -v '" + name + "'").exit_status == 0;
}

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a tail longer than
  // the text.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string mask_report(const std::string& text) {
  std::string masked;
  int header_rows = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Warnings are dropped before the header count, so one printed among the header rows does not
    // use up a row.
    if (line.rfind("**WARNING: ", 0) == 0) continue;
    if (header_rows > 0) {
      --header_rows;
      masked += "**<header>\n";
      continue;
    }
    // The title itself is still copied; the count applies to the four lines after it.
    if (line == "========== ALL STATISTICS ==========") header_rows = 4;
    if (line.rfind("  Number of runs: ", 0) == 0) {
      masked += "  Number of runs: <n>\n";
      continue;
    }
    std::string out;
    for (std::size_t i = 0; i < line.size();) {
      // -?[0-9]+\.[0-9]{6}, or nan/inf
      std::size_t j = i;
      if (line[j] == '-') ++j;
      const std::size_t digits = j;
      while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
      // For "-12.345678", digits is 1 and j stops at 3, the point; positions 4 to 9 are digits, so
      // "<f>" replaces all ten characters, sign included. Exactly six decimals are taken:
      // "1.2345678" becomes "<f>8".
      if (j > digits && j + 6 < line.size() + 0 && line[j] == '.' &&
          std::all_of(line.begin() + static_cast<long>(j) + 1,
                      line.begin() + static_cast<long>(j) + 7, [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c));
                      })) {
        out += "<f>";
        i = j + 7;
        continue;
      }
      if (line.compare(i, 3, "nan") == 0 || line.compare(i, 4, "-nan") == 0) {
        out += "<f>";
        i += line[i] == '-' ? 4 : 3;
        continue;
      }
      out += line[i++];
    }
    masked += out + "\n";
  }
  return masked;
}

RunSettings fresh_run_settings() {
  RunSettings settings;
  set_run_defaults(settings);
  // Called for its effect on the generator's state; the number it returns is not needed.
  prng_next(1);
  return settings;
}

void reset_workload_state() {
  // The settings that come with the reset are this run's only; nothing keeps them.
  fresh_run_settings();
}

}  // namespace test_support
