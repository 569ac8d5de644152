/*
 * Checks the console device on a simulated machine by pushing key codes into its key buffer and
 * comparing what the device returns with what video memory shows. Input and output share one
 * screen and cursor, so each expected row depends on the lines echoed before it. Every test builds
 * its own fixture, so no keys or text carry over.
 */
#include <gtest/gtest.h>

#include <string>

#include "env/dos/dos.h"
#include "env/screen_console.h"

namespace quelm {
namespace {

struct Fixture {
  // Declaration order matters: dos is built from machine, and console from both.
  Machine machine;
  Dos dos{machine};
  ScreenConsole console{machine, dos};
  Fixture() {
    console.driver().start();
    console.driver().configure(0x13);
  }
  std::string row(int r) {
    std::string s;
    // A cell is two bytes, character first, so row 1 starts at offset 160.
    for (int c = 0; c < 80; ++c) s += char(machine.video().byte(uint16_t((r * 80 + c) * 2)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string read_line() {
    uint8_t buffer[200];
    // One read takes at most 200 bytes; a count of 0 gives the empty string that stands for ended
    // input.
    uint16_t n = console.device().read(buffer, sizeof buffer);
    return std::string(reinterpret_cast<char*>(buffer), n);
  }
};

TEST(ScreenConsole, KeyboardDetectionKeepsTheKeysTypedBefore) {
  struct Case {
    uint8_t switch_byte, base;
  };
  for (Case c : {Case{0x11, 0x10}, Case{0x31, 0x00}, Case{0x51, 0x10}}) {
    Fixture f;
    f.machine.push_key(0x1E61);
    f.machine.push_key(0x3062);
    // No case expects FFh, so a base left unset fails the test.
    uint8_t base = 0xFF;
    f.console.start_keyboard(-1, c.switch_byte, base);
    EXPECT_EQ(base, c.base) << int(c.switch_byte);
    EXPECT_EQ(f.console.driver().key_base(), c.base);
    uint16_t code = 0;
    ASSERT_TRUE(f.machine.pop_key(code));
    EXPECT_EQ(code, 0x1E61);
    ASSERT_TRUE(f.machine.pop_key(code));
    EXPECT_EQ(code, 0x3062);
    EXPECT_FALSE(f.machine.pop_key(code));
  }
}

TEST(ScreenConsole, ConsoleInputIsALineTypedWithEcho) {
  Fixture f;
  // Backspace (0E08h) removes the b, and the extended key 4800h adds nothing, leaving "ac".
  for (uint16_t k : {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x4800, 0x1C0D}) f.machine.push_key(k);
  EXPECT_EQ(f.read_line(), "ac\r\n");
  EXPECT_EQ(f.row(0), "ac");
  EXPECT_EQ(f.console.cursor().row, 1);
  // Esc drops what was typed; the break key ends the line empty.
  for (uint16_t k : {0x1E61, 0x011B, 0x3062, 0x1C0D, 0x2E63, 0x0000}) f.machine.push_key(k);
  EXPECT_EQ(f.read_line(), "b\r\n");
  EXPECT_EQ(f.row(1), "b");
  // The c typed before the break key is dropped, yet a line end is still delivered.
  EXPECT_EQ(f.read_line(), "\r\n");
  // A line is handed out in pieces when the caller takes less.
  for (uint16_t k : {0x1E61, 0x3062, 0x1C0D}) f.machine.push_key(k);
  uint8_t two[2];
  ASSERT_EQ(f.console.device().read(two, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "ab");
  EXPECT_EQ(f.read_line(), "\r\n");
  // No keyboard and no key: the input has ended.
  EXPECT_EQ(f.read_line(), "");
}

TEST(ScreenConsole, OutputGoesThroughTheDriver) {
  Fixture f;
  // The 8 counts 3 + 2 + 3 bytes, without the terminating zero.
  f.console.write(reinterpret_cast<const uint8_t*>("one\r\ntwo"), 8);
  f.console.write_char('!');
  EXPECT_EQ(f.row(0), "one");
  EXPECT_EQ(f.row(1), "two!");
  f.console.set_cursor(ConsolePosition{30, 90});
  EXPECT_EQ(f.console.cursor().row, 24);
  EXPECT_EQ(f.console.cursor().column, 79);
  EXPECT_EQ(f.console.window().right, 79);
  EXPECT_EQ(f.console.screen_columns(), 80);
}

}  // namespace
}  // namespace quelm
