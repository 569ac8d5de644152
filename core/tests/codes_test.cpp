/*
 * Pins down the code tables and the walk over a record that relies on them. The first tests
 * compare table sizes and classes with independently written ranges and lists, and measure a few
 * codes from bytes in a segment. The CodeWalk tests then put whole records into the line record
 * buffer, step a cursor through them and compare the position of each code. A wrong size shifts
 * every later position, so the walks also catch errors that a single table entry would not reveal,
 * above all for codes whose length depends on the bytes or on their place in a procedure header.
 */
#include "core/codes.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/tests/fixture.h"

namespace quelm {
namespace {

// The code length of every expression-level code, by ranges.
TEST(CodeTable, ExpressionCodeLengths) {
  struct Range {
    int from, to, size;
  };
  // Both ends are inclusive and the ranges join without a gap from 02 to A3. A size counts the
  // code byte itself, so A3 with its 8 operand bytes is 9.
  const Range ranges[] = {{0x02, 0x05, 2}, {0x06, 0x89, 1}, {0x8A, 0x95, 3}, {0x96, 0x98, 4}, {0x99, 0x9B, 3},
                          {0x9C, 0x9E, 4}, {0x9F, 0xA2, 5}, {0xA3, 0xA3, 9}};
  for (const Range& r : ranges)
    for (int c = r.from; c <= r.to; ++c) EXPECT_EQ(kPrimaryCodes[c].size, r.size) << std::hex << c;
  // The 2 covers the prefix and the code after it; operands of the extended code come on top, so
  // 01 45 01 00 measures 4.
  EXPECT_EQ(kPrimaryCodes[code::kExtended].size, 2);
  // From the bytes: a string takes its length, 01 its extended code's operands.
  Machine machine;
  const Segment s = machine.segment(0x1000);
  // A string measures 2 + its length byte, here 2 + 3 = 5. A3 is laid down without operands
  // because its length follows from the code alone.
  const std::vector<std::vector<uint8_t>> codes = {{0xA4, 0x03, 'a', 'b', 'c'}, {0x01, 0x45, 0x01, 0x00},
                                                   {0x01, 0x2F}, {0x96, 0x01, 0x00, 0x02}, {0xA3}};
  const uint32_t lengths[] = {5, 4, 2, 4, 9};
  for (size_t i = 0; i < codes.size(); ++i) {
    for (size_t k = 0; k < codes[i].size(); ++k) s.set_byte(uint16_t(100 + k), codes[i][k]);
    EXPECT_EQ(code_length(s, 100), lengths[i]) << i;
  }
  EXPECT_TRUE(kPrimaryCodes[code::kPushString].variable);
  EXPECT_TRUE(kPrimaryCodes[code::kComment].variable);
}

TEST(CodeTable, ClassesAndUnusedCodes) {
  const std::vector<int> unused_primary = {0x0E, 0x0F, 0x10, 0x1A, 0x1B, 0x1C, 0x20, 0x21, 0x22,
                                           0xAD, 0xAE, 0xAF, 0xD2, 0xD3, 0xD4, 0xFD, 0xFE, 0xFF};
  for (int c = 0; c < 256; ++c) {
    const bool unused = std::find(unused_primary.begin(), unused_primary.end(), c) != unused_primary.end();
    // The order matters: codes such as 0E lie below A5 and would count as items if the unused list
    // were not asked first.
    const CodeClass want = unused ? CodeClass::kNotUsed
                           : c == 1 ? CodeClass::kPrefix
                           : c < 0xA5 ? CodeClass::kItem
                                      : CodeClass::kStructure;
    EXPECT_EQ(kPrimaryCodes[c].cls, want) << std::hex << c;
  }
  for (int c = 0; c < 256; ++c) {
    const bool unused = c == 0x0A || c == 0x0B || c == 0x0E || c == 0x0F || (c >= 0x27 && c <= 0x2E) || c > 0xB8;
    const CodeClass want = unused ? CodeClass::kNotUsed : c >= 0xA0 ? CodeClass::kCommand : CodeClass::kItem;
    EXPECT_EQ(kExtendedCodes[c].cls, want) << std::hex << c;
    // The size is checked for unused extended codes too: they still measure 2.
    const int operands = c == 0x45 || c == 0x48 ? 2 : c == 0xB3 ? 1 : 0;
    EXPECT_EQ(kExtendedCodes[c].size, 2 + operands) << std::hex << c;
  }
}

// Structure codes whose operand layouts are easy to get wrong.
TEST(CodeTable, StructureCodeSizes) {
  // These are the fixed parts. A procedure header is 8: code, name (2), skip link (2), chain link
  // (2) and parameter count (1); its parameters are codes of their own.
  const std::pair<uint8_t, int> sizes[] = {
      {code::kProc, 8},      {code::kFuncS, 8},    {code::kEndForR, 5},  {code::kExit, 4},
      {code::kRetry, 4},     {code::kLabel, 5},    {code::kGoto, 4},     {code::kExitWhenJump, 4},
      {code::kThenOneLine, 1}, {code::kThenJump, 3}, {code::kDimS, 4},   {code::kDimString, 3},
      {code::kEndData, 3},   {code::kUntilOneLine, 2}, {code::kImport, 3}, {code::kEndIf, 1},
      {code::kForStepOneLineR, 1}, {code::kEndForOneLineI, 2}, {code::kData, 1}, {code::kExternalCall, 1}};
  for (auto [c, size] : sizes) EXPECT_EQ(kPrimaryCodes[c].size, size) << std::hex << int(c);
}

class CodeWalk : public testing::CoreFixture {
 protected:
  // Walks the record at the line record buffer; returns the code positions
  // relative to the record and whether the walk ended exactly at its end.
  std::vector<int> walk(const std::vector<uint8_t>& record, bool& exact) {
    for (size_t i = 0; i < record.size(); ++i) ctx.program.set_byte(uint16_t(prog::kLineRecordBuffer + i), record[i]);
    CodeCursor c = record_codes(ctx.program, prog::kLineRecordBuffer);
    std::vector<int> starts;
    // A code that claims more bytes than the record has pushes the position past the end, which
    // stops the loop just as an exact finish does. Only the comparison after it tells the two
    // apart. One cursor serves the whole walk, since the length of D7, D8 and D9 depends on
    // whether a header came before.
    while (c.pos < c.end) {
      starts.push_back(int(c.pos - prog::kLineRecordBuffer));
      next_code(ctx.program, c);
    }
    exact = c.pos == c.end;
    return starts;
  }
};

TEST_F(CodeWalk, RecordsWalkToTheirEnd) {
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    std::vector<int> starts;
  };
  // In the PROC record the header runs from 3 to 10, the parameters start at 11, 14 and 17, and
  // the last one takes 4 bytes, which puts D8 at 21. Its chain head ends the record at 24, the
  // length byte 18h.
  const Case cases[] = {
      {"10 PRINT \"hi\"", {0x0A, 0x00, 0x0A, 0x7F, 0xA4, 0x02, 'h', 'i', 0x82, 0x87}, {3, 4, 8, 9}},
      // name, skip-link, chain-link, count 3; a, REF b#, c$(,); D8 and its chain head.
      {"PROC p(a, REF b#, c$(,)) CLOSED",
       {0x0A, 0x00, 0x18, 0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x03, 0x93, 0x06, 0x00, 0x9A, 0x0B, 0x00, 0x98, 0x10, 0x00,
        0x02, 0xD8, 0x00, 0x00},
       {3, 11, 14, 17, 21}},
      {"FUNC f# CLOSED without parameters",
       {0x0A, 0x00, 0x0E, 0xAB, 0x01, 0x00, 0, 0, 0, 0, 0x00, 0xD7, 0x00, 0x00}, {3, 11}},
      // D9 has no operand here; the file-name expression and CE follow.
      {"PROC e(x) EXTERNAL \"abc\"",
       {0x0A, 0x00, 0x15, 0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x93, 0x06, 0x00, 0xD9, 0xA4, 0x03, 'a', 'b', 'c', 0xCE},
       {3, 11, 14, 15, 20}},
      {"IMPORT a, b#(,)", {0x0A, 0x00, 0x0D, 0xC7, 0x00, 0x00, 0x93, 0x01, 0x00, 0x97, 0x06, 0x00, 0x02},
       {3, 6, 9}},
      // 14 code bytes: the length byte is 11h.
      {"20 IF x>0 THEN PRINT x",
       {0x14, 0x00, 0x11, 0xB0, 0x93, 0x01, 0x00, 0x07, 0x2C, 0x5F, 0xD7, 0x7F, 0x93, 0x01, 0x00, 0x80, 0x87},
       {3, 4, 7, 8, 9, 10, 11, 12, 15, 16}},
      {"multi-line IF: D8 carries a link", {0x0A, 0x00, 0x08, 0xB0, 0x09, 0xD8, 0x00, 0x00}, {3, 4, 5}},
      {"comment takes the rest of the record", {0x0A, 0x00, 0x09, 0x88, 0x00, 0xA4, 0xFF, 0x01, 0x00}, {3, 4}},
      {"RESTORE label, SETEXEC +, BYE", {0x0A, 0x00, 0x0C, 0x01, 0x45, 0x01, 0x00, 0x01, 0xB3, 0x01, 0x01, 0x01},
       {3, 7, 10}},
      {"constants", {0x0A, 0x00, 0x1B, 0x02, 0x05, 0x8A, 0x34, 0x12, 0xA0, 1, 2, 3, 4, 0x9F, 0, 0, 0x80, 0x3F,
                     0xA3, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
       {3, 5, 8, 13, 18}},
      {"one-line FOR with its back offset",
       {0x0A, 0x00, 0x0D, 0xB3, 0x01, 0x00, 0x09, 0x02, 0x0A, 0xF2, 0x89, 0xF4, 0x02}, {3, 6, 7, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    bool exact = false;
    const std::vector<int> starts = walk(c.record, exact);
    EXPECT_TRUE(exact) << c.what;
    EXPECT_EQ(starts, c.starts) << c.what;
  }
}

TEST_F(CodeWalk, HeaderTrailerDiffersFromThen) {
  // Inside a header D7 carries the chain head and D9 nothing; elsewhere D7 has
  // no operand and D9 a link.
  bool exact = false;
  EXPECT_EQ(walk({0x0A, 0x00, 0x0E, 0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x00, 0xD7, 0x00, 0x00}, exact),
            (std::vector<int>{3, 11}));
  EXPECT_TRUE(exact);
  // D9 at 5 takes a two-byte link here, so D7 follows at 8 and, being one byte long, leaves 88 at
  // 9.
  EXPECT_EQ(walk({0x0A, 0x00, 0x0A, 0xB0, 0x09, 0xD9, 0x00, 0x00, 0xD7, 0x88}, exact),
            (std::vector<int>{3, 4, 5, 8, 9}));
  EXPECT_TRUE(exact);
}

TEST_F(CodeWalk, DamagedRecordOvershoots) {
  bool exact = true;
  // The string claims 9 characters, so the walk goes to 3 + 2 + 9 = 14 in a record of 6 bytes.
  walk({0x0A, 0x00, 0x06, 0xA4, 0x09, 'a'}, exact);
  EXPECT_FALSE(exact);
  // The prefix at 3 is the last byte of the record but measures at least 2, so the walk ends
  // beyond 4. The byte read after it is left over from the record before.
  walk({0x0A, 0x00, 0x04, 0x01}, exact);
  EXPECT_FALSE(exact);
}

}  // namespace
}  // namespace quelm
