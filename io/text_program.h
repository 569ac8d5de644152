// Text program files: what LIST and DISPLAY write to a file and what ENTER
// and MERGE read back, one listed line per text line, CR LF each.
//
//   LIST     the number in four digits, 1 + 2 x d blanks, the listed text
//   DISPLAY  2 x d blanks, the listed text
//
// d is the depth the indentation walk finds from the first line of the
// program. Rows are written whole, trailing blanks included.
//
// Reading cuts the file, taken in blocks of 40 bytes, into lines: a CR ends
// a line; an LF directly behind a CR belongs to it, any other LF ends a line
// too (files made on this host); a Ctrl-Z ends the line it stands in;
// characters past the 254th of a line are dropped. When nothing at all was
// read for a line before the end of the file or a Ctrl-Z, reading stops.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "errors/failure.h"

namespace quelm {

class Dos;
class Lister;

inline constexpr uint16_t kTextBlock = 40;
inline constexpr uint16_t kMaxTextLine = 254;

// LIST or DISPLAY (the command fields say which lines and whether numbered)
// into the open handle. A write failure raises its translated DOS error, a
// short write 224. A break request ends the listing after a line.
void list_to_handle(Context& ctx, Lister& lister, Dos& dos, uint16_t handle);

// The lines of a text file, cut as above.
class TextLineReader {
 public:
  TextLineReader(Dos& dos, uint16_t handle) : dos_(dos), handle_(handle) {}
  // The next line into `line` (kMaxTextLine bytes and room for the CR that
  // follows them); false when reading stops.
  bool next(uint8_t* line, uint16_t& length);

 private:
  bool fill();
  Dos& dos_;
  uint16_t handle_;
  uint8_t block_[kTextBlock];
  uint16_t at_ = 0, filled_ = 0;
  bool ended_ = false;
  bool after_cr_ = false;
};

// How ENTER and MERGE meet the user.
struct TextEntryHost {
  void* self = nullptr;
  // A line the syntax check refused: show it and its message and get a
  // correction into `text` (room for kMaxTextLine characters and the CR)
  // and `length`. Null: the reading ends at a refused line.
  enum class Correction : uint8_t { kCorrected, kSkip, kStop };
  Correction (*correct)(void* self, uint8_t* text, uint16_t& length, const Failure& failure) = nullptr;
  // Message 111 "Line numbers will exceed 9999" as a line of its own.
  void (*numbers_exceeded)(void* self) = nullptr;
};

// ENTER (numbering 2, lines under their own numbers, default start 1, step
// 1) and MERGE (numbering 1, every line under start, start + step, ...):
// the line entry for each line of the reader until it stops, the next
// number reaches 10000 (message 111) or a break is requested. A line that
// does not fit raises 14 with clear.
void enter_text(Context& ctx, TextLineReader& reader, uint8_t numbering, uint16_t start, uint16_t step,
                const TextEntryHost& host);

}  // namespace quelm
