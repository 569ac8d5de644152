// The commands that look after the stored program and the running system:
// AUTO, DEL, RENUM, SETEXEC, SIZE, NEW, MAIN, BYE and the shell escape PASS
// (CON is with RUN, exec/run.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/context.h"

namespace quelm {

// What these commands need from start-up.
struct HousekeepingHost {
  uint16_t free_at_start = 0;             // largest free DOS block after start-up, paragraphs
  void (*fetch_national_tables)() = nullptr;  // again after a shell escape
  void (*flush_output)() = nullptr;       // the system's output shown before a child writes
};
void set_housekeeping_host(const HousekeepingHost& host);

// Installs AUTO, DEL, RENUM, SETEXEC, SIZE, NEW, MAIN, BYE and PASS.
void install_housekeeping_handlers();

// BYE was executed: the session ends once the run or line returns.
bool session_ended();
void reset_session_end();

// NEW without the return to the command level: files closed, selections
// ended, EXTERNAL contexts left, the program and its variables cleared.
void new_program(Context& ctx);

// Exchanges the adjacent blocks p[0, a) and p[a, a + b) in place (three
// reversals): what was behind comes first.
void exchange_blocks(uint8_t* p, uint32_t a, uint32_t b);

// RENUM of the lines first..last from `start` in steps of `step`: 111 when
// the numbers would pass 9999 (nothing changes), 107 when a line outside
// the range holds a number of the new ones (the program marked, the lines
// as they were). Returns the number after the last one given, or `start`
// when the range holds no line.
uint32_t renumber_range(Context& ctx, uint16_t first, uint16_t last, uint32_t start, uint16_t step);

// The shell escape's text (at most 110 characters): `direct` for the ">"
// form, whose `text` is the program as written and its tail; otherwise
// `text` is the command for the command interpreter.
struct PassCommand {
  bool direct = false;
  std::string text;
};
PassCommand pass_command(const uint8_t* text, uint16_t n);

}  // namespace quelm
