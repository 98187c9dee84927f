// Writes every fixture's record into the directory given as the argument,
// for validate_records.py to check against the schema.
#include <cstdio>
#include <string>

#include "record/json_record.h"
#include "record_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record_samples DIRECTORY\n");
    return 2;
  }
  for (const record_fixtures::NamedRun& run : record_fixtures::all_runs()) {
    const std::string path = std::string(argv[1]) + "/" + run.file_name;
    std::string error;
    if (!write_record(run.make(), path, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
