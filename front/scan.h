// The structure scan: checks the program as a whole before it runs and
// writes into it what makes execution fast.
//
// The scan walks the lines once. A line whose first code is below A5 is not
// looked at; for the others the routine of the first code in a table of 256
// entries runs. The rows present:
//   DATA   (CD)  outside control structures; the line joins the DATA chain:
//                the FC link of the previous DATA line gets the first item
//                of this one, the last FC link stays 0; DATA start is the
//                first item of the first DATA line.
//   label  (CB)  outside procedure bodies: a cell holding the line after,
//                the name bound as kind 14h ("Name already defined" when it
//                is bound already).
// Codes without a row pass unchecked.
//
// Frames of the scan lie on the control stack (a bottom frame of type 0
// first); at the end the bottom frame must be the current one again, and
// the DATA pointer is set to DATA start. During the scan the interaction
// mode is 3. Errors leave as a Failure whose offset is the first code of
// the line being scanned: name errors as 255 with the name and fragment (spelt as the first
// code of that line names it), 52 (reported with clear) when a frame or a
// cell does not fit.
#pragma once

#include "core/context.h"

namespace quelm {

void structure_scan(Context& ctx);

}  // namespace quelm
