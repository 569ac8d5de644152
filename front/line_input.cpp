/*
 * Collects command lines from a byte stream through a buffer of 4096 bytes. read_line starts from
 * the text that offer or offer_row left in line_, which counts for one call only, and adds bytes
 * until CR, LF or the end of the input. It then drops trailing blanks and puts a CR behind the
 * line. fill fetches the next bytes; an empty read sets ended_, after which the source is not
 * asked again.
 */
#include "front/line_input.h"

#include <algorithm>
#include <cstring>

#include "env/dos/dos.h"

namespace quelm {

namespace {
constexpr uint16_t kBufferSize = 4096;
constexpr uint8_t kCr = 13, kLf = 10, kCtrlZ = 26;
}  // namespace

namespace {
uint16_t read_standard_input(void* self, uint8_t* bytes, uint16_t n) {
  uint16_t count = 0;
  if (static_cast<Dos*>(self)->read(0, bytes, n, count) != 0) return 0;
  return count;
}
}  // namespace

ByteSource standard_input(Dos& dos) { return ByteSource{&dos, read_standard_input}; }

StreamLineInput::StreamLineInput(ByteSource source, bool echoed)
    : source_(source), echoed_(echoed), line_(new uint8_t[kMaxLine + 1]), buffer_(new uint8_t[kBufferSize]) {}

StreamLineInput::~StreamLineInput() = default;

bool StreamLineInput::fill() {
  uint16_t count = source_.read(source_.self, buffer_.get(), kBufferSize);
  if (count == 0) {
    ended_ = true;
    return false;
  }
  at_ = 0;
  filled_ = count;
  return true;
}

void StreamLineInput::offer(const uint8_t* prefix, size_t n) {
  offered_ = uint32_t(std::min<size_t>(n, kMaxLine));
  row_end_ = offered_;
  std::memcpy(line_.get(), prefix, offered_);
}

void StreamLineInput::offer_row(const uint8_t* row, size_t n, size_t cursor) {
  row_end_ = uint32_t(std::min<size_t>(n, kMaxLine));
  offered_ = uint32_t(std::min<size_t>(cursor, row_end_));
  std::memcpy(line_.get(), row, row_end_);
}

LineInput::Result StreamLineInput::read_line() {
  uint32_t n = offered_;
  const uint32_t row_end = row_end_;
  offered_ = 0;
  row_end_ = 0;
  bool too_long = false;
  bool any = false;  // a character or a line end was read
  for (;;) {
    if (ended_ || (at_ >= filled_ && !fill())) break;
    uint8_t c = buffer_[at_++];
    if (skip_lf_) {
      skip_lf_ = false;
      // The flag outlives the call, so the pair may be split between two fills. As `any` stays
      // false, a stream ending in CR LF gives no extra empty line.
      if (c == kLf) continue;
    }
    if (c == kCtrlZ) {
      ended_ = true;
      break;
    }
    any = true;
    if (c == kCr || c == kLf) {
      skip_lf_ = c == kCr;
      goto line;
    }
    if (n < kMaxLine) {
      line_[n++] = c;
    } else {
      too_long = true;
    }
  }
  // The input has ended: a last line without a line end is still a line.
  if (!any) {
    length_ = 0;
    line_[0] = kCr;
    return Result::kEnd;
  }
line:
  // The untouched end of an offered row stays: typing up to 12 in a row of 20 keeps n at 20.
  if (n < row_end) n = row_end;
  while (n > 0 && line_[n - 1] == ' ') --n;
  length_ = n;
  line_[n] = kCr;
  return too_long ? Result::kTooLong : Result::kLine;
}

}  // namespace quelm
