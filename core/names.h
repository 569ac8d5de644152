// The name table: one record per identifier of the program, in order of
// first appearance, closed by a zero byte, directly behind the end record.
//
//   length (name length + 4), kind, value pointer (16), name bytes
//
// A name reference is the offset of the kind byte from the name table start,
// so the first name is 1. name table start + reference is the "name record
// address" that save records, call slots and FOR frames hold.
//
// The table stores the bytes it is given: callers pass the lower-case
// spelling without a type suffix, so x, x# and x$ are one record. Records
// are never removed while the program exists; NEW and LOAD replace the table.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/program.h"

namespace quelm {

inline constexpr uint16_t kMaxNameLength = 251;  // the length byte holds n + 4

// Binding kinds (the kind byte of a name record).
namespace kind {
inline constexpr uint8_t kUnbound = 0x00;
inline constexpr uint8_t kReal = 0x04;
inline constexpr uint8_t kInteger = 0x05;
inline constexpr uint8_t kString = 0x06;
inline constexpr uint8_t kArrayR = 0x08;
inline constexpr uint8_t kArrayI = 0x09;
inline constexpr uint8_t kArrayS = 0x0A;
inline constexpr uint8_t kProcedure = 0x0C;  // 2-byte cell: the PROC header line
inline constexpr uint8_t kFunctionR = 0x10;  // 2-byte cell: the FUNC header line
inline constexpr uint8_t kFunctionI = 0x11;
inline constexpr uint8_t kFunctionS = 0x12;
inline constexpr uint8_t kLabel = 0x14;  // 2-byte cell: the line after the label line
inline constexpr uint8_t kPackage = 0x18;
inline constexpr uint8_t kPackageProcedure = 0x1C;  // 4-byte cell: the package's entry
inline constexpr uint8_t kPackageFunctionR = 0x20;
inline constexpr uint8_t kPackageFunctionI = 0x21;
inline constexpr uint8_t kPackageFunctionS = 0x22;
// Added to a kind: the object is reached by reference; the value pointer
// addresses a 2-byte cell holding the object's address.
inline constexpr uint8_t kByReference = 0x80;
}  // namespace kind

// Offsets inside a name record, from its kind byte (the record address).
namespace name_record {
inline constexpr uint16_t kLength = uint16_t(-1);
inline constexpr uint16_t kKind = 0;
inline constexpr uint16_t kPointer = 1;
inline constexpr uint16_t kText = 3;
}  // namespace name_record

// The name record address (of the kind byte) of reference `ref`.
inline uint16_t name_address(const Context& ctx, uint16_t ref) { return uint16_t(name_table_start(ctx) + ref); }
inline uint8_t name_kind(const Context& ctx, uint16_t ref) { return ctx.program.byte(name_address(ctx, ref)); }
inline uint16_t name_pointer(const Context& ctx, uint16_t ref) {
  return ctx.program.word(uint16_t(name_address(ctx, ref) + name_record::kPointer));
}

struct NameResult {
  uint16_t ref;  // 0 unless status is kDone
  StoreResult status;
};

// Finds the record spelled `name` (length first, then the bytes) or adds one
// with kind 0 and pointer 0 in front of the terminating zero (a name change:
// the name table end moves, no status flag). A name that does not fit gives
// kProgramTooBig (a name of n characters fits exactly when n + 4 is below
// the free space), one longer than 251 bytes kNameTooLong, an empty one
// kBadRecord; the table is unchanged then.
NameResult find_or_add_name(Context& ctx, std::string_view name);

// The reference of `name`, or 0 when the table does not hold it.
uint16_t find_name(const Context& ctx, std::string_view name);

// The spelling of the name with reference `ref` (a view into the program
// segment: valid until the next change of the program or name table).
std::string_view name_text(const Context& ctx, uint16_t ref);

// Every record's kind and value pointer set to 0.
void unbind_all(Context& ctx);

}  // namespace quelm
