// The structure scan: checks the program as a whole before it runs and
// writes into it what makes execution fast.
//
// The scan walks the lines once. A line whose first code is below A5 is not
// looked at; for the others the routine of the first code in a table of 256
// entries runs (front/scan_rows.h); one-line IF, WHILE and FOR lines pass
// their statement on, so that an EXIT, GOTO, RETRY or RETURN there is
// checked like one standing alone. The scan writes links, counts, the names
// and types of ENDPROC, ENDFUNC and NEXT and the code changes D8/D9,
// E2/E3/E4, DD/DE/E0/E1, CF/D5, D0/D6, BA/BB/BC, never a record length. It
// binds global procedures, functions and labels to cells of the variable
// area, links the local definitions of procedure bodies into their chains
// and keeps a DATA chain per CLOSED body; at the end the DATA pointer is
// set to the first item of the main chain. During the scan the interaction
// mode is 3; the scan's frames never join the run-time chain of frames.
//
// Errors leave as a Failure whose offset is a code of the line being
// scanned (the last line for "... missing"): structure and name errors as
// 255 with the text in the message buffer, 51 (reported with clear) for a
// record that cannot be walked, 52 (reported with clear) when a frame or a
// cell does not fit.
#pragma once

#include "core/context.h"

namespace quelm {

void structure_scan(Context& ctx);

}  // namespace quelm
