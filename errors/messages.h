// The message table: every numbered text of the system and the pieces that
// syntax messages are composed from.
//
// Layout (the same in memory and in a message file; words little-endian):
//   0      word   offset W of section 2 (= bytes up to and including the
//                 terminator of section 1)
//   2      records of section 1: number, length, text; then FFh
//   W      section 2: 65 entries for the syntax codes BFh to FFh, each a
//          count and items: a non-zero byte is a literal, a zero byte and a
//          keyword number stand for that keyword's spelling (two bytes of
//          the count)
//
// The table in force lives in the simulated load image at
// bound_tables().message_table (front/keywords.h: TableSpace); lookups and
// compositions leave their text in the workspace message buffer
// (ws::kMessageBuffer: a length word and 80 text bytes).
//
// This code is shared with the runtime image: it depends on the keyword
// spellings and the letter case, never on the editor or the tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quelm {

// The built-in English table (3188 bytes), the bytes of ENG.MSG.
std::span<const uint8_t> builtin_message_table();

// Table space the built-in table occupies, and any message file of the same
// size once rounded up to 16 bytes.
inline constexpr uint16_t kBuiltinTableSpace = 3200;

// Memory a message file takes in the table space: its size rounded up to 16.
// The keyword table of a keyword file follows at this offset.
inline constexpr uint32_t message_table_space(uint32_t file_size) { return (file_size + 15) & ~uint32_t(15); }

// Message numbers the system uses by name.
namespace msg {
inline constexpr uint8_t kReady = 230;
inline constexpr uint8_t kStopAt = 231;
inline constexpr uint8_t kError = 233;  // the text of every number without a record
inline constexpr uint8_t kBreakAt = 234;
inline constexpr uint8_t kAt = 242;
inline constexpr uint8_t kKeepBuffer = 255;  // look-up leaves the buffer as it is
}  // namespace msg

// Fills the message buffer with the text of n. 255 leaves the buffer as it
// is; a number without a record takes the text of 233, and when there is no
// record for 233 either, the text is empty.
void look_up_message(uint8_t n);

// Empties the message buffer (before a syntax message is composed).
void clear_message_buffer();

// Appends the text of syntax code c to the message buffer, never beyond 80
// characters: BFh-FFh select the section-2 entry c - BFh, AEh selects D6h,
// ADh selects F3h, AFh-B4h select E5h-EAh; any other code is a keyword number
// (1-181; outside that nothing is appended). A keyword appears as its current
// spelling: in capitals ("a"-"z" only) when it begins with a lower-case
// letter, otherwise enclosed in double quotes.
void compose_syntax_code(uint8_t c);

// The text the message buffer holds now.
std::span<const uint8_t> message_text();

// Printing. The console output side supplies these hooks:
//   write              writes bytes at the cursor, no line end added;
//   clear_to_line_end  clears the rest of the screen line (does nothing
//                      when console output is redirected).
struct MessageConsole {
  void* self = nullptr;
  void (*write)(void* self, const uint8_t* bytes, size_t n) = nullptr;
  void (*clear_to_line_end)(void* self) = nullptr;
};
void set_message_console(const MessageConsole& console);

// Looks up n and writes the buffer, without a line end.
void print_message(uint8_t n);

// An error line: print message n, clear to the end of the screen line, then
// the bell (07h) when `bell` holds. `bell` is bit 4 (10h) of the start-up
// switch byte: set by default, cleared by /N. The bell is written on
// redirected output too.
void print_error_line(uint8_t n, bool bell);

}  // namespace quelm
