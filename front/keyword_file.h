// The check of a keyword file before it replaces the built-in spellings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm {

// True when the bytes hold exactly 181 entries, each of length 1 to 255 with
// all its bytes inside the file, followed by a zero byte; whatever follows
// that zero byte is ignored. A file of 64 KB or more is refused.
bool check_keyword_file(const uint8_t* data, size_t size);

}  // namespace quelm
