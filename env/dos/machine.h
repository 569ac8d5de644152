// The simulated PC: one real-mode address space that holds everything the
// system stores (segments, tables, video memory, the BIOS data area).
//
// Every pointer the system keeps is a 16-bit offset into a segment of this
// array, as on the PC. The array is 1 MiB plus 64 KiB, so any segment:offset
// pair, and any value of up to 8 bytes read at it, lies inside the array: no
// program, save file or module can make the host touch memory outside it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quelm {

// A 64 KiB window of the address space starting at a paragraph boundary.
// A Segment is a handle: copying it or calling it const does not protect
// the memory it names. Offsets are 16-bit; reads and writes of up to 8 bytes at any offset stay
// inside the machine (the 64 KiB slack absorbs the top).
class Segment {
 public:
  Segment() = default;
  Segment(uint8_t* base, uint16_t number) : base_(base), number_(number) {}

  uint16_t number() const { return number_; }
  bool valid() const { return base_ != nullptr; }

  uint8_t byte(uint16_t off) const { return base_[off]; }
  void set_byte(uint16_t off, uint8_t v) const { base_[off] = v; }
  uint16_t word(uint16_t off) const { return uint16_t(base_[off] | (base_[uint32_t(off) + 1] << 8)); }
  void set_word(uint16_t off, uint16_t v) const {
    base_[off] = uint8_t(v);
    base_[uint32_t(off) + 1] = uint8_t(v >> 8);
  }
  uint32_t dword(uint16_t off) const {
    uint32_t v;
    std::memcpy(&v, base_ + off, 4);
    return v;  // the host is little-endian, like the PC
  }
  void set_dword(uint16_t off, uint32_t v) const { std::memcpy(base_ + off, &v, 4); }
  int32_t integer(uint16_t off) const { return int32_t(dword(off)); }
  void set_integer(uint16_t off, int32_t v) const { set_dword(off, uint32_t(v)); }
  double real(uint16_t off) const {
    double v;
    std::memcpy(&v, base_ + off, 8);
    return v;
  }
  void set_real(uint16_t off, double v) const { std::memcpy(base_ + off, &v, 8); }
  uint64_t qword(uint16_t off) const {
    uint64_t v;
    std::memcpy(&v, base_ + off, 8);
    return v;
  }
  void set_qword(uint16_t off, uint64_t v) const { std::memcpy(base_ + off, &v, 8); }

  // Raw access for block moves. The caller keeps off + n within the
  // segment's 64 KiB (n <= 65536 - off); the machine's slack covers small
  // overruns but block moves are checked by their callers.
  uint8_t* bytes(uint16_t off) const { return base_ + off; }

  // Moves n bytes inside the segment (overlapping allowed); off + n and
  // to + n must not exceed 65536.
  void move(uint16_t to, uint16_t from, uint32_t n) const { std::memmove(base_ + to, base_ + from, n); }
  void fill(uint16_t off, uint8_t v, uint32_t n) const { std::memset(base_ + off, v, n); }

 private:
  uint8_t* base_ = nullptr;
  uint16_t number_ = 0;
};

// Fixed places of the simulated PC.
namespace pc {
inline constexpr uint32_t kAddressSpace = 0x100000 + 0x10000;
// Bytes behind the address space that belong to no address: the
// interpreter reads a line's codes at offsets that may pass 0FFFFh of a
// segment by the length of one code before it wraps them (see run_codes).
inline constexpr uint32_t kGuardBytes = 0x400;
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kVideoSegment = 0xB800;
inline constexpr uint16_t kConventionalTop = 0xA000;  // first paragraph above conventional memory

// BIOS data area, offsets in segment 0040h.
namespace bda {
inline constexpr uint16_t kEquipment = 0x10;       // word
inline constexpr uint16_t kKeyboardFlags = 0x17;   // byte: shift state
inline constexpr uint16_t kKeyboardFlags2 = 0x18;  // byte
inline constexpr uint16_t kKeyHead = 0x1A;         // word: offset of the next key to read
inline constexpr uint16_t kKeyTail = 0x1C;         // word: offset of the next free slot
inline constexpr uint16_t kKeyBufferStart = 0x1E;  // 16 words, 15 keys
inline constexpr uint16_t kKeyBufferEnd = 0x3E;
inline constexpr uint16_t kVideoMode = 0x49;    // byte
inline constexpr uint16_t kColumns = 0x4A;      // word
inline constexpr uint16_t kPageSize = 0x4C;     // word
inline constexpr uint16_t kPageStart = 0x4E;    // word
inline constexpr uint16_t kCursorPos = 0x50;    // 8 words, column in the low byte, row in the high byte
inline constexpr uint16_t kCursorShape = 0x60;  // word: end line low, start line high
inline constexpr uint16_t kActivePage = 0x62;   // byte
inline constexpr uint16_t kCrtPort = 0x63;      // word
inline constexpr uint16_t kCrtMode = 0x65;      // byte
inline constexpr uint16_t kTimerTicks = 0x6C;   // dword
inline constexpr uint16_t kBreakFlag = 0x71;    // byte, bit 7 set by Ctrl-Break
inline constexpr uint16_t kRowsMinus1 = 0x84;   // byte
inline constexpr uint16_t kCharHeight = 0x85;   // word
inline constexpr uint16_t kKeyboardStatus3 = 0x96;  // byte, bit 4: enhanced keyboard present
}  // namespace bda

inline constexpr uint16_t kCrtStatusPort = 0x3DA;  // colour adapter status: bit 0 and bit 3 retrace
}  // namespace pc

class Machine {
 public:
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Segment segment(uint16_t number) { return Segment(mem_.get() + uint32_t(number) * 16, number); }
  Segment bios_data() { return segment(pc::kBiosDataSegment); }
  Segment video() { return segment(pc::kVideoSegment); }

  // Linear access for the few users that need it (the x86 emulator maps
  // these bytes as its memory).
  uint8_t* linear(uint32_t address) { return mem_.get() + (address % pc::kAddressSpace); }
  static constexpr uint32_t size() { return pc::kAddressSpace; }

  // Port space: the CRT status port toggles its retrace bits on every read;
  // other ports read as FFh and ignore writes.
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  // BIOS keyboard buffer at 0040:001A-003D (15 keys). push returns false when
  // the buffer is full; pop returns false when it is empty.
  bool push_key(uint16_t code);
  bool pop_key(uint16_t& code);
  bool peek_key(uint16_t& code);
  int keys_waiting();
  void clear_keys();

 private:
  // Zeroed by the host as it is first touched (calloc of a block this size
  // maps fresh pages), so an idle machine costs only the pages in use.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> mem_;
  uint8_t retrace_ = 0;
  void init_bios_data();
};

}  // namespace quelm
