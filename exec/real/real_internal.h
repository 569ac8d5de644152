// Helpers shared by the files of the real library (not part of its interface).
#pragma once

#include <cstdint>

#include "exec/real/real.h"

namespace quelm::real_detail {

inline constexpr uint64_t kHidden = real_bits::kFraction + 1;

// An operand as the arithmetic sees it: in quelm a number whose exponent
// field is 0 counts as 0.
inline double operand(double x) {
  if constexpr (!kCoprocessor) {
    if (real_bits::exponent_field(x) == 0) return 0.0;
  }
  return x;
}

// Only +0 is ever produced.
inline double plus_zero(double r) { return r == 0 ? 0.0 : r; }

// The real m * 2^e (sign: the sign bit alone; 2^52 <= m < 2^53): 0 when it
// lies below 2^-1022, infinite with error 2 above the range.
double assemble(uint64_t sign, uint64_t m, int e, uint8_t& pending);

}  // namespace quelm::real_detail
