// The screen editor: all typing of the interactive system (command and
// program lines, AUTO, EDIT, the INPUT statement) goes through it, and the
// screen itself is the editing buffer.
//
// Keys are echoed through the screen driver's output interpreter, which
// carries out the editing actions; at Enter the whole logical line under
// the cursor is read back from the screen: on its first row from the
// window's left column, on continuation rows from their left limit, each
// row up to the window's right column, trailing blanks dropped. A refused
// line is offered again with the cursor at the offending item.
//
// Input-field mode serves INPUT: the editing stays between the field's
// start and end, and input ends with a key of the termination set (512
// entries: characters 0-255, extended keys 256 + scan code, where 256 alone
// counts as 3; the pseudo-keys 257 typing at the field's last position, 258
// cursor left at its start, 259 cursor right at its end). The default set
// holds CR.
//
// The editor brings the function keys (their texts typed as keys, +40
// while a program or a direct command runs) and the key line on the last
// row: ten keys, each its digit in the key-number colour and its label in
// the key-label colour, the ten following the shift keys that come with
// the keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "env/function_keys.h"
#include "env/screen_driver.h"
#include "front/line_input.h"
#include "io/console_input.h"

namespace quelm {

class Lister;
struct StartupHooks;

class ScreenEditor : public LineInput {
 public:
  // Where the editor's keys come from: the next character of the key
  // stream (extended keys as 0 and the scan code), -1 when no key can come
  // any more (or, with wait false, none is waiting). By default the
  // console input's key reader, which takes a SELECT INPUT file's bytes as
  // keys and otherwise the keyboard below.
  struct KeySource {
    void* self = nullptr;
    int (*read)(void* self, bool wait) = nullptr;
  };

  // `ctx` gives the interaction mode (+40 for the function keys while a
  // program runs) and the program for the listing keys; it may be null.
  ScreenEditor(ScreenDriver& driver, Context* ctx);
  ~ScreenEditor() override;
  ScreenEditor(const ScreenEditor&) = delete;
  ScreenEditor& operator=(const ScreenEditor&) = delete;

  void set_key_source(const KeySource& source) { source_ = source; }

  // LineInput: a command or program line.
  Result read_line() override;
  uint8_t* text() override { return line_; }
  uint32_t length() const override { return length_; }
  bool echoes() const override { return true; }
  void offer(const uint8_t* prefix, size_t n) override;
  void offer_row(const uint8_t* row, size_t n, size_t cursor) override;
  void refused(uint32_t offset) override;
  void relist(uint8_t column) override;

  // The logical line at the cursor taken as if Enter had been pressed
  // (CHANGE's replacement): text() holds it afterwards.
  void take_now() { take_line(); }
  // `n` characters from the cursor on along its logical line shown
  // reversed (CHANGE's occurrence), or in the text colour again.
  void mark(uint32_t n, bool reversed);

  // The keyboard: function keys expanded, extended keys as 0 and the scan
  // code, the break key as 3; -1 as the key source says.
  int keyboard_char(bool wait);

  // An input field at the cursor of at most `max` characters (kNoLength:
  // as far as the line buffer, kMaxLine, wrapping as a logical line). The
  // text without trailing blanks goes to `out`.
  InputEnd read_field(uint16_t max, uint8_t* out, uint16_t& n);
  // The key that ended the last field (a character, or 256 + scan code).
  uint16_t field_end_key() const { return end_key_; }

  // The termination set of input fields.
  void set_termination(uint16_t key, bool member);
  bool terminates(uint16_t key) const { return key < 512 && (termination_[key >> 3] >> (key & 7)) & 1; }
  void default_termination();

  FunctionKeys& keys() { return keys_; }

  // The key line: its setting (bit 0 shown at command level, bit 1 also
  // while a program runs), and showing it as the setting and the shift
  // state say.
  uint8_t key_line_setting() const { return key_line_setting_; }
  void set_key_line_setting(uint8_t s);
  void update_key_line();
  void draw_key_line(uint8_t shifts);

  // The editor's actions on extended keys the driver leaves to it.
  bool extended_key(uint8_t scan);
  // The printer echo of the logical line whose first row is `row`: from
  // the window's left column to its last non-blank, continuation arrows as
  // blanks, then CR LF; a printer error switches the echo off.
  void echo_to_printer(int row);

  ScreenDriver& driver() { return driver_; }

  // The editor of the running system, when a screen exists.
  static ScreenEditor* current();

 private:
  int next_key(bool wait) { return source_.read(source_.self, wait); }
  bool running() const;
  bool break_from_selection();
  void take_line();
  void place(uint8_t first_row, uint32_t offset);
  void key_line_row_blank();
  void list_key(bool up, int count);
  void line_key(uint8_t scan);
  bool show_line(Lister& lister, uint16_t number);

  ScreenDriver& driver_;
  Context* ctx_;
  KeySource source_;
  FunctionKeys keys_;
  uint8_t line_[kMaxLine + 1];
  uint32_t length_ = 0;
  uint8_t line_first_ = 0;     // first row of the line last taken
  uint8_t taken_to_row_ = 0;   // the row the cursor went to after it
  // The rows of a refused line's message, cleared once the line is taken
  // again.
  uint8_t message_row_ = 0, message_rows_ = 0;
  bool have_scan_ = false;
  uint8_t scan_ = 0;
  bool in_line_ = false;  // a command line is being edited
  uint8_t termination_[64];
  uint16_t end_key_ = 0;
  uint8_t key_line_setting_ = 1;
  bool key_line_shown_ = false;
  int key_line_shifts_ = -1;  // the shift state the key line shows
  bool key_line_running_ = false;
};

// Start-up's hooks: once the screen exists (the start-up colours are
// recorded), the screen editor is made for the whole session, so that
// programs run by start-up read their input through it too; at shut-down
// the key line goes and the editor with it. Chains to the screen's hooks,
// so it is installed after them.
void install_editor_hooks(StartupHooks& hooks);

}  // namespace quelm
