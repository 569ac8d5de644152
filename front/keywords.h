// The keyword table: the spelling of every keyword and symbol, in the order
// that defines the keyword numbers 1 to 181, and the attribute byte of each.
//
// The table lives in the simulated load image. The built-in table is part of
// the image; a keyword file, when one is loaded, sits in the table space
// behind the message table. The workspace field ws::kKeywordTable holds the
// offset (into the image segment) of the table in force, and every reader
// here goes through it. Recognition uses an index over the table in force;
// it is rebuilt whenever that field names another table.
//
// Layout of a table: entries of a length byte (1 to 255) and that many
// lower-case spelling bytes, then one zero byte. The attribute bytes are
// built in and never replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "env/dos/machine.h"

namespace quelm {

inline constexpr unsigned kKeywordCount = 181;

// Keyword numbers the rest of the system names. Entries 172 to 180 stand
// for the token classes besides keywords.
namespace kw {
inline constexpr uint8_t kEndOfLine = 172;
inline constexpr uint8_t kHexConstant = 173;
inline constexpr uint8_t kBinaryConstant = 174;
inline constexpr uint8_t kRealConstant = 175;
inline constexpr uint8_t kIntegerConstant = 176;
inline constexpr uint8_t kStringConstant = 177;
inline constexpr uint8_t kRealName = 178;
inline constexpr uint8_t kIntegerName = 179;
inline constexpr uint8_t kStringName = 180;
}  // namespace kw

// Attribute bits.
namespace kwattr {
inline constexpr uint8_t kNumeric = 0x80;    // can begin a numeric operand
inline constexpr uint8_t kString = 0x40;     // can begin a string operand; a "$" behind it belongs to it
inline constexpr uint8_t kFunction20 = 0x20; // classifies functions; not consulted
inline constexpr uint8_t kFunction10 = 0x10; // classifies functions; not consulted
inline constexpr uint8_t kCommand = 0x08;    // only as the first word of an immediate line
}  // namespace kwattr

// The built-in table's bytes: 181 entries and the zero byte.
inline constexpr size_t kBuiltinKeywordTableSize = 900;
std::span<const uint8_t> builtin_keyword_table();

// Attribute bytes indexed 0 to 181 (0 is the table's zero byte).
std::span<const uint8_t, kKeywordCount + 1> keyword_attribute_table();
inline uint8_t keyword_attributes(unsigned k) {
  return k <= kKeywordCount ? keyword_attribute_table()[k] : 0;
}

// Where the tables are in the simulated machine. Start-up fills this in once
// the load image and the workspace exist (and again whenever either moves):
//   image          the load-image segment holding the built-in keyword table
//                  and the table space;
//   work           the workspace segment (ws::kKeywordTable, the message
//                  buffer);
//   message_table  the offset in `image` of the message table in force.
struct TableSpace {
  Segment image;
  Segment work;
  uint16_t message_table = 0;
};

// Binds the readers to the tables and indexes the keyword table in use.
void bind_tables(const TableSpace& tables);
const TableSpace& bound_tables();

// Rebuilds the index from the table the workspace field names now. Changing
// the field is noticed by itself; this is for new bytes at the same offset.
void reindex_keywords();

// Word (bytes already in lower case) -> keyword number 1..181, 0 when no
// entry is equal; of two equal entries the lower number wins.
uint8_t find_keyword(const uint8_t* word, size_t length);

// The spelling of keyword k in the table in use; empty for a number outside
// 1..181. The bytes stay valid until the table is changed.
std::span<const uint8_t> keyword_spelling(unsigned k);

// The spelling in capitals through the national upper-case map, as the
// lister writes it. `out` must hold 255 bytes; returns the length.
size_t keyword_in_capitals(unsigned k, uint8_t* out);

}  // namespace quelm
