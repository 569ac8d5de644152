#include "exec/attach.h"

#include "env/dos/dos.h"
#include "exec/dispatch.h"
#include "front/lister.h"
#include "io/channels.h"
#include "io/console_input.h"
#include "io/console_output.h"
#include "io/listing_pause.h"

namespace quelm {

namespace {

// RUN step 2: the files of OPEN FILE are closed.
void close_all_files() { close_file_channels(interp.work, *interp.dos); }

// LIST: the listing goes through channel 0 like every other output of a
// line; on the screen the listing pause follows every row.
// The first piece of a row is the line number and the indentation: on the
// screen the row's continuation rows start behind them.
bool list_row_start = true;
void list_write(void*, const uint8_t* bytes, size_t n) {
  if (list_row_start && channel0_on_screen(*interp.ctx)) io_console().set_listing_column(uint8_t(n > 255 ? 255 : n));
  list_row_start = false;
  channel0_write(*interp.ctx, bytes, n);
}
void list_line_end(void*) {
  list_row_start = true;
  if (channel0_on_screen(*interp.ctx)) io_console().set_listing_column(0);
  channel0_line_end(*interp.ctx);
}
bool list_row_done(void*) { return listing_pause(*interp.ctx); }
Regs list_command(Regs r) {
  Lister lister(*interp.ctx);
  listing_output_start(*interp.ctx);
  list_row_start = true;
  list_ranges(*interp.ctx, lister, ListTarget{nullptr, list_write, list_line_end, list_row_done});
  return statement_end(r);
}

}  // namespace

void attach_interpreter(Context& ctx, Dos& dos, const InterpreterSettings& settings) {
  start_console_output(ctx, dos, settings.output_redirected, settings.input_redirected, nullptr);
  ExecHost host;
  host.exit_code = settings.exit_code;
  host.started_with_program = settings.started_with_program;
  host.bell = settings.bell;
  host.close_all_files = close_all_files;
  // A report and a break give the keyboard its input back.
  host.end_select_input = [] { end_select_input(*interp.ctx); };
  bind_interpreter(ctx, dos, host);
  set_extended_handler(ext::kList, list_command);
}

}  // namespace quelm
