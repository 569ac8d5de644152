// The number readers on arbitrary bytes: no read outside the text, a status
// or a value, and every decimal that is read agrees with the host's strtod
// (quelm87 bit for bit; quelm with exact ties away from zero and values
// below 2^-1022 as 0) and reads back from its own text. The first byte
// selects the integer-only flag.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/real/number.h"
#include "exec/real/real.h"
#include "exec/real/tests/strtod_oracle.h"

namespace {

using namespace quelm;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool integer_only = (data[0] & 1) != 0;
  ++data;
  --size;
  // A copy of exactly the bytes given, so that any read beyond is caught.
  uint8_t* text = new uint8_t[size == 0 ? 1 : size];
  std::memcpy(text, data, size);

  if (size != 0 && (text[0] == '.' || (text[0] >= '0' && text[0] <= '9'))) {
    NumberRead r = read_number(text, size, integer_only);
    check(r.end <= size);
    if (r.status == 0 || r.value_overflow) {
      std::string s(reinterpret_cast<const char*>(text), r.end);
      double expected = test::strtod_oracle(s);
      double value = r.kind == NumberKind::kInteger ? double(r.integer) : r.real;
      check(real_bits::bits(value) == real_bits::bits(expected) || (value == 0 && expected == 0));
      check(r.value_overflow == std::isinf(expected));
      if (r.kind == NumberKind::kInteger) {
        check(s.find_first_of(".eE") == std::string::npos);
      }
      // Round trip: the value written with 17 digits, and in its listed
      // form, reads back to itself.
      unsigned field = real_bits::exponent_field(value);
      if (field != 0 && field != 0x7FF) {
        char out[2][kFormatCapacity];
        size_t length[2] = {format_real(value, 17, false, out[0]), list_real(value, out[1])};
        for (int k = 0; k < 2; ++k) {
          size_t n = length[k];
          NumberRead back = read_number(reinterpret_cast<const uint8_t*>(out[k]), n);
          check(back.status == 0 && back.end == n);
          double again = back.kind == NumberKind::kInteger ? double(back.integer) : back.real;
          check(real_bits::bits(again) == real_bits::bits(value));
        }
      }
    } else {
      check(r.status == kErrConstant || r.status == kErrExponent || r.status == kErrOverflow);
    }
  }
  NumberRead h = read_hex(text, size);
  check(h.end <= size && (h.status == 0 || h.status == kErrConstant));
  NumberRead b = read_binary(text, size);
  check(b.end <= size && (b.status == 0 || b.status == kErrConstant));
  ValueRead v = val(text, size, kEnglishNumberWords);
  check(v.error == 0 || v.error == kErrArgument || v.error == kErrOverflow);
  ValueRead item = read_value(text, size, kEnglishNumberWords);
  check(item.error != 0 || item.end <= size);
  delete[] text;
  return 0;
}
