// A library preloaded by one fleet test only: just before the program opens
// the file QUORVEX_SWAP_PATH names (by open or fopen, once), it replaces
// the file by a FIFO with no writer, as a hostile user could between any
// check of the name and the open. A program that opens the name without
// waiting and then checks what it opened moves on; one that waits on the
// FIFO hangs.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool swapped = false;

void swap_if_named(const char* path) {
  const char* target = std::getenv("QUORVEX_SWAP_PATH");
  if (swapped || target == nullptr || path == nullptr || std::strcmp(path, target) != 0) return;
  swapped = true;
  ::unlink(path);
  ::mkfifo(path, 0600);
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  swap_if_named(path);
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  swap_if_named(path);
  std::va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

std::FILE* fopen(const char* path, const char* mode) {
  swap_if_named(path);
  return real<std::FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

std::FILE* fopen64(const char* path, const char* mode) {
  swap_if_named(path);
  return real<std::FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

}  // extern "C"
