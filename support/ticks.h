// Tick timing: elapsed process time in hundredths of a second.
#pragma once

#include <cstdint>

// Tick counts wrap at 2^32; differences taken with ticks_since stay right
// across one wrap because they are computed in unsigned 32-bit arithmetic.
std::uint32_t ticks_now();
std::uint32_t ticks_since(std::uint32_t start);
std::uint32_t ticks_to_whole_seconds(std::uint32_t ticks);
double ticks_to_seconds(std::uint32_t ticks);
