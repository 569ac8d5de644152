/*
 * Keeps a text screen of character and attribute cells on a terminal and gives the terminal back
 * on every handled way out. Terminal::open takes the terminal, flush passes the cells through
 * TerminalRenderer, which emits only what differs from its shadow copy, and close or suspend
 * returns the terminal. Signal handlers and Terminal share `host`: a resize or a return from a
 * stop only sets flags there, and the next flush acts on them.
 */
#include "env/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "env/cp437.h"

namespace quelm {

namespace {

// PC colour number to terminal colour number: bits 0 and 2 exchanged.
constexpr uint8_t terminal_colour(uint8_t pc) { return uint8_t(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2)); }

// Digits come out lowest first and are copied backwards. The buffer holds eight, so n must stay
// below 100,000,000; 0 still yields one digit.
void append_number(std::string& out, unsigned n) {
  char d[8];
  int k = 0;
  do d[k++] = char('0' + n % 10);
  while ((n /= 10) != 0);
  while (k > 0) out += d[--k];
}

// Rows and columns count from 0 here but from 1 on the terminal: row 0, column 79 gives ESC[1;80H.
void cursor_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, unsigned(row + 1));
  out += ';';
  append_number(out, unsigned(column + 1));
  out += 'H';
}

// Everything a signal handler needs to give the terminal back: plain data
// and async-signal-safe calls only.
struct HostState {
  std::atomic<int> fd{-1};
  std::atomic<bool> taken{false};      // alternate screen and our modes in force
  std::atomic<bool> suspended{false};  // someone else has the terminal
  std::atomic<bool> redraw{false};     // the terminal came back: draw everything
  std::atomic<bool> resized{false};
  termios found{};      // the settings found when the terminal was taken
  bool have_found = false;
  termios ours{};       // the settings in force when it was given away
  bool have_ours = false;
};
HostState host;

// Autowrap goes off because the renderer relies on a glyph in the last column not moving the
// cursor to the next line.
constexpr char kTake[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
// Leaving the alternate screen comes last, so that the earlier screen contents reappear with the
// cursor and wrapping already restored.
constexpr char kGiveBack[] = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";

// Continues after partial writes and interrupted calls; on any other error the remaining bytes are
// dropped without a report.
void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Async-signal-safe.
void give_back() {
  // The exchange lets several ways out call this in turn, such as close and then the atexit
  // handler; only the first one acts.
  if (!host.taken.exchange(false)) return;
  int fd = host.fd.load();
  if (fd < 0) return;
  // The current settings must be read before `found` replaces them, or take_again would have
  // nothing to reinstate.
  host.have_ours = tcgetattr(fd, &host.ours) == 0;
  write_all(fd, kGiveBack, sizeof kGiveBack - 1);
  if (host.have_found) tcsetattr(fd, TCSADRAIN, &host.found);
}

void take_again() {
  int fd = host.fd.load();
  if (fd < 0 || host.taken.load()) return;
  if (host.have_ours) tcsetattr(fd, TCSADRAIN, &host.ours);
  write_all(fd, kTake, sizeof kTake - 1);
  host.taken = true;
  // kTake has cleared the screen, so the renderer's shadow no longer matches it.
  host.redraw = true;
}

void on_fatal(int sig) {
  int saved = errno;
  give_back();
  errno = saved;
  raise(sig);  // the default action, restored by SA_RESETHAND, once this returns
}

void on_stop(int) {
  int saved = errno;
  // If the terminal was already lent out through suspend(), it must not be taken back after the
  // stop.
  const bool was_taken = host.taken.load();
  give_back();
  host.suspended = true;
  // SIGTSTP is blocked while its own handler runs, so it needs both the default action and
  // unblocking for the raise below to stop the process right here.
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
  host.suspended = false;
  if (was_taken) take_again();
  errno = saved;
}

void on_resize(int) { host.resized = true; }

std::terminate_handler previous_terminate = nullptr;

void install_handlers() {
  // A second pass would store our own terminate handler as previous_terminate, and it would then
  // call itself without end.
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_fatal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  sa.sa_handler = on_stop;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = on_resize;
  sigaction(SIGWINCH, &sa, nullptr);
  std::atexit(give_back);
  previous_terminate = std::set_terminate([] {
    give_back();
    if (previous_terminate) previous_terminate();
    std::abort();
  });
}

bool terminal_size(int fd, int& columns, int& rows) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

}  // namespace

// The renderer.

void TerminalRenderer::invalidate() {
  // -1 equals no real position, attribute or cursor state, so the next frame sends all of them
  // afresh.
  valid_ = false;
  at_row_ = at_column_ = -1;
  sgr_ = visible_ = block_ = -1;
}

// The leading 0 resets first, so blinking from an earlier attribute cannot linger. Bit 7 is blink,
// bits 4-6 the background, bit 3 a bright foreground. Attribute 1Eh gives ESC[0;93;44m: colour 6
// becomes 3 and colour 1 becomes 4.
void TerminalRenderer::sgr(uint8_t a, std::string& out) {
  out += "\x1b[0;";
  if (a & 0x80) out += "5;";
  append_number(out, (a & 0x08 ? 90u : 30u) + terminal_colour(a & 7));
  out += ';';
  append_number(out, 40u + terminal_colour((a >> 4) & 7));
  out += 'm';
}

void TerminalRenderer::frame(const uint8_t* cells, const TerminalCursor& cursor, std::string& out) {
  for (int i = 0; i < kRows * kColumns; ++i) {
    const uint16_t cell = uint16_t(cells[2 * i] | cells[2 * i + 1] << 8);
    if (valid_ && shadow_[i] == cell) continue;
    const int row = i / kColumns, column = i % kColumns;
    // Neighbouring changed cells need no move between them, as each glyph advances the cursor by
    // one.
    if (at_row_ != row || at_column_ != column) cursor_to(out, row, column);
    const uint8_t attribute = uint8_t(cell >> 8);
    if (sgr_ != attribute) {
      sgr(attribute, out);
      sgr_ = attribute;
    }
    char glyph[3];
    out.append(glyph, size_t(cp437_utf8(uint8_t(cell), glyph)));
    shadow_[i] = cell;
    at_row_ = row;
    // With autowrap off the cursor stays in the last column.
    at_column_ = column + 1 < kColumns ? column + 1 : -1;
  }
  valid_ = true;
  if (visible_ != int(cursor.visible)) {
    out += cursor.visible ? "\x1b[?25h" : "\x1b[?25l";
    visible_ = cursor.visible;
  }
  if (block_ != int(cursor.block)) {
    out += cursor.block ? "\x1b[1 q" : "\x1b[3 q";
    block_ = cursor.block;
  }
  if (at_row_ != cursor.row || at_column_ != cursor.column) {
    cursor_to(out, cursor.row, cursor.column);
    at_row_ = cursor.row;
    at_column_ = cursor.column;
  }
}

// The terminal.

int Terminal::choose_fd() {
  // Standard input serves as the screen when only the output is redirected.
  if (isatty(STDOUT_FILENO)) return STDOUT_FILENO;
  if (isatty(STDIN_FILENO)) return STDIN_FILENO;
  return -1;
}

bool Terminal::big_enough(int fd, std::string& message) {
  int columns = 0, rows = 0;
  if (!terminal_size(fd, columns, rows)) return true;  // a size it does not tell is taken as enough
  if (columns >= kNeededColumns && rows >= kNeededRows) return true;
  message = "QUELM needs a terminal of at least 80 x 25 characters; this one has ";
  append_number(message, unsigned(columns));
  message += " x ";
  append_number(message, unsigned(rows));
  message += ".\n";
  return false;
}

bool Terminal::open(int fd) {
  if (fd < 0 || !isatty(fd)) return false;
  fd_ = fd;
  // Recorded before the handlers go in, because give_back may need it from then on. The modes are
  // only read here, not changed.
  host.have_found = tcgetattr(fd, &host.found) == 0;
  host.have_ours = false;
  host.fd = fd;
  install_handlers();
  write_all(fd, kTake, sizeof kTake - 1);
  host.taken = true;
  renderer_.invalidate();
  return true;
}

void Terminal::send(std::string_view bytes) {
  if (bytes.empty()) return;
  // A sink takes precedence over the descriptor.
  if (sink_) return sink_(sink_self_, bytes.data(), bytes.size());
  if (fd_ >= 0) write_all(fd_, bytes.data(), bytes.size());
}

void Terminal::flush(const uint8_t* cells, const TerminalCursor& cursor) {
  if (fd_ < 0 && !sink_) return;
  // Nothing is drawn while the terminal is lent out; the shadow stays as it was, and the redraw
  // flag set by take_again makes up for it.
  if (fd_ >= 0 && (host.suspended.load() || !host.taken.load())) return;
  out_.clear();
  if (host.redraw.exchange(false)) {
    renderer_.invalidate();
    out_ += "\x1b[0m\x1b[2J";
  }
  // The flag is cleared before the size is read, so a resize arriving in between is caught by the
  // next flush.
  if (host.resized.exchange(false) && fd_ >= 0) {
    int columns = 0, rows = 0;
    bool small = terminal_size(fd_, columns, rows) && (columns < kNeededColumns || rows < kNeededRows);
    renderer_.invalidate();
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    too_small_ = small;
    if (small) {
      out_ += "Terminal too small: 80 x 25 needed, ";
      append_number(out_, unsigned(columns));
      out_ += " x ";
      append_number(out_, unsigned(rows));
      out_ += " found";
    }
  }
  // While the terminal is too small the notice stays up and cells are not drawn, until another
  // resize clears too_small_.
  if (!too_small_) renderer_.frame(cells, cursor, out_);
  send(out_);
}

void Terminal::bell() { send("\a"); }

void Terminal::close(const uint8_t* cells, int rows) {
  if (fd_ < 0) return;
  // Must precede the text below, which is meant for the normal screen and would otherwise vanish
  // with the alternate one.
  give_back();
  std::string text;
  for (int r = 0; r < rows && r < TerminalRenderer::kRows; ++r) {
    int end = TerminalRenderer::kColumns;
    while (end > 0) {
      uint8_t c = cells[2 * (r * TerminalRenderer::kColumns + end - 1)];
      // Trailing spaces, 0 and FFh are cut from each row; an entirely blank row still gives a line
      // end.
      if (c != ' ' && c != 0 && c != 0xFF) break;
      --end;
    }
    for (int c = 0; c < end; ++c) {
      char glyph[3];
      text.append(glyph, size_t(cp437_utf8(cells[2 * (r * TerminalRenderer::kColumns + c)], glyph)));
    }
    text += "\r\n";
  }
  write_all(fd_, text.data(), text.size());
  // From here on give_back and take_again find no terminal to touch.
  host.fd = -1;
  fd_ = -1;
}

void Terminal::suspend() {
  if (fd_ < 0) return;
  give_back();
  host.suspended = true;
}

// Reinstates the modes saved by suspend; the next flush then draws the whole screen.
void Terminal::resume() {
  if (fd_ < 0) return;
  host.suspended = false;
  take_again();
}

}  // namespace quelm
