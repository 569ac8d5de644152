// Any bytes, split into reads and time-outs as the first bytes say: only
// valid key codes come out and the decoder's state stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env/keyboard.h"

namespace {

void check(void*, const quelm::DecodedKey& k) {
  if (k.brk && k.code != 0) std::abort();
  // A character key carries a byte; an extended key a scan code below 0xA6
  // or one of the enhanced codes, never both halves zero unless break.
  if (!k.brk && k.code == 0) std::abort();
  if ((k.code & 0xFF) == 0 && (k.code >> 8) > 0xA5) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: a split pattern. Bit i set: a read ends after chunk i,
  // and bit 7 a time-out after each read.
  const uint8_t pattern = data[0];
  ++data;
  --size;
  quelm::KeyDecoder decoder;
  size_t at = 0;
  int chunk = 0;
  while (at < size) {
    size_t n = 1 + (pattern >> (chunk % 7) & 1) * 7;
    if (n > size - at) n = size - at;
    decoder.feed(data + at, n, check, nullptr);
    at += n;
    if (pattern & 0x80) decoder.timeout(check, nullptr);
    ++chunk;
  }
  decoder.timeout(check, nullptr);
  if (decoder.pending()) std::abort();
  return 0;
}
