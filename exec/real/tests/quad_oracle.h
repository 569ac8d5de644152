// An independent oracle for the software rules: the exact result of an
// operation on two doubles in quadruple precision, rounded to 53 bits on its
// first dropped bit (ties away from zero), below 2^-1022 as 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "exec/real/tests/real_test_util.h"

namespace quelm::test {

using quad = __float128;

inline double round_software(quad q) {
  unsigned __int128 b;
  std::memcpy(&b, &q, sizeof b);
  uint64_t sign = uint64_t(b >> 64) & 0x8000000000000000ull;
  int field = int(uint64_t(b >> 112) & 0x7FFF);
  if (field == 0) return 0.0;
  unsigned __int128 fraction = b & (((unsigned __int128)1 << 112) - 1);
  uint64_t m = uint64_t(fraction >> 60) | (uint64_t(1) << 52);
  m += uint64_t(fraction >> 59) & 1;
  int e = field - 16383;
  if (m >> 53) {
    m >>= 1;
    ++e;
  }
  if (e < -1022) return 0.0;
  if (e > 1023) return real(sign | 0x7FF0000000000000ull);
  return real(sign | uint64_t(e + 1023) << 52 | (m & 0x000FFFFFFFFFFFFFull));
}

}  // namespace quelm::test
