/*
 * Checks the free-space figures, their fixed-width output and the checks that refuse a change for
 * lack of room. The memory tests build a small arena with both segments at their minimum of 2048
 * bytes, so that the expected numbers can be worked out by hand. Failures are thrown as
 * exceptions, and the tests turn them back into numbers to compare.
 */
#include "core/free_space.h"

#include <gtest/gtest.h>

#include <string>

#include "env/startup.h"
#include "errors/failure.h"

namespace quelm {
namespace {

TEST(FreeSpace, EmptySegmentsAndTheMemoryTakenSinceStart) {
  Machine m;
  MemoryArena arena(m);
  arena.reset(0x1000, 0x3000);
  Context ctx;
  ASSERT_TRUE(allocate_segments(m, arena, 2 * 64, 2 * 64, ctx));  // both at their minimum
  // Taken after the segments are allocated, so that they do not count as used in the third figure;
  // a later allocation is measured against this value.
  const uint16_t at_start = arena.largest_free();
  FreeSpace f = measure_free_space(ctx, arena, at_start);
  EXPECT_EQ(f.program.used, 0);
  EXPECT_EQ(f.program.free, 2048 - 16 - 876 - 5 - 1);  // the name table's zero byte
  EXPECT_EQ(f.variables.used, 0);
  EXPECT_EQ(f.variables.free, 2048 - 16 - 1338);
  EXPECT_EQ(f.other.used, 0);
  EXPECT_EQ(f.other.free, at_start * 16 - 1584);

  // A block taken since start-up (a module, say) counts as used.
  uint16_t block, largest;
  // The arena spends one paragraph more than was asked for, so 0x100 paragraphs cost 0x101, or
  // 4112 bytes.
  ASSERT_EQ(arena.allocate(0x100, block, largest), 0);
  f = measure_free_space(ctx, arena, at_start);
  EXPECT_EQ(f.other.used, (0x100 + 1) * 16);
  EXPECT_EQ(f.other.free, (at_start - 0x101) * 16 - 1584);
}

// Each number is right-aligned in seven columns, with no separator: two seven-digit numbers run
// together.
TEST(FreeSpace, SizeLineColumns) {
  struct Case {
    SpaceLine line;
    const char* text;
  } cases[] = {
      {{0, 1150}, "      0   1150"},
      {{65535, 7}, "  65535      7"},
      {{-16, 0}, "    -16      0"},
      {{1234567, 9999999}, "12345679999999"},
  };
  for (const Case& c : cases) {
    char out[kSpaceLineWidth];
    format_space_line(c.line, out);
    // The length is passed because the formatter's output is not taken to end in a zero byte.
    EXPECT_EQ(std::string(out, kSpaceLineWidth), c.text);
  }
}

// Runs a check that reports by throwing and returns the failure's number, or 0 when it returned
// normally.
int error_of(void (*check)(const Context&, uint32_t), const Context& ctx, uint32_t value) {
  try {
    check(ctx, value);
  } catch (const Failure& f) {
    return f.number;
  }
  return 0;
}

TEST(FreeSpace, RoomChecksStopAtTheTops) {
  Machine m;
  MemoryArena arena(m);
  arena.reset(0x1000, 0x3000);
  Context ctx;
  ASSERT_TRUE(allocate_segments(m, arena, 2 * 64, 2 * 64, ctx));
  // 882 is the 876 + 5 + 1 of the first test, which leaves 1150. A request must stay below that:
  // 1149 passes and 1150 is refused.
  const uint32_t left = 2048 - 16 - 882;  // name table end to the program segment top
  EXPECT_TRUE(program_room(ctx, left - 1));
  EXPECT_FALSE(program_room(ctx, left));
  EXPECT_EQ(error_of(ensure_program_room, ctx, left - 1), 0);
  EXPECT_EQ(error_of(ensure_program_room, ctx, left), 14);
  const uint32_t bottom = 2048 - 16;  // the variable area bottom of an empty workspace
  EXPECT_EQ(error_of(ensure_stack_room, ctx, bottom - 1), 0);
  EXPECT_EQ(error_of(ensure_stack_room, ctx, bottom), 52);
  // Cut to 16 bits this value would be 0 and pass, so the check has to compare all 32 bits.
  EXPECT_EQ(error_of(ensure_stack_room, ctx, 0x10000), 52);
}

TEST(FreeSpace, RefusedChangesRaiseTheirErrors) {
  struct Case {
    StoreResult result;
    int error;  // -1: returns
  } cases[] = {
      {StoreResult::kDone, -1},
      {StoreResult::kProgramTooBig, 14},
      {StoreResult::kNameTooLong, 103},
  };
  for (const Case& c : cases) {
    // Stays -1 when nothing is thrown, which is what the kDone row expects.
    int raised = -1;
    try {
      raise_store_failure(c.result);
    } catch (const Failure& f) {
      raised = f.number;
      EXPECT_EQ(f.kind, FailureKind::kRaise);
    }
    EXPECT_EQ(raised, c.error);
  }
}

}  // namespace
}  // namespace quelm
