// Writing the JSON record of a run: a run record (provenance and result)
// as JSON, written atomically. The reader is record_parse (run_record.h);
// docs/record.schema.json holds the schema, README.md ("The JSON record")
// the meaning of every field.
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "record/run_record.h"

// The whole record of a run of this process, with live_provenance() (the
// machine facts read from their real paths).
nlohmann::json record_to_json(const RunResult& result);
// The whole record of a run record, with its own provenance.
nlohmann::json record_to_json(const RunRecord& record);

// Writes the record to `path`, its keys in the documented order (the order of
// README.md; record_to_json's object sorts them). A regular file (or a name
// not yet taken) is replaced atomically: the text goes to a file without a
// name in the same directory (O_TMPFILE), is flushed to the disk with fsync,
// linked as "<path>.<pid>.tmp" and renamed over `path`, so a reader sees the
// old record or the new one, never a mix, and a process killed mid-write
// leaves no file behind. Where the system has no unnamed files the text goes
// to "<path>.<pid>.tmp" from the start; either way such files of processes
// that no longer exist are removed first. Any other existing file (a device
// such as /dev/null or /dev/full, a FIFO with a reader) is written in place.
// Every write, fsync, close and rename is checked: on failure returns false
// with the system's reason (strerror text) in *error, leaving `path` as it
// was and no temporary file behind.
bool write_record(const RunRecord& record, const std::string& path, std::string* error);
// The same from a provenance and a result kept apart (the run driver keeps
// its provenance, gathered once, beside the result it updates).
bool write_record(const RecordProvenance& provenance, const RunResult& result,
                  const std::string& path, std::string* error);
// The same for a run of this process, with live_provenance().
bool write_record(const RunResult& result, const std::string& path, std::string* error);

// A record time: ISO 8601 local time with the offset from UTC, e.g.
// "2026-12-16T19:20:01+01:00".
std::string record_timestamp(std::time_t when);
