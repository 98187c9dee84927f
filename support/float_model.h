// The floating-point model the workloads' results depend on, checked at
// compile time: IEEE 754 binary32 and binary64, each evaluated in its own
// precision, so every processor rounds every operation alike.
#pragma once

#include <cfloat>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<float>::digits == 24,
              "float must be IEEE 754 binary32");
static_assert(std::numeric_limits<double>::is_iec559 &&
                  std::numeric_limits<double>::digits == 53,
              "double must be IEEE 754 binary64");
// Excess precision (x87 arithmetic on 32-bit x86) would round intermediate
// results differently; there, build with -msse2 -mfpmath=sse.
static_assert(FLT_EVAL_METHOD == 0,
              "float and double expressions must be evaluated in their own precision");
