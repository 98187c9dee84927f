// The confidence loop and the statistics it stops on.
#pragma once

#include "record/run_result.h"

// Produces the score of one more run of the test (calls its runner, or runs
// every copy of it) and returns it.
using ScoreSource = double (*)(void* context);
// Says whether the run that produced the last score was disturbed.
using RunDisturbedCheck = bool (*)(void* context);

// Takes 5 to 10 scores from `next_score`, until the 95% confidence
// half-width of the five kept scores is at most 5% of their mean, and fills
// *summary whole: every score, the run of each kept score, and the mean,
// deviation and half-width of the statistics computed last. Returns 0 when
// the rule was met, -1 when it gave up after ten runs. Room for ten scores is
// reserved first, so nothing is allocated between runs.
// With `rerun_cap` above 0 and a `disturbed` check, a disturbed run is not
// counted: its score stays in summary->scores (every run made) but the loop
// takes another in its place, at most `rerun_cap` times per test (cut to
// rerun_disturbed_max), so at most confidence_max_runs + rerun_cap runs.
int run_with_confidence(ScoreSource next_score, void* context,
                        ConfidenceSummary* summary, int rerun_cap = 0,
                        RunDisturbedCheck disturbed = nullptr);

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
