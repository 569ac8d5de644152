// The small world the interpreter tests and fuzz targets run in: a simulated
// machine with the program segment at 1000h and the workspace at 2000h (4096
// bytes each for stacks and variables), the built-in keyword table at the
// start of segment 3000h and the message table behind it, the channels, the
// console output through a given console and the interpreter bound.
#pragma once

#include <algorithm>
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

namespace quelm::testing {

inline constexpr uint16_t kProgramSegment = 0x1000;
inline constexpr uint16_t kWorkSegment = 0x2000;
inline constexpr uint16_t kImageSegment = 0x3000;

// started_with_program: END writes nothing, as after a program named at
// start-up.
inline void bind_world(Machine& machine, Dos& dos, Context& ctx, Console& console, uint8_t& exit_code,
                       bool started_with_program = false) {
  ctx.machine = &machine;
  ctx.program = machine.segment(kProgramSegment);
  ctx.work = machine.segment(kWorkSegment);
  initialize_workspace(ctx, 4096, 4096);
  Segment image = machine.segment(kImageSegment);
  const auto keywords = builtin_keyword_table();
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
  host.started_with_program = started_with_program;
  bind_interpreter(ctx, dos, host);
}

// An 80-column console that keeps its column and, while `capture` is set,
// the text written to it.
class ColumnConsole : public Console {
 public:
  bool capture = false;
  std::string text;

  void write_char(uint8_t c) override {
    if (capture) text.push_back(char(c));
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
  ColumnConsole console;
  uint8_t exit_code = 0;

  World() { bind_world(machine, dos, ctx, console, exit_code); }
};

}  // namespace quelm::testing
