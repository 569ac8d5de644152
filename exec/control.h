// Control structures at run time: IF/ELIF/ELSE, WHILE, REPEAT, LOOP, EXIT,
// FOR/NEXT, CASE/WHEN/OTHERWISE, labels and GOTO, and the one-line forms.
// Every jump is one load of a link that the structure scan wrote.
//
// FOR frame (control stack):
//   +0  link (16)        previous current frame
//   +2  type (8)         0 while its values are computed or when the loop is
//                        not entered; 1 once the control variable is bound
//   +3  saved kind (8)   the control variable's binding before the loop
//   +4  saved pointer (16)
//   +6  name record (16)
//   +8  value            8 bytes (real) or 4 (integer)
//       limit            8 or 4; an integer loop with positive step keeps
//                        the limit + 1
//       step             8 or 4
// 32 bytes for a real loop, 20 for an integer loop. While the loop runs
// the control variable's name points at the value field.
//
// CASE keeps its selector on the operand stack while the WHEN lists are
// tested: a real or integer value followed by a size word 8 or 4, or a
// string value (whose length word is its size).
#pragma once

#include <cstdint>

#include "exec/dispatch.h"

namespace quelm {

namespace for_frame {
inline constexpr uint16_t kLink = 0;
inline constexpr uint16_t kType = 2;
inline constexpr uint16_t kSavedKind = 3;
inline constexpr uint16_t kSavedPointer = 4;
inline constexpr uint16_t kName = 6;
inline constexpr uint16_t kValue = 8;
inline constexpr uint16_t kHeaderSize = 8;
inline constexpr uint16_t kSizeI = 20;
inline constexpr uint16_t kSizeR = 32;
inline constexpr uint8_t kTypeComputing = 0;
inline constexpr uint8_t kTypeBound = 1;
}  // namespace for_frame

// Frame types of the run-time chain.
namespace frame_type {
inline constexpr uint8_t kForComputing = 0;
inline constexpr uint8_t kFor = 1;
inline constexpr uint8_t kIndex = 2;
inline constexpr uint8_t kTrap = 4;
inline constexpr uint8_t kErrorRecord = 5;
inline constexpr uint8_t kCall = 0x0B;
inline constexpr uint8_t kActivation = 0x0C;
inline constexpr uint8_t kPrint = 0x11;
}  // namespace frame_type

// A frame's type byte.
inline uint8_t type_of_frame(uint16_t frame) { return interp.work_base[uint16_t(frame + 2)]; }

// Gives a bound FOR frame's control variable its previous binding back.
void release_for_variable(uint16_t frame);

// discard frames(n): n times the current frame is unlinked (a bound FOR
// frame first gives its control variable back its previous binding); the
// start of the last one becomes the operand stack top and base, which is
// returned. Error 51 when the chain holds fewer than n frames.
uint16_t discard_frames(uint8_t n, uint32_t sp);

void install_control_handlers();

}  // namespace quelm
