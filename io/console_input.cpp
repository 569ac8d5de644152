/*
 * Delivers console input byte by byte and builds from it the lines that INPUT takes its items
 * from. read_key_char chooses the source by channel 21's handle, and ensure_line gathers a whole
 * line, through the editor's field or through that reader. The number and string items then
 * consume the held line piece by piece. Its bytes lie in the file-wide `state`, but its flags and
 * read position lie in the current print frame, so the item functions need an open INPUT frame,
 * which input_end or input_abandon removes.
 */
#include "io/console_input.h"

#include <cstring>
#include <string_view>

#include "env/dos/dos.h"
#include "errors/raise.h"
#include "exec/real/number.h"
#include "front/keywords.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/file_names.h"
#include "io/print.h"

namespace quelm {

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kCtrlZ = 26;
constexpr uint8_t kErrNumberExpected = 206;
constexpr uint8_t kErrValueOutOfRange = 5;

// Keyword numbers of the three words a number item reads as numbers.
constexpr unsigned kKeywordTrue = 70;
constexpr unsigned kKeywordFalse = 36;
constexpr unsigned kKeywordPi = 113;

struct InputState {
  KeyboardInput keyboard;
  bool skip_lf = false;       // a CR was delivered: an LF right behind it belongs to it
  bool stream_ended = false;  // the console's own bytes have ended
  bool selected = false;      // the selection on handle 0 is a SELECT INPUT file
  // The held line of INPUT and its length (a CR follows it).
  uint8_t line[LineInput::kMaxLine + 1];
  // The CR at line[length] is the sentinel on which the item scans stop, hence the extra byte in
  // the buffer.
  uint16_t length = 0;
};
InputState state;

Segment W(Context& ctx) { return ctx.work; }

// One byte of DOS handle 0: the byte, or -1 at the end.
int read_handle0(uint8_t channel_for_errors) {
  uint8_t b = 0;
  uint16_t count = 0;
  if (uint16_t e = io_dos().read(0, &b, 1, count)) raise_file_error(uint8_t(e), channel_for_errors);
  return count == 1 ? b : -1;
}

// Line ends as one CR: LF after CR dropped, a lone LF a CR. -1 at the end.
int next_stream_byte(uint8_t channel_for_errors) {
  for (;;) {
    const int b = read_handle0(channel_for_errors);
    if (b < 0) return -1;
    // The mark lasts for one byte, whatever that byte is. CR LF LF thus gives two line ends: the
    // first LF is dropped and the second counts by itself.
    if (state.skip_lf) {
      state.skip_lf = false;
      if (b == kLf) continue;
    }
    if (b == kCr || b == kLf) {
      state.skip_lf = b == kCr;
      return kCr;
    }
    return b;
  }
}

// The keyboard of channel 21's handle -1.
int keyboard_char(bool wait) {
  if (state.keyboard.read_char) {
    const int c = state.keyboard.read_char(state.keyboard.self, wait);
    // The editor answers -1 in both cases; whether it means no key yet or no key ever again
    // depends on `wait`.
    return c >= 0 ? c : wait ? kInputEnded : kNoKey;
  }
  // No screen: the console device's bytes.
  if (state.stream_ended) return kInputEnded;
  const int b = next_stream_byte(channel::kConsoleInput);
  if (b < 0 || b == kCtrlZ) {
    // Remembered, so that later calls report the end without reading the device again.
    state.stream_ended = true;
    return kInputEnded;
  }
  return b;
}

NumberWords number_words() {
  auto word = [](unsigned k) {
    const auto s = keyword_spelling(k);
    return std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
  };
  return NumberWords{word(kKeywordTrue), word(kKeywordFalse), word(kKeywordPi)};
}

uint16_t frame(const Context& ctx) { return current_print_frame(ctx); }
uint8_t line_state(Context& ctx) { return W(ctx).byte(uint16_t(frame(ctx) + print_frame::kRandom)); }
void set_line_state(Context& ctx, uint8_t s) { W(ctx).set_byte(uint16_t(frame(ctx) + print_frame::kRandom), s); }
uint16_t next_unread(Context& ctx) { return W(ctx).word(uint16_t(frame(ctx) + print_frame::kChannel)); }
void set_next_unread(Context& ctx, uint16_t p) { W(ctx).set_word(uint16_t(frame(ctx) + print_frame::kChannel), p); }
uint16_t max_length(Context& ctx) { return W(ctx).word(uint16_t(frame(ctx) + print_frame::kRecord)); }

// True while channel 0 writes to the standard output found at start-up, not to the screen or a
// SELECT OUTPUT target.
bool stream_output_column(Context& ctx) {
  return channel_handle(ctx.work, channel::kConsoleOutput) == channel::kStandardOutput &&
         !(ctx.work.byte(ws_io::kOutputState) & ws_io::kSelected);
}

// A reply from a stream: the bytes of the next line are keys typed in
// overwrite mode into the field (at most `max` characters; typing at the
// last position stays there), its end is Enter. The reply is written as
// the screen would then hold it.
InputEnd stream_reply(Context& ctx, uint16_t max, uint8_t* text, uint16_t& n) {
  const uint32_t limit = max == kNoLength ? LineInput::kMaxLine : max;
  uint32_t at = 0, used = 0;
  bool any = false;
  for (;;) {
    const int c = read_key_char(ctx, true);
    if (c == kInputEnded) {
      // An end before the first byte counts as a break; after some bytes it completes the line as
      // Enter would.
      if (!any) return InputEnd::kBreak;
      break;
    }
    any = true;
    if (c == kCr) break;
    // A field of length 0 still consumes its line up to the CR but stores nothing.
    if (limit == 0) continue;
    text[at] = uint8_t(c);
    if (at + 1 > used) used = at + 1;
    // The position stops at the last cell: with limit 3, the bytes ABCD leave ABD, because D
    // overwrites C.
    if (at + 1 < limit) ++at;
  }
  while (used > 0 && text[used - 1] == ' ') --used;
  n = uint16_t(used);
  input_write(ctx, text, n);
  return InputEnd::kDone;
}

// Step 5: a line is held, read (after " ? " unless bit 1) when none is.
InputEnd ensure_line(Context& ctx) {
  uint8_t s = line_state(ctx);
  // Items of one INPUT share a line, so nothing is prompted or read while one is held.
  if (s & input_state::kLineHeld) return InputEnd::kDone;
  if (!(s & input_state::kNoPrompt)) {
    static const uint8_t kPrompt[3] = {' ', '?', ' '};
    input_write(ctx, kPrompt, 3);
  }
  uint16_t n = 0;
  const uint16_t max = max_length(ctx);
  InputEnd got;
  if (state.keyboard.read_field) {
    got = state.keyboard.read_field(state.keyboard.self, max, state.line, n);
  } else {
    got = stream_reply(ctx, max, state.line, n);
  }
  // After a break the frame is untouched: no line is held and a pending no-prompt bit stays set.
  if (got != InputEnd::kDone) return got;
  state.length = n;
  state.line[n] = kCr;
  // The no-prompt bit serves one line only, so the next line asks with " ? " again unless the bit
  // is set anew.
  set_line_state(ctx, uint8_t((s | input_state::kLineHeld) & ~input_state::kNoPrompt));
  set_next_unread(ctx, 0);
  return InputEnd::kDone;
}

void line_used_up(Context& ctx) { set_line_state(ctx, uint8_t(line_state(ctx) & ~input_state::kLineHeld)); }

}  // namespace

void set_keyboard_input(const KeyboardInput& keyboard) { state.keyboard = keyboard; }

// Looks at the channel's handle again on each turn, so when a selected file ends during a waiting
// read, the same call goes on with the keyboard.
int read_key_char(Context& ctx, bool wait) {
  for (;;) {
    if (channel_handle(ctx.work, channel::kConsoleInput) == channel::kClosed) return keyboard_char(wait);
    const int b = next_stream_byte(channel::kConsoleInput);
    if (b >= 0 && b != kCtrlZ) return b;
    // The end of the selected input: the keyboard takes over. Standard
    // input as start-up found it is the console's own stream: its end is
    // the end of the input.
    if (!state.selected) state.stream_ended = true;
    end_select_input(ctx);
    if (!wait) return kNoKey;
  }
}

namespace {
// Hands over one byte even when more are asked for, so that nothing is taken from the stream ahead
// of a later key read.
uint16_t line_source_read(void* self, uint8_t* bytes, uint16_t n) {
  if (n == 0) return 0;
  const int c = read_key_char(*static_cast<Context*>(self), true);
  if (c < 0) return 0;
  bytes[0] = uint8_t(c);
  return 1;
}
}  // namespace

ByteSource console_line_source(Context& ctx) { return ByteSource{&ctx, line_source_read}; }

void end_select_input(Context& ctx) {
  Segment w = ctx.work;
  state.skip_lf = false;
  if (channel_handle(w, channel::kConsoleInput) == channel::kClosed) return;
  // The channel is back on the keyboard before DOS is asked for anything, so a failure below can't
  // leave it marked as selected.
  set_channel_handle(w, channel::kConsoleInput, channel::kClosed);
  state.selected = false;
  Dos& dos = io_dos();
  uint16_t handle = 0;
  if (uint16_t e = dos.open("CON", 0, handle)) raise_file_error(uint8_t(e), 0);
  // The result is held back until the temporary handle is closed, so that the handle isn't leaked
  // when the error is raised.
  const uint16_t e = dos.force_duplicate(handle, 0);
  dos.close(handle);
  if (e != 0) raise_file_error(uint8_t(e), 0);
}

void select_input(Context& ctx, const uint8_t* name, uint16_t n) {
  // The old selection ends first and is not restored if the new file can't be opened.
  end_select_input(ctx);
  const FileName file = normalise_file_name(name, n, extension::kData);
  Dos& dos = io_dos();
  uint16_t handle = 0;
  if (uint16_t e = dos.open(std::string_view(file.text, file.length), 0, handle)) raise_file_error(uint8_t(e), 0);
  uint16_t info = 0;
  // A console device is only closed again; the call above has already put the keyboard in force.
  if (dos.device_info(handle, info) == 0 && (info & dos_device::kDevice) &&
      (info & (dos_device::kConsoleInput | dos_device::kConsoleOutput))) {
    dos.close(handle);
    return;
  }
  const uint16_t e = dos.force_duplicate(handle, 0);
  dos.close(handle);
  if (e != 0) raise_file_error(uint8_t(e), 0);
  // Set only once handle 0 really refers to the file; a failed duplication leaves the channel on
  // the keyboard.
  set_channel_handle(ctx.work, channel::kConsoleInput, channel::kStandardInput);
  state.selected = true;
  state.skip_lf = false;
}

uint16_t read_key_text(Context& ctx, bool wait, uint8_t* out) {
  // Sampled before the read, since the read itself may switch the channel to the keyboard. A 0
  // byte from a file is an ordinary character with no scan code behind it.
  const bool from_keyboard = channel_handle(ctx.work, channel::kConsoleInput) == channel::kClosed;
  const int c = read_key_char(ctx, wait);
  if (c == kNoKey) return 0;
  if (c == kInputEnded) {
    ctx.work.set_byte(ws::kRunFlags, uint8_t(ctx.work.byte(ws::kRunFlags) | ws::kRunBreak));
    return 0;
  }
  out[0] = uint8_t(c);
  // An extended key of the keyboard: the scan code follows at once.
  if (c == 0 && from_keyboard && state.keyboard.read_char) {
    const int scan = state.keyboard.read_char(state.keyboard.self, true);
    if (scan >= 0) {
      out[1] = uint8_t(scan);
      return 2;
    }
  }
  return 1;
}

void input_write(Context& ctx, const uint8_t* bytes, size_t n) {
  screen_write(bytes, n);
  if (!stream_output_column(ctx)) return;
  // Printable bytes advance the column and CR or LF resets it, while other control codes leave it
  // alone: from column 5, "AB" gives 7 and a CR then 0.
  uint16_t column = channel_column(ctx.work, channel::kConsoleOutput);
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == kCr || bytes[i] == kLf)
      column = 0;
    else if (bytes[i] >= 0x20)
      ++column;
  }
  set_channel_column(ctx.work, channel::kConsoleOutput, column);
}

// The channel field doubles as the read position of INPUT, so this holds only while that position
// is still 0, before an item has moved it on.
bool in_input_frame(const Context& ctx) {
  const uint16_t f = frame(ctx);
  if (f == 0 || ctx.work.byte(uint16_t(f + print_frame::kType)) != print_frame::kTypeValue) return false;
  return ctx.work.word(uint16_t(f + print_frame::kChannel)) == channel::kConsoleOutput &&
         ctx.work.word(uint16_t(f + print_frame::kRecord + 2)) != 0;
}

void input_length(Context& ctx, int32_t length) {
  if (length < 0 || length > kMaxFieldLength) raise_error(kErrValueOutOfRange);
  ctx.work.set_word(uint16_t(frame(ctx) + print_frame::kRecord), uint16_t(length));
}

void input_at(Context& ctx) { set_line_state(ctx, uint8_t(line_state(ctx) | input_state::kNoPrompt)); }

InputEnd input_prompt(Context& ctx, const uint8_t* text, uint16_t n) {
  input_write(ctx, text, n);
  // Set before ensure_line, which would otherwise write " ? " behind the prompt text.
  set_line_state(ctx, uint8_t(line_state(ctx) | input_state::kNoPrompt));
  return ensure_line(ctx);
}

InputEnd input_number(Context& ctx, double& value) {
  if (InputEnd e = ensure_line(ctx); e != InputEnd::kDone) return e;
  // An empty line, or one already used up: a new line without " ? ".
  while (state.line[next_unread(ctx)] == kCr) {
    // The held bit has to be dropped, or ensure_line would return at once with the same exhausted
    // line and the loop would never end.
    set_line_state(ctx, uint8_t((line_state(ctx) & ~input_state::kLineHeld) | input_state::kNoPrompt));
    if (InputEnd e = ensure_line(ctx); e != InputEnd::kDone) return e;
  }
  uint16_t at = next_unread(ctx);
  const ValueRead v = read_value(state.line + at, size_t(state.length - at), number_words());
  // Code 1 from read_value becomes error 206 and other codes are raised unchanged. The read
  // position has not moved at this point.
  if (v.error == 1) raise_error(kErrNumberExpected);
  if (v.error != 0) raise_error(v.error);
  value = v.value;
  at = uint16_t(at + v.end);
  while (state.line[at] == ' ') ++at;
  const uint8_t c = state.line[at];
  const bool number_char = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == '$' || c == '%';
  // Skips one separator at most. In "12,7" the position goes from 2 to 3; in "12 -5" the blanks
  // are passed and the minus sign stays for the next item. The closing CR is never stepped over.
  if (c != kCr && !number_char) ++at;
  set_next_unread(ctx, at);
  if (state.line[at] == kCr) line_used_up(ctx);
  return InputEnd::kDone;
}

// Takes all that is left of the line, commas included, and possibly no characters at all. `chars`
// points into the shared line buffer and is valid only until the next line is read into it.
InputEnd input_string(Context& ctx, const uint8_t*& chars, uint16_t& n) {
  if (InputEnd e = ensure_line(ctx); e != InputEnd::kDone) return e;
  const uint16_t at = next_unread(ctx);
  chars = state.line + at;
  n = uint16_t(state.length - at);
  set_next_unread(ctx, state.length);
  line_used_up(ctx);
  return InputEnd::kDone;
}

uint16_t input_end(Context& ctx, InputFinish how) {
  static const uint8_t kCrLf[2] = {kCr, kLf};
  switch (how) {
    case InputFinish::kLineEnd:
      input_write(ctx, kCrLf, 2);
      break;
    case InputFinish::kComma:
      break;
    case InputFinish::kSemicolon: {
      // On the screen, whatever channel 0 says.
      const uint8_t zone = ctx.work.byte(ws::kZoneWidth);
      // A zone width of 0 means no step, and leaving here also keeps the modulo below from
      // dividing by zero.
      if (zone == 0) break;
      const Console& con = io_console();
      const uint32_t width = con.window().width();
      const uint32_t column = uint32_t(con.cursor().column - con.window().left);
      // With width 80 and zone 20, column 45 gets 15 blanks and ends at 60, whereas column 60
      // reaches 80 and starts a new line.
      if (column + zone >= width) {
        input_write(ctx, kCrLf, 2);
      } else {
        static const uint8_t kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                            ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        for (uint32_t k = zone - column % zone; k > 0;) {
          // Written in pieces of up to 16 blanks: a step of 20 goes out as 16 and 4.
          const uint32_t part = k < 16 ? k : 16;
          input_write(ctx, kBlanks, part);
          k -= part;
        }
      }
      break;
    }
  }
  return input_abandon(ctx);
}

uint16_t input_statement(const Context& ctx) {
  return ctx.work.word(uint16_t(frame(ctx) + print_frame::kRecord + 2));
}

uint16_t input_abandon(Context& ctx) {
  // Cleared while the frame is still the current one; after print_close the accessors would no
  // longer reach it.
  set_line_state(ctx, 0);
  state.length = 0;
  return print_close(ctx);
}

}  // namespace quelm
