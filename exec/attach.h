// Connecting the interpreter to a started system: console output on the
// screen or the standard handles, the handler tables, the process exit
// code. Called once the segments exist, before the command loop or the run
// of a program named on the command line.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

class Dos;

struct InterpreterSettings {
  uint8_t* exit_code = nullptr;       // the process exit code
  bool started_with_program = false;  // a program named on the command line: END says no "Ready"
  bool bell = true;                   // error lines end with 07 (off with /N)
  bool output_redirected = false;     // standard output is not the console
  bool input_redirected = false;      // standard input is not the console
};

void attach_interpreter(Context& ctx, Dos& dos, const InterpreterSettings& settings);

}  // namespace quelm
