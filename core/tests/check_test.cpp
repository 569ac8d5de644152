// The program-area check on areas as a save file brings them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check.h"
#include "core/program.h"
#include "core/tests/fixture.h"

namespace quelm {
namespace {

using Bytes = std::vector<uint8_t>;

// A line record numbered n with these codes; the length byte is computed.
Bytes rec(uint16_t n, const Bytes& codes) {
  // The length counts the three header bytes as well, and the number is stored low byte first:
  // rec(10, {0x89}) gives 0A 00 04 89.
  Bytes r = {uint8_t(n), uint8_t(n >> 8), uint8_t(3 + codes.size())};
  r.insert(r.end(), codes.begin(), codes.end());
  return r;
}

// Areas are written straight into the program segment, while the name table positions in the
// workspace header stay as start-up left them. That works because check_program_area takes the top
// and both lengths as arguments, so a test can also pass lengths that contradict the bytes.
class Check : public testing::CoreFixture {
 protected:
  // Lays out the area: the line bytes, the end record, name records for
  // `names` (a = 1, b = 6 for the usual pair) and the zero; returns L1, L2.
  std::pair<uint16_t, uint16_t> lay(const Bytes& lines, const std::vector<std::string>& names) {
    Bytes area = lines;
    area.insert(area.end(), std::begin(kEndRecord), std::end(kEndRecord));
    // Taken after the end record and before the names, so L1 is the offset of the name table from
    // 876. With one record of 4 bytes it is 4 + 5 = 9.
    const uint16_t l1 = uint16_t(area.size());
    for (const std::string& n : names) {
      // A name operand is the record's offset in the table plus 1. Each one-letter name takes 4 +
      // 1 = 5 bytes, so a is 1, b is 6 and the closing zero is at 11.
      area.push_back(uint8_t(n.size() + 4));
      area.insert(area.end(), {0, 0, 0});
      area.insert(area.end(), n.begin(), n.end());
    }
    area.push_back(0);
    for (size_t i = 0; i < area.size(); ++i) ctx.program.set_byte(uint16_t(prog::kProgramArea + i), area[i]);
    return {l1, uint16_t(area.size())};
  }
  bool accepts(const Bytes& lines, bool protected_form = false) {
    const auto [l1, l2] = lay(lines, {"a", "b"});
    return check_program_area(ctx.program, program_top(ctx), l1, l2, protected_form);
  }
};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(Check, AcceptedAreas) {
  struct Case {
    const char* what;
    Bytes lines;
    bool protected_form;
  };
  // Back offsets count from the offset byte itself: in the LOOP record the operand 02 is at 5, and
  // 5 - 2 = 3 is the first code. In the AND THEN record four bytes follow the skip operand, so 4
  // lands on the record end. Code 0E passes although the code table classes it as not used.
  const Case cases[] = {
      {"empty program", {}, false},
      {"10 a:=b+1", rec(10, {0x93, 0x06, 0x00, 0x09, 0x2C, 0x34, 0x8D, 0x01, 0x00}), false},
      {"PRINT and a comment holding any byte",
       join({rec(10, {0x7F, 0xA4, 0x02, 'h', 'i', 0x82, 0x87}), rec(20, {0x00, 0xFD, 0xFF, 0x01, 0x00}),
             rec(30, {0x88})}),
       false},
      {"constants whose operands hold FD..FF", rec(10, {0xA3, 0xFF, 0xFE, 0xFD, 0, 0, 0, 0xF0, 0x3F, 0x8D, 1, 0}),
       false},
      {"CLOSED PROC, ENDPROC without a name",
       join({rec(10, {0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x02, 0x93, 0x06, 0x00, 0x9D, 0x01, 0x00, 0x02, 0xD8, 0, 0}),
             rec(20, {0xB9, 0x00, 0x00})}),
       false},
      {"EXTERNAL PROC",
       rec(10, {0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x99, 0x06, 0x00, 0xD9, 0xA4, 0x01, 'f', 0xCE}), false},
      {"FUNC without parameters, IMPORT",
       join({rec(10, {0xAA, 0x01, 0x00, 0, 0, 0, 0, 0x00, 0xD7, 0, 0}), rec(20, {0xC7, 0, 0, 0x93, 0x06, 0x00}),
             rec(30, {0xBA, 0x01, 0x00})}),
       false},
      {"one-line FOR: back to the first code after F2",
       rec(10, {0xB3, 0x01, 0x00, 0x09, 0x02, 0x0A, 0xF2, 0x89, 0xF4, 0x02}), false},
      {"one-line LOOP: back to the first code", rec(10, {0x89, 0xF5, 0x02}), false},
      {"AND THEN: skip to the record end",
       rec(10, {0x94, 0x01, 0x00, 0x04, 0x04, 0x94, 0x06, 0x00, 0x75}), false},
      {"NEXT without a name, unused code 0E", join({rec(10, {0xC2, 0, 0, 0, 0}), rec(20, {0x0E})}), false},
      {"extended codes with operands", rec(10, {0x01, 0x45, 0x06, 0x00, 0x01, 0x48, 0x01, 0x00, 0x01, 0x02}), false},
      {"protected form", join({rec(10010, {0x89}), rec(10020, {0x89})}), true},
      {"numbers 1 and 9999", join({rec(1, {0x89}), rec(9999, {0x89})}), false},
  };
  for (const Case& c : cases) EXPECT_TRUE(accepts(c.lines, c.protected_form)) << c.what;
}

TEST_F(Check, RefusedAreas) {
  struct Case {
    const char* what;
    Bytes lines;
    bool protected_form;
  };
  // Length 9 on a record of 4 bytes swallows the end record, so the walk would land in the name
  // table. Name operand 02 points into the record of a, and 0B at the closing zero. F5 03 leads to
  // 5 - 3 = 2, inside the record header. Number 20000 is tried with the protected flag set, so
  // that its range is what refuses it.
  const Case cases[] = {
      {"length 3", {0x0A, 0x00, 0x03}, false},
      {"record over the end record", {0x0A, 0x00, 0x09, 0x89}, false},
      {"numbers descending", join({rec(20, {0x89}), rec(10, {0x89})}), false},
      {"numbers repeated", join({rec(10, {0x89}), rec(10, {0x89})}), false},
      {"number 0", rec(0, {0x89}), false},
      {"number 10000", rec(10000, {0x89}), false},
      {"protected number without the flag", rec(10010, {0x89}), false},
      {"number 20000 in the protected form", rec(20000, {0x89}), true},
      {"code FD", rec(10, {0xFD}), false},
      {"code FF", rec(10, {0x89, 0xFF}), false},
      {"extended B9", rec(10, {0x01, 0xB9}), false},
      {"return to the command loop", rec(10, {0x01, 0x00}), false},
      {"command RUN", rec(10, {0x01, 0xAF}), false},
      {"SETEXEC", rec(10, {0x01, 0xB3, 0x01}), false},
      {"prefix without its code", rec(10, {0x89, 0x01}), false},
      {"string beyond the record", rec(10, {0xA4, 0x05, 'a', 'b'}), false},
      {"operand beyond the record", rec(10, {0x8A, 0x01}), false},
      {"header missing a parameter", rec(10, {0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x02, 0x93, 0x06, 0x00, 0xD7, 0, 0}),
       false},
      {"header with a parameter too many",
       rec(10, {0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x00, 0x93, 0x06, 0x00, 0xD7, 0, 0}), false},
      {"header without a trailer", rec(10, {0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x93, 0x06, 0x00}), false},
      {"header parameter that is no parameter code",
       rec(10, {0xA9, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x8D, 0x06, 0x00, 0xD7, 0, 0}), false},
      {"name operand inside a record", rec(10, {0x93, 0x02, 0x00}), false},
      {"name operand beyond the table", rec(10, {0x93, 0x0B, 0x00}), false},
      {"name 0 in a variable code", rec(10, {0x93, 0x00, 0x00}), false},
      {"name 0 in RESTORE label", rec(10, {0x01, 0x45, 0x00, 0x00}), false},
      {"back before the first code", rec(10, {0x89, 0xF5, 0x03}), false},
      {"skip past the record end", rec(10, {0x94, 0x01, 0x00, 0x04, 0x06, 0x94, 0x06, 0x00, 0x75}), false},
  };
  for (const Case& c : cases) EXPECT_FALSE(accepts(c.lines, c.protected_form)) << c.what;
}

TEST_F(Check, RefusedLayouts) {
  const Segment& s = ctx.program;
  const uint16_t top = program_top(ctx);
  // L1 is 9 and L2 is 9 + 5 + 5 + 1 = 20. The accepted call comes first to show that the refusals
  // after it come from the argument each one changes.
  auto [l1, l2] = lay(rec(10, {0x89}), {"a", "b"});
  EXPECT_TRUE(check_program_area(s, top, l1, l2, false));
  EXPECT_FALSE(check_program_area(s, top, l1, l1, false));           // L2 = L1
  EXPECT_FALSE(check_program_area(s, top, 4, l2, false));            // L1 below the end record
  EXPECT_FALSE(check_program_area(s, top, uint16_t(l1 - 1), l2, false));  // end record misplaced
  // The area fills 876 to 895, so a top of 895 is too low and 896 is just enough.
  EXPECT_FALSE(check_program_area(s, uint16_t(876 + l2 - 1), l1, l2, false));  // past the top
  EXPECT_TRUE(check_program_area(s, uint16_t(876 + l2), l1, l2, false));
  EXPECT_FALSE(check_program_area(s, top, l1, uint16_t(l2 - 1), false));  // no terminating zero
  // The damage stays in the segment, so this follows the checks that need a whole end record; the
  // loop below lays the area afresh.
  ctx.program.set_byte(uint16_t(876 + l1 - 1), 0x03);                    // end record damaged
  EXPECT_FALSE(check_program_area(s, top, l1, l2, false));

  struct Names {
    const char* what;
    Bytes table;
  };
  // A name needs a character, so 5 is the smallest length. Length 7 steps over the end of a 6-byte
  // table. In the last table the walk meets a zero at offset 5, while L2 puts the closing one at
  // 11.
  const Names tables[] = {
      {"name record of length 4", {0x04, 0, 0, 0, 0x05, 0, 0, 0, 'a', 0}},
      {"name record over the zero", {0x07, 0, 0, 0, 'a', 0}},
      {"zero inside the table", {0x05, 0, 0, 0, 'a', 0, 0x05, 0, 0, 0, 'b', 0}},
  };
  for (const Names& n : tables) {
    // Only L1 matters here: the raw table overwrites the single zero that lay puts down, and the
    // check gets an L2 computed from the raw table's size.
    std::tie(l1, l2) = lay(rec(10, {0x89}), {});
    for (size_t i = 0; i < n.table.size(); ++i) ctx.program.set_byte(uint16_t(876 + l1 + i), n.table[i]);
    EXPECT_FALSE(check_program_area(s, top, l1, uint16_t(l1 + n.table.size()), false)) << n.what;
  }
}

}  // namespace
}  // namespace quelm
