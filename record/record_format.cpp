// The JSON record's format facts (see record_format.h).
#include "record/record_format.h"

#include <csignal>

// Turns the run model's states, groups and signals into the fixed texts of the JSON record, and
// holds the tables of test shapes and required settings. The reader compares a record's texts with
// what these functions return, so changing a text here also changes which records are accepted.
// The functions keep no state and return string literals, so callers neither free nor copy the
// result.
const char* record_status_name(RunStatus status) {
  switch (status) {
    case RunStatus::complete: return "complete";
    case RunStatus::aborted: return "aborted";
    case RunStatus::interrupted: return "interrupted";
    case RunStatus::incomplete: break;
  }
  // Also reached by a value outside the enumeration, so the result is never null.
  return "incomplete";
}

const char* record_validation_name(ValidationState state) {
  switch (state) {
    case ValidationState::passed: return "passed";
    case ValidationState::failed: return "failed";
    case ValidationState::not_run: break;
  }
  return "not_run";
}

const char* record_group_name(bool is_float) { return is_float ? "float" : "integer"; }

const char* record_signal_name(int signal_number) {
  if (signal_number == SIGINT) return "SIGINT";
  if (signal_number == SIGTERM) return "SIGTERM";
  return nullptr;
}

// The order of the rows matters: the reader pairs the record's test number i with row i and
// refuses another name or group. Within a row, the size names give the order in which the reader
// lists a test's sizes.
const RecordTestShape record_test_shapes[record_test_count] = {
    {"NUMERIC SORT", false, {"array_count", "array_length"}},
    {"STRING SORT", false, {"array_count", "array_bytes"}},
    {"BITFIELD", false, {"op_count", "field_words"}},
    {"FP EMULATION", false, {"array_length", "loop_count"}},
    {"FOURIER", true, {"coefficient_count", nullptr}},
    {"ASSIGNMENT", false, {"array_count", nullptr}},
    {"IDEA", false, {"array_bytes", "loop_count"}},
    {"HUFFMAN", false, {"array_bytes", "loop_count"}},
    {"NEURAL NET", true, {"loop_count", nullptr}},
    {"LU DECOMPOSITION", true, {"array_count", nullptr}},
};

const char* const record_required_keywords[] = {
    "GLOBALMINTICKS", "MINSECONDS",     "ALLSTATS",       "OUTFILE",      "CUSTOMRUN",
    "DONUMSORT",      "NUMNUMARRAYS",   "NUMARRAYSIZE",   "NUMMINSECONDS", "DOSTRINGSORT",
    "STRARRAYSIZE",   "NUMSTRARRAYS",   "STRMINSECONDS",  "DOBITFIELD",   "NUMBITOPS",
    "BITFIELDSIZE",   "BITMINSECONDS",  "DOEMF",          "EMFARRAYSIZE", "EMFLOOPS",
    "EMFMINSECONDS",  "DOFOUR",         "FOURSIZE",       "FOURMINSECONDS", "DOASSIGN",
    "ASSIGNARRAYS",   "ASSIGNMINSECONDS", "DOIDEA",       "IDEARRAYSIZE", "IDEALOOPS",
    "IDEAMINSECONDS", "DOHUFF",         "HUFARRAYSIZE",   "HUFFLOOPS",    "HUFFMINSECONDS",
    "DONNET",         "NNETLOOPS",      "NNETMINSECONDS", "DOLU",         "LUNUMARRAYS",
    "LUMINSECONDS",   "ALIGN"};
// Follows the list by itself when a keyword is added: 42 pointers of 8 bytes make 336 / 8 = 42.
const std::size_t record_required_keyword_count =
    sizeof record_required_keywords / sizeof record_required_keywords[0];

bool record_setting_changes_work(const std::string& keyword) {
  // Deliberately a fixed list: records written before the writer stored
  // the answer are read as that program's keyword rows had it.
  static const char* const output_only[] = {"ALLSTATS", "OUTFILE", "JSONFILE", "QUIET",
                                            "RECORDHOST"};
  for (const char* name : output_only) {
    if (keyword == name) return false;
  }
  return true;
}
