// The screen driver: everything that reaches the screen and every key read
// from the keyboard passes through here.
//
// The driver keeps the video mode, a text window, the cursor and the colour
// settings, writes characters through one of three output methods (the
// video BIOS; video memory with a retrace wait before each access; video
// memory without waiting), interprets control characters, ESC sequences
// and extended-key codes (character 0 followed by a scan code) as screen and
// editing commands, and keeps the logical lines of the screen editor: for
// every screen row a link word (low byte the number of rows of its logical
// line, high byte the row's place in it) and a left limit (the column where
// text starts on the row).
//
// The editor above it supplies what needs the program or the function-key
// pool (the listing keys, the key line, key definitions) through
// EditorHooks; the host supplies showing the screen and waiting for keys
// through ScreenHost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/bios.h"
#include "env/dos/machine.h"

namespace quelm {

class ScreenDriver;

// The eight routines of an output method. Positions are screen rows and
// columns from 0; cells are character | attribute << 8.
struct OutputMethod {
  void (*set_cursor)(ScreenDriver&);          // the cursor, as this method keeps it
  void (*set_cursor_default)(ScreenDriver&);  // the hardware cursor, through the BIOS
  uint16_t (*read_cell)(ScreenDriver&);       // at the cursor; a 0 character reads as a blank
  void (*write_cell)(ScreenDriver&, uint8_t c, uint8_t attribute);
  void (*write_cells)(ScreenDriver&, uint8_t c, uint8_t attribute, uint16_t n);
  void (*write_chars)(ScreenDriver&, uint8_t c, uint16_t n);  // attributes kept
  void (*put_cells)(ScreenDriver&, uint8_t row, uint8_t column, const uint16_t* cells, uint16_t n);
  void (*get_cells)(ScreenDriver&, uint8_t row, uint8_t column, uint16_t* cells, uint16_t n);
};

// Switch-byte values of the output method (bits 0-1).
namespace output_method {
inline constexpr uint8_t kBios = 0, kAutomatic = 1, kRetrace = 2, kDirect = 3;
}

// The colour settings: PC text attributes.
struct ScreenColours {
  uint8_t text = 0x07;
  uint8_t current = 0x07;
  uint8_t blank = 0x07;
  uint8_t error = 0x0F;
  uint8_t arrow = 0x0F;
  uint8_t key_number = 0x0F;
  uint8_t key_label = 0x70;
  uint8_t border = 0;
};

struct ScreenWindow {
  uint8_t left = 0, right = 79, top = 0, bottom = 24;
};

// What the editor brings. Every hook is optional.
struct EditorHooks {
  void* self = nullptr;
  // An extended key the driver leaves to the editor (listing keys, Alt-R,
  // Alt-N, Alt-A, Alt-Z, Alt-K, Ctrl-PrtSc, Ctrl-PgUp/PgDn in the line
  // editor); true when taken.
  bool (*extended_key)(void* self, uint8_t scan) = nullptr;
  // Shows or hides the key line according to its setting.
  void (*key_line)(void* self) = nullptr;
  // Function keys: remove definition `key`; define it (false: no room).
  void (*remove_key)(void* self, uint8_t key) = nullptr;
  bool (*define_key)(void* self, uint8_t key, const uint8_t* text, uint8_t n, const uint8_t* label,
                     uint8_t label_n) = nullptr;
  // After a screen reset (package event 14).
  void (*after_reset)(void* self) = nullptr;
  // While a key is waited for: at the start and whenever the shift state
  // changes (the key line follows it).
  void (*waiting)(void* self) = nullptr;
  // While the printer echo is on: a line feed leaves the logical line
  // whose first row is `first_row` (it is still on the screen).
  void (*line_left)(void* self, uint8_t first_row) = nullptr;
};

// What the host brings.
struct ScreenHost {
  void* self = nullptr;
  // Shows video memory and the cursor on the host terminal.
  void (*flush)(void* self) = nullptr;
  // Waits until a key is in the BIOS buffer or ms passed (-1: no limit):
  // 1 when a key is there, 0 when the time passed, -1 when no key can come
  // (the keyboard has gone).
  int (*wait_key)(void* self, int ms) = nullptr;
};

class ScreenDriver {
 public:
  static constexpr int kMaxRows = 50;
  static constexpr uint8_t kArrow = 0x1A;

  ScreenDriver(Machine& machine, Bios& bios) : machine_(machine), bios_(bios) {}

  void set_editor(const EditorHooks& hooks) { editor_ = hooks; }
  void set_host(const ScreenHost& host) { host_ = host; }

  // Start-up: the BIOS method and the hardware cursor; the colours from the
  // attribute under the cursor.
  void start();
  // Initialisation with the switches: method from bits 0-1, cursor mode
  // from bits 2-3 of the switch byte.
  void configure(uint8_t switch_byte);
  // The colours in force become the start-up colours (restored by reset).
  void record_startup_colours() { startup_colours_ = colours_; }
  // Screen reset: initialise again, start-up colours and border, clear the
  // window, the key line as set.
  void reset();
  // Read the video mode again and reset the screen state (steps 1-3).
  void initialize();

  // Console output of one character, with the control characters, ESC
  // sequences and extended-key actions.
  void out(uint8_t c);
  void out(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) out(bytes[i]);
  }

  // Cursor (screen positions from 0), kept inside the window (or the field).
  uint8_t row() const { return row_; }
  uint8_t column() const { return column_; }
  void set_cursor(int row, int column);

  const ScreenWindow& window() const { return window_; }
  // Sets the window (corners clamped to the screen and ordered); the
  // cursor and the logical lines are kept inside it.
  void set_window(ScreenWindow w);
  uint8_t rows() const { return rows_; }
  uint8_t columns() const { return columns_; }

  ScreenColours& colours() { return colours_; }
  bool insert() const { return insert_; }
  void set_insert(bool on);
  uint8_t cursor_mode() const { return cursor_mode_; }
  void set_cursor_mode(uint8_t mode);
  uint8_t method() const { return method_; }
  uint8_t key_base() const { return key_base_; }
  void set_key_base(uint8_t base) { key_base_ = base; }
  bool printer_echo() const { return printer_echo_; }
  void set_printer_echo(bool on) { printer_echo_ = on; }
  // Rows at the bottom of the screen kept for the key line (0 or 1).
  void set_key_line_rows(uint8_t n);
  uint8_t key_line_rows() const { return key_line_rows_; }

  // Logical lines.
  uint16_t link(int row) const { return link_[row]; }
  uint8_t left_limit(int row) const { return limit_[row]; }
  uint8_t line_first_row(int row) const { return uint8_t(row - (link_[row] >> 8)); }
  uint8_t line_last_row(int row) const { return uint8_t(line_first_row(row) + (link_[row] & 0xFF) - 1); }
  // Left limit of continuation rows (the indentation column of the line
  // being edited); 0 for the window's left column + 1.
  void set_continuation_column(uint8_t column) { continuation_ = column; }

  // Input-field mode: the cursor and the editing stay between start and
  // end; 10h-19h, ESC and LF do nothing.
  void begin_field(uint8_t start_row, uint8_t start_column, uint8_t end_row, uint8_t end_column);
  // A field of at most `capacity` characters along the logical line at the
  // start: typing past the window's right edge continues it on a new
  // continuation row, and the end follows the line as it grows.
  void begin_line_field(uint8_t start_row, uint8_t start_column, uint16_t capacity);
  void end_field() { field_ = false; }
  bool in_field() const { return field_; }
  uint8_t field_start_row() const { return field_start_row_; }
  uint8_t field_start_column() const { return field_start_column_; }
  uint8_t field_end_row() const { return field_end_row_; }
  uint8_t field_end_column() const { return field_end_column_; }
  // The field (one of a capacity) can take more characters on a new
  // continuation row: its end is not its last position yet.
  bool field_can_grow() const;

  // The screen functions of service 22 (function number in AH).
  void screen_function(Registers& r);

  // The editing operations that the functions and keys share.
  void clear_window();
  void scroll_up();                // the window one row up
  void open_row(int row);          // rows from `row` down one, an empty row at `row`
  void continue_line();            // on to the next row of the logical line
  void open_blank();               // a blank at the cursor, the rest moving right
  void delete_char();              // the rest moving left
  void backspace();
  void erase_to_line_end();
  void erase_to_window_end();
  void delete_line();
  void insert_row();
  void word_right();
  void word_left();
  void line_start();
  void line_end();
  void new_line();  // CR LF

  // Waiting for and reading keys. wait_key shows the cursor as the cursor
  // mode says while it waits; read_key takes a key through the BIOS
  // (function key base), E0h with a scan code counting as extended.
  void wait_key();
  uint16_t read_key();
  // A character of the key stream: an extended key gives 0, then its scan
  // code on the next call.
  uint8_t read_char();
  // A key waiting (BIOS function key base + 1), not taken.
  bool key_ready();
  // The shift state: right Shift, left Shift, Ctrl, Alt in bits 0-3 (BIOS
  // function 02h).
  uint8_t shift_state();

  // One character to printer 0 through the BIOS; false when the printer
  // reports a time-out.
  bool print_char(uint8_t c);

  // The hardware cursor as the BIOS data area holds it, and its shape.
  bool hardware_cursor_visible();
  // True once no key can come any more (the keyboard has gone).
  bool keyboard_ended() const { return ended_; }
  // Shows what the driver has written (the host's flush), with the hardware
  // cursor placed first in cursor mode 2.
  void flush();

  Machine& machine() { return machine_; }
  Bios& bios() { return bios_; }
  const OutputMethod& routines() const { return routines_; }

  // For the output methods.
  uint16_t status_port() const { return status_port_; }
  Segment video() { return machine_.segment(video_segment_); }

 private:
  using Control = void (*)(ScreenDriver&);
  using Extended = void (*)(ScreenDriver&);
  struct ExtendedTable {
    Extended key[256];
  };
  static const Control kControls[32];
  static const ExtendedTable kExtended;

  void printable(uint8_t c);
  void advance();
  void move_to(int row, int column);
  uint8_t row_start(int row) const { return (link_[row] >> 8) == 0 ? window_.left : limit_[row]; }
  uint8_t continuation_limit() const;
  void one_row_lines(int from, int to);
  void normalize_links();
  void scroll_rows_up(int top, int bottom, int n = 1);
  void scroll_rows_down(int top, int bottom);
  int grow_line();
  void blank_cells(int row, int from, int to);
  void truncate_line_at(int row);
  bool next_position(int& row, int& column) const;
  bool prev_position(int& row, int& column) const;
  void end_position(int& row, int& column) const;
  bool before_field_start(int row, int column) const;
  bool after_field_end(int row, int column) const;
  // A field of a capacity: its end `capacity` characters on along the
  // logical line, or the line's last position if that comes first.
  void fit_field_end();
  uint16_t cell(int row, int column);
  void set_cell(int row, int column, uint16_t cell);
  void hide_hardware_cursor();
  void show_hardware_cursor();
  void apply_cursor_mode();
  void extended(uint8_t scan);
  void set_cursor_shape();
  void retrace_wait_vertical();

  // The key actions of the table.
  static void key_up(ScreenDriver&);
  static void key_down(ScreenDriver&);
  static void key_left(ScreenDriver&);
  static void key_right(ScreenDriver&);
  static void key_home(ScreenDriver&);
  static void key_end(ScreenDriver&);
  static void key_ins(ScreenDriver&);
  static void key_del(ScreenDriver&);
  static void key_back_tab(ScreenDriver&);
  static void key_word_left(ScreenDriver&);
  static void key_word_right(ScreenDriver&);
  static void key_erase_line(ScreenDriver&);
  static void key_clear(ScreenDriver&);
  static void key_erase_window(ScreenDriver&);
  static void key_delete_line(ScreenDriver&);
  static void key_insert_row(ScreenDriver&);
  static void key_window_top_left(ScreenDriver&);
  static void key_window_bottom_right(ScreenDriver&);
  static void key_window_full(ScreenDriver&);
  static void key_mode_reset(ScreenDriver&);
  static void key_page_up_ctrl(ScreenDriver&);
  static void key_page_down_ctrl(ScreenDriver&);
  static void key_vertical_retrace(ScreenDriver&);
  static void key_editor(ScreenDriver&);
  static void key_none(ScreenDriver&);
  // Control characters.
  static void c_ignore(ScreenDriver&);
  static void c_bell(ScreenDriver&);
  static void c_backspace(ScreenDriver&);
  static void c_tab(ScreenDriver&);
  static void c_line_feed(ScreenDriver&);
  static void c_form_feed(ScreenDriver&);
  static void c_return(ScreenDriver&);
  static void c_bright_on(ScreenDriver&);
  static void c_bright_off(ScreenDriver&);
  static void c_reverse_on(ScreenDriver&);
  static void c_reverse_off(ScreenDriver&);
  static void c_blink_on(ScreenDriver&);
  static void c_blink_off(ScreenDriver&);
  static void c_invisible(ScreenDriver&);
  static void c_text_colour(ScreenDriver&);
  static void c_arrow(ScreenDriver&);
  static void c_escape(ScreenDriver&);
  static void c_extended(ScreenDriver&);

  Machine& machine_;
  Bios& bios_;
  EditorHooks editor_;
  ScreenHost host_;
  OutputMethod routines_{};

  uint8_t video_mode_ = 3;
  bool graphics_ = false;
  uint8_t columns_ = 80, rows_ = 25;
  uint16_t video_segment_ = pc::kVideoSegment;
  uint16_t status_port_ = pc::kCrtStatusPort;
  ScreenWindow window_;
  uint8_t row_ = 0, column_ = 0;
  bool insert_ = false;
  uint8_t cursor_mode_ = 1;
  uint8_t cursor_height_ = 2;
  uint8_t method_ = output_method::kBios;
  uint8_t switch_method_ = output_method::kBios;
  uint8_t key_base_ = 0;
  uint8_t pending_scan_ = 0;
  bool have_pending_scan_ = false;
  bool printer_echo_ = false;
  uint8_t key_line_rows_ = 0;
  bool colours_known_ = false;
  ScreenColours colours_;
  ScreenColours startup_colours_;
  bool reversed_ = false;  // 12h in force

  // Escape and extended-key state of the output interpreter.
  enum class Pending : uint8_t { kNone, kEscape, kBackground, kForeground, kScan };
  Pending pending_ = Pending::kNone;
  uint8_t home_presses_ = 0;  // Home, Home, cursor up/down go to the corners
  uint8_t home_before_ = 0;   // home_presses_ before the key being carried out
  uint8_t scan_ = 0;          // the extended key being carried out

  uint16_t link_[kMaxRows];
  uint8_t limit_[kMaxRows];
  uint8_t continuation_ = 0;

  bool ended_ = false;
  bool field_ = false;
  uint8_t field_start_row_ = 0, field_start_column_ = 0, field_end_row_ = 0, field_end_column_ = 0;
  uint16_t field_capacity_ = 0;    // 0: the end stays where it was set
  uint16_t field_end_count_ = 0;   // characters from the start to the end
};

}  // namespace quelm
