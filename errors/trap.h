// Error trapping: TRAP, HANDLER, ENDTRAP, RETRY, the REPORT forms, ERR,
// ERRFILE, ERRTEXT$, TRAP ESC-, TRAP ESC+ and ESC, and the trap search of
// raise.
//
// Trap frame (6 bytes, control stack), turned in place into the error
// record when an error is trapped:
//   +0  link (16)
//   +2  type (8)          4 trap frame, 5 error record
//   +3  file number (8)   0; ERRFILE
//   +4  position (16)     the first line of the handler part; the program
//                         position of the error
//   +6  number (16)       ERR                       (error record only)
//   +8  text length (16)  the length of ERRTEXT$    (error record only)
//   +10 text              padded to an even length  (error record only)
// The operand stack of the handler part starts behind the record.
#pragma once

#include <cstdint>

#include "errors/failure.h"
#include "exec/dispatch.h"

namespace quelm {

namespace trap_frame {
inline constexpr uint16_t kFile = 3;
inline constexpr uint16_t kPosition = 4;
inline constexpr uint16_t kNumber = 6;
inline constexpr uint16_t kTextLength = 8;
inline constexpr uint16_t kText = 10;
inline constexpr uint16_t kTrapSize = 6;
}  // namespace trap_frame

// At the run-time error recovery point, for a raised failure: steps 2 and
// 4 to 6 of raise. When an active TRAP takes it, its error record is built
// and `r` is where execution goes on (the first line of the handler part,
// to be started); returns true. Otherwise the failure is made ready for the
// report (its text in the message buffer as number 255, `position` the
// error's position) and false is returned.
bool trap_failure(Failure& f, uint16_t& position, Regs& r);

void install_trap_handlers();

}  // namespace quelm
