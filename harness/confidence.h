// The confidence loop and the statistics it stops on.
#pragma once

inline constexpr int confidence_samples = 5;
inline constexpr int confidence_max_runs = 10;

// Everything one confidence loop produced.
struct ConfidenceRun {
  double scores[confidence_max_runs];  // every score, in the order produced
  int run_count;
  double kept[confidence_samples];  // the five scores kept at the end
  int kept_runs[confidence_samples];  // the index in `scores` of each kept score
  // The results of the last statistics computed (see run_with_confidence).
  double mean;
  double deviation;
  double half_width;
  bool settled;  // the half-width came within 5% of the mean
};

// Produces the score of one more run of the test (calls its runner, or runs
// every copy of it) and returns it.
using ScoreSource = double (*)(void* context);

// Takes 5 to 10 scores from `next_score`, until the 95% confidence
// half-width of the five kept scores is at most 5% of their mean. Returns 0
// when that rule was met, -1 when it gave up after ten runs.
int run_with_confidence(ScoreSource next_score, void* context, ConfidenceRun* run);

// Mean, sample deviation of the mean (divisor 4, then divided by sqrt 5) and
// the half-width 2.776 x deviation (Student t, four degrees of freedom).
void sample_statistics(const double samples[confidence_samples], double* half_width,
                       double* mean, double* deviation);

// Tries the new score in each place in turn and keeps it in the place that
// lowers the deviation most; ties keep the earlier choice, and a score that
// lowers it nowhere is dropped. Returns -1 when a sample was replaced, else
// 0. The out-parameters hold the statistics of the last trial.
int replace_for_confidence(double samples[confidence_samples], double new_score,
                           double* half_width, double* mean, double* deviation);

// The score a test's runner left in its record; 0.0 outside 0..9.
double read_score(int test_index);
