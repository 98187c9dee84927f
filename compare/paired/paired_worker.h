// A worker process of the paired comparison: a `quorvex --worker` started
// with pipes on its standard input and output, asked one request at a time
// with a deadline for its reply, and stopped so that no process is left.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/worker_protocol.h"

struct WorkerProcess {
  std::string name;  // "A" or "B"
  std::string path;  // the executable
  pid_t pid = -1;
  int to_worker = -1;    // its standard input
  int from_worker = -1;  // its standard output
  std::string unread;    // bytes read past the last reply line
  std::uint64_t sent = 0;  // requests sent to this process: the seq its next reply must carry
};

// Why `path` cannot be run as a worker ("no such file", "is a directory",
// "not executable"), or "" when it looks runnable.
std::string worker_unrunnable(const std::string& path);

// Starts `worker.path` as `PATH -cFILE ... --worker` in its own process
// group (a Ctrl-C at the terminal reaches only quorvex-compare, which then
// stops the workers between scores), its standard error shared with ours.
// A `cpu` >= 0 pins it there before it starts. False with the reason in
// `error` when the executable cannot be run (worker_unrunnable) or the
// pipes or the process cannot be made; an exec that fails all the same
// shows as a worker that ends at once.
bool worker_start(WorkerProcess& worker, const std::vector<std::string>& command_files,
                  int cpu, std::string& error);

// Sends `request` and reads one reply line within `deadline` seconds. False
// with `error` saying what happened (the worker ended, did not answer in
// time, sent a line that is no reply, or a reply whose seq is not this
// request's); an `error` reply is a true return with reply.ok false. A
// caught SIGINT or SIGTERM ends the wait at once (false, `error` empty):
// the caller stops the workers rather than wait for a score.
bool worker_ask(WorkerProcess& worker, const ProtocolRequest& request, double deadline,
                ProtocolReply& reply, std::string& error);

// Ends the worker: `quit` and a short wait when `polite`, then SIGKILL to
// its process group if it is still there, and waits for it. Safe to call on
// a worker never started or already stopped.
void worker_stop(WorkerProcess& worker, bool polite);
