// The Ctrl-Break handler: where the BIOS Ctrl-Break and DOS Ctrl-C arrive
// (interrupts 1Bh and 23h). The keyboard driver calls it for Ctrl-Break and
// Ctrl-C keys, and the host's interrupt signal reaches it too.
//
// It only sets flags in the workspace: unless a program is running with
// escape trapping switched off (TRAP ESC-), the break request the dispatch
// loop tests at every line start; and always the escape-pressed flag. It is
// safe to call from a signal handler or another thread.
#pragma once

#include "env/dos/machine.h"

namespace quelm {

// The workspace whose flags the handler sets (start-up, once the workspace
// exists); before that and after detach a break changes nothing.
void attach_break_handler(Segment work);
void detach_break_handler();

void ctrl_break();

}  // namespace quelm
