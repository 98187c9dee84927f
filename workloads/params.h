// The parameter records of the ten workloads: one plain global record each.
// Every record begins with `calibrated` and `min_seconds`; the field order
// and widths are fixed, the meanings belong to each workload.
#pragma once

#include <cstdint>

struct NumericSortParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;  // arrays sorted per second
  std::uint16_t array_count;  // arrays per pass
  std::uint32_t array_length;
};

struct StringSortParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;  // arrays sorted per second
  std::uint16_t array_count;  // arrays per pass
  std::uint32_t array_bytes;  // bytes of string records per array
};

struct BitfieldParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;  // bits operated on per second
  std::int32_t op_count;      // run descriptors per pass
  std::uint32_t field_words;
};

struct FpEmulationParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_length;
  std::uint32_t loop_count;   // sweeps per pass
  double iterations_per_sec;  // sweeps per second
};

struct FourierParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t coefficient_count;
  double iterations_per_sec;  // coefficients per second
};

struct AssignmentParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_count;  // cost matrices per pass
  double iterations_per_sec;  // matrices solved per second
};

struct IdeaParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_bytes;
  std::uint32_t loop_count;   // encrypt-and-decrypt loops per pass
  double iterations_per_sec;  // loops per second
};

struct HuffmanParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_bytes;
  std::uint32_t loop_count;   // compress-and-expand cycles per pass
  double iterations_per_sec;  // cycles per second
};

struct NeuralNetParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t loop_count;   // networks trained per pass
  double iterations_per_sec;  // networks per second
};

struct LuParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_count;  // copies of the system solved per pass
  double iterations_per_sec;  // systems solved per second
};

extern NumericSortParams numeric_sort_params;
extern StringSortParams string_sort_params;
extern BitfieldParams bitfield_params;
extern FpEmulationParams fp_emulation_params;
extern FourierParams fourier_params;
extern AssignmentParams assignment_params;
extern IdeaParams idea_params;
extern HuffmanParams huffman_params;
extern NeuralNetParams neural_net_params;
extern LuParams lu_params;

// Every record to its start-of-run state: calibrated 0, the default sizes,
// every other field 0. min_seconds is left to spread_min_seconds.
void set_record_defaults();
