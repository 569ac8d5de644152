// The program-area check: the one guard between program bytes from outside
// (a save file read by LOAD, RUN file and CHAIN, an EXTERNAL procedure file,
// a bound program) and every walker of the system.
//
// The area lies at the program area start (876) of `program`: L1 bytes of
// line records ending with the end record, then L2 - L1 bytes of name table.
// It is accepted exactly when
//   - 876 + L2 does not pass the program segment top `top`;
//   - the records inside the first L1 bytes have lengths 4..255 and numbers
//     strictly ascending within 1..9999 (in the protected form also
//     10001..19999), and the last 5 bytes of L1 are the end record
//     10 27 00 01 02;
//   - the name records, each of length 5 or more, lie wholly inside
//     L1..L2-1, and byte L2-1 is the terminating zero;
//   - each record walks code by code to exactly its end, with no byte FD..FF,
//     no extended code 00, A0..FF; a PROC/FUNC header's parameter count is
//     matched by codes 93..9E followed by a D7, D8 or D9 trailer;
//   - every name operand is the reference of a name record (0 only in
//     ENDPROC/ENDFUNC B9..BC and NEXT C2, C3), every back target lies at or
//     after the record's first code, every skip target at or before its end.
// Links, counts and chain heads are not checked: the structure scan rewrites
// them before any run. What SAVE writes, and the protected form, pass.
//
// The check reads nothing outside [876, 876 + L2) of the segment.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "env/dos/machine.h"

namespace quelm {

bool check_program_area(const Segment& program, uint16_t top, uint16_t l1, uint16_t l2, bool protected_form);

// The check of the program in memory, with L1, L2, the top and the
// protection from the workspace fields.
bool check_program(const Context& ctx);

}  // namespace quelm
