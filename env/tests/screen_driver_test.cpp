#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/bios.h"
#include "env/screen_driver.h"

namespace quelm {
namespace {

// A driver over a fresh simulated machine, set up as start-up does.
struct Screen {
  Machine machine;
  Bios bios{machine, nullptr};
  ScreenDriver d{machine, bios};

  explicit Screen(uint8_t switch_byte = 0x13) {
    d.start();
    d.configure(switch_byte);
    d.record_startup_colours();
  }
  void out(const std::string& s) { d.out(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  uint8_t ch(int row, int column) { return machine.video().byte(uint16_t((row * 80 + column) * 2)); }
  uint8_t attr(int row, int column) { return machine.video().byte(uint16_t((row * 80 + column) * 2 + 1)); }
  std::string text(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(ch(row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<uint8_t> memory() {
    const uint8_t* v = machine.video().bytes(0);
    return std::vector<uint8_t>(v, v + 80 * 25 * 2);
  }
};

std::string key(uint8_t scan) { return std::string("\0", 1) + char(scan); }

TEST(ScreenDriver, ControlCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // rows 0.. as they read
    uint8_t row, column;            // the cursor afterwards
  };
  const Case cases[] = {
      {"carriage return", "ab\rX", {"Xb"}, 0, 1},
      {"backspace deletes", "abc\b\bX", {"aX"}, 0, 2},
      {"backspace at the left edge", "\bab", {"ab"}, 0, 2},
      {"tab to multiples of 8", "a\tb\tc", {"a       b       c"}, 0, 17},
      {"line feed keeps the column", "ab\ncd", {"ab", "  cd"}, 1, 4},
      {"form feed clears and homes", "abc\r\ndef\x0cZ", {"Z", ""}, 0, 1},
      {"bell writes nothing", "a\x07" "b", {"ab"}, 0, 2},
      {"1Ah is written", "\x1a", {"\x1a"}, 0, 1},
      {"ESC makes a control character visible", "\x1b\x01\x1b\x0d", {"\x01\x0d"}, 0, 2},
      {"ESC with another character ignores it", "\x1bqA", {"A"}, 0, 1},
      {"other control characters are ignored", "\x01\x02\x0b\x0e\x1c" "A", {"A"}, 0, 1},
      {"escape sequences leave no characters", "\x1b" "b\x01\x1b" "f\x0e" "A", {"A"}, 0, 1},
      {"CR LF at the bottom scrolls", std::string(24, '\n') + "x\r\ny", {""}, 24, 1},
  };
  for (const Case& c : cases) {
    Screen s;
    s.out(c.bytes);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(s.text(int(r)), c.rows[r]) << c.name << " row " << r;
    EXPECT_EQ(s.d.row(), c.row) << c.name;
    EXPECT_EQ(s.d.column(), c.column) << c.name;
  }
  Screen s;
  s.out(std::string(24, '\n') + "x\r\ny");
  EXPECT_EQ(s.text(23), "x");
  EXPECT_EQ(s.text(24), "y");
}

TEST(ScreenDriver, Attributes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> attributes;  // of the cells of row 0 that hold letters, in order
  };
  const Case cases[] = {
      {"bright until CR", "\x10" "AB\rC", {0x07, 0x0F}},  // C overwrites A
      {"bright ends at LF", "\x10" "A\nB", {0x0F}},
      {"bright off", "\x10" "A\x11" "B", {0x0F, 0x07}},
      {"reverse on and off", "\x12R\x13N", {0x70, 0x07}},
      {"reverse twice is once", "\x12\x12R\x13N", {0x70, 0x07}},
      {"blink", "\x14K\x15L", {0x87, 0x07}},
      {"invisible", "\x18I", {0x00}},
      {"back to the text colour", "\x10\x14" "A\x19" "B", {0x8F, 0x07}},
      {"underline has no effect in colour", "\x16U", {0x07}},
      {"ESC b: background", "\x1b" "b\x01X", {0x17}},
      {"ESC b with 8 and above sets blink", "\x1b" "b\x09X", {0x97}},
      {"ESC f: foreground", "\x1b" "f\x0cX", {0x0C}},
  };
  for (const Case& c : cases) {
    Screen s;
    s.out(c.bytes);
    std::vector<uint8_t> got;
    for (int col = 0; col < 80; ++col)
      if (s.ch(0, col) != ' ') got.push_back(s.attr(0, col));
    EXPECT_EQ(got, c.attributes) << c.name;
  }
  // After LF the next row is in the text colour.
  Screen s;
  s.out("\x10" "A\nB");
  EXPECT_EQ(s.attr(1, 1), 0x07);
}

TEST(ScreenDriver, EveryOutputMethodGivesTheSameScreen) {
  const std::string session = "hello\r\n\x10" "bright\x11\tTAB\x1b" "b\x04red\r\n" + std::string(100, 'w') +
                              key(0x47) + key(0x52) + "ins" + key(0x53) + "\r\n\x0c" "top" + key(0x50) + "down";
  std::vector<uint8_t> first;
  for (uint8_t method : {0x10, 0x11, 0x12, 0x13}) {
    Screen s(method);
    s.out(session);
    if (first.empty())
      first = s.memory();
    else
      EXPECT_EQ(s.memory(), first) << "method " << int(method & 3);
  }
}

TEST(ScreenDriver, MethodChoiceAndStartColours) {
  struct Case {
    uint8_t switch_byte, method;
  };
  // /A on a VGA (an active EGA) goes direct without waiting.
  for (Case c : {Case{0x10, output_method::kBios}, Case{0x11, output_method::kDirect},
                 Case{0x12, output_method::kRetrace}, Case{0x13, output_method::kDirect}}) {
    Screen s(c.switch_byte);
    EXPECT_EQ(s.d.method(), c.method);
  }
  // The colours come from the cell under the cursor at start.
  Machine m;
  m.video().set_byte(1, 0x1E);
  Bios bios(m, nullptr);
  ScreenDriver d(m, bios);
  d.start();
  EXPECT_EQ(d.colours().text, 0x1E);
  EXPECT_EQ(d.colours().error, 0x1E);
  EXPECT_EQ(d.colours().arrow, 0x1E);
  EXPECT_EQ(d.colours().key_label, 0x61);
  Screen plain;
  EXPECT_EQ(plain.d.colours().error, 0x0F);
  EXPECT_EQ(plain.d.colours().key_number, 0x0F);
  EXPECT_EQ(plain.d.colours().key_label, 0x70);
}

TEST(ScreenDriver, ZeroReadsBackAsABlank) {
  for (uint8_t method : {0x10, 0x12, 0x13}) {
    Screen s(method);
    s.machine.video().set_word(0, 0x1700);
    EXPECT_EQ(s.d.routines().read_cell(s.d), 0x1720) << int(method);
    uint16_t cells[2];
    s.d.routines().get_cells(s.d, 0, 0, cells, 2);
    EXPECT_EQ(cells[0], 0x1720);
    EXPECT_EQ(cells[1], 0x0720);
  }
}

TEST(ScreenDriver, OutputPastTheEdgeContinuesTheLogicalLine) {
  Screen s;
  s.out(std::string(85, 'a'));
  EXPECT_EQ(s.text(0), std::string(80, 'a'));
  EXPECT_EQ(s.text(1), "\x1a" "aaaaa");
  EXPECT_EQ(s.attr(1, 0), 0x0F);  // the arrow colour
  EXPECT_EQ(s.d.link(0), 0x0002);
  EXPECT_EQ(s.d.link(1), 0x0102);
  EXPECT_EQ(s.d.left_limit(1), 1);
  EXPECT_EQ(s.d.row(), 1);
  EXPECT_EQ(s.d.column(), 6);

  // The continuation column of a listed line; a row inserted below the
  // line moves the rows under it down.
  Screen t;
  t.out("\r\n\r\nbelow");
  t.d.set_cursor(0, 0);
  t.d.set_continuation_column(5);
  t.out("0010 PRINT \"" + std::string(80, 'a') + "\"");
  EXPECT_EQ(t.text(1), "    \x1a" + std::string(12, 'a') + "\"");
  EXPECT_EQ(t.text(2), "");
  EXPECT_EQ(t.text(3), "below");

  // On the window's last row the window scrolls up first.
  Screen u;
  u.out(std::string(24, '\n') + "\r" + std::string(81, 'b'));
  EXPECT_EQ(u.text(23), std::string(80, 'b'));
  EXPECT_EQ(u.text(24), "\x1a" "b");
  EXPECT_EQ(u.d.link(23), 0x0002);
  EXPECT_EQ(u.d.link(24), 0x0102);
}

TEST(ScreenDriver, ScrollingMovesTheRowLinks) {
  Screen s;
  s.out(std::string(90, 'x'));  // rows 0-1 one logical line
  s.out("\r\n");
  EXPECT_EQ(s.d.link(0), 0x0002);
  s.d.scroll_up();
  // The line lost its first row: its second is now a line of its own.
  EXPECT_EQ(s.d.link(0), 0x0001);
  s.d.open_row(0);
  s.d.open_row(0);
  EXPECT_EQ(s.text(2), "\x1a" "xxxxxxxxxx");
  EXPECT_EQ(s.d.link(2), 0x0001);
  // Two-row line moved down as a whole.
  Screen t;
  t.out(std::string(90, 'y'));
  t.d.open_row(0);
  EXPECT_EQ(t.d.link(0), 0x0001);
  EXPECT_EQ(t.d.link(1), 0x0002);
  EXPECT_EQ(t.d.link(2), 0x0102);
  EXPECT_EQ(t.text(1), std::string(80, 'y'));
}

TEST(ScreenDriver, EditingKeysOnLogicalLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    uint8_t row, column;
  };
  const std::string two_rows = std::string(79, 'a') + "bcd";  // rows 0-1: a..ab / arrow cd
  const Case cases[] = {
      {"insert mode shifts the line", "abc" + key(0x47) + key(0x52) + "X", {"Xabc"}, 0, 1},
      {"CR ends insert mode", "abc" + key(0x47) + key(0x52) + "\rY", {"Ybc"}, 0, 1},
      {"insert grows a full line by a row",
       std::string(80, 'q') + key(0x47) + key(0x52) + "I", {"I" + std::string(79, 'q'), "\x1aq"}, 0, 1},
      {"Del pulls up from the next row", two_rows + key(0x47) + key(0x53),
       {std::string(78, 'a') + "bc", "\x1a" "d"}, 0, 0},
      {"left wraps back to the row above", two_rows + key(0x4B) + key(0x4B) + key(0x4B), {}, 0, 79},
      {"right wraps to the continuation row", std::string(80, 'a') + key(0x47) + key(0x4F), {}, 1, 1},
      {"End goes behind the last character", "ab  c" + key(0x47) + key(0x4F), {}, 0, 5},
      {"Home goes to the line's first row", two_rows + key(0x47), {}, 0, 0},
      {"Ctrl-End erases to the line's end", two_rows + key(0x47) + key(0x4D) + key(0x75), {"a", ""}, 0, 1},
      {"word right", "one two three" + key(0x47) + key(0x74) + key(0x74), {}, 0, 8},
      {"word left", "one two three" + key(0x73), {}, 0, 8},
      {"word characters", "a'b_c\x84 d" + key(0x47) + key(0x74), {}, 0, 7},
      {"shift-tab", "abcdefghijk" + key(0x0F), {}, 0, 8},
      {"Alt-D deletes the line", "first\r\n" + two_rows + key(0x20), {"first", ""}, 1, 0},
      {"Alt-I opens a row above the line", "one\r\ntwo" + key(0x17), {"one", "", "two"}, 1, 0},
      {"Alt-E erases to the window's end", "one\r\ntwo\r\nthree" + key(0x48) + key(0x47) + key(0x4D) + key(0x12),
       {"one", "t", ""}, 1, 1},
      {"Home Home up: the window's top-left corner", "\r\n\r\nabc" + key(0x47) + key(0x47) + key(0x48), {}, 0, 0},
      {"Home Home down: the bottom-left corner", "abc" + key(0x47) + key(0x47) + key(0x50), {}, 24, 0},
      {"Home then another key is Home alone", "\r\n\r\nabc" + key(0x47) + key(0x4D) + key(0x48), {}, 1, 1},
      {"down on the bottom row scrolls", std::string(24, '\n') + "z" + key(0x50), {}, 24, 1},
      {"Ctrl-Home clears", "abc" + key(0x77), {""}, 0, 0},
      {"Alt-O resets the screen", "\x1b" "b\x01" "abc" + key(0x18) + "d", {"d"}, 0, 1},
      {"Ctrl-PgDn outside the editor: bottom-left", "abc" + key(0x76), {}, 24, 0},
  };
  for (const Case& c : cases) {
    Screen s;
    s.out(c.bytes);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(s.text(int(r)), c.rows[r]) << c.name << " row " << r;
    EXPECT_EQ(s.d.row(), c.row) << c.name;
    EXPECT_EQ(s.d.column(), c.column) << c.name;
  }
}

TEST(ScreenDriver, WindowKeepsTheCursorAndTheOutput) {
  Screen s;
  s.out("outside");
  s.d.set_window(ScreenWindow{10, 19, 5, 7});
  EXPECT_EQ(s.d.row(), 5);
  EXPECT_EQ(s.d.column(), 10);
  s.d.set_cursor(0, 79);
  EXPECT_EQ(s.d.row(), 5);
  EXPECT_EQ(s.d.column(), 19);
  s.out("\x0c" "0123456789ABCDEFGH");
  EXPECT_EQ(s.text(0), "outside");
  EXPECT_EQ(s.text(5), std::string(10, ' ') + "0123456789");
  // Continuation rows in a narrow window start behind the arrow.
  EXPECT_EQ(s.text(6), std::string(10, ' ') + "\x1a" "ABCDEFGH");
  // Line feeds scroll only the window.
  s.out("\r\n\r\n\r\nend");
  EXPECT_EQ(s.text(0), "outside");
  EXPECT_EQ(s.text(5), "");
  EXPECT_EQ(s.text(7), std::string(10, ' ') + "end");
  // Form feed clears only the window.
  s.out("\x0c");
  EXPECT_EQ(s.text(0), "outside");
  EXPECT_EQ(s.text(7), "");
  // Alt-T and Alt-B make the cursor a corner.
  Screen t;
  t.d.set_cursor(3, 4);
  t.out(key(0x14));
  t.d.set_cursor(20, 60);
  t.out(key(0x30));
  EXPECT_EQ(t.d.window().top, 3);
  EXPECT_EQ(t.d.window().left, 4);
  EXPECT_EQ(t.d.window().bottom, 20);
  EXPECT_EQ(t.d.window().right, 60);
  t.out(key(0x21));  // Alt-F: the whole screen
  EXPECT_EQ(t.d.window().bottom, 24);
  EXPECT_EQ(t.d.window().right, 79);
  // The key line's row is never part of the window.
  t.d.set_key_line_rows(1);
  EXPECT_EQ(t.d.window().bottom, 23);
  t.d.set_cursor(24, 0);
  EXPECT_EQ(t.d.row(), 23);
}

TEST(ScreenDriver, InputFieldMode) {
  Screen s;
  s.out("prompt ");
  s.d.begin_field(0, 7, 0, 9);
  s.out("\x10\n\x1b" "b\x04" "ab");
  EXPECT_EQ(s.text(0), "prompt bab");  // ESC did nothing, "b" was written
  EXPECT_EQ(s.attr(0, 7), 0x07);
  EXPECT_EQ(s.d.row(), 0);
  s.out("cd");  // typing at the last position stays there
  EXPECT_EQ(s.text(0), "prompt bad");
  EXPECT_EQ(s.d.column(), 9);
  s.d.set_cursor(0, 0);
  EXPECT_EQ(s.d.column(), 7);
  s.d.set_cursor(3, 50);
  EXPECT_EQ(s.d.column(), 9);
  s.out("\rX");
  EXPECT_EQ(s.text(0), "prompt Xad");
  s.out(key(0x75));  // Ctrl-End erases to the field's end
  EXPECT_EQ(s.text(0), "prompt X");
  s.out("\x0c");
  EXPECT_EQ(s.text(0), "prompt");
  EXPECT_EQ(s.d.column(), 7);
  s.d.end_field();
  s.out("\n");
  EXPECT_EQ(s.d.row(), 1);
}

TEST(ScreenDriver, ScreenFunctions) {
  Screen s;
  Registers r;
  r.ax = 0x1200;  // top-left corner
  r.dx = 0x0203;
  s.d.screen_function(r);
  r.ax = 0x1000;  // bottom-right corner
  r.dx = 0x1440;
  s.d.screen_function(r);
  r = {};
  r.ax = 0x1300;
  s.d.screen_function(r);
  EXPECT_EQ(r.dx, 0x0203);
  r.ax = 0x1100;
  s.d.screen_function(r);
  EXPECT_EQ(r.dx, 0x1440);
  r.ax = 0x1B00;  // the cursor, kept inside the window
  r.dx = 0x0000;
  s.d.screen_function(r);
  r.ax = 0x1A00;
  s.d.screen_function(r);
  EXPECT_EQ(r.dx, 0x0203);
  s.out("ab");
  r.ax = 0x1700;  // CR LF
  s.d.screen_function(r);
  r.ax = 0x1A00;
  s.d.screen_function(r);
  EXPECT_EQ(r.dx, 0x0303);
  r.ax = 0x1400;  // the whole screen
  s.d.screen_function(r);
  EXPECT_EQ(s.d.window().left, 0);
  EXPECT_EQ(s.d.window().bottom, 24);
  r.ax = 0x0E00;  // home
  s.d.screen_function(r);
  EXPECT_EQ(s.d.row(), 0);
  s.out("xyz");
  r.ax = 0x1500;  // the line's start
  s.d.screen_function(r);
  EXPECT_EQ(s.d.column(), 0);
  r.ax = 0x1600;  // its end
  s.d.screen_function(r);
  EXPECT_EQ(s.d.column(), 3);
  r.ax = 0x0300;  // open a blank
  s.d.set_cursor(0, 1);
  s.d.screen_function(r);
  EXPECT_EQ(s.text(0), "x yz");
  r.ax = 0x0400;  // backspace and delete
  s.d.screen_function(r);
  EXPECT_EQ(s.text(0), " yz");
  r.ax = 0x0D00;  // clear
  s.d.screen_function(r);
  EXPECT_EQ(s.text(0), "");
  // Nothing happens for 25 and 29-32.
  const std::vector<uint8_t> before = s.memory();
  for (uint8_t f : {25, 29, 30, 31, 32}) {
    r.ax = uint16_t(f << 8);
    s.d.screen_function(r);
  }
  EXPECT_EQ(s.memory(), before);
}

TEST(ScreenDriver, ResetRestoresTheStartUpColours) {
  Screen s;
  s.d.colours().text = 0x1F;
  s.d.colours().current = 0x1F;
  s.d.set_window(ScreenWindow{5, 10, 5, 10});
  s.out("abc");
  s.d.reset();
  EXPECT_EQ(s.d.colours().text, 0x07);
  EXPECT_EQ(s.d.window().right, 79);
  EXPECT_EQ(s.text(5), "");
  EXPECT_EQ(s.d.row(), 0);
}

TEST(ScreenDriver, CursorModes) {
  // Mode 0 hides the hardware cursor; mode 2 keeps it at the cursor.
  Screen soft(0x13);
  EXPECT_FALSE(soft.d.hardware_cursor_visible());
  Screen always(0x13);
  always.d.set_cursor_mode(2);
  always.out("ab");
  always.d.flush();
  EXPECT_TRUE(always.d.hardware_cursor_visible());
  EXPECT_EQ(always.machine.bios_data().word(pc::bda::kCursorPos), 0x0002);
  EXPECT_EQ(always.machine.bios_data().word(pc::bda::kCursorShape), 0x0E0F);
  always.out(key(0x52));  // insert: eight lines
  EXPECT_EQ(always.machine.bios_data().word(pc::bda::kCursorShape), 0x080F);
}

TEST(ScreenDriver, KeysThroughTheBios) {
  Screen s;
  s.machine.push_key(0x4800);
  s.machine.push_key(0x1E61);
  s.machine.push_key(0x0000);
  EXPECT_EQ(s.d.read_char(), 0);
  EXPECT_EQ(s.d.read_char(), 0x48);
  EXPECT_EQ(s.d.read_char(), 'a');
  EXPECT_EQ(s.d.read_char(), 3);  // the break key reads as character 3
  // With the enhanced functions a grey key (E0h, scan code) is extended; a
  // typed alpha (E0h, scan 0) is not.
  s.d.set_key_base(0x10);
  s.machine.push_key(0x48E0);
  s.machine.push_key(0x00E0);
  EXPECT_EQ(s.d.read_key(), 0x4800);
  EXPECT_EQ(s.d.read_key(), 0x00E0);
  // Testing leaves the key; the shift state is the low four bits.
  EXPECT_FALSE(s.d.key_ready());
  s.machine.push_key(0x3B00);
  EXPECT_TRUE(s.d.key_ready());
  EXPECT_TRUE(s.d.key_ready());
  EXPECT_EQ(s.d.read_char(), 0);
  EXPECT_TRUE(s.d.key_ready());  // the scan code is still to come
  EXPECT_EQ(s.d.read_char(), 0x3B);
  s.machine.bios_data().set_byte(pc::bda::kKeyboardFlags, 0x9A);
  EXPECT_EQ(s.d.shift_state(), 0x0A);
  // No printer behind the BIOS: a time-out.
  EXPECT_FALSE(s.d.print_char('x'));
}

}  // namespace
}  // namespace quelm

namespace quelm {
namespace {

TEST(ScreenDriver, WaitingShowsTheCursorAndFollowsTheShiftState) {
  struct Host {
    Screen* s;
    int waits = 0, waiting = 0, flushes = 0;
    std::vector<uint16_t> cells;  // the cell under the cursor at each wait
  };
  Screen s(0x13);  // software cursor
  Host host{&s, 0, 0, 0, {}};
  s.out("ab");
  s.d.set_cursor(0, 0);
  s.d.set_host(ScreenHost{&host, [](void* self) { ++static_cast<Host*>(self)->flushes; },
                          [](void* self, int) {
                            Host& h = *static_cast<Host*>(self);
                            h.cells.push_back(h.s->machine.video().word(0));
                            if (++h.waits == 2) h.s->machine.bios_data().set_byte(pc::bda::kKeyboardFlags, 0x04);
                            if (h.waits < 4) return 0;
                            h.s->machine.push_key(0x1E61);
                            return 1;
                          }});
  EditorHooks editor;
  editor.self = &host;
  editor.waiting = [](void* self) { ++static_cast<Host*>(self)->waiting; };
  s.d.set_editor(editor);
  s.d.wait_key();
  // The cell alternates with its reverse; afterwards it is itself again.
  EXPECT_EQ(host.cells, (std::vector<uint16_t>{0x7061, 0x0761, 0x7061, 0x0761}));
  EXPECT_EQ(s.machine.video().word(0), 0x0761);
  EXPECT_EQ(host.flushes, 4);
  // Once at the start, once for the shift change.
  EXPECT_EQ(host.waiting, 2);
  EXPECT_EQ(s.d.read_char(), 'a');
}

}  // namespace
}  // namespace quelm
