// The rows of the structure scan: one routine per structure code, and the
// scan's own stack of frames.
//
// The scan frames lie on the control stack area of the workspace, above
// the operand stack base, chained among themselves only: they never join
// the run-time chain of frames (ws::kCurrentFrame), so no run-time walker
// ever meets them. Every frame takes kScanFrameSize bytes:
//   +0  link to the frame below (16)
//   +2  type (8): 0 bottom, 1 PROC/FUNC body, 2 IF, 3 FOR, 4 REPEAT,
//       5 WHILE, 6 CASE, 7 LOOP, 8 TRAP
//   +3  state (8): IF 0/1 (before/after ELSE); CASE 0/1/2 (no WHEN yet, in a
//       WHEN, after OTHERWISE); TRAP 0/1 (guarded part, handler part);
//       PROC the kind (0Ch, 10h..12h, 80h added for CLOSED); FOR the type
//       (0 real, 1 integer)
//   +4  a (16): PROC name reference; IF position of the last THEN code;
//       FOR name reference; REPEAT/LOOP first body line; WHILE the WHILE
//       line; CASE position of the last no-match code; TRAP position of the
//       TRAP's or HANDLER's link
//   +6  b (16): PROC position of the header's skip-link; IF/CASE head of the
//       end chain; FOR/WHILE/REPEAT/LOOP head of the EXIT chain (a FOR's and
//       a WHILE's own link is its first member); TRAP the TRAP line
//   +8  c (16): PROC saved tail of the outer local chain; FOR first body
//       line; CASE selector type (0 real, 1 integer, 2 string)
//   +10 d (16): PROC (CLOSED) saved first DATA line of the outer chain
//   +12 e (16): PROC (CLOSED) saved DATA tail of the outer chain
//   +14 f (16): PROC the header line
//
// Chains: a link slot of a chain holds the position of the next slot of
// the same chain (0 at the end) until the chain is resolved, when every
// slot gets the target line.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

inline constexpr uint16_t kScanFrameSize = 16;

namespace scan_frame {
inline constexpr uint16_t kLink = 0;
inline constexpr uint16_t kType = 2;
inline constexpr uint16_t kState = 3;
inline constexpr uint16_t kA = 4;
inline constexpr uint16_t kB = 6;
inline constexpr uint16_t kC = 8;
inline constexpr uint16_t kD = 10;
inline constexpr uint16_t kE = 12;
inline constexpr uint16_t kF = 14;
inline constexpr uint8_t kBottom = 0;
inline constexpr uint8_t kProc = 1;
inline constexpr uint8_t kIf = 2;
inline constexpr uint8_t kFor = 3;
inline constexpr uint8_t kRepeat = 4;
inline constexpr uint8_t kWhile = 5;
inline constexpr uint8_t kCase = 6;
inline constexpr uint8_t kLoop = 7;
inline constexpr uint8_t kTrap = 8;
}  // namespace scan_frame

struct ScanState {
  Context& ctx;
  uint16_t frame;       // the current scan frame
  uint16_t top;         // first free byte above the scan frames
  uint16_t for_frames;  // open multi-line FOR and TRAP frames
  uint16_t chain_tail;  // the slot the next local definition goes into; 0 outside procedure bodies
  uint16_t data_first;  // first DATA line of the current DATA chain, 0 none
  uint16_t data_tail;   // position of the last DATA line's FC link, 0 none
};

// Pushes the bottom frame at `at` (the operand stack base).
void scan_begin(ScanState& s, uint16_t at);

// The routine of the line's first code; `line` is the record.
void scan_line(ScanState& s, uint16_t line);

// The end of the program: the bottom frame must be the current one, else
// the closer of the open structure is missing (reported at `last_line`).
void scan_end(ScanState& s, uint16_t last_line);

}  // namespace quelm
