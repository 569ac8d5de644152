// Number to text.
//
// The eighteen digits of a real are the first eighteen of the exact decimal
// value of |x| (truncated), computed with 128-bit integers, or with the
// big integer for far exponents. Rounding to P digits then looks only at
// digit P + 1, so halves go up and at P = 18 the digits stand truncated.
#include <cstring>

#include "exec/real/bigint.h"
#include "exec/real/number.h"
#include "exec/real/real.h"

namespace quelm {
namespace {

using u128 = unsigned __int128;
using real_detail::BigInt;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

u128 pow10_128(unsigned n) {  // n <= 38
  return n <= 19 ? u128(kPow10[n]) : u128(kPow10[19]) * kPow10[n - 19];
}

// floor(M * 2^E / 10^(k - 17)), saturated to 10^19 when it does not fit in
// 64 bits (the caller then raises k).
uint64_t scaled_digits(uint64_t mantissa, int e2, int k) {
  constexpr uint64_t kTooBig = 10000000000000000000ull;
  int scale = 17 - k;  // multiply by 10^scale
  if (e2 >= 0) {
    if (scale >= 0) {
      if (e2 <= 10 && scale <= 21) {  // x < 2^63, so x * 10^scale < 10^19 * ... checked below
        u128 v = (u128(mantissa) << e2);
        if (scale <= 19 && v < (u128(1) << 64)) {
          u128 p = v * kPow10[scale];
          return p >= kTooBig ? kTooBig : uint64_t(p);
        }
      }
      BigInt n(mantissa);
      n.shift_left(unsigned(e2));
      n.multiply_pow10(unsigned(scale));
      BigInt limit(kTooBig);
      return compare(n, limit) >= 0 ? kTooBig : n.low64();
    }
    unsigned down = unsigned(-scale);
    if (e2 + 53 <= 127 && down <= 38) {
      u128 q = (u128(mantissa) << e2) / pow10_128(down);
      return q >= kTooBig ? kTooBig : uint64_t(q);
    }
    BigInt n(mantissa);
    n.shift_left(unsigned(e2));
    n.divide_pow10(down);
    BigInt limit(kTooBig);
    return compare(n, limit) >= 0 ? kTooBig : n.low64();
  }
  unsigned right = unsigned(-e2);
  if (scale >= 0 && scale <= 21) {
    u128 p = u128(mantissa) * pow10_128(unsigned(scale));
    u128 q = right >= 128 ? 0 : p >> right;
    return q >= kTooBig ? kTooBig : uint64_t(q);
  }
  BigInt n(mantissa);
  if (scale >= 0) {
    n.multiply_pow10(unsigned(scale));
    n.shift_right(right);
  } else {
    // Only reached for values of 10^18 and more, which have e2 >= 0; kept
    // for completeness of the exact formula.
    n.shift_right(right);
    n.divide_pow10(unsigned(-scale));
  }
  BigInt limit(kTooBig);
  return compare(n, limit) >= 0 ? kTooBig : n.low64();
}

char* write_text(char* p, const char* s) {
  size_t n = std::strlen(s);
  std::memcpy(p, s, n);
  return p + n;
}

}  // namespace

size_t format_real(double x, int digits, bool listing, char* out) {
  using namespace real_bits;
  if (digits < 2) digits = 2;
  if (digits > 18) digits = 18;
  uint64_t b = bits(x);
  unsigned field = unsigned(b >> 52) & 0x7FF;
  char* p = out;
  if (field == 0x7FF) {
    if ((b & kFraction) != 0) return size_t(write_text(p, "NaN") - out);
    return size_t(write_text(p, (b & kSign) ? "-INF" : "INF") - out);
  }
  if (field == 0) return size_t(write_text(p, listing ? "0.0" : "0") - out);

  uint64_t mantissa = (b & kFraction) | (kFraction + 1);
  int e2 = int(field) - 1075;
  // k = floor(log10 |x|): estimated from the binary exponent and the top
  // mantissa bits, then confirmed by the digit count.
  double log2x = double(int(field) - 1023) + double(b & kFraction) / double(kFraction + 1) * 0.9;
  int k = int(log2x * 0.30102999566398120 + (log2x < 0 ? -1.0 : 0.0));
  uint64_t d;
  for (;;) {
    d = scaled_digits(mantissa, e2, k);
    if (d >= 1000000000000000000ull) {
      ++k;
    } else if (d < 100000000000000000ull) {
      --k;
    } else {
      break;
    }
  }

  char dig[19];
  for (int i = 17; i >= 0; --i) {
    dig[i] = char('0' + d % 10);
    d /= 10;
  }
  if (digits < 18 && dig[digits] >= '5') {
    int i = digits - 1;
    while (i >= 0 && dig[i] == '9') dig[i--] = '0';
    if (i >= 0) {
      ++dig[i];
    } else {
      dig[0] = '1';
      ++k;
    }
  }
  int s = digits;
  while (s > 1 && dig[s - 1] == '0') --s;

  if (b & kSign) *p++ = '-';
  if (k >= 0 && k <= digits - 1) {
    if (s < k + 1) s = k + 1;
    std::memcpy(p, dig, size_t(k + 1));
    p += k + 1;
    if (s > k + 1) {
      *p++ = '.';
      std::memcpy(p, dig + k + 1, size_t(s - k - 1));
      p += s - k - 1;
    } else if (listing) {
      p = write_text(p, ".0");
    }
  } else if (k >= -4 && k <= -1 && s - 1 - k <= digits) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -k - 1; ++i) *p++ = '0';
    std::memcpy(p, dig, size_t(s));
    p += s;
  } else {
    *p++ = dig[0];
    *p++ = '.';
    if (s > 1) {
      std::memcpy(p, dig + 1, size_t(s - 1));
      p += s - 1;
    } else {
      *p++ = '0';
    }
    *p++ = 'E';
    *p++ = k < 0 ? '-' : '+';
    int a = k < 0 ? -k : k;
    if (a >= 100) *p++ = char('0' + a / 100);
    if (a >= 10) *p++ = char('0' + a / 10 % 10);
    *p++ = char('0' + a % 10);
  }
  return size_t(p - out);
}

size_t format_integer(int32_t value, char* out) {
  char buf[11];
  int n = 0;
  uint32_t u = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  do {
    buf[n++] = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  char* p = out;
  if (value < 0) *p++ = '-';
  while (n > 0) *p++ = buf[--n];
  return size_t(p - out);
}

}  // namespace quelm
