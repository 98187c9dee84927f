// Bitfield: how many bits per second the machine sets, clears and inverts in
// runs drawn afresh every pass, one bit at a time.
#include "workloads/integer/bitfield.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "support/errors.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/bitfield_check.h"
#include "workloads/runner.h"

BitfieldParams bitfield_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr BitfieldParams bitfield_params_defaults = {0, 0, 0.0, 0, 32768};

namespace {

constexpr const char* context_text = "CPU:Bitfields";

// Calibration tries 30, 130, 230, ... up to the largest count on that grid
// whose descriptor array (8 bytes each) the allocator can take.
constexpr std::uint32_t first_op_count = 30;
constexpr std::uint32_t op_count_step = 100;
constexpr std::uint32_t largest_op_count = 2147483647u / sizeof(BitRunDescriptor);
constexpr std::uint32_t last_op_count =
    first_op_count + (largest_op_count - first_op_count) / op_count_step * op_count_step;

// The words any run can reach: bits 0..262138.
constexpr std::uint32_t reachable_words = (bit_offset_limit - 2) / 32 + 1;

// The field and descriptors of one runner call, and the bits done by the
// measured passes.
struct BitfieldRun {
  std::uint32_t* field;
  BitRunDescriptor* descriptors;
  double bits_done;
};

// The descriptor array, or the error block and the end of the run (the
// field, already held, is released first).
BitRunDescriptor* acquire_descriptors(std::uint32_t op_count, std::uint32_t* field) {
  return static_cast<BitRunDescriptor*>(mem_acquire_or_abort(
      std::int64_t{op_count} * std::int64_t{sizeof(BitRunDescriptor)}, context_text,
      {field}));
}

// One calibration attempt: its own descriptor array for `op_count` runs.
std::uint32_t calibration_pass(std::uint32_t op_count, void* context) {
  auto* run = static_cast<BitfieldRun*>(context);
  BitRunDescriptor* descriptors = acquire_descriptors(op_count, run->field);
  std::uint64_t bits = 0;
  const std::uint32_t ticks = time_bitfield_pass(
      run->field, descriptors, static_cast<std::int32_t>(op_count), &bits);
  mem_release_unchecked(descriptors);
  return ticks;
}

std::uint32_t measured_pass(std::uint32_t op_count, void* context) {
  auto* run = static_cast<BitfieldRun*>(context);
  std::uint64_t bits = 0;
  const std::uint32_t ticks = time_bitfield_pass(
      run->field, run->descriptors, static_cast<std::int32_t>(op_count), &bits);
  run->bits_done += static_cast<double>(bits);
  return ticks;
}

void acquire_measured(std::uint32_t op_count, void* context) {
  auto* run = static_cast<BitfieldRun*>(context);
  run->descriptors = acquire_descriptors(op_count, run->field);
}

void release_measured(void* context) {
  const auto* run = static_cast<BitfieldRun*>(context);
  mem_release_unchecked(run->field);
  mem_release_unchecked(run->descriptors);
}

// No larger descriptor array can be had: end as that acquisition would.
std::uint32_t descriptors_limit_hit(void* context) {
  mem_release_unchecked(static_cast<BitfieldRun*>(context)->field);
  fatal_error_condition(context_text, mem_heap_exhausted);
}

double bits_done(double, std::uint32_t, void* context) {
  return static_cast<BitfieldRun*>(context)->bits_done;
}

}  // namespace

PassResult run_bitfield() {
  BitfieldRun run{nullptr, nullptr, 0.0};
  const std::uint32_t field_words = bitfield_params.field_words;
  run.field = static_cast<std::uint32_t*>(
      mem_acquire_or_abort(std::int64_t{field_words} * 4, context_text));
  // The field's contents never influence the work, but reading bytes that
  // were never written is undefined; the words runs can reach are cleared
  // once, outside any timed region.
  std::fill_n(run.field, std::min(field_words, reachable_words), 0u);
  return run_workload_passes(bitfield_workload,
                             {.count = {.i32 = &bitfield_params.op_count},
                              .grid = {first_op_count, op_count_step, last_op_count},
                              .search = nullptr,
                              .calibration_pass = calibration_pass,
                              .measured_pass = measured_pass,
                              .context = &run,
                              .no_count_found = descriptors_limit_hit,
                              .acquire = acquire_measured,
                              .release = release_measured,
                              .work_done = bits_done});
}

// The generator is deliberately never reset here: every pass continues the
// shared sequence and so applies different runs.
std::uint32_t time_bitfield_pass(std::uint32_t* field, BitRunDescriptor* descriptors,
                                 std::int32_t op_count, std::uint64_t* bits_processed) {
  std::uint64_t bits = 0;
  for (std::int32_t i = 0; i < op_count; ++i) {
    const std::int32_t first_bit = prng_abs_below(bit_offset_limit);
    const std::int32_t bit_count = prng_abs_below(bit_offset_limit - first_bit);
    descriptors[i].first_bit = static_cast<std::uint32_t>(first_bit);
    descriptors[i].bit_count = static_cast<std::uint32_t>(bit_count);
    bits += static_cast<std::uint32_t>(bit_count);
  }
  *bits_processed = bits;

  const std::uint32_t start = ticks_now();
  int kind = 0;  // position mod 3
  for (std::int32_t i = 0; i < op_count; ++i) {
    const BitRunDescriptor run = descriptors[i];
    if (kind == 0) {
      write_bit_run(field, run.first_bit, run.bit_count, 1);
    } else if (kind == 1) {
      write_bit_run(field, run.first_bit, run.bit_count, 0);
    } else {
      invert_bit_run(field, run.first_bit, run.bit_count);
    }
    kind = kind == 2 ? 0 : kind + 1;
  }
  return ticks_since(start);
}

// A read-modify-write of the whole word for every bit, deliberately: no
// word-at-a-time shortcut, so the work is proportional to bit_count.
void write_bit_run(std::uint32_t* field, std::uint32_t first_bit, std::uint32_t bit_count,
                   int value) {
  std::uint32_t b = first_bit;
  if (value != 0) {
    for (std::uint32_t left = bit_count; left != 0; --left, ++b) {
      field[b / 32] |= std::uint32_t{1} << (b % 32);
    }
  } else {
    for (std::uint32_t left = bit_count; left != 0; --left, ++b) {
      field[b / 32] &= ~(std::uint32_t{1} << (b % 32));
    }
  }
}

// Inverting touches only the byte that holds the bit: byte (b mod 32) / 8 of
// word b / 32 counted from the least significant end, i.e. the word's
// little-endian image. On a little-endian host that is memory byte b / 8 of
// the field; on a big-endian host the byte's place within the word is
// mirrored (index ^ 3), so on every host the bit flipped is bit (b mod 32)
// of the word's value, the same bit write_bit_run works on.
void invert_bit_run(std::uint32_t* field, std::uint32_t first_bit,
                    std::uint32_t bit_count) {
  static_assert(std::endian::native == std::endian::little ||
                    std::endian::native == std::endian::big,
                "words must be stored in little- or big-endian byte order");
  static_assert(CHAR_BIT == 8 && sizeof(std::uint32_t) == 4,
                "a word is four 8-bit bytes");
  constexpr std::uint32_t lane_mirror =
      std::endian::native == std::endian::little ? 0 : 3;
  auto* bytes = reinterpret_cast<unsigned char*>(field);
  std::uint32_t b = first_bit;
  for (std::uint32_t left = bit_count; left != 0; --left, ++b) {
    const std::size_t at = std::size_t{b / 32} * 4 + (((b % 32) / 8) ^ lane_mirror);
    bytes[at] ^= static_cast<unsigned char>(1u << (b % 8));
  }
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow bitfield_keywords[] = {
    count_keyword("NUMBITOPS", {.i32 = &bitfield_params.op_count}, 2147483647,
                  &bitfield_params.calibrated, "bit-run operations per pass"),
    size_keyword("BITFIELDSIZE", {.u32 = &bitfield_params.field_words}, 8192,
                 keyword_u32_max, "32768", "32-bit words in the bit field"),
    seconds_keyword("BITMINSECONDS", &bitfield_params.min_seconds),
};

const WorkloadSize bitfield_sizes[] = {
    {"op_count", {.i32 = &bitfield_params.op_count}},
    {"field_words", {.u32 = &bitfield_params.field_words}},
};

void bitfield_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Operations array size: %ld\n",
                static_cast<long>(sizes[0]));
  std::snprintf(lines->second, sizeof lines->second, "  Bitfield array size: %ld\n",
                static_cast<long>(sizes[1]));
}

}  // namespace

const Workload bitfield_workload = {
    .name = "BITFIELD",
    .group = WorkloadGroup::integer,
    .baseline_rate = 5829704.0,
    .run = run_bitfield,
    .calibrated = &bitfield_params.calibrated,
    .min_seconds = &bitfield_params.min_seconds,
    .iterations_per_sec = &bitfield_params.iterations_per_sec,
    .enable_keyword = "DOBITFIELD",
    .keywords = bitfield_keywords,
    .keyword_count = std::size(bitfield_keywords),
    .sizes = bitfield_sizes,
    .size_count = std::size(bitfield_sizes),
    .details = bitfield_details,
    .params = workload_params(bitfield_params, bitfield_params_defaults),
    .check = check_bitfield,
    .check_values = &bitfield_check_values,
};
