/*
 * Sends a tool's finished texts out: standard error, then standard output, then the files. A
 * failed output sets the exit status to 1 but does not stop the ones after it.
 */
#include "compare/common/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compare/common/render.h"

int output_fail(const std::string& problem) {
  std::fprintf(stderr, "quorvex-compare: %s\n", render_printable(problem).c_str());
  return 1;
}

bool output_write_file(const std::string& path, const std::string& text, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Kept before fclose, which can overwrite errno: a failed fwrite is reported with its own
  // reason, a failure only at closing with that of fclose.
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written) {
    error = std::strerror(written ? errno : write_errno);
    return false;
  }
  return true;
}

int output_write(const Outputs& outputs) {
  std::fputs(outputs.error.c_str(), stderr);
  std::fputs(outputs.output.c_str(), stdout);
  // Without this flush, ferror would miss a write that fails only when the buffer is emptied.
  std::fflush(stdout);
  int status = 0;
  if (std::ferror(stdout)) {
    status = outputs.name_output_failure
                 ? output_fail(std::string("cannot write standard output: ") +
                               std::strerror(errno))
                 : 1;
  }
  for (const OutputFile& file : outputs.files) {
    std::string error;
    if (!output_write_file(file.path, file.text, error)) {
      status = output_fail("cannot write the " + file.what + " " + file.path + ": " + error);
    }
  }
  return status;
}
