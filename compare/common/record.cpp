// quorvex-compare's records: loading and labelling, and lookups on them.
#include "compare/common/record.h"

#include <algorithm>


bool record_load(const std::string& path, Record& record, std::string& error) {
  if (!record_read_file(path, record, error)) return false;
  record.path = path;
  record.label = record_label(path);
  return true;
}

std::string record_label(const std::string& path) {
  std::string name = path;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::string suffix = ".json";
  // Strictly longer, so a file called just ".json" keeps its name: "runs/a.json" gives "a", while
  // "runs/.json" gives ".json".
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.erase(name.size() - suffix.size());
  }
  // Nothing is left when the path is empty or ends in a slash; the path itself is the label then.
  return name.empty() ? path : name;
}

const TestResult* record_find_test(const Record& record, const std::string& name) {
  for (const TestResult& test : record.result.tests) {
    // The result points into the record, so it holds only while that record's list of tests is
    // left unchanged.
    if (test.finished && test.name == name) return &test;
  }
  return nullptr;
}

std::int64_t record_fewest_ticks(const TestResult& test) {
  if (test.ticks.empty()) return -1;
  std::int64_t fewest = test.ticks.front();
  for (std::int64_t ticks : test.ticks) fewest = std::min(fewest, ticks);
  return fewest;
}
