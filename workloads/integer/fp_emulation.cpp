// FP emulation: how many sweeps of software floating-point arithmetic per
// second the machine makes over two fixed arrays of operands. The operands
// are made once per runner call (not timed); every sweep computes the same
// results.
#include "workloads/integer/fp_emulation.h"

#include <cstdio>
#include <iterator>

#include "support/errors.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/fp_emulation_check.h"
#include "workloads/runner.h"

FpEmulationParams fp_emulation_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr FpEmulationParams fp_emulation_params_defaults = {0, 0, 3000, 0, 0.0};

namespace {

constexpr const char* context_text = "CPU:Floating Emulation";

// The three arrays of one runner call, in the order they are acquired.
struct FpArrays {
  SoftFloat* first;
  SoftFloat* second;
  SoftFloat* results;
  std::uint32_t length;
};

void release_arrays(const FpArrays& arrays) {
  mem_release_unchecked(arrays.first);
  mem_release_unchecked(arrays.second);
  mem_release_unchecked(arrays.results);
}

// Acquires one array of `arrays.length` records, or reports, releases the
// arrays already held and ends the run.
SoftFloat* acquire_array(const FpArrays& arrays) {
  return static_cast<SoftFloat*>(
      mem_acquire_or_abort(std::int64_t{arrays.length} * std::int64_t{sizeof(SoftFloat)},
                           context_text, {arrays.first, arrays.second, arrays.results}));
}

std::uint32_t sweep_pass(std::uint32_t sweeps, void* context) {
  const FpArrays& arrays = *static_cast<const FpArrays*>(context);
  return time_fp_sweeps(arrays.first, arrays.second, arrays.results, arrays.length,
                        sweeps);
}

// This workload keeps its own search: the count doubles from grid.first
// while it stays at or below grid.last, with no bisection.
std::uint32_t doubling_search(const CalibrationGrid& grid, PassAtCount pass,
                              void* context) {
  for (std::uint32_t sweeps = grid.first; sweeps <= grid.last; sweeps *= 2) {
    if (pass_is_long_enough(pass(sweeps, context))) return sweeps;
  }
  return 0;
}

void release_measured(void* context) {
  release_arrays(*static_cast<const FpArrays*>(context));
}

std::uint32_t loop_limit_hit(void* context) {
  release_arrays(*static_cast<const FpArrays*>(context));
  fatal_error("CPU:EMFPU -- CMPUEMFLOATLOOPMAX limit hit");
}

}  // namespace

PassResult run_fp_emulation() {
  FpArrays arrays{nullptr, nullptr, nullptr, fp_emulation_params.array_length};
  arrays.first = acquire_array(arrays);
  arrays.second = acquire_array(arrays);
  arrays.results = acquire_array(arrays);
  fill_fp_operands(arrays.first, arrays.second, arrays.length);
  return run_workload_passes(fp_emulation_workload,
                             {.count = {.u32 = &fp_emulation_params.loop_count},
                              .grid = {1, 1, fp_emulation_loop_bound},
                              .search = doubling_search,
                              .calibration_pass = sweep_pass,
                              .measured_pass = sweep_pass,
                              .context = &arrays,
                              .no_count_found = loop_limit_hit,
                              .acquire = nullptr,
                              .release = release_measured,
                              .work_done = nullptr});
}

void fill_fp_operands(SoftFloat* first, SoftFloat* second, std::uint32_t array_length) {
  for (std::uint32_t i = 0; i < array_length; ++i) {
    SoftFloat numerator;
    SoftFloat denominator;
    sf_from_int(prng_below(50000), numerator);
    sf_from_int(prng_below(50000) + 1, denominator);
    sf_divide(numerator, denominator, first[i]);
    sf_from_int(prng_below(50000) + 1, denominator);
    sf_divide(numerator, denominator, second[i]);
  }
}

// The results go to the caller's array, so no sweep can be left out; the
// operands are never written, so every sweep does the same work.
std::uint32_t time_fp_sweeps(const SoftFloat* first, const SoftFloat* second,
                             SoftFloat* results, std::uint32_t array_length,
                             std::uint32_t sweeps) {
  const std::uint32_t start = ticks_now();
  for (std::uint32_t sweep = 0; sweep < sweeps; ++sweep) {
    for (std::uint32_t i = 0; i < array_length; ++i) {
      switch (fp_op_pattern[i % 16]) {
        case 0: sf_add_sub(0, first[i], second[i], results[i]); break;
        case 1: sf_add_sub(1, first[i], second[i], results[i]); break;
        case 2: sf_multiply(first[i], second[i], results[i]); break;
        default: sf_divide(first[i], second[i], results[i]); break;
      }
    }
  }
  return ticks_since(start);
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow fp_emulation_keywords[] = {
    size_keyword("EMFARRAYSIZE", {.u32 = &fp_emulation_params.array_length}, 1,
                 keyword_u32_max, "3000", "software floating-point numbers per array"),
    count_keyword("EMFLOOPS", {.u32 = &fp_emulation_params.loop_count}, keyword_u32_max,
                  &fp_emulation_params.calibrated, "sweeps over the arrays per pass"),
    seconds_keyword("EMFMINSECONDS", &fp_emulation_params.min_seconds),
};

const WorkloadSize fp_emulation_sizes[] = {
    {"array_length", {.u32 = &fp_emulation_params.array_length}},
    {"loop_count", {.u32 = &fp_emulation_params.loop_count}},
};

void fp_emulation_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of loops: %lu\n",
                static_cast<unsigned long>(sizes[1]));
  std::snprintf(lines->second, sizeof lines->second, "  Array size: %lu\n",
                static_cast<unsigned long>(sizes[0]));
}

}  // namespace

const Workload fp_emulation_workload = {
    .name = "FP EMULATION",
    .group = WorkloadGroup::integer,
    .baseline_rate = 2.084,
    .run = run_fp_emulation,
    .calibrated = &fp_emulation_params.calibrated,
    .min_seconds = &fp_emulation_params.min_seconds,
    .iterations_per_sec = &fp_emulation_params.iterations_per_sec,
    .enable_keyword = "DOEMF",
    .keywords = fp_emulation_keywords,
    .keyword_count = std::size(fp_emulation_keywords),
    .sizes = fp_emulation_sizes,
    .size_count = std::size(fp_emulation_sizes),
    .details = fp_emulation_details,
    .params = workload_params(fp_emulation_params, fp_emulation_params_defaults),
    .check = check_fp_emulation,
    .check_values = &fp_emulation_check_values,
};
