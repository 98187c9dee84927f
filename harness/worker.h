// quorvex --worker: answers quorvex-compare's requests (docs/worker-protocol.md)
// with the run's own steps, one reply line per request.
#pragma once

#include <cstdio>

#include "harness/test_hooks.h"

// Keeps the process's standard output for the replies alone: returns a
// stream on a copy of it and points standard output at standard error, so
// every other message of the program (a command file's warning, a fatal
// error) lands there. Null when the descriptors cannot be set up.
std::FILE* worker_claim_stdout();

// Reads requests from `in` and writes one reply line to `replies` for each,
// flushed, with the settings the command files left. Returns the exit status
// once `quit` is answered or the input ends: 0. A fatal error inside a
// workload ends the process as in a run (status 1, message on standard
// error).
int worker_serve(std::FILE* in, std::FILE* replies, const TestHooks& hooks);
