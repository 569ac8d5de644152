// PRINT and the console-output statements: the print frame, the output
// buffer behind it, items, separators, zones, TAB, AT/CURSOR, PAGE, ZONE,
// DIGITS, CURROW/CURCOL and SELECT OUTPUT.
//
// Every statement that produces output (PRINT, PAGE, WRITE FILE, READ FILE
// and INPUT) runs inside a print frame: a 16-byte control-stack frame pushed
// at the operand stack top and linked into the frame chain. The output
// buffer is the memory directly behind the frame: items are formatted into
// it at its end, the waiting count grows, and the operand stack of the
// statement lies above the waiting bytes. A string item therefore already
// sits at the buffer's end when its code runs; the item only drops its
// length word.
//
// Conventions of the statement operations below. Each takes the context and
// the operand stack top (the dispatch loop keeps the top in a local) and
// returns the new top. The print frame is the current frame
// (ws::kCurrentFrame) from print_open to the end code. Errors are thrown as
// Failure (errors/failure.h) with the numbers of the system: 5 value out of
// range, 52 out of memory, 203 file not open, 205 not output file, 208
// record too long, 224 disk full, DOS failures translated, 11 invalid file
// name, 57 not implemented. A failure inside a statement leaves the frame to
// the error unwinding, which must call print_discard() to forget the cached
// output handle.
//
// Writing: on the screen (channel handle 0) whatever waits is written after
// every item, separator and line end; on any other handle when 200 bytes or
// more wait, at every line end and at the end of the statement. The width W
// is the window width on the screen and 65535 elsewhere; the current column
// is the cursor column within the window on the screen, else the channel's
// column counter plus the waiting count.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "io/channels.h"

namespace quelm {

// ---------------------------------------------------------------------------
// The print frame.
namespace print_frame {
inline constexpr uint16_t kLink = 0;          // 16: the enclosing frame
inline constexpr uint16_t kType = 2;          // 8: kTypeValue
inline constexpr uint16_t kRandom = 3;        // 8: non-zero for a random-access record
inline constexpr uint16_t kChannel = 4;       // 16: channel addressed
inline constexpr uint16_t kRecord = 6;        // 32: random access: current record, from 0
inline constexpr uint16_t kPosition = 10;     // 16: random access: byte position in the record, from 0
inline constexpr uint16_t kRecordLength = 12; // 16: random access: copy of the channel's record length
inline constexpr uint16_t kWaiting = 14;      // 16: output bytes collected but not yet written
inline constexpr uint16_t kSize = 16;         // the output buffer starts here
inline constexpr uint8_t kTypeValue = 0x11;
}  // namespace print_frame

inline constexpr uint16_t kWriteThreshold = 200;  // off the screen, write at this many waiting bytes
inline constexpr uint16_t kUnboundedWidth = 65535;

// Error numbers of console output.
namespace io_error {
inline constexpr uint8_t kValueOutOfRange = 5;
inline constexpr uint8_t kPrintUsing = 8;
inline constexpr uint8_t kInvalidFileName = 11;
inline constexpr uint8_t kNotANumber = 13;
inline constexpr uint8_t kOutOfMemory = 52;
inline constexpr uint8_t kNotImplemented = 57;
inline constexpr uint8_t kFileNotOpen = 203;
inline constexpr uint8_t kNotOutputFile = 205;
inline constexpr uint8_t kRecordTooLong = 208;
inline constexpr uint8_t kDiskFull = 224;
}  // namespace io_error

// ---------------------------------------------------------------------------
// Frame operations offered to every statement that writes.

// Opens a print frame on channel 0 at `top`: link = current frame, type 11h,
// random flag 0, channel 0, record fields 0, waiting 0. The frame becomes the
// current frame, the operand stack base moves above it, and the cached
// output handle becomes channel 0's handle. Returns the new top (frame + 16).
uint16_t print_open(Context& ctx, uint16_t top);

// Ends the current print frame: writes what waits, copies a random-access
// frame's record number and position back into its channel, pops the frame
// (current frame = link, operand stack base = the frame's start) and forgets
// the cached handle. Returns the new top (the frame's start).
uint16_t print_close(Context& ctx);

// The error unwinding discards print frames with the other frames; this
// only forgets the cached output handle.
void print_discard(Context& ctx);

// Offset of the current print frame (the current frame).
inline uint16_t current_print_frame(const Context& ctx) { return ctx.work.word(ws::kCurrentFrame); }

// The write routine: writes the waiting bytes of the current frame to its
// channel and sets the waiting count to 0.
void print_flush(Context& ctx);

// Writes n bytes from the workspace at `from` to the current frame's channel
// at once (nothing may be waiting): PRINT USING and WRITE FILE use it.
void print_write_direct(Context& ctx, uint16_t from, uint16_t n);

// Appends n bytes to the output buffer of the current frame (52 when they
// would reach the variable area) and writes as the rules above say. Returns
// the new top (the buffer's end).
uint16_t print_append(Context& ctx, const uint8_t* bytes, uint16_t n);

// Line end: CR LF appended and written; the channel's column counter is 0.
uint16_t print_line_end(Context& ctx);

// The ";" zone step, TAB(n) with n already checked, and the current column
// and width of the current frame's channel.
uint16_t print_zone_step(Context& ctx);
uint16_t print_tab_to(Context& ctx, uint16_t target_column);
uint16_t print_column(Context& ctx);
uint16_t print_width(Context& ctx);

// ---------------------------------------------------------------------------
// The PRINT codes. Each pops its operands from `top` and returns the new top.

uint16_t print_real(Context& ctx, uint16_t top);     // 80: real item (raises a pending arithmetic error)
uint16_t print_integer(Context& ctx, uint16_t top);  // 81: integer item
uint16_t print_string(Context& ctx, uint16_t top);   // 82: string item
uint16_t print_semicolon(Context& ctx, uint16_t top);      // 83: zone step
uint16_t print_comma(Context& ctx, uint16_t top);          // 84: nothing added
uint16_t print_end_semicolon(Context& ctx, uint16_t top);  // 85: zone step, end the frame
uint16_t print_end_comma(Context& ctx, uint16_t top);      // 86: end the frame
uint16_t print_end(Context& ctx, uint16_t top);            // 87: line end, end the frame
uint16_t print_tab(Context& ctx, uint16_t top);            // 01 71: integer n, 1..65535, else 5

// 01 6E / 01 6F / 01 70: a whole real / integer / string array (the
// whole-array reference on top). `next_code` is the code that follows in the
// line: 83 or 84 is applied after every element and belongs to the array
// (the caller steps over it); 85, 86 or 87 after every element as ";", ","
// and a line end, and then the statement ends here: the frame is closed and
// the caller goes on at the statement's end, without running the end code.
enum class ArrayType : uint8_t { kReal, kInteger, kString };
uint16_t print_array(Context& ctx, uint16_t top, ArrayType type, uint8_t next_code);
// True when print_array has ended the statement for this next code.
inline bool print_array_ends_statement(uint8_t next_code) { return next_code >= 0x85 && next_code <= 0x87; }

// 01 31 (AT inside PRINT or INPUT) and 01 32 (CURSOR): pops the column (on
// top) and the row, integers 0..255 (else 5); 1-based within the window, 0
// keeps the current one; outside the window gives 5. Moves the cursor at
// once.
uint16_t cursor_at(Context& ctx, uint16_t top);

// 01 43 PAGE: a frame on channel 0, the form feed written, channel 0's
// column counter 0, the frame ended.
uint16_t page_statement(Context& ctx, uint16_t top);

// 01 40 ZONE n (0 .. screen columns, else 5) and 01 41 the ZONE function.
uint16_t zone_statement(Context& ctx, uint16_t top);
uint16_t zone_function(Context& ctx, uint16_t top);

// 01 93 DIGITS n (2 .. 18, else 5) and 01 94 the DIGITS function.
uint16_t digits_statement(Context& ctx, uint16_t top);
uint16_t digits_function(Context& ctx, uint16_t top);

// 01 9A CURROW and 01 9B CURCOL: cursor row and column from 1 within the
// window.
uint16_t currow_function(Context& ctx, uint16_t top);
uint16_t curcol_function(Context& ctx, uint16_t top);

// 01 4E SELECT OUTPUT name$ (01 4C, the SELECT start code, does nothing):
// pops the string, ends the present selection and redirects channel 0
// (default extension DAT; a console device keeps the screen).
uint16_t select_output(Context& ctx, uint16_t top);

// NEW ends SELECT OUTPUT: after a selection DOS standard output is pointed
// back at the console; channel 0 returns to where start-up put it (the
// screen, or DOS standard output when that was not the console), with flags
// input and output and column 0.
void end_output_selection(Context& ctx);

// The checks every pushing item makes: `bytes` more above `top` must stay
// below the variable area bottom, else 52.
void check_room(const Context& ctx, uint16_t top, uint32_t bytes);

}  // namespace quelm
