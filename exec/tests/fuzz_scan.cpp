// The structure scan over arbitrary program areas: every area the
// program-area check accepts (as LOAD and the EXTERNAL loads check theirs)
// is scanned, twice, without leaving the area, and ends either consistent
// or with a failure. The input is the area itself: L1 bytes of records
// (the last five the end record) and L2 - L1 bytes of name table, L1 given
// by the first two bytes.
#include <cstring>

#include "core/check.h"
#include "errors/failure.h"
#include "exec/tests/world.h"
#include "front/scan.h"

namespace quelm {
namespace {

testing::World& world() {
  static testing::World w;
  return w;
}

}  // namespace
}  // namespace quelm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  if (size < 2) return 0;
  testing::World& w = world();
  Context& ctx = w.ctx;
  const uint16_t l1 = uint16_t(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  const uint16_t top = uint16_t(ctx.work.word(ws::kProgramTop));
  if (size + prog::kProgramArea >= top || l1 > size) return 0;
  clear_program(ctx);
  std::memcpy(ctx.program.bytes(prog::kProgramArea), data, size);
  if (!check_program_area(ctx.program, top, l1, uint16_t(size), false)) return 0;
  ctx.work.set_word(ws::kNameTableStart, uint16_t(prog::kProgramArea + l1));
  ctx.work.set_word(ws::kNameTableEnd, uint16_t(prog::kProgramArea + size));
  for (int pass = 0; pass < 2; ++pass) {
    runtime_clear(ctx);
    try {
      structure_scan(ctx);
    } catch (const Failure&) {
      break;
    }
    // What the scan wrote keeps the area walkable.
    if (!check_program_area(ctx.program, top, l1, uint16_t(size), false)) __builtin_trap();
  }
  return 0;
}
