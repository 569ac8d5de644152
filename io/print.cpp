/*
 * Collects what a PRINT statement writes in a frame that sits on the operand stack, then sends it
 * to the screen, a sequential channel or a random-access record. print_open links a new frame to
 * the current one, the print codes append text behind its header, and print_close flushes it and
 * unlinks it. The print codes return the new stack top, which follows the waiting characters, so
 * the caller has to go on from the returned value. A handle cached in the workspace is shared by
 * the frames and is forgotten when one closes. The cursor, PAGE, ZONE, DIGITS and SELECT OUTPUT
 * operations come after the print codes.
 */
#include "io/print.h"

#include <cstring>

#include "env/dos/dos.h"
#include "errors/raise.h"
#include "exec/real/number.h"
#include "exec/real/real.h"
#include "io/console_output.h"
#include "io/file_names.h"

namespace quelm {

namespace {

constexpr uint8_t kCrLf[2] = {'\r', '\n'};
constexpr uint8_t kFormFeed = 0x0C;

uint16_t frame_of(const Context& ctx) { return ctx.work.word(ws::kCurrentFrame); }
uint16_t frame_channel(const Context& ctx, uint16_t f) { return ctx.work.word(uint16_t(f + print_frame::kChannel)); }
uint16_t waiting(const Context& ctx, uint16_t f) { return ctx.work.word(uint16_t(f + print_frame::kWaiting)); }
// Waiting characters start directly behind the frame header, so this offset is also the stack top
// while the frame is open.
uint16_t buffer_end(const Context& ctx, uint16_t f) { return uint16_t(f + print_frame::kSize + waiting(ctx, f)); }

bool on_screen(const Context& ctx, uint16_t f) {
  return channel_handle(ctx.work, frame_channel(ctx, f)) == channel::kScreen;
}

// The output handle of the running statement, looked up once.
uint16_t output_handle(Context& ctx, uint16_t f) {
  // kClosed in the cache means "not looked up yet". The output flag is therefore tested on the
  // first write after a miss and not for each write.
  uint16_t handle = ctx.work.word(ws_io::kCachedHandle);
  if (handle != channel::kClosed) return handle;
  const uint16_t ch = frame_channel(ctx, f);
  handle = channel_handle(ctx.work, ch);
  if (!(channel_flags(ctx.work, ch) & channel::kOutput))
    raise_file_error(handle == channel::kClosed ? io_error::kFileNotOpen : io_error::kNotOutputFile, uint8_t(ch));
  ctx.work.set_word(ws_io::kCachedHandle, handle);
  return handle;
}

// Steps 2 to 4 of writing: n bytes at `bytes` to the frame's channel.
void write_out(Context& ctx, uint16_t f, const uint8_t* bytes, uint16_t n) {
  // Leaving before the lookup means an empty write raises no error on a closed channel. Under DOS
  // a write of zero bytes would also change the file's length.
  if (n == 0) return;
  const uint16_t handle = output_handle(ctx, f);
  if (handle == channel::kScreen) {
    io_console().write(bytes, n);
    return;
  }
  Segment w = ctx.work;
  const uint16_t ch = frame_channel(ctx, f);
  Dos& dos = io_dos();
  if (w.byte(uint16_t(f + print_frame::kRandom)) != 0) {
    const uint16_t length = w.word(uint16_t(f + print_frame::kRecordLength));
    const uint16_t position = w.word(uint16_t(f + print_frame::kPosition));
    // Records count from 0 here: record 3 of length 128 at position 10 gives byte 394. The product
    // is formed in 64 bits so that an offset beyond 32 bits is noticed instead of wrapping.
    const uint64_t at = uint64_t(w.dword(uint16_t(f + print_frame::kRecord))) * length + position;
    if (at > 0xFFFFFFFFull) raise_error(io_error::kValueOutOfRange);
    // Filling a record exactly is allowed: with length 128, 8 bytes at position 120 pass and 9
    // raise the error. The test precedes the seek and the write, so nothing of a text that is too
    // long reaches the file.
    if (uint32_t(position) + n > length) raise_file_error(io_error::kRecordTooLong, uint8_t(ch));
    uint32_t reached = 0;
    if (uint16_t e = dos.seek(handle, 0, int32_t(uint32_t(at)), reached)) raise_file_error(uint8_t(e), uint8_t(ch));
    w.set_word(uint16_t(f + print_frame::kPosition), uint16_t(position + n));
  } else {
    // The column counts every byte, a CR LF included; print_line_end sets it back to 0 afterwards.
    // The screen needs no such count because print_column reads the cursor.
    set_channel_column(w, ch, uint16_t(channel_column(w, ch) + n));
  }
  uint16_t count = 0;
  if (uint16_t e = dos.write(handle, bytes, n, count)) raise_file_error(uint8_t(e), uint8_t(ch));
  // DOS reports a full disk as a short count with no error code, so the count has to be compared
  // as well.
  if (count < n) raise_file_error(io_error::kDiskFull, uint8_t(ch));
}

// After an item or separator: on the screen at once, elsewhere at 200.
uint16_t settle(Context& ctx, uint16_t f) {
  const uint16_t n = waiting(ctx, f);
  if (n != 0 && (n >= kWriteThreshold || on_screen(ctx, f))) print_flush(ctx);
  // After a flush the end falls back to the first byte behind the header, so a top held from
  // before the call is out of date.
  return buffer_end(ctx, f);
}

// Room at the buffer's end for n bytes; returns the offset to write at.
uint16_t reserve(Context& ctx, uint16_t f, uint32_t n) {
  const uint16_t end = buffer_end(ctx, f);
  // The room is checked before the count grows, so an out-of-memory error leaves the frame as it
  // was. The caller must then fill all n bytes, since they already count as waiting.
  check_room(ctx, end, n);
  ctx.work.set_word(uint16_t(f + print_frame::kWaiting), uint16_t(waiting(ctx, f) + n));
  return end;
}

void append_blanks(Context& ctx, uint16_t f, uint32_t n) {
  // Long runs are written as they fill, so a wide TAB needs no more room
  // than one write's worth.
  while (n > 0) {
    // For 600 blanks the parts are 256, 256 and 88. The first two are flushed here; the last stays
    // waiting for the caller's settle.
    const uint32_t part = n > 256 ? 256 : n;
    const uint16_t at = reserve(ctx, f, part);
    ctx.work.fill(at, ' ', part);
    n -= part;
    if (n > 0) print_flush(ctx);
  }
}

// A formatted number: on the screen, a CR LF in front of it when it would
// reach the window's last column.
uint16_t append_number(Context& ctx, const char* text, uint16_t n) {
  const uint16_t f = frame_of(ctx);
  // Columns count from 0: in a window 80 wide, a 4-character number at column 75 stays on the
  // line, while one of 5 gives 80 and moves to the next. The CR LF waits in the buffer and goes
  // out together with the number.
  if (on_screen(ctx, f) && uint32_t(print_column(ctx)) + n >= print_width(ctx)) {
    const uint16_t at = reserve(ctx, f, 2);
    std::memcpy(ctx.work.bytes(at), kCrLf, 2);
  }
  const uint16_t at = reserve(ctx, f, n);
  std::memcpy(ctx.work.bytes(at), text, n);
  return settle(ctx, f);
}

uint16_t append_real(Context& ctx, double v) {
  char text[kFormatCapacity];
  const size_t n = format_real(v, ctx.work.word(ws::kDigits), false, text);
  return append_number(ctx, text, uint16_t(n));
}

uint16_t append_integer(Context& ctx, int32_t v) {
  // The longest value, -2147483648, takes 11 characters.
  char text[12];
  const size_t n = format_integer(v, text);
  return append_number(ctx, text, uint16_t(n));
}

// The stack grows upwards and an integer takes four bytes, so the value starts at top - 4, which
// is also the new top.
int32_t pop_integer(const Context& ctx, uint16_t& top) {
  top = uint16_t(top - 4);
  return ctx.work.integer(top);
}

// A string value on top: its characters' offset and length; top below it.
uint16_t pop_string(const Context& ctx, uint16_t& top, uint16_t& length) {
  // The length word lies above the characters: with top 1000 and length 5, the word is at 998 and
  // the text at 993.
  length = ctx.work.word(uint16_t(top - 2));
  top = uint16_t(top - 2 - length);
  return top;
}

}  // namespace

void check_room(const Context& ctx, uint16_t top, uint32_t bytes) {
  // The sum is taken in 32 bits so that it cannot wrap past 64K. Reaching the variables exactly is
  // refused too: top 1000 plus 24 bytes fails when they begin at 1024.
  if (uint32_t(top) + bytes >= ctx.work.word(ws::kVariableBottom)) raise_error(io_error::kOutOfMemory);
}

// ---------------------------------------------------------------------------
// Frames.

uint16_t print_open(Context& ctx, uint16_t top) {
  check_room(ctx, top, print_frame::kSize);
  Segment w = ctx.work;
  // The enclosing frame's offset is kept here, and print_close makes that frame current again.
  w.set_word(uint16_t(top + print_frame::kLink), w.word(ws::kCurrentFrame));
  w.set_byte(uint16_t(top + print_frame::kType), print_frame::kTypeValue);
  w.set_byte(uint16_t(top + print_frame::kRandom), 0);
  w.set_word(uint16_t(top + print_frame::kChannel), channel::kConsoleOutput);
  w.set_dword(uint16_t(top + print_frame::kRecord), 0);
  w.set_word(uint16_t(top + print_frame::kPosition), 0);
  w.set_word(uint16_t(top + print_frame::kRecordLength), 0);
  w.set_word(uint16_t(top + print_frame::kWaiting), 0);
  w.set_word(ws::kCurrentFrame, top);
  const uint16_t base = uint16_t(top + print_frame::kSize);
  w.set_word(ws::kOperandStackBase, base);
  // Presetting the cache for channel 0 lets output_handle return at once, without the flag test,
  // unless that channel is closed.
  w.set_word(ws_io::kCachedHandle, channel_handle(w, channel::kConsoleOutput));
  return base;
}

uint16_t print_close(Context& ctx) {
  Segment w = ctx.work;
  const uint16_t f = frame_of(ctx);
  // This must come while the frame is still current, because print_flush finds it through
  // kCurrentFrame.
  print_flush(ctx);
  if (w.byte(uint16_t(f + print_frame::kRandom)) != 0) {
    const uint16_t ch = frame_channel(ctx, f);
    // A random-access channel takes over the record and the position reached. Sequential output
    // has already updated its column in write_out.
    set_channel_record(w, ch, w.dword(uint16_t(f + print_frame::kRecord)));
    set_channel_column(w, ch, w.word(uint16_t(f + print_frame::kPosition)));
  }
  w.set_word(ws::kCurrentFrame, w.word(uint16_t(f + print_frame::kLink)));
  // The frame's own offset is the top that print_open was given, so the stack is back where it was
  // before the statement.
  w.set_word(ws::kOperandStackBase, f);
  // An enclosing frame may use another channel, so its next write must look the handle up again.
  w.set_word(ws_io::kCachedHandle, channel::kClosed);
  return f;
}

// Drops the cached handle without writing the waiting characters or unlinking the frame.
void print_discard(Context& ctx) { ctx.work.set_word(ws_io::kCachedHandle, channel::kClosed); }

void print_flush(Context& ctx) {
  const uint16_t f = frame_of(ctx);
  const uint16_t n = waiting(ctx, f);
  if (n == 0) return;
  // The count goes first: a failing write leaves nothing to write twice.
  ctx.work.set_word(uint16_t(f + print_frame::kWaiting), 0);
  write_out(ctx, f, ctx.work.bytes(uint16_t(f + print_frame::kSize)), n);
}

// Goes past the buffer: characters still waiting are not written first, so a caller that needs
// them in order must call print_flush beforehand.
void print_write_direct(Context& ctx, uint16_t from, uint16_t n) {
  write_out(ctx, frame_of(ctx), ctx.work.bytes(from), n);
}

uint16_t print_append(Context& ctx, const uint8_t* bytes, uint16_t n) {
  const uint16_t f = frame_of(ctx);
  const uint16_t at = reserve(ctx, f, n);
  // The source may be a string on the operand stack that overlaps the buffer's end, hence memmove.
  std::memmove(ctx.work.bytes(at), bytes, n);
  return settle(ctx, f);
}

uint16_t print_line_end(Context& ctx) {
  const uint16_t f = frame_of(ctx);
  const uint16_t at = reserve(ctx, f, 2);
  std::memcpy(ctx.work.bytes(at), kCrLf, 2);
  print_flush(ctx);
  // In a random-access record the CR LF is data like any other, so the position stays two bytes
  // further on.
  if (ctx.work.byte(uint16_t(f + print_frame::kRandom)) == 0) set_channel_column(ctx.work, frame_channel(ctx, f), 0);
  return buffer_end(ctx, f);
}

uint16_t print_column(Context& ctx) {
  const uint16_t f = frame_of(ctx);
  if (on_screen(ctx, f)) {
    Console& con = io_console();
    // The result counts from 0 at the window's left edge: cursor 12, left edge 10 and 3 characters
    // waiting give 5.
    return uint16_t(con.cursor().column - con.window().left + waiting(ctx, f));
  }
  const uint16_t counted = ctx.work.byte(uint16_t(f + print_frame::kRandom)) != 0
                               ? ctx.work.word(uint16_t(f + print_frame::kPosition))
                               : channel_column(ctx.work, frame_channel(ctx, f));
  return uint16_t(counted + waiting(ctx, f));
}

uint16_t print_width(Context& ctx) {
  if (on_screen(ctx, frame_of(ctx))) {
    const uint16_t width = io_console().window().width();
    // A width of 0 would keep the loop in print_tab_to from ending, as it subtracts the width each
    // time.
    return width != 0 ? width : 1;
  }
  return kUnboundedWidth;
}

uint16_t print_zone_step(Context& ctx) {
  const uint16_t f = frame_of(ctx);
  const uint8_t zone = ctx.work.byte(ws::kZoneWidth);
  if (zone == 0) return settle(ctx, f);
  const uint32_t c = print_column(ctx);
  // With zones of 10 in a window 80 wide, column 13 gets 7 blanks and column 20 a full 10. From
  // column 70 on, 70 + 10 reaches the width and a new line starts instead.
  if (c + zone >= print_width(ctx)) return print_line_end(ctx);
  append_blanks(ctx, f, zone - c % zone);
  return settle(ctx, f);
}

uint16_t print_tab_to(Context& ctx, uint16_t target) {
  const uint16_t f = frame_of(ctx);
  const uint16_t width = print_width(ctx);
  uint32_t t = target;
  // The target counts from 0. At width 80, target 170 gives two line ends and leaves column 10.
  while (t >= width) {
    print_line_end(ctx);
    t -= width;
  }
  // The column has already been passed, so the text goes on at that column of the next line.
  if (t < print_column(ctx)) print_line_end(ctx);
  // A random-access record keeps its position over a line end.
  const uint32_t c = print_column(ctx);
  if (t > c) append_blanks(ctx, f, t - c);
  return settle(ctx, f);
}

// ---------------------------------------------------------------------------
// The PRINT codes.

uint16_t print_real(Context& ctx, uint16_t top) {
  check_pending(ctx.work);
  // The number lies where the buffer will grow, so its value is read out before any text is
  // written over it.
  return append_real(ctx, ctx.work.real(uint16_t(top - 8)));
}

uint16_t print_integer(Context& ctx, uint16_t top) { return append_integer(ctx, ctx.work.integer(uint16_t(top - 4))); }

uint16_t print_string(Context& ctx, uint16_t top) {
  uint16_t length = 0;
  const uint16_t chars = pop_string(ctx, top, length);
  // The characters normally lie at the buffer's end already.
  return print_append(ctx, ctx.work.bytes(chars), length);
}

// Here the semicolon is the separator that moves to the next zone; with zone width 0 it adds
// nothing.
uint16_t print_semicolon(Context& ctx, uint16_t) { return print_zone_step(ctx); }

// The comma puts nothing between items.
uint16_t print_comma(Context& ctx, uint16_t) { return settle(ctx, frame_of(ctx)); }

// No line end is written, so later output to the channel continues from the column reached.
uint16_t print_end_semicolon(Context& ctx, uint16_t) {
  print_zone_step(ctx);
  return print_close(ctx);
}

uint16_t print_end_comma(Context& ctx, uint16_t) { return print_close(ctx); }

uint16_t print_end(Context& ctx, uint16_t) {
  print_line_end(ctx);
  return print_close(ctx);
}

uint16_t print_tab(Context& ctx, uint16_t top) {
  const int32_t n = pop_integer(ctx, top);
  // TAB counts columns from 1 and print_tab_to from 0; the upper limit keeps n - 1 within 16 bits.
  if (n < 1 || n > 65535) raise_error(io_error::kValueOutOfRange);
  return print_tab_to(ctx, uint16_t(n - 1));
}

uint16_t print_array(Context& ctx, uint16_t top, ArrayType type, uint8_t next_code) {
  Segment w = ctx.work;
  // The stack holds the descriptor's offset. The descriptor has the data offset, the number of
  // dimensions, then four bytes for each dimension with its element count in the second word.
  const uint16_t descriptor = w.word(uint16_t(top - 4));
  const uint16_t data = w.word(descriptor);
  const uint16_t dims = w.word(uint16_t(descriptor + 2));
  uint32_t count = 1;
  // Dimensions of 3 and 4 give 12 elements, taken in storage order. A count of 0 prints neither
  // elements nor separators.
  for (uint16_t d = 0; d < dims; ++d) count *= w.word(uint16_t(descriptor + 4 + 4 * d + 2));
  uint16_t element = data;
  for (uint32_t i = 0; i < count; ++i) {
    switch (type) {
      case ArrayType::kReal:
        append_real(ctx, w.real(element));
        element = uint16_t(element + 8);
        break;
      case ArrayType::kInteger:
        append_integer(ctx, w.integer(element));
        element = uint16_t(element + 4);
        break;
      case ArrayType::kString: {
        const uint16_t max = w.word(element);
        const uint16_t length = w.word(uint16_t(element + 2));
        print_append(ctx, w.bytes(uint16_t(element + 4)), length);
        // A string element occupies its maximum length whatever it holds now: with maximum 20 and
        // length 5, the next one starts 24 bytes on.
        element = uint16_t(element + 4 + max);
        break;
      }
    }
    // The code that follows the array in the program acts as separator after each element, the
    // last one included.
    switch (next_code) {
      case 0x83:
      case 0x85: print_zone_step(ctx); break;
      case 0x87: print_line_end(ctx); break;
      default: break;
    }
  }
  // The last element has had its separator, so closing the frame is all that remains of the
  // statement.
  if (print_array_ends_statement(next_code)) return print_close(ctx);
  return buffer_end(ctx, frame_of(ctx));
}

// ---------------------------------------------------------------------------
// Cursor, PAGE, ZONE, DIGITS.

uint16_t cursor_at(Context& ctx, uint16_t top) {
  // The column was pushed last and so comes off first.
  const int32_t col = pop_integer(ctx, top);
  const int32_t row = pop_integer(ctx, top);
  if (row < 0 || row > 255 || col < 0 || col > 255) raise_error(io_error::kValueOutOfRange);
  Console& con = io_console();
  const ConsoleWindow win = con.window();
  ConsolePosition p = con.cursor();
  // A row or column of 0 keeps the present one. Others count from 1 within the window: row 3 with
  // the window's top at 5 is screen row 7. The cursor is set after both checks, so a bad column
  // does not move the row.
  if (row != 0) {
    const int32_t r = win.top + row - 1;
    if (r > win.bottom) raise_error(io_error::kValueOutOfRange);
    p.row = uint8_t(r);
  }
  if (col != 0) {
    const int32_t c = win.left + col - 1;
    if (c > win.right) raise_error(io_error::kValueOutOfRange);
    p.column = uint8_t(c);
  }
  con.set_cursor(p);
  return top;
}

uint16_t page_statement(Context& ctx, uint16_t top) {
  print_open(ctx, top);
  print_append(ctx, &kFormFeed, 1);
  // Flushed before the column is cleared: left to print_close, a form feed sent to a file would be
  // counted afterwards and leave column 1.
  print_flush(ctx);
  set_channel_column(ctx.work, channel::kConsoleOutput, 0);
  return print_close(ctx);
}

uint16_t zone_statement(Context& ctx, uint16_t top) {
  const int32_t n = pop_integer(ctx, top);
  // 0 is accepted and switches the zones off, as print_zone_step tests for it.
  if (n < 0 || n > io_console().screen_columns()) raise_error(io_error::kValueOutOfRange);
  ctx.work.set_byte(ws::kZoneWidth, uint8_t(n));
  return top;
}

uint16_t zone_function(Context& ctx, uint16_t top) {
  check_room(ctx, top, 4);
  ctx.work.set_integer(top, ctx.work.byte(ws::kZoneWidth));
  return uint16_t(top + 4);
}

uint16_t digits_statement(Context& ctx, uint16_t top) {
  const int32_t n = pop_integer(ctx, top);
  if (n < 2 || n > 18) raise_error(io_error::kValueOutOfRange);
  ctx.work.set_word(ws::kDigits, uint16_t(n));
  return top;
}

uint16_t digits_function(Context& ctx, uint16_t top) {
  check_room(ctx, top, 4);
  ctx.work.set_integer(top, ctx.work.word(ws::kDigits));
  return uint16_t(top + 4);
}

uint16_t currow_function(Context& ctx, uint16_t top) {
  check_room(ctx, top, 4);
  Console& con = io_console();
  // Counted from 1 within the window, the same numbering cursor_at takes.
  ctx.work.set_integer(top, con.cursor().row - con.window().top + 1);
  return uint16_t(top + 4);
}

uint16_t curcol_function(Context& ctx, uint16_t top) {
  check_room(ctx, top, 4);
  Console& con = io_console();
  ctx.work.set_integer(top, con.cursor().column - con.window().left + 1);
  return uint16_t(top + 4);
}

// ---------------------------------------------------------------------------
// SELECT OUTPUT.

namespace {

// Step 1 of SELECT OUTPUT: channel 0 on the screen; DOS standard output back
// on the console when a selection had taken it.
void end_selection(Context& ctx) {
  Segment w = ctx.work;
  const uint16_t was = channel_handle(w, channel::kConsoleOutput);
  // The channel is moved to the screen before any DOS call, so a failure below still leaves output
  // visible there.
  set_channel_handle(w, channel::kConsoleOutput, channel::kScreen);
  const uint8_t state = w.byte(ws_io::kOutputState);
  w.set_byte(ws_io::kOutputState, uint8_t(state & ~ws_io::kSelected));
  if (was != channel::kStandardOutput) return;
  Dos& dos = io_dos();
  uint16_t con = 0;
  if (uint16_t e = dos.open("CON", 1, con)) raise_file_error(uint8_t(e), 0);
  // Handle 1 becomes a duplicate of the console handle, which can then be closed. The error is
  // held back until after the close so that the handle is not left open.
  const uint16_t e = dos.force_duplicate(con, 1);
  dos.close(con);
  if (e != 0) raise_file_error(uint8_t(e), 0);
}

}  // namespace

void end_output_selection(Context& ctx) {
  Segment w = ctx.work;
  // Without a selection, handle 1 is left alone, so it keeps whatever destination it already has.
  if (w.byte(ws_io::kOutputState) & ws_io::kSelected) end_selection(ctx);
  const bool standard = (w.byte(ws_io::kOutputState) & ws_io::kStartedOnStandard) != 0;
  set_channel_handle(w, channel::kConsoleOutput, standard ? channel::kStandardOutput : channel::kScreen);
  set_channel_flags(w, channel::kConsoleOutput, channel::kInput | channel::kOutput);
  set_channel_column(w, channel::kConsoleOutput, 0);
}

uint16_t select_output(Context& ctx, uint16_t top) {
  Segment w = ctx.work;
  uint16_t length = 0;
  const uint16_t chars = pop_string(ctx, top, length);
  // The old selection ends before the new name is examined, so an invalid name or a failed create
  // leaves channel 0 on the screen.
  end_selection(ctx);
  const FileName name = normalise_file_name(w.bytes(chars), length, extension::kData);
  Dos& dos = io_dos();
  uint16_t handle = 0;
  if (uint16_t e = dos.create(std::string_view(name.text, name.length), 0, handle)) raise_file_error(uint8_t(e), 0);
  bool have_handle = true;
  uint16_t info = 0;
  if (dos.device_info(handle, info) == 0 && (info & dos_device::kDevice)) {
    // The console needs no DOS handle: channel 0 already stands on the screen and is written
    // through the console object.
    if (info & (dos_device::kConsoleInput | dos_device::kConsoleOutput)) {
      dos.close(handle);
      have_handle = false;
    } else {
      // DOS requires the high byte to be zero when device information is set, hence the mask.
      dos.set_device_info(handle, uint16_t((info | dos_device::kRaw) & 0xFF));
    }
  }
  set_channel_flags(w, channel::kConsoleOutput, channel::kOutput);
  set_channel_column(w, channel::kConsoleOutput, 0);
  if (have_handle) {
    // Standard output now refers to the file itself, which stays open through handle 1 when the
    // first handle is closed.
    const uint16_t e = dos.force_duplicate(handle, 1);
    dos.close(handle);
    if (e != 0) raise_file_error(uint8_t(e), 0);
    set_channel_handle(w, channel::kConsoleOutput, channel::kStandardOutput);
    // This mark tells end_output_selection that handle 1 has to be given back to the console.
    w.set_byte(ws_io::kOutputState, uint8_t(w.byte(ws_io::kOutputState) | ws_io::kSelected));
  }
  return top;
}

}  // namespace quelm
