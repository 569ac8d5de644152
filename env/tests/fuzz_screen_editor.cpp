// Arbitrary keys to the screen editor on a simulated screen, as command
// lines and as input fields in turn: the row links stay consistent, the
// cursor stays in the window, a taken line stays within the line buffer and
// a field's text within its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "env/bios.h"
#include "env/screen_driver.h"
#include "env/screen_editor.h"

namespace {

struct Keys {
  const uint8_t* data;
  size_t size, at;
};

int next_key(void* self, bool) {
  Keys& k = *static_cast<Keys*>(self);
  if (k.at >= k.size) return -1;
  return k.data[k.at++];
}

void check(quelm::ScreenDriver& d) {
  const quelm::ScreenWindow w = d.window();
  if (d.row() < w.top || d.row() > w.bottom || d.column() < w.left || d.column() > w.right) std::abort();
  for (int r = w.top; r <= w.bottom; ++r) {
    const int count = d.link(r) & 0xFF, pos = d.link(r) >> 8;
    if (count < 1 || pos >= count) std::abort();
    if (pos > 0 && (r == w.top || (d.link(r - 1) & 0xFF) != count || (d.link(r - 1) >> 8) != pos - 1)) std::abort();
    if (d.line_first_row(r) < w.top || d.line_last_row(r) > w.bottom) std::abort();
    if (d.left_limit(r) < w.left || d.left_limit(r) > w.right) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quelm::Machine machine;
  quelm::Bios bios(machine, nullptr);
  quelm::ScreenDriver d(machine, bios);
  d.start();
  d.configure(0x13);
  d.clear_window();
  quelm::ScreenEditor e(d, nullptr);
  Keys keys{data, size, 0};
  e.set_key_source({&keys, next_key});
  e.update_key_line();
  bool field = false;
  while (keys.at < keys.size) {
    if (field) {
      static uint8_t out[quelm::LineInput::kMaxLine + 1];
      uint16_t n = 0;
      const uint16_t max = uint16_t(keys.data[keys.at++] % 20);
      e.read_field(max == 19 ? quelm::kNoLength : max, out, n);
      if (n > (max == 19 ? quelm::LineInput::kMaxLine : max)) std::abort();
      if (d.in_field()) std::abort();
    } else if (e.read_line() == quelm::LineInput::Result::kLine) {
      if (e.length() > quelm::LineInput::kMaxLine || e.text()[e.length()] != '\r') std::abort();
    }
    check(d);
    field = !field;
  }
  return 0;
}
