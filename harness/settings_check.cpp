// The one table of accepted setting ranges.
#include "harness/settings_check.h"

#include <cstdio>

#include "support/errors.h"
#include "support/run_settings.h"
#include "workloads/params.h"

namespace {

constexpr std::int64_t u32_max = 4294967295;
constexpr std::int64_t i32_max = 2147483647;
// Huffman stream positions are 32-bit: at most 8 bits per byte of text.
constexpr std::int64_t huffman_bytes_max = 536870911;
// Larger alignments only waste memory (each block asks for size + 2 x ALIGN
// bytes) and, near the 32-bit limit, leave no block that can be formed.
// Alignments that are not a multiple of 8 would misalign the workloads'
// 32-bit and double elements, which C++ leaves undefined (and vectorised
// code may fault on), so only 0 and multiples of 8 are accepted.
constexpr std::int64_t align_max = 16777216;

}  // namespace

// Count keywords are checked only when they marked their record calibrated:
// otherwise calibration finds the count and the field's value is unused.
const SettingRule setting_rules[] = {
    {"NUMNUMARRAYS", [] { return std::int64_t{numeric_sort_params.array_count}; },
     [] { return numeric_sort_params.calibrated != 0; }, 1, 65535, 1},
    {"NUMARRAYSIZE", [] { return std::int64_t{numeric_sort_params.array_length}; },
     nullptr, 1, u32_max, 1},
    {"NUMSTRARRAYS", [] { return std::int64_t{string_sort_params.array_count}; },
     [] { return string_sort_params.calibrated != 0; }, 1, 65535, 1},
    {"STRARRAYSIZE", [] { return std::int64_t{string_sort_params.array_bytes}; }, nullptr,
     1, u32_max, 1},
    {"NUMBITOPS", [] { return std::int64_t{bitfield_params.op_count}; },
     [] { return bitfield_params.calibrated != 0; }, 1, i32_max, 1},
    {"BITFIELDSIZE", [] { return std::int64_t{bitfield_params.field_words}; }, nullptr,
     8192, u32_max, 1},
    {"EMFARRAYSIZE", [] { return std::int64_t{fp_emulation_params.array_length}; },
     nullptr, 1, u32_max, 1},
    {"EMFLOOPS", [] { return std::int64_t{fp_emulation_params.loop_count}; },
     [] { return fp_emulation_params.calibrated != 0; }, 1, u32_max, 1},
    {"FOURSIZE", [] { return std::int64_t{fourier_params.coefficient_count}; },
     [] { return fourier_params.calibrated != 0; }, 1, u32_max, 1},
    {"ASSIGNARRAYS", [] { return std::int64_t{assignment_params.array_count}; },
     [] { return assignment_params.calibrated != 0; }, 1, u32_max, 1},
    {"IDEARRAYSIZE", [] { return std::int64_t{idea_params.array_bytes}; }, nullptr, 8,
     4294967288, 8},
    {"IDEALOOPS", [] { return std::int64_t{idea_params.loop_count}; },
     [] { return idea_params.calibrated != 0; }, 1, u32_max, 1},
    {"HUFARRAYSIZE", [] { return std::int64_t{huffman_params.array_bytes}; }, nullptr, 2,
     huffman_bytes_max, 1},
    {"HUFFLOOPS", [] { return std::int64_t{huffman_params.loop_count}; },
     [] { return huffman_params.calibrated != 0; }, 1, u32_max, 1},
    {"NNETLOOPS", [] { return std::int64_t{neural_net_params.loop_count}; },
     [] { return neural_net_params.calibrated != 0; }, 1, u32_max, 1},
    {"LUNUMARRAYS", [] { return std::int64_t{lu_params.array_count}; },
     [] { return lu_params.calibrated != 0; }, 1, u32_max, 1},
    {"ALIGN", [] { return std::int64_t{alloc_alignment}; }, nullptr, 0, align_max, 8},
};


int report_bad_settings() {
  int refused = 0;
  for (const SettingRule& rule : setting_rules) {
    if (rule.applies != nullptr && !rule.applies()) continue;
    const std::int64_t value = rule.value();
    if (value >= rule.lowest && value <= rule.highest && value % rule.multiple_of == 0) {
      continue;
    }
    ++refused;
    std::printf("**Setting out of range: %s=%lld (accepted: %lld to %lld", rule.keyword,
                static_cast<long long>(value), static_cast<long long>(rule.lowest),
                static_cast<long long>(rule.highest));
    if (rule.multiple_of != 1) {
      std::printf(", a multiple of %lld", static_cast<long long>(rule.multiple_of));
    }
    std::printf(")\n");
  }
  return refused;
}

void refuse_bad_settings() {
  if (report_bad_settings() != 0) abort_benchmark();
}
