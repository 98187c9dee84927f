// The command line of quorvex-compare: which tool it picks, and which
// tool's usage goes with a problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/options.h"

namespace {

// One parse's result. The options are kept even when ok is false, because the problem test reads
// options.tool from a failed parse to pick the usage.
struct Parsed {
  bool ok = false;
  CompareOptions options;
  std::string problem;
};

// Takes the arguments by value because it puts the program name in front of them, so test rows
// list only what follows it.
Parsed parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "quorvex-compare");
  // These pointers lead into the strings of arguments, so the program name has to be inserted
  // first: growing the vector later could move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  Parsed parsed;
  parsed.ok = compare_parse_options(static_cast<int>(argv.size()), argv.data(),
                                    parsed.options, parsed.problem);
  return parsed;
}

TEST(CompareOptions, PicksTheToolTheOptionsAskFor) {
  struct Case {
    std::vector<std::string> arguments;
    CompareTool tool;
    bool help;
    // Bare arguments for records and fleet. Stays empty for --run, whose A and B go to
    // paired.path_a and path_b, and for the value of --command-file=.
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"a.json", "b.json", "c.json"}, CompareTool::records, false, {"a.json", "b.json", "c.json"}},
      {{"--fleet", "dir"}, CompareTool::fleet, false, {"dir"}},
      {{"--command-file=a.json"}, CompareTool::command_file, false, {}},
      {{"--csv", "--run", "A", "B"}, CompareTool::paired, false, {}},
      // After "--" every argument is a record, --run among them.
      {{"a.json", "--", "--run"}, CompareTool::records, false, {"a.json", "--run"}},
      // --help anywhere with --run is --run's; without, the first option wins.
      {{"--run", "A", "B", "--bogus", "--help"}, CompareTool::paired, true, {}},
      {{"--help", "--bogus"}, CompareTool::records, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const Parsed parsed = parse(c.arguments);
    // Ends the whole test at the first row that fails to parse, as its options would mean nothing;
    // the EXPECT lines below let later rows run.
    ASSERT_TRUE(parsed.ok) << parsed.problem;
    EXPECT_EQ(parsed.options.tool, c.tool);
    EXPECT_EQ(parsed.options.help, c.help);
    EXPECT_EQ(parsed.options.files, c.files);
  }
  // Paired options may stand on either side of --run A B, and -c takes its value attached or as
  // the next argument; both files are kept in command-line order.
  const Parsed paired = parse({"-cone.cmd", "--run", "A", "B", "-c", "two.cmd",
                               "--cpu=none", "--resolution=2", "--fail-on=slower"});
  ASSERT_TRUE(paired.ok) << paired.problem;
  EXPECT_EQ(paired.options.paired.path_a, "A");
  EXPECT_EQ(paired.options.paired.path_b, "B");
  EXPECT_EQ(paired.options.paired.command_files,
            (std::vector<std::string>{"one.cmd", "two.cmd"}));
  // "none" is stored as -1.
  EXPECT_EQ(paired.options.paired.cpu, -1);
  // The resolution is given in percent and stored as a fraction: 2 becomes 0.02.
  EXPECT_DOUBLE_EQ(paired.options.paired.resolution, 0.02);
  EXPECT_TRUE(paired.options.paired.fail_on[static_cast<int>(Verdict::slower)]);
}

TEST(CompareOptions, AProblemComesWithTheUsageOfTheToolAsked) {
  struct Case {
    std::vector<std::string> arguments;
    // Chooses the expected usage only and is not compared with the parsed tool.
    CompareTool tool;
    std::string problem;
  };
  const Case cases[] = {
      {{"a.json"}, CompareTool::records, "needs at least two records"},
      {{"--fleet"}, CompareTool::fleet, "--fleet needs a record or a directory"},
      {{"--command-file=a.json", "b.json"}, CompareTool::records,
       "--command-file= takes no other records or options"},
      {{"--bogus", "a.json", "b.json"}, CompareTool::records, "unknown option --bogus"},
      {{"--run", "A"}, CompareTool::paired, "--run needs two quorvex executables, A and B"},
      {{"--run", "A", "B", "--fleet"}, CompareTool::paired, "unknown option with --run: --fleet"},
      {{"--run", "A", "B", "--cpu=x"}, CompareTool::paired,
       "--cpu= takes a CPU number or none: x"},
      {{"--fail-on=same", "a.json", "b.json"}, CompareTool::records,
       "--fail-on= takes verdicts among slower, faster, unresolved and invalid, comma "
       "separated: same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Parsed parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    // The whole message must match, so rewording one in the parser means changing its row here.
    EXPECT_EQ(parsed.problem, c.problem);
    // Fleet and command-file problems are expected to show the records usage, so the --fleet row
    // compares with that text. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(std::string(compare_usage(parsed.options.tool)),
              compare_usage(c.tool == CompareTool::paired ? CompareTool::paired
                                                          : CompareTool::records));
  }
}

}  // namespace
