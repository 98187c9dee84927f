// Tracked aligned memory: blocks aligned to exactly alloc_alignment bytes,
// recorded in a table of at most 20 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Error codes written through the out-parameters.
inline constexpr int mem_ok = 0;
inline constexpr int mem_heap_exhausted = 1;
inline constexpr int mem_table_full = 2;
inline constexpr int mem_not_in_table = 3;

inline constexpr int allocation_table_size = 20;

struct AllocationEntry {
  void* raw;      // what the heap returned
  void* aligned;  // what the caller was given, inside the block
};

extern AllocationEntry allocation_table[allocation_table_size];
extern int allocation_count;

// Returns an address that is an odd multiple of alloc_alignment (or the
// heap's own address when the alignment is 0) with at least `size` usable
// bytes behind it. Sizes are taken as 64-bit so that a size computed from
// settings that does not fit the allocator (negative, or above the 32-bit
// int range) is refused as heap exhaustion (code 1) instead of silently
// producing a short block.
void* mem_acquire(std::int64_t size, int* error);
void mem_release(void* address, int* error);
// Acquires a block for a workload or ends the run the way every workload
// does when it cannot have one: the block the allocator handed back (if
// any) and every block of `held` released in order (null entries passed
// over), then the fatal error block with `context` and the code
// (fatal_error_condition).
void* mem_acquire_or_abort(std::int64_t size, const char* context,
                           std::initializer_list<void*> held = {});
// Releases a block when nobody acts on the release code.
void mem_release_unchecked(void* address);

// Overlap-safe copy: the result is as if copied through a temporary buffer.
void mem_move(void* destination, const void* source, std::size_t byte_count);

// Empties the table (start-up); blocks still held are not freed.
void mem_reset_table();

// Start-up: memory released by the process stays with the process for its
// next acquisitions instead of going back to the system (where the C
// library allows it to be asked; elsewhere nothing changes). Large work
// arrays are acquired and released at every runner call: returned to the
// system, each call's array came from fresh pages whose first touch faults
// every page in, in the untimed set-up and in calibration, seconds per test
// for the largest arrays. Every array is written before its ticks start,
// so the timed passes see mapped pages either way.
void mem_keep_released_pages();
