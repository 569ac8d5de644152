/*
 * Turns the screen driver into a line editor: it takes finished lines and input fields back out of
 * screen cells instead of collecting keystrokes. Keys arrive through a key source, with function
 * keys expanded into their text, and are sent to the driver's out(), which echoes and edits them;
 * on a terminating key the text is read back through the driver's output routines. Editing keys
 * the driver passes on come back through its hooks and list, renumber or delete program lines
 * around the cursor. take_line records where a line stood, so refused, relist and place must be
 * called after it. The start-up hooks create and destroy the session's single editor.
 */
#include "env/screen_editor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/program.h"
#include "core/workspace.h"
#include "env/keyboard.h"
#include "env/screen_console.h"
#include "env/startup.h"
#include "errors/failure.h"
#include "front/indentation.h"
#include "front/lister.h"
#include "front/tokenizer.h"
#include "io/channels.h"

namespace quelm {

namespace {

constexpr uint8_t kCr = 13, kEsc = 0x1B, kBreakChar = 3;
// Characters keep their values 0 to 255 and an extended key is 256 plus its scan code, so cursor
// left (4Bh) is 331.
constexpr uint16_t kExtendedBase = 256;
// Pseudo-keys for events at the ends of a field; they share the number range of the extended keys
// so that one termination set can hold both.
constexpr uint16_t kTypedAtLast = 257, kLeftAtStart = 258, kRightAtEnd = 259;
constexpr uint8_t kScanLeft = 0x4B, kScanRight = 0x4D;

ScreenEditor* the_editor = nullptr;

int console_source(void* self, bool wait) {
  Context* ctx = static_cast<Context*>(self);
  const int c = read_key_char(*ctx, wait);
  return c < 0 ? -1 : c;
}
int keyboard_source(void* self, bool wait) { return static_cast<ScreenEditor*>(self)->keyboard_char(wait); }

// The driver's hooks.
bool hook_extended(void* self, uint8_t scan) { return static_cast<ScreenEditor*>(self)->extended_key(scan); }
void hook_key_line(void* self) { static_cast<ScreenEditor*>(self)->update_key_line(); }
void hook_waiting(void* self) { static_cast<ScreenEditor*>(self)->update_key_line(); }
void hook_line_left(void* self, uint8_t first_row) { static_cast<ScreenEditor*>(self)->echo_to_printer(first_row); }
void hook_remove_key(void* self, uint8_t key) { static_cast<ScreenEditor*>(self)->keys().remove(key); }
bool hook_define_key(void* self, uint8_t key, const uint8_t* text, uint8_t n, const uint8_t* label, uint8_t label_n) {
  return static_cast<ScreenEditor*>(self)->keys().define(key, text, n, label, label_n);
}

// Console input's keyboard.
int input_char(void* self, bool wait) { return static_cast<ScreenEditor*>(self)->keyboard_char(wait); }
InputEnd input_field(void* self, uint16_t max, uint8_t* text, uint16_t& n) {
  return static_cast<ScreenEditor*>(self)->read_field(max, text, n);
}

}  // namespace

ScreenEditor* ScreenEditor::current() { return the_editor; }

ScreenEditor::ScreenEditor(ScreenDriver& driver, Context* ctx) : driver_(driver), ctx_(ctx) {
  // With a context the keys come through read_key_char and the editor registers itself as the
  // console's keyboard. Without one it reads keyboard_char directly and leaves the global
  // registrations alone.
  if (ctx_ != nullptr)
    source_ = KeySource{ctx_, console_source};
  else
    source_ = KeySource{this, keyboard_source};
  default_termination();
  EditorHooks hooks;
  hooks.self = this;
  hooks.extended_key = hook_extended;
  hooks.key_line = hook_key_line;
  hooks.remove_key = hook_remove_key;
  hooks.define_key = hook_define_key;
  hooks.waiting = hook_waiting;
  hooks.line_left = hook_line_left;
  driver_.set_editor(hooks);
  if (ctx_ != nullptr) {
    the_editor = this;
    set_keyboard_input(KeyboardInput{this, input_char, input_field});
  }
}

ScreenEditor::~ScreenEditor() {
  driver_.set_editor(EditorHooks{});
  // Only the registered editor withdraws the console's keyboard input, so destroying another one
  // leaves the current registration in place.
  if (the_editor == this) {
    the_editor = nullptr;
    set_keyboard_input(KeyboardInput{});
  }
}

// The break key while the keys come from a selected file: the keyboard's
// break request ends the selection and the input.
bool ScreenEditor::break_from_selection() {
  // Both conditions must hold: a break request is pending and console input has an open channel.
  // Otherwise the request is left for the ordinary key path.
  if (ctx_ == nullptr || !(ctx_->work.byte(ws::kRunFlags) & ws::kRunBreak)) return false;
  if (channel_handle(ctx_->work, channel::kConsoleInput) == channel::kClosed) return false;
  end_select_input(*ctx_);
  // Keys typed ahead are dropped along with the selection, so they do not run into the next line.
  driver_.machine().clear_keys();
  return true;
}

bool ScreenEditor::running() const {
  if (ctx_ == nullptr) return false;
  const uint8_t mode = ctx_->work.byte(ws::kMode);
  // Immediate mode counts as running here, which picks the running set of function keys and the
  // running bit of the key line setting.
  return mode == ws::kModeImmediate || mode == ws::kModeRunning;
}

// ---------------------------------------------------------------------------
// Keys.

int ScreenEditor::keyboard_char(bool wait) {
  for (;;) {
    // The order matters: the rest of a function key's text goes first, then the scan code owed
    // from the last call, and only then a new key. Reading a new key earlier would split a
    // definition or separate a 0 from its scan code.
    if (keys_.pending()) return keys_.next();
    if (have_scan_) {
      have_scan_ = false;
      return scan_;
    }
    Machine& m = driver_.machine();
    uint16_t code = 0;
    if (!m.peek_key(code)) {
      if (!wait) return -1;
      // The key line is brought up to date before blocking, since the mode may have changed since
      // the last key.
      update_key_line();
      driver_.wait_key();
      if (!m.peek_key(code)) return -1;  // no key can come any more
    }
    update_key_line();
    code = driver_.read_key();
    if (code == 0) return kBreakChar;  // the break key
    const uint8_t c = uint8_t(code), scan = uint8_t(code >> 8);
    if (c != 0) return c;
    // Which definition a scan code selects depends on running(), so the same key can type
    // different text while a program runs.
    const int key = FunctionKeys::key_for_scan(scan, running());
    if (key >= 0) {
      keys_.start(uint8_t(key));
      continue;  // an undefined key types nothing
    }
    // An extended key takes two calls: this one returns 0, the next returns the scan code. A
    // caller that gets 0 must therefore fetch another key before treating it as complete.
    have_scan_ = true;
    scan_ = scan;
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Command and program lines.

LineInput::Result ScreenEditor::read_line() {
  driver_.set_insert(false);
  keys_.cancel();
  driver_.set_continuation_column(0);
  // While this is set, extended_key lets the listing, line and printer echo keys act; each way out
  // of the loop clears it again.
  in_line_ = true;
  update_key_line();
  // Counts operand bytes so that a CR, a 3 or a 0 inside an ESC sequence goes to the driver as
  // data instead of ending the line.
  uint8_t escape = 0;  // characters an ESC sequence still takes
  for (;;) {
    if (break_from_selection()) {
      driver_.new_line();
      in_line_ = false;
      // Break and end of input leave an empty line with its CR, so the buffer never shows the
      // previous line's text.
      length_ = 0;
      line_[0] = kCr;
      return Result::kBreak;
    }
    const int c = next_key(true);
    if (c < 0) {
      in_line_ = false;
      length_ = 0;
      line_[0] = kCr;
      return Result::kEnd;
    }
    if (c == kBreakChar && escape == 0) {
      driver_.new_line();
      in_line_ = false;
      length_ = 0;
      line_[0] = kCr;
      return Result::kBreak;
    }
    if (c == kCr && escape == 0) break;
    if (c == 0 && escape == 0) {
      // An extended key: the scan code follows.
      const int scan = next_key(true);
      if (scan < 0) continue;
      driver_.out(0);
      driver_.out(uint8_t(scan));
      continue;
    }
    if (escape > 0) {
      --escape;
      // ESC sets the count to 1. For ESC, b, colour: b brings it to 0 and back to 1, and the
      // colour byte brings it to 0 again. Any other letter ends the sequence at once.
      if (escape == 0 && (c == 'b' || c == 'f')) escape = 1;
    } else if (c == kEsc) {
      escape = 1;
    }
    driver_.out(uint8_t(c));
  }
  in_line_ = false;
  take_line();
  return Result::kLine;
}

// Collects the logical line under the cursor from the screen, wherever in it the cursor stands, so
// what is visible is what is taken. It then clears the old refusal message and moves to a new row.
void ScreenEditor::take_line() {
  const ScreenWindow w = driver_.window();
  const int first = driver_.line_first_row(driver_.row());
  const int last = driver_.line_last_row(driver_.row());
  uint32_t n = 0;
  uint16_t cells[256];
  for (int r = first; r <= last; ++r) {
    // The first row is read from the window's edge, continuation rows from their left limit, which
    // leaves out the indentation and the arrow in front of it. place counts offsets in the same
    // way.
    const int from = r == first ? w.left : driver_.left_limit(r);
    const int count = w.right - from + 1;
    if (count <= 0) continue;
    driver_.routines().get_cells(driver_, uint8_t(r), uint8_t(from), cells, uint16_t(count));
    // Characters past kMaxLine are dropped silently; the attribute in the high byte is discarded.
    for (int i = 0; i < count && n < kMaxLine; ++i) line_[n++] = uint8_t(cells[i]);
  }
  while (n > 0 && line_[n - 1] == ' ') --n;
  length_ = n;
  line_[n] = kCr;
  driver_.set_insert(false);
  // The message of the line's last refusal goes with it.
  for (int r = message_row_; r < message_row_ + message_rows_; ++r) {
    // Rows up to the end of the line just taken are spared, because the user may have typed over
    // the message or the line may have grown into it.
    if (r <= last || r > w.bottom) continue;
    driver_.set_cursor(r, w.left);
    driver_.erase_to_line_end();
  }
  message_rows_ = 0;
  line_first_ = uint8_t(first);
  driver_.set_cursor(last, w.left);
  // With the window's bottom at row 24 and a line on rows 23 and 24, new_line moves everything up
  // one row, so the first row is noted as 22. A line already at the top cannot move further and
  // keeps its row.
  if (last >= w.bottom && line_first_ > w.top) --line_first_;  // the line end scrolls the window
  driver_.new_line();
  // The row where output after this line begins; refused uses it to find the message.
  taken_to_row_ = driver_.row();
}

// The cursor at `offset` characters into the logical line whose first row
// is `first_row`, the way take_line reads it.
void ScreenEditor::place(uint8_t first_row, uint32_t offset) {
  const ScreenWindow w = driver_.window();
  int r = first_row;
  int from = w.left;
  for (;;) {
    // Each row uses up as many characters as it has columns from its start. In a window of columns
    // 0 to 79 with a left limit of 5 on the second row, offset 82 leaves 2 after the first row and
    // lands in column 7.
    const uint32_t width = uint32_t(w.right - from + 1);
    const bool more = r < driver_.line_last_row(first_row) && r < w.bottom;
    if (offset < width || !more) {
      // An offset beyond the last row stops at the right edge instead of leaving the line.
      driver_.set_cursor(r, int(from + std::min<uint32_t>(offset, width - 1)));
      return;
    }
    offset -= width;
    ++r;
    from = driver_.left_limit(r);
  }
}

void ScreenEditor::offer(const uint8_t* prefix, size_t n) {
  update_key_line();
  // Text that wraps lines up behind the prefix: with a prefix of 4 characters the continuation
  // column is 4. The cap keeps the value within a byte.
  driver_.set_continuation_column(uint8_t(std::min<size_t>(n, 255)));
  const int row = driver_.row();
  driver_.out(prefix, n);
  if (driver_.row() == row && driver_.column() < n) driver_.set_cursor(row, int(n));
}

void ScreenEditor::offer_row(const uint8_t* row, size_t n, size_t cursor) {
  update_key_line();
  driver_.set_continuation_column(uint8_t(std::min<size_t>(cursor, 255)));
  const ScreenWindow w = driver_.window();
  int first = driver_.line_first_row(driver_.row());
  driver_.set_cursor(first, w.left);
  driver_.erase_to_line_end();
  driver_.out(row, n);
  // The first row is looked up again because writing the row may have wrapped or scrolled the
  // window.
  first = driver_.line_first_row(driver_.row());
  place(uint8_t(first), uint32_t(cursor));
}

// Puts the cursor back into the line last taken, at the character that was refused, and remembers
// the rows of the message so that the next take_line can erase them. Call it after the message has
// been written.
void ScreenEditor::refused(uint32_t offset) {
  // The message's line end scrolled the window when it stood on the
  // window's last row.
  const ScreenWindow w = driver_.window();
  // With the bottom at row 24, a line typed there is noted at 23 and the message goes to 24. Its
  // line end scrolls again, so the line is now at 22, the message at 23 and the cursor at 24,
  // which gives one message row.
  int message = taken_to_row_;
  if (taken_to_row_ >= w.bottom && line_first_ > w.top) {
    --line_first_;
    --message;
  }
  const int end = driver_.row();
  message_row_ = uint8_t(message < w.top ? w.top : message);
  message_rows_ = uint8_t(end > message_row_ ? end - message_row_ : 0);
  place(line_first_, offset);
}

// Prepares the listed form of a line to replace the typed one. A column of 0 only resets the
// continuation column and leaves screen and cursor alone.
void ScreenEditor::relist(uint8_t column) {
  driver_.set_continuation_column(column);
  if (column == 0) return;
  // Over the line as it was typed: its rows erased, the listed form there.
  driver_.set_cursor(line_first_, driver_.window().left);
  driver_.erase_to_line_end();
}

// Changes only the attributes of n characters from the cursor on, following the logical line over
// its rows and stopping at its end. The cursor does not move.
void ScreenEditor::mark(uint32_t n, bool reversed) {
  const ScreenWindow w = driver_.window();
  const uint8_t text = driver_.colours().text;
  // Foreground and background swap while the intensity bit stays and the blink bit is dropped: 07h
  // becomes 70h and 1Fh becomes 79h.
  const uint8_t attribute = reversed ? uint8_t(((text & 0x07) << 4) | ((text >> 4) & 0x07) | (text & 0x08)) : text;
  int r = driver_.row(), c = driver_.column();
  const int last = driver_.line_last_row(r);
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t cell = 0;
    driver_.routines().get_cells(driver_, uint8_t(r), uint8_t(c), &cell, 1);
    cell = uint16_t((cell & 0xFF) | attribute << 8);
    driver_.routines().put_cells(driver_, uint8_t(r), uint8_t(c), &cell, 1);
    if (c < w.right) {
      ++c;
    } else if (r < last) {
      ++r;
      c = driver_.left_limit(r);
    } else {
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Input fields.

void ScreenEditor::default_termination() {
  std::memset(termination_, 0, sizeof termination_);
  set_termination(kCr, true);
}

void ScreenEditor::set_termination(uint16_t key, bool member) {
  // The set is a bit map of 512 keys. Key 331 is bit 3 of byte 41; numbers beyond the map are
  // ignored.
  if (key >= 512) return;
  if (member)
    termination_[key >> 3] = uint8_t(termination_[key >> 3] | 1 << (key & 7));
  else
    termination_[key >> 3] = uint8_t(termination_[key >> 3] & ~(1 << (key & 7)));
}

// Lets the driver edit a field starting at the cursor until a key of the termination set, a break
// or the end of input, then copies the field from the screen into out. n is the length without
// trailing blanks and stays 0 on a break; out needs room for the whole field, blanks included.
InputEnd ScreenEditor::read_field(uint16_t max, uint8_t* out, uint16_t& n) {
  n = 0;
  update_key_line();  // the window as the key line leaves it
  const ScreenWindow w = driver_.window();
  const uint32_t length = max == kNoLength ? kMaxLine : max;
  const int sr = driver_.row(), sc = driver_.column();
  driver_.set_insert(false);
  keys_.cancel();
  if (max == kNoLength) {
    // As far as the line buffer, wrapping as a logical line.
    driver_.begin_line_field(uint8_t(sr), uint8_t(sc), uint16_t(std::min<uint32_t>(length, 0xFFFF)));
  } else {
    // `length` positions on in reading order, inside the window.
    const uint32_t columns = driver_.columns();
    // Positions are counted over whole screen rows. From row 10, column 70, a length of 20 on 80
    // columns gives 870 + 19 = 889, which is row 11, column 9. A length of 0 ends where it starts.
    uint32_t end = uint32_t(sr) * columns + uint32_t(sc) + (length > 0 ? length - 1 : 0);
    const uint32_t last = uint32_t(w.bottom) * columns + w.right;
    if (end > last) end = last;
    int er = int(end / columns), ec = int(end % columns);
    // A window narrower than the screen can put the computed end to the right of it on the first
    // row.
    if (er == sr && ec > w.right) ec = w.right;
    driver_.begin_field(uint8_t(sr), uint8_t(sc), uint8_t(er), uint8_t(ec));
  }
  // Under TRAP ESC- the break key is no break for a running program.
  const bool break_off = ctx_ != nullptr && ctx_->work.byte(ws::kMode) == ws::kModeRunning &&
                         (ctx_->work.byte(ws::kStatus) & ws::kStatusTrapEscOff);
  for (;;) {
    if (!break_off && break_from_selection()) {
      driver_.end_field();
      driver_.new_line();
      return InputEnd::kBreak;
    }
    const int c = next_key(true);
    if (c == kBreakChar && break_off) continue;
    // The end of input is reported as a break too, so the caller sees only kDone or kBreak.
    if (c < 0 || c == kBreakChar) {
      driver_.end_field();
      driver_.new_line();
      return InputEnd::kBreak;
    }
    uint16_t key = uint16_t(c);
    if (c == 0) {
      const int scan = next_key(true);
      if (scan < 0) continue;
      key = uint16_t(kExtendedBase + scan);
      if (key == kExtendedBase) {
        driver_.end_field();
        driver_.new_line();
        return InputEnd::kBreak;  // character 0 with scan code 0 counts as 3
      }
    }
    // The key itself is tested before the pseudo-keys, so a terminating cursor left is reported as
    // that key even at the field's start. A terminating key is not sent to the driver.
    if (terminates(key)) {
      end_key_ = key;
      break;
    }
    // Both positions are taken before the key is carried out, since the driver moves the cursor.
    const bool at_start = driver_.row() == driver_.field_start_row() && driver_.column() == driver_.field_start_column();
    const bool at_end = driver_.row() == driver_.field_end_row() && driver_.column() == driver_.field_end_column() &&
                        !driver_.field_can_grow();
    if (key == kExtendedBase + kScanLeft && at_start && terminates(kLeftAtStart)) {
      end_key_ = kLeftAtStart;
      break;
    }
    if (key == kExtendedBase + kScanRight && at_end && terminates(kRightAtEnd)) {
      end_key_ = kRightAtEnd;
      break;
    }
    if (key >= kExtendedBase) {
      driver_.out(0);
      driver_.out(uint8_t(key - kExtendedBase));
      continue;
    }
    driver_.out(uint8_t(key));
    // The character is written first and belongs to the text. In a field of three, the third
    // character fills the last position and ends the input when kTypedAtLast is in the set.
    if (key >= 0x20 && at_end && terminates(kTypedAtLast)) {
      end_key_ = kTypedAtLast;
      break;
    }
  }
  // The field's text, the cursor behind it (a field that grew at the
  // window's bottom moved up with its rows).
  const int sr_now = driver_.field_start_row(), sc_now = driver_.field_start_column();
  const int er = driver_.field_end_row(), ec = driver_.field_end_column();
  int behind_row = sr_now, behind_column = sc_now;
  if (length > 0) {
    int r = sr_now, col = sc_now;
    uint16_t cell = 0;
    // n counts every cell read while kept remembers the length up to the last non-blank. For AB,
    // two blanks, C and three blanks, kept ends at 5 and inner blanks survive.
    uint16_t kept = 0;
    while (n < length) {
      driver_.routines().get_cells(driver_, uint8_t(r), uint8_t(col), &cell, 1);
      out[n++] = uint8_t(cell);
      const bool last_cell = r == er && col == ec;
      const bool blank = uint8_t(cell) == ' ';
      if (last_cell) {
        // There is no position behind the field's last cell, so the cursor stays on it.
        if (!blank) {
          kept = n;
          behind_row = r;
          behind_column = col;
        }
        break;
      }
      if (col < w.right) {
        ++col;
      } else if (r < w.bottom) {
        ++r;
        // A continuation row starts at its left limit; a row that begins a logical line of its own
        // starts at the window's edge.
        col = (driver_.link(r) >> 8) != 0 ? driver_.left_limit(r) : w.left;
      } else {
        break;
      }
      // r and col have already moved on, so they name the cell behind the character just kept.
      if (!blank) {
        kept = n;
        behind_row = r;
        behind_column = col;
      }
    }
    n = kept;
  }
  driver_.end_field();
  driver_.set_cursor(behind_row, behind_column);
  return InputEnd::kDone;
}

// ---------------------------------------------------------------------------
// The key line.

void ScreenEditor::set_key_line_setting(uint8_t s) {
  // Bit 0 shows the key line while lines are edited, bit 1 while running() holds; 3 shows it in
  // both states.
  key_line_setting_ = uint8_t(s & 3);
  update_key_line();
}

void ScreenEditor::key_line_row_blank() {
  const uint8_t row = uint8_t(driver_.rows() - 1);
  uint16_t cells[80];
  const uint16_t columns = std::min<uint16_t>(driver_.columns(), 80);
  for (uint16_t i = 0; i < columns; ++i) cells[i] = uint16_t(driver_.colours().blank << 8 | ' ');
  driver_.routines().put_cells(driver_, row, 0, cells, columns);
}

// Brings the key line into agreement with the setting, the mode and the shift keys. It runs before
// and during each wait for a key, so it returns without drawing when nothing has changed.
void ScreenEditor::update_key_line() {
  const bool show = (key_line_setting_ & (running() ? 2 : 1)) != 0;
  if (!show) {
    if (key_line_shown_) {
      key_line_row_blank();
      driver_.set_key_line_rows(0);
      key_line_shown_ = false;
    }
    return;
  }
  const uint8_t shifts = driver_.machine().bios_data().byte(pc::bda::kKeyboardFlags) & 0x0F;
  if (!key_line_shown_) {
    // The key line never covers text: what a program left on the last row
    // (the cursor there, or text) moves up with the window.
    const ScreenWindow w = driver_.window();
    const uint8_t last = uint8_t(driver_.rows() - 1);
    // Text needs to make way only if the window reaches the last row and has another row to scroll
    // into.
    if (w.bottom == last && w.top < last) {
      bool text = driver_.row() == last;
      uint16_t cells[256];
      const uint16_t columns = driver_.columns();
      driver_.routines().get_cells(driver_, last, 0, cells, columns);
      for (uint16_t i = 0; i < columns && !text; ++i) text = uint8_t(cells[i]) != ' ' && uint8_t(cells[i]) != 0;
      if (text) {
        const int row = driver_.row(), column = driver_.column();
        driver_.scroll_up();
        // The cursor goes up with the text it stood in, but not above the window.
        driver_.set_cursor(std::max<int>(row - 1, w.top), column);
      }
    }
    driver_.set_key_line_rows(1);
    key_line_shown_ = true;
    // No shift state equals -1, so the test below is certain to draw a newly shown line.
    key_line_shifts_ = -1;
  }
  if (shifts != key_line_shifts_ || running() != key_line_running_) draw_key_line(shifts);
}

void ScreenEditor::draw_key_line(uint8_t shifts) {
  int group = 0;  // plain keys
  // One group is shown even with several shift keys held: Alt comes before Ctrl, and Ctrl before
  // Shift.
  if (shifts & shift::kAlt)
    group = 30;
  else if (shifts & shift::kCtrl)
    group = 20;
  else if (shifts & (shift::kLeftShift | shift::kRightShift))
    group = 10;
  if (running()) group += FunctionKeys::kRunningOffset;
  const uint16_t columns = std::min<uint16_t>(driver_.columns(), 80);
  // Each key takes 8 cells, so 80 columns show ten keys and 40 columns five.
  const int shown = columns / 8;
  uint16_t cells[80];
  const ScreenColours& colours = driver_.colours();
  for (int k = 0; k < shown; ++k) {
    uint8_t label[FunctionKeys::kLabelLength];
    keys_.label(uint8_t(group + k), label);
    // The number is one digit, so the tenth key shows 0. With Ctrl held and no program running, k
    // = 2 shows definition 22 as a 3 in column 16 with its label from column 17.
    cells[k * 8] = uint16_t(colours.key_number << 8 | ('0' + (k + 1) % 10));
    for (int i = 0; i < FunctionKeys::kLabelLength; ++i)
      cells[k * 8 + 1 + i] = uint16_t(colours.key_label << 8 | label[i]);
  }
  for (uint16_t i = uint16_t(shown * 8); i < columns; ++i) cells[i] = uint16_t(colours.blank << 8 | ' ');
  driver_.routines().put_cells(driver_, uint8_t(driver_.rows() - 1), 0, cells, columns);
  key_line_shifts_ = shifts;
  key_line_running_ = running();
}

namespace {
uint16_t listed_number(ScreenDriver& d, int row);
uint16_t line_after(const Context& ctx, uint16_t n);
}  // namespace

// ---------------------------------------------------------------------------
// Extended keys of the editor.

bool ScreenEditor::extended_key(uint8_t scan) {
  // A result of true means the key is used up, even where it has no effect in the present state;
  // false hands it back to the driver.
  switch (scan) {
    case 0x2C:  // Alt-Z
      // Only bit 0 flips, so the setting for a running program is kept.
      set_key_line_setting(uint8_t(key_line_setting_ ^ 1));
      return true;
    case 0x25:  // Alt-K
      if (driver_.in_field()) return true;
      keys_.restore_defaults();
      // key_line_shifts_ is -1 until the line has been drawn once; that counts as no shift key.
      if (key_line_shown_) draw_key_line(uint8_t(key_line_shifts_ < 0 ? 0 : key_line_shifts_));
      return true;
    case 0x72:  // Ctrl-PrtSc
      if (in_line_) driver_.set_printer_echo(!driver_.printer_echo());
      return true;
    case 0x49:  // PgUp
    case 0x51:  // PgDn
      if (in_line_) list_key(scan == 0x49, 1);
      return true;
    case 0x13:  // Alt-R
    case 0x1E:  // Alt-A
    case 0x31:  // Alt-N
      if (in_line_) line_key(scan);
      return true;
    case 0x84:  // Ctrl-PgUp
    case 0x76:  // Ctrl-PgDn
      // Outside line entry these two keys are not taken, unlike PgUp and PgDn above.
      if (!in_line_) return false;
      list_key(scan == 0x84, 10);
      return true;
    default:
      return false;
  }
}

void ScreenEditor::echo_to_printer(int row) {
  // The logical line the cursor left: from the window's left column to its
  // last non-blank, continuation arrows as blanks, then CR LF.
  const ScreenWindow w = driver_.window();
  const int last = driver_.line_last_row(row);
  uint8_t text[kMaxLine];
  size_t n = 0;
  uint16_t cells[256];
  for (int r = row; r <= last; ++r) {
    const int count = w.right - w.left + 1;
    // Unlike take_line this reads each row from the window's left column, so the indentation of
    // continuation rows is printed as it appears.
    driver_.routines().get_cells(driver_, uint8_t(r), w.left, cells, uint16_t(count));
    for (int i = 0; i < count && n < sizeof text; ++i) {
      uint8_t c = uint8_t(cells[i]);
      if (r > row && w.left + i == driver_.left_limit(r) - 1 && c == ScreenDriver::kArrow) c = ' ';
      text[n++] = c;
    }
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  Bios& bios = driver_.bios();
  auto put = [&](uint8_t c) {
    Registers r;
    // Assigning the character to AX also sets AH to 0, the BIOS function that prints a character;
    // DX selects printer 0. Bit 0 of the returned AH reports a time-out.
    r.ax = c;
    r.dx = 0;
    bios.printer(r);
    return !(r.ah() & 0x01);
  };
  for (size_t i = 0; i < n; ++i)
    if (!put(text[i])) return driver_.set_printer_echo(false);
  if (!put('\r') || !put('\n')) driver_.set_printer_echo(false);
}

// ---------------------------------------------------------------------------
// The program listing keys.

namespace {

// The number of a listed program line at the left column of `row` (up to
// four digits, then a blank or the row's end), or 0.
uint16_t listed_number(ScreenDriver& d, int row) {
  // The fifth cell shows whether the number ends after four digits: 120 followed by a blank gives
  // 120, while 12345 gives 0.
  uint16_t cells[5];
  const ScreenWindow w = d.window();
  const int n = std::min(5, w.right - w.left + 1);
  d.routines().get_cells(d, uint8_t(row), w.left, cells, uint16_t(n));
  uint16_t number = 0;
  int digits = 0;
  for (; digits < n && digits < 4; ++digits) {
    const uint8_t c = uint8_t(cells[digits]);
    if (c < '0' || c > '9') break;
    number = uint16_t(number * 10 + (c - '0'));
  }
  if (digits == 0 || number == 0) return 0;
  if (digits < n && uint8_t(cells[digits]) != ' ') return 0;
  return number;
}

// The line before `n` (0: the last line), or 0 when there is none.
uint16_t line_before(const Context& ctx, uint16_t n) {
  uint16_t found = 0;
  for (uint16_t r = prog::kProgramArea; walkable_record(ctx, r); r = next_record(ctx.program, r)) {
    const uint16_t number = line_number(ctx.program, r);
    if (n != 0 && number >= n) break;
    found = number;
  }
  return found;
}
// The line after `n` (0: the first line), or 0 when there is none.
uint16_t line_after(const Context& ctx, uint16_t n) {
  // Relies on the search giving the first record at or after the number asked for, so n itself is
  // passed over.
  const LineIndent at = find_line_and_indentation(ctx, uint16_t(n + 1));
  return walkable_record(ctx, at.record) ? line_number(ctx.program, at.record) : 0;
}

}  // namespace

// Writes program line `number` at the cursor, wrapped rows aligned behind its number and
// indentation. It returns false if there is no such line or it cannot be listed; the continuation
// column is back at 0 after any attempt to list it.
bool ScreenEditor::show_line(Lister& lister, uint16_t number) {
  const LineIndent line = find_line_and_indentation(*ctx_, number);
  if (!line.equal) return false;
  try {
    const std::span<const uint8_t> text = lister.list_line(line.record);
    uint8_t prefix[5 + 2 * 255];
    const size_t column = row_prefix(number, std::min<uint16_t>(line.indent, 255), true, prefix);
    driver_.set_continuation_column(uint8_t(std::min<size_t>(column, 255)));
    driver_.out(prefix, column);
    driver_.out(text.data(), text.size());
    driver_.set_continuation_column(0);
  } catch (const Failure&) {
    driver_.set_continuation_column(0);
    return false;
  }
  return true;
}

// Alt-R, Alt-A and Alt-N on the listed line at the cursor.
void ScreenEditor::line_key(uint8_t scan) {
  // A protected program can be neither listed nor changed from the screen.
  if (ctx_ == nullptr || ctx_->work.byte(ws::kSourceProtected) != 0) return;
  const ScreenWindow w = driver_.window();
  const int first = driver_.line_first_row(driver_.row());
  const uint16_t number = listed_number(driver_, first);
  if (number == 0) return;
  if (scan == 0x13) {  // Alt-R: out of the program and off the screen
    delete_range(*ctx_, number, number);
    driver_.set_cursor(first, w.left);
    driver_.delete_line();
    return;
  }
  Lister lister(*ctx_);
  if (scan == 0x1E) {  // Alt-A: listed again
    const int column = driver_.column();
    driver_.set_cursor(first, w.left);
    driver_.erase_to_line_end();
    show_line(lister, number);
    driver_.set_cursor(first, column);
    return;
  }
  // Alt-N: a free number between this line and the next (halfway), or ten
  // on behind the last line; none when there is no gap.
  const uint16_t after = line_after(*ctx_, number);
  // Between 100 and 110 this gives 105. Between 10 and 11 it gives 10, which the next test
  // rejects, as it does 9999 when the last line is already 9999.
  uint32_t fresh = after == 0 ? std::min<uint32_t>(uint32_t(number) + 10, 9999) : (uint32_t(number) + after) / 2;
  if (fresh <= number || (after != 0 && fresh >= after)) return;
  uint8_t text[8];
  const size_t n = row_prefix(uint16_t(fresh), 0, true, text);
  // The prefix is passed without its last character, and the resulting program line is stored
  // before anything is typed into it.
  const LineResult made = tokenize_line(*ctx_, text, n - 1, 0);
  if (made.kind != LineKind::kProgramLine || store_line(*ctx_) != StoreResult::kDone) return;
  // Looked up only after storing, because the indentation is that of the new line in its place.
  const LineIndent at = find_line_and_indentation(*ctx_, uint16_t(fresh));
  const int last = driver_.line_last_row(first);
  int row = last + 1;
  // Behind the window's last row there is nowhere to open a row, so the window scrolls and the new
  // line takes the bottom row.
  if (row > w.bottom) {
    driver_.scroll_up();
    row = w.bottom;
  } else {
    driver_.open_row(row);
  }
  driver_.set_cursor(row, w.left);
  uint8_t prefix[5 + 2 * 255];
  const size_t column = row_prefix(uint16_t(fresh), std::min<uint16_t>(at.indent, 255), true, prefix);
  // The continuation column stays set here, since the user goes on typing the line behind this
  // prefix.
  driver_.set_continuation_column(uint8_t(std::min<size_t>(column, 255)));
  driver_.out(prefix, column);
}

// Extends the listing on the screen by up to `count` lines before (up) or after the block of
// numbered lines around the cursor. cursor_row follows each scroll and inserted row, so the cursor
// ends on the text it started on.
void ScreenEditor::list_key(bool up, int count) {
  if (ctx_ == nullptr || ctx_->work.byte(ws::kSourceProtected) != 0) return;
  const ScreenWindow w = driver_.window();
  int cursor_row = driver_.row();
  const int cursor_column = driver_.column();
  Lister lister(*ctx_);
  for (int k = 0; k < count; ++k) {
    const int at = driver_.line_first_row(cursor_row);
    uint16_t number = listed_number(driver_, at);
    int row;  // where the next line goes
    uint16_t next;
    if (number == 0) {
      row = at;
      // From a row without a line number the listing starts at the program's last line going up,
      // or its first going down, and replaces that row.
      next = up ? line_before(*ctx_, 0) : line_after(*ctx_, 0);
    } else {
      // The block of numbered lines around the cursor.
      int edge = at;
      // Walks over neighbouring logical lines until one has no number or the window ends. With 20,
      // 30 and 40 on the screen and the cursor on 30, going down ends at 40, so the line after 40
      // is listed.
      for (;;) {
        const int beyond = up ? edge - 1 : driver_.line_last_row(edge) + 1;
        if (beyond < w.top || beyond > w.bottom) break;
        const int first = driver_.line_first_row(beyond);
        const uint16_t n = listed_number(driver_, first);
        if (n == 0) break;
        edge = first;
        number = n;
      }
      next = up ? line_before(*ctx_, number) : line_after(*ctx_, number);
      if (up) {
        if (edge <= w.top) {
          driver_.open_row(w.top);
          cursor_row = std::min<int>(cursor_row + 1, w.bottom);
          row = w.top;
        } else {
          // The line above the block has no number, or the walk would have gone on; it is
          // overwritten.
          row = driver_.line_first_row(edge - 1);
        }
      } else {
        row = driver_.line_last_row(edge) + 1;
        if (row > w.bottom) {
          driver_.scroll_up();
          cursor_row = std::max<int>(cursor_row - 1, w.top);
          row = w.bottom;
        }
      }
    }
    driver_.set_cursor(row, w.left);
    driver_.erase_to_line_end();
    if (next == 0) break;  // beyond the first or last line: the row stays blank
    if (!show_line(lister, next)) break;
    // Rows added to a line above the cursor's push it down.
    const int grown = driver_.line_last_row(row) - row;
    if (row < cursor_row) cursor_row = std::min<int>(cursor_row + grown, w.bottom);
    // The cursor moves onto the first line listed, so the next round finds a numbered line and
    // continues from it.
    if (number == 0) cursor_row = row;
  }
  driver_.set_cursor(cursor_row, cursor_column);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down.

namespace {
// Owns the session's editor, which keeps a reference to the console's driver; it must be released
// while that driver still exists.
std::unique_ptr<ScreenEditor> session_editor;
void (*screen_record_colours)(Startup&) = nullptr;
void (*screen_restore)(Startup&) = nullptr;

// Runs the hook it replaced first, then creates the editor if there is a screen console and no
// editor yet. Without a screen console no editor is made.
void editor_record_colours(Startup& s) {
  if (screen_record_colours) screen_record_colours(s);
  if (!session_editor)
    if (ScreenConsole* console = ScreenConsole::current())
      session_editor = std::make_unique<ScreenEditor>(console->driver(), &s.context());
}

void editor_restore(Startup& s) {
  if (session_editor) {
    // The key line is removed while the editor and its hooks still work; the editor goes next, and
    // the screen is restored last.
    session_editor->set_key_line_setting(0);
    session_editor.reset();
  }
  if (screen_restore) screen_restore(s);
}
}  // namespace

void install_editor_hooks(StartupHooks& hooks) {
  // The earlier hooks are saved before being replaced, so they must be set beforehand. Install
  // only once on the same hooks: a second call would save the editor's own functions, which would
  // then call themselves without end.
  screen_record_colours = hooks.record_colours;
  screen_restore = hooks.restore_screen;
  hooks.record_colours = editor_record_colours;
  hooks.restore_screen = editor_restore;
}

}  // namespace quelm
