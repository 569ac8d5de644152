// The console driver as console output sees it: write one character with
// control-character interpretation, read and set the cursor, read the text
// window and the screen width.
//
// Positions are absolute screen positions counted from 0 (row, column), as
// the driver keeps them. The full-screen driver writes into video memory;
// StreamConsole below serves while no screen exists and whenever the console
// is a plain byte stream: it writes the characters to a host file descriptor
// (standard output) as they come, CR and LF included, and keeps a cursor by
// the same rules a screen would, so that CURROW, CURCOL, zones and TAB see the
// positions a screen would show.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace quelm {

struct ConsoleWindow {
  uint8_t left = 0, right = 79, top = 0, bottom = 24;
  uint16_t width() const { return uint16_t(right - left + 1); }
};

struct ConsolePosition {
  uint8_t row = 0, column = 0;
};

class Console {
 public:
  virtual ~Console() = default;
  // One character at the cursor; control characters act as the driver
  // defines (CR to the window's left column, LF one row down, FF clears
  // the window and homes the cursor, BS one column left, TAB to the next
  // multiple of 8).
  virtual void write_char(uint8_t c) = 0;
  virtual void write(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) write_char(bytes[i]);
  }
  virtual ConsolePosition cursor() const = 0;
  // Moves the cursor; a position outside the window is moved to the nearest
  // window edge.
  virtual void set_cursor(ConsolePosition p) = 0;
  virtual ConsoleWindow window() const = 0;
  // Text columns of the current screen mode.
  virtual uint8_t screen_columns() const = 0;
  // Waits until the keyboard has delivered at least one key into the BIOS
  // key buffer (or a break was requested). Output waiting in the driver is
  // shown first.
  virtual void wait_key() = 0;
  // Shows whatever output the driver still holds.
  virtual void flush() {}
  // Rows written from now on show a listed line whose text starts at
  // `column` (5 + 2 x level): on a screen their continuation rows start
  // there too. 0 ends such rows.
  virtual void set_listing_column(uint8_t column) { (void)column; }
};

// The console as a byte stream on a host file descriptor, with an 80 x 25
// window over the whole screen. Nothing is held back: every call writes at
// once, so the stream keeps its order with other writers of the same file.
class StreamConsole : public Console {
 public:
  explicit StreamConsole(int fd = STDOUT_FILENO) : fd_(fd) {}

  void write_char(uint8_t c) override { write(&c, 1); }
  void write(const uint8_t* bytes, size_t n) override {
    for (size_t i = 0; i < n; ++i) move(bytes[i]);
    size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(fd_, bytes + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += size_t(w);
    }
  }
  ConsolePosition cursor() const override { return cursor_; }
  void set_cursor(ConsolePosition p) override {
    cursor_.row = clamp(p.row, window_.top, window_.bottom);
    cursor_.column = clamp(p.column, window_.left, window_.right);
  }
  ConsoleWindow window() const override { return window_; }
  uint8_t screen_columns() const override { return 80; }
  // A byte stream has no keyboard of its own: the keys are whatever the
  // BIOS buffer holds already.
  void wait_key() override {}

 private:
  static uint8_t clamp(uint8_t v, uint8_t lo, uint8_t hi) { return v < lo ? lo : v > hi ? hi : v; }
  void down() {
    if (cursor_.row < window_.bottom) ++cursor_.row;
  }
  void move(uint8_t c) {
    switch (c) {
      case '\r': cursor_.column = window_.left; return;
      case '\n': down(); return;
      case 0x0C: cursor_ = {window_.top, window_.left}; return;
      case 0x08:
        if (cursor_.column > window_.left) --cursor_.column;
        return;
      case 0x09: {
        unsigned col = (unsigned(cursor_.column - window_.left) / 8 + 1) * 8 + window_.left;
        cursor_.column = uint8_t(col > window_.right ? window_.right : col);
        return;
      }
      default: break;
    }
    if (c < 0x20 && c != 0x1A) return;
    if (cursor_.column >= window_.right) {
      cursor_.column = window_.left;
      down();
    } else {
      ++cursor_.column;
    }
  }

  int fd_;
  ConsoleWindow window_{};
  ConsolePosition cursor_{};
};

}  // namespace quelm
