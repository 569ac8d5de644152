/*
 * Checks a message table byte by byte before it is used, so that later walks by offset meet
 * complete records and entries, and picks a file name out of a setting's value.
 */
#include "errors/message_file.h"

#include "core/workspace.h"
#include "front/keywords.h"

namespace quelm {

namespace {
constexpr unsigned kPieceCount = 65;
}

bool check_message_file(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 3 || size >= 0x10000) return false;
  size_t section2 = size_t(data[0]) | size_t(data[1]) << 8;
  // An offset equal to the size passes here but fails below, where the first entry finds no count
  // byte.
  if (section2 < 3 || section2 > size) return false;

  size_t at = 2;
  for (;;) {
    if (at >= section2) return false;  // no terminator before section 2
    if (data[at] == 0xFF) break;
    if (at + 1 >= section2) return false;
    size_t length = data[at + 1];
    if (length > ws::kMessageCapacity || at + 2 + length > section2) return false;
    at += 2 + length;
  }

  at = section2;
  for (unsigned piece = 0; piece < kPieceCount; ++piece) {
    if (at >= size) return false;
    size_t count = data[at];
    size_t item = at + 1;
    size_t end = item + count;
    if (end > size) return false;
    while (item < end) {
      if (data[item] != 0) {
        ++item;
        continue;
      }
      // A zero as the last counted byte has no keyword number inside its own entry.
      if (item + 1 >= end) return false;
      uint8_t keyword = data[item + 1];
      if (keyword == 0 || keyword > kKeywordCount) return false;
      item += 2;
    }
    at = end;
  }
  return true;
}

std::string_view table_file_name(std::string_view value) {
  // The value " ,A.MSG B" gives "A.MSG"; only blanks and commas give an empty name.
  size_t start = value.find_first_not_of(" ,");
  if (start == std::string_view::npos) return {};
  size_t end = value.find_first_of(" ,", start);
  return value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace quelm
