// Steps of one test that both the normal run and the worker take, so a
// worker's scores, sizes and checks are the run's own: the sizes a test runs
// with, its count keyword, its self-validation and its key.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/run_result.h"
#include "support/keyword.h"

// The sizes the test runs with now, under their record names; a count not
// yet calibrated reads 0.
std::vector<SizeValue> test_sizes(int index);

// The same sizes as "KEYWORD=value" items joined by commas, each under the
// keyword that sets it (the record name when no keyword does).
std::string test_sizes_text(int index);

// The keyword row of the test's count, the one calibration sets.
const KeywordRow& test_count_row(int index);

// The test's self-validation on fixed data; false with the reason in
// `detail` when its output differs. A test without a check passes.
bool test_check_passes(int index, char* detail, std::size_t detail_size);

// SHA-256 (hex) of the expected values the test's self-validation has built
// in, in the byte order fixed for every host (workloads/check_support.h).
// `perturbed` hashes one byte more: a build with other values, for tests.
std::string test_check_digest(int index, bool perturbed);

// The test whose key (the name in lower case, spaces as hyphens) is `key`;
// -1 when none is.
int test_index_of_key(const std::string& key);
std::string test_key(int index);
