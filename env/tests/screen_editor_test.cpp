#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "env/bios.h"
#include "env/dos/dos.h"
#include "env/function_keys.h"
#include "env/keyboard.h"
#include "env/screen_driver.h"
#include "env/screen_editor.h"

namespace quelm {
namespace {

// The editor over a fresh simulated screen, fed keys from a string
// (extended keys as 0 and the scan code).
struct Editor {
  Machine machine;
  Dos dos{machine};
  Bios bios;
  ScreenDriver d{machine, bios};
  ScreenEditor e{d, nullptr};
  std::string keys;
  size_t at = 0;

  // With `printer` the BIOS prints on DOS's PRN, else it has no printer.
  explicit Editor(bool printer = false) : bios(machine, printer ? &dos : nullptr) {
    d.start();
    d.configure(0x13);
    d.record_startup_colours();
    d.clear_window();
    e.set_key_source({this, [](void* self, bool) {
                        Editor& ed = *static_cast<Editor*>(self);
                        if (ed.at >= ed.keys.size()) return -1;
                        return int(uint8_t(ed.keys[ed.at++]));
                      }});
  }
  void type(const std::string& k) {
    keys = k;
    at = 0;
  }
  std::string line() {
    EXPECT_EQ(e.read_line(), LineInput::Result::kLine);
    return std::string(reinterpret_cast<const char*>(e.text()), e.length());
  }
  uint8_t ch(int row, int column) { return machine.video().byte(uint16_t((row * 80 + column) * 2)); }
  uint8_t attr(int row, int column) { return machine.video().byte(uint16_t((row * 80 + column) * 2 + 1)); }
  std::string text(int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(ch(row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

std::string key(uint8_t scan) { return std::string("\0", 1) + char(scan); }
const std::string kUp = key(0x48), kDown = key(0x50), kLeft = key(0x4B), kRight = key(0x4D);
const std::string kHome = key(0x47), kIns = key(0x52), kDel = key(0x53), kCtrlEnd = key(0x75);

TEST(ScreenEditor, TakesTheLogicalLine) {
  const std::string a(80, 'a'), b(80, 'b'), c(10, 'c');
  const std::string three = a + b + c;
  struct Case {
    const char* name;
    std::string keys;
    std::string taken;
    int rows_after;  // the row the cursor goes to after the line
  };
  const Case cases[] = {
      {"a one-row line, trailing blanks dropped", "print 1+2   \r", "print 1+2", 1},
      {"Enter on the last row of three", three + "\r", three, 3},
      {"Enter on the middle row", three + kUp + "\r", three, 3},
      {"Enter on the first row", three + kUp + kUp + "\r", three, 3},
      {"an ESC sequence takes the CR as a character", "x\x1b\r\r", "x\r", 1},
  };
  for (const Case& k : cases) {
    Editor ed;
    ed.type(k.keys);
    EXPECT_EQ(ed.line(), k.taken) << k.name;
    EXPECT_EQ(ed.d.row(), k.rows_after) << k.name;
    EXPECT_EQ(ed.d.column(), 0) << k.name;
  }
  // Continuation rows: the arrow at the window's left column, the text
  // behind it.
  Editor ed;
  ed.type(three + "\r");
  ed.line();
  EXPECT_EQ(ed.text(1), "\x1a" + b.substr(0, 79));
  EXPECT_EQ(ed.attr(1, 0), 0x0F);
}

TEST(ScreenEditor, EditingKeysOnLogicalLines) {
  const std::string a79(79, 'a');
  struct Case {
    const char* name;
    std::string keys;
    std::string taken;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"Del pulls characters up from the next row", std::string(80, 'x') + "yz" + kHome + kDel + "\r",
       std::string(79, 'x') + "yz", {std::string(79, 'x') + "y", "\x1az"}},
      {"insert grows the line by a row", a79 + kHome + kIns + "b\r", "b" + a79,
       {"b" + std::string(79, 'a'), ""}},
      {"Ctrl-End erases to the line's end", std::string(90, 'q') + kHome + kRight + kRight + kCtrlEnd + "\r", "qq",
       {"qq", ""}},
      {"Home, Right, Right, Ins, i: prnt becomes print", "prnt 7" + kHome + kRight + kRight + kIns + "i\r",
       "print 7", {"print 7"}},
  };
  for (const Case& k : cases) {
    Editor ed;
    ed.type(k.keys);
    EXPECT_EQ(ed.line(), k.taken) << k.name;
    for (size_t r = 0; r < k.rows.size(); ++r) EXPECT_EQ(ed.text(int(r)), k.rows[r]) << k.name << " row " << r;
  }
}

TEST(ScreenEditor, RefusedLineOfferedAtTheOffset) {
  Editor ed;
  ed.type("10 print (1\r");
  EXPECT_EQ(ed.line(), "10 print (1");
  // The loop shows the message on the next row and a line end.
  ed.d.out(reinterpret_cast<const uint8_t*>("\")\" missing\r\n"), 13);
  ed.e.refused(11);
  EXPECT_EQ(ed.d.row(), 0);
  EXPECT_EQ(ed.d.column(), 11);
  ed.type(")\r");
  EXPECT_EQ(ed.line(), "10 print (1)");
}

TEST(ScreenEditor, PrinterEchoOfEveryLineTheCursorLeaves) {
  // Typed lines and output alike, continuation rows whole with their
  // arrows as blanks; a line end inside a logical line leaves nothing.
  std::string pattern = (std::filesystem::temp_directory_path() / "quelm-echo-XXXXXX").string();
  char* dir = mkdtemp(pattern.data());
  ASSERT_NE(dir, nullptr);
  const std::string file = std::string(dir) + "/printer";
  setenv("QUELMLPT1", file.c_str(), 1);
  const std::string wide(85, 'w');
  {
    Editor ed(true);
    ed.type(key(0x72) + "print 1+2\r");
    EXPECT_EQ(ed.line(), "print 1+2");
    ASSERT_TRUE(ed.d.printer_echo());
    const std::string out = "3\r\n" + wide + "\r\n";
    ed.d.out(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    ed.d.out(reinterpret_cast<const uint8_t*>("ab"), 2);
    ed.d.set_cursor(ed.d.row() - 2, 3);  // the first row of the wide line
    ed.d.out(uint8_t('\n'));
    ed.d.set_cursor(ed.d.row() + 1, 2);  // behind "ab"
    ed.type(key(0x72) + "x\r");  // off again: this line is not printed
    EXPECT_EQ(ed.line(), "abx");
    EXPECT_FALSE(ed.d.printer_echo());
    ed.d.out(reinterpret_cast<const uint8_t*>("4\r\n"), 3);
  }
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "print 1+2\r\n3\r\n" + wide.substr(0, 80) + " " + wide.substr(80) + "\r\n");
  unsetenv("QUELMLPT1");
  unlink(file.c_str());
  rmdir(dir);
}

TEST(ScreenEditor, PrinterEchoOffAtAPrinterError) {
  // No printer behind the BIOS: the first line echoed fails and switches
  // the echo off; the line is taken all the same.
  Editor ed;
  ed.type(key(0x72) + "abc\r");
  EXPECT_EQ(ed.line(), "abc");
  EXPECT_FALSE(ed.d.printer_echo());
  ed.type(key(0x72) + key(0x72) + "x\r");  // toggled on and off again
  EXPECT_EQ(ed.line(), "x");
  EXPECT_FALSE(ed.d.printer_echo());
}

TEST(ScreenEditor, KeyLinePerShiftState) {
  struct Case {
    const char* name;
    uint8_t shifts;
    std::string row;
  };
  const Case cases[] = {
      {"plain", 0,
       "1LIST   2RUN\x1b   3AUTO\x1b  4RENUM\x1b 5DIR\x1b   6EDIT   7CON\x1b   8LOAD \" 9FIND \" 0SEL CON"},
      {"shift", shift::kLeftShift,
       "1LIST\x1b  2SCAN\x1b  3DEL    4SIZE\x1b  5CHDIR \"6EDIT\x1b  7ENTER \"8SAVE \" 9CHANGE\"0SEL PRN"},
      {"ctrl", shift::kCtrl,
       "1LIST \" 2RUN DIR3MERG DI4MERGE \"5MKDIR \"6DEL DIR7ENTR DI8LOAD DI9DELETE\"0SEL INP"},
      {"alt", shift::kAlt, "1       2       3       4       5       6       7       8       9       0"},
  };
  for (const Case& k : cases) {
    Editor ed;
    ed.e.draw_key_line(k.shifts);
    EXPECT_EQ(ed.text(24), k.row) << k.name;
    EXPECT_EQ(ed.attr(24, 0), 0x0F) << k.name;
    EXPECT_EQ(ed.attr(24, 1), 0x70) << k.name;
  }
  Editor ed;
  ed.e.update_key_line();
  EXPECT_EQ(ed.d.window().bottom, 23);  // the window ends above the key line
  ed.type(key(0x2C));                   // Alt-Z hides it
  ed.e.read_line();
  EXPECT_EQ(ed.text(24), "");
}

TEST(ScreenEditor, KeyLineComingBackMovesTheLastRowUp) {
  // Hidden, the window made the whole screen and text written on its last
  // row: shown again, the key line takes that row only after the window
  // moved up one row, the cursor with its text.
  struct Case {
    const char* name;
    int cursor_row, cursor_column;  // before it comes back
  };
  const Case cases[] = {
      {"text and the cursor on the last row", 24, 4},
      {"text there, the cursor above", 20, 7},
  };
  for (const Case& k : cases) {
    Editor ed;
    ed.e.update_key_line();
    ed.e.set_key_line_setting(0);
    ed.d.set_window(ScreenWindow{0, 79, 0, 24});
    ed.d.set_cursor(24, 0);
    ed.d.out(reinterpret_cast<const uint8_t*>("last"), 4);
    ed.d.set_cursor(k.cursor_row, k.cursor_column);
    ed.e.set_key_line_setting(1);
    EXPECT_EQ(ed.text(23), "last") << k.name;
    EXPECT_EQ(ed.text(24).substr(0, 5), "1LIST") << k.name;
    EXPECT_EQ(ed.d.window().bottom, 23) << k.name;
    EXPECT_EQ(ed.d.row(), k.cursor_row - 1) << k.name;
    EXPECT_EQ(ed.d.column(), k.cursor_column) << k.name;
  }
  // A blank last row without the cursor is simply taken.
  Editor ed;
  ed.e.set_key_line_setting(0);
  ed.d.set_window(ScreenWindow{0, 79, 0, 24});
  ed.d.set_cursor(3, 2);
  ed.e.set_key_line_setting(1);
  EXPECT_EQ(ed.d.row(), 3);
  EXPECT_EQ(ed.text(24).substr(0, 5), "1LIST");
}

TEST(ScreenEditor, FunctionKeysTypeTheirTexts) {
  Editor ed;
  ed.e.set_key_source({&ed, [](void* self, bool wait) { return static_cast<Editor*>(self)->e.keyboard_char(wait); }});
  // F1 types "LIST " and runs nothing; Ctrl-F6 puts DELETE "..." around a
  // DIR name.
  ed.machine.push_key(0x3B00);
  ed.machine.push_key(0x1C0D);
  EXPECT_EQ(ed.line(), "LIST");
  Editor dir;
  dir.e.set_key_source({&dir, [](void* self, bool wait) { return static_cast<Editor*>(self)->e.keyboard_char(wait); }});
  dir.d.out(reinterpret_cast<const uint8_t*>("PROG    .QLM"), 12);
  dir.machine.push_key(0x4700);  // Home
  dir.machine.push_key(0x6300);  // Ctrl-F6
  dir.machine.push_key(0x1C0D);
  EXPECT_EQ(dir.line(), "DELETE \"PROG    .QLM\"");
}

TEST(FunctionKeys, PoolRecords) {
  FunctionKeys k;
  const uint16_t defaults = k.used();
  size_t n = 0;
  auto text = [&](uint8_t key) {
    const uint8_t* t = k.text(key, n);
    return t == nullptr ? std::string("(none)") : std::string(reinterpret_cast<const char*>(t), n);
  };
  EXPECT_EQ(text(0), "LIST ");
  // Redefining closes the gap and appends; the label is cut to 7.
  const uint8_t t[] = {'x', 'y'};
  const uint8_t label[] = {'L', 'O', 'N', 'G', 'L', 'A', 'B', 'E', 'L'};
  ASSERT_TRUE(k.define(0, t, 2, label, 9));
  EXPECT_EQ(k.used(), defaults - (5 + 8) + (2 + 8));
  uint8_t got[7];
  k.label(0, got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 7), "LONGLAB");
  EXPECT_EQ(text(1), "RUN\r");
  EXPECT_EQ(text(0), "xy");
  // A full pool leaves the key undefined.
  uint8_t big[200];
  for (uint8_t& b : big) b = 'z';
  uint8_t key_number = 40;
  while (k.define(key_number, big, sizeof big, label, 7)) ++key_number;
  EXPECT_FALSE(k.defined(key_number));
  EXPECT_LE(k.used(), FunctionKeys::kPoolSize);
  EXPECT_GT(k.used() + 208, FunctionKeys::kPoolSize);
  k.remove(40);
  EXPECT_TRUE(k.define(key_number, big, sizeof big, label, 7));
  k.restore_defaults();
  EXPECT_EQ(k.used(), defaults);
  EXPECT_FALSE(k.defined(30));  // Alt-F1: none
}

TEST(ScreenEditor, InputFieldsAndTerminationSets) {
  struct Case {
    const char* name;
    std::vector<uint16_t> members;  // besides CR
    uint16_t length;
    std::string keys;
    InputEnd end;
    std::string text;
    uint16_t end_key;
  };
  const Case cases[] = {
      {"a field never takes more than its length", {}, 3, "abcdef\r", InputEnd::kDone, "abf", 13},
      {"character 0 with scan code 0 counts as the break key", {256}, 3, std::string("ab\0\0", 4),
       InputEnd::kBreak, "", 0},
      {"257: typing at the last position", {257}, 3, "abc", InputEnd::kDone, "abc", 257},
      {"258: cursor left at the start", {258}, 5, "x" + kLeft + kLeft, InputEnd::kDone, "x", 258},
      {"259: cursor right at the end", {259}, 2, "ab" + kRight, InputEnd::kDone, "ab", 259},
      {"an extended key in the set", {256 + 0x48}, 4, "ok" + kUp, InputEnd::kDone, "ok", 256 + 0x48},
  };
  for (const Case& k : cases) {
    Editor ed;
    for (uint16_t m : k.members) ed.e.set_termination(m, true);
    ed.d.set_cursor(4, 9);
    ed.type(k.keys);
    uint8_t out[300];
    uint16_t n = 0;
    EXPECT_EQ(ed.e.read_field(k.length, out, n), k.end) << k.name;
    if (k.end != InputEnd::kDone) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), k.text) << k.name;
    EXPECT_EQ(ed.e.field_end_key(), k.end_key) << k.name;
    EXPECT_EQ(ed.text(4).substr(9), k.text) << k.name;
    EXPECT_EQ(ed.d.row(), 4) << k.name;
    EXPECT_FALSE(ed.d.in_field()) << k.name;
  }
}

TEST(ScreenEditor, FieldWithoutLengthWrapsAsALogicalLine) {
  // Past the window's right edge the reply goes on behind an arrow on a new
  // continuation row, every column of it holding a character; at the
  // window's bottom the rows move up with the field.
  const std::string a(200, 'a'), b(150, 'b');
  struct Case {
    const char* name;
    int row, column;  // the field's start
    std::string keys;
    std::string text;
    std::vector<std::string> rows;  // from the field's first row on
    int first_row;                  // where that row is afterwards
    int cursor_row, cursor_column;  // behind the reply
  };
  const Case cases[] = {
      {"three rows", 4, 9, a + "\r", a,
       {std::string(9, ' ') + a.substr(0, 71), "\x1a" + a.substr(71, 79), "\x1a" + a.substr(150)}, 4, 6, 51},
      {"at the window's bottom", 23, 70, std::string(30, 'c') + "\r", std::string(30, 'c'),
       {std::string(70, ' ') + std::string(10, 'c'), "\x1a" + std::string(20, 'c')}, 22, 23, 21},
      {"insert at a full last row grows the line", 4, 9, b + kHome + kIns + "z\r", "z" + b,
       {std::string(9, ' ') + "z" + b.substr(0, 70), "\x1a" + b.substr(70, 79), "\x1a" + b.substr(149)}, 4, 6, 2},
  };
  // Typing at the right edge is not typing at the field's last position.
  {
    Editor ed;
    ed.e.set_termination(257, true);
    ed.d.set_cursor(4, 78);
    ed.type("abc\r");
    static uint8_t out[LineInput::kMaxLine + 1];
    uint16_t n = 0;
    EXPECT_EQ(ed.e.read_field(kNoLength, out, n), InputEnd::kDone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "abc");
    EXPECT_EQ(ed.e.field_end_key(), 13);
  }
  for (const Case& k : cases) {
    Editor ed;
    ed.e.update_key_line();  // the window ends above it, on row 23
    ed.d.set_cursor(k.row, k.column);
    ed.type(k.keys);
    static uint8_t out[LineInput::kMaxLine + 1];
    uint16_t n = 0;
    EXPECT_EQ(ed.e.read_field(kNoLength, out, n), InputEnd::kDone) << k.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), k.text) << k.name;
    for (size_t r = 0; r < k.rows.size(); ++r)
      EXPECT_EQ(ed.text(k.first_row + int(r)), k.rows[r]) << k.name << " row " << r;
    EXPECT_EQ(ed.d.row(), k.cursor_row) << k.name;
    EXPECT_EQ(ed.d.column(), k.cursor_column) << k.name;
  }
}

}  // namespace
}  // namespace quelm
