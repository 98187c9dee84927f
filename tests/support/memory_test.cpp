/*
 * Checks the block allocator through its global state: the alignment setting, the table of held
 * blocks and its count. Each fixture test starts with an empty table and an alignment of 8,
 * acquires blocks, and compares the addresses and error codes with the table's entries. The
 * overlapping move is tested apart, as it needs no table.
 */
#include "support/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/run_settings.h"

namespace {

struct MemoryTest : ::testing::Test {
  void SetUp() override {
    mem_reset_table();
    alloc_alignment = 8;
  }
  void TearDown() override {
    // Runs after a failed ASSERT too, so blocks a test left behind are freed. Release closes the
    // gap, so entry 0 is the next block until none is left.
    while (allocation_count > 0) {
      int error = 0;
      mem_release(allocation_table[0].aligned, &error);
    }
    alloc_alignment = 8;
  }
};

TEST_F(MemoryTest, AddressesAreOddMultiplesOfTheAlignment) {
  for (std::uint32_t alignment : {1u, 8u, 64u, 4096u}) {
    alloc_alignment = alignment;
    for (int i = 0; i < 8; ++i) {
      int error = -1;
      void* block = mem_acquire(1000 + i, &error);
      ASSERT_EQ(error, mem_ok);
      const auto address = reinterpret_cast<std::uintptr_t>(block);
      EXPECT_EQ(address % alignment, 0u) << alignment;
      // The remainder rules out even multiples: with 64, an address must leave 64 when divided by
      // 128.
      EXPECT_EQ(address % (2 * alignment), alignment) << alignment;
      const auto raw =
          reinterpret_cast<std::uintptr_t>(allocation_table[allocation_count - 1].raw);
      EXPECT_GE(address, raw);
      EXPECT_LT(address, raw + 2 * alignment);
      std::memset(block, 0xAB, 1000 + i);  // every requested byte is usable
      mem_release(block, &error);
      EXPECT_EQ(error, mem_ok);
    }
  }
}

TEST_F(MemoryTest, AlignmentZeroHandsOutTheHeapAddress) {
  alloc_alignment = 0;
  int error = -1;
  void* block = mem_acquire(100, &error);
  ASSERT_EQ(error, mem_ok);
  EXPECT_EQ(block, allocation_table[0].raw);
  mem_release(block, &error);
}

TEST_F(MemoryTest, TwentyFirstBlockIsUsableButNotRecorded) {
  std::vector<void*> blocks;
  int error = -1;
  for (int i = 0; i < allocation_table_size; ++i) {
    blocks.push_back(mem_acquire(16, &error));
    ASSERT_EQ(error, mem_ok);
  }
  // With alignment 0 the block's address is the heap's own, which std::free needs; an aligned
  // address may lie past it.
  alloc_alignment = 0;  // so the block can be freed by hand below
  void* extra = mem_acquire(16, &error);
  EXPECT_EQ(error, mem_table_full);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(allocation_count, allocation_table_size);

  mem_release(extra, &error);
  EXPECT_EQ(error, mem_not_in_table);
  // The block never entered the table, so it can only be freed by hand.
  std::free(extra);
}

TEST_F(MemoryTest, ReleaseKeepsOrderAndRefusesAddressesNotHeld) {
  int error = -1;
  void* a = mem_acquire(16, &error);
  void* b = mem_acquire(16, &error);
  void* c = mem_acquire(16, &error);
  mem_release(b, &error);
  EXPECT_EQ(error, mem_ok);
  // The later entry moves down, so c takes the slot b had.
  ASSERT_EQ(allocation_count, 2);
  EXPECT_EQ(allocation_table[0].aligned, a);
  EXPECT_EQ(allocation_table[1].aligned, c);
  mem_release(b, &error);
  EXPECT_EQ(error, mem_not_in_table);
  EXPECT_EQ(allocation_count, 2);
}

TEST_F(MemoryTest, SizesTheAllocatorCannotTakeAreHeapExhaustion) {
  // A negative size, one past the largest signed 32-bit value, and a product of about 2.8e14 that
  // still fits in 64 bits.
  for (std::int64_t size :
       {std::int64_t{-1}, std::int64_t{2147483648}, std::int64_t{65535} * 4294967295}) {
    int error = -1;
    EXPECT_EQ(mem_acquire(size, &error), nullptr);
    EXPECT_EQ(error, mem_heap_exhausted) << size;
  }
  EXPECT_EQ(allocation_count, 0);
}

TEST(MemMove, OverlappingMovesActAsIfThroughABuffer) {
  char text[] = "abcdefghij";
  // The target lies above the source, so a plain forward copy would reread bytes it had just
  // written and give "abababahij". The second move goes down, where a backward copy would fail
  // instead.
  mem_move(text + 2, text, 5);
  EXPECT_STREQ(text, "ababcdehij");
  mem_move(text, text + 3, 5);
  EXPECT_STREQ(text, "bcdehdehij");
}

}  // namespace
