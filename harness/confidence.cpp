// The confidence loop and its statistics.
#include "harness/confidence.h"

#include <algorithm>
#include <cmath>


void sample_statistics(const double samples[confidence_samples], double* half_width,
                       double* mean, double* deviation) {
  const double average =
      (samples[0] + samples[1] + samples[2] + samples[3] + samples[4]) / 5.0;
  double squares = 0.0;
  for (int k = 0; k < confidence_samples; ++k) {
    const double difference = samples[k] - average;
    squares += difference * difference;
  }
  const double variance = squares / 4.0;
  *mean = average;
  *deviation = std::sqrt(variance) / std::sqrt(5.0);
  *half_width = 2.776 * *deviation;
}

int replace_for_confidence(double samples[confidence_samples], double new_score,
                           double* half_width, double* mean, double* deviation) {
  sample_statistics(samples, half_width, mean, deviation);
  double best = *deviation;
  int chosen = -1;
  for (int k = 0; k < confidence_samples; ++k) {
    const double kept = samples[k];
    samples[k] = new_score;
    sample_statistics(samples, half_width, mean, deviation);
    samples[k] = kept;
    if (*deviation < best) {  // strictly less: ties keep the earlier choice
      best = *deviation;
      chosen = k;
    }
  }
  if (chosen < 0) return 0;
  samples[chosen] = new_score;
  return -1;
}

namespace {

// The scores of a test's runs with the re-runs that replace disturbed ones.
struct RunTaker {
  ScoreSource next_score;
  void* context;
  RunDisturbedCheck disturbed;
  int reruns_left;
  int reruns_made = 0;

  // One counted score: runs until a run is not disturbed or no re-run is
  // left; every run's score goes into `scores`.
  double take(std::vector<double>& scores) {
    for (;;) {
      const double score = next_score(context);
      scores.push_back(score);
      if (reruns_left > 0 && disturbed != nullptr && disturbed(context)) {
        --reruns_left;
        ++reruns_made;
        continue;
      }
      return score;
    }
  }
};

}  // namespace

int run_with_confidence(ScoreSource next_score, void* context,
                        ConfidenceSummary* summary, int rerun_cap,
                        RunDisturbedCheck disturbed) {
  ConfidenceSummary& run = *summary;
  run = ConfidenceSummary{};
  const int cap = std::clamp(rerun_cap, 0, rerun_disturbed_max);
  run.scores.reserve(static_cast<std::size_t>(confidence_max_runs + cap));
  RunTaker taker{next_score, context, disturbed, cap};
  double samples[confidence_samples];
  for (int k = 0; k < confidence_samples; ++k) {
    samples[k] = taker.take(run.scores);
    run.kept_runs[k] = static_cast<int>(run.scores.size()) - 1;
  }
  for (;;) {
    sample_statistics(samples, &run.half_width, &run.mean, &run.deviation);
    // A quotient that is not a number (all scores 0) never meets the rule.
    if (run.half_width / run.mean <= 0.05) {
      run.settled = true;
      return 0;
    }
    // Statistics are recomputed only after a replacement.
    for (;;) {
      const int counted = static_cast<int>(run.scores.size()) - taker.reruns_made;
      if (counted == confidence_max_runs) return -1;
      const double score = taker.take(run.scores);
      const int this_run = static_cast<int>(run.scores.size()) - 1;
      double before[confidence_samples];
      for (int k = 0; k < confidence_samples; ++k) before[k] = samples[k];
      if (replace_for_confidence(samples, score, &run.half_width, &run.mean,
                                 &run.deviation) != 0) {
        // A replacement lowers the deviation strictly, so the place taken
        // held a different value: the one that differs now is the new run's.
        for (int k = 0; k < confidence_samples; ++k) {
          if (samples[k] != before[k]) run.kept_runs[k] = this_run;
        }
        break;
      }
    }
  }
}
