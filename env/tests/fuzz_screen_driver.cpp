// Arbitrary console output, screen functions and input fields on a
// simulated screen: the cursor stays in the window (and the field), every
// row of the window belongs to one whole logical line inside it, and left
// limits stay in the window.
//
// Input: the first byte picks the switch byte; then bytes are output,
// except F0h fn dh dl ch (a screen function) and F1h r1 c1 r2 c2 (an input
// field; F2h ends it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env/bios.h"
#include "env/screen_driver.h"

namespace {

using quelm::ScreenDriver;

void check(ScreenDriver& d) {
  const quelm::ScreenWindow& w = d.window();
  if (w.left > w.right || w.top > w.bottom || w.right >= d.columns() || w.bottom >= d.rows()) std::abort();
  if (d.row() < w.top || d.row() > w.bottom || d.column() < w.left || d.column() > w.right) std::abort();
  for (int r = w.top; r <= w.bottom;) {
    const int count = d.link(r) & 0xFF;
    if (count == 0 || (d.link(r) >> 8) != 0 || r + count - 1 > w.bottom) std::abort();
    for (int k = 0; k < count; ++k) {
      if (d.link(r + k) != uint16_t(count | k << 8)) std::abort();
      if (k > 0 && (d.left_limit(r + k) < w.left || d.left_limit(r + k) > w.right)) std::abort();
    }
    r += count;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  quelm::Machine machine;
  quelm::Bios bios(machine, nullptr);
  ScreenDriver d(machine, bios);
  d.start();
  d.configure(data[0]);
  check(d);
  for (size_t i = 1; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xF0 && i + 4 < size) {
      quelm::Registers r;
      r.ax = uint16_t((data[i + 1] % 33) << 8);
      r.dx = uint16_t(data[i + 2] << 8 | data[i + 3]);
      r.cx = uint16_t(data[i + 4] << 8);
      d.screen_function(r);
      i += 4;
    } else if (b == 0xF1 && i + 4 < size) {
      d.begin_field(data[i + 1], data[i + 2], data[i + 3], data[i + 4]);
      i += 4;
    } else if (b == 0xF2) {
      d.end_field();
    } else {
      d.out(b);
    }
    check(d);
  }
  return 0;
}
