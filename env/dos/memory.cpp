/*
 * Keeps a chain of memory blocks inside the simulated machine's own memory, where the next header
 * sits at the current header's segment plus its size plus one. The walks start at first_ and end
 * at a 'Z' header, at top_ or at a header of neither type, so reset must lay the first header
 * before the other calls. allocate takes and splits free blocks; free and a shrinking resize join
 * free neighbours again through merge_free. Apart from the two bounds, all state is in those
 * headers.
 */
#include "env/dos/memory.h"

namespace quelm {

MemoryArena::Header MemoryArena::read(uint16_t at) const {
  Segment s = machine_.segment(at);
  return Header{at, s.byte(0), s.word(1), s.word(3)};
}

void MemoryArena::write(const Header& h) {
  Segment s = machine_.segment(h.at);
  // Clears the whole paragraph, so bytes 5 to 15 hold zeros and not leftovers of earlier block
  // data.
  s.fill(0, 0, 16);
  s.set_byte(0, h.type);
  s.set_word(1, h.owner);
  s.set_word(3, h.size);
}

void MemoryArena::reset(uint16_t first, uint16_t top) {
  first_ = first;
  top_ = top;
  // The header takes one paragraph: first 1000h and top A000h give a free block of 8FFFh.
  write(Header{first, 'Z', 0, uint16_t(top - first - 1)});
}

bool MemoryArena::find(uint16_t segment, Header& h) const {
  // 32 bits wide, so a step beyond FFFFh ends the loop instead of wrapping round to low memory.
  uint32_t at = first_;
  while (at < top_) {
    h = read(uint16_t(at));
    if (h.type != 'M' && h.type != 'Z') return false;
    if (at + 1 == segment) return true;
    if (h.type == 'Z') return false;
    at += uint32_t(h.size) + 1;
  }
  return false;
}

void MemoryArena::merge_free() {
  uint32_t at = first_;
  while (at < top_) {
    Header h = read(uint16_t(at));
    if (h.type != 'M') return;  // the last block, or headers that are no longer intact
    uint32_t next_at = at + uint32_t(h.size) + 1;
    if (next_at >= top_) return;
    Header next = read(uint16_t(next_at));
    if (next.type != 'M' && next.type != 'Z') return;
    uint32_t merged = uint32_t(h.size) + next.size + 1;
    // The swallowed header counts too: free blocks of 4 and 6 make one of 11. at stays put, so the
    // joined block is tried against its next neighbour as well.
    if (h.owner == 0 && next.owner == 0 && merged <= 0xFFFF && next_at + next.size + 1 <= top_) {
      h.size = uint16_t(merged);
      h.type = next.type;
      write(h);
      continue;
    }
    at = next_at;
  }
}

uint16_t MemoryArena::allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
  largest = 0;
  uint32_t at = first_;
  while (at < top_) {
    Header h = read(uint16_t(at));
    if (h.type != 'M' && h.type != 'Z') return dos_error::kArenaTrashed;
    if (h.owner == 0) {
      if (h.size >= paragraphs) {
        // A block of 11 asked for 10 leaves a rest of size 0, a bare header that keeps the chain
        // connected.
        if (h.size > paragraphs) {
          // Split: the rest becomes a free block behind the new one.
          Header rest{uint16_t(at + paragraphs + 1), h.type, 0, uint16_t(h.size - paragraphs - 1)};
          write(rest);
          h.type = 'M';
        }
        h.owner = kOwner;
        h.size = paragraphs;
        write(h);
        segment = uint16_t(at + 1);
        return 0;
      }
      if (h.size > largest) largest = h.size;
    }
    if (h.type == 'Z') break;
    at += uint32_t(h.size) + 1;
  }
  return dos_error::kInsufficientMemory;
}

uint16_t MemoryArena::free(uint16_t segment) {
  Header h;
  if (!find(segment, h) || h.owner == 0) return dos_error::kInvalidBlock;
  h.owner = 0;
  write(h);
  merge_free();
  return 0;
}

uint16_t MemoryArena::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  Header h;
  largest = 0;
  if (!find(segment, h) || h.owner == 0) return dos_error::kInvalidBlock;
  if (paragraphs <= h.size) {
    if (paragraphs < h.size) {
      Header rest{uint16_t(h.at + paragraphs + 1), h.type, 0, uint16_t(h.size - paragraphs - 1)};
      write(rest);
      h.type = 'M';
      h.size = paragraphs;
      write(h);
      merge_free();
    }
    return 0;
  }
  // Growing: only into a free block that follows directly.
  uint32_t available = h.size;
  if (h.type == 'M') {
    Header next = read(uint16_t(h.at + h.size + 1));
    // The neighbour's header becomes usable as well: 4 paragraphs before a free 6 can grow to 11.
    if (next.owner == 0 && (next.type == 'M' || next.type == 'Z')) available += uint32_t(next.size) + 1;
    if (available >= paragraphs) {
      uint32_t spare = available - paragraphs;
      uint8_t last_type = next.type;
      // One spare paragraph becomes the new header: growing to 8 out of 11 leaves a free block of
      // 2.
      if (spare > 0) {
        write(Header{uint16_t(h.at + paragraphs + 1), last_type, 0, uint16_t(spare - 1)});
        h.type = 'M';
      } else {
        h.type = last_type;
      }
      h.size = paragraphs;
      write(h);
      return 0;
    }
  }
  largest = uint16_t(available);
  return dos_error::kInsufficientMemory;
}

uint16_t MemoryArena::largest_free() const {
  uint16_t largest = 0;
  uint32_t at = first_;
  while (at < top_) {
    Header h = read(uint16_t(at));
    if (h.type != 'M' && h.type != 'Z') break;
    if (h.owner == 0 && h.size > largest) largest = h.size;
    if (h.type == 'Z') break;
    at += uint32_t(h.size) + 1;
  }
  return largest;
}

uint16_t MemoryArena::block_size(uint16_t segment) const {
  Header h;
  if (!find(segment, h) || h.owner == 0) return 0;
  return h.size;
}

}  // namespace quelm
