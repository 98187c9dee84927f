// Fuzz target: the training-data loader, fed a file's bytes as "NNET.DAT"
// in the working directory (the fuzzer runs in a scratch directory).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "workloads/float/training_data.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader reports on standard output; keep the fuzzer's console quiet.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen("NNET.DAT", "wb");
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
