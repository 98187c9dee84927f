// The parameter records and their start-of-run defaults.
#include "workloads/params.h"

// Defines the global parameter records and resets them together. As globals they start zeroed, so
// sizes such as 8111 appear only once set_record_defaults has run.
NumericSortParams numeric_sort_params;
StringSortParams string_sort_params;
BitfieldParams bitfield_params;
FpEmulationParams fp_emulation_params;
FourierParams fourier_params;
AssignmentParams assignment_params;
IdeaParams idea_params;
HuffmanParams huffman_params;
NeuralNetParams neural_net_params;
LuParams lu_params;

void set_record_defaults() {
  // The values are positional, and the right side is built before the assignment, so the old
  // min_seconds survives.
  numeric_sort_params = {0, numeric_sort_params.min_seconds, 0.0, 0, 8111};
  string_sort_params = {0, string_sort_params.min_seconds, 0.0, 0, 8111};
  bitfield_params = {0, bitfield_params.min_seconds, 0.0, 0, 32768};
  // From here the rate is the last field: 3000 is array_length and the following 0 is loop_count.
  fp_emulation_params = {0, fp_emulation_params.min_seconds, 3000, 0, 0.0};
  fourier_params = {0, fourier_params.min_seconds, 0, 0.0};
  assignment_params = {0, assignment_params.min_seconds, 0, 0.0};
  idea_params = {0, idea_params.min_seconds, 4000, 0, 0.0};
  huffman_params = {0, huffman_params.min_seconds, 5000, 0, 0.0};
  neural_net_params = {0, neural_net_params.min_seconds, 0, 0.0};
  lu_params = {0, lu_params.min_seconds, 0, 0.0};
}
