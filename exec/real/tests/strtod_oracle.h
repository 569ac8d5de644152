// The value a decimal text must read as, from the host's own conversions:
// quelm87 reads what strtod reads. quelm rounds the exact value to 53 bits
// with ties away from zero and drops what lies below 2^-1022; strtold in the
// two directed roundings shows where the exact value lies, since long double
// holds every point where these rules decide.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/build_config.h"

namespace quelm::test {

inline double strtod_oracle(const std::string& text) {
  double nearest = std::strtod(text.c_str(), nullptr);
  if (kCoprocessor) return nearest;
  std::fesetround(FE_UPWARD);
  long double up = std::strtold(text.c_str(), nullptr);
  std::fesetround(FE_DOWNWARD);
  long double down = std::strtold(text.c_str(), nullptr);
  std::fesetround(FE_TONEAREST);
  double result = nearest;
  if (up == down && (long double)nearest != up) {
    // exactly half way: the neighbour away from zero
    double other = (long double)nearest < up ? std::nextafter(nearest, HUGE_VAL) : std::nextafter(nearest, 0.0);
    if (((long double)nearest + (long double)other) / 2 == up && other > nearest) result = other;
  }
  if (result == 0x1p-1022) {
    // Under 2^-1022 the 53-bit rounding is finer than strtod's: the value
    // reaches 2^-1022 only from 2^-1022 - 2^-1076 up.
    const long double from = 0x1p-1022L - 0x1p-1076L;
    if (down < from) return 0.0;
  }
  return result < 0x1p-1022 ? 0.0 : result;
}

}  // namespace quelm::test
