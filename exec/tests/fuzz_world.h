// The simulated machine with the interpreter bound, for the fuzz targets of
// structured programs: console output into a string, the built-in tables.
#pragma once

#include <cstdint>
#include <string>

#include "core/names.h"
#include "core/program.h"
#include "env/console.h"
#include "env/dos/dos.h"
#include "errors/messages.h"
#include "exec/dispatch.h"
#include "front/keywords.h"
#include "io/channels.h"
#include "io/console_output.h"

namespace quelm::fuzzing {

// Builds a self-contained machine on which programs can run. The World constructor lays out
// segments for program, workspace and tables, fills the tables, and only then binds tables,
// channels, console and interpreter to them. The console discards the text and tracks just the
// cursor column, so code that asks for the position still gets one.
class NullConsole : public Console {
 public:
  void write_char(uint8_t c) override {
    // A printable character in column 79 wraps to column 0; control characters other than carriage
    // return, line feed included, leave the column alone.
    if (c == '\r') column_ = 0;
    else if (c >= 0x20) column_ = column_ >= 79 ? 0 : uint8_t(column_ + 1);
  }
  ConsolePosition cursor() const override { return {0, column_}; }
  void set_cursor(ConsolePosition p) override { column_ = p.column; }
  ConsoleWindow window() const override { return {}; }
  uint8_t screen_columns() const override { return 80; }
  void wait_key() override {}

 private:
  uint8_t column_ = 0;
};

struct World {
  Machine machine;
  Dos dos{machine};
  Context ctx;
  NullConsole console;
  uint8_t exit_code = 0;

  World() {
    ctx.machine = &machine;
    ctx.program = machine.segment(0x1000);
    ctx.work = machine.segment(0x2000);
    initialize_workspace(ctx, 4096, 4096);
    Segment image = machine.segment(0x3000);
    const auto keywords = builtin_keyword_table();
    // The keywords must fit below 0x500, since the messages are copied there next and would
    // overwrite the end of a longer table.
    std::copy(keywords.begin(), keywords.end(), image.bytes(0));
    const auto messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x500));
    ctx.work.set_word(ws::kKeywordTable, 0);
    bind_tables(TableSpace{image, ctx.work, 0x500});
    init_channels(ctx.work, false, false);
    attach_console_output(dos, console);
    set_message_console({nullptr, screen_write_hook, [](void*) {}});
    ExecHost host;
    host.exit_code = &exit_code;
    host.bell = false;
    bind_interpreter(ctx, dos, host);
  }
};

}  // namespace quelm::fuzzing
