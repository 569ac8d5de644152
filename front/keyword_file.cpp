/*
 * Steps over the length-prefixed entries of a candidate keyword table, checking each length
 * against the bytes left.
 */
#include "front/keyword_file.h"

#include "front/keywords.h"

namespace quelm {

bool check_keyword_file(const uint8_t* data, size_t size) {
  if (data == nullptr || size >= 0x10000) return false;
  size_t at = 0;
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    if (at >= size) return false;
    size_t len = data[at];
    // Here at is below size, so the subtraction cannot wrap.
    if (len == 0 || size - at - 1 < len) return false;
    at += 1 + len;
  }
  return at < size && data[at] == 0;
}

}  // namespace quelm
