/*
 * Keeps the DOS layer and the console driver in shared pointers and sends text either straight to
 * the console or through channel 0. Attaching must come before io_dos, io_console or a write,
 * which dereference the pointers without a test. channel0_write looks up the handle on each call,
 * so a redirection takes effect at the next call.
 */
#include "io/console_output.h"

#include "errors/raise.h"
#include "io/channels.h"

namespace quelm {

namespace {

Dos* attached_dos = nullptr;
Console* attached_console = nullptr;
Console* screen_console = nullptr;

}  // namespace

void attach_console_output(Dos& dos, Console& console) {
  attached_dos = &dos;
  attached_console = &console;
}

void start_console_output(Context& ctx, Dos& dos, bool output_redirected, bool input_redirected, Console* console) {
  static StreamConsole standard_output;
  init_channels(ctx.work, output_redirected, input_redirected);
  // A console passed in wins over the one from set_screen_console, which must therefore be set
  // before this call to count.
  if (console == nullptr) console = screen_console;
  attach_console_output(dos, console != nullptr ? *console : standard_output);
}

void set_screen_console(Console* console) { screen_console = console; }

Dos& io_dos() { return *attached_dos; }
Console& io_console() { return *attached_console; }

void screen_write(const uint8_t* bytes, size_t n) { attached_console->write(bytes, n); }
void screen_write_hook(void*, const uint8_t* bytes, size_t n) { screen_write(bytes, n); }

bool channel0_on_screen(const Context& ctx) {
  return channel_handle(ctx.work, channel::kConsoleOutput) == channel::kScreen;
}

void channel0_write(Context& ctx, const uint8_t* bytes, size_t n) {
  const uint16_t handle = channel_handle(ctx.work, channel::kConsoleOutput);
  if (handle == channel::kScreen) {
    screen_write(bytes, n);
    return;
  }
  while (n > 0) {
    // DOS counts in 16 bits, so long text goes out in parts: 70000 bytes become 65520 and then
    // 4480.
    const uint16_t part = n > 0xFFF0 ? 0xFFF0 : uint16_t(n);
    uint16_t count = 0;
    if (uint16_t e = attached_dos->write(handle, bytes, part, count)) raise_file_error(uint8_t(e), 0);
    // The column moves by what DOS accepted, before a short write raises 224.
    set_channel_column(ctx.work, channel::kConsoleOutput,
                       uint16_t(channel_column(ctx.work, channel::kConsoleOutput) + count));
    if (count < part) raise_file_error(224, 0);
    bytes += part;
    n -= part;
  }
}

void channel0_line_end(Context& ctx) {
  static const uint8_t kCrLf[2] = {'\r', '\n'};
  channel0_write(ctx, kCrLf, 2);
  // The CR and LF were counted as two columns when redirected, so the counter is reset after the
  // write.
  set_channel_column(ctx.work, channel::kConsoleOutput, 0);
}

}  // namespace quelm
