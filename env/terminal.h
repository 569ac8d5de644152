// The host terminal as the PC's screen.
//
// TerminalRenderer keeps a shadow of what the terminal shows and turns the
// differences between video memory and the shadow into VT/xterm output:
// a cursor move where the next changed cell is not where the terminal's
// cursor stands, the SGR of the cell's attribute when it differs from the
// last one sent, the code page 437 glyph as UTF-8. PC colour numbers have
// bits 0 and 2 swapped against the terminal's (PC 1 is blue, terminal 1 is
// red); foreground 8-15 is sent as 90-97, attribute bit 7 as blink.
//
// Terminal owns the terminal itself: the size check, the alternate screen,
// autowrap off while the system draws, the restoring of everything at every
// way out (exit, std::terminate, fatal signals), SIGWINCH, and the one
// suspend/resume pair that SIGTSTP and the shell escape share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelm {

// Where the terminal's cursor goes after a flush.
struct TerminalCursor {
  uint8_t row = 0, column = 0;
  bool visible = true;
  bool block = false;  // insert mode: a block, else an underline
};

class TerminalRenderer {
 public:
  static constexpr int kRows = 25, kColumns = 80;

  // Forgets what the terminal shows: the next frame draws every cell.
  void invalidate();
  // Appends to `out` what brings the terminal from the shadow to `cells`
  // (kRows x kColumns character/attribute pairs, as in video memory) and
  // the cursor; the shadow then equals the frame. Nothing is appended when
  // nothing changed.
  void frame(const uint8_t* cells, const TerminalCursor& cursor, std::string& out);
  // The SGR sequence for a PC attribute.
  static void sgr(uint8_t attribute, std::string& out);

 private:
  uint16_t shadow_[kRows * kColumns];
  bool valid_ = false;
  int at_row_ = -1, at_column_ = -1;  // the terminal's cursor; -1 unknown
  int sgr_ = -1;                      // the attribute last sent; -1 unknown
  int visible_ = -1, block_ = -1;
};

class Terminal {
 public:
  static constexpr int kNeededColumns = 80, kNeededRows = 25;

  // The terminal the screen is drawn on: standard output when it is one,
  // else standard input's; -1 when neither is a terminal.
  static int choose_fd();
  // The size check: true when the terminal on fd has at least 80 x 25;
  // otherwise `message` holds the plain text that says what is needed and
  // what was found (the terminal is not touched).
  static bool big_enough(int fd, std::string& message);

  // Takes the terminal: alternate screen, autowrap off, SGR reset, cursor
  // hidden; handlers for fatal signals, SIGTSTP/SIGCONT and SIGWINCH, and
  // an exit handler, all of which give the terminal back as it was.
  bool open(int fd);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Draws the frame (video memory and cursor) where it differs from what
  // the terminal shows. A pending resize is dealt with first: a full
  // redraw, or while the terminal is too small a notice.
  void flush(const uint8_t* cells, const TerminalCursor& cursor);
  // Sends the bell.
  void bell();

  // Gives the terminal back (normal screen, autowrap, cursor, colours).
  // `rows` lines of the last screen (trailing blanks dropped) are then
  // written once onto the normal screen, so that the output stays visible.
  void close(const uint8_t* cells, int rows);

  // Gives the terminal to someone else (SIGTSTP, a shell escape) and takes
  // it back with a full redraw at the next flush. While suspended, flush
  // draws nothing.
  void suspend();
  void resume();

  // Emitting the bytes of a frame: for tests and benchmarks, a sink instead
  // of the terminal (fd < 0).
  void set_sink(void (*sink)(void*, const char*, size_t), void* self) {
    sink_ = sink;
    sink_self_ = self;
  }

 private:
  void send(std::string_view bytes);

  int fd_ = -1;
  TerminalRenderer renderer_;
  std::string out_;
  bool too_small_ = false;
  void (*sink_)(void*, const char*, size_t) = nullptr;
  void* sink_self_ = nullptr;
};

}  // namespace quelm
