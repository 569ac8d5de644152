// The tokenizer: one line of program text into one line record, checked
// completely in the same pass.
//
// tokenize_line builds the record in the line record buffer of the program
// segment (prog::kLineRecordBuffer: line number, length byte, codes) and, for
// an immediate line, the return record 00 00 05 01 00 behind it. Names are
// entered into the name table as they are scanned (they stay when the line
// is refused); letters of words are lower-cased in the text in place. A
// command line leaves its parameters in the workspace command fields
// (core/workspace.h, ws::kCommandFields ...); nothing else changes.
//
// A refused line comes back as a Failure of kind kSyntax: `number` is the
// error number, or 255 when the message was composed into the workspace
// message buffer (look_up_message(255) keeps it); `offset` is the position
// in the text where the offending token (for a scanner error: the offending
// character) begins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "errors/failure.h"

namespace quelm {

// Line-state bits, as the line left them.
namespace line_state {
inline constexpr uint8_t kComment = 0x01;
inline constexpr uint8_t kImmediate = 0x02;
inline constexpr uint8_t kOneLineOpen = 0x04;
inline constexpr uint8_t kOneLineRepeat = 0x08;
inline constexpr uint8_t kOneLineFor = 0x10;
inline constexpr uint8_t kOneLineWhile = 0x20;
inline constexpr uint8_t kOneLineIf = 0x40;
inline constexpr uint8_t kOneLineLoop = 0x80;
}  // namespace line_state

enum class LineKind : uint8_t {
  kProgramLine,  // a record to store (its number is in the header)
  kImmediate,    // a record to execute, with the return record behind it
  kGreeting,     // GOTO of the greeting constant in a program line: nothing
                 // was coded; the caller shows kGreetingText until the break
                 // key (in stream mode: one screenful) and stores nothing
  kRefused,      // a syntax error: see `failure`
};

// The one constant that GOTO greets instead of jumping.
inline constexpr int32_t kGreetingConstant = 1969072016;
inline constexpr char kGreetingText[] = "Tarnovik  ";

struct LineResult {
  LineKind kind = LineKind::kRefused;
  uint16_t line_number = 0;  // the header's line number
  uint8_t line_state = 0;
  Failure failure{0, FailureKind::kSyntax, 0};
};

// Tokenizes `text` (ended by a CR or by `length`). `text_entry_numbering` is
// 0 in the command loop, 1 for MERGE and 2 for ENTER: while it is not 0,
// command keywords are not recognised and a line without a number is a
// program line keeping the number the caller placed in the record header
// (prog::kLineRecordBuffer) before the call. A text longer than 65535
// characters is refused with 103.
LineResult tokenize_line(Context& ctx, uint8_t* text, size_t length, uint8_t text_entry_numbering = 0);

}  // namespace quelm
