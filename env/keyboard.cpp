/*
 * Turns the bytes a terminal sends into PC key codes and puts them into the key ring of the
 * machine's BIOS data. A reader thread polls the terminal and a wake pipe and feeds KeyDecoder,
 * whose keys go through on_key() into held_, from where deliver() moves them to the ring as room
 * appears. mutex_ guards held_ and the waiting, while the ring and flags in machine memory are
 * written with atomics. start() saves the terminal settings and makes it raw, pause() and resume()
 * lend it to a child, and stop() joins the reader and restores the settings.
 */
#include "env/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "env/break_handler.h"
#include "env/cp437.h"

namespace quelm {

namespace {

// How long an ESC waits for the rest of a sequence, and how long the shift
// state of a key is held.
constexpr int kEscapeTimeoutMs = 50;
// A terminal reports no key releases, so run() clears the shift bits this long after the last
// decoded key.
constexpr int kShiftHoldMs = 500;

// PC scan codes of the letters a-z.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Scan code of a printable ASCII character on the US keyboard.
uint8_t printable_scan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  // The digit row starts at scan code 2: '1' gives 02h and '9' gives 0Ah.
  if (c >= '1' && c <= '9') return uint8_t(c - '1' + 2);
  switch (c) {
    case ' ': return 0x39;
    case '0': case ')': return 0x0B;
    case '!': return 0x02;
    case '@': return 0x03;
    case '#': return 0x04;
    case '$': return 0x05;
    case '%': return 0x06;
    case '^': return 0x07;
    case '&': return 0x08;
    case '*': return 0x09;
    case '(': return 0x0A;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    default: return 0;
  }
}

// Alt with a character: the extended code, 0 when the PC has none.
uint16_t alt_code(uint8_t c) {
  // An extended code has the scan code in the high byte and 0 as its character, so Alt-A is 1E00h
  // in either case of the letter.
  if (c >= 'a' && c <= 'z') return uint16_t(kLetterScan[c - 'a'] << 8);
  if (c >= 'A' && c <= 'Z') return uint16_t(kLetterScan[c - 'A'] << 8);
  if (c >= '1' && c <= '9') return uint16_t((c - '1' + 0x78) << 8);
  switch (c) {
    case '0': return 0x8100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case '[': return 0x1A00;
    case ']': return 0x1B00;
    case ';': return 0x2700;
    case '\'': return 0x2800;
    case '`': return 0x2900;
    case '\\': return 0x2B00;
    case ',': return 0x3300;
    case '.': return 0x3400;
    case '/': return 0x3500;
    case '\r': case '\n': return 0x1C00;
    case 0x7F: case 0x08: return 0x0E00;
    case '\t': return 0xA500;
    default: return 0;
  }
}

// A control character as the PC keyboard gives it.
uint16_t control_code(uint8_t b) {
  switch (b) {
    case 0x00: return 0x0300;
    case 0x08: case 0x7F: return 0x0E08;
    case 0x09: return 0x0F09;
    case 0x0A: return 0x1C0A;
    case 0x0D: return 0x1C0D;
    case 0x1B: return 0x011B;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    // What is left is 01h to 1Ah, which keeps the index in 0 to 25: Ctrl-A (01h) gives 1E01h.
    // Callers must pass only control bytes or 7Fh.
    default: return uint16_t(kLetterScan[b - 1] << 8 | b);
  }
}

// The keys that sequences name, with their codes plain, with Shift, with
// Ctrl and with Alt (0: the PC has no such key; it is dropped).
enum Named : uint8_t { kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kCenter, kNamedCount };
// The rows follow the order of Named and the columns the result of column_of(); both must change
// together.
constexpr uint16_t kNamedCodes[kNamedCount][4] = {
    {0x4800, 0x4800, 0x8D00, 0x9800}, {0x5000, 0x5000, 0x9100, 0xA000}, {0x4D00, 0x4D00, 0x7400, 0x9D00},
    {0x4B00, 0x4B00, 0x7300, 0x9B00}, {0x4700, 0x4700, 0x7700, 0x9700}, {0x4F00, 0x4F00, 0x7500, 0x9F00},
    {0x4900, 0x4900, 0x8400, 0x9900}, {0x5100, 0x5100, 0x7600, 0xA100}, {0x5200, 0x5200, 0x9200, 0xA200},
    {0x5300, 0x5300, 0x9300, 0xA300}, {0x4C00, 0x4C00, 0x8F00, 0x0000},
};

// Terminal modifier bits (parameter - 1): 1 Shift, 2 Alt, 4 Ctrl, 8 Meta.
uint8_t shifts_of(uint16_t param) {
  // Parameters 0 and 1 both mean no modifier. A 6 gives m = 5, which is Shift and Ctrl; the mask
  // 10 takes Alt and Meta alike as Alt.
  if (param < 2) return 0;
  unsigned m = param - 1u;
  uint8_t s = 0;
  if (m & 1) s |= shift::kLeftShift;
  if (m & 10) s |= shift::kAlt;
  if (m & 4) s |= shift::kCtrl;
  return s;
}

// A code table has one column for each modifier, so with several held Alt wins over Ctrl and Ctrl
// over Shift.
int column_of(uint8_t shifts) {
  if (shifts & shift::kAlt) return 3;
  if (shifts & shift::kCtrl) return 2;
  if (shifts & (shift::kLeftShift | shift::kRightShift)) return 1;
  return 0;
}

// Function key n (1-12).
uint16_t function_code(int n, uint8_t shifts) {
  static constexpr uint8_t kF11[4] = {0x85, 0x87, 0x89, 0x8B};
  static constexpr uint8_t kF12[4] = {0x86, 0x88, 0x8A, 0x8C};
  int col = column_of(shifts);
  if (n == 11) return uint16_t(kF11[col] << 8);
  if (n == 12) {
    // Ctrl-PrtSc, which no terminal sends, is typed as Ctrl-F12.
    if (col == 2) return 0x7200;
    return uint16_t(kF12[col] << 8);
  }
  // F1 to F10 are consecutive within a column: Shift-F3 is 54h + 3 - 1 = 56h, so 5600h. F11 and
  // F12 do not continue these runs and have tables of their own.
  static constexpr uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
  return uint16_t((kBase[col] + n - 1) << 8);
}

// Code 0 means the PC has no such key. The break key also has code 0, so plain() must call the
// sink directly for it.
void emit(KeyDecoder::Sink sink, void* self, uint16_t code, uint8_t shifts) {
  if (code == 0) return;
  sink(self, DecodedKey{code, shifts, false});
}

void emit_named(KeyDecoder::Sink sink, void* self, Named k, uint8_t shifts) {
  emit(sink, self, kNamedCodes[k][column_of(shifts)], shifts);
}

// The steady clock keeps a change of the system time from stretching or cutting the shift hold.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reverse of the code page for 80h-FFh, built once.
struct Reverse {
  uint16_t unicode[128];
  Reverse() {
    for (int i = 0; i < 128; ++i) unicode[i] = kCp437Unicode[128 + i];
  }
};

}  // namespace

// Gives the code page character for a Unicode value, or -1. Values below 80h are refused, so an
// overlong form such as E0 81 81, which decodes to 41h, types nothing.
int cp437_from_unicode(uint32_t cp) {
  static const Reverse reverse;
  if (cp < 0x80) return -1;
  for (int i = 0; i < 127; ++i)  // FFh (no-break space) is not typed
    if (reverse.unicode[i] == cp) return 0x80 + i;
  if (cp == 0x00A0) return 0xFF;
  return -1;
}

// Handles one ASCII byte with the modifiers known for it. Break is tested first, then Alt, then
// Ctrl with a letter, because each step may change the byte or the modifiers that the next one
// looks at.
void KeyDecoder::plain(uint8_t b, uint8_t mods, Sink sink, void* self) {
  if (b == 0x03 && !(mods & shift::kAlt)) {
    sink(self, DecodedKey{0x0000, shift::kCtrl, true});
    return;
  }
  if (mods & shift::kAlt) {
    uint16_t code = alt_code(b);
    if (code != 0) return emit(sink, self, code, uint8_t(mods & ~shift::kLeftShift) | shift::kAlt);
    // Alt with a character that has no Alt code is given as Esc and then the character itself, so
    // nothing typed is lost.
    emit(sink, self, 0x011B, 0);
    mods = uint8_t(mods & ~shift::kAlt);
  }
  if ((mods & shift::kCtrl) && ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))) b = uint8_t(b & 0x1F);
  if (b < 0x20 || b == 0x7F) {
    // Tested again because Ctrl with 'c' only became 03h in the step above, and Alt may have been
    // taken off since the first test.
    if (b == 0x03) return sink(self, DecodedKey{0x0000, shift::kCtrl, true});
    // Bytes 01h to 1Ah imply that Ctrl was held. Backspace, Tab, line feed and Enter are left out,
    // as they have keys of their own, and keep the given modifiers.
    uint8_t s = (b >= 1 && b <= 0x1A && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D) ? shift::kCtrl : mods;
    if (b == 0x0D && (mods & shift::kCtrl)) return emit(sink, self, 0x1C0A, mods);
    return emit(sink, self, control_code(b), s);
  }
  // Scan code above, character below: 'A' gives 1E41h.
  if (b < 0x80) return emit(sink, self, uint16_t(printable_scan(b) << 8 | b), 0);
  emit(sink, self, b, 0);
}

// Acts on the last byte of a CSI sequence. The second parameter carries the modifiers: ESC [ 1 ; 5
// C has 5, so Ctrl, and gives Ctrl-Right, 7400h. Sequences marked private are dropped whole.
void KeyDecoder::csi_final(uint8_t f, Sink sink, void* self) {
  const uint16_t p0 = nparams_ > 0 ? params_[0] : 0;
  const uint8_t mods = nparams_ > 1 ? shifts_of(params_[1]) : 0;
  if (private_) return;
  switch (f) {
    case 'A': return emit_named(sink, self, kUp, mods);
    case 'B': return emit_named(sink, self, kDown, mods);
    case 'C': return emit_named(sink, self, kRight, mods);
    case 'D': return emit_named(sink, self, kLeft, mods);
    case 'E': return emit_named(sink, self, kCenter, mods);
    case 'H': return emit_named(sink, self, kHome, mods);
    case 'F': return emit_named(sink, self, kEnd, mods);
    case 'P': case 'Q': case 'R': case 'S':
      return emit(sink, self, function_code(f - 'P' + 1, mods), mods);
    case 'Z': return emit(sink, self, 0x0F00, shift::kLeftShift);
    case 'u':
      // The parameter is the character itself: CSI 99 ; 5 u is 'c' with Ctrl, which plain() turns
      // into the break key.
      if (nparams_ >= 1 && p0 < 0x80) plain(uint8_t(p0), mods, sink, self);
      return;
    case '~': break;
    default: return;
  }
  switch (p0) {
    case 1: case 7: return emit_named(sink, self, kHome, mods);
    case 2: return emit_named(sink, self, kIns, mods);
    case 3: return emit_named(sink, self, kDel, mods);
    case 4: case 8: return emit_named(sink, self, kEnd, mods);
    case 5: return emit_named(sink, self, kPgUp, mods);
    case 6: return emit_named(sink, self, kPgDn, mods);
    // The numbers skip 16 and 22, so the amount subtracted grows: 15 is F5, 17 is F6 (17 - 11) and
    // 23 is F11 (23 - 12).
    case 11: case 12: case 13: case 14: case 15: return emit(sink, self, function_code(p0 - 10, mods), mods);
    case 17: case 18: case 19: case 20: case 21: return emit(sink, self, function_code(p0 - 11, mods), mods);
    case 23: case 24: return emit(sink, self, function_code(p0 - 12, mods), mods);
    case 27:
      // Other keys with modifiers: CSI 27 ; modifiers ; character ~
      if (nparams_ >= 3 && params_[2] < 0x80) plain(uint8_t(params_[2]), mods, sink, self);
      return;
    default: return;
  }
}

// The state is kept between calls, so a sequence or a UTF-8 character may be split over several
// reads.
void KeyDecoder::feed(const uint8_t* bytes, size_t n, Sink sink, void* self) {
  for (size_t i = 0; i < n; ++i) byte(bytes[i], sink, self);
}

void KeyDecoder::timeout(Sink sink, void* self) {
  // Nothing followed: ESC alone is Esc, ESC O and ESC [ are Alt-O and
  // Alt-[ typed.
  if (state_ == State::kEscape) emit(sink, self, 0x011B, 0);
  if (state_ == State::kSs3 && params_[0] == 0) emit(sink, self, 0x1800, shift::kAlt);
  if (state_ == State::kCsi && nparams_ == 0 && !private_) emit(sink, self, 0x1A00, shift::kAlt);
  // Any other unfinished sequence is dropped here without a key.
  state_ = State::kGround;
}

// One step of the state machine. A return means the byte has been used up; a break leaves the
// switch, and the code for the ground state below takes the same byte as the start of something
// new.
void KeyDecoder::byte(uint8_t b, Sink sink, void* self) {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEscape:
      if (b == '[') {
        state_ = State::kCsi;
        nparams_ = 0;
        params_[0] = params_[1] = params_[2] = 0;
        private_ = false;
        return;
      }
      if (b == 'O') {
        state_ = State::kSs3;
        nparams_ = 0;
        params_[0] = params_[1] = params_[2] = 0;
        return;
      }
      if (b == 0x1B) {  // Esc typed, and another ESC begins
        emit(sink, self, 0x011B, 0);
        // The state stays kEscape, since the second ESC may begin a sequence.
        return;
      }
      state_ = State::kGround;
      // Alt codes exist only for ASCII. The ESC becomes an Esc key and the byte goes on to start a
      // UTF-8 character.
      if (b >= 0x80) {
        emit(sink, self, 0x011B, 0);
        break;
      }
      // ESC and a character arriving together are Alt with it: ESC x gives 2D00h.
      return plain(b, shift::kAlt, sink, self);
    case State::kCsi:
      if (b >= '0' && b <= '9') {
        if (nparams_ == 0) nparams_ = 1;
        if (nparams_ <= 3) {
          uint16_t& p = params_[nparams_ - 1];
          // Holds at 9999 so that long digit runs cannot overflow 16 bits: 999 may still grow to
          // 9999, and anything above 999 becomes 9999.
          p = p > 999 ? 9999 : uint16_t(p * 10 + (b - '0'));
        }
        return;
      }
      if (b == ';') {
        if (nparams_ == 0) nparams_ = 1;
        // A count of 4 means surplus parameters. Their digits are skipped, as params_ is written
        // only up to the third, and the count is set back to 3 before csi_final().
        if (nparams_ < 4) ++nparams_;
        return;
      }
      // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
      if (b == '[' && nparams_ == 0 && !private_) {
        state_ = State::kCsiLinux;
        return;
      }
      // A mouse report has three more bytes after the M; they are skipped, or they would be typed
      // as characters.
      if (b == 'M' && nparams_ == 0 && !private_) {
        state_ = State::kMouse;
        skip_ = 3;
        return;
      }
      // Other parameter or intermediate bytes, such as '?' or '<', mark the sequence private: it
      // is read to its final byte and then ignored.
      if (b >= 0x20 && b <= 0x3F) {
        private_ = true;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        state_ = State::kGround;
        if (nparams_ > 3) nparams_ = 3;
        return csi_final(b, sink, self);
      }
      // A new ESC abandons the unfinished sequence and starts another.
      if (b == 0x1B) {
        state_ = State::kEscape;
        return;
      }
      if (b < 0x20) return;  // control bytes inside a sequence are ignored
      // Only 7Fh and bytes from 80h get here; they end the sequence and are read again as fresh
      // input.
      state_ = State::kGround;
      break;
    case State::kCsiLinux:
      state_ = State::kGround;
      if (b >= 'A' && b <= 'E') emit(sink, self, function_code(b - 'A' + 1, 0), 0);
      return;
    case State::kSs3:
      if (b >= '0' && b <= '9') {
        // A digit before the final letter is the modifier parameter: ESC O 5 P is Ctrl-F1, 5E00h.
        params_[0] = uint16_t(b - '0');
        return;
      }
      state_ = State::kGround;
      {
        const uint8_t mods = shifts_of(params_[0]);
        switch (b) {
          case 'A': return emit_named(sink, self, kUp, mods);
          case 'B': return emit_named(sink, self, kDown, mods);
          case 'C': return emit_named(sink, self, kRight, mods);
          case 'D': return emit_named(sink, self, kLeft, mods);
          case 'E': return emit_named(sink, self, kCenter, mods);
          case 'H': return emit_named(sink, self, kHome, mods);
          case 'F': return emit_named(sink, self, kEnd, mods);
          case 'P': case 'Q': case 'R': case 'S': return emit(sink, self, function_code(b - 'P' + 1, mods), mods);
          case 'M': return emit(sink, self, 0x1C0D, 0);
          case 'j': return emit(sink, self, 0x372A, 0);
          case 'k': return emit(sink, self, 0x4E2B, 0);
          case 'm': return emit(sink, self, 0x4A2D, 0);
          case 'n': return emit(sink, self, 0x532E, 0);
          case 'o': return emit(sink, self, 0x352F, 0);
          default:
            if (b >= 'p' && b <= 'y') {
              static constexpr uint8_t kPad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
              // The keypad in application mode sends 'p' to 'y' for 0 to 9: 'q' gives scan code
              // 4Fh with '1', so 4F31h.
              return emit(sink, self, uint16_t(kPad[b - 'p'] << 8 | ('0' + (b - 'p'))), 0);
            }
            return;
        }
      }
    case State::kMouse:
      if (--skip_ == 0) state_ = State::kGround;
      return;
    case State::kUtf8:
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 29h = E9h. Characters outside
        // the code page type nothing.
        utf8_ = utf8_ << 6 | (b & 0x3F);
        if (--utf8_left_ == 0) {
          state_ = State::kGround;
          int c = cp437_from_unicode(utf8_);
          if (c >= 0) emit(sink, self, uint16_t(c), 0);
        }
        return;
      }
      state_ = State::kGround;  // a broken character is dropped
      break;
  }
  // Ground.
  if (b == 0x1B) {
    state_ = State::kEscape;
    return;
  }
  if (b >= 0x80) {
    // C0h and C1h could only begin overlong forms and F5h and above lie outside Unicode; like
    // stray continuation bytes, they are ignored.
    if (b >= 0xC2 && b <= 0xDF) {
      utf8_ = b & 0x1F;
      utf8_left_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      utf8_ = b & 0x0F;
      utf8_left_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      utf8_ = b & 0x07;
      utf8_left_ = 3;
    } else {
      return;
    }
    state_ = State::kUtf8;
    return;
  }
  plain(b, 0, sink, self);
}

// The reader.

namespace {
// Write end of the running reader's pipe, or -1. signal_break() reads it without an object or a
// lock, since a signal handler must not wait for a mutex.
std::atomic<int> break_pipe{-1};
// While a child has the terminal its interrupt key is the child's.
std::atomic<bool> child_has_terminal{false};
}

// Returns true at once when the reader already runs, and false when fd is no terminal or the pipe
// cannot be made; in these cases the terminal mode is left as it was.
bool Keyboard::start(int fd) {
  if (reader_.joinable()) return true;
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return false;
  have_saved_ = true;
  fd_ = fd;
  // Non-blocking, so that a writer in a signal handler never stalls on a full pipe and run() can
  // read until the pipe is empty.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  resume();
  paused_ = false;
  quit_ = false;
  break_pipe.store(wake_[1]);
  reader_ = std::thread([this] { run(); });
  return true;
}

void Keyboard::stop() {
  if (reader_.joinable()) {
    // The flag is set before the wake byte, so the reader finds it when poll() returns.
    quit_ = true;
    wake();
    reader_.join();
  }
  // Withdrawn before the descriptors are closed; from here signal_break() runs the handler itself.
  break_pipe.store(-1);
  for (int& f : wake_) {
    if (f >= 0) ::close(f);
    f = -1;
  }
  if (have_saved_) tcsetattr(fd_, TCSADRAIN, &saved_);
  have_saved_ = false;
}

// Hands the terminal to a child. Signals are left to the child first, then the reader is told to
// stop reading, and the saved settings return only after it has reported idle_ or one second has
// passed.
void Keyboard::pause() {
  child_has_terminal = true;
  paused_ = true;
  wake();
  if (reader_.joinable()) {
    // The reader leaves the terminal before the child gets it.
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(1), [this] { return idle_; });
  }
  if (have_saved_) tcsetattr(fd_, TCSADRAIN, &saved_);
}

void Keyboard::resume() {
  if (!have_saved_) return;
  termios raw = saved_;
  // With ICRNL off Enter stays 0Dh, distinct from the line feed 0Ah. With ISIG off Ctrl-C comes in
  // as byte 03h, which the decoder makes the break key, instead of raising a signal.
  raw.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_lflag &= ~tcflag_t(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSADRAIN, &raw);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared so that the next pause() waits for the reader to report again.
    idle_ = false;
  }
  paused_ = false;
  child_has_terminal = false;
  // The reader may be polling the pipe alone; waking it makes it take up the terminal again.
  wake();
}

void Keyboard::wake() {
  if (wake_[1] < 0) return;
  const char c = 'w';
  ssize_t r = ::write(wake_[1], &c, 1);
  (void)r;
}

void Keyboard::signal_break() {
  // From a signal handler: one byte to the reader, which queues the break
  // key and runs the break handler; without a reader only the handler.
  if (child_has_terminal.load()) return;
  int fd = break_pipe.load();
  if (fd >= 0) {
    const char c = 'b';
    // If the pipe takes no byte, the handler runs right here and no break key is queued.
    if (::write(fd, &c, 1) == 1) return;
  }
  ctrl_break();
}

// Without a reader the code goes straight to the ring, and the result is that of push_key(). With
// one it queues behind the keys already in held_ and succeeds even when the ring is full.
bool Keyboard::store(uint16_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!reader_.joinable()) return machine_.push_key(code);
  held_.push_back(code);
  deliver();
  arrived_.notify_all();
  return true;
}

// Moves held keys to the ring, oldest first, until it is full. With a reader running, the caller
// must hold mutex_.
void Keyboard::deliver() {
  // The producer side of the BIOS ring: the slot first, then the tail, so a
  // reader on the other thread never sees a key before its code.
  Segment b = machine_.bios_data();
  while (!held_.empty()) {
    std::atomic_ref<uint16_t> tail_ref(*reinterpret_cast<uint16_t*>(b.bytes(pc::bda::kKeyTail)));
    std::atomic_ref<uint16_t> head_ref(*reinterpret_cast<uint16_t*>(b.bytes(pc::bda::kKeyHead)));
    uint16_t tail = tail_ref.load(std::memory_order_acquire);
    uint16_t head = head_ref.load(std::memory_order_acquire);
    // The program can write over the tail in machine memory. One that is odd or outside the buffer
    // is replaced by the head, which treats the ring as empty.
    if (tail < pc::bda::kKeyBufferStart || tail >= pc::bda::kKeyBufferEnd || (tail & 1)) tail = head;
    uint16_t next = uint16_t(tail + 2) == pc::bda::kKeyBufferEnd ? pc::bda::kKeyBufferStart : uint16_t(tail + 2);
    // One slot always stays free, because head equal to tail means an empty ring.
    if (next == head) return;  // full: the key waits here
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(b.bytes(tail))).store(held_.front(),
                                                                                 std::memory_order_relaxed);
    tail_ref.store(next, std::memory_order_release);
    held_.pop_front();
  }
}

// Sink of the decoder, called from run() with mutex_ held. It only queues the key; run() delivers
// after the whole read has been decoded.
void Keyboard::on_key(void* self, const DecodedKey& key) {
  Keyboard& k = *static_cast<Keyboard*>(self);
  std::atomic_ref<uint8_t> flags(*k.machine_.bios_data().bytes(pc::bda::kKeyboardFlags));
  uint8_t old = flags.load();
  // Replaces the low four shift bits and keeps the high four: 61h with shifts 04h gives 64h. The
  // loop repeats if the byte changed meanwhile, so a write from the other thread is not lost.
  while (!flags.compare_exchange_weak(old, uint8_t((old & 0xF0) | key.shifts))) {
  }
  k.shift_until_ = now_ms() + kShiftHoldMs;
  if (key.brk)
    k.break_key();
  else
    k.held_.push_back(key.code);
}

// Puts the break key, code 0000h, behind the keys already waiting, sets the BIOS flag and runs the
// handler. Keys still in held_ after deliver() mean that the ring is full.
void Keyboard::break_key() {
  deliver();
  Segment b = machine_.bios_data();
  if (held_.empty()) {
    held_.push_back(0x0000);
    deliver();
  }
  if (!held_.empty()) {
    // The buffer is full: the break key takes the newest key's place. The
    // consumer works at the head, fourteen keys away.
    held_.clear();
    const uint16_t tail =
        std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(b.bytes(pc::bda::kKeyTail))).load();
    // The newest key lies one slot before the tail, or in the last slot when the tail has just
    // wrapped to the start.
    const uint16_t last = tail == pc::bda::kKeyBufferStart ? uint16_t(pc::bda::kKeyBufferEnd - 2) : uint16_t(tail - 2);
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(b.bytes(last))).store(0x0000);
  }
  std::atomic_ref<uint8_t>(*b.bytes(pc::bda::kBreakFlag)).fetch_or(0x80);
  // The handler runs on the reader thread with mutex_ held by run(), so it must not call store()
  // or wait_key(), which lock it again.
  ctrl_break();
}

// Waits up to ms milliseconds, or without limit when negative, and leaves the key in the ring. A
// change of the shift bits or the end of input also ends the wait, so false does not always mean
// that the time ran out.
bool Keyboard::wait_key(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint8_t* flags = machine_.bios_data().bytes(pc::bda::kKeyboardFlags);
  const uint8_t shifts = *flags & 0x0F;
  auto ready = [this, flags, shifts] {
    return machine_.keys_waiting() > 0 || ended_.load() || (*flags & 0x0F) != shifts;
  };
  if (ms < 0)
    arrived_.wait(lock, ready);
  else
    arrived_.wait_for(lock, std::chrono::milliseconds(ms), ready);
  return machine_.keys_waiting() > 0;
}

void Keyboard::run() {
  uint8_t buf[256];
  bool input_open = true;
  for (;;) {
    // The shortest wait that applies wins: with a key held back and 320 ms of shift hold left it
    // is 10 ms. With nothing outstanding, -1 sleeps until input or a wake byte.
    int timeout = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!held_.empty()) timeout = 10;  // room in the BIOS buffer is looked for
      if (shift_until_ != 0) {
        int64_t left = shift_until_ - now_ms();
        int t = left < 0 ? 0 : int(left);
        if (timeout < 0 || t < timeout) timeout = t;
      }
    }
    if (decoder_.pending() && (timeout < 0 || timeout > kEscapeTimeoutMs)) timeout = kEscapeTimeoutMs;
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    // While paused, or once the input has ended, only the pipe is polled, so no byte meant for a
    // child is taken.
    const bool reading = input_open && !paused_.load();
    if (paused_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Tells pause() that the terminal may be handed over.
      idle_ = true;
      arrived_.notify_all();
    }
    int r = ::poll(fds, reading ? 2 : 1, timeout);
    if (quit_.load()) return;
    if (r < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (r > 0 && (fds[0].revents & POLLIN)) {
      char c[64];
      ssize_t n;
      // Empties the pipe. A 'w' has done its work by ending poll(); each 'b' is a break from
      // signal_break().
      while ((n = ::read(wake_[0], c, sizeof c)) > 0)
        for (ssize_t i = 0; i < n; ++i)
          if (c[i] == 'b') break_key();
    }
    if (r > 0 && reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        decoder_.feed(buf, size_t(n), on_key, this);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_open = false;  // the terminal is gone: the input has ended
        // Lets wait_key() return though no key will come. The thread goes on, serving the pipe and
        // the keys still held.
        ended_ = true;
      }
    } else if (r == 0 && decoder_.pending()) {
      // Silence after an unfinished sequence: the decoder settles it, for example a lone ESC as
      // the Esc key.
      decoder_.timeout(on_key, this);
    }
    if (shift_until_ != 0 && now_ms() >= shift_until_) {
      std::atomic_ref<uint8_t> flags(*machine_.bios_data().bytes(pc::bda::kKeyboardFlags));
      uint8_t old = flags.load();
      while (!flags.compare_exchange_weak(old, uint8_t(old & 0xF0))) {
      }
      // Zero means no hold is running, so the next round sets no timeout for it.
      shift_until_ = 0;
    }
    // Tried in every round, since the program may have taken keys from the ring without any notice
    // to this thread.
    deliver();
    arrived_.notify_all();
  }
}

}  // namespace quelm
