// Helpers of the real library's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "exec/real/number.h"
#include "exec/real/real.h"

namespace quelm::test {

inline uint64_t bits(double x) { return real_bits::bits(x); }
inline double real(uint64_t b) { return real_bits::from_bits(b); }

// The value a build expects: the first in quelm, the second in quelm87.
inline uint64_t per_build(uint64_t software, uint64_t coprocessor) {
  return kCoprocessor ? coprocessor : software;
}

inline std::string format(double x, int digits, bool listing = false) {
  char out[kFormatCapacity + 1];
  size_t n = format_real(x, digits, listing, out);
  return std::string(out, n);
}

inline std::string listed(double x) {
  char out[kFormatCapacity + 1];
  size_t n = list_real(x, out);
  return std::string(out, n);
}

inline NumberRead read(const std::string& text, bool integer_only = false) {
  return read_number(reinterpret_cast<const uint8_t*>(text.data()), text.size(), integer_only);
}

inline ValueRead value_of(const std::string& text) {
  return val(reinterpret_cast<const uint8_t*>(text.data()), text.size(), kEnglishNumberWords);
}

// A deterministic stream of 64-bit patterns.
struct Random {
  uint64_t state;
  uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A finite double with a non-zero exponent field.
  double normal() {
    for (;;) {
      uint64_t b = next();
      unsigned field = unsigned(b >> 52) & 0x7FF;
      if (field != 0 && field != 0x7FF) return real(b);
    }
  }
};

}  // namespace quelm::test
