#include <gtest/gtest.h>

#include "env/dos/memory.h"

namespace quelm {
namespace {

TEST(MemoryArena, AllocateFreeResizeAndLargest) {
  Machine m;
  MemoryArena a(m);
  a.reset(0x1000, 0x2000);  // one free block of 0FFFh paragraphs
  EXPECT_EQ(a.largest_free(), 0x0FFF);

  uint16_t s1 = 0, s2 = 0, largest = 0;
  ASSERT_EQ(a.allocate(0x100, s1, largest), 0);
  EXPECT_EQ(s1, 0x1001);
  ASSERT_EQ(a.allocate(0x100, s2, largest), 0);
  EXPECT_EQ(s2, 0x1102);
  EXPECT_EQ(a.largest_free(), 0x0FFF - 2 * 0x101);

  // 48h with FFFFh fails and reports the largest block.
  uint16_t s3 = 0;
  EXPECT_EQ(a.allocate(0xFFFF, s3, largest), dos_error::kInsufficientMemory);
  EXPECT_EQ(largest, a.largest_free());

  // Freeing the first leaves a hole that first fit reuses.
  ASSERT_EQ(a.free(s1), 0);
  EXPECT_EQ(a.free(s1), dos_error::kInvalidBlock);
  ASSERT_EQ(a.allocate(0x80, s3, largest), 0);
  EXPECT_EQ(s3, 0x1001);

  // Shrinking gives paragraphs back; growing takes only the following free block.
  ASSERT_EQ(a.resize(s2, 0x10, largest), 0);
  EXPECT_EQ(a.block_size(s2), 0x10);
  EXPECT_EQ(a.resize(s2, 0x2000, largest), dos_error::kInsufficientMemory);
  EXPECT_EQ(largest, 0x10 + 0xEED + 1);  // itself, the free block behind and its header
  ASSERT_EQ(a.resize(s2, 0x200, largest), 0);
  EXPECT_EQ(a.block_size(s2), 0x200);

  // Everything freed merges back into one block.
  ASSERT_EQ(a.free(s2), 0);
  ASSERT_EQ(a.free(s3), 0);
  EXPECT_EQ(a.largest_free(), 0x0FFF);
}

TEST(MemoryArena, UnknownSegmentsAreInvalid) {
  Machine m;
  MemoryArena a(m);
  a.reset(0x1000, 0x2000);
  uint16_t largest = 0;
  EXPECT_EQ(a.free(0x1234), dos_error::kInvalidBlock);
  EXPECT_EQ(a.resize(0x1234, 1, largest), dos_error::kInvalidBlock);
}

}  // namespace
}  // namespace quelm
