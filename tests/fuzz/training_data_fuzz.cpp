// Fuzz target: the training-data loader, fed a file's bytes as "NNET.DAT"
// in the working directory (the fuzzer runs in a scratch directory).
//
// Where the time goes: writing each input to a file on a disk file system
// costs milliseconds, since ext4 flushes a file that was truncated and
// rewritten when it is closed (its guard against losing a replaced file's
// data), while the load itself takes microseconds. So each input is written
// to a file in memory (tmpfs), and "NNET.DAT" in the working directory is a
// link to it: the loader still opens, checks and reads "NNET.DAT" by name as
// it does in a run, and crash files still land in the working directory.
// Without /dev/shm the input is written to "NNET.DAT" itself, as before.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "workloads/float/training_data.h"

namespace {

std::string input_path = training_file_name;  // where each input is written
char scratch[] = "/dev/shm/quorvex-training-fuzz.XXXXXX";

void remove_scratch() {
  ::unlink(training_file_name);
  ::unlink(input_path.c_str());
  ::rmdir(scratch);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader reports on standard output; keep the fuzzer's console quiet.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  ::unlink(training_file_name);
  if (::mkdtemp(scratch) != nullptr) {
    const std::string in_memory = std::string(scratch) + "/" + training_file_name;
    if (::symlink(in_memory.c_str(), training_file_name) == 0) {
      input_path = in_memory;
      std::atexit(remove_scratch);
    } else {
      ::rmdir(scratch);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(input_path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  if (load_training_set() != 0) return 0;
  // A successful load leaves at most ten patterns, every input clamped.
  if (pattern_count > training_pattern_limit) std::abort();
  for (int p = 0; p < pattern_count; ++p) {
    for (double input : input_patterns[p]) {
      if (!(input >= 0.1 && input <= 0.9)) std::abort();
    }
  }
  return 0;
}
