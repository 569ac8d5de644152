// format real and list real on arbitrary bit patterns and digit counts: at
// most 25 characters, and the text reads back: at P = 17 and in the listed
// form to the same double (any finite real with a non-zero exponent field).
// The first 8 bytes are the real, the ninth the digit count and the listing
// switch.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exec/real/number.h"
#include "exec/real/real.h"

namespace {

using namespace quelm;

void check(bool ok) {
  if (!ok) std::abort();
}

// The value of a formatted text; rounded to fewer digits the largest reals
// read back as an overflow.
double read_back(const char* text, size_t n) {
  size_t sign = text[0] == '-' ? 1 : 0;
  NumberRead r = read_number(reinterpret_cast<const uint8_t*>(text) + sign, n - sign);
  check((r.status == 0 || r.value_overflow) && r.end == n - sign);
  double v = r.kind == NumberKind::kInteger ? double(r.integer) : r.real;
  return sign != 0 ? -v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  uint64_t b;
  std::memcpy(&b, data, 8);
  int digits = int(data[8] % 20);
  double x = real_bits::from_bits(b);
  char out[kFormatCapacity];
  size_t n = format_real(x, digits, (data[8] & 0x80) != 0, out);
  check(n >= 1 && n <= kFormatCapacity);
  unsigned field = real_bits::exponent_field(x);
  if (field == 0 || field == 0x7FF) return 0;
  read_back(out, n);
  n = format_real(x, 17, false, out);
  check(real_bits::bits(read_back(out, n)) == b);
  n = list_real(x, out);
  check(n <= kFormatCapacity && real_bits::bits(read_back(out, n)) == b);
  return 0;
}
