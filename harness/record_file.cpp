// The record file's path, checked before the banner.
#include "harness/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The path with every symbolic link followed, also a last one that points
// nowhere yet (a file opened for appending through it would be created at
// its target), made absolute.
std::string resolved_path(const std::string& name) {
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return name;
  for (int hops = 0; hops < 40; ++hops) {
    path = fs::weakly_canonical(path, error);
    if (error || fs::symlink_status(path, error).type() != fs::file_type::symlink) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.lexically_normal().string();
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  const bool first_exists = ::stat(a.c_str(), &first) == 0;
  const bool second_exists = ::stat(b.c_str(), &second) == 0;
  if (first_exists && second_exists) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  return resolved_path(a) == resolved_path(b);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// 0 when a file can be created in `directory`, else the reason. Tried with
// a file without a name, which vanishes at its close; where the system has
// none, judged by the permissions.
int creatable_in(const std::string& directory) {
#ifdef O_TMPFILE
  const int file = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (file >= 0) {
    ::close(file);
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
  struct stat status;
  if (::stat(directory.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno;
  return 0;
}

std::string opening_error(const std::string& path, int code) {
  return "**Error opening record file: " + path + " (" + std::strerror(code) + ")";
}

}  // namespace

bool record_path_usable(const std::string& path, const std::vector<GuardedFile>& guarded,
                        std::string* message) {
  if (path == "-") {
    *message =
        "**Error: record file \"-\": standard output carries the report; name a file "
        "for the record";
    return false;
  }
  struct stat target;
  struct stat output;
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && ::fstat(STDOUT_FILENO, &output) == 0 && target.st_dev == output.st_dev &&
      target.st_ino == output.st_ino) {
    *message = "**Error: record file " + path +
               " is the standard output, which carries the report; name a file";
    return false;
  }
  for (const GuardedFile& file : guarded) {
    if (file.name.empty() || !same_file(path, file.name)) continue;
    *message = "**Error: record file " + path + " is the " + file.role;
    if (file.name != path) *message += " " + file.name;
    return false;
  }
  if (exists && !S_ISREG(target.st_mode)) {
    // Written in place at every update: it must open now, without waiting
    // for a FIFO's reader, and it must not be a terminal.
    const int file = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
      *message = opening_error(path, errno);
      return false;
    }
    const bool terminal = ::isatty(file) != 0;
    ::close(file);
    if (terminal) {
      *message = "**Error: record file " + path + " is a terminal; name a file";
      return false;
    }
    return true;
  }
  // A regular file or a new name: replaced through a new file beside it.
  if (const int code = creatable_in(directory_of(path)); code != 0) {
    *message = opening_error(path, code);
    return false;
  }
  return true;
}
