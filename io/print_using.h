// PRINT USING: numbers printed through a picture.
//
// The statement runs inside the print frame of PRINT (io/print.h) and ends
// with PRINT's end codes. While the numbers are printed, the format stays on
// the operand stack directly behind the print frame, preceded by the USING
// state:
//
//   +0  position         16  next character of the format to scan
//   +2  integer digits    8  digit positions before the point of the pending field (0 = none)
//   +3  fraction digits   8  digit positions after the point
//   +4  format end       16  end of the format text
//   +6  sign position     8  1 if the pending field begins with "-"
//   +7  format text          the characters of the format
//
// Output is collected in the 40-byte buffer of the workspace header
// (ws_io::kUsingBuffer) and written to the frame's channel whenever it is
// full and after every number.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

namespace using_state {
inline constexpr uint16_t kPosition = 0;
inline constexpr uint16_t kIntegerDigits = 2;
inline constexpr uint16_t kFractionDigits = 3;
inline constexpr uint16_t kFormatEnd = 4;
inline constexpr uint16_t kSign = 6;
inline constexpr uint16_t kSize = 7;  // the format text follows
}  // namespace using_state

// 01 49: the format string on top (directly behind the print frame) gets
// the state in front of it; no field is pending. Returns the new top (the
// format's end).
uint16_t print_using_start(Context& ctx, uint16_t top);

// 01 4A: prints the real on top through the format (steps 1 to 9) and
// returns the new top. Errors: the pending arithmetic error, 13 for an
// infinity or NaN, 8 for a format without a field or a field part of 256 or
// more "#", and the write errors of PRINT.
uint16_t print_using_item(Context& ctx, uint16_t top);

// 01 4B: prints the last number as 01 4A does, then removes the format and
// the state. Returns the new top (the end of the print frame); the end code
// of PRINT follows.
uint16_t print_using_end(Context& ctx, uint16_t top);

}  // namespace quelm
