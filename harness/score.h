// One score of a test, taken the same way for a run, a copy and a worker:
// the runner calls, the seconds they make up and every figure of the score
// come from here, so a figure added to the score is added once.
#pragma once

#include <cstdint>

struct Score {
  // The report's score: the work of the calls that measured a tick over
  // their ticks' seconds (one call: its runner's rate).
  double score = 0.0;
  // All the calls' work over their passes' unrounded wall time, and over
  // the thread's on-CPU time in the same passes; 0 when that time is 0 or
  // unknown.
  double exact = 0.0;
  double oncpu = 0.0;
  std::uint64_t ticks = 0;
  double exact_seconds = 0.0;
  double oncpu_seconds = -1.0;  // negative: unknown for some pass
  double work = 0.0;
  double passes = 0.0;
  int calls = 0;
  double calibration_seconds = 0.0;  // the count search, when one ran
  double runner_seconds = 0.0;       // wall time inside the runner calls
};

// A score of test `index` (0..9) at the count its record holds, searching
// it first when the record is not calibrated, from at least `seconds` of
// timed passes. The first runner call gets the whole seconds as its least
// seconds (MINSECONDS), so whole seconds give exactly a normal run's single
// call; a fraction is made up by further calls of one pass each. Passes too
// short to tick never reach a fraction: the score stops after
// 100 x seconds + 10 wall seconds, from what it has, rather than hang. The
// record's min_seconds is as it was on return.
Score take_score(int index, double seconds);
