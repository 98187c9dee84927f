// The JSON record of a run: built from a RunResult, written atomically, and
// read back with its schema version checked. docs/record.schema.json holds
// the schema, README.md ("The JSON record") the meaning of every field.
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "record/run_result.h"

// The version written, and the oldest one still read: version 1 records lack
// the fields added in 2 (tests' ticks, signal, settings.repeat), which
// readers treat as unknown.
inline constexpr int record_schema_version = 2;
inline constexpr int record_schema_oldest = 1;

// The whole record. Build and machine provenance are gathered on the first
// call and reused by every later one.
nlohmann::json record_to_json(const RunResult& result);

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
bool write_record(const RunResult& result, const std::string& path, std::string* error);

// Parses a record's text and checks that it is an object of a schema version
// from record_schema_oldest to record_schema_version. On failure returns false with the
// reason in *error.
bool read_record(const std::string& text, nlohmann::json* out, std::string* error);

// A record time: ISO 8601 local time with the offset from UTC, e.g.
// "2026-12-16T19:20:01+01:00".
std::string record_timestamp(std::time_t when);
