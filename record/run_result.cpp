// Lookups on a run result's stored figures.
#include "record/run_result.h"

// Both lookups reach a run's figures through kept_runs and check each index against the vector it
// reads, which may be shorter or empty.
double kept_score(const ConfidenceSummary& summary, int k) {
  if (k < 0 || k >= confidence_samples) return 0.0;
  const int run = summary.kept_runs[k];
  if (run < 0 || static_cast<std::size_t>(run) >= summary.scores.size()) return 0.0;
  return summary.scores[static_cast<std::size_t>(run)];
}

bool kept_run_disturbed(const TestResult& test) {
  // Until the loop has ended kept_runs holds its default zeros, which would all name run 0.
  if (!test.finished) return false;
  for (const int run : test.confidence.kept_runs) {
    if (run >= 0 && static_cast<std::size_t>(run) < test.disturbance.size() &&
        test.disturbance[static_cast<std::size_t>(run)].disturbed) {
      return true;
    }
  }
  return false;
}
