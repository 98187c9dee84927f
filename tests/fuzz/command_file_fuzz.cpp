// Fuzz target: the command-file reader and the settings check, fed a file's
// bytes (NUL bytes, long lines, CR LF, any numbers, every keyword).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "harness/command_file.h"
#include "harness/driver.h"
#include "harness/keywords.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader reports on standard output; keep the fuzzer's console quiet.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // OUTFILE and JSONFILE only keep a name here; files are opened by the run.
  RunSettings settings;
  set_run_defaults(settings);
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::rewind(file);
  read_command_file(settings, file);
  std::fclose(file);
  report_bad_settings(settings);
  return 0;
}
