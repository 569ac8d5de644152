// DOS-style memory blocks over the conventional memory of the simulated PC.
//
// As in DOS, every block is preceded by a 16-byte arena header (a memory
// control block) in the simulated memory: type 'M' or 'Z' (last), the owner
// (0 = free) and the size in paragraphs. Blocks are handed out first fit;
// freeing merges neighbours. The calls mirror DOS functions 48h, 49h, 4Ah.
#pragma once

#include <cstdint>

#include "env/dos/machine.h"

namespace quelm {

namespace dos_error {
inline constexpr uint16_t kArenaTrashed = 7;
inline constexpr uint16_t kInsufficientMemory = 8;
inline constexpr uint16_t kInvalidBlock = 9;
}  // namespace dos_error

class MemoryArena {
 public:
  // The owner id of the system's own blocks.
  static constexpr uint16_t kOwner = 0x0008;

  explicit MemoryArena(Machine& machine) : machine_(machine) {}

  // Lays a fresh arena over [first, top): one free block whose header is at
  // `first`. Everything previously allocated is forgotten.
  void reset(uint16_t first, uint16_t top = pc::kConventionalTop);

  // 48h: allocate `paragraphs`; on success returns 0 and the block's segment
  // (the paragraph after its header). On failure returns 8 and sets
  // `largest` to the largest free block.
  uint16_t allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
  // 49h: free the block at `segment`.
  uint16_t free(uint16_t segment);
  // 4Ah: resize the block at `segment`; growing into a following free block
  // only. On failure 8 and `largest` = the most the block can have.
  uint16_t resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
  // Largest free block in paragraphs (what 48h with FFFFh reports).
  uint16_t largest_free() const;
  // Size in paragraphs of the allocated block at `segment`, 0 if none.
  uint16_t block_size(uint16_t segment) const;

  uint16_t first() const { return first_; }
  uint16_t top() const { return top_; }

 private:
  Machine& machine_;
  uint16_t first_ = 0;
  uint16_t top_ = 0;

  struct Header {
    uint16_t at;  // segment of the header paragraph
    uint8_t type;
    uint16_t owner;
    uint16_t size;
  };
  Header read(uint16_t at) const;
  void write(const Header& h);
  bool find(uint16_t segment, Header& h) const;
  void merge_free();
};

}  // namespace quelm
