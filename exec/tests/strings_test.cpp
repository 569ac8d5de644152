// The string codes' short paths: the block moves and compares they use,
// and a code run by the string code before it keeping everything the loop
// would do between the two (line checks, the handler in the table, the
// error at its own code).
#include <array>
#include <cstring>

#include "exec/strings.h"
#include "exec/tests/exec_fixture.h"

namespace quelm::testing {
namespace {

using StringCodes = ExecFixture;

constexpr int kPrint = code::kPrint;
constexpr int kItemS = code::kPrintItemS;
constexpr int kItemI = code::kPrintItemI;
constexpr int kEnd = code::kPrintEnd;

// Every length across the register widths and past them, moved forwards,
// backwards and overlapping either way, gives memmove's bytes.
TEST(StringMoves, MoveBytesIsMemmove) {
  std::array<uint8_t, 512> start;
  for (size_t i = 0; i < start.size(); ++i) start[i] = uint8_t(i * 7 + 3);
  for (uint32_t n = 0; n <= 140; ++n)
    for (int shift : {-70, -33, -17, -16, -3, -1, 0, 1, 2, 15, 16, 31, 64, 100}) {
      auto got = start, want = start;
      const size_t from = 200, to = size_t(200 + shift);
      move_bytes(got.data() + to, got.data() + from, n);
      std::memmove(want.data() + to, want.data() + from, n);
      ASSERT_EQ(got, want) << "n " << n << " shift " << shift;
    }
}

TEST(StringMoves, SameBytesFindsEveryDifference) {
  std::array<uint8_t, 160> a, b;
  for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(i * 13 + 1);
  for (uint32_t n = 0; n <= 140; ++n) {
    ASSERT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
    for (uint32_t k = 0; k < n; ++k) {
      b[k] ^= 0x80;
      ASSERT_FALSE(same_bytes(a.data(), b.data(), n)) << "n " << n << " at " << k;
      b[k] ^= 0x80;
    }
    // A difference behind the n bytes does not count.
    b[n] ^= 1;
    ASSERT_TRUE(same_bytes(a.data(), b.data(), n)) << n;
    b[n] ^= 1;
  }
}

// Sets the break flag and goes on with the statement.
Regs ask_for_break(Regs r) {
  interp.work.set_byte(ws::kRunFlags, ws::kRunBreak);
  return r;
}

// A string assignment that ends its line is taken by the code before it
// only without line checks due: with a break requested the next line start
// stops, after the value has been stored; CON goes on there.
TEST_F(StringCodes, ABreakAtTheEndOfAStringAssignmentStopsAtTheNextLine) {
  set_primary_handler(0xFD, ask_for_break);
  line(10, {{0xFD}, str("a"), i8(66), {code::kChr, code::kConcatenate, code::kAssignVariableS}, nm("s")});
  line(20, {{0xFD, code::kReferenceS}, nm("s"), i8(2), {code::kSubstringFrom, code::kAssignVariableS}, nm("t")});
  line(30, {{0xFD, code::kVariableS}, nm("s"), str("c"), {code::kConcatenate, code::kAssignVariableS}, nm("u")});
  line(40, {{kPrint, code::kVariableS}, nm("u"), {kItemS, kEnd}});
  EXPECT_EQ(run(), "\r\nBreak at 0020\r\n\r\n");
  EXPECT_EQ(string("s"), "aB");
  EXPECT_EQ(immediate({x(ext::kCon)}), "\r\nBreak at 0030\r\n\r\n");
  EXPECT_EQ(string("t"), "B");
  EXPECT_EQ(immediate({x(ext::kCon)}), "\r\nBreak at 0040\r\n\r\n");
  EXPECT_EQ(immediate({x(ext::kCon)}), "aBc\r\n\r\nReady\r\n\r\n");
  set_primary_handler(0xFD, not_implemented);
}

// The codes a string code runs itself are those in the table: a handler
// installed later in place of 8F or ORD is called.
Handler saved;
int calls = 0;
Regs counted(Regs r) {
  ++calls;
  return saved(r);
}

TEST_F(StringCodes, AHandlerPutInPlaceOfTheNextCodeIsCalled) {
  immediate({str("hello"), {code::kAssignVariableS}, nm("s")});
  struct Case {
    uint8_t replaced;
    std::vector<uint8_t> statement;
    const char* output;
  } cases[] = {
      {code::kAssignVariableS, codes({str("a"), i8(66), {code::kChr, code::kConcatenate, code::kAssignVariableS}, nm("t"),
                                      {kPrint, code::kVariableS}, nm("t"), {kItemS, kEnd}}),
       "aB\r\n"},
      {code::kAssignVariableS, codes({{code::kReferenceS}, nm("s"), i8(4), {code::kSubstringFrom, code::kAssignVariableS},
                                      nm("t"), {kPrint, code::kVariableS}, nm("t"), {kItemS, kEnd}}),
       "lo\r\n"},
      {code::kConcatenate, codes({{kPrint}, str("a"), i8(66), {code::kChr, code::kConcatenate, kItemS, kEnd}}), "aB\r\n"},
      {code::kOrd, codes({{kPrint, code::kReferenceS}, nm("s"), i8(2), i8(2),
                          {code::kSubstringRange, code::kOrd, kItemI, kEnd}}),
       "101\r\n"},
  };
  for (const Case& c : cases) {
    saved = primary_handlers[c.replaced];
    set_primary_handler(c.replaced, counted);
    calls = 0;
    EXPECT_EQ(immediate({B(c.statement)}), c.output) << int(c.replaced);
    EXPECT_EQ(calls, 1) << int(c.replaced);
    set_primary_handler(c.replaced, saved);
  }
}

// An error of the code after a string code stands at that code: a name
// error is spelt by it, an empty substring's ORD is ORD's error.
TEST_F(StringCodes, TheNextCodesErrorsAreItsOwn) {
  immediate({{code::kPushReal1, code::kAssignVariableR}, nm("x")});
  immediate({str("hello"), {code::kAssignVariableS}, nm("s")});
  EXPECT_EQ(immediate({str("a"), i8(66), {code::kChr, code::kConcatenate, code::kAssignVariableS}, nm("x")}),
            "x$: Wrong type\r\n\r\n");
  EXPECT_EQ(immediate({{code::kReferenceS}, nm("s"), i8(2), {code::kSubstringFrom, code::kAssignVariableS}, nm("x")}),
            "x$: Wrong type\r\n\r\n");
  EXPECT_EQ(immediate({{kPrint, code::kReferenceS}, nm("s"), i8(3), i8(2),
                       {code::kSubstringRange, code::kOrd, kItemI, kEnd}}),
            "Argument error\r\n\r\n");
  EXPECT_EQ(string("s"), "hello");
}

}  // namespace
}  // namespace quelm::testing
