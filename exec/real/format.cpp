// Number to text.
//
// The eighteen digits of a real are the first eighteen of the exact decimal
// value of |x| (truncated), computed with 128-bit integers, or with the big
// integer for far exponents. Rounding to P digits then looks only at digit
// P + 1, so halves go up and at P = 18 the digits stand truncated.
#include <bit>
#include <cstring>

#include "exec/real/bigint.h"
#include "exec/real/number.h"
#include "exec/real/real.h"
#include "exec/real/real_internal.h"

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

constexpr uint64_t kEighteenDigits = kPow10[17];  // the smallest 18-digit number
constexpr uint64_t kTooMany = kPow10[19];

u128 pow10_128(unsigned n) {  // n <= 38
  return n <= 19 ? u128(kPow10[n]) : u128(kPow10[19]) * kPow10[n - 19];
}

uint64_t saturate(u128 v) { return v >= kTooMany ? kTooMany : uint64_t(v); }
uint64_t saturate(const BigInt& n) {
  return n.above64() || n.low64() >= kTooMany ? kTooMany : n.low64();
}

// floor(M * 2^e2 / 10^(k - 17)) for the mantissa M of a real (M < 2^53),
// saturated at 10^19.
uint64_t scaled_digits(uint64_t mantissa, int e2, int k) {
  int scale = 17 - k;  // multiply by 10^scale
  if (e2 >= 0) {
    // x >= 2^52, so k >= 15 and scale <= 2. k is never above the true
    // exponent of x, so scale >= 0 means x < 10^19: e2 <= 11.
    if (scale >= 0) return saturate((u128(mantissa) << e2) * kPow10[scale]);
    unsigned down = unsigned(-scale);
    if (e2 + 53 <= 128 && down <= 38) return saturate((u128(mantissa) << e2) / pow10_128(down));
    BigInt n(mantissa);
    n.shift_left(unsigned(e2));
    n.divide_pow10(down);
    return saturate(n);
  }
  // x < 2^53, so k <= 15 and scale >= 2. k is at least the true exponent
  // less one, so scale <= 22 means x >= 10^-6: e2 >= -72.
  unsigned right = unsigned(-e2);
  if (scale <= 22) return saturate((u128(mantissa) * pow10_128(unsigned(scale))) >> right);
  BigInt n(mantissa);
  n.multiply_pow10(unsigned(scale));
  n.shift_right(right);
  return saturate(n);
}

char* write_text(char* p, const char* s) {
  size_t n = std::strlen(s);
  std::memcpy(p, s, n);
  return p + n;
}

// The first eighteen digits of the exact decimal value of a finite non-zero
// magnitude M * 2^e2, and k = floor(log10 of it).
struct Digits {
  char dig[18];
  int k;
};

Digits exact_digits(uint64_t mantissa, int e2) {
  // From the binary exponent of the leading bit, floor(e * log10 2) is k or
  // k - 1.
  int top = e2 + 63 - std::countl_zero(mantissa);
  Digits r;
  r.k = int((int64_t(top) * 1292913986) >> 32);
  uint64_t d = scaled_digits(mantissa, e2, r.k);
  while (d >= kPow10[18]) {
    if (d < kTooMany) {
      d /= 10;
      ++r.k;
      break;
    }
    ++r.k;
    d = scaled_digits(mantissa, e2, r.k);
  }
  while (d < kEighteenDigits) {
    --r.k;
    d = scaled_digits(mantissa, e2, r.k);
  }
  for (int i = 17; i >= 0; --i) {
    r.dig[i] = char('0' + d % 10);
    d /= 10;
  }
  return r;
}

// The text of the digits rounded to `digits` significant ones: digit P + 1
// decides, 5 or more rounds up.
char* write_number(Digits n, bool negative, int digits, bool listing, char* p) {
  char* dig = n.dig;
  int k = n.k;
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

  if (negative) *p++ = '-';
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
  return p;
}

// The special texts: NaN, INF, -INF, and 0 for any number with a zero
// exponent field. 0 when x is none of these.
size_t write_special(double x, bool listing, char* out) {
  using namespace real_bits;
  uint64_t b = bits(x);
  unsigned field = exponent_field(x);
  if (field == 0x7FF) {
    if ((b & kFraction) != 0) return size_t(write_text(out, "NaN") - out);
    return size_t(write_text(out, (b & kSign) ? "-INF" : "INF") - out);
  }
  if (field == 0) return size_t(write_text(out, listing ? "0.0" : "0") - out);
  return 0;
}

}  // namespace

size_t format_real(double x, int digits, bool listing, char* out) {
  using namespace real_bits;
  if (digits < 2) digits = 2;
  if (digits > 18) digits = 18;
  if (size_t n = write_special(x, listing, out)) return n;
  uint64_t b = bits(x);
  Digits d = exact_digits((b & kFraction) | real_detail::kHidden, int(exponent_field(x)) - 1075);
  return size_t(write_number(d, (b & kSign) != 0, digits, listing, out) - out);
}

size_t list_real(double x, char* out) {
  using namespace real_bits;
  uint64_t b = bits(x);
  unsigned field = exponent_field(x);
  Digits d;
  if (field != 0) {
    if (size_t n = write_special(x, true, out)) return n;
    d = exact_digits((b & kFraction) | real_detail::kHidden, int(field) - 1075);
  } else if ((b & kFraction) != 0 && kCoprocessor) {
    // A subnormal, which quelm87 reads and keeps: its digits, so that the
    // listed constant reads back (the plain format shows any number with a
    // zero exponent field as 0).
    d = exact_digits(b & kFraction, -1074);
  } else {
    return write_special(x, true, out);
  }
  // The magnitude is written and read back; the sign goes in front.
  bool negative = (b & kSign) != 0;
  char* text = out + (negative ? 1 : 0);
  size_t n = 0;
  for (int digits = 15; digits < 17; ++digits) {
    n = size_t(write_number(d, false, digits, true, text) - text);
    NumberRead r = read_number(reinterpret_cast<const uint8_t*>(text), n);
    if (r.kind == NumberKind::kReal && r.status == 0 && (b & ~kSign) == bits(r.real)) break;
    n = 0;
  }
  if (n == 0) n = size_t(write_number(d, false, 17, true, text) - text);
  if (negative) out[0] = '-';
  return n + (negative ? 1 : 0);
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
