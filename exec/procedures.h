// Procedures and functions at run time: calls, parameters, scopes,
// RETURN, EXTERNAL procedures.
//
// A call is a transition of the dispatch loop: the call codes push a frame
// on the control stack and continue at the first line of the body; RETURN
// unlinks it and continues behind the call. Nothing recurses on the host,
// so the depth of calls is bounded by the workspace alone (error 52).
//
// A call takes a few codes over from the loop when they leave nothing
// else to do: the opening of a call and the binding of an argument bind
// the arguments written as integer variables (9A name 12) that follow to
// integer REF and value parameters, and the binding of the last argument
// enters the call when the closing code (17..19, 1D..1F, 23) follows. Each such code is taken over only while
// the handler table holds the handler installed for it here, so a handler
// set in its place later (or a wrapper around it) sees every such code.
// The bytes left in the frame and the name records are the same either
// way; a failure of an entry names the closing code as its position.
//
// Call frame (type 0Bh) while the arguments are evaluated, turned in place
// into the activation frame (type 0Ch) when the procedure is entered:
//   +0  link (16)
//   +2  type (8)
//   +3  call frame: code of the formal parameter the next argument binds to
//       (D7/D8/D9 once all are bound); activation: the call kind, bits 0-1
//       0 plain, 1 CLOSED, 2 EXTERNAL, 3 while nothing is bound yet (an
//       EXTERNAL call before its program is in); bit 7 the caller expects
//       a reference
//   +4  call frame: position in the header's parameter list; activation:
//       the return position
//   +6  call frame: the header line; activation: low byte the distance from
//       the return position to the end of its line, high byte the
//       parameter count
//   +8  call frame: the slot being filled; activation: the first local-
//       definition record (plain, 0 for none) or the saved-bindings field at
//       entry (CLOSED, EXTERNAL)
//   +10 call flags (8): 0 procedure, 1 function
//   +11 slots, 5 bytes per parameter: name record (16), then a binding:
//       kind (8), address (16). Before entry the argument's binding; after
//       entry the parameter name's previous binding.
// The argument values follow the slots (value parameters hold their value,
// REF parameters the 4-byte reference), then:
//   plain    one 8-byte record per local definition: more-follow byte, the
//            name's previous kind (8) and pointer (16), name record (16),
//            the cell (16) the name now points at
//   CLOSED   17 bytes: previous scope low, scope high, DATA pointer, DATA
//            start (16 each), then a 9-byte save record for the own name
//            (kind, pointer, name record, link 0, cell holding the header
//            line); behind it the 9-byte records of local definitions and
//            IMPORTs, chained through the saved-bindings field
// The operand stack of the body starts behind them.
//
// External context (22 bytes on the control stack, chained from the
// external call chain field), pushed by an EXTERNAL call before the
// program file is read:
//   +0  previous variable area bottom      +2  previous package chain
//   +4  previous source-protected flag     +5  whether a block was allocated
//   +6  previous name table start          +8  previous program segment top
//   +10 previous name table end            +12 previous program segment
//   +14 the block of the loaded program    +16 previous DATA start
//   +18 previous DATA pointer              +20 link to the previous context
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "exec/dispatch.h"

namespace quelm {

namespace call_frame {
inline constexpr uint16_t kLink = 0;
inline constexpr uint16_t kType = 2;
inline constexpr uint16_t kCode = 3;        // next parameter / call kind
inline constexpr uint16_t kPosition = 4;    // parameter list / return position
inline constexpr uint16_t kHeader = 6;      // header line / distance, count
inline constexpr uint16_t kSlotPointer = 8; // slot / records
inline constexpr uint16_t kFlags = 10;
inline constexpr uint16_t kSlots = 11;
inline constexpr uint16_t kSlotSize = 5;
inline constexpr uint16_t kSlotAddress = 3;
inline constexpr uint16_t kClosedExtension = 17;
inline constexpr uint16_t kLocalRecord = 8;
inline constexpr uint8_t kPlain = 0;
inline constexpr uint8_t kClosed = 1;
inline constexpr uint8_t kExternal = 2;
inline constexpr uint8_t kWantsReference = 0x80;
}  // namespace call_frame

namespace external_context {
inline constexpr uint16_t kVariableBottom = 0;
inline constexpr uint16_t kPackageChain = 2;
inline constexpr uint16_t kProtected = 4;
inline constexpr uint16_t kAllocated = 5;
inline constexpr uint16_t kNameStart = 6;
inline constexpr uint16_t kProgramTop = 8;
inline constexpr uint16_t kNameEnd = 10;
inline constexpr uint16_t kSegment = 12;
inline constexpr uint16_t kBlock = 14;
inline constexpr uint16_t kDataStart = 16;
inline constexpr uint16_t kDataPointer = 18;
inline constexpr uint16_t kPrevious = 20;
inline constexpr uint16_t kSize = 22;
}  // namespace external_context

// What the frame at `frame` bound, given back before it is discarded
// (error unwinding, releasing kept frames), without touching the
// registers: a bound FOR frame its control variable; an activation its
// parameters, local definitions, CLOSED scope and EXTERNAL program, as a
// return does; other frames bind nothing.
void release_frame(uint16_t frame);

// Leaves every active EXTERNAL procedure context (RUN, MAIN).
void leave_external_contexts();

// Abandons an EXTERNAL load in progress (the external load flag set):
// the newest context is removed, the caller's program is current again and
// the block of the load is freed. Nothing happens without a load.
void abandon_external_load();

// Reads the program file of an EXTERNAL procedure into a new DOS block
// sized for its program area: records from 876, the end record and the
// name table, names unbound, the program-area check passed. Returns the
// block with its program top and name table bounds, or `error` set (a DOS
// error code or an own number) with no block left allocated; it may also
// raise that error itself.
struct ExternalBlock {
  uint8_t error = 0;
  uint16_t segment = 0;
  uint16_t top = 0;
  uint16_t name_start = 0;
  uint16_t name_end = 0;
  uint8_t protection = 0;  // the low byte of the file's protection word
};
using ExternalLoader = ExternalBlock (*)(Context& ctx, std::span<const uint8_t> name);
void set_external_loader(ExternalLoader loader);

void install_procedure_handlers();
// Notes whether the codes that the call paths bind without a round through
// the loop still have the handlers those paths stand in for (a test may
// install others): each run of the loop calls it first.
void check_call_paths();

}  // namespace quelm
