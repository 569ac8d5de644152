// PRINT USING over arbitrary pictures (up to 600 characters) and numbers
// from raw 8-byte patterns, on the screen channel.
//
// Input: one control byte (bit 0: an overflow is pending before the first
// number; bit 1: a tight stack limit), a picture length byte pair, the
// picture, then 8 bytes per number.
//
// Properties: the only errors are 2, 8, 13 and 52, each when it is due; the
// text of the picture comes out as it stands; every field printed is exactly
// its width (one wider for a negative number without a sign position), and
// an overflowing field is all "*".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/workspace.h"
#include "env/dos/dos.h"
#include "env/dos/machine.h"
#include "errors/failure.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/print.h"
#include "io/print_using.h"
#include "io/tests/recording_console.h"

namespace {

using namespace quelm;

// A broken property stops the run with the line that found it.
#define check(ok)                                                   \
  do {                                                              \
    if (!(ok)) {                                                    \
      std::fprintf(stderr, "property broken at line %d\n", __LINE__); \
      std::abort();                                                 \
    }                                                               \
  } while (0)

// The picture as the reference reads it.
struct Piece {
  bool field;
  char c;
  unsigned s, i, f;
};

std::vector<Piece> parse(const std::string& p) {
  std::vector<Piece> out;
  size_t k = 0;
  while (k < p.size()) {
    size_t j = k;
    unsigned s = 0;
    if (p[j] == '-' && j + 1 < p.size() && p[j + 1] == '#') {
      s = 1;
      ++j;
    }
    if (p[j] != '#') {
      out.push_back({false, p[k], 0, 0, 0});
      ++k;
      continue;
    }
    unsigned i = 0, f = 0;
    while (j < p.size() && p[j] == '#') ++i, ++j;
    if (j + 1 < p.size() && p[j] == '.' && p[j + 1] == '#') {
      ++j;
      while (j < p.size() && p[j] == '#') ++f, ++j;
    }
    out.push_back({true, 0, s, i, f});
    k = j;
  }
  return out;
}

void check_field(const std::string& out, const Piece& fld, double v) {
  const size_t width = fld.s + fld.i + fld.f + (fld.f > 0 ? 1 : 0);
  if (out.size() == width && out.find_first_not_of('*') == std::string::npos) {
    check(std::fabs(v) + 1 >= std::pow(10.0, double(fld.i)));
    return;
  }
  const bool negative = v < 0;
  check(out.size() == width + (negative && fld.s == 0 ? 1 : 0));
  size_t k = 0;
  if (fld.s == 1 && !negative) check(out[k++] == ' ');
  while (k < out.size() && out[k] == ' ') ++k;
  if (negative) check(out[k++] == '-');
  size_t digits = 0;
  while (k < out.size() && out[k] >= '0' && out[k] <= '9') ++k, ++digits;
  check(digits >= 1);
  if (fld.f > 0) {
    check(k < out.size() && out[k++] == '.');
    for (unsigned d = 0; d < fld.f; ++d, ++k) check(k < out.size() && out[k] >= '0' && out[k] <= '9');
  }
  check(k == out.size());
  check(std::fabs(v) < std::pow(10.0, double(fld.i)) + 1);
}

struct World {
  Machine machine;
  Dos dos{machine};
  test::RecordingConsole console;
  Context ctx;
  World() {
    ctx.machine = &machine;
    ctx.program = machine.segment(0x1000);
    ctx.work = machine.segment(0x2000);
    attach_console_output(dos, console);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 3) return 0;
  const uint8_t control = data[0];
  size_t length = size_t(data[1] | data[2] << 8) % 601;
  data += 3;
  size -= 3;
  if (length > size) length = size;
  const std::string picture(reinterpret_cast<const char*>(data), length);
  data += length;
  size -= length;
  std::vector<double> numbers;
  for (; size >= 8 && numbers.size() < 64; data += 8, size -= 8) {
    double v;
    std::memcpy(&v, data, 8);
    numbers.push_back(v);
  }
  if (numbers.empty()) numbers.push_back(1.0);

  Context& ctx = world.ctx;
  Segment w = ctx.work;
  w.fill(0, 0, 0x10000);
  w.set_word(ws::kWorkspaceTop, 0xFFF0);
  const uint16_t limit = (control & 2) ? uint16_t(ws::kStackAreaStart + 16 + 300) : uint16_t(0xF000);
  w.set_word(ws::kVariableBottom, limit);
  w.set_word(ws::kOperandStackBase, ws::kStackAreaStart);
  w.set_byte(ws::kZoneWidth, 1);
  w.set_word(ws::kDigits, 15);
  init_channels(w, false, false);
  world.console.text.clear();
  world.console.pos = {};

  const std::vector<Piece> pieces = parse(picture);
  bool oversized = false, any_field = false;
  for (const Piece& p : pieces)
    if (p.field) {
      any_field = true;
      if (p.i > 255 || p.f > 255) oversized = true;
    }

  uint16_t top = print_open(ctx, ws::kStackAreaStart);
  std::memcpy(w.bytes(top), picture.data(), picture.size());
  w.set_word(uint16_t(top + picture.size()), uint16_t(picture.size()));
  const bool fits = uint32_t(top) + 7 + picture.size() < limit;
  try {
    top = print_using_start(ctx, uint16_t(top + picture.size() + 2));
  } catch (const Failure& e) {
    check(e.number == 52 && !fits);
    return 0;
  }
  check(fits);
  if (control & 1) w.set_byte(ws::kPendingError, 2);

  size_t next = pieces.size();  // the pending field's index; size() = none
  for (size_t n = 0; n < numbers.size(); ++n) {
    const double v = numbers[n];
    const bool last = n + 1 == numbers.size();
    const size_t before = world.console.text.size();
    w.set_real(top, v);
    top = uint16_t(top + 8);
    const bool pending = w.byte(ws::kPendingError) != 0;
    try {
      top = last ? print_using_end(ctx, top) : print_using_item(ctx, top);
    } catch (const Failure& e) {
      if (pending) {
        check(e.number == 2);
      } else if (!std::isfinite(v)) {
        check(e.number == 13);
      } else {
        check(e.number == 8 && (!any_field || oversized));
      }
      return 0;
    }
    check(!pending && std::isfinite(v) && any_field);
    // The expected shape: text up to the field, the field, text up to the next.
    size_t k = next;
    std::string expect_text;
    if (k == pieces.size()) {
      k = 0;
      while (!pieces[k].field) expect_text.push_back(pieces[k++].c);
    }
    const std::string out = world.console.text.substr(before);
    check(out.compare(0, expect_text.size(), expect_text) == 0);
    size_t after = k + 1;
    std::string tail;
    while (after < pieces.size() && !pieces[after].field) tail.push_back(pieces[after++].c);
    check(out.size() >= expect_text.size() + tail.size());
    check(out.compare(out.size() - tail.size(), tail.size(), tail) == 0);
    const auto big = [](const Piece& p) { return p.i > 255 || p.f > 255; };
    check(!big(pieces[k]) && (after == pieces.size() || !big(pieces[after])));
    check_field(out.substr(expect_text.size(), out.size() - expect_text.size() - tail.size()), pieces[k], v);
    next = after;
  }
  check(top == current_print_frame(ctx) + print_frame::kSize);
  top = print_end(ctx, top);
  check(top == ws::kStackAreaStart);
  return 0;
}
