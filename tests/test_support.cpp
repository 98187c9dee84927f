// Shared test fixtures.
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness/driver.h"
#include "harness/report.h"
#include "harness/run_options.h"
#include "support/prng.h"

namespace test_support {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quorvex-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

RunResult run_quorvex(const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory) {
  // Test-owned arguments only; single quotes keep the shell out of them.
  std::string command = "cd '" + directory.string() + "' && '" QUORVEX_BINARY "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  RunResult result{-1, "", ""};
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    result.output.append(buffer, got);
  }
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  std::string report;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    end = end == std::string::npos ? result.output.size() : end + 1;
    const std::string line = result.output.substr(start, end - start);
    (line.rfind("**WARNING: ", 0) == 0 ? result.warnings : report) += line;
    start = end;
  }
  result.output = report;
  return result;
}

RunResult run_commands(const TempDir& dir, const std::string& commands) {
  write_file(dir.file("run.cmd"), commands);
  return run_quorvex({"-crun.cmd"}, dir.path);
}

std::string command_output(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string mask_report(const std::string& text) {
  std::string masked;
  int header_rows = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("**WARNING: ", 0) == 0) continue;
    if (header_rows > 0) {
      --header_rows;
      masked += "**<header>\n";
      continue;
    }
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

void reset_run_state() {
  set_run_defaults();
  output_file = nullptr;
  discard_pending_file_text();
  prng_next(1);
}

}  // namespace test_support
