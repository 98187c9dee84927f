// The record file's path, checked before the run: it must be writable, and
// it must not be the report's stream or any other file the run reads or
// writes.
#pragma once

#include <string>
#include <vector>

// A file of the run that the record must never replace.
struct GuardedFile {
  const char* role;  // "output file", "command file", "training file"
  std::string name;
};

// Whether the record may be written to `path`. Refused: "-"; the standard
// output or a terminal; a file of `guarded` (the same file by device and
// inode when both exist, else the same path once every symbolic link is
// followed and the path made absolute); a path whose directory this process
// cannot create a file in, or an existing file other than a regular one that
// it cannot open for writing (a directory, a FIFO nobody reads). Creates
// nothing. On refusal returns false with the message line in *message.
bool record_path_usable(const std::string& path, const std::vector<GuardedFile>& guarded,
                        std::string* message);
