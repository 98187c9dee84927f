// Build provenance: the program version, the source revision, and what built
// this binary (compiler, build type, flags, target features, checks).
#pragma once

#include <string>
#include <vector>

struct BuildInfo {
  std::string compiler;          // "GCC", "Clang", or another name
  std::string compiler_version;  // e.g. "12.2.0"
  std::string build_type;        // e.g. "Release"
  // The optimisation and target flags the workloads were compiled with: the
  // build type's flags and the project-wide compile options.
  std::string flags;
  std::string architecture;           // e.g. "x86-64"
  std::vector<std::string> features;  // instruction-set extensions known at compile time
  bool assertions = false;            // NDEBUG was not defined
  bool sanitizers = false;            // built with a sanitizer
};

// The program version, e.g. "2.0.0".
const char* quorvex_version();
// The short commit the binary was built from, with "-dirty" when the tree
// had changes then; "" when it was not built from a git checkout.
const char* quorvex_revision();
BuildInfo quorvex_build_info();
// The text of --version: program version and revision, then compiler,
// target, build type and flags; every line ends with '\n'.
std::string quorvex_version_text();
