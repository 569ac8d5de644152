/*
 * Turns a stream of output bytes into changes on a text screen, and waits for and reads keys.
 * out() sends each byte through a small state machine to printable(), to the control table or,
 * after a 0 byte, to the extended-key table, and these end in editing steps on cells. Cells are
 * reached through routines_, the table that initialize() picks, so the editing code does not know
 * whether the BIOS or video memory is used. Cursor, window, input field and the row links that
 * join rows into logical lines are shared state; move_to() keeps the cursor inside window and
 * field, and normalize_links() keeps the links whole. start() must come first, because it learns
 * the cursor position and the colours.
 */
#include "env/screen_driver.h"

#include <algorithm>

namespace quelm {

namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint16_t kHiddenShape = 0x2000;  // start-line bit 5: no cursor

// A character byte of 0 is read as a blank with its attribute kept, so 0x0700 becomes 0x0720.
// open_blank() and line_end() compare only with kBlank and rely on this.
uint16_t with_blank(uint16_t cell) { return (cell & 0xFF) == 0 ? uint16_t((cell & 0xFF00) | kBlank) : cell; }

// The BIOS method.

void bios_cursor_at(ScreenDriver& d, int row, int column) {
  Registers r;
  r.ax = 0x0200;
  r.dx = uint16_t(row << 8 | column);
  d.bios().video(r);
}
void bios_set_cursor(ScreenDriver& d) { bios_cursor_at(d, d.row(), d.column()); }
// Reads the cell at the BIOS cursor, so that cursor must already stand on the wanted cell;
// bios_get_cells() moves it first. The attribute comes back in the high byte.
uint16_t bios_read_cell(ScreenDriver& d) {
  Registers r;
  r.ax = 0x0800;
  d.bios().video(r);
  return with_blank(r.ax);
}
void bios_write_cells(ScreenDriver& d, uint8_t c, uint8_t a, uint16_t n) {
  Registers r;
  r.ax = uint16_t(0x0900 | c);
  r.bx = a;
  r.cx = n;
  d.bios().video(r);
}
void bios_write_cell(ScreenDriver& d, uint8_t c, uint8_t a) { bios_write_cells(d, c, a, 1); }
// Function 0x0A writes characters and leaves the attributes of the cells as they are, unlike
// function 9 above.
void bios_write_chars(ScreenDriver& d, uint8_t c, uint16_t n) {
  Registers r;
  r.ax = uint16_t(0x0A00 | c);
  r.cx = n;
  d.bios().video(r);
}
// The cells are counted in one running index, so a run goes on from the end of a row to the next:
// with 80 columns, two cells from row 1, column 79 have the indexes 159 and 160, and the second
// lands on row 2, column 0. The run stops at the end of the screen. The BIOS cursor travels along
// and must be put back afterwards.
void bios_put_cells(ScreenDriver& d, uint8_t row, uint8_t column, const uint16_t* cells, uint16_t n) {
  uint32_t at = uint32_t(row) * d.columns() + column;
  for (uint16_t i = 0; i < n && at < uint32_t(d.rows()) * d.columns(); ++i, ++at) {
    bios_cursor_at(d, int(at / d.columns()), int(at % d.columns()));
    bios_write_cells(d, uint8_t(cells[i]), uint8_t(cells[i] >> 8), 1);
  }
  bios_set_cursor(d);
}
void bios_get_cells(ScreenDriver& d, uint8_t row, uint8_t column, uint16_t* cells, uint16_t n) {
  uint32_t at = uint32_t(row) * d.columns() + column;
  for (uint16_t i = 0; i < n; ++i, ++at) {
    if (at >= uint32_t(d.rows()) * d.columns()) {
      // Positions behind the last row give a light grey blank, so the caller gets n defined cells
      // whatever it asks for.
      cells[i] = 0x0720;
      continue;
    }
    bios_cursor_at(d, int(at / d.columns()), int(at % d.columns()));
    cells[i] = bios_read_cell(d);
  }
  bios_set_cursor(d);
}

// The direct methods: video memory at (row x columns + column) x 2, with or
// without the wait for the horizontal retrace before each access.

template <bool kWait>
void retrace(ScreenDriver& d) {
  if (!kWait) return;
  // Bit 0 of the status port: 1 during the retrace. Wait for its next
  // start (1, then 0, then 1 again).
  Machine& m = d.machine();
  const uint16_t port = d.status_port();
  // The three loops share this one count. Once it is used up, each loop still to come ends after
  // at most one more read.
  int guard = 64;  // the port always toggles; a stuck one does not hang us
  while (!(m.in(port) & 1) && --guard > 0) {
  }
  while ((m.in(port) & 1) && --guard > 0) {
  }
  while (!(m.in(port) & 1) && --guard > 0) {
  }
}

// Two bytes a cell: row 24, column 79 of an 80-column screen is index 1999 and offset 3998. With
// at most 80 columns and 255 rows the offset fits 16 bits.
uint16_t cell_offset(ScreenDriver&, uint32_t at) { return uint16_t(at * 2); }
uint32_t cursor_index(ScreenDriver& d) { return uint32_t(d.row()) * d.columns() + d.column(); }
uint32_t screen_cells(ScreenDriver& d) { return uint32_t(d.rows()) * d.columns(); }

void direct_set_cursor(ScreenDriver&) {}  // the position is only remembered
template <bool kWait>
uint16_t direct_read_cell(ScreenDriver& d) {
  retrace<kWait>(d);
  return with_blank(d.video().word(cell_offset(d, cursor_index(d))));
}
template <bool kWait>
void direct_write_cells(ScreenDriver& d, uint8_t c, uint8_t a, uint16_t n) {
  Segment v = d.video();
  uint32_t at = cursor_index(d);
  for (uint16_t i = 0; i < n && at < screen_cells(d); ++i, ++at) {
    retrace<kWait>(d);
    v.set_word(cell_offset(d, at), uint16_t(a << 8 | c));
  }
}
template <bool kWait>
void direct_write_cell(ScreenDriver& d, uint8_t c, uint8_t a) {
  direct_write_cells<kWait>(d, c, a, 1);
}
// Writes only the even byte of each cell, the character; the odd byte with the attribute stays, as
// with the BIOS function 0x0A.
template <bool kWait>
void direct_write_chars(ScreenDriver& d, uint8_t c, uint16_t n) {
  Segment v = d.video();
  uint32_t at = cursor_index(d);
  for (uint16_t i = 0; i < n && at < screen_cells(d); ++i, ++at) {
    retrace<kWait>(d);
    v.set_byte(cell_offset(d, at), c);
  }
}
template <bool kWait>
void direct_put_cells(ScreenDriver& d, uint8_t row, uint8_t column, const uint16_t* cells, uint16_t n) {
  Segment v = d.video();
  uint32_t at = uint32_t(row) * d.columns() + column;
  for (uint16_t i = 0; i < n && at < screen_cells(d); ++i, ++at) {
    retrace<kWait>(d);
    v.set_word(cell_offset(d, at), cells[i]);
  }
}
template <bool kWait>
void direct_get_cells(ScreenDriver& d, uint8_t row, uint8_t column, uint16_t* cells, uint16_t n) {
  Segment v = d.video();
  uint32_t at = uint32_t(row) * d.columns() + column;
  for (uint16_t i = 0; i < n; ++i, ++at) {
    if (at >= screen_cells(d)) {
      cells[i] = 0x0720;
      continue;
    }
    retrace<kWait>(d);
    cells[i] = with_blank(v.word(cell_offset(d, at)));
  }
}

// Both tables use the BIOS for set_cursor_default, but the direct one does nothing for set_cursor.
// With a direct method the real cursor therefore lags behind row_ and column_ until
// show_hardware_cursor() or flush() moves it.
constexpr OutputMethod kBiosMethod = {bios_set_cursor, bios_set_cursor,  bios_read_cell, bios_write_cell,
                                      bios_write_cells, bios_write_chars, bios_put_cells, bios_get_cells};
template <bool kWait>
constexpr OutputMethod kDirectMethod = {direct_set_cursor,         bios_set_cursor,
                                        direct_read_cell<kWait>,   direct_write_cell<kWait>,
                                        direct_write_cells<kWait>, direct_write_chars<kWait>,
                                        direct_put_cells<kWait>,   direct_get_cells<kWait>};

// Decides what word_left() and word_right() take for one word. The apostrophe counts, so "don't"
// is a single word, and so do all codes from 0x80 up.
bool word_char(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c == '_' ||
         c >= 0x80;
}

// Foreground and background exchanged, blink off.
uint8_t reversed(uint8_t a) { return uint8_t(((a & 0x07) << 4) | ((a >> 4) & 0x07) | (a & 0x08)); }

// Derives the whole colour set from one attribute. 0x07 gives 0x0F for errors, arrow and key
// numbers, and 0x70 for key labels; 0x1E gives labels 0x61, the two halves exchanged and the blink
// bit cut off.
ScreenColours colours_from(uint8_t a) {
  ScreenColours c;
  c.text = c.current = c.blank = a;
  c.error = c.arrow = c.key_number = uint8_t(a | 0x08);
  c.key_label = uint8_t(((a << 4) | (a >> 4)) & 0x7F);
  c.border = 0;
  return c;
}

}  // namespace

// The tables of the output interpreter.

const ScreenDriver::Control ScreenDriver::kControls[32] = {
    c_extended,   c_ignore,     c_ignore,      c_ignore,      c_ignore,       c_ignore,      c_ignore,
    c_bell,       c_backspace,  c_tab,         c_line_feed,   c_ignore,       c_form_feed,   c_return,
    c_ignore,     c_ignore,     c_bright_on,   c_bright_off,  c_reverse_on,   c_reverse_off, c_blink_on,
    c_blink_off,  c_ignore,     c_ignore,      c_invisible,   c_text_colour,  c_arrow,       c_escape,
    c_ignore,     c_ignore,     c_ignore,      c_ignore,
};

// Every entry is filled with key_none first, because extended() calls the entry for any scan byte
// without testing it.
const ScreenDriver::ExtendedTable ScreenDriver::kExtended = [] {
  ExtendedTable t{};
  for (Extended& e : t.key) e = key_none;
  t.key[0x0F] = key_back_tab;
  t.key[0x12] = key_erase_window;      // Alt-E
  t.key[0x13] = key_editor;            // Alt-R
  t.key[0x14] = key_window_top_left;   // Alt-T
  t.key[0x17] = key_insert_row;        // Alt-I
  t.key[0x18] = key_mode_reset;        // Alt-O
  t.key[0x1E] = key_editor;            // Alt-A
  t.key[0x20] = key_delete_line;       // Alt-D
  t.key[0x21] = key_window_full;       // Alt-F
  t.key[0x25] = key_editor;            // Alt-K
  t.key[0x2C] = key_editor;            // Alt-Z
  t.key[0x30] = key_window_bottom_right;  // Alt-B
  t.key[0x31] = key_editor;            // Alt-N
  t.key[0x47] = key_home;
  t.key[0x48] = key_up;
  t.key[0x49] = key_editor;  // PgUp
  t.key[0x4B] = key_left;
  t.key[0x4D] = key_right;
  t.key[0x4F] = key_end;
  t.key[0x50] = key_down;
  t.key[0x51] = key_editor;  // PgDn
  t.key[0x52] = key_ins;
  t.key[0x53] = key_del;
  t.key[0x72] = key_editor;  // Ctrl-PrtSc
  t.key[0x73] = key_word_left;
  t.key[0x74] = key_word_right;
  t.key[0x75] = key_erase_line;  // Ctrl-End
  t.key[0x76] = key_page_down_ctrl;
  t.key[0x77] = key_clear;  // Ctrl-Home
  t.key[0x84] = key_page_up_ctrl;
  t.key[0xFD] = key_vertical_retrace;
  return t;
}();

// Set-up.

void ScreenDriver::start() {
  // The BIOS method and cursor mode 1 hold until configure() gets the switch byte. The cursor is
  // taken from the BIOS data before initialize(), which clamps it to the window: a stored 0x0C05
  // means row 12, column 5.
  switch_method_ = output_method::kBios;
  cursor_mode_ = 1;
  Segment b = machine_.bios_data();
  uint16_t pos = b.word(pc::bda::kCursorPos);
  row_ = uint8_t(pos >> 8);
  column_ = uint8_t(pos);
  initialize();
  // The colours from the attribute under the cursor.
  bios_set_cursor(*this);
  // Function 8 returns the attribute in AH. Setting colours_known_ keeps later calls of
  // initialize() from falling back to 0x07, and the copy in startup_colours_ is what reset()
  // returns to.
  Registers r;
  r.ax = 0x0800;
  bios_.video(r);
  colours_ = colours_from(uint8_t(r.ax >> 8));
  colours_known_ = true;
  startup_colours_ = colours_;
}

// Bits 0-1 choose the output method and bits 2-3 the cursor mode: 0x06 gives method 2 and mode 1.
// initialize() has to run again because only there does the choice become a routine table.
void ScreenDriver::configure(uint8_t switch_byte) {
  switch_method_ = switch_byte & 3;
  cursor_mode_ = (switch_byte >> 2) & 3;
  initialize();
}

// Learns the screen from the BIOS and puts window, links, field and method back to their defaults,
// without clearing any text. The order matters: the row count bounds the window, the window bounds
// the cursor, and routines_ must be set before apply_cursor_mode() calls through it.
void ScreenDriver::initialize() {
  // 1.
  insert_ = false;
  // A half-received escape or extended code is dropped, so the next byte to out() starts afresh;
  // the same goes for a scan code that read_char() still owes.
  pending_ = Pending::kNone;
  have_pending_scan_ = false;
  Registers r;
  r.ax = 0x0F00;
  bios_.video(r);
  video_mode_ = r.al();
  // Never 0, since bios_put_cells() and bios_get_cells() divide by the column count.
  columns_ = std::clamp<uint8_t>(r.ah(), 1, 80);
  graphics_ = !(video_mode_ <= 3 || video_mode_ == 7);
  rows_ = video_mode_ == 0x11 ? 30 : 25;
  r = {};
  r.ax = 0x1200;
  r.bx = 0x0010;
  bios_.video(r);
  // An adapter that knows this call changes BL, so 0x10 coming back means there is none. Bit 3 of
  // the BIOS data byte at 0x87 marks an EGA that is present but not the active display. Only an
  // active one is asked for its row count; DL is the last row, so 42 means 43 rows.
  const bool ega = r.bl() != 0x10 && r.cl() < 0x0C && !(machine_.bios_data().byte(0x87) & 0x08);
  if (ega) {
    r = {};
    r.ax = 0x1130;
    bios_.video(r);
    rows_ = uint8_t(r.dl() + 1);
  }
  // kMaxRows bounds the row count for the link tables, and Bios::kRows bounds it for the BIOS
  // screen.
  rows_ = std::clamp<uint8_t>(rows_, 1, uint8_t(std::min<int>(kMaxRows, Bios::kRows)));
  const bool mono = ((bios_.equipment() >> 4) & 3) == 3;
  video_segment_ = mono ? 0xB000 : pc::kVideoSegment;
  // The status port lies 6 above the CRT controller's index port: 0x3D4 gives 0x3DA, and 0x3B4 on
  // a monochrome adapter gives 0x3BA.
  status_port_ = uint16_t(machine_.bios_data().word(pc::bda::kCrtPort) + 6);
  if (!colours_known_) colours_ = colours_from(0x07);
  // Rows reserved for the key line are given up when they would leave no row for the window. With
  // 25 rows and one key line row the window ends at row 23.
  if (key_line_rows_ >= rows_) key_line_rows_ = 0;
  window_ = ScreenWindow{0, uint8_t(columns_ - 1), 0, uint8_t(rows_ - 1 - key_line_rows_)};
  one_row_lines(0, rows_ - 1);
  cursor_height_ = 2;
  field_ = false;
  // 2.
  method_ = switch_method_;
  // Only a colour adapter without an active EGA gets the retrace waits; there, access at other
  // times shows as snow on the picture.
  if (method_ == output_method::kAutomatic)
    method_ = (!mono && !ega) ? output_method::kRetrace : output_method::kDirect;
  routines_ = method_ == output_method::kBios      ? kBiosMethod
              : method_ == output_method::kRetrace ? kDirectMethod<true>
                                                   : kDirectMethod<false>;
  // The new window starts at 0,0, so only the bottom and right edges can leave the old cursor
  // outside.
  row_ = std::min<uint8_t>(row_, window_.bottom);
  column_ = std::min<uint8_t>(column_, window_.right);
  // 3.
  apply_cursor_mode();
  // 4.
  r = {};
  r.ax = 0x0500;
  bios_.video(r);
}

// initialize() ends any field and opens the full window, so clear_window() below clears the window
// and not just a field. The colours are restored before that because the clearing takes its
// attribute from them. The editor's hooks come last and find the finished screen.
void ScreenDriver::reset() {
  initialize();
  colours_ = startup_colours_;
  Registers r;
  r.ax = 0x0B00;
  r.bx = colours_.border;
  bios_.video(r);
  clear_window();
  if (editor_.key_line) editor_.key_line(editor_.self);
  if (editor_.after_reset) editor_.after_reset(editor_.self);
}

// A count that would fill the whole screen is taken as 0. The window is only cut when it reaches
// into the reserved rows; releasing rows does not enlarge it again, which is left to
// key_window_full() or initialize().
void ScreenDriver::set_key_line_rows(uint8_t n) {
  key_line_rows_ = n < rows_ ? n : 0;
  const uint8_t last = uint8_t(rows_ - 1 - key_line_rows_);
  if (window_.bottom > last) {
    ScreenWindow w = window_;
    w.bottom = last;
    if (w.top > last) w.top = last;
    set_window(w);
  }
}

// The hardware cursor.

void ScreenDriver::set_cursor_shape() {
  // The shape is a range of scan lines ending at the bottom of the character: 8 lines high in
  // insert mode, otherwise cursor_height_ lines, which initialize() sets to 2.
  const uint8_t bottom = Bios::kCharHeight - 1;
  const uint8_t start = insert_ ? uint8_t(bottom - 7) : uint8_t(bottom - (cursor_height_ - 1));
  Registers r;
  r.ax = 0x0100;
  r.cx = uint16_t(start << 8 | bottom);
  bios_.video(r);
}

// Hides the cursor in two ways, by the shape bit and by a position off the screen. The old scan
// lines stay in the shape: 0x0607 becomes 0x2607.
void ScreenDriver::hide_hardware_cursor() {
  Registers r;
  r.ax = 0x0100;
  r.cx = uint16_t(kHiddenShape | (machine_.bios_data().word(pc::bda::kCursorShape) & 0x1F1F));
  bios_.video(r);
  bios_cursor_at(*this, rows_, 0);  // below the last row
}

void ScreenDriver::show_hardware_cursor() {
  routines_.set_cursor_default(*this);
  set_cursor_shape();
}

// In mode 0 the hardware cursor stays hidden and wait_key() draws one by reversing the cell. In
// mode 1 it is hidden but positioned, and wait_key() shows it for the wait. In the other modes it
// stays visible.
void ScreenDriver::apply_cursor_mode() {
  switch (cursor_mode_) {
    case 0:
    case 1:
      hide_hardware_cursor();
      if (cursor_mode_ == 1) routines_.set_cursor_default(*this);
      break;
    default:
      show_hardware_cursor();
      break;
  }
  routines_.set_cursor(*this);
}

void ScreenDriver::set_cursor_mode(uint8_t mode) {
  cursor_mode_ = mode > 2 ? 2 : mode;
  apply_cursor_mode();
}

// Asks the BIOS data and not the driver's own mode, so it sees the cursor as it is now. A cursor
// on row 25 of a 25-row screen counts as hidden.
bool ScreenDriver::hardware_cursor_visible() {
  Segment b = machine_.bios_data();
  if (b.word(pc::bda::kCursorShape) & kHiddenShape) return false;
  return (b.word(pc::bda::kCursorPos) >> 8) < rows_;
}

void ScreenDriver::set_insert(bool on) {
  insert_ = on;
  // Setting a shape also clears the hidden bit, so a hidden cursor must be left alone or it would
  // appear. In mode 1 the new shape is picked up by show_hardware_cursor() at the next key wait.
  if (hardware_cursor_visible()) set_cursor_shape();
}

void ScreenDriver::flush() {
  // With a direct method the visible cursor has not followed the output, so it is brought up to
  // date before the host draws the frame.
  if (cursor_mode_ == 2) routines_.set_cursor_default(*this);
  if (host_.flush) host_.flush(host_.self);
}

// Positions.

bool ScreenDriver::before_field_start(int row, int column) const {
  // A field is a run in reading order, not a rectangle. With 80 columns, a field starting at row
  // 2, column 10 has its first cell at 170, so row 3, column 0 at 240 lies behind the start
  // although its column is smaller. Start and end cells both belong to the field.
  return row * columns_ + column < field_start_row_ * columns_ + field_start_column_;
}
bool ScreenDriver::after_field_end(int row, int column) const {
  return row * columns_ + column > field_end_row_ * columns_ + field_end_column_;
}

// Targets outside the window or field are pulled to the nearest allowed place rather than refused,
// so callers may pass a position one step too far. That is why the parameters are int: a value
// below 0 or above 255 must survive until it is clamped.
void ScreenDriver::move_to(int row, int column) {
  row = std::clamp<int>(row, window_.top, window_.bottom);
  column = std::clamp<int>(column, window_.left, window_.right);
  if (field_) {
    if (before_field_start(row, column)) {
      row = field_start_row_;
      column = field_start_column_;
    } else if (after_field_end(row, column)) {
      row = field_end_row_;
      column = field_end_column_;
    }
    // A field reaching outside the window is cut by it.
    row = std::clamp<int>(row, window_.top, window_.bottom);
    column = std::clamp<int>(column, window_.left, window_.right);
  }
  row_ = uint8_t(row);
  column_ = uint8_t(column);
  routines_.set_cursor(*this);
}

void ScreenDriver::set_cursor(int row, int column) { move_to(row, column); }

// The right edge is fitted to the screen before the left one, which is then held to it, and
// likewise bottom before top. The window thus keeps at least one cell: left 90 and right 95 on 80
// columns both become 79. The links must be cut to the new window before move_to() places the
// cursor.
void ScreenDriver::set_window(ScreenWindow w) {
  const uint8_t last_row = uint8_t(rows_ - 1), last_column = uint8_t(columns_ - 1);
  w.right = std::min(w.right, last_column);
  w.left = std::min(w.left, w.right);
  w.bottom = std::min(w.bottom, last_row);
  w.top = std::min(w.top, w.bottom);
  window_ = w;
  normalize_links();
  move_to(row_, column_);
}

// Begins a field of fixed extent; capacity 0 is the mark for that and keeps it from growing. An
// end lying before the start shrinks the field to its first cell.
void ScreenDriver::begin_field(uint8_t start_row, uint8_t start_column, uint8_t end_row, uint8_t end_column) {
  field_start_row_ = std::min<uint8_t>(start_row, uint8_t(rows_ - 1));
  field_start_column_ = std::min<uint8_t>(start_column, uint8_t(columns_ - 1));
  field_end_row_ = std::min<uint8_t>(end_row, uint8_t(rows_ - 1));
  field_end_column_ = std::min<uint8_t>(end_column, uint8_t(columns_ - 1));
  if (after_field_end(field_start_row_, field_start_column_)) {
    field_end_row_ = field_start_row_;
    field_end_column_ = field_start_column_;
  }
  field_capacity_ = 0;
  field_ = true;
  move_to(field_start_row_, field_start_column_);
}

// Begins a field that follows its logical line and may grow with it up to capacity cells. Its end
// is worked out from the rows the line has now.
void ScreenDriver::begin_line_field(uint8_t start_row, uint8_t start_column, uint16_t capacity) {
  field_start_row_ = uint8_t(std::clamp<int>(start_row, window_.top, window_.bottom));
  field_start_column_ = uint8_t(std::clamp<int>(start_column, window_.left, window_.right));
  field_capacity_ = capacity > 0 ? capacity : 1;
  fit_field_end();
  field_ = true;
  move_to(field_start_row_, field_start_column_);
}

// Walks from the field's start along the logical line until the capacity is used or the line ends.
// In a window of columns 0 to 79, a start at column 70 with capacity 20 on a one-row line ends at
// column 79 with a count of 10, and the other 10 cells wait for grow_line(). next_position() would
// not do here, as it stops at the old field end.
void ScreenDriver::fit_field_end() {
  int r = field_start_row_, c = field_start_column_;
  uint16_t count = 1;
  while (count < field_capacity_) {
    if (c < window_.right) {
      ++c;
    } else if (r < line_last_row(r) && r < window_.bottom) {
      ++r;
      c = row_start(r);
    } else {
      break;
    }
    ++count;
  }
  field_end_row_ = uint8_t(r);
  field_end_column_ = uint8_t(c);
  field_end_count_ = count;
}

// Room must be left in the capacity and the field must end at the window's right edge, meaning
// that it ran out of line.
bool ScreenDriver::field_can_grow() const {
  // Growing at the window's bottom scrolls: never the field's first row
  // out of the window.
  return field_capacity_ != 0 && field_end_count_ < field_capacity_ && field_end_column_ == window_.right &&
         (field_end_row_ < window_.bottom || field_start_row_ > window_.top);
}

uint16_t ScreenDriver::cell(int row, int column) {
  uint16_t c = 0;
  routines_.get_cells(*this, uint8_t(row), uint8_t(column), &c, 1);
  return c;
}

void ScreenDriver::set_cell(int row, int column, uint16_t c) {
  routines_.put_cells(*this, uint8_t(row), uint8_t(column), &c, 1);
}

void ScreenDriver::blank_cells(int row, int from, int to) {
  for (int c = from; c <= to; ++c) set_cell(row, c, uint16_t(colours_.blank << 8 | kBlank));
}

// Logical lines.

uint8_t ScreenDriver::continuation_limit() const {
  // The column where text starts on a continuation row: one right of the window's edge by default,
  // which leaves a cell for the arrow. At least 11 columns are kept for text where the window
  // allows: in a window of columns 0 to 79, a setting of 75 becomes 69. In a one-column window the
  // limit is the edge itself and there is no arrow.
  int limit = continuation_ != 0 ? continuation_ : window_.left + 1;
  limit = std::min<int>(limit, window_.right - 10);
  limit = std::max<int>(limit, window_.left + 1);
  if (limit > window_.right) limit = window_.left;
  return uint8_t(limit);
}

// A link holds the number of rows in the logical line in its low byte and the row's place in it,
// from 0, in its high byte; 1 is therefore a line of a single row. Nothing happens when from is
// greater than to, which truncate_line_at() uses.
void ScreenDriver::one_row_lines(int from, int to) {
  for (int r = from; r <= to && r < kMaxRows; ++r) {
    link_[r] = 1;
    limit_[r] = window_.left;
  }
}

void ScreenDriver::normalize_links() {
  // Every row of the window belongs to one logical line lying wholly inside
  // the window; a line cut by the window's edges keeps its rows inside.
  int r = window_.top;
  while (r <= window_.bottom) {
    int count = link_[r] & 0xFF, pos = link_[r] >> 8;
    // A link that cannot be true, with no rows or a place beyond its count, is treated as a line
    // of one row.
    if (count == 0 || pos >= count) {
      count = 1;
      pos = 0;
    }
    int n = std::min(count - pos, window_.bottom - r + 1);
    // The line goes on only while the rows below carry the same count and successive places. For
    // example, rows 9 to 11 hold 0x0003, 0x0103 and 0x0203; when the window now starts at row 10,
    // rows 10 and 11 are rewritten as 0x0002 and 0x0102, and row 10 becomes the first row of the
    // line.
    for (int k = 1; k < n; ++k)
      if ((link_[r + k] & 0xFF) != count || (link_[r + k] >> 8) != pos + k) {
        n = k;
        break;
      }
    for (int k = 0; k < n; ++k) {
      link_[r + k] = uint16_t(n | k << 8);
      if (k == 0)
        limit_[r] = window_.left;
      else
        limit_[r + k] = std::clamp(limit_[r + k], window_.left, window_.right);
    }
    r += n;
  }
}

// Links and limits must move with the text or the logical lines would come apart. With rows 5 to
// 10 and n = 2, rows 5 to 8 take over rows 7 to 10, and rows 9 and 10 start as lines of their own.
// normalize_links() then mends lines that lost rows at an edge of the region.
void ScreenDriver::scroll_rows_up(int top, int bottom, int n) {
  if (top > bottom) return;
  n = std::min(n, bottom - top + 1);
  Registers r;
  r.ax = uint16_t(0x0600 | n);
  r.bx = uint16_t(colours_.blank << 8);
  r.cx = uint16_t(top << 8 | window_.left);
  r.dx = uint16_t(bottom << 8 | window_.right);
  bios_.video(r);
  for (int row = top; row + n <= bottom; ++row) {
    link_[row] = link_[row + n];
    limit_[row] = limit_[row + n];
  }
  one_row_lines(bottom - n + 1, bottom);
  normalize_links();
}

void ScreenDriver::scroll_rows_down(int top, int bottom) {
  if (top > bottom) return;
  Registers r;
  r.ax = 0x0701;
  r.bx = uint16_t(colours_.blank << 8);
  r.cx = uint16_t(top << 8 | window_.left);
  r.dx = uint16_t(bottom << 8 | window_.right);
  bios_.video(r);
  // Runs from the bottom up, so that each link is copied before it is overwritten.
  for (int row = bottom; row > top; --row) {
    link_[row] = link_[row - 1];
    limit_[row] = limit_[row - 1];
  }
  one_row_lines(top, top);
  normalize_links();
}

// Adds one row to the end of the cursor's logical line and returns its number. A line ending above
// the window's bottom pushes the rows below down; one ending at the bottom scrolls the window up
// instead, and cursor and field move with their text. In a one-row window there is nothing to
// join, so the row is only scrolled. The cursor may have moved when this returns, so callers must
// read row_ again.
int ScreenDriver::grow_line() {
  if (window_.top == window_.bottom) {
    scroll_rows_up(window_.top, window_.bottom);
    return window_.top;
  }
  int last = line_last_row(row_);
  if (last >= window_.bottom) {
    scroll_rows_up(window_.top, window_.bottom);
    if (row_ > window_.top) --row_;
    if (field_) {  // the field moves up with its rows
      if (field_start_row_ > window_.top) --field_start_row_;
      if (field_end_row_ > window_.top) --field_end_row_;
    }
    // After scrolling, the line ends one row higher. In a window of rows 0 to 23, a line on rows
    // 22 and 23 now lies on 21 and 22, and row 23 is the added one.
    last = window_.bottom - 1;
  } else {
    scroll_rows_down(last + 1, window_.bottom);
  }
  // Looked up only now, because the scroll may have cut the line's first row off at the window's
  // top.
  const int first = line_first_row(last);
  const int n = last - first + 1;
  const int added = last + 1;
  for (int k = 0; k < n; ++k) link_[first + k] = uint16_t((n + 1) | k << 8);
  link_[added] = uint16_t((n + 1) | n << 8);
  limit_[added] = continuation_limit();
  // The arrow stands just left of the first text column; when the limit is the window's edge there
  // is no cell for it.
  if (limit_[added] > window_.left)
    set_cell(added, limit_[added] - 1, uint16_t(colours_.arrow << 8 | kArrow));
  if (field_ && field_capacity_ != 0) fit_field_end();
  routines_.set_cursor(*this);
  return added;
}

void ScreenDriver::truncate_line_at(int row) {
  // The last row is taken before the links change; afterwards it would be row itself, and the rows
  // below would keep links to a line they have left. Cutting a line on rows 4 to 7 at row 5 leaves
  // 4 and 5 joined and makes 6 and 7 lines of their own.
  const int first = line_first_row(row), last = line_last_row(row);
  const int n = row - first + 1;
  for (int k = 0; k < n; ++k) link_[first + k] = uint16_t(n | k << 8);
  one_row_lines(row + 1, last);
}

// Steps one cell along the logical line, going from the right edge to the first text column of the
// next row and so past the arrow. At the end of the line or field it returns false and leaves row
// and column unchanged, on which the loops in delete_char() and word_right() rely.
bool ScreenDriver::next_position(int& row, int& column) const {
  int r = row, c = column;
  if (c < window_.right) {
    ++c;
  } else if (r < line_last_row(r) && r < window_.bottom) {
    ++r;
    c = row_start(r);
  } else {
    return false;
  }
  if (field_ && after_field_end(r, c)) return false;
  row = r;
  column = c;
  return true;
}

// The reverse of next_position(). From a cell in the arrow's margin of a continuation row it goes
// straight to the end of the row above.
bool ScreenDriver::prev_position(int& row, int& column) const {
  int r = row, c = column;
  if (c > row_start(r)) {
    --c;
  } else if ((link_[r] >> 8) > 0 && r > window_.top) {
    --r;
    c = window_.right;
  } else {
    return false;
  }
  if (field_ && before_field_start(r, c)) return false;
  row = r;
  column = c;
  return true;
}

void ScreenDriver::end_position(int& row, int& column) const {
  if (field_) {
    row = field_end_row_;
    column = field_end_column_;
    return;
  }
  row = line_last_row(row_);
  column = window_.right;
}

// Output.

void ScreenDriver::out(uint8_t c) {
  // Some codes take several bytes, and pending_ remembers across calls what the next one means.
  // Escape, 'b', '1' turns a current colour of 0x07 into 0x17: only the low four bits of the last
  // byte count, so the digit and the value 1 do the same. In a graphics mode the colour byte is
  // consumed without effect.
  switch (pending_) {
    case Pending::kNone:
      break;
    case Pending::kScan:
      pending_ = Pending::kNone;
      return extended(c);
    case Pending::kEscape:
      pending_ = Pending::kNone;
      // After an escape, a control code is shown as its character instead of being carried out.
      if (c < 0x20) return printable(c);
      if (c == 'b') pending_ = Pending::kBackground;
      if (c == 'f') pending_ = Pending::kForeground;
      return;
    case Pending::kBackground:
      pending_ = Pending::kNone;
      if (!graphics_) colours_.current = uint8_t((colours_.current & 0x0F) | (c & 0x0F) << 4);
      return;
    case Pending::kForeground:
      pending_ = Pending::kNone;
      if (!graphics_) colours_.current = uint8_t((colours_.current & 0xF0) | (c & 0x0F));
      return;
  }
  if (c >= 0x20) return printable(c);
  kControls[c](*this);
}

void ScreenDriver::printable(uint8_t c) {
  home_presses_ = 0;
  // Must come before the write: open_blank() moves the rest of the line right and may scroll,
  // which changes row_.
  if (insert_) open_blank();
  routines_.write_cell(*this, c, colours_.current);
  advance();
}

void ScreenDriver::advance() {
  // True only on the field's last cell. A field that cannot grow leaves the cursor there, so
  // further characters overwrite that cell.
  if (field_ && !after_field_end(row_, column_) && after_field_end(row_, column_ + 1)) {
    if (field_can_grow() && row_ == field_end_row_ && column_ == field_end_column_) continue_line();
    return;
  }
  if (column_ < window_.right) return move_to(row_, column_ + 1);
  continue_line();
}

void ScreenDriver::continue_line() {
  if (row_ < line_last_row(row_) && row_ < window_.bottom) return move_to(row_ + 1, limit_[row_ + 1]);
  const int added = grow_line();
  move_to(added, row_start(added));
}

// When the last cell of the line is in use, the line first grows by a row so that no character is
// lost. A field that cannot grow loses its last character instead. The end is asked for again
// after growing, since the line is longer and may have scrolled.
void ScreenDriver::open_blank() {
  int er, ec;
  end_position(er, ec);
  if ((!field_ || field_can_grow()) && (cell(er, ec) & 0xFF) != kBlank) {
    grow_line();
    end_position(er, ec);
  }
  int r = er, c = ec;
  // Copies from the end back towards the cursor, so each cell is read before it is overwritten.
  while (!(r == row_ && c == column_)) {
    int pr = r, pc = c;
    if (!prev_position(pr, pc)) break;
    set_cell(r, c, cell(pr, pc));
    r = pr;
    c = pc;
  }
  set_cell(row_, column_, uint16_t(colours_.current << 8 | kBlank));
}

// Pulls the rest of the line or field one cell left and blanks the last cell: with the cursor on
// B, "ABCD" becomes "ACD ". The row links stay, even when the last row is now empty.
void ScreenDriver::delete_char() {
  int r = row_, c = column_;
  for (;;) {
    int nr = r, nc = c;
    if (!next_position(nr, nc)) break;
    set_cell(r, c, cell(nr, nc));
    r = nr;
    c = nc;
  }
  set_cell(r, c, uint16_t(colours_.blank << 8 | kBlank));
}

void ScreenDriver::backspace() {
  int r = row_, c = column_;
  if (!prev_position(r, c)) return;
  move_to(r, c);
  delete_char();
}

void ScreenDriver::erase_to_line_end() {
  if (field_) {
    int r = row_, c = column_;
    // The loop body runs before the first step, so the cell under the cursor is erased too. In a
    // field the links are left alone, whereas the path below cuts the logical line at the cursor's
    // row.
    do set_cell(r, c, uint16_t(colours_.blank << 8 | kBlank));
    while (next_position(r, c));
    return;
  }
  const int last = line_last_row(row_);
  blank_cells(row_, column_, window_.right);
  for (int r = row_ + 1; r <= last; ++r) blank_cells(r, window_.left, window_.right);
  truncate_line_at(row_);
}

void ScreenDriver::erase_to_window_end() {
  blank_cells(row_, column_, window_.right);
  for (int r = row_ + 1; r <= window_.bottom; ++r) blank_cells(r, window_.left, window_.right);
  truncate_line_at(row_);
  one_row_lines(row_ + 1, window_.bottom);
}

// Removes all rows of the logical line, whichever of them the cursor is on.
void ScreenDriver::delete_line() {
  const int first = line_first_row(row_);
  const int n = (link_[row_] & 0xFF);
  scroll_rows_up(first, window_.bottom, n);
  move_to(first, window_.left);
}

// Opens the row above the first row of the logical line, so the line is not split. open_row()
// below takes any row and can split one.
void ScreenDriver::insert_row() {
  const int first = line_first_row(row_);
  scroll_rows_down(first, window_.bottom);
  move_to(first, window_.left);
}

void ScreenDriver::open_row(int row) {
  row = std::clamp<int>(row, window_.top, window_.bottom);
  scroll_rows_down(row, window_.bottom);
  // The cursor goes down with its text, except on the window's last row, whose text was pushed
  // out.
  if (row_ >= row && row_ < window_.bottom) move_to(row_ + 1, column_);
}

void ScreenDriver::scroll_up() { scroll_rows_up(window_.top, window_.bottom); }

// In a field only the field's cells are blanked and the window stays. Otherwise this is also where
// the blank colour is taken anew from the text colour, or 0 in a graphics mode; function 6 with a
// count of 0 clears the whole rectangle.
void ScreenDriver::clear_window() {
  if (field_) {
    int r = field_start_row_, c = field_start_column_;
    do set_cell(r, c, uint16_t(colours_.blank << 8 | kBlank));
    while (next_position(r, c));
    return move_to(field_start_row_, field_start_column_);
  }
  colours_.blank = graphics_ ? 0 : colours_.text;
  Registers r;
  r.ax = 0x0600;
  r.bx = uint16_t(colours_.blank << 8);
  r.cx = uint16_t(window_.top << 8 | window_.left);
  r.dx = uint16_t(window_.bottom << 8 | window_.right);
  bios_.video(r);
  one_row_lines(window_.top, window_.bottom);
  move_to(window_.top, window_.left);
}

// Leaves the word under the cursor, then crosses the gap to the next one. If the line or field
// ends first, the cursor stays on its last cell.
void ScreenDriver::word_right() {
  int r = row_, c = column_;
  while (word_char(uint8_t(cell(r, c))))
    if (!next_position(r, c)) return move_to(r, c);
  while (!word_char(uint8_t(cell(r, c))))
    if (!next_position(r, c)) return move_to(r, c);
  move_to(r, c);
}

void ScreenDriver::word_left() {
  int r = row_, c = column_;
  // One step back first, so that from the first letter of a word the cursor reaches the word
  // before it.
  if (!prev_position(r, c)) return;
  while (!word_char(uint8_t(cell(r, c))))
    if (!prev_position(r, c)) return move_to(r, c);
  for (;;) {
    int pr = r, pc = c;
    // Looks at the cell before moving to it, which leaves the cursor on the word's first letter.
    if (!prev_position(pr, pc) || !word_char(uint8_t(cell(pr, pc)))) break;
    r = pr;
    c = pc;
  }
  move_to(r, c);
}

void ScreenDriver::line_start() {
  if (field_) return move_to(field_start_row_, field_start_column_);
  move_to(line_first_row(row_), window_.left);
}

void ScreenDriver::line_end() {
  int r = row_, c = column_;
  end_position(r, c);
  // Back over the blanks to the last character, then behind it.
  const int start_row = field_ ? field_start_row_ : line_first_row(row_);
  const int start_column = field_ ? field_start_column_ : window_.left;
  for (;;) {
    // "ABC" in columns 0 to 2 puts the cursor on column 3. If the last cell itself is in use there
    // is no place behind it and the cursor stays on it; on an empty line the search ends at the
    // start.
    if ((cell(r, c) & 0xFF) != kBlank) {
      int nr = r, nc = c;
      if (next_position(nr, nc)) {
        r = nr;
        c = nc;
      }
      return move_to(r, c);
    }
    if (r == start_row && c == start_column) return move_to(r, c);
    if (!prev_position(r, c)) return move_to(r, c);
  }
}

void ScreenDriver::new_line() {
  c_return(*this);
  c_line_feed(*this);
}

// Control characters.

void ScreenDriver::c_ignore(ScreenDriver&) {}

void ScreenDriver::c_bell(ScreenDriver& d) {
  Registers r;
  r.ax = 0x0E07;
  d.bios_.video(r);
}

void ScreenDriver::c_backspace(ScreenDriver& d) { d.backspace(); }

// Tab stops lie every 8 columns from the window's left edge, not the screen's: with the edge at 0,
// column 5 goes to 8 and column 8 to 16. Only the cursor moves; no blanks are written.
void ScreenDriver::c_tab(ScreenDriver& d) {
  const int left = d.window_.left;
  int column = left + ((d.column_ - left) / 8 + 1) * 8;
  d.move_to(d.row_, std::min<int>(column, d.window_.right));
}

void ScreenDriver::c_line_feed(ScreenDriver& d) {
  if (d.field_) return;
  // The printer hook gets the logical line only when its last row is left, and before any
  // scrolling, while its first row number still holds.
  if (d.printer_echo_ && d.editor_.line_left && d.row_ == d.line_last_row(d.row_))
    d.editor_.line_left(d.editor_.self, d.line_first_row(d.row_));
  d.colours_.current = d.colours_.text;
  d.reversed_ = false;
  if (d.row_ < d.window_.bottom) {
    const int row = d.row_ + 1;
    // Keeps the column, but not inside the arrow's margin when the next row continues a line.
    return d.move_to(row, std::max<int>(d.column_, d.row_start(row)));
  }
  d.scroll_up();
  d.move_to(d.row_, std::max<int>(d.column_, d.row_start(d.row_)));
}

void ScreenDriver::c_form_feed(ScreenDriver& d) { d.clear_window(); }

// Goes to the left edge of the present row, not of the whole logical line, and also ends insert
// mode and any special colours.
void ScreenDriver::c_return(ScreenDriver& d) {
  d.set_insert(false);
  d.colours_.current = d.colours_.text;
  d.reversed_ = false;
  if (d.field_) return d.move_to(d.field_start_row_, d.field_start_column_);
  d.move_to(d.row_, d.window_.left);
}

void ScreenDriver::c_bright_on(ScreenDriver& d) {
  if (!d.field_) d.colours_.current |= 0x08;
}
void ScreenDriver::c_bright_off(ScreenDriver& d) {
  if (!d.field_) d.colours_.current &= uint8_t(~0x08);
}
// reversed_ makes a second "on" harmless, as exchanging twice would bring the old colours back.
// 0x1E becomes 0x69; with blink, 0x9E becomes 0xE9, because the bit that reversed() drops is put
// back here.
void ScreenDriver::c_reverse_on(ScreenDriver& d) {
  if (d.field_ || d.reversed_) return;
  d.colours_.current = uint8_t((d.colours_.current & 0x80) | reversed(d.colours_.current));
  d.reversed_ = true;
}
void ScreenDriver::c_reverse_off(ScreenDriver& d) {
  if (d.field_ || !d.reversed_) return;
  d.colours_.current = uint8_t((d.colours_.current & 0x80) | reversed(d.colours_.current));
  d.reversed_ = false;
}
void ScreenDriver::c_blink_on(ScreenDriver& d) {
  if (!d.field_) d.colours_.current |= 0x80;
}
void ScreenDriver::c_blink_off(ScreenDriver& d) {
  if (!d.field_) d.colours_.current &= 0x7F;
}
// Gives the characters the colour of their background: 0x17 becomes 0x11.
void ScreenDriver::c_invisible(ScreenDriver& d) {
  if (d.field_) return;
  uint8_t a = d.colours_.current;
  d.colours_.current = uint8_t((a & 0xF0) | ((a >> 4) & 0x07));
}
void ScreenDriver::c_text_colour(ScreenDriver& d) {
  if (d.field_) return;
  d.colours_.current = d.colours_.text;
  d.reversed_ = false;
}
void ScreenDriver::c_arrow(ScreenDriver& d) { d.printable(kArrow); }
void ScreenDriver::c_escape(ScreenDriver& d) {
  if (!d.field_) d.pending_ = Pending::kEscape;
}
// A 0 byte announces a scan code, the same two-byte form in which read_char() delivers extended
// keys, so these can be passed on to out() as they come.
void ScreenDriver::c_extended(ScreenDriver& d) { d.pending_ = Pending::kScan; }

// Extended keys.

void ScreenDriver::extended(uint8_t scan) {
  // The count of Home presses is saved and cleared before the key runs. Only key_home() sets it
  // again, so any other key or printed character breaks the sequence. After two presses, Up goes
  // to the window's top left and Down to its bottom left.
  home_before_ = home_presses_;
  home_presses_ = 0;
  scan_ = scan;
  kExtended.key[scan](*this);
}

void ScreenDriver::key_none(ScreenDriver&) {}

void ScreenDriver::key_editor(ScreenDriver& d) {
  if (d.editor_.extended_key) d.editor_.extended_key(d.editor_.self, d.scan_);
}

void ScreenDriver::key_up(ScreenDriver& d) {
  if (d.home_before_ >= 2) return d.move_to(d.window_.top, d.window_.left);
  if (d.row_ <= d.window_.top) return;
  const int row = d.row_ - 1;
  d.move_to(row, std::max<int>(d.column_, d.row_start(row)));
}

void ScreenDriver::key_down(ScreenDriver& d) {
  if (d.home_before_ >= 2) return d.move_to(d.window_.bottom, d.window_.left);
  if (d.field_ && d.row_ >= d.field_end_row_) return;
  if (d.row_ >= d.window_.bottom) {
    if (d.field_) return;
    // Down scrolls at the window's last row, whereas Up stops at the top. Inside a field neither
    // scrolls.
    d.scroll_up();
    return d.move_to(d.row_, std::max<int>(d.column_, d.row_start(d.row_)));
  }
  const int row = d.row_ + 1;
  d.move_to(row, std::max<int>(d.column_, d.row_start(row)));
}

void ScreenDriver::key_left(ScreenDriver& d) {
  int r = d.row_, c = d.column_;
  if (d.prev_position(r, c)) d.move_to(r, c);
}

void ScreenDriver::key_right(ScreenDriver& d) {
  int r = d.row_, c = d.column_;
  if (d.next_position(r, c)) return d.move_to(r, c);
  // Past the end of the logical line: on to the next row.
  if (!d.field_ && c >= d.window_.right && r < d.window_.bottom) d.move_to(r + 1, d.window_.left);
}

void ScreenDriver::key_home(ScreenDriver& d) {
  d.line_start();
  d.home_presses_ = uint8_t(d.home_before_ >= 2 ? 2 : d.home_before_ + 1);
}

void ScreenDriver::key_end(ScreenDriver& d) { d.line_end(); }
void ScreenDriver::key_ins(ScreenDriver& d) { d.set_insert(!d.insert_); }
void ScreenDriver::key_del(ScreenDriver& d) { d.delete_char(); }

void ScreenDriver::key_back_tab(ScreenDriver& d) {
  const int left = d.window_.left;
  if (d.column_ <= left) return;
  // The 1 taken off makes a cursor on a tab stop go to the one before: column 16 goes to 8, and so
  // does column 10.
  d.move_to(d.row_, left + ((d.column_ - left - 1) / 8) * 8);
}

void ScreenDriver::key_word_left(ScreenDriver& d) { d.word_left(); }
void ScreenDriver::key_word_right(ScreenDriver& d) { d.word_right(); }
void ScreenDriver::key_erase_line(ScreenDriver& d) { d.erase_to_line_end(); }
void ScreenDriver::key_clear(ScreenDriver& d) { d.clear_window(); }
void ScreenDriver::key_erase_window(ScreenDriver& d) {
  if (!d.field_) d.erase_to_window_end();
}
void ScreenDriver::key_delete_line(ScreenDriver& d) {
  if (!d.field_) d.delete_line();
}
void ScreenDriver::key_insert_row(ScreenDriver& d) {
  if (!d.field_) d.insert_row();
}

// The cursor becomes the top left corner while the other corner stays. Fields block this, since
// their limits were set for the present window.
void ScreenDriver::key_window_top_left(ScreenDriver& d) {
  if (d.field_) return;
  ScreenWindow w = d.window_;
  w.top = d.row_;
  w.left = d.column_;
  d.set_window(w);
}

void ScreenDriver::key_window_bottom_right(ScreenDriver& d) {
  if (d.field_) return;
  ScreenWindow w = d.window_;
  w.bottom = std::min<uint8_t>(d.row_, uint8_t(d.rows_ - 1 - d.key_line_rows_));
  w.right = d.column_;
  d.set_window(w);
}

void ScreenDriver::key_window_full(ScreenDriver& d) {
  if (d.field_) return;
  d.set_window(ScreenWindow{0, uint8_t(d.columns_ - 1), 0, uint8_t(d.rows_ - 1 - d.key_line_rows_)});
}

void ScreenDriver::key_mode_reset(ScreenDriver& d) {
  if (d.field_) return;
  Registers r;
  // Sets the 80-column text mode first, so that reset() finds the new mode and size when it asks
  // the BIOS.
  r.ax = 0x0003;
  d.bios_.video(r);
  d.reset();
}

void ScreenDriver::key_page_up_ctrl(ScreenDriver& d) {
  // The editor is asked first; only when it does not take the key is the cursor moved.
  if (d.editor_.extended_key && d.editor_.extended_key(d.editor_.self, d.scan_)) return;
  d.move_to(d.window_.top, d.window_.left);
}

void ScreenDriver::key_page_down_ctrl(ScreenDriver& d) {
  if (d.editor_.extended_key && d.editor_.extended_key(d.editor_.self, d.scan_)) return;
  d.move_to(d.window_.bottom, d.window_.left);
}

void ScreenDriver::retrace_wait_vertical() {
  // Bit 3 of the status port: the vertical retrace. Wait for its start.
  int guard = 64;
  // Lets a retrace already under way end first, so that the wait is for the start of a new one.
  // Both loops draw on the one count, so a stuck port cannot hold them.
  while ((machine_.in(status_port_) & 0x08) && --guard > 0) {
  }
  while (!(machine_.in(status_port_) & 0x08) && --guard > 0) {
  }
}

void ScreenDriver::key_vertical_retrace(ScreenDriver& d) {
  if (d.method_ != output_method::kBios) d.retrace_wait_vertical();
}

// Keys.

void ScreenDriver::wait_key() {
  uint16_t code = 0;
  // Nothing to wait for when a key is already there. Once the input has ended, ended_ stays set
  // and later calls return at once.
  if (machine_.peek_key(code) || ended_) return;
  if (!host_.wait_key) return;
  // The cursor while waiting: in mode 0 the cell under it alternates with
  // its reverse (stays reversed in insert mode); in mode 1 the hardware
  // cursor is on for the wait.
  const uint16_t saved = cell(row_, column_);
  // Kept apart from row_ and column_, so that the saved cell goes back to the place it came from
  // even if a hook moves the cursor.
  const uint8_t sr = row_, sc = column_;
  if (cursor_mode_ == 1) show_hardware_cursor();
  bool on = true;
  uint8_t shifts = uint8_t(machine_.bios_data().byte(pc::bda::kKeyboardFlags) & 0x0F);
  if (editor_.waiting) editor_.waiting(editor_.self);
  for (;;) {
    const uint8_t now = uint8_t(machine_.bios_data().byte(pc::bda::kKeyboardFlags) & 0x0F);
    if (now != shifts) {
      shifts = now;
      // The shift keys put no code in the keyboard buffer, so the hook is told of a change here,
      // at the latest after the next timeout of 350 ms.
      if (editor_.waiting) editor_.waiting(editor_.self);
    }
    if (cursor_mode_ == 0) {
      const uint8_t a = uint8_t(saved >> 8);
      set_cell(sr, sc, on ? uint16_t(reversed(a) << 8 | (saved & 0xFF)) : saved);
    }
    flush();
    // Above 0 a key has come, below 0 the input is gone for good, and 0 is a timeout, which turns
    // the drawn cursor over.
    int got = host_.wait_key(host_.self, 350);
    if (got > 0) break;
    if (got < 0) {
      ended_ = true;
      break;
    }
    if (!insert_) on = !on;
  }
  if (cursor_mode_ == 0) set_cell(sr, sc, saved);
  if (cursor_mode_ == 1) hide_hardware_cursor();
  // Hiding has parked the BIOS cursor below the screen; with the BIOS method it must return,
  // because the next cell is written where it stands.
  routines_.set_cursor(*this);
}

uint16_t ScreenDriver::read_key() {
  uint16_t code = 0;
  if (!machine_.peek_key(code)) wait_key();
  // The wait can also end because the input is gone, so the buffer is looked at again; 0 tells the
  // caller that there is no key.
  if (!machine_.peek_key(code)) return 0;
  Registers r;
  r.ax = uint16_t(key_base_ << 8);
  bios_.keyboard(r);
  code = r.ax;
  // The enhanced keyboard functions mark the separate cursor keys with 0xE0 in the low byte.
  // Clearing it makes them like the keypad ones: 0x48E0 becomes 0x4800. A scan code of 0 means
  // that the character 0xE0 itself was entered, which stays.
  if (key_base_ == 0x10 && (code & 0xFF) == 0xE0 && (code >> 8) != 0) code &= 0xFF00;
  return code;
}

// Gives an extended key in two calls: for 0x4800 first 0, then 0x48. The second half waits in
// pending_scan_, which key_ready() also counts as a key.
uint8_t ScreenDriver::read_char() {
  if (have_pending_scan_) {
    have_pending_scan_ = false;
    return pending_scan_;
  }
  const uint16_t code = read_key();
  if (code == 0) return 3;  // the break key
  if ((code & 0xFF) == 0) {
    pending_scan_ = uint8_t(code >> 8);
    have_pending_scan_ = true;
    return 0;
  }
  return uint8_t(code);
}

bool ScreenDriver::key_ready() {
  if (have_pending_scan_) return true;
  Registers r;
  r.ax = uint16_t((key_base_ + 1) << 8);
  bios_.keyboard(r);
  return !r.zero;
}

uint8_t ScreenDriver::shift_state() {
  Registers r;
  r.ax = 0x0200;
  bios_.keyboard(r);
  return r.al() & 0x0F;
}

// Prints on the first printer and returns false when bit 0 of AH reports a timeout.
bool ScreenDriver::print_char(uint8_t c) {
  Registers r;
  r.ax = c;
  r.dx = 0;
  bios_.printer(r);
  return (r.ah() & 0x01) == 0;
}

// The screen functions of service 22.

void ScreenDriver::screen_function(Registers& r) {
  // Calls the editing functions directly, past out() and the key handlers, so the field tests made
  // in those handlers do not apply here.
  switch (r.ah()) {
    case 0: open_row(r.ch()); return;
    case 1: scroll_up(); return;
    case 2: continue_line(); return;
    case 3: open_blank(); return;
    case 4: backspace(); return;
    case 5: erase_to_line_end(); return;
    case 6: delete_line(); return;
    case 7: insert_row(); return;
    case 8: word_right(); return;
    case 9: word_left(); return;
    case 10:
      if (editor_.remove_key) editor_.remove_key(editor_.self, r.al());
      return;
    case 11: {
      // Set beforehand, so that a missing hook is reported as a failure. The key's text is CL
      // bytes at DS:SI and its label BP bytes at DS:DI, cut to 255 to fit the buffer.
      r.carry = true;
      if (!editor_.define_key) return;
      Segment ds = machine_.segment(r.ds);
      uint8_t text[256], label[256];
      for (int i = 0; i < r.cl(); ++i) text[i] = ds.byte(uint16_t(r.si + i));
      const uint8_t label_n = uint8_t(r.bp > 255 ? 255 : r.bp);
      for (int i = 0; i < label_n; ++i) label[i] = ds.byte(uint16_t(r.di + i));
      r.carry = !editor_.define_key(editor_.self, r.al(), text, r.cl(), label, label_n);
      return;
    }
    case 12: wait_key(); return;
    case 13: clear_window(); return;
    case 14: move_to(window_.top, window_.left); return;
    case 15: initialize(); return;
    case 16: {
      ScreenWindow w = window_;
      // Keeps the new corner from passing the opposite one, so the fixed corner stays where it is;
      // function 18 does the same for the top left.
      w.bottom = std::max(r.dh(), w.top);
      w.right = std::max(r.dl(), w.left);
      set_window(w);
      return;
    }
    case 17: r.dx = uint16_t(window_.bottom << 8 | window_.right); return;
    case 18: {
      ScreenWindow w = window_;
      w.top = std::min(r.dh(), w.bottom);
      w.left = std::min(r.dl(), w.right);
      set_window(w);
      return;
    }
    case 19: r.dx = uint16_t(window_.top << 8 | window_.left); return;
    case 20: set_window(ScreenWindow{0, uint8_t(columns_ - 1), 0, uint8_t(rows_ - 1 - key_line_rows_)}); return;
    case 21: line_start(); return;
    case 22: line_end(); return;
    case 23: new_line(); return;
    case 24:
      if (editor_.key_line) editor_.key_line(editor_.self);
      return;
    case 26: r.dx = uint16_t(row_ << 8 | column_); return;
    case 27: move_to(r.dh(), r.dl()); return;
    case 28: reset(); return;
    default: return;  // 25 and 29-32 do nothing
  }
}

}  // namespace quelm
