// Build provenance: the generated headers and the predefined macros agree.
#include "record/build_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace {

TEST(BuildInfo, RevisionIsAShortCommitOrEmpty) {
  const std::string revision = quorvex_revision();
  EXPECT_TRUE(revision.empty() ||
              std::regex_match(revision, std::regex("[0-9a-f]{4,40}(-dirty)?")))
      << revision;
}

// The flags come from CMake, assertions and sanitizers from the compiler:
// two independent accounts of the same build.
TEST(BuildInfo, FlagsAgreeWithWhatTheCompilerSaw) {
  const BuildInfo info = quorvex_build_info();
  EXPECT_NE(info.flags.find("-ffp-contract=off"), std::string::npos) << info.flags;
  EXPECT_EQ(info.assertions, info.flags.find("-DNDEBUG") == std::string::npos)
      << info.flags;
  EXPECT_EQ(info.sanitizers, info.flags.find("-fsanitize=") != std::string::npos)
      << info.flags;
  EXPECT_FALSE(info.build_type.empty());
#if defined(__x86_64__)
  EXPECT_EQ(info.architecture, "x86-64");
  // Every x86-64 compiler may use SSE2.
  EXPECT_NE(std::find(info.features.begin(), info.features.end(), "sse2"),
            info.features.end());
#endif
}

TEST(BuildInfo, VersionTextNamesVersionRevisionCompilerTypeAndFlags) {
  const BuildInfo info = quorvex_build_info();
  const std::string text = quorvex_version_text();
  std::string first_line = std::string("quorvex ") + quorvex_version();
  if (quorvex_revision()[0] != '\0') {
    first_line += std::string(" (revision ") + quorvex_revision() + ")";
  }
  EXPECT_EQ(text.substr(0, text.find('\n')), first_line);
  for (const std::string& part :
       {info.compiler + ' ' + info.compiler_version, info.build_type + " build",
        "Flags: " + info.flags + '\n'}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
  }
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
