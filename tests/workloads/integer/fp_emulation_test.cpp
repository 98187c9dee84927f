// FP emulation: operands and sweep results on known generator states, and
// the runner through the built executable.
#include "workloads/integer/fp_emulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/prng.h"
#include "test_support.h"

namespace {

// Expected fields of a SoftFloat, with the four significand words joined into m. For kind 2 the
// value is m / 2^64 * 2^exponent, negative when sign is 1: exponent 5 with m 0x83E0000000000000 is
// 0.51513671875 * 32 = 16.484375.
struct Expected {
  int kind;
  int sign;
  int exponent;
  std::uint64_t m;
};

// Word 0 is the most significant. Each of the upper three words is widened to 64 bits before its
// shift, since a shift by 32 or 48 would not fit a 32-bit int.
std::uint64_t significand_of(const SoftFloat& n) {
  return (std::uint64_t{n.significand[0]} << 48) |
         (std::uint64_t{n.significand[1]} << 32) |
         (std::uint64_t{n.significand[2]} << 16) | n.significand[3];
}

// Compares the stored fields one by one instead of numeric values, so +0 and -0 count as different
// and a NaN can be matched. The label and index tell which record failed.
void expect_record(const SoftFloat& got, const Expected& expected, const char* what,
                   int i) {
  EXPECT_EQ(got.kind, expected.kind) << what << " " << i;
  EXPECT_EQ(got.sign, expected.sign) << what << " " << i;
  EXPECT_EQ(got.exponent, expected.exponent) << what << " " << i;
  EXPECT_EQ(significand_of(got), expected.m) << what << " " << i;
}

// Worked out apart from this code, with exact rational arithmetic truncated
// to 61 significant bits, for the generator state right after a reset draw.
struct FixtureRow {
  // The numerator n is shared: first is n / d1 and second is n / d2. In the row 17935, 43344, 1088
  // the second operand is 17935 / 1088 = 16.484375. The results follow the operation at each
  // index: addition for 0 to 3, subtraction for 4 to 7, multiplication for 8 to 12, division for
  // 13 to 15.
  int n, d1, d2;  // the three draws of the element
  Expected first, second, result;
};
// clang-format off
const FixtureRow first_sixteen[16] = {
    {-3639, 27743, -24643,
     {2, 1, -2, 0x8650F6699E5AA208}, {2, 0, -2, 0x973677520EBB0D70}, {2, 0, -5, 0x872C074383035B40}},
    {-1027, 40921, -44719,
     {2, 1, -5, 0xCD988393457F5708}, {2, 0, -5, 0xBC226AA087BE1910}, {2, 1, -8, 0x8BB0C795EE09EFC0}},
    {21798, -43671, -17128,
     {2, 1, -1, 0xFF8F7307C164C918}, {2, 1, 1, 0xA2E64AD9DB695760}, {2, 1, 1, 0xE2CA279BCBC289A0}},
    {19843, 46309, 40975,
     {2, 0, -1, 0xDB6333924CFBED00}, {2, 0, -1, 0xF7F25AE1147FADA0}, {2, 0, 0, 0xE9AAC739B0BDCD50}},
    {18493, 45898, -38700,
     {2, 0, -1, 0xCE4AE553F707FF88}, {2, 1, -1, 0xF4A973130652ECE8}, {2, 0, 0, 0xE17A2C337EAD7638}},
    {17935, 43344, 1088,
     {2, 0, -1, 0xD3DB5585B79CF6D0}, {2, 0, 5, 0x83E0000000000000}, {2, 1, 5, 0x809092A9E9218C20}},
    {20093, 22983, 41618,
     {2, 0, 0, 0xDFCF2B07572346B0}, {2, 0, -1, 0xF73106628ABF01A8}, {2, 0, -1, 0xC86D4FAC23878BB8}},
    {8234, 23115, 45081,
     {2, 0, -1, 0xB662530A719BA340}, {2, 0, -2, 0xBB08578AD675E680}, {2, 0, -2, 0xB1BC4E8A0CC16000}},
    {20161, -32203, 41417,
     {2, 1, 0, 0xA045728B9C3FB120}, {2, 0, -1, 0xF93B54EF0221E8B8}, {2, 1, -1, 0x9C08B1979CE87B18}},
    {-28888, 38902, 15583,
     {2, 1, 0, 0xBE19FAF8EEB16338}, {2, 1, 1, 0xED49CFCCBE803CF8}, {2, 0, 1, 0xB034DD1012101358}},
    {-19617, -37297, -28309,
     {2, 0, 0, 0x86A5C9ED4302F1C8}, {2, 0, 0, 0xB165D0D977AF55F8}, {2, 0, -1, 0xBA9C5BBD96F96698}},
    {-25242, -44274, -40277,
     {2, 0, 0, 0x91F4228DE5024148}, {2, 0, 0, 0xA0701197E6D48E88}, {2, 0, -1, 0xB6F0F4DF3C37DC50}},
    {1904, 7318, -12927,
     {2, 0, -1, 0x85365CC5DC09CB80}, {2, 1, -2, 0x96D2D40432C6B558}, {2, 1, -4, 0x9CF71E8E7AAB1E38}},
    {-48881, 14360, 38134,
     {2, 1, 2, 0xD9DAA24CBA8B7B10}, {2, 1, 1, 0xA412BE404FE9DF90}, {2, 0, 2, 0xA9F4E03233A0BB20}},
    {44006, 45076, -43296,
     {2, 0, 0, 0xF9EC53B0ABEC7690}, {2, 1, 1, 0x82195AA195AA1958}, {2, 1, 0, 0xF5E40ECFC57B0378}},
    {-43730, 1764, -43640,
     {2, 1, 5, 0xC6526E4B77009498}, {2, 0, 1, 0x8043940FF4BCA800}, {2, 1, 5, 0xC5E9F0E833157A78}},
};
// clang-format on

TEST(FpEmulation, FirstSixteenElementsMatchTheFixture) {
  // The reset call itself makes the first draw, so the 16 elements use draws 2 to 49. The fixture
  // holds only from this state.
  prng_next(1);
  std::vector<SoftFloat> first(16);
  std::vector<SoftFloat> second(16);
  std::vector<SoftFloat> results(16);
  fill_fp_operands(first.data(), second.data(), 16);
  // Three draws per element, no more: the next draw is the 50th after reset.
  EXPECT_EQ(prng_next(0), -677094);

  // One sweep over 16 elements. The operands are compared after it, so the checks below also show
  // that the sweep left its inputs as they were.
  time_fp_sweeps(first.data(), second.data(), results.data(), 16, 1);
  for (int i = 0; i < 16; ++i) {
    const FixtureRow& row = first_sixteen[i];
    SCOPED_TRACE("n " + std::to_string(row.n) + ", d1 " + std::to_string(row.d1) +
                 ", d2 " + std::to_string(row.d2));
    expect_record(first[i], row.first, "first", i);
    expect_record(second[i], row.second, "second", i);
    expect_record(results[i], row.result, "result", i);
  }
}

// Zeros and infinities share exponent -32767 and an empty significand; only kind tells them apart.
// The NaN has sign 1, and since every field is compared, a NaN stored in another form would fail.
constexpr Expected plus_zero = {0, 0, -32767, 0};
constexpr Expected minus_zero = {0, 1, -32767, 0};
constexpr Expected plus_infinity = {3, 0, -32767, 0};
constexpr Expected minus_infinity = {3, 1, -32767, 0};
constexpr Expected the_nan = {4, 1, 32767, 0x4000000000000000};

// Generator states whose next three draws give a zero numerator or a zero
// denominator (a draw of -1 plus 1).
struct SpecialState {
  // The two values that make up the generator state; both must be set before the fill for the
  // listed draws to come out. An infinity takes its sign from n, as with 43743 / 0 and -44203 / 0,
  // a zero numerator over a negative denominator gives -0, and 0 / 0 gives the NaN.
  std::int32_t before_last, last;
  Expected first, second;
};
// n 43743, d1 0, d2 13546
const SpecialState infinite_first = {
    309603, 150964, plus_infinity, {2, 0, 2, 0xCEAB85FDA8157800}};
// n -44203, d1 -12361, d2 0
const SpecialState infinite_second = {
    -518248, -424894, {2, 0, 2, 0xE4DD44D2009F0E18}, minus_infinity};
// n 0, d1 -38797, d2 15443
const SpecialState zero_numerator = {54752, 226292, minus_zero, plus_zero};
// n 0, d1 4302, d2 0
const SpecialState nan_second = {531255, 17606, plus_zero, the_nan};

TEST(FpEmulation, ZeroDenominatorsAndNumeratorsTakeTheSpecialValuePaths) {
  struct Placed {
    int index;  // its operation is fp_op_pattern[index]
    const SpecialState* state;
    Expected result;
  };
  // The operation depends on an element's index, so each state is placed where the wanted
  // operation falls. Indices 3, 6, 7 and 12 keep their ordinary operands and are not checked here.
  const Placed placed[] = {
      {0, &infinite_first, plus_infinity},    // inf + x
      {1, &zero_numerator, plus_zero},        // -0 + +0
      {2, &nan_second, the_nan},              // 0 + NaN
      {4, &infinite_second, plus_infinity},   // x - -inf
      {5, &zero_numerator, minus_zero},       // -0 - +0
      {8, &infinite_first, plus_infinity},    // inf * x
      {9, &infinite_second, minus_infinity},  // x * -inf
      {10, &zero_numerator, minus_zero},      // -0 * +0
      {11, &nan_second, the_nan},             // 0 * NaN
      {13, &zero_numerator, the_nan},         // -0 / +0
      {14, &infinite_second, minus_zero},     // x / -inf
      {15, &infinite_first, plus_infinity},   // inf / x
  };
  prng_next(1);
  std::vector<SoftFloat> first(16);
  std::vector<SoftFloat> second(16);
  std::vector<SoftFloat> results(16);
  // Fills the whole array first, so that the indices without a special state also hold valid
  // operands when the sweep reaches them.
  fill_fp_operands(first.data(), second.data(), 16);
  for (const Placed& p : placed) {
    prng_before_last = p.state->before_last;
    prng_last = p.state->last;
    // A fill of length 1 writes just this element, with the three draws that follow the state set
    // above. The operands are checked at once, so a wrong state shows up here and not as a wrong
    // result later.
    fill_fp_operands(&first[p.index], &second[p.index], 1);
    expect_record(first[p.index], p.state->first, "first", p.index);
    expect_record(second[p.index], p.state->second, "second", p.index);
  }
  // Runs only after all the placements, so a single sweep takes every special pair through its
  // operation.
  time_fp_sweeps(first.data(), second.data(), results.data(), 16, 1);
  for (const Placed& p : placed)
    expect_record(results[p.index], p.result, "result", p.index);
}

// ---------------------------------------------------------------------------
// The runner, through the built executable.

using test_support::ends_with;
using test_support::run_commands;
using test_support::TempDir;

// The score depends on the machine, so only its label is matched. The loop count and array size
// must repeat the values given in the commands.
TEST(FpEmulationRunner, ReportsItsCountsUnderAllStats) {
  TempDir dir;
  const auto result = run_commands(dir,
                                   "CUSTOMRUN=T\nDOEMF=T\nALLSTATS=T\nEMFARRAYSIZE=64\n"
                                   "EMFLOOPS=3\nMINSECONDS=0\n");
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string& out = result.output;
  EXPECT_NE(out.find("FP EMULATION:  Iterations/sec.: "), std::string::npos) << out;
  EXPECT_NE(out.find("\n  Number of loops: 3\n  Array size: 64\n...done...\n"),
            std::string::npos)
      << out;
}

// EMFLOOPS is not given here, unlike in the test above, so the run does not have a fixed count of
// 3 to fall back on and ends at the limit with exit status 1.
TEST(FpEmulationRunner, EndsWhenTheLargestLoopCountIsStillTooFast) {
  TempDir dir;
  // One element: even 32768 sweeps take no time at all.
  const auto result = run_commands(dir, "CUSTOMRUN=T\nDOEMF=T\nEMFARRAYSIZE=1\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with(result.output,
                        "FP EMULATION:\nCPU:EMFPU -- CMPUEMFLOATLOOPMAX limit hit\n"))
      << result.output;
}

// The size is 2^32 - 1 elements, the largest 32-bit unsigned value. The workload's heading is
// still printed before the error block, and the run must end there with status 1.
TEST(FpEmulationRunner, ArraysThatCannotBeHadEndWithTheErrorBlock) {
  TempDir dir;
  const auto result =
      run_commands(dir, "CUSTOMRUN=T\nDOEMF=T\nEMFARRAYSIZE=4294967295\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with(
      result.output,
      "FP EMULATION:\nERROR CONDITION\nContext: CPU:Floating Emulation\nCode: 1\n"))
      << result.output;
}

}  // namespace
