/*
 * Joins the simulated PC's screen and keyboard to the host terminal. Output passes through the
 * screen driver, and flush hands the video memory and the cursor to the terminal; writers, key
 * waits and a background thread call it. Key waits of the driver and the BIOS meet in host_wait,
 * which also brings the screen back after a shell escape. CON reads build an edited line from the
 * driver's keys. The hooks at the end own the single console: until screen_start has created it,
 * the others do nothing.
 */
#include "env/screen_console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/workspace.h"
#include "env/break_handler.h"
#include "io/console_output.h"

namespace quelm {

namespace {

// Output is shown at least this often while it flows.
constexpr int64_t kFlushIntervalMs = 33;

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Set only once the terminal is open and the driver started. restore_screen closes the console but
// leaves the object here, so current() still returns it afterwards.
std::unique_ptr<ScreenConsole> the_console;

constexpr uint8_t kKeyboardStandard = 0x20;  // /K
constexpr uint8_t kKeyboardEnhanced = 0x40;  // /E

}  // namespace

ScreenConsole* ScreenConsole::current() { return the_console.get(); }

ScreenConsole::ScreenConsole(Machine& machine, Dos& dos)
    : machine_(machine), dos_(dos), bios_(machine, &dos), driver_(machine, bios_), keyboard_(machine) {
  // Both hosts keep a raw pointer to this object, so it must stay at one address.
  bios_.set_host(BiosHost{this, bios_wait, bios_store, bios_bell});
  driver_.set_host(ScreenHost{this, host_flush, host_wait});
}

ScreenConsole::~ScreenConsole() {
  stop_flusher();
  keyboard_.stop();
}

void ScreenConsole::start_flusher() {
  if (flusher_.joinable()) return;
  flusher_quit_ = false;
  flusher_ = std::thread([this] { flusher(); });
}

void ScreenConsole::stop_flusher() {
  if (!flusher_.joinable()) return;
  {
    // Under the lock the flag cannot change between the flusher's test and its wait, where the
    // wake-up would be missed and the join delayed by up to 33 ms.
    std::lock_guard<std::mutex> lock(flusher_mutex_);
    flusher_quit_ = true;
  }
  flusher_wake_.notify_all();
  // The lock is released by now: the flusher must retake it to leave its wait, so joining while
  // holding it would deadlock.
  flusher_.join();
}

void ScreenConsole::flusher() {
  std::unique_lock<std::mutex> lock(flusher_mutex_);
  while (!flusher_quit_) {
    flusher_wake_.wait_for(lock, std::chrono::milliseconds(kFlushIntervalMs));
    if (flusher_quit_) return;
    // Whatever wrote to the screen (console output, the editor's echo
    // through the driver, a package): shown unless a key wait shows it.
    if (!waiting_.load(std::memory_order_relaxed) && now_ms() - last_flush_.load() >= kFlushIntervalMs) flush();
  }
}

// Console.

void ScreenConsole::maybe_flush() {
  // With the last flush at 1000 ms, a write at 1020 draws nothing itself and leaves it to the
  // flusher or a later write; one at 1033 draws.
  if (now_ms() - last_flush_.load(std::memory_order_relaxed) >= kFlushIntervalMs) flush();
}

void ScreenConsole::write_char(uint8_t c) {
  driver_.out(c);
  maybe_flush();
}

void ScreenConsole::write(const uint8_t* bytes, size_t n) {
  driver_.out(bytes, n);
  maybe_flush();
}

ConsolePosition ScreenConsole::cursor() const { return ConsolePosition{driver_.row(), driver_.column()}; }

void ScreenConsole::set_cursor(ConsolePosition p) { driver_.set_cursor(p.row, p.column); }

ConsoleWindow ScreenConsole::window() const {
  const ScreenWindow& w = driver_.window();
  return ConsoleWindow{w.left, w.right, w.top, w.bottom};
}

void ScreenConsole::wait_key() {
  driver_.wait_key();
  flush();
}

void ScreenConsole::flush() {
  // The flusher thread and the main thread both come here; the lock also keeps suspend and resume
  // from falling into the middle of a draw.
  std::lock_guard<std::mutex> lock(flush_mutex_);
  last_flush_ = now_ms();
  if (!terminal_.is_open() || resume_pending_) return;
  TerminalCursor c{driver_.row(), driver_.column(), driver_.hardware_cursor_visible(), driver_.insert()};
  terminal_.flush(machine_.video().bytes(0), c);
}

// Host hooks.

void ScreenConsole::host_flush(void* self) { static_cast<ScreenConsole*>(self)->flush(); }

// Returns 1 for a key, 0 when the wait ended without one, -1 when none can come any more. Keys
// already in the buffer count even after the keyboard has ended.
int ScreenConsole::host_wait(void* self, int ms) {
  ScreenConsole& s = *static_cast<ScreenConsole*>(self);
  uint16_t code = 0;
  int got;
  if (s.machine_.peek_key(code)) got = 1;
  else if (!s.keyboard_running_ || s.keyboard_.ended()) got = -1;
  else {
    s.waiting_.store(true, std::memory_order_relaxed);
    got = s.keyboard_.wait_key(ms) ? 1 : s.keyboard_.ended() ? -1 : 0;
    s.waiting_.store(false, std::memory_order_relaxed);
  }
  if (got > 0 && s.resume_pending_) {
    // The first key after a shell escape: the system's screen again.
    std::lock_guard<std::mutex> lock(s.flush_mutex_);
    // Cleared under the flush lock together with the resume, so the flusher cannot draw on a
    // terminal that is still suspended.
    s.resume_pending_ = false;
    s.terminal_.resume();
  }
  return got;
}

bool ScreenConsole::bios_wait(void* self, int ms) {
  ScreenConsole& s = *static_cast<ScreenConsole*>(self);
  for (;;) {
    s.flush();
    // A wait without limit runs in slices of 350 ms with a flush before each; only a key or the
    // end of the keyboard finishes it.
    int got = host_wait(self, ms < 0 ? 350 : ms);
    if (got != 0 || ms >= 0) return got > 0;
  }
}

bool ScreenConsole::bios_store(void* self, uint16_t code) {
  ScreenConsole& s = *static_cast<ScreenConsole*>(self);
  if (s.keyboard_running_) return s.keyboard_.store(code);
  return s.machine_.push_key(code);
}

void ScreenConsole::bios_bell(void* self) {
  ScreenConsole& s = *static_cast<ScreenConsole*>(self);
  if (s.terminal_.is_open()) s.terminal_.bell();
}

// CON input.

uint16_t ScreenConsole::Device::read(uint8_t* buffer, uint16_t n) {
  ScreenDriver& d = owner_.driver_;
  // A new line is read only when the last one is used up. "DIR" and Enter make five bytes, so
  // reads of two return 2, 2 and 1.
  if (taken_ >= length_) {
    length_ = taken_ = 0;
    owner_.flush();
    for (;;) {
      const uint8_t c = d.read_char();
      if (d.keyboard_ended() && c == 3) {
        uint16_t code = 0;
        // End of input: whatever was typed so far is returned without CR LF, and with nothing
        // typed the read returns 0.
        if (!owner_.machine_.peek_key(code)) break;
      }
      if (c == 0) {  // an extended key: not part of a typed line
        // The scan code follows the zero and must be taken too: cursor up sends 0 and 48h, which
        // would otherwise enter the line as "H".
        d.read_char();
        continue;
      }
      if (c == '\r') {
        d.out('\r');
        d.out('\n');
        line_[length_++] = '\r';
        line_[length_++] = '\n';
        break;
      }
      if (c == 3) {  // the break key: the line is dropped
        d.out('\r');
        d.out('\n');
        // The caller still gets CR LF, an empty line, and not a count of 0, which would look like
        // end of input.
        length_ = 0;
        line_[length_++] = '\r';
        line_[length_++] = '\n';
        break;
      }
      if (c == 8 || c == 0x7F) {
        if (length_ > 0) {
          --length_;
          d.out(8);
        }
      } else if (c == 0x1B) {
        while (length_ > 0) {
          --length_;
          d.out(8);
        }
      } else if ((c >= 0x20 || c == 0x1A || c == 0x09) && length_ < sizeof line_ - 2) {
        // The test above keeps two bytes free, so CR LF fits behind the longest line. Characters
        // beyond that are ignored without an echo.
        line_[length_++] = c;
        // A tab is stored as 09h but echoed as one blank, so that the single backspace sent per
        // removed byte matches it.
        d.out(c == 0x09 ? uint8_t(' ') : c);
      }
      owner_.flush();
    }
    owner_.flush();
  }
  uint16_t k = 0;
  while (k < n && taken_ < length_) buffer[k++] = line_[taken_++];
  return k;
}

bool ScreenConsole::Device::input_ready() {
  uint16_t code = 0;
  // A waiting key is enough for true, though a read then still waits until the line is finished.
  return taken_ < length_ || owner_.machine_.peek_key(code);
}

// Start-up and shut-down.

bool ScreenConsole::open_terminal(int fd, std::string& message) {
  if (!Terminal::big_enough(fd, message)) return false;
  terminal_.open(fd);
  start_flusher();
  return true;
}

namespace {
void on_interrupt(int) { Keyboard::signal_break(); }
}  // namespace

void ScreenConsole::start_keyboard(int fd, uint8_t switch_byte, uint8_t& function_base) {
  // /K wins when both switches are set.
  if (switch_byte & kKeyboardStandard) {
    function_base = 0x00;
  } else if (switch_byte & kKeyboardEnhanced) {
    function_base = 0x10;
  } else {
    // Detection: FFFFh stored through function 05h comes back through the
    // enhanced read when the enhanced functions exist. Keys already in the
    // buffer are kept, in their order; keys typed at the terminal wait
    // there until the reader starts below.
    function_base = 0x00;
    Registers r;
    r.ax = 0x0500;
    r.cx = 0xFFFF;
    // keyboard_running_ is still false here, so bios_store puts the marker straight into the
    // machine's buffer.
    bios_.keyboard(r);
    uint16_t kept[16];
    int nkept = 0;
    for (int i = 0; i < 16; ++i) {
      Registers t;
      // Function 11h only looks, and its zero flag reports an empty buffer; without this test the
      // read below could wait for a key.
      t.ax = 0x1100;
      bios_.keyboard(t);
      if (t.zero) break;
      t.ax = 0x1000;
      bios_.keyboard(t);
      // With A and B waiting, the loop reads A, B, FFFFh: the marker is dropped, and A and B are
      // stored again below. If it never turns up, the base stays 00h.
      if (t.ax == 0xFFFF) {
        function_base = 0x10;
        break;
      }
      kept[nkept++] = t.ax;
    }
    for (int i = 0; i < nkept; ++i) {
      Registers k;
      k.ax = 0x0500;
      k.cx = kept[i];
      bios_.keyboard(k);
    }
  }
  driver_.set_key_base(function_base);
  // Without a reader keyboard_running_ stays false, and host_wait reports -1 on an empty buffer
  // instead of waiting for keys that cannot come.
  if (fd >= 0 && keyboard_.start(fd)) {
    keyboard_running_ = true;
    // The interrupt signal is the break key, as Ctrl-C is.
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
  }
}

void ScreenConsole::close() {
  // Shut-down step 3: insert mode off, the cursor's two bottom lines, BIOS
  // positioning, the hardware cursor at the remembered position.
  driver_.set_insert(false);
  Registers r;
  r.ax = 0x0100;
  // First scan line in the high byte, last in the low byte: a height of 16 gives 0E0Fh.
  r.cx = uint16_t((Bios::kCharHeight - 2) << 8 | (Bios::kCharHeight - 1));
  bios_.video(r);
  r = {};
  r.ax = 0x0200;
  r.dx = uint16_t(driver_.row() << 8 | driver_.column());
  bios_.video(r);
  stop_flusher();
  // Both threads are stopped before the terminal closes, so neither draws on it nor reads from it
  // afterwards.
  keyboard_.stop();
  keyboard_running_ = false;
  if (!terminal_.is_open()) return;
  // No key came after the last shell escape. The screen must be resumed here, because flush draws
  // nothing while this is pending.
  if (resume_pending_) {
    resume_pending_ = false;
    terminal_.resume();
  }
  flush();
  // The used rows: down to the last one with text, the key line not counted.
  const int last_text_row = driver_.rows() - 1 - driver_.key_line_rows();
  int used = 0;
  Segment v = machine_.video();
  for (int row = 0; row <= last_text_row; ++row)
    for (int c = 0; c < driver_.columns(); ++c) {
      // A cell is two bytes, the character first: row 2, column 5 of 80 columns lies at (2 * 80 +
      // 5) * 2 = 330.
      uint8_t ch = v.byte(uint16_t((row * driver_.columns() + c) * 2));
      if (ch != ' ' && ch != 0 && ch != 0xFF) {
        used = row + 1;
        break;
      }
    }
  terminal_.close(v.bytes(0), used);
}

void ScreenConsole::suspend() {
  flush();
  // The reader lets go of the terminal before the child program gets it, so it takes none of the
  // child's input.
  keyboard_.pause();
  std::lock_guard<std::mutex> lock(flush_mutex_);
  terminal_.suspend();
}

void ScreenConsole::resume_after_key() {
  keyboard_.resume();
  // The keyboard works again at once, but the child's output stays in view until host_wait sees a
  // key.
  resume_pending_ = true;
}

// The start-up hooks.

namespace {

void screen_start(Startup& s) {
  const int fd = Terminal::choose_fd();
  if (fd < 0) return;  // no terminal: the standard handles serve
  auto console = std::make_unique<ScreenConsole>(s.machine(), s.dos());
  std::string message;
  if (!console->open_terminal(fd, message)) {
    // Written directly to the terminal, since no console is registered yet; restore_screen will
    // then find nothing to close.
    ssize_t w = ::write(fd, message.data(), message.size());
    (void)w;
    throw std::runtime_error(message);
  }
  console->driver().start();
  the_console = std::move(console);
  s.dos().set_console(&the_console->device());
  set_screen_console(the_console.get());
}

void screen_write(Startup&, std::string_view text) {
  if (!the_console) return;
  the_console->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  the_console->flush();
}

void screen_mode(Startup& s) {
  if (the_console) the_console->driver().configure(s.settings().switch_byte);
}

void keyboard_start(Startup& s) {
  if (!the_console) return;
  // With standard input redirected the screen's terminal is the keyboard:
  // it takes over when that input ends.
  int fd = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
  // If this fails too, fd is -1: start_keyboard still settles the function base but starts no
  // reader.
  if (fd < 0) fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  the_console->start_keyboard(fd, s.settings().switch_byte, s.settings().keyboard_function_base);
}

void record_colours(Startup&) {
  if (the_console) the_console->driver().record_startup_colours();
}

void clear_screen(Startup&) {
  if (!the_console) return;
  the_console->driver().clear_window();
  the_console->flush();
}

void restore_screen(Startup& s) {
  if (!the_console) return;
  the_console->close();
  // DOS and the screen output hold pointers to the console, which are taken back once it is
  // closed.
  s.dos().set_console(nullptr);
  set_screen_console(nullptr);
}

void reset_text_window() {
  if (!the_console) return;
  ScreenDriver& d = the_console->driver();
  // The whole screen above the key line: 80 by 25 with one key line gives columns 0 to 79 and rows
  // 0 to 23.
  d.set_window(ScreenWindow{0, uint8_t(d.columns() - 1), 0, uint8_t(d.rows() - 1 - d.key_line_rows())});
}

}  // namespace

void install_screen_hooks(StartupHooks& hooks) {
  hooks.reset_text_window = reset_text_window;
  hooks.screen_start = screen_start;
  hooks.screen_write = screen_write;
  hooks.screen_mode = screen_mode;
  hooks.keyboard_start = keyboard_start;
  hooks.record_colours = record_colours;
  hooks.clear_screen = clear_screen;
  hooks.restore_screen = restore_screen;
}

}  // namespace quelm
