// A console that records what the screen receives and keeps the cursor in
// a window of an 80 x 25 display.
#pragma once

#include <string>

#include "env/console.h"

namespace quelm::test {

// The screen as a window on an 80 x 25 display; the text it was sent.
class RecordingConsole : public Console {
 public:
  std::string text;
  ConsoleWindow win{};
  ConsolePosition pos{};
  int key_waits = 0;

  void write_char(uint8_t c) override {
    text.push_back(char(c));
    switch (c) {
      case '\r': pos.column = win.left; return;
      case '\n':
        if (pos.row < win.bottom) ++pos.row;
        return;
      case 0x0C: pos = {win.top, win.left}; return;
      default: break;
    }
    if (c < 0x20) return;
    if (pos.column >= win.right) {
      pos.column = win.left;
      if (pos.row < win.bottom) ++pos.row;
    } else {
      ++pos.column;
    }
  }
  ConsolePosition cursor() const override { return pos; }
  void set_cursor(ConsolePosition p) override { pos = p; }
  ConsoleWindow window() const override { return win; }
  uint8_t screen_columns() const override { return 80; }
  void wait_key() override { ++key_waits; }
};

}  // namespace quelm::test
