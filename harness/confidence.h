// The confidence loop and the statistics it stops on.
#pragma once

inline constexpr int confidence_samples = 5;
inline constexpr int confidence_max_runs = 10;

// Calls test `test_index`'s runner 5 to 10 times, until the 95% confidence
// half-width of the five kept scores is at most 5% of their mean. Returns 0
// when that rule was met, -1 when it gave up after ten runs. The
// out-parameters hold the results of the last statistics computed.
int run_with_confidence(int test_index, double* mean, double* deviation, int* run_count);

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
