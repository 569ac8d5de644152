// The program store and the name table, on the bytes of the program segment.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/check.h"
#include "core/names.h"
#include "core/program.h"
#include "core/tests/fixture.h"

namespace quelm {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the program segment tests. The two snapshots let a test show that a refused or empty
// operation wrote nothing, by comparing bytes taken before and after it.
class Store : public testing::CoreFixture {
 protected:
  // Runs up to the program top, not just to the end of the name table, so a stray write into the
  // free bytes shows up as well.
  Bytes segment_state() const { return program_bytes(prog::kProgramArea, uint16_t(program_top(ctx) - prog::kProgramArea)); }
  Bytes header_state() const { return work_bytes(0, ws::kSharedFieldsEnd); }
};

TEST_F(Store, ClearedProgramIsTheEndRecordAndAnEmptyNameTable) {
  // The end record takes five bytes and carries number 10000 (0x2710, low byte first). The sixth
  // byte is the zero that ends the name table, and an empty table consists of it alone.
  EXPECT_EQ(program_bytes(876, 6), (Bytes{0x10, 0x27, 0x00, 0x01, 0x02, 0x00}));
  EXPECT_EQ(name_table_start(ctx), 881);
  EXPECT_EQ(name_table_end(ctx), 882);
  // The inputs of the accounting with 64 KB segments: Program 0 used,
  // 64638 free; Variables 0 used, 64182 free.
  EXPECT_EQ(name_table_start(ctx) - 876 - 5, 0);
  // The top of a 64 KB segment is 65520, 16 bytes below its end, so 65520 - 882 = 64638.
  EXPECT_EQ(program_top(ctx) - name_table_end(ctx), 64638);
  // The operand stack base is 1338, so the first term is -1. It cancels the one byte of the empty
  // name table, and the sum comes to exactly 0.
  EXPECT_EQ((operand_stack_base(ctx) - 1339) + (name_table_end(ctx) - name_table_start(ctx)) +
                (workspace_top(ctx) - variable_bottom(ctx)),
            0);
  EXPECT_EQ(variable_bottom(ctx) - operand_stack_base(ctx), 64182);
  EXPECT_EQ(status(), ws::kStatusModified | ws::kStatusCannotContinue);
  EXPECT_EQ(end_record(ctx), 876);
}

TEST_F(Store, TypedLineWithTwoNames) {
  // A reference is the offset of the name's kind byte from the start of the table. Byte 0 holds
  // the length of the first entry, so "a" gets 1; its entry takes 4 + 1 bytes, which puts "b" at
  // 6.
  EXPECT_EQ(add_name("a"), 1);
  EXPECT_EQ(add_name("b"), 6);
  // A cleared program already has both flags up, so they must go down first for the check after
  // the store to prove anything.
  clear_status();
  const Bytes record = {0x0A, 0x00, 0x0C, 0x93, 0x06, 0x00, 0x09, 0x2C, 0x34, 0x8D, 0x01, 0x00};
  ASSERT_EQ(store(record), StoreResult::kDone);
  Bytes want = record;
  // The end record follows the line, then the two name entries: length 5, kind 0, pointer 0 and
  // one letter each. A single zero closes the table.
  for (uint8_t b : {0x10, 0x27, 0x00, 0x01, 0x02, 0x05, 0x00, 0x00, 0x00, 0x61, 0x05, 0x00, 0x00, 0x00, 0x62, 0x00})
    want.push_back(b);
  EXPECT_EQ(program_bytes(876, uint16_t(want.size())), want);
  // 876 + 12 bytes of line + 5 bytes of end record = 893. The table adds 5 + 5 + 1 bytes and ends
  // at 904.
  EXPECT_EQ(name_table_start(ctx), 893);
  EXPECT_EQ(name_table_end(ctx), 904);
  EXPECT_EQ(status(), ws::kStatusModified | ws::kStatusCannotContinue);
  const FoundLine ten = find_line(ctx, 10);
  EXPECT_EQ(ten.record, 876);
  EXPECT_TRUE(ten.equal);
  EXPECT_EQ(ten.length, 12);
  // For a number that is absent, the search gives the first record with a higher number, which is
  // where the line would be inserted. Here that is the end record.
  const FoundLine eleven = find_line(ctx, 11);
  EXPECT_EQ(eleven.record, 888);
  EXPECT_FALSE(eleven.equal);
  EXPECT_EQ(find_name(ctx, "b"), 6);
  EXPECT_EQ(name_text(ctx, 1), "a");
  EXPECT_TRUE(check_program(ctx));
}

TEST_F(Store, NamesAreFoundByLengthAndBytesAndAddedWithoutFlags) {
  const uint16_t x = add_name("x");
  clear_status();
  EXPECT_EQ(add_name("x"), x);
  // "xy" must not match the entry "x" although it begins with it. It becomes a new entry at 6 and
  // takes 4 + 2 bytes, so "y" lands at 12.
  EXPECT_EQ(add_name("xy"), 6);
  EXPECT_EQ(add_name("y"), 12);
  EXPECT_EQ(find_name(ctx, "xy"), 6);
  // 0 can mean "not found" because the lowest reference is 1.
  EXPECT_EQ(find_name(ctx, "z"), 0);
  // Unlike a stored line, a new name leaves the status byte as it was.
  EXPECT_EQ(status(), 0);
  // The entry length is one byte and counts the 4 bytes before the text, so 251 characters give
  // 255 and 252 no longer fit.
  EXPECT_EQ(find_or_add_name(ctx, std::string(252, 'n')).status, StoreResult::kNameTooLong);
  EXPECT_EQ(find_or_add_name(ctx, "").status, StoreResult::kBadRecord);
  const std::string longest(251, 'n');
  const uint16_t ref = add_name(longest);
  EXPECT_EQ(ctx.program.byte(uint16_t(name_address(ctx, ref) - 1)), 255);
  EXPECT_EQ(name_text(ctx, ref), longest);
  EXPECT_TRUE(check_program(ctx));
}

// Lines are kept in number order whatever the order of storing. Lengths 4, 6 and 5 put the records
// at 876, 880 and 886 and the end record at 891.
TEST_F(Store, PlacesOfNewLines) {
  ASSERT_EQ(store(line(10, 6)), StoreResult::kDone);
  EXPECT_EQ(find_line(ctx, 5).record, 876);
  EXPECT_EQ(find_line(ctx, 9999).record, 882);
  EXPECT_TRUE(find_line(ctx, 9999).record == end_record(ctx));
  ASSERT_EQ(store(line(5, 4)), StoreResult::kDone);
  ASSERT_EQ(store(line(9999, 5)), StoreResult::kDone);
  EXPECT_EQ(line_number(ctx.program, 876), 5);
  EXPECT_EQ(line_number(ctx.program, 880), 10);
  EXPECT_EQ(line_number(ctx.program, 886), 9999);
  EXPECT_EQ(end_record(ctx), 891);
}

// A reference counts from the start of the name table, so it stays valid when the whole table
// shifts with the program. The test checks the shift, the unchanged bytes and the old references
// together.
TEST_F(Store, ReplacementsMoveWhatFollowsByTheDifference) {
  ASSERT_EQ(store(line(10, 8)), StoreResult::kDone);
  ASSERT_EQ(store(line(20, 8)), StoreResult::kDone);
  const uint16_t a = add_name("alpha");
  const uint16_t b = add_name("beta");
  struct Case {
    uint8_t length;
    int moved;
  };
  for (const Case c : {Case{5, -3}, Case{20, 15}, Case{20, 0}}) {
    const uint16_t names_before = name_table_start(ctx);
    const uint16_t end_before = name_table_end(ctx);
    const Bytes names = program_bytes(names_before, uint16_t(end_before - names_before));
    const Bytes line20 = program_bytes(find_line(ctx, 20).record, 8);
    clear_status();
    ASSERT_EQ(store(line(10, c.length, 'r')), StoreResult::kDone);
    EXPECT_EQ(name_table_start(ctx), names_before + c.moved) << int(c.length);
    EXPECT_EQ(name_table_end(ctx), end_before + c.moved);
    EXPECT_EQ(program_bytes(name_table_start(ctx), uint16_t(names.size())), names);
    EXPECT_EQ(program_bytes(uint16_t(876 + c.length), 8), line20);
    EXPECT_EQ(end_record(ctx), 876 + c.length + 8);
    EXPECT_EQ(name_text(ctx, a), "alpha");
    EXPECT_EQ(name_text(ctx, b), "beta");
    // Both flags go up even in the last case, where the length stays the same and nothing moves.
    EXPECT_EQ(status(), ws::kStatusModified | ws::kStatusCannotContinue);
  }
}

TEST_F(Store, DeleteRanges) {
  for (uint16_t n : {50, 150, 170, 250}) ASSERT_EQ(store(line(n, 6)), StoreResult::kDone);
  add_name("v");
  clear_status();
  const Bytes before = segment_state();
  EXPECT_FALSE(delete_range(ctx, 300, 400));
  EXPECT_FALSE(delete_range(ctx, 151, 169));
  EXPECT_EQ(segment_state(), before);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(delete_range(ctx, 100, 200));
  EXPECT_EQ(status(), ws::kStatusModified | ws::kStatusCannotContinue);
  EXPECT_EQ(line_number(ctx.program, 876), 50);
  EXPECT_EQ(line_number(ctx.program, 882), 250);
  EXPECT_EQ(end_record(ctx), 888);
  EXPECT_EQ(name_text(ctx, 1), "v");
  // The end record's number, 10000, lies just above the range, so it survives the deletion of
  // every line.
  EXPECT_TRUE(delete_range(ctx, 1, 9999));
  EXPECT_EQ(end_record(ctx), 876);
  EXPECT_EQ(name_table_start(ctx), 881);
}

TEST_F(Store, LineContainingAPosition) {
  ASSERT_EQ(store(line(10, 10)), StoreResult::kDone);  // 876..885
  ASSERT_EQ(store(line(20, 6)), StoreResult::kDone);   // 886..891, end record 892
  add_name("n");
  // A position equal to the start of the next record still counts as the line before it: 886 gives
  // 876, and only 887 gives 886. The first record also owns its own start. The end record at 892
  // follows the same rule, so 897, the first byte of the name table, still gives 892.
  const std::pair<uint16_t, uint16_t> cases[] = {{875, 0},   {876, 876}, {885, 876}, {886, 876},
                                                 {887, 886}, {892, 886}, {893, 892}, {896, 892},
                                                 {897, 892}, {898, 0},   {900, 0}};
  for (auto [pos, record] : cases) EXPECT_EQ(line_containing(ctx, pos), record) << pos;
  // The area test is stricter than the line lookup: it ends with the last byte of the end record,
  // 892 + 5 - 1 = 896.
  EXPECT_TRUE(in_program_area(ctx, 896));
  EXPECT_FALSE(in_program_area(ctx, 897));
}

TEST_F(Store, ProtectedNumbersAreWalkedToTheEndRecord) {
  // Lines 10010 and 10020 as a bound program carries them.
  ASSERT_EQ(store(line(10010, 5)), StoreResult::kDone);
  ASSERT_EQ(store(line(10020, 5)), StoreResult::kDone);
  // These numbers exceed the end record's own 10000, so number order alone cannot end the walk.
  EXPECT_EQ(find_line(ctx, 10020).record, 881);
  // Every record, the end record included, has a number below 15000. The walk must still stop at
  // the end record rather than run on into the name table.
  EXPECT_EQ(find_line(ctx, 15000).record, end_record(ctx));
  EXPECT_FALSE(find_line(ctx, 15000).equal);
  EXPECT_EQ(find_line(ctx, 10000).record, 876);
  EXPECT_EQ(line_containing(ctx, 890), 886);
}

// 2 KB program segment: top 2032, 1150 bytes free when empty.
class FullSegment : public Store {
 protected:
  // Fills the segment with lines until at most 255 bytes are free; returns
  // the free space F.
  int fill() {
    // 128 paragraphs of 16 bytes make 2048, and the top lies 16 lower at 2032.
    start(128, 128);
    EXPECT_EQ(program_top(ctx) - name_table_end(ctx), 1150);
    while (program_top(ctx) - name_table_end(ctx) > 255) EXPECT_EQ(store(line(next_++, 200)), StoreResult::kDone);
    // Lines of 200 bytes take the free space from 1150 through 950, 750, 550 and 350 to 150. At
    // 255 or less it fits the one-byte length the tests then build records with.
    return program_top(ctx) - name_table_end(ctx);
  }
  // Left at the first unused line number after filling, so that a further store inserts a line
  // instead of replacing one.
  uint16_t next_ = 1;
};

TEST_F(FullSegment, RecordOfTheFreeSpaceIsRefusedOneByteLessIsStored) {
  const int free = fill();
  const Bytes before = segment_state();
  const Bytes header = header_state();
  // At least one byte must stay free. With 150 free, a record of 150 is refused and one of 149 is
  // stored.
  EXPECT_EQ(store(line(next_, uint8_t(free))), StoreResult::kProgramTooBig);
  // The name costs 4 bytes besides its text, so free - 4 characters ask for exactly the free space
  // and meet the same limit.
  EXPECT_EQ(find_or_add_name(ctx, std::string(size_t(free - 4), 'z')).status, StoreResult::kProgramTooBig);
  // Two refusals must leave both snapshots as they were, including the bytes above the name table.
  EXPECT_EQ(segment_state(), before);
  EXPECT_EQ(header_state(), header);
  EXPECT_EQ(store(line(next_, uint8_t(free - 1))), StoreResult::kDone);
  EXPECT_EQ(program_top(ctx) - name_table_end(ctx), 1);
  EXPECT_TRUE(check_program(ctx));
}

TEST_F(FullSegment, NameOfFreeSpaceLessFiveFits) {
  const int free = fill();
  // Takes free - 5 + 4 bytes and leaves one, so even a one-letter name, which needs 5, is refused
  // next.
  EXPECT_EQ(find_or_add_name(ctx, std::string(size_t(free - 5), 'z')).status, StoreResult::kDone);
  EXPECT_EQ(program_top(ctx) - name_table_end(ctx), 1);
  EXPECT_EQ(find_or_add_name(ctx, "y").status, StoreResult::kProgramTooBig);
  EXPECT_TRUE(check_program(ctx));
}

// Random stores, deletes and new names against a plain model, in a large
// segment and in one that fills up.
TEST_F(Store, RandomEditsAgreeWithAPlainModel) {
  for (uint16_t paragraphs : {4096, 128}) {
    start(paragraphs, 4096);
    // The seed is the segment size, so a failing step number can be reached again on the next run.
    std::mt19937 rng(paragraphs);
    std::map<uint16_t, Bytes> lines;
    std::map<std::string, uint16_t> refs;
    std::vector<std::string> order;
    for (int step = 0; step < 3000; ++step) {
      clear_status();
      // Half of the steps store a line, a quarter delete a range and a quarter look up or add a
      // name.
      const uint32_t op = rng() % 8;
      const uint16_t free = uint16_t(program_top(ctx) - name_table_end(ctx));
      bool program_changed = false;
      if (op < 4) {
        // Three of the four store operations draw from 1 to 300, which makes replacements
        // frequent; the other one covers the whole range of numbers.
        const uint16_t n = uint16_t(1 + rng() % (op == 0 ? 9999 : 300));
        const Bytes record = line(n, uint8_t(4 + rng() % 60), uint8_t(step));
        const int old = lines.count(n) ? int(lines[n].size()) : 0;
        const int d = int(record.size()) - old;
        // Only the growth counts. Replacing 20 bytes by 30 needs more than 10 free, while a line
        // of the same or smaller length fits even in a full segment.
        const bool fits = d <= 0 || d < free;
        ASSERT_EQ(store(record), fits ? StoreResult::kDone : StoreResult::kProgramTooBig) << step;
        if (fits) lines[n] = record;
        program_changed = fits;
      } else if (op < 6) {
        uint16_t a = uint16_t(1 + rng() % 400), b = uint16_t(1 + rng() % 400);
        if (a > b) std::swap(a, b);
        // lower_bound and upper_bound make the model's range include both ends, as the deletion
        // does.
        const auto first = lines.lower_bound(a), last = lines.upper_bound(b);
        program_changed = first != last;
        lines.erase(first, last);
        EXPECT_EQ(delete_range(ctx, a, b), program_changed) << step;
      } else {
        std::string name(1 + rng() % 12, 'a');
        // Three letters keep the short names few, so many draws hit a name that already exists.
        for (char& c : name) c = char('a' + rng() % 3);
        const NameResult r = find_or_add_name(ctx, name);
        // A known name must be found even when there is no room for a new one, so this case comes
        // before the one on free space.
        if (refs.count(name)) {
          EXPECT_EQ(r.ref, refs[name]);
        } else if (name.size() + 4 < free) {
          ASSERT_EQ(r.status, StoreResult::kDone);
          refs[name] = r.ref;
          // Entries are only ever appended, and deleting lines drops none, so the order of adding
          // gives the layout of the table.
          order.push_back(name);
        } else {
          EXPECT_EQ(r.status, StoreResult::kProgramTooBig);
        }
      }
      // Names, refused stores and empty deletions must leave the status at 0.
      EXPECT_EQ(status(), program_changed ? ws::kStatusModified | ws::kStatusCannotContinue : 0) << step;

      // The bytes: the records in order, the end record, the names.
      uint16_t r = prog::kProgramArea;
      for (const auto& [n, record] : lines) {
        ASSERT_EQ(program_bytes(r, uint16_t(record.size())), record) << step;
        r = uint16_t(r + record.size());
      }
      ASSERT_EQ(end_record(ctx), r);
      ASSERT_EQ(name_table_start(ctx), r + 5);
      uint16_t at = name_table_start(ctx);
      for (const std::string& name : order) {
        // The length byte of an entry comes first, so its reference is one more than the entry's
        // offset in the table.
        ASSERT_EQ(at + 1 - name_table_start(ctx), refs[name]);
        ASSERT_EQ(name_text(ctx, refs[name]), name);
        at = uint16_t(at + name.size() + 4);
      }
      ASSERT_EQ(name_table_end(ctx), at + 1);
      ASSERT_TRUE(check_program(ctx)) << step;
    }
  }
}

}  // namespace
}  // namespace quelm
