// Variable storage: the bindings of the name table and the variable area of
// the workspace that they point into.
//
// The variable area grows down from the workspace top; its lowest byte in
// use is the variable area bottom (ws::kVariableBottom). Every allocation
// takes n bytes from the bottom exactly when bottom - n > the operand stack
// top the caller passes (the interpreter keeps that top in a register), and
// raises 52 "Out of memory" otherwise. A refused operation binds and moves
// nothing.
//
// Layouts in the variable area (ascending addresses):
//   real          8 bytes IEEE double
//   integer       4 bytes two's complement
//   string        maximum length (16), current length (16), characters;
//                 the record rounded up to an even size (44 bytes for the
//                 default maximum 40)
//   array         element block (row-major, the last index fastest; rounded
//                 up to even), then the descriptor the name points at:
//                 data pointer (16), dimension count n (16), n pairs of
//                 lower bound (16, signed) and element count (16)
//                 Elements: real 8, integer 4, string 4 + declared length.
//   cell          2 bytes (procedures, functions, labels: a line address)
//                 or 4 bytes (package routines: a far address)
//   save record   kind (8), pointer (16), name record address (16), previous
//                 save record (16, 0 at the end of the chain); the 9-byte
//                 records of local definitions and IMPORTs add a cell (16)
//                 that the rebound name points at
//
// Scope: a binding is current when its value pointer lies in the window
// [scope low, scope high). At the outermost level the window is
// [0, workspace top), so every binding is current.
//
// Name errors leave as Failure number 255 of kind kReport carrying the name
// reference and the fragment's syntax code (Failure::name, ::fragment); the
// reporter composes the text (the name with the suffix and parentheses of
// the code that met the error, ": ", the fragment).
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/names.h"
#include "core/workspace.h"

namespace quelm {

// Fragments of name errors: syntax codes of the message table's section 2.
namespace fragment {
inline constexpr uint8_t kWrongDimension = 0xBF;
inline constexpr uint8_t kUnknownLabel = 0xC3;
inline constexpr uint8_t kNameAlreadyDefined = 0xC4;
inline constexpr uint8_t kNotALabel = 0xC5;
inline constexpr uint8_t kNotAPackage = 0xC7;
inline constexpr uint8_t kUnknownStatement = 0xF5;  // "Unknown statement or procedure"
inline constexpr uint8_t kNotAProcedure = 0xF6;
inline constexpr uint8_t kUnknownVariable = 0xF7;
inline constexpr uint8_t kWrongType = 0xF8;
inline constexpr uint8_t kWrongFunctionType = 0xF9;
inline constexpr uint8_t kNotArrayNorFunction = 0xFA;
inline constexpr uint8_t kNotSimpleVariable = 0xFB;
inline constexpr uint8_t kUnknownArrayOrFunction = 0xFC;
inline constexpr uint8_t kWrongArrayType = 0xFD;
inline constexpr uint8_t kUnknownPackage = 0xFF;
}  // namespace fragment

inline constexpr uint8_t kErrorOutOfMemory = 52;
inline constexpr uint8_t kErrorNameError = 255;
inline constexpr uint16_t kDefaultStringLength = 40;

// Sizes of the records above.
namespace var {
inline constexpr uint16_t kStringHeader = 4;  // maximum length, current length
inline constexpr uint16_t kSaveRecord = 7;
inline constexpr uint16_t kRebindRecord = 9;  // save record + cell
inline constexpr uint16_t kSaveKind = 0;
inline constexpr uint16_t kSavePointer = 1;
inline constexpr uint16_t kSaveName = 3;
inline constexpr uint16_t kSaveLink = 5;
inline constexpr uint16_t kSaveCell = 7;
inline constexpr uint16_t kDescriptorData = 0;
inline constexpr uint16_t kDescriptorDimensions = 2;
inline constexpr uint16_t kDescriptorPairs = 4;  // pair k at 4 + 4k: lower bound, count
// A call slot (5 bytes): name record address, then a binding (kind, pointer).
inline constexpr uint16_t kSlotName = 0;
inline constexpr uint16_t kSlotBinding = 2;
inline constexpr uint16_t kSlotSize = 5;
}  // namespace var

[[noreturn]] void fail_name(uint16_t ref, uint8_t fragment);
// The same for a name that the code at `spelling` names (an IMPORT item
// checked when the call enters the procedure).
[[noreturn]] void fail_name_spelt_at(uint16_t ref, uint8_t fragment, uint16_t spelling);

// ---------------------------------------------------------------------------
// Access name: the hottest path of the interpreter.

struct Binding {
  uint8_t kind;      // without bit 7; 0 when the name has no binding in this scope
  uint16_t address;  // workspace offset of the value, cell or descriptor
};

// Step 3 of access name, out of line: saves the binding of the name record
// at `record` in a save record at bottom - 7, unbinds the name and returns
// kind 0. 52 when the save record does not fit.
Binding rebind_for_scope(Context& ctx, uint16_t record, uint16_t stack_top);

// The current binding of name reference `ref`. A binding whose pointer lies
// in the scope window is current: its kind and address (for a kind with bit
// 7 set, the kind without it and the word stored at the pointer). Any other
// binding belongs to an outer scope: it is saved and the name becomes
// unbound in this scope (kind 0).
inline Binding access_name(Context& ctx, uint16_t ref, uint16_t stack_top) {
  const Segment& w = ctx.work;
  const Segment& p = ctx.program;
  const uint16_t record = uint16_t(w.word(ws::kNameTableStart) + ref);
  const uint16_t pointer = p.word(uint16_t(record + name_record::kPointer));
  if (pointer >= w.word(ws::kScopeLow) && pointer < w.word(ws::kScopeHigh)) {
    const uint8_t k = p.byte(record);
    if (k & kind::kByReference) return {uint8_t(k & ~kind::kByReference), w.word(pointer)};
    return {k, pointer};
  }
  return rebind_for_scope(ctx, record, stack_top);
}

// Whether `ref` has a binding that belongs to the current scope.
bool bound_in_scope(const Context& ctx, uint16_t ref);

// ---------------------------------------------------------------------------
// Allocation and creation.

// Takes n bytes from the bottom of the variable area and returns their
// offset (the new bottom). 52 unless bottom - n > stack_top.
uint16_t allocate_variable_area(Context& ctx, uint16_t stack_top, uint32_t n);

// Creates a simple variable of kind 4, 5 or 6 (zero, or an empty string of
// maximum length 40) and binds `ref` to it. Returns the value's address.
uint16_t create_variable(Context& ctx, uint16_t ref, uint8_t variable_kind, uint16_t stack_top);

// DIM s$ OF n: an empty string of maximum length n (4 + n rounded up to
// even). "Name already defined" for a name bound in the current scope; 52
// for n above 65535 or no room. Returns the string record's address.
uint16_t dim_string(Context& ctx, uint16_t ref, uint32_t max_length, uint16_t stack_top);

// DIM of an array of kind 8, 9 or 0Ah with `dimensions` bound pairs, read
// from workspace offset `pairs` (pair k at pairs + 4k: lower bound (16,
// signed), element count (16), the layout the descriptor keeps; already
// checked by the DIM codes; they may lie on the popped operand stack at or
// above `stack_top`, where the new block can reach: they are read before
// anything is written). `element_length` is the declared length of a
// string element (ignored for numbers). "Name already defined" for a name
// bound in the current scope; 52 when the element count product or the
// block size exceeds 16 bits, for an element length above 65531, or when
// block and descriptor do not fit. Reals and integers start at 0, strings
// empty with maximum length = element length. Returns the descriptor.
uint16_t dim_array(Context& ctx, uint16_t ref, uint8_t array_kind, uint8_t dimensions, uint16_t pairs,
                   uint32_t element_length, uint16_t stack_top);

// A 2-byte cell holding `value` (a line address), with `ref` bound to it as
// kind `cell_kind` (0Ch, 10h..12h, 14h). Returns the cell.
uint16_t bind_cell(Context& ctx, uint16_t ref, uint8_t cell_kind, uint16_t value, uint16_t stack_top);

// A 4-byte cell holding `far_address`, with `ref` bound to it as a package
// kind (18h, 1Ch, 20h..22h). Returns the cell.
uint16_t bind_package_cell(Context& ctx, uint16_t ref, uint8_t cell_kind, uint32_t far_address,
                           uint16_t stack_top);

// ---------------------------------------------------------------------------
// Binding and rebinding.

inline void bind(Context& ctx, uint16_t ref, uint8_t k, uint16_t pointer) {
  const uint16_t record = name_address(ctx, ref);
  ctx.program.set_byte(record, k);
  ctx.program.set_word(uint16_t(record + name_record::kPointer), pointer);
}

// Exchanges the binding of the name record at `record` (its kind and
// pointer) with the 3 bytes kind, pointer at workspace offset `at`.
void exchange_binding(Context& ctx, uint16_t record, uint16_t at);

// A call slot: the name record address at `slot`, the binding behind it.
inline void exchange_slot(Context& ctx, uint16_t slot) {
  exchange_binding(ctx, ctx.work.word(uint16_t(slot + var::kSlotName)), uint16_t(slot + var::kSlotBinding));
}

// Writes a save record at workspace offset `at` (anywhere: the variable area
// or a frame) for the name record at `record`, links it in front of the
// saved-bindings chain and returns `at`. The binding itself is unchanged.
uint16_t save_binding(Context& ctx, uint16_t at, uint16_t record);

// A 7-byte save record for `record` taken from the variable area.
uint16_t push_save_record(Context& ctx, uint16_t record, uint16_t stack_top);

// A 9-byte record for a local definition or an IMPORT: saves the binding of
// `record`, stores `cell` in the record's cell and binds the name to that
// cell as kind `new_kind`. Returns the record.
uint16_t push_rebinding(Context& ctx, uint16_t record, uint8_t new_kind, uint16_t cell, uint16_t stack_top);

// Undoes the saved-bindings chain newest first, restoring each name's kind
// and pointer exactly, until the record `mark` or link 0; the chain then
// starts at that point. 7- and 9-byte records mix freely.
void undo_bindings(Context& ctx, uint16_t mark);

}  // namespace quelm
