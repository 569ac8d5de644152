// The name table: one record per identifier of the program, in order of
// first appearance, closed by a zero byte.
//
//   length (name length + 4), kind, value pointer (16), name bytes
//
// A name reference is the offset of the kind byte from the name table start,
// so the first name is 1. name table start + reference is the "name record
// address" that save records, call slots and FOR frames hold.
//
// The table stores the bytes it is given: callers pass the lower-case
// spelling without a type suffix, so x, x# and x$ are one record.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/program.h"

namespace quelm {

inline constexpr uint16_t kMaxNameLength = 251;  // the length byte holds n + 4

// Offsets inside a name record, from its kind byte (the record address).
namespace name_record {
inline constexpr uint16_t kLength = uint16_t(-1);
inline constexpr uint16_t kKind = 0;
inline constexpr uint16_t kPointer = 1;
inline constexpr uint16_t kText = 3;
}  // namespace name_record

inline uint16_t name_address(const Context& ctx, uint16_t ref) { return uint16_t(name_table_start(ctx) + ref); }

struct NameResult {
  uint16_t ref;  // 0 unless status is kDone
  StoreResult status;
};

// Finds the record spelled `name` (length first, then the bytes) or adds one
// with kind 0 and pointer 0 in front of the terminating zero. A name that
// does not fit gives kProgramTooBig, one longer than 251 bytes kNameTooLong,
// an empty one kBadRecord; the table is unchanged then.
NameResult find_or_add_name(Context& ctx, std::string_view name);

// The reference of `name`, or 0 when the table does not hold it.
uint16_t find_name(const Context& ctx, std::string_view name);

// The spelling of the name with reference `ref` (a view into the program
// segment: valid until the next change of the program or name table).
std::string_view name_text(const Context& ctx, uint16_t ref);

// Every record's kind and value pointer set to 0.
void unbind_all(Context& ctx);

}  // namespace quelm
