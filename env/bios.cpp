/*
 * Carries out the BIOS video, keyboard and printer interrupts on a caller's register block: each
 * handler picks a function by AH, takes its arguments from the registers and leaves results there.
 * Cursor, mode and cursor shape are kept in the BIOS data area and text in video memory, so
 * successive calls share state through the simulated machine. The object itself holds little more
 * than the border colour and the printer handle. Teletype output uses the same scrolling routine
 * as functions 06h and 07h.
 */
#include "env/bios.h"

#include "env/dos/dos.h"

namespace quelm {

namespace {

// A cell is two bytes, character then attribute: row 1, column 2 gives (80 + 2) * 2 = 164, with
// the attribute at 165.
uint16_t cell_offset(uint8_t row, uint8_t column) { return uint16_t((row * Bios::kColumns + column) * 2); }

}  // namespace

// The DOS layer must outlive this object, because an opened printer is closed through it here.
Bios::~Bios() {
  if (printer_handle_ != 0 && dos_) dos_->close(printer_handle_);
}

void Bios::scroll(const Registers& r, bool up) {
  uint8_t top = r.ch(), left = r.cl(), bottom = r.dh(), right = r.dl();
  // Only the far edges are clamped. A window starting off the screen then fails the next test: top
  // 30, bottom 40 becomes bottom 24 and nothing moves.
  if (bottom >= kRows) bottom = kRows - 1;
  if (right >= kColumns) right = kColumns - 1;
  if (top > bottom || left > right) return;
  const uint8_t height = uint8_t(bottom - top + 1);
  uint8_t n = r.al();
  // A count of 0 or more than the height blanks the whole window: neither copy loop runs and the
  // fill covers each row.
  if (n == 0 || n > height) n = height;
  const uint32_t width_bytes = uint32_t(right - left + 1) * 2;
  Segment v = machine_.video();
  // Rows are copied starting at the edge the text moves towards, so each source row is read before
  // it is overwritten.
  if (up) {
    for (int row = top; row + n <= bottom; ++row)
      v.move(cell_offset(uint8_t(row), left), cell_offset(uint8_t(row + n), left), width_bytes);
  } else {
    for (int row = bottom; row >= top + n; --row)
      v.move(cell_offset(uint8_t(row), left), cell_offset(uint8_t(row - n), left), width_bytes);
  }
  const uint8_t first = up ? uint8_t(bottom - n + 1) : top;
  for (int row = first; row < first + n; ++row)
    for (int c = left; c <= right; ++c) v.set_word(cell_offset(uint8_t(row), uint8_t(c)), uint16_t(r.bh() << 8 | ' '));
}

void Bios::write_cells(uint8_t c, uint8_t attribute, uint16_t n, bool keep_attribute) {
  Segment b = machine_.bios_data();
  uint16_t pos = b.word(pc::bda::kCursorPos);
  uint8_t row = uint8_t(pos >> 8), column = uint8_t(pos);
  if (row >= kRows || column >= kColumns) return;
  Segment v = machine_.video();
  // As on the PC the cells follow each other in memory, across rows, up to
  // the end of the page.
  uint32_t at = uint32_t(row) * kColumns + column;
  // The cursor stays put. From row 24, column 70 (cell 1990) a count of 20 writes 10 cells and
  // stops at 2000.
  for (uint16_t i = 0; i < n && at < uint32_t(kRows) * kColumns; ++i, ++at) {
    v.set_byte(uint16_t(at * 2), c);
    if (!keep_attribute) v.set_byte(uint16_t(at * 2 + 1), attribute);
  }
}

void Bios::teletype(uint8_t c) {
  Segment b = machine_.bios_data();
  uint16_t pos = b.word(pc::bda::kCursorPos);
  uint8_t row = uint8_t(pos >> 8), column = uint8_t(pos);
  if (row >= kRows) row = kRows - 1;
  if (column >= kColumns) column = kColumns - 1;
  switch (c) {
    case 0x07:
      // Returns before the cursor is stored, so a bell leaves even an off-screen position
      // unclamped.
      if (host_.bell) host_.bell(host_.self);
      return;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default: {
      Segment v = machine_.video();
      v.set_byte(cell_offset(row, column), c);
      // Row may become 25 here; the scroll below brings it back to 24 before the cursor is stored.
      if (++column == kColumns) {
        column = 0;
        ++row;
      }
      break;
    }
  }
  if (row == kRows) {
    // Scrolled in the attribute of the cell at the cursor, as the BIOS does.
    Registers s;
    s.ax = 0x0601;
    // Column is already updated, so after a character in column 79 the attribute comes from column
    // 0 of the bottom row.
    s.bx = uint16_t(machine_.video().byte(uint16_t(cell_offset(kRows - 1, column) + 1)) << 8);
    s.cx = 0;
    s.dx = uint16_t((kRows - 1) << 8 | (kColumns - 1));
    scroll(s, true);
    row = kRows - 1;
  }
  b.set_word(pc::bda::kCursorPos, uint16_t(row << 8 | column));
}

void Bios::video(Registers& r) {
  Segment b = machine_.bios_data();
  switch (r.ah()) {
    case 0x00: {  // set mode: only the colour text mode exists
      if ((r.al() & 0x7F) != kTextMode) return;
      b.set_byte(pc::bda::kVideoMode, kTextMode);
      b.set_word(pc::bda::kColumns, kColumns);
      b.set_byte(pc::bda::kRowsMinus1, kRows - 1);
      b.set_byte(pc::bda::kActivePage, 0);
      for (uint16_t p = 0; p < 8; ++p) b.set_word(uint16_t(pc::bda::kCursorPos + 2 * p), 0);
      b.set_word(pc::bda::kCursorShape, 0x0607);
      // Bit 7 of the mode number keeps the screen contents: 83h resets the cursors and mode fields
      // but skips the clearing.
      if (!(r.al() & 0x80)) {
        Segment v = machine_.video();
        for (uint16_t i = 0; i < kRows * kColumns; ++i) v.set_word(uint16_t(i * 2), 0x0720);
      }
      return;
    }
    case 0x01:
      b.set_word(pc::bda::kCursorShape, r.cx);
      return;
    case 0x02:
      // Pages above 7 are ignored, as their cursor word would lie past the eight reserved;
      // function 03h wraps the page number instead.
      if (r.bh() < 8) b.set_word(uint16_t(pc::bda::kCursorPos + 2 * r.bh()), r.dx);
      return;
    case 0x03:
      r.dx = b.word(uint16_t(pc::bda::kCursorPos + 2 * (r.bh() & 7)));
      r.cx = b.word(pc::bda::kCursorShape);
      return;
    case 0x05:
      // One display page: page 0.
      return;
    case 0x06:
    case 0x07:
      scroll(r, r.ah() == 0x06);
      return;
    case 0x08: {
      uint16_t pos = b.word(pc::bda::kCursorPos);
      uint8_t row = uint8_t(pos >> 8), column = uint8_t(pos);
      if (row >= kRows || column >= kColumns) {
        r.ax = 0x0720;
        return;
      }
      r.ax = machine_.video().word(cell_offset(row, column));
      return;
    }
    case 0x09:
      write_cells(r.al(), r.bl(), r.cx, false);
      return;
    case 0x0A:
      write_cells(r.al(), 0, r.cx, true);
      return;
    case 0x0B:
      if (r.bh() == 0) border_ = r.bl() & 0x0F;
      return;
    case 0x0E:
      teletype(r.al());
      return;
    case 0x0F:
      r.ax = uint16_t(kColumns << 8 | b.byte(pc::bda::kVideoMode));
      r.set_bh(0);
      return;
    case 0x11:
      // Font information: bytes per character and rows - 1.
      if (r.al() == 0x30) {
        r.cx = kCharHeight;
        r.set_dl(kRows - 1);
      }
      return;
    case 0x12:
      // EGA/VGA information: colour, 256 KB, switch setting 9.
      if (r.bl() == 0x10) {
        r.bx = 0x0003;
        r.cx = 0x0009;
      }
      return;
    default:
      return;
  }
}

void Bios::keyboard(Registers& r) {
  const uint8_t f = r.ah();
  switch (f) {
    case 0x00:
    case 0x10: {
      uint16_t code = 0;
      for (;;) {
        if (machine_.pop_key(code)) break;
        // A successful wait only loops back to the pop. After a failed one the buffer is tried
        // once more, in case a key arrived meanwhile; otherwise AX returns 0.
        if (!host_.wait_key || !host_.wait_key(host_.self, -1)) {
          // No key can come: the keyboard has gone.
          if (!machine_.pop_key(code)) {
            r.ax = 0;
            return;
          }
          break;
        }
      }
      // The standard function has no grey keys: E0h with a scan code is an
      // extended key there.
      if (f == 0x00 && (code & 0xFF) == 0xE0 && (code >> 8) != 0) code &= 0xFF00;
      r.ax = code;
      return;
    }
    case 0x01:
    case 0x11: {
      uint16_t code = 0;
      // The key stays in the buffer, and AX is left alone when there is none.
      r.zero = !machine_.peek_key(code);
      if (!r.zero) r.ax = (f == 0x01 && (code & 0xFF) == 0xE0 && (code >> 8) != 0) ? uint16_t(code & 0xFF00) : code;
      return;
    }
    case 0x02:
    case 0x12: {
      Segment b = machine_.bios_data();
      r.set_al(b.byte(pc::bda::kKeyboardFlags));
      if (f == 0x12) r.set_ah(b.byte(pc::bda::kKeyboardFlags2));
      return;
    }
    case 0x05: {
      bool stored = host_.store_key ? host_.store_key(host_.self, r.cx) : machine_.push_key(r.cx);
      r.set_al(stored ? 0 : 1);
      return;
    }
    default:
      return;
  }
}

bool Bios::open_printer() {
  if (printer_handle_ != 0) return true;
  if (!dos_) return false;
  uint16_t handle = 0;
  // A failed open leaves the handle at 0, so the next printer call tries again.
  if (dos_->open("PRN", 1, handle) != 0) return false;
  printer_handle_ = handle;
  return true;
}

void Bios::printer(Registers& r) {
  if (r.dx != 0) {  // printer 0 only
    r.set_ah(printer_status(false));
    return;
  }
  switch (r.ah()) {
    case 0x00: {
      bool ok = open_printer();
      if (ok) {
        uint8_t c = r.al();
        uint16_t count = 0;
        // Success also requires that the byte was really taken: a write without error but with
        // count 0 reports failure.
        ok = dos_->write(printer_handle_, &c, 1, count) == 0 && count == 1;
      }
      r.set_ah(printer_status(ok));
      return;
    }
    case 0x01:
    case 0x02:
      r.set_ah(printer_status(open_printer()));
      return;
    default:
      return;
  }
}

}  // namespace quelm
