/*
 * Keeps the texts and labels of the keys as packed records in one byte pool, found through an
 * offset for each key. define() drops the old record and appends the new one, remove() closes the
 * gap and corrects the offsets behind it, and label() and text() read straight from the pool.
 * start() and next() hand out a text byte by byte from a pool position, so removing a record also
 * ends the pending text.
 */
#include "env/function_keys.h"

#include <cstring>
#include <string_view>

namespace quelm {

namespace {

// The default texts: \r ends a key that executes its line, \0 + letter is
// an extended key (R Ins, M cursor right, u Ctrl-End); the labels mark such
// keys with 1Bh (a left arrow).
struct Default {
  uint8_t key;
  std::string_view text;
  std::string_view label;
};
using namespace std::string_view_literals;
// The sv suffix covers the whole joined literal and keeps the zeros inside it, where a plain C
// string would end.
#define DIR_KEY(cmd) "\0R" cmd "\"\0M\0M\0M\0M\0M\0M\0M\0M\0M\0M\0M\0M\"\0u"
constexpr Default kDefaults[] = {
    {0, "LIST "sv, "LIST   "sv},
    {1, "RUN\r"sv, "RUN\x1b   "sv},
    {2, "AUTO\r"sv, "AUTO\x1b  "sv},
    {3, "RENUM\r"sv, "RENUM\x1b "sv},
    {4, "DIR\r"sv, "DIR\x1b   "sv},
    {5, "EDIT "sv, "EDIT   "sv},
    {6, "CON\r"sv, "CON\x1b   "sv},
    {7, "LOAD \""sv, "LOAD \" "sv},
    {8, "FIND \""sv, "FIND \" "sv},
    {9, "SELECT OUTPUT \"CON:\"\r"sv, "SEL CON"sv},
    {10, "LIST\r"sv, "LIST\x1b  "sv},
    {11, "SCAN\r"sv, "SCAN\x1b  "sv},
    {12, "DEL "sv, "DEL    "sv},
    {13, "SIZE\r"sv, "SIZE\x1b  "sv},
    {14, "CHDIR \""sv, "CHDIR \""sv},
    {15, "EDIT\r"sv, "EDIT\x1b  "sv},
    {16, "ENTER \""sv, "ENTER \""sv},
    {17, "SAVE \""sv, "SAVE \" "sv},
    {18, "CHANGE \""sv, "CHANGE\""sv},
    {19, "SELECT OUTPUT \"PRN:\"\r"sv, "SEL PRN"sv},
    {20, "LIST \""sv, "LIST \" "sv},
    {21, DIR_KEY("RUN ") "\r"sv, "RUN DIR"sv},
    {22, DIR_KEY("MERGE ") "\r"sv, "MERG DI"sv},
    {23, "MERGE \""sv, "MERGE \""sv},
    {24, "MKDIR \""sv, "MKDIR \""sv},
    {25, DIR_KEY("DELETE ") ""sv, "DEL DIR"sv},
    {26, DIR_KEY("ENTER ") "\r"sv, "ENTR DI"sv},
    {27, DIR_KEY("LOAD ") "\r"sv, "LOAD DI"sv},
    {28, "DELETE \""sv, "DELETE\""sv},
    {29, "SELECT INPUT \""sv, "SEL INP"sv},
};
#undef DIR_KEY

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

void FunctionKeys::restore_defaults() {
  used_ = 0;
  pending_left_ = 0;
  // The offsets must be cleared before the first define(), whose remove() would otherwise follow
  // stale ones.
  for (uint16_t& o : offset_) o = kNone;
  for (const Default& d : kDefaults) define(d.key, bytes(d.text), d.text.size(), bytes(d.label), d.label.size());
  // Alt-F1 to Alt-F10: no text, seven blanks as the label.
}

void FunctionKeys::remove(uint8_t key) {
  if (key >= kKeys || offset_[key] == kNone) return;
  const uint16_t at = offset_[key];
  const uint16_t n = pool_[at];
  // With records of 12, 13 and 10 bytes at 0, 12 and 25, removing the second moves 10 bytes from
  // 25 to 12; used_ falls from 35 to 22 and the offset 25 becomes 12.
  std::memmove(pool_ + at, pool_ + at + n, size_t(used_ - at - n));
  used_ = uint16_t(used_ - n);
  offset_[key] = kNone;
  for (uint16_t& o : offset_)
    if (o != kNone && o > at) o = uint16_t(o - n);
  pending_left_ = 0;
}

bool FunctionKeys::define(uint8_t key, const uint8_t* text, size_t n, const uint8_t* label, size_t label_n) {
  if (key >= kKeys) return false;
  remove(key);
  const size_t size = n + 1 + kLabelLength;
  // The length must fit the record's first byte, so a text holds at most 255 - 8 = 247 bytes.
  if (size > 255 || used_ + size > kPoolSize) return false;
  uint8_t* r = pool_ + used_;
  r[0] = uint8_t(size);
  for (size_t i = 0; i < kLabelLength; ++i) r[1 + i] = i < label_n ? label[i] : uint8_t(' ');
  if (n != 0) std::memcpy(r + 1 + kLabelLength, text, n);
  offset_[key] = used_;
  used_ = uint16_t(used_ + size);
  return true;
}

void FunctionKeys::label(uint8_t key, uint8_t out[kLabelLength]) const {
  if (!defined(key)) {
    std::memset(out, ' ', kLabelLength);
    return;
  }
  std::memcpy(out, pool_ + offset_[key] + 1, kLabelLength);
}

// The pointer leads into the pool and holds only until a record is removed or the defaults are
// restored.
const uint8_t* FunctionKeys::text(uint8_t key, size_t& n) const {
  n = 0;
  if (!defined(key)) return nullptr;
  n = size_t(pool_[offset_[key]] - 1 - kLabelLength);
  return pool_ + offset_[key] + 1 + kLabelLength;
}

int FunctionKeys::key_for_scan(uint8_t scan, bool running) {
  int key = -1;
  if (scan >= 0x3B && scan <= 0x44) key = scan - 0x3B;
  // Shift-F1 (54h) gives 10 and Alt-F10 (71h) gives 39, or 79 while running.
  if (scan >= 0x54 && scan <= 0x71) key = 10 + (scan - 0x54);
  if (key >= 0 && running) key += kRunningOffset;
  return key;
}

void FunctionKeys::start(uint8_t key) {
  size_t n = 0;
  const uint8_t* t = text(key, n);
  pending_left_ = 0;
  if (t == nullptr || n == 0) return;
  pending_at_ = uint16_t(t - pool_);
  pending_left_ = uint16_t(n);
}

int FunctionKeys::next() {
  if (pending_left_ == 0) return -1;
  --pending_left_;
  // Bytes come back as 0 to 255, so the 0 before an extended key differs from the -1 at the end.
  return pool_[pending_at_++];
}

}  // namespace quelm
