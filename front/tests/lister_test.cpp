// The lister over hand-built records, and the indentation walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "core/workspace.h"
#include "errors/failure.h"
#include "front/indentation.h"
#include "front/lister.h"
#include "front/tests/table_fixture.h"

namespace quelm {
namespace {

// One-letter names entered in this order get the references 1, 6, 11, ...
// (a one-letter name's record is 5 bytes).
constexpr const char* kNames[] = {"a", "b", "c", "i", "n", "p", "x", "s", "f", "greet", "lab"};
// Their references, low byte first in the records below.
enum : uint8_t { A = 0x01, B = 0x06, C = 0x0B, I = 0x10, N = 0x15, P = 0x1A, X = 0x1F, S = 0x24, F = 0x29,
                 // A name record takes 4 bytes besides its letters. "greet" therefore takes 9, and
                 // "lab" follows at 2Eh + 9 = 37h. All references fit in one byte, so the records
                 // below write the high byte as 0.
                 GREET = 0x2E, LAB = 0x37 };

// Gives each test its own machine, tables and name table, and lists records written directly as
// codes, without the tokenizer. A record written by hand names its variables through the constants
// above, so those hold just as long as SetUp enters the names in the order of kNames.
class ListerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = tables.line_context(machine);
    for (const char* n : kNames) find_or_add_name(ctx, n);
  }

  // Puts the codes as a record numbered 10 into the line record buffer and lists it.
  std::string list(const std::vector<uint8_t>& codes) {
    // The record is a number word, a length byte and the codes. The length includes these three
    // header bytes, so the single code 88h gives length 4, and a test may pass at most 252 codes.
    Segment& p = ctx.program;
    uint16_t at = prog::kLineRecordBuffer;
    p.set_word(at, 10);
    p.set_byte(uint16_t(at + 2), uint8_t(codes.size() + 3));
    for (size_t i = 0; i < codes.size(); ++i) p.set_byte(uint16_t(at + 3 + i), codes[i]);
    std::span<const uint8_t> text = lister.list_line(at);
    return std::string(text.begin(), text.end());
  }
  // The error number a listing fails with, 0 when it succeeds.
  int list_error(const std::vector<uint8_t>& codes) {
    // Turns a Failure into its number, so that a table of cases can go on after a record that
    // fails. Other exceptions pass through and end the test.
    try {
      list(codes);
    } catch (const Failure& f) {
      return f.number;
    }
    return 0;
  }
  // The code A3h and the eight bytes of the double as the host stores them. Records hold the low
  // byte first, as in -2.5 written out below as six zeros, 04h, C0h, so this needs a little-endian
  // host.
  static std::vector<uint8_t> real(double v) {
    std::vector<uint8_t> b{0xA3};
    uint8_t bytes[8];
    std::memcpy(bytes, &v, 8);
    b.insert(b.end(), bytes, bytes + 8);
    return b;
  }

  // Members are built in this order, and the lister is given ctx before SetUp fills it. Keep ctx
  // above lister and assign to this same object.
  testing::Tables tables;
  Machine machine;
  Context ctx;
  Lister lister{ctx};
};

struct Case {
  std::vector<uint8_t> codes;
  const char* text;
};

// Compares whole texts, including the blank left behind THEN, DO, OF or a bare PRINT. An added
// code needs a row here that shows its text in context.
TEST_F(ListerTest, RecordsListInTheirNormalForm) {
  // Expressions are stored operands first. In 02 02, 02 03, 33, 7E, 3A, 2C, 8D x the values 2 and
  // 3 come first, 33 negates the 3, 7E puts parentheses around it, 3A multiplies, 2C adds no text
  // and 8D assigns: "x:=2*(-3)". The text order can thus differ from the code order: the target x
  // comes last but is listed first, and REPEAT is expected in front although E7h follows the
  // statements.
  const Case cases[] = {
      {{0x7F, 0xA4, 0x02, 'h', 'i', 0x82, 0x87}, "PRINT \"hi\""},
      {{0x88}, ""},
      {{0x00, ' ', 'n', 'o', 't', 'e'}, "// note"},
      {{0x7F, 0x09, 0x81, 0x87, 0x00, ' ', 'n', 'o', 't', 'e'}, "PRINT 1 // note"},
      {{0xB1, 0x93, X, 0, 0x02, 3, 0x2C, 0x56, 0xE9, 0x99, X, 0, 0x09, 0x2C, 0x27, 0xEA, 0x0F}, "WHILE x<3 DO x:+1"},
      {{0xB3, I, 0, 0x09, 0x02, 3, 0xF2, 0x7F, 0x94, I, 0, 0x81, 0x87, 0xF4, 0x07}, "FOR i#:=1 TO 3 DO PRINT i#"},
      {{0xB0, 0x93, A, 0, 0x02, 5, 0x2C, 0x59, 0xD8, 0, 0}, "IF a=5 THEN "},
      {{0xCD, 0x09, 0xA3, 0, 0, 0, 0, 0, 0, 0x04, 0xC0, 0x03, 'x', 0x6B, 0xFC, 0, 0}, "DATA 1,-2.5,\"x\",TRUE"},
      {{0x09, 0x8D, A, 0}, "a:=1"},
      {{0x7F, 0x93, A, 0, 0x80, 0x83, 0x93, B, 0, 0x80, 0x84, 0x93, C, 0, 0x80, 0x87}, "PRINT a;b,c"},
      {{0x7F, 0x03, 'a', 0x82, 0x87}, "PRINT \"a\""},
      {{0x7F, 0x87}, "PRINT "},
      {{0x7F, 0x93, A, 0, 0x80, 0x85}, "PRINT a;"},
      {{0x02, 2, 0x02, 3, 0x33, 0x7E, 0x3A, 0x2C, 0x8D, X, 0}, "x:=2*(-3)"},
      {{0x93, A, 0, 0x93, B, 0, 0x34, 0x7E, 0x93, C, 0, 0x39, 0x8D, X, 0}, "x:=(a+b)*c"},
      {{0xA1, 0xFF, 0, 0, 0, 0x2C, 0x8D, X, 0}, "x:=$FF"},
      {{0xA1, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x8D, X, 0}, "x:=$FFFFFFFF"},
      {{0xA2, 0x05, 0, 0, 0, 0x8E, X, 0}, "x#:=%101"},
      {{0xA1, 0, 0, 0, 0, 0x8E, X, 0}, "x#:=$0"},
      {{0x8A, 0x00, 0x80, 0x8E, X, 0}, "x#:=-32768"},
      {{0xA0, 0x00, 0x00, 0x00, 0x80, 0x8E, X, 0}, "x#:=-2147483648"},
      {{0x09, 0x8D, A, 0, 0x02, 2, 0x8D, B, 0, 0x8B, P, 0}, "a:=1; b:=2; p"},
      {{0x8C, P, 0, 0x09, 0x0C, 0x99, X, 0, 0x11, 0x23, 0x09, 0x8D, A, 0}, "p(1,x); a:=1"},
      {{0xA9, GREET, 0, 0, 0, 0, 0, 0x01, 0x95, N, 0, 0xD7, 0, 0}, "PROC greet(n$) "},
      {{0xB9, GREET, 0}, "ENDPROC greet"},
      {{0xB9, 0, 0}, "ENDPROC"},
      {{0x7F, 0xA4, 0x03, 'h', 'i', ' ', 0x82, 0x83, 0x95, N, 0, 0x82, 0x87}, "PRINT \"hi \";n$"},
      {{0xA4, 0x03, 'A', 13, 'B', 0x8F, S, 0}, "s$:=\"A\"13\"B\""},
      {{0xA4, 0x02, 'A', 13, 0x8F, S, 0}, "s$:=\"A\"13\"\""},
      {{0xA4, 0x03, 'a', '"', 'b', 0x8F, S, 0}, "s$:=\"a\"\"b\""},
      {{0x0A, 0x8F, S, 0}, "s$:=\"\""},
      {{0x02, 10, 0xF9, 0xF6, A, 0, 1, 0x02, 2, 0xF9, 0x02, 3, 0xF9, 0x02, 5, 0xF8, B, 0, 2},
       "DIM a(10), b$(2,3) OF 5"},
      {{0x09, 0x02, 10, 0xFA, 0xF7, A, 0, 1}, "DIM a#(1:10)"},
      {{0x02, 20, 0xFB, S, 0}, "DIM s$ OF 20"},
      {{0x7F, 0x95, A, 0, 0x02, 2, 0x02, 3, 0x73, 0x82, 0x87}, "PRINT a$(2:3)"},
      {{0x7F, 0x95, A, 0, 0x02, 3, 0x71, 0x82, 0x87}, "PRINT a$(:3)"},
      {{0x7F, 0x95, A, 0, 0x02, 2, 0x72, 0x82, 0x87}, "PRINT a$(2:)"},
      {{0x7F, 0x95, A, 0, 0x02, 2, 0x74, 0x82, 0x87}, "PRINT a$(:2:)"},
      {{0x9B, A, 0, 0x02, 2, 0x02, 3, 0x79, 0x03, 'x', 0x26}, "a$(2:3):=\"x\""},
      {{0x9B, A, 0, 0x02, 3, 0x77, 0x03, 'x', 0x26}, "a$(:3):=\"x\""},
      {{0x9B, A, 0, 0x02, 2, 0x78, 0x03, 'x', 0x26}, "a$(2:):=\"x\""},
      {{0x9B, A, 0, 0x02, 2, 0x7A, 0x03, 'x', 0x26}, "a$(:2:):=\"x\""},
      {{0x03, 'a', 0x03, 'b', 0x36, 0x7E, 0x09, 0x01, 0x20, 0x8F, S, 0}, "s$:=(\"a\"+\"b\")(1:)"},
      {{0x7F, 0x93, X, 0, 0x42, 0x80, 0x87}, "PRINT ABS(x)"},
      {{0x7F, 0x94, X, 0, 0x53, 0x82, 0x87}, "PRINT STR$(x#)"},
      {{0x99, X, 0, 0x09, 0x2C, 0x27, 0x93, X, 0, 0x02, 5, 0x2C, 0x5F, 0xE7, 0x0F}, "REPEAT x:+1 UNTIL x>5"},
      {{0x7F, 0x87, 0x69, 0xE7, 0x04}, "REPEAT PRINT UNTIL EOD"},
      {{0x69, 0xE7, 0x02}, "REPEAT UNTIL EOD"},
      {{0x99, X, 0, 0x09, 0x2C, 0x27, 0xF5, 0x07}, "LOOP x:+1"},
      {{0xA5, 0x93, X, 0, 0xDA, 0, 0}, "CASE x OF "},
      {{0xB6, 0, 0, 0x09, 0xDE, 0x02, 2, 0xDE, 0xE2, 0, 0}, "WHEN 1,2"},
      {{0xB5, 0, 0}, "ELSE"},
      {{0xB4, 0, 0, 0x93, X, 0, 0x30, 0xD8, 0, 0}, "ELIF x THEN "},
      {{0xCB, LAB, 0, 0, 0}, "lab:"},
      {{0xCC, LAB, 0, 0}, "GOTO lab"},
      {{0xAB, F, 0, 0, 0, 0, 0, 0x02, 0x99, A, 0, 0x96, B, 0, 1, 0xD8, 0, 0}, "FUNC f#(REF a,b()) CLOSED"},
      {{0xA9, P, 0, 0, 0, 0, 0, 0x01, 0x9E, S, 0, 2, 0xD7, 0, 0}, "PROC p(REF s$(,)) "},
      {{0xA9, P, 0, 0, 0, 0, 0, 0x00, 0xD9, 0x03, 'x', 0xCE}, "PROC p EXTERNAL \"x\""},
      {{0xC7, 0, 0, 0x93, A, 0, 0x96, B, 0, 1}, "IMPORT a,b()"},
      {{0xB0, 0x93, A, 0, 0x30, 0x04, 5, 0x93, B, 0, 0x30, 0x75, 0xD8, 0, 0}, "IF a AND THEN b THEN "},
      {{0x7F, 0x93, A, 0, 0x93, B, 0, 0x3C, 0x80, 0x87}, "PRINT a MOD b"},
      {{0x7F, 0x94, A, 0, 0x6E, 0x81, 0x87}, "PRINT NOT a#"},
      {{0x7F, 0x02, 2, 0x01, 0x16, 0x93, X, 0, 0x80, 0x87}, "PRINT FILE 2: x"},
      {{0x7F, 0x09, 0x02, 5, 0x01, 0x31, 0x03, '*', 0x82, 0x87}, "PRINT AT 1,5: \"*\""},
      {{0x01, 0x80, 0x03, 'n', 0x01, 0x82, 0x9B, N, 0, 0x01, 0x85, 0x01, 0x8F}, "INPUT \"n\": n$"},
      {{0x01, 0x80, 0x9B, N, 0, 0x01, 0x85, 0x01, 0x91}, "INPUT n$;"},
      {{0x01, 0x80, 0x9B, N, 0, 0x01, 0x85, 0x01, 0x90}, "INPUT n$,"},
      {{0x09, 0x01, 0x52, 0x03, 'f', 0x01, 0x54, 0x01, 0x53}, "OPEN FILE 1,\"f\",READ"},
      {{0x09, 0x01, 0x52, 0x03, 'f', 0x02, 8, 0x01, 0x57, 0x01, 0x53}, "OPEN FILE 1,\"f\",RANDOM 8"},
      {{0x01, 0x50, 0x09, 0x01, 0x51}, "CLOSE FILE 1"},
      {{0x01, 0x97}, "TRAP ESC+"},
      {{0x01, 0x98}, "TRAP ESC-"},
      {{0x09, 0x02, 2, 0x01, 0x32}, "CURSOR 1,2"},
      {{0x03, 'x', 0x01, 0x03}, "END \"x\""},
      {{0x09, 0x02, 6, 0x01, 0x30, 0x2C, 0x8D, X, 0}, "x:=RND(1,6)"},
      {{0x09, 0x02, 2, 0x01, 0x04, 0x8F, A, 0}, "a$:=GET$(1,2)"},
      {{0x01, 0x9D, 0x8F, A, 0}, "a$:=TIME$"},
      {{0x7F, 0x02, 5, 0x01, 0x71, 0x83, 0x93, X, 0, 0x80, 0x87}, "PRINT TAB(5);x"},
      {{0x7F, 0xA4, 2, '#', '#', 0x01, 0x49, 0x93, X, 0, 0x01, 0x4A, 0x93, A, 0, 0x01, 0x4B, 0x87},
       "PRINT USING \"##\": x,a"},
      {{0x90, A, 0, 0x09, 0x0C, 0x02, 2, 0x0C, 0x17, 0x8D, X, 0}, "x:=a(1,2)"},
      {{0x90, A, 0, 0x09, 0x0C, 0x1D, 0x09, 0x2C, 0x24}, "a(1):=1"},
      {{0x9C, A, 0, 2, 0x06, 0x01, 0x1C}, "a(,):=0.0"},
      {{0x9D, A, 0, 1, 0x01, 0x0C, 0x8E, X, 0}, "x#:=MININDEX(a#())"},
      {{0x9D, A, 0, 1, 0x02, 1, 0x01, 0x0D, 0x8E, X, 0}, "x#:=MININDEX(a#(),1)"},
      {{0xB2, I, 0, 0x09, 0x2C, 0x02, 10, 0x2C, 0xEF, 0, 0}, "FOR i:=1 TO 10 DO "},
      {{0xB3, I, 0, 0x02, 10, 0x09, 0x02, 0xFF, 0xEC, 0, 0}, "FOR i#:=10 TO 1 STEP -1 DO "},
      {{0xC2, I, 0, 0, 0}, "ENDFOR i"},
      {{0xC3, I, 0, 0, 0}, "ENDFOR i#"},
      {{0xC2, 0, 0, 0, 0}, "ENDFOR "},
      {{0xBB, F, 0}, "ENDFUNC f#"},
      {{0xC9, 0x93, X, 0, 0x30, 0xE5, 0, 0, 0}, "EXIT WHEN x"},
      {{0xC8, 0, 0, 0}, "EXIT"},
      {{0x01, 0x4C, 0xA4, 2, 'l', 'p', 0x01, 0x4E}, "SELECT OUTPUT \"lp\""},
      {{0xC6, 0x93, X, 0, 0xCF}, "RETURN x"},
      {{0xC5}, "RETURN"},
      {{0xA4, 4, ' ', 'd', 'i', 'r', 0x01, 0x5A}, "PASS \" dir\""},
      {{0x01, 0x3C}, "DIR"},
      {{0x89}, "NULL"},
      {{0x01, 0x63, 0x99, A, 0, 0x01, 0x64, 0x9B, B, 0, 0x01, 0x66, 0x01, 0x6A}, "READ a,b$"},
      {{0x01, 0x72, 0x09, 0x01, 0x16, 0x93, A, 0, 0x01, 0x73, 0x01, 0x7F}, "WRITE FILE 1: a"},
      {{0xB0, 0x93, A, 0, 0x30, 0xD7, 0x09, 0x8D, X, 0, 0x02, 2, 0x8D, B, 0}, "IF a THEN x:=1; b:=2"},
      {{0x7F, 0x6D, 0x80, 0x87}, "PRINT PI"},
      {{0x09, 0x01, 0x93}, "DIGITS 1"},
      {{0x7F, 0x93, A, 0, 0x93, B, 0, 0x40, 0x80, 0x87}, "PRINT a^b"},
  };
  for (const Case& c : cases) {
    // A failure is reported with the expected text as its label. Without the test below, list()
    // would throw out of the loop and the remaining cases would not run.
    EXPECT_EQ(list_error(c.codes), 0) << c.text;
    if (list_error(c.codes) == 0) {
      EXPECT_EQ(list(c.codes), c.text);
    }
  }
}

// Every code a line can hold has a listing routine; the codes no line holds
// ("not used", the commands of immediate lines, the return record's 01 00)
// select the failing routine.
TEST(ListingTables, RoutineForEveryCodeALineHolds) {
  // Walks both code tables side by side with the listing tables, so that a code added to one and
  // forgotten in the other shows up by its number.
  for (int c = 0; c < 256; ++c) {
    bool listed = listing::routine_of(listing::primary_table()[c]) != listing::kInvalid;
    CodeClass cls = kPrimaryCodes[c].cls;
    // 0E..10 are not used, but the tokenizer writes them behind a whole
    // array in parentheses given as an index or argument: p((a())).
    const bool behind_array_value = c >= 0x0E && c <= 0x10;
    bool holds = cls == CodeClass::kItem || cls == CodeClass::kStructure || behind_array_value;
    EXPECT_EQ(listed, holds) << "code " << c;
    listed = listing::routine_of(listing::extended_table()[c]) != listing::kInvalid;
    cls = kExtendedCodes[c].cls;
    // The return code is excluded by its number, whatever its class says, because it stands in the
    // record behind an immediate line and not in a line to be listed.
    holds = cls == CodeClass::kItem && c != ext::kReturnToCommand;
    EXPECT_EQ(listed, holds) << "extended code " << c;
  }
}

// The same codes list with or without EXEC depending on the flag in the workspace. Changing it
// between two listings of one lister shows that the flag is read for each listing and not kept
// from construction.
TEST_F(ListerTest, ExecShownUnderTheSetexecFlag) {
  ctx.work.set_byte(ws::kSetexec, 1);
  EXPECT_EQ(list({0x8B, P, 0}), "EXEC p");
  EXPECT_EQ(list({0x8C, P, 0, 0x09, 0x0C, 0x23}), "EXEC p(1)");
  ctx.work.set_byte(ws::kSetexec, 0);
  EXPECT_EQ(list({0x8B, P, 0}), "p");
}

// The text must give back the same double, with no more digits than that needs. 1/3 is exact again
// after 16 digits, but 0.30000000000000004 needs 17, since 16 would read back as 0.3. A whole
// value keeps its ".0", which sets the real 3.0 apart from the integer 3.
TEST_F(ListerTest, RealsReadBackToTheSameValue) {
  struct RealCase {
    double value;
    const char* text;
  };
  const RealCase cases[] = {
      {3.0, "3.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e15, "1.0E+15"},
      {0.0001, "0.0001"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const RealCase& c : cases) {
    // A3h and eight bytes, then 8D x: the value first and the assignment behind it, as in the
    // cases above.
    std::vector<uint8_t> codes = real(c.value);
    codes.insert(codes.end(), {0x8D, X, 0});
    EXPECT_EQ(list(codes), std::string("x:=") + c.text) << c.text;
  }
}

// Each record breaks one rule: an operand that runs past the record, a reference that does not
// start a name record, or a wrong number of values left over. For example, "a" has reference 1 and
// a 5-byte record, so reference 2 points into it; A4 05 'a' announces five characters and has one.
TEST_F(ListerTest, DamagedRecordsGiveSystemError) {
  const std::vector<uint8_t> cases[] = {
      {0x0E},                    // a code no record holds
      {0xFD},
      {0x01, 0xB9},
      {0x01, 0xA9},              // a command in a listed line
      {0x01},                    // the prefix without its code
      {0xA3, 0, 0},              // operand cut by the record end
      {0xA4, 5, 'a'},
      {0x93, 0x02, 0},           // a reference inside a name record
      {0x93, 0x00, 0x40},        // a reference behind the table
      {0x09, 0x09},              // two items
      {0x2C},                    // none
      {0x8D, X, 0},              // an assignment without a value
      {0x34},                    // an operator without operands
      {0xF6, A, 0, 3, 0x09},     // fewer bounds than dimensions
      {0xA9, P, 0, 0, 0, 0, 0, 0x01, 0x88, P, 0, 0xD7, 0, 0},  // a parameter code that is none
      {0xA9, P, 0, 0, 0, 0, 0, 0x00, 0x88},                    // no trailer
      {0xFC, 0, 0},              // DATA end without DATA
      {0xB1, 0x09, 0xE8, 0},     // link cut
  };
  // list_error gives 0 for a record that lists, so this fails as well when damage goes unnoticed.
  for (const auto& codes : cases) EXPECT_EQ(list_error(codes), kErrSystem);
}

// Separators are taken from the keyword table like words are. The comma is entry 3, and the cases
// reach it by different codes: in PRINT, CURSOR, WHEN, DIM and DATA.
TEST_F(ListerTest, KeywordsComeFromTheTableInUse) {
  // A keyword file that spells PRINT as "skriv" and "," as ";;".
  std::vector<uint8_t> table;
  // Copies the built-in table entry by entry, with two entries replaced. p stands on the length
  // byte of entry k in the built-in table.
  std::span<const uint8_t> builtin = builtin_keyword_table();
  size_t p = 0;
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    uint8_t n = builtin[p];
    if (k == 53) {
      table.insert(table.end(), {5, 's', 'k', 'r', 'i', 'v'});
    } else if (k == 3) {
      table.insert(table.end(), {2, ';', ';'});
    } else {
      // n + 1 bytes: the length byte and the spelling.
      table.insert(table.end(), builtin.begin() + long(p), builtin.begin() + long(p) + n + 1);
    }
    // Moves by the length of the built-in entry even where another spelling was written, since p
    // is a position in the source and not in the new table.
    p += n + 1u;
  }
  table.push_back(0);
  tables.keywords(table);
  // The file spells the word in small letters; the listing shows it in capitals.
  EXPECT_EQ(list({0x7F, 0x09, 0x81, 0x84, 0x02, 2, 0x81, 0x87}), "SKRIV 1;;2");
  EXPECT_EQ(list({0x09, 0x02, 2, 0x01, 0x32}), "CURSOR 1;;2");
  EXPECT_EQ(list({0xB6, 0, 0, 0x09, 0xDE, 0x02, 2, 0xDE, 0xE2, 0, 0}), "WHEN 1;;2");
  EXPECT_EQ(list({0x02, 10, 0xF9, 0xF6, A, 0, 1, 0x02, 2, 0xF9, 0x02, 3, 0xF9, 0xF6, B, 0, 2}),
            "DIM a(10);; b(2;;3)");
  EXPECT_EQ(list({0xCD, 0x09, 0x03, 'x', 0xFC, 0, 0}), "DATA 1;;\"x\"");
}

// ---------------------------------------------------------------------------
// Indentation.

class IndentationTest : public ListerTest {
 protected:
  // Stores records numbered 10, 20, ... from the code lists.
  void program(const std::vector<std::vector<uint8_t>>& lines) {
    // Ten apart, so that a test can ask for a number between two lines.
    uint16_t number = 10;
    for (const auto& codes : lines) {
      Segment& p = ctx.program;
      uint16_t at = prog::kLineRecordBuffer;
      p.set_word(at, number);
      p.set_byte(uint16_t(at + 2), uint8_t(codes.size() + 3));
      for (size_t i = 0; i < codes.size(); ++i) p.set_byte(uint16_t(at + 3 + i), codes[i]);
      // store_line takes the record from the line record buffer, so each line must be stored
      // before the next one is built there. A failed ASSERT leaves this helper but not the test
      // that called it.
      ASSERT_EQ(store_line(ctx), StoreResult::kDone);
      number = uint16_t(number + 10);
    }
  }
  // Collects the level of each line by walking the program once from its start, with the depth
  // carried along in w.
  std::vector<int> levels() {
    std::vector<int> out;
    IndentWalk w = program_start_walk();
    while (walkable_record(ctx, w.record)) {
      // The wanted number is that of the record the walk already stands on, so the search stops
      // there and gives its level.
      LineIndent li = continue_line_and_indentation(ctx, w, line_number(ctx.program, w.record));
      out.push_back(li.indent);
      // Take over the walk as it stands at this line, then let the line itself act on the depth,
      // and step to the next record last. Stepping earlier would apply the wrong line to the
      // depth.
      w = li.walk;
      line_indentation(ctx.program, w.record, w.depth);
      w.record = next_record(ctx.program, w.record);
    }
    return out;
  }
};

// Covers lines that open, close or split a structure, and those that look like openers but have
// their body on the same line or no body at all.
TEST_F(IndentationTest, StructuresIndentTheirBodies) {
  program({
      {0xA9, P, 0, 0, 0, 0, 0, 0x00, 0xD7, 0, 0},                 // PROC p
      {0xB2, I, 0, 0x09, 0x2C, 0x02, 10, 0x2C, 0xEF, 0, 0},      // FOR i:=1 TO 10 DO
      {0xB0, 0x93, A, 0, 0x30, 0xD8, 0, 0},                       // IF a THEN
      {0x7F, 0x87},                                              // PRINT
      {0xB5, 0, 0},                                              // ELSE
      {0xB0, 0x93, A, 0, 0x30, 0xD7, 0x7F, 0x87},                 // IF a THEN PRINT
      {0xBD},                                                    // ENDIF
      {0xCB, LAB, 0, 0, 0},                                      // lab:
      {0xC2, I, 0, 0, 0},                                        // ENDFOR i
      {0xA5, 0x93, X, 0, 0xDA, 0, 0},                            // CASE x OF
      {0xB6, 0, 0, 0x09, 0xDE, 0xE2, 0, 0},                      // WHEN 1
      {0xB1, 0x93, X, 0, 0x30, 0xE9, 0x7F, 0x87, 0xEA, 0x0A},    // WHILE x DO PRINT
      {0xBE},                                                    // ENDCASE
      {0xA9, P, 0, 0, 0, 0, 0, 0x00, 0xD9, 0x03, 'x', 0xCE},     // PROC p EXTERNAL "x"
      {0xB9, P, 0},                                              // ENDPROC p
      {0xB9, P, 0},                                              // a second close: never below 0
      {0x7F, 0x87},
  });
  // The values follow the lines above. ELSE and WHEN stand level with their IF and CASE, and a
  // label goes to 0 without changing the depth: ENDFOR behind it is at 1 again. The one-line IF,
  // the one-line WHILE and the EXTERNAL procedure open nothing, so ENDIF, ENDCASE and ENDPROC come
  // out at 2, 1 and 0.
  EXPECT_EQ(levels(), (std::vector<int>{0, 1, 2, 3, 2, 3, 2, 0, 1, 1, 1, 2, 1, 1, 0, 0, 0}));
  LineIndent li = find_line_and_indentation(ctx, 40);
  EXPECT_TRUE(li.equal);
  EXPECT_EQ(li.indent, 3);
  li = find_line_and_indentation(ctx, 45);
  EXPECT_FALSE(li.equal);
  EXPECT_EQ(line_number(ctx.program, li.record), 50);
  EXPECT_EQ(li.indent, 2);
  // The last line is 170, so the search runs through to the end record.
  li = find_line_and_indentation(ctx, 9999);
  EXPECT_TRUE(is_end_record(ctx.program, li.record));
}


// ---------------------------------------------------------------------------
// LIST and DISPLAY.

class ListRangesTest : public IndentationTest {
 protected:
  // The base class must go first: it fills ctx and enters the names that the stored records refer
  // to.
  void SetUp() override {
    IndentationTest::SetUp();
    program({
        {0xA9, P, 0, 0, 0, 0, 0, 0x00, 0xD7, 0, 0},  // 10 PROC p
        {0x7F, 0x87},                               // 20 PRINT
        {0xB9, P, 0},                               // 30 ENDPROC p
        {0x88},                                     // 40
    });
  }
  // Ranges as the command line leaves them; none: the whole program.
  std::string run(std::vector<std::pair<uint16_t, uint16_t>> ranges, bool display = false) {
    // Writes the fields that list_ranges reads: options, the number of ranges, and four bytes per
    // range with the first line before the last. The second range thus starts at kRanges + 4. An
    // empty list also sets the flag for "no range", as a count of 0 alone does not say that the
    // whole program is wanted.
    Segment& w = ctx.work;
    uint8_t options = display ? ws::kCommandNoLineNumbers : 0;
    if (ranges.empty()) options |= ws::kCommandNoRange;
    w.set_byte(ws::kCommandOptions, options);
    w.set_byte(ws::kRangeCount, uint8_t(ranges.size()));
    for (size_t i = 0; i < ranges.size(); ++i) {
      w.set_word(uint16_t(ws::kRanges + 4 * i), ranges[i].first);
      w.set_word(uint16_t(ws::kRanges + 4 * i + 2), ranges[i].second);
    }
    out.clear();
    // The target is an object pointer with plain functions, so the callbacks below are static and
    // get the fixture back through self.
    list_ranges(ctx, lister, ListTarget{this, write, line_end, row_done});
    return out;
  }
  static void write(void* self, const uint8_t* b, size_t n) {
    static_cast<ListRangesTest*>(self)->out.append(reinterpret_cast<const char*>(b), n);
  }
  static void line_end(void* self) { static_cast<ListRangesTest*>(self)->out += "\r\n"; }
  // Counts down the finished rows and raises the break flag at the chosen one. With break_after =
  // 2 the first row leaves 1 and the second reaches 0 and sets the flag; 0 from the start means no
  // break.
  static bool row_done(void* self) {
    auto* t = static_cast<ListRangesTest*>(self);
    if (t->break_after && --t->break_after == 0) {
      t->ctx.work.set_byte(ws::kRunFlags, ws::kRunBreak);
    }
    // The stop is asked for through the workspace flag alone, not through this result.
    return false;
  }
  std::string out;
  int break_after = 0;
};

TEST_F(ListRangesTest, RangesInTheOrderGiven) {
  const std::string all = "0010 PROC p \r\n0020   PRINT \r\n0030 ENDPROC p\r\n0040 \r\n";
  EXPECT_EQ(run({}), all);
  EXPECT_EQ(run({{1, 9999}}), all);
  EXPECT_EQ(run({{20, 20}}), "0020   PRINT \r\n");
  EXPECT_EQ(run({{30, 9999}, {15, 20}}), "0030 ENDPROC p\r\n0040 \r\n0020   PRINT \r\n");
  EXPECT_EQ(run({{21, 29}}), "");
  EXPECT_EQ(run({{10, 20}}, true), "PROC p \r\n  PRINT \r\n");
}

// The flag is raised when row 2 is done, so that row is complete and row 3 does not start. The
// listing also clears the flag, so the break does not carry over to what runs next.
TEST_F(ListRangesTest, BreakEndsAfterTheCurrentLine) {
  break_after = 2;
  EXPECT_EQ(run({}), "0010 PROC p \r\n0020   PRINT \r\n");
  EXPECT_EQ(ctx.work.byte(ws::kRunFlags) & ws::kRunBreak, 0);
}

TEST_F(ListRangesTest, RefusedWhileProtected) {
  ctx.work.set_byte(ws::kSourceProtected, 1);
  try {
    run({});
    // Reached just when nothing was thrown; without it, a listing that went through would skip the
    // check of the error number.
    FAIL() << "listed";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, kErrSourceProtected);
  }
  // The refusal has to come before the first byte is written.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace quelm
