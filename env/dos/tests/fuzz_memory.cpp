// Fuzz target: the memory blocks under any order of allocate, free and
// resize, and with arena headers that code in the machine has overwritten.
// Each operation is 4 bytes: the operation, a block index, a 16-bit amount.
// While no header has been overwritten, the blocks and their headers always
// cover the arena exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "env/dos/memory.h"

using namespace quelm;

namespace {

constexpr uint16_t kFirst = 0x1000, kTop = 0x1400;

// Walks the headers: true when they are intact and cover [kFirst, kTop).
bool covers(Machine& m) {
  uint32_t at = kFirst;
  for (;;) {
    Segment h = m.segment(uint16_t(at));
    uint8_t type = h.byte(0);
    if (type != 'M' && type != 'Z') return false;
    at += uint32_t(h.word(3)) + 1;
    if (type == 'Z') return at == kTop;
    if (at >= kTop) return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine machine;
  MemoryArena arena(machine);
  arena.reset(kFirst, kTop);
  std::vector<uint16_t> blocks;
  bool damaged = false;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint8_t op = data[i] % 4;
    uint16_t amount = uint16_t(data[i + 2] | data[i + 3] << 8);
    uint16_t pick = blocks.empty() ? uint16_t(amount) : blocks[data[i + 1] % blocks.size()];
    uint16_t segment = 0, largest = 0;
    switch (op) {
      case 0:
        if (arena.allocate(amount % 0x500, segment, largest) == 0) blocks.push_back(segment);
        break;
      case 1:
        arena.free(pick);
        break;
      case 2:
        arena.resize(pick, amount % 0x500, largest);
        break;
      case 3:
        // Code in the machine writes a byte somewhere in the arena.
        machine.segment(kFirst).set_byte(uint16_t(amount % ((kTop - kFirst) * 16)), data[i + 1]);
        damaged = true;
        break;
    }
    arena.largest_free();
    if (!damaged && !covers(machine)) abort();
  }
  return 0;
}
