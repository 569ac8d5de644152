// The segments the interpreter works on. The program segment can change
// while the system runs (a call of an EXTERNAL procedure moves it to a block
// of its own), so code that works on lines or names takes it from here every
// time instead of keeping a base of its own.
#pragma once

#include "env/dos/machine.h"

namespace quelm {

struct Context {
  Machine* machine = nullptr;
  Segment program;  // the current program segment
  Segment work;     // the workspace segment
  // Called before an edit moves the lines and the name table (null: nothing
  // to do): frames kept after a stop hold name-record offsets into them.
  void (*before_program_move)(Context&) = nullptr;
};

}  // namespace quelm
