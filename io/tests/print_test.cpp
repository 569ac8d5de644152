/*
 * Runs PRINT and its related statements on a workspace segment and compares the exact bytes that
 * reach the screen or a file. A test acts as the running program: it opens a print frame, may
 * choose a channel, sends items and separators, and closes with an end call. The stack top travels
 * through top_, and a library call hands back its new value for the next call. Tests that loop
 * over cases first reset what the next case depends on.
 */
#include <cmath>
#include <functional>

#include "io/tests/fixture.h"

namespace quelm::test {
namespace {

using Print = std::function<void(IoTest&)>;

// One PRINT statement on the screen: the window width, the cursor column at
// the start, the ZONE value, the pieces, and what the screen receives.
struct ScreenCase {
  const char* name;
  uint8_t width;
  uint8_t column;
  uint8_t zone;
  Print pieces;
  const char* expected;
};

class PrintScreen : public IoTest {
 public:
  void run(const ScreenCase& c) {
    // The right edge is the index of the last column, so width 80 gives 79.
    console_.win.right = uint8_t(c.width - 1);
    console_.pos.column = c.column;
    ctx_.work.set_byte(ws::kZoneWidth, c.zone);
    open();
    c.pieces(*this);
  }
};

// The body is one macro argument: semicolons may divide its statements, but a comma outside
// parentheses would split it in two.
#define P(body) [](IoTest& p) { body; }

// A number wraps when its column plus its length reaches the window width: 76 + 3 = 79 stays, 77 +
// 3 = 80 wraps. A string is not moved; six characters from column 75 are sent unbroken.
TEST_F(PrintScreen, ItemsSeparatorsZonesTabAndWrap) {
  // A semicolon pads to the next multiple of the zone width, 5 blanks from column 5 with zone 10.
  // It ends the line instead when column plus zone width reaches the window width: in the narrow
  // window 9 + 8 = 17 pads to 16, but 12 + 8 = 20 does not. Columns count from 0 and TAB from 1,
  // so TAB 6 from column 2 writes 3 blanks. TAB 85 becomes 85 - 80 = 5 on a new line, which is 4
  // blanks.
  const ScreenCase cases[] = {
      {"semicolons step one zone", 80, 0, 1, P(p.i(1); p.semi(); p.i(2); p.semi(); p.i(3); p.end()),
       "1 2 3\r\n"},
      {"zone 0 adds nothing", 80, 0, 0, P(p.i(1); p.semi(); p.i(2); p.semi(); p.i(3); p.end()),
       "123\r\n"},
      {"commas add nothing", 80, 0, 10, P(p.i(1); p.comma(); p.i(2); p.comma(); p.i(3); p.end()),
       "123\r\n"},
      {"zone 10 from column 5", 80, 0, 10, P(p.s("abcde"); p.semi(); p.s("x"); p.end()),
       "abcde     x\r\n"},
      {"zone 10 at column 75 ends the line", 80, 75, 10, P(p.semi(); p.s("x"); p.end()), "\r\nx\r\n"},
      {"final semicolon: one blank, no line end", 80, 0, 1, P(p.s("a"); p.end_semi()), "a "},
      {"final comma: nothing", 80, 0, 1, P(p.s("a"); p.end_comma()), "a"},
      {"negative integer, reals", 80, 0, 1,
       P(p.i(-42); p.semi(); p.r(2.5); p.semi(); p.r(1e15); p.end()), "-42 2.5 1.0E+15\r\n"},
      {"TAB back starts a new line", 80, 0, 1, P(p.s("abcdefghij"); p.comma(); p.tab(5); p.comma(); p.s("x"); p.end()),
       "abcdefghij\r\n    x\r\n"},
      {"TAB beyond the width", 80, 0, 1, P(p.tab(85); p.end_comma()), "\r\n    "},
      {"TAB forward", 80, 2, 1, P(p.tab(6); p.s("y"); p.end_comma()), "   y"},
      {"6-digit number 5 columns from the edge wraps", 80, 75, 1, P(p.i(123456); p.end_comma()), "\r\n123456"},
      {"6-character string does not", 80, 75, 1, P(p.s("abcdef"); p.end_comma()), "abcdef"},
      {"number that would end in the last column wraps", 80, 77, 1, P(p.i(123); p.end_comma()), "\r\n123"},
      {"number that ends before the last column stays", 80, 76, 1, P(p.i(123); p.end_comma()), "123"},
      {"narrow window: zones by its width", 20, 0, 8,
       P(p.s("a"); p.semi(); p.s("b"); p.semi(); p.s("c"); p.end()), "a       b       c\r\n"},
      {"narrow window: a zone that reaches the edge ends the line", 20, 0, 8,
       P(p.s("abcdefghijkl"); p.semi(); p.s("c"); p.end()), "abcdefghijkl\r\nc\r\n"},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    console_.text.clear();
    console_.pos = {};
    run(c);
    EXPECT_EQ(console_.text, c.expected);
    EXPECT_EQ(ctx_.work.word(ws::kCurrentFrame), 0) << "frame left behind";
    EXPECT_EQ(top_, ws::kStackAreaStart);
  }
}

// The text is compared between the calls, since a check after end() alone could not tell immediate
// output from text held back.
TEST_F(IoTest, ScreenOutputIsWrittenAfterEveryItem) {
  open();
  item("ab");
  EXPECT_EQ(console_.text, "ab");
  semi();
  EXPECT_EQ(console_.text, "ab ");
  end();
  EXPECT_EQ(console_.text, "ab \r\n");
}

TEST_F(IoTest, WholeArraysApplyTheirSeparatorToEveryElement) {
  // A 3-element integer array 1, 2, 3 and a 2-element string array.
  Segment w = ctx_.work;
  // Three 4-byte integers fill 0xE000 to 0xE00B, so the descriptor can follow at 0xE00C. Its first
  // word is the data address, and the word at offset 6 is the element count.
  const uint16_t ints = 0xE000, int_desc = 0xE00C;
  for (int i = 0; i < 3; ++i) w.set_integer(uint16_t(ints + 4 * i), i + 1);
  w.set_word(int_desc, ints);
  w.set_word(int_desc + 2, 1);
  w.set_word(int_desc + 4, 1);
  w.set_word(int_desc + 6, 3);
  // A string element is its maximum length, its current length and room for the characters: 2 + 2
  // + 4 = 8 bytes, which puts the descriptor at 0xE110.
  const uint16_t strs = 0xE100, str_desc = 0xE110;
  w.set_word(strs, 4);  // max 4, "ab"
  w.set_word(strs + 2, 2);
  std::memcpy(w.bytes(strs + 4), "ab", 2);
  w.set_word(strs + 8, 4);  // max 4, "xyz"
  w.set_word(strs + 10, 3);
  std::memcpy(w.bytes(strs + 12), "xyz", 3);
  w.set_word(str_desc, strs);
  w.set_word(str_desc + 2, 1);
  w.set_word(str_desc + 4, 0);
  w.set_word(str_desc + 6, 2);

  struct Case {
    uint16_t desc;
    ArrayType type;
    // The code behind the array in the statement: 0x87 puts a line end after each element, 0x85
    // and 0x83 a blank, 0x86 nothing.
    uint8_t next;
    const char* expected;
  };
  const Case cases[] = {
      {int_desc, ArrayType::kInteger, 0x87, "1\r\n2\r\n3\r\n"},
      {int_desc, ArrayType::kInteger, 0x85, "1 2 3 "},
      {int_desc, ArrayType::kInteger, 0x86, "123"},
      {str_desc, ArrayType::kString, 0x87, "ab\r\nxyz\r\n"},
      {str_desc, ArrayType::kString, 0x83, "ab xyz "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    console_.text.clear();
    console_.pos = {};
    top_ = ws::kStackAreaStart;
    open();
    w.set_word(top_, c.desc);
    w.set_word(uint16_t(top_ + 2), 0);
    top_ = uint16_t(top_ + 4);
    top_ = print_array(ctx_, top_, c.type, c.next);
    // After a separator code the statement may go on, so its frame is still open. The comma end
    // closes it without adding output.
    if (!print_array_ends_statement(c.next)) top_ = print_end_comma(ctx_, top_);
    EXPECT_EQ(console_.text, c.expected);
    EXPECT_EQ(w.word(ws::kCurrentFrame), 0);
  }
}

TEST_F(IoTest, RangeAndStateErrors) {
  struct Case {
    const char* name;
    std::function<void(IoTest&)> run;
    int error;
  };
  // Several values sit just outside a limit, such as 81 beside the accepted ZONE 80. 65536 and 256
  // become 0 when cut to a word or a byte, and CURSOR takes row 0 as the current row, so the range
  // has to be tested before the cut.
  const Case cases[] = {
      {"TAB(0)", [](IoTest& t) { t.open(); t.tab(0); }, 5},
      {"TAB(-1)", [](IoTest& t) { t.open(); t.tab(-1); }, 5},
      {"TAB(65536)", [](IoTest& t) { t.open(); t.tab(65536); }, 5},
      {"ZONE 81", [](IoTest& t) { t.push_int(81); t.top_ = zone_statement(t.ctx_, t.top_); }, 5},
      {"ZONE -1", [](IoTest& t) { t.push_int(-1); t.top_ = zone_statement(t.ctx_, t.top_); }, 5},
      {"DIGITS 19", [](IoTest& t) { t.push_int(19); t.top_ = digits_statement(t.ctx_, t.top_); }, 5},
      {"DIGITS 1", [](IoTest& t) { t.push_int(1); t.top_ = digits_statement(t.ctx_, t.top_); }, 5},
      {"CURSOR 1,81", [](IoTest& t) { t.push_int(1); t.push_int(81); t.top_ = cursor_at(t.ctx_, t.top_); }, 5},
      {"CURSOR 26,1", [](IoTest& t) { t.push_int(26); t.push_int(1); t.top_ = cursor_at(t.ctx_, t.top_); }, 5},
      {"AT 256,1", [](IoTest& t) { t.push_int(256); t.push_int(1); t.top_ = cursor_at(t.ctx_, t.top_); }, 5},
      {"pending overflow", [](IoTest& t) { t.open(); t.ctx_.work.set_byte(ws::kPendingError, 2); t.item(1.0); }, 2},
      {"output too big for the stack",
       [](IoTest& t) {
         t.ctx_.work.set_word(ws::kVariableBottom, uint16_t(ws::kStackAreaStart + 40));
         t.open();
         t.item(std::string(50, 'x'));
       },
       52},
      {"closed file channel", [](IoTest& t) { t.open(); t.frame_on(3); t.item("x"); t.end(); }, 203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed statement can leave its frame and arguments behind, so each case gets a fresh
    // set-up. The test framework also calls SetUp before this body and TearDown after it, so both
    // must bear two calls in a row.
    SetUp();
    EXPECT_EQ(error_of([&] { c.run(*this); }), c.error);
    TearDown();
  }
}

TEST_F(IoTest, CursorAndCursorFunctions) {
  // Window edges count from 0, CURSOR from 1 inside the window: row 7 - 5 + 1 = 3, column 20 - 10
  // + 1 = 11. The window has 40 columns and 10 rows, so 10,40 is the last position accepted.
  console_.win = {10, 49, 5, 14};
  console_.pos = {7, 20};
  auto currow = [&] {
    top_ = currow_function(ctx_, top_);
    top_ = uint16_t(top_ - 4);
    return ctx_.work.integer(top_);
  };
  auto curcol = [&] {
    top_ = curcol_function(ctx_, top_);
    top_ = uint16_t(top_ - 4);
    return ctx_.work.integer(top_);
  };
  EXPECT_EQ(currow(), 3);
  EXPECT_EQ(curcol(), 11);
  push_int(0);
  push_int(5);
  top_ = cursor_at(ctx_, top_);  // CURSOR 0,5: column 5 of the current row
  EXPECT_EQ(currow(), 3);
  EXPECT_EQ(curcol(), 5);
  push_int(10);
  push_int(40);
  top_ = cursor_at(ctx_, top_);
  EXPECT_EQ(currow(), 10);
  EXPECT_EQ(curcol(), 40);
  push_int(1);
  push_int(41);
  EXPECT_EQ(error_of([&] { cursor_at(ctx_, top_); }), 5);
  // The failed call returned no new top, so both 4-byte arguments are still on the stack.
  EXPECT_EQ(top_, ws::kStackAreaStart + 8);
}

TEST_F(IoTest, PageWritesFormFeedAndResetsTheColumn) {
  // Channel 0 on a file (as on redirected standard output) to see the column.
  open_channel(5, "OUT.TXT", channel::kOutput);
  set_channel_handle(ctx_.work, 0, channel_handle(ctx_.work, 5));
  set_channel_handle(ctx_.work, 5, channel::kClosed);
  open();
  item("abc");
  end_semi();
  EXPECT_EQ(channel_column(ctx_.work, 0), 4);
  top_ = page_statement(ctx_, top_);
  EXPECT_EQ(channel_column(ctx_.work, 0), 0);
  open();
  // From column 0 this writes 2 blanks. Had the column stayed at 4, TAB 3 would lie behind it and
  // start a new line.
  tab(3);
  comma();
  item("b");
  end();
  // The blank behind \x0c also ends the hex escape; a letter b directly after it would be read as
  // another hex digit.
  EXPECT_EQ(file("OUT.TXT"), "abc \x0c  b\r\n");
}

TEST_F(IoTest, FileChannelWritesAtTwoHundredBytesLineEndAndStatementEnd) {
  open_channel(1, "F.DAT", channel::kOutput);
  open();
  frame_on(1);
  item(std::string(199, 'a'));
  EXPECT_EQ(file("F.DAT").size(), 0u) << "199 bytes wait";
  item("b");
  EXPECT_EQ(file("F.DAT").size(), 200u);
  item("cd");
  comma();
  EXPECT_EQ(file("F.DAT").size(), 200u);
  // The channel's counter covers the 200 bytes already written; the 2 of "cd" still wait and have
  // to be added.
  EXPECT_EQ(print_column(ctx_), 202) << "column counter plus waiting";
  end_semi();
  EXPECT_EQ(file("F.DAT"), std::string(199, 'a') + "bcd ");
  EXPECT_EQ(channel_column(ctx_.work, 1), 203);
  open();
  frame_on(1);
  item(7);
  end();
  EXPECT_EQ(file("F.DAT"), std::string(199, 'a') + "bcd 7\r\n");
  EXPECT_EQ(channel_column(ctx_.work, 1), 0);
}

TEST_F(IoTest, FileChannelZonesUseTheColumnCounterAndNoWrap) {
  open_channel(2, "Z.DAT", channel::kOutput);
  // Moves the counter without writing to the file. The semicolon then pads 78 to 80, the number
  // ends at 86, and TAB 100 means index 99, so 99 - 86 = 13 blanks follow. On an 80-column screen
  // that semicolon would end the line.
  set_channel_column(ctx_.work, 2, 78);
  ctx_.work.set_byte(ws::kZoneWidth, 10);
  open();
  frame_on(2);
  semi();
  item(123456);
  tab(100);
  item("x");
  end();
  EXPECT_EQ(file("Z.DAT"), "  123456" + std::string(99 - 86, ' ') + "x\r\n");
}

TEST_F(IoTest, OutputChannelChecks) {
  open_channel(4, "IN.DAT", channel::kInput);
  open();
  frame_on(4);
  EXPECT_EQ(error_of([&] {
              item("x");
              end();
            }),
            205);
}

TEST_F(IoTest, RandomAccessRecordsPositionAndOverflow) {
  open_channel(6, "R.RAN", channel::kInput | channel::kOutput | channel::kRandom);
  set_channel_record_length(ctx_.work, 6, 10);
  open();
  frame_on(6);
  Segment w = ctx_.work;
  // The random-access fields go straight into the open frame: record 2, position 3, records of 10
  // bytes. Both count from 0, so the data starts at 2 * 10 + 3 = 23 and the file ends at 27.
  const uint16_t f = current_print_frame(ctx_);
  w.set_byte(uint16_t(f + print_frame::kRandom), 1);
  w.set_dword(uint16_t(f + print_frame::kRecord), 2);
  w.set_word(uint16_t(f + print_frame::kPosition), 3);
  w.set_word(uint16_t(f + print_frame::kRecordLength), 10);
  item("abcd");
  top_ = print_end_comma(ctx_, top_);
  EXPECT_EQ(channel_record(w, 6), 2u);
  EXPECT_EQ(channel_column(w, 6), 7);
  const std::string data = file("R.RAN");
  // Has to stop the test on a short file, because substr throws when its start lies beyond the
  // end.
  ASSERT_EQ(data.size(), 27u);
  EXPECT_EQ(data.substr(23), "abcd");

  open();
  frame_on(6);
  const uint16_t g = current_print_frame(ctx_);
  w.set_byte(uint16_t(g + print_frame::kRandom), 1);
  // 7 + 4 = 11 runs past the record length of 10.
  w.set_word(uint16_t(g + print_frame::kPosition), 7);
  w.set_word(uint16_t(g + print_frame::kRecordLength), 10);
  EXPECT_EQ(error_of([&] {
              item("xyzw");
              end_comma();
            }),
            208);
}

TEST_F(IoTest, SelectOutputRedirectsChannelZero) {
  // SELECT OUTPUT "results" creates RESULTS.DAT, PRINT goes there; "con:"
  // brings output back to the screen.
  push_string("results");
  // A name without an extension gets .DAT. The later name also loses its blank, and both files
  // appear in upper case.
  top_ = select_output(ctx_, top_);
  EXPECT_EQ(channel_handle(ctx_.work, 0), channel::kStandardOutput);
  EXPECT_EQ(channel_flags(ctx_.work, 0), channel::kOutput);
  open();
  item(42);
  end();
  push_string("con:");
  top_ = select_output(ctx_, top_);
  EXPECT_EQ(channel_handle(ctx_.work, 0), channel::kScreen);
  open();
  item(7);
  end();
  EXPECT_EQ(file("RESULTS.DAT"), "42\r\n");
  EXPECT_EQ(console_.text, "7\r\n");
  EXPECT_EQ(top_, ws::kStackAreaStart);

  push_string("my out.txt");
  top_ = select_output(ctx_, top_);
  open();
  item("z");
  end();
  EXPECT_EQ(file("MYOUT.TXT"), "z\r\n");
  end_output_selection(ctx_);
  EXPECT_EQ(channel_handle(ctx_.work, 0), channel::kScreen);

  push_string("");
  EXPECT_EQ(error_of([&] { select_output(ctx_, top_); }), 11);
}

TEST_F(IoTest, NewReturnsChannelZeroToItsStartUpPlace) {
  // Started with standard output redirected: channel 0 on DOS handle 1.
  init_channels(ctx_.work, true, true);
  EXPECT_EQ(channel_handle(ctx_.work, 0), channel::kStandardOutput);
  EXPECT_EQ(channel_handle(ctx_.work, channel::kConsoleInput), channel::kStandardInput);
  push_string("con:");
  top_ = select_output(ctx_, top_);
  EXPECT_EQ(channel_handle(ctx_.work, 0), channel::kScreen);
  // Returns to the start-up handle, which is not the screen here, and restores both the input and
  // output flags; a selected file leaves channel 0 with the output flag alone.
  end_output_selection(ctx_);
  EXPECT_EQ(channel_handle(ctx_.work, 0), channel::kStandardOutput);
  EXPECT_EQ(channel_flags(ctx_.work, 0), channel::kInput | channel::kOutput);
}

TEST_F(IoTest, ZoneAndDigitsStatementsAndFunctions) {
  push_int(0);
  top_ = zone_statement(ctx_, top_);
  push_int(80);
  top_ = zone_statement(ctx_, top_);
  top_ = zone_function(ctx_, top_);
  EXPECT_EQ(ctx_.work.integer(uint16_t(top_ - 4)), 80);
  top_ = uint16_t(top_ - 4);
  push_int(4);
  top_ = digits_statement(ctx_, top_);
  top_ = digits_function(ctx_, top_);
  EXPECT_EQ(ctx_.work.integer(uint16_t(top_ - 4)), 4);
  top_ = uint16_t(top_ - 4);
  open();
  item(2.0 / 3.0);
  end();
  EXPECT_EQ(console_.text, "0.6667\r\n");
}

}  // namespace
}  // namespace quelm::test
