// The paired run's conversation with its two workers, shared by the block
// loop: the session both workers live in and the requests made of them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "compare/paired/paired_run.h"
#include "compare/paired/paired_worker.h"
#include "support/interrupt.h"

double paired_seconds_since(std::chrono::steady_clock::time_point start);

// Both workers of a paired run and what is shown while it goes on.
struct PairedSession {
  const PairedOptions& options;
  const PairedProgress& progress;
  PairedResult& result;
  WorkerProcess workers[2];  // A, B
  bool progress_shown = false;
  // A wait for a reply ended by SIGINT or SIGTERM: not a failure of the
  // worker, the run stops with that signal's status.
  bool interrupted = false;

  double deadline(double normal) const {
    return options.reply_timeout > 0.0 ? options.reply_timeout : normal;
  }

  std::string who(int side) const {
    return "worker " + workers[side].name + " (" + workers[side].path + ")";
  }

  // Asks worker `side`; on failure sets `failure` to a message naming the
  // worker and, when given, the test.
  bool ask(int side, const ProtocolRequest& request, double limit, ProtocolReply& reply,
           const std::string& test_name, std::string& failure) {
    std::string error;
    if (worker_ask(workers[side], request, deadline(limit), reply, error)) return true;
    if (interrupt_pending() != 0) {
      interrupted = true;
      return false;
    }
    failure = who(side) + " " + error + (test_name.empty() ? "" : " in " + test_name);
    return false;
  }

  // An error reply where an ok one was needed.
  std::string refused(int side, const ProtocolReply& reply,
                      const std::string& what) const {
    return who(side) + " refused " + what + ": " + reply.message;
  }

  void clear_progress() {
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = false;
  }

  // "NUMERIC SORT: 5 blocks, 2 repeated, 31 s left, B/A 1.003 [...]": what
  // counted, what was redone and the time the test has left, so a busy
  // machine's repeats show as they happen.
  void show_progress(const PairedTest& test, const PairedRule& rule, double left) {
    if (!progress.show) return;
    char line[200];
    const int blocks = static_cast<int>(test.log_ratios.size());
    const RatioInterval so_far = paired_interval(rule, test.log_ratios);
    int used = std::snprintf(line, sizeof line, "%s: %d blocks, %d repeated, %.0f s left",
                             test.name.c_str(), blocks, test.repeated, std::max(0.0, left));
    used = std::max(0, std::min(used, static_cast<int>(sizeof line) - 1));
    if (so_far.defined) {
      std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                    ", B/A %.3f [%.3f, %.3f]", so_far.ratio, so_far.low, so_far.high);
    } else if (blocks > 0) {
      std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), ", B/A %.3f",
                    so_far.ratio);
    }
    std::fprintf(stderr, "\r\033[K%s", line);
    std::fflush(stderr);
    progress_shown = true;
  }
};

// Starts worker `side`; on failure sets `failure` to a message naming the
// worker and, when given, the test.
bool paired_start_worker(PairedSession& session, int side, const std::string& test_name,
                         std::string& failure);
// Asks worker `side` who it is (hello) and what work it does (identity).
bool paired_read_build(PairedSession& session, int side, PairedBuild& build,
                       std::string& failure);
// Same work: the identities agree. Otherwise the message names each check
// whose expected values differ, and the tests only one build has.
bool paired_same_work(const PairedResult& result, std::string& failure);
// Runs worker `side`'s self-validation; false with `failure` when it fails.
bool paired_validate(PairedSession& session, int side, std::string& failure);
// One score; false with `failure` set when the worker fails.
bool paired_score_once(PairedSession& session, int side, const PairedTest& test,
                       PairedScore& score, std::string& failure);
// Fresh worker processes for a block, A's started before B's, each still
// doing the work it reported at first.
bool paired_renew_workers(PairedSession& session, const PairedTest& test,
                          std::string& failure);
// The test's name and group from the record format's shapes, by key.
void paired_name_test(PairedTest& test);
// Calibrates on both (A's count is used; B's reply gives its sizes, which
// must match A's). False with `failure` on a worker's failure or differing
// sizes; `skip` when the settings do not enable the test.
bool paired_calibrate(PairedSession& session, PairedTest& test, bool& skip,
                      std::string& failure);
