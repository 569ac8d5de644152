// TRACE and TRACE name$: where a stopped or running program stands and
// through which calls it got there.
//
//   "  The program stopped at", the line of the position;
//   then for every activation of the chain, innermost first:
//   "  within", the PROC/FUNC header enclosing the position last shown
//   (when there is one), "  which is called at", the line of the call.
// A program line is written as its four-digit number, one blank, the
// listed text and a line end. As a statement of a running program TRACE
// uses the present position and frames; from an immediate line, the
// continue position and frames kept at the last stop. TRACE name$ writes
// into the file name$ (default extension DAT), closed again at the end or
// by an error; a console device name means the screen.
#pragma once

namespace quelm {

void install_trace_handlers();

}  // namespace quelm
