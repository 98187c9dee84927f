// Runs a test inside another working directory and always returns to the
// previous one, since the training set is read from the working directory.
#pragma once

#include <filesystem>

struct WorkingDirectory {
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  std::filesystem::path previous;
};
