// Tracked aligned memory.
#include "support/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/errors.h"
#include "support/run_settings.h"

AllocationEntry allocation_table[allocation_table_size];
int allocation_count = 0;

void mem_reset_table() { allocation_count = 0; }

void mem_keep_released_pages() {
#if defined(__GLIBC__)
  // Every block from the heap, none mapped on its own (whose release would
  // unmap it), and no trimming of the heap's free top.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
#endif
}

void* mem_acquire(std::int64_t size, int* error) {
  const std::uint64_t alignment = alloc_alignment;
  if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
    *error = mem_heap_exhausted;
    return nullptr;
  }
  // At most 2^31 - 1 + 2 * (2^32 - 1): no overflow in 64 bits.
  const std::uint64_t request = static_cast<std::uint64_t>(size) + 2 * alignment;
  if (request > std::numeric_limits<std::size_t>::max()) {
    *error = mem_heap_exhausted;
    return nullptr;
  }
  void* raw = std::malloc(static_cast<std::size_t>(request));
  if (raw == nullptr) {
    *error = mem_heap_exhausted;
    return nullptr;
  }

  // An odd multiple of the alignment: aligned to exactly A bytes and never
  // to 2A, so every run measures the same (deliberately modest) alignment
  // whatever the heap happens to return. It lies in [raw, raw + 2A - 1].
  std::uintptr_t aligned = reinterpret_cast<std::uintptr_t>(raw);
  if (alignment != 0) {
    const std::uintptr_t a = static_cast<std::uintptr_t>(alignment);
    aligned = (aligned + a - 1) / a * a;
    if ((aligned / a) % 2 == 0) aligned += a;
  }
  void* result = reinterpret_cast<void*>(aligned);

  if (allocation_count == allocation_table_size) {
    *error = mem_table_full;  // usable, but never releasable
    return result;
  }
  allocation_table[allocation_count].raw = raw;
  allocation_table[allocation_count].aligned = result;
  ++allocation_count;
  *error = mem_ok;
  return result;
}

void mem_release(void* address, int* error) {
  for (int i = 0; i < allocation_count; ++i) {
    if (allocation_table[i].aligned != address) continue;
    void* raw = allocation_table[i].raw;
    for (int j = i + 1; j < allocation_count; ++j) {
      allocation_table[j - 1] = allocation_table[j];
    }
    --allocation_count;
    std::free(raw);
    *error = mem_ok;
    return;
  }
  *error = mem_not_in_table;
}

void* mem_acquire_or_abort(std::int64_t size, const char* context,
                           std::initializer_list<void*> held) {
  int error = 0;
  void* block = mem_acquire(size, &error);
  if (error == 0) return block;
  mem_release_unchecked(block);
  for (void* earlier : held) mem_release_unchecked(earlier);
  fatal_error_condition(context, error);
}

void mem_release_unchecked(void* address) {
  if (address == nullptr) return;
  int ignored = 0;
  mem_release(address, &ignored);
}

void mem_move(void* destination, const void* source, std::size_t byte_count) {
  std::memmove(destination, source, byte_count);
}
