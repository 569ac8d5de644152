// Inside the interpreter: the handler groups that fill the tables, and the
// helpers the handler files share.
#pragma once

#include <cstdint>

#include "core/names.h"
#include "core/variables.h"
#include "exec/dispatch.h"
#include "exec/real/number.h"
#include "exec/real/real.h"
#include "exec/stack.h"

namespace quelm {

// Each group installs its codes into primary_handlers / extended_handlers.
void install_run_handlers();
void install_expression_handlers();
void install_assignment_handlers();
void install_builtin_handlers();
void install_print_handlers();
void install_input_handlers();
void install_file_handlers();

// Error numbers of the interpreter.
namespace err {
inline constexpr uint8_t kArgument = 1;
inline constexpr uint8_t kOverflow = 2;
inline constexpr uint8_t kDivisionByZero = 3;
inline constexpr uint8_t kSubstring = 4;
inline constexpr uint8_t kValueOutOfRange = 5;
inline constexpr uint8_t kIllegalBound = 7;
inline constexpr uint8_t kIndexOutOfRange = 10;
inline constexpr uint8_t kWrongDataType = 12;
inline constexpr uint8_t kNonconformant = 19;
inline constexpr uint8_t kTooFewIndices = 55;
inline constexpr uint8_t kAssignFunction = 56;
inline constexpr uint8_t kNotImplemented = 57;
inline constexpr uint8_t kConNotPossible = 58;
inline constexpr uint8_t kModified = 59;
inline constexpr uint8_t kTooManyIndices = 60;
inline constexpr uint8_t kWrongIndexType = 70;
inline constexpr uint8_t kNoDataAtLabel = 80;
inline constexpr uint8_t kProcedureMissing = 108;
inline constexpr uint8_t kEndOfData = 200;
}  // namespace err

// The name operand at the position, which moves behind it.
inline uint16_t name_operand(Regs& r) {
  const uint16_t ref = prog_word(r.pos);
  r.pos = uint16_t(r.pos + 2);
  return ref;
}

// The pending arithmetic error byte, for the real operations.
inline uint8_t& pending() { return pending_byte(interp.work); }
inline void check_real() { check_pending(interp.work); }

// The current binding of name reference `ref`: access name (core/
// variables.h) on the interpreter's segments, the rebinding for an outer
// scope out of line.
inline Binding binding_of(uint16_t ref, uint32_t sp) {
  const uint16_t record = uint16_t(work_word(ws::kNameTableStart) + ref);
  const uint16_t pointer = prog_word(record + name_record::kPointer);
  if (pointer >= work_word(ws::kScopeLow) && pointer < work_word(ws::kScopeHigh)) [[likely]] {
    const uint8_t k = interp.prog_base[record];
    if (k & kind::kByReference) return {uint8_t(k & ~kind::kByReference), work_word(pointer)};
    return {k, pointer};
  }
  return rebind_for_scope(*interp.ctx, record, uint16_t(sp));
}

// The fast path of access name for a code that wants kind `want`: the
// address of the value when the binding is current and of that kind
// (without REF indirection), else 0; the caller takes the full path then.
inline uint16_t direct_binding(uint16_t ref, uint8_t want) {
  const uint16_t record = uint16_t(work_word(ws::kNameTableStart) + ref);
  const uint16_t pointer = prog_word(record + name_record::kPointer);
  if (pointer >= work_word(ws::kScopeLow) && pointer < work_word(ws::kScopeHigh) && interp.prog_base[record] == want)
    [[likely]]
    return pointer;
  return 0;
}

// The same for a name that may also be bound by reference (kind `want` +
// 80h, as a REF parameter is: its cell holds the address of the caller's
// variable), on segment bases the caller holds: the address of the value,
// or 0.
inline uint16_t current_binding(const uint8_t* p, const uint8_t* w, uint16_t ref, uint8_t want) {
  uint16_t table, pointer, low, high;
  __builtin_memcpy(&table, w + ws::kNameTableStart, 2);
  const uint16_t record = uint16_t(table + ref);
  __builtin_memcpy(&pointer, p + uint16_t(record + name_record::kPointer), 2);
  __builtin_memcpy(&low, w + ws::kScopeLow, 2);
  __builtin_memcpy(&high, w + ws::kScopeHigh, 2);
  if (pointer < low || pointer >= high) return 0;
  const uint8_t k = p[record];
  if (k == want) [[likely]]
    return pointer;
  if (k != uint8_t(want | kind::kByReference)) return 0;
  uint16_t object;
  __builtin_memcpy(&object, w + pointer, 2);
  return object;
}

// A string variable's record: maximum length, current length, characters.
inline uint16_t string_max(uint16_t record) { return interp.work.word(record); }
inline uint16_t string_length(uint16_t record) { return interp.work.word(uint16_t(record + 2)); }
inline uint16_t string_chars(uint16_t record) { return uint16_t(record + 4); }

// Stores n characters from workspace offset `from` into the string record,
// cut to its maximum length.
inline void store_string(uint16_t record, uint16_t from, uint16_t n) {
  const uint16_t max = string_max(record);
  if (n > max) n = max;
  interp.work.move(string_chars(record), from, n);
  interp.work.set_word(uint16_t(record + 2), n);
}

// The index frame of array elements (control stack, type 2).
namespace index_frame {
inline constexpr uint16_t kLink = 0;
inline constexpr uint16_t kType = 2;
inline constexpr uint16_t kLeft = 3;     // dimensions left
inline constexpr uint16_t kEntry = 4;    // descriptor entry of the dimension last processed
inline constexpr uint16_t kElement = 6;  // element number so far
inline constexpr uint16_t kData = 8;     // element block
inline constexpr uint16_t kSize = 10;
inline constexpr uint8_t kTypeValue = 2;
}  // namespace index_frame

// Element size of an array whose descriptor is at `descriptor` and kind
// (8, 9, 0Ah) is `array_kind`: 8, 4, or 4 + the declared string length.
inline uint16_t element_size(uint8_t array_kind, uint16_t descriptor) {
  if (array_kind == kind::kArrayR) return 8;
  if (array_kind == kind::kArrayI) return 4;
  return uint16_t(4 + interp.work.word(interp.work.word(descriptor)));
}
// Number of elements of an array.
inline uint32_t element_count(uint16_t descriptor) {
  const uint16_t dims = interp.work.word(uint16_t(descriptor + var::kDescriptorDimensions));
  uint32_t n = 1;
  for (uint16_t d = 0; d < dims; ++d) n *= interp.work.word(uint16_t(descriptor + var::kDescriptorPairs + 4 * d + 2));
  return n;
}

// The assignment targets of references (24..2B, READ, INPUT): the address
// of a plain target whose item ends at `top` (56 for a function result or a
// substring); a string stored into the target item ending at `top` (a
// variable or element cut to its maximum, a substring range cut or filled
// with blanks), returning the stack top below the target item.
uint16_t plain_target(uint16_t top);
uint16_t store_into_target(uint16_t top, uint16_t chars, uint16_t n);

// The whole-array reference on top: its descriptor. A function result in
// its place cannot be assigned (56).
uint16_t array_reference(uint16_t sp);

// Value of a name reference of the given type, for codes that need a
// variable's value (93..95): any failure names the variable.
[[noreturn]] void wrong_kind(uint16_t ref, uint8_t found_kind, uint8_t unbound_fragment);

}  // namespace quelm
