// Machine provenance: the governor and machine-id files, and what the OS
// reports.
#include "record/machine_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test_support.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// Every case goes through the same path, and the result is the trimmed first line: "  powersave
// \t\r\nsecond line\n" gives "powersave". A blank first line must give nullopt, not an empty
// string.
TEST(MachineInfo, GovernorIsTheFirstLineWithoutBlanksOrNothing) {
  struct Case {
    const char* contents;  // nullptr: no file
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"performance\n", "performance"},
      {"  powersave \t\r\nsecond line\n", "powersave"},
      {"schedutil", "schedutil"},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {nullptr, std::nullopt},
  };
  TempDir dir;
  MachinePaths paths;
  paths.governor = dir.file("governor");
  for (const Case& c : cases) {
    // The cases share one path. Without this removal the nullptr case would still pass, but by
    // reading the " \n" left by the case before it, not by finding no file.
    std::remove(paths.governor.c_str());
    if (c.contents != nullptr) write_file(paths.governor, c.contents);
    EXPECT_EQ(machine_governor(paths), c.expected)
        << (c.contents != nullptr ? c.contents : "(no file)");
  }
}

TEST(MachineInfo, MachineIdIsTheFirstFileWithALineElseNothing) {
  struct Case {
    const char* primary;   // nullptr: no file
    const char* fallback;  // nullptr: no file
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"4c4c4544003610538031b2c04f4e3732\n", "ffff\n", "4c4c4544003610538031b2c04f4e3732"},
      {nullptr, " abcd \n", "abcd"},
      {"\n", "abcd\n", "abcd"},  // an empty file (as in a fresh image) falls back
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
  };
  TempDir dir;
  MachinePaths paths;
  paths.machine_id = dir.file("machine-id");
  paths.machine_id_fallback = dir.file("dbus-machine-id");
  for (const Case& c : cases) {
    // Both files must go: a primary left from the first case would win over the second case's
    // fallback, and "abcd" would never be reached.
    std::remove(paths.machine_id.c_str());
    std::remove(paths.machine_id_fallback.c_str());
    if (c.primary != nullptr) write_file(paths.machine_id, c.primary);
    if (c.fallback != nullptr) write_file(paths.machine_id_fallback, c.fallback);
    EXPECT_EQ(machine_id(paths), c.expected)
        << (c.primary != nullptr ? c.primary : "(no file)") << " / "
        << (c.fallback != nullptr ? c.fallback : "(no file)");
  }
}

TEST(MachineInfo, ReportsCpusMemoryAndOperatingSystem) {
  const MachineInfo info = machine_info();
  EXPECT_GE(info.logical_cpus, 1);
  // Memory differs between machines, so this only sets a floor of 1048576 bytes.
  EXPECT_GE(info.memory_bytes, 1 << 20);
  struct utsname names;
  // Fatal on failure, because names is uninitialised until uname fills it and the comparisons
  // below read it.
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(info.os,
            std::string(names.sysname) + ' ' + names.release + ' ' + names.machine);
  EXPECT_EQ(info.host, std::optional<std::string>(names.nodename));
  // A missing model is accepted; one that is present must be non-empty and on a single line.
  if (info.cpu_model) {
    EXPECT_FALSE(info.cpu_model->empty());
    EXPECT_EQ(info.cpu_model->find('\n'), std::string::npos);
  }
}

}  // namespace
