// Tick timing: elapsed process time in hundredths of a second, and the
// calling thread's on-CPU time over the same intervals.
#pragma once

#include <cstdint>

// Tick counts wrap at 2^32; differences taken with ticks_since stay right
// across one wrap because they are computed in unsigned 32-bit arithmetic.
std::uint32_t ticks_now();
std::uint32_t ticks_since(std::uint32_t start);
std::uint32_t ticks_to_whole_seconds(std::uint32_t ticks);
double ticks_to_seconds(std::uint32_t ticks);

// The exact length, in seconds, of the interval the latest ticks_since()
// measured: the same two clock readings its tick count comes from, before
// they are rounded to hundredths. A pass that reads the clock only at its
// start and end (ticks_now, work, ticks_since) gets its own exact length
// without a third reading. Negative when that interval's start was not the
// latest ticks_now(), so no exact length is known.
double ticks_latest_exact_seconds();

// The calling thread's time on a CPU over the same interval, from its CPU
// clock read right beside the two wall readings (before the start's, after
// the end's): the interval's wall time less the time the thread waited to
// run or was stopped. Negative when the exact length is unknown or the
// system has no thread CPU clock.
double ticks_latest_oncpu_seconds();
