// A fixed-capacity unsigned big integer for the exact decimal conversions of
// far exponents and long digit strings. Lives on the stack; no allocation.
//
// The capacity covers the largest operand the conversions form: 800 decimal
// digits scaled by 2^1076, or a 54-bit mantissa scaled by 10^1130 (about
// 3800 bits either way). Only the limbs below size_ are ever read, so a new
// number costs nothing beyond its own limbs.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace quelm::real_detail {

class BigInt {
 public:
  static constexpr size_t kLimbs = 130;  // 4160 bits

  BigInt() = default;
  explicit BigInt(uint64_t v) { assign(v); }

  void assign(uint64_t v) {
    limb_[0] = uint32_t(v);
    limb_[1] = uint32_t(v >> 32);
    size_ = limb_[1] != 0 ? 2 : limb_[0] != 0 ? 1 : 0;
  }

  // this = this * m + add
  void multiply_add(uint32_t m, uint32_t add) {
    uint64_t carry = add;
    for (size_t i = 0; i < size_; ++i) {
      uint64_t p = uint64_t(limb_[i]) * m + carry;
      limb_[i] = uint32_t(p);
      carry = p >> 32;
    }
    if (carry != 0) {
      assert(size_ < kLimbs);
      limb_[size_++] = uint32_t(carry);
    }
  }

  void multiply_pow10(unsigned n) {
    while (n >= 9) {
      multiply_add(1000000000u, 0);
      n -= 9;
    }
    if (n != 0) multiply_add(kSmallPow10[n], 0);
  }

  void multiply_pow5(unsigned n) {
    while (n >= 13) {
      multiply_add(1220703125u, 0);  // 5^13
      n -= 13;
    }
    uint32_t m = 1;
    while (n-- != 0) m *= 5;
    if (m != 1) multiply_add(m, 0);
  }

  void shift_left(unsigned n) {
    if (size_ == 0) return;
    size_t words = n / 32;
    unsigned bitsn = n % 32;
    assert(size_ + words < kLimbs);
    if (bitsn != 0) {
      limb_[size_] = 0;
      for (size_t i = size_; i > 0; --i) limb_[i] = (limb_[i] << bitsn) | (limb_[i - 1] >> (32 - bitsn));
      limb_[0] <<= bitsn;
      ++size_;
    }
    if (words != 0) {
      for (size_t i = size_; i > 0; --i) limb_[i - 1 + words] = limb_[i - 1];
      for (size_t i = 0; i < words; ++i) limb_[i] = 0;
      size_ += words;
    }
    trim();
  }

  // this = floor(this / 2^n)
  void shift_right(unsigned n) {
    size_t words = n / 32;
    unsigned bitsn = n % 32;
    if (words >= size_) {
      size_ = 0;
      return;
    }
    for (size_t i = 0; i + words < size_; ++i) limb_[i] = limb_[i + words];
    size_ -= words;
    if (bitsn != 0) {
      for (size_t i = 0; i + 1 < size_; ++i) limb_[i] = (limb_[i] >> bitsn) | (limb_[i + 1] << (32 - bitsn));
      limb_[size_ - 1] >>= bitsn;
    }
    trim();
  }

  // this = floor(this / d); returns the remainder.
  uint32_t divide_small(uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = size_; i > 0; --i) {
      uint64_t cur = (rem << 32) | limb_[i - 1];
      limb_[i - 1] = uint32_t(cur / d);
      rem = cur % d;
    }
    trim();
    return uint32_t(rem);
  }

  // this = floor(this / 10^n)
  void divide_pow10(unsigned n) {
    while (n >= 9 && size_ != 0) {
      divide_small(1000000000u);
      n -= 9;
    }
    if (n != 0) divide_small(kSmallPow10[n]);
  }

  // The value when it is below 2^64 (the low 64 bits otherwise).
  uint64_t low64() const {
    return size_ == 0 ? 0 : size_ == 1 ? limb_[0] : (uint64_t(limb_[1]) << 32) | limb_[0];
  }

  // True when the value is 2^64 or more.
  bool above64() const { return size_ > 2; }

  friend int compare(const BigInt& a, const BigInt& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (size_t i = a.size_; i > 0; --i)
      if (a.limb_[i - 1] != b.limb_[i - 1]) return a.limb_[i - 1] < b.limb_[i - 1] ? -1 : 1;
    return 0;
  }

 private:
  static constexpr uint32_t kSmallPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

  void trim() {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }
  uint32_t limb_[kLimbs + 1];
  size_t size_ = 0;
};

}  // namespace quelm::real_detail
