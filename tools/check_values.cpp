// quorvex_check_values: writes the expected-values file of every workload's
// validation check, as this build computes them, or with --verify runs every
// check once and reports each result, its processor time and, for the
// floating-point checks, the largest deviation against its tolerance.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "harness/test_table.h"
#include "workloads/check_support.h"

namespace {

const char* const usage_text =
    "usage: quorvex_check_values --write <source directory>\n"
    "       quorvex_check_values --print <workload>\n"
    "       quorvex_check_values --verify\n";

// The workload's name as the options take it: lower case, '_' for ' '.
std::string option_name(const Workload& workload) {
  std::string name = workload.name;
  for (char& c : name) {
    c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

// Exit status 0 when every file was written, 1 at the first that was not.
int write_all(const std::string& root) {
  for (const Workload* workload : test_table) {
    const std::string path = root + "/" + workload->check_values->file;
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
      std::fprintf(stderr, "quorvex_check_values: cannot open %s for writing\n",
                   path.c_str());
      return 1;
    }
    workload->check_values->write(out);
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
      std::fprintf(stderr, "quorvex_check_values: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

// Exit status 0 when the workload is known, else 2 after the names.
int print_one(const char* name) {
  for (const Workload* workload : test_table) {
    if (option_name(*workload) == name) {
      workload->check_values->write(stdout);
      return 0;
    }
  }
  std::fprintf(stderr, "quorvex_check_values: no workload %s; one of:", name);
  for (const Workload* workload : test_table) {
    std::fprintf(stderr, " %s", option_name(*workload).c_str());
  }
  std::fprintf(stderr, "\n");
  return 2;
}

// Exit status 0 when every check passes, 1 otherwise.
int verify() {
  int failures = 0;
  double total_ms = 0.0;
  for (const Workload* workload : test_table) {
    const std::string name = option_name(*workload);
    char detail[256] = "";
    // Processor time: the machine may be busy with other work.
    const std::clock_t start = std::clock();
    const bool passed = workload->check(detail, sizeof detail);
    const double ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    total_ms += ms;
    if (passed) {
      std::printf("%s: pass (%.2f ms)", name.c_str(), ms);
    } else {
      ++failures;
      std::printf("%s: FAILED: %s (%.2f ms)", name.c_str(), detail, ms);
    }
    if (workload->check_values->deviation != nullptr) {
      const WorstDeviation worst = workload->check_values->deviation();
      std::printf("; largest deviation %.3g = %.3g of its tolerance %.3g (index %d)",
                  std::fabs(worst.value - worst.expected), worst.ratio, worst.tolerance,
                  worst.index);
    }
    std::printf("\n");
  }
  std::printf("%d of %d checks passed in %.2f ms of processor time\n",
              test_count - failures, test_count, total_ms);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--verify") == 0) return verify();
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return write_all(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--print") == 0) return print_one(argv[2]);
  std::fputs(usage_text, stderr);
  return 2;
}
