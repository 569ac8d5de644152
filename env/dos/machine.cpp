/*
 * Sets up the simulated PC's memory and serves its ports and keyboard buffer. The constructor must
 * have the zeroed block before it can write the BIOS data and the blank screen into it. The key
 * queue's head and tail live in that memory, so code that changes those words directly changes the
 * queue too.
 */
#include "env/dos/machine.h"

namespace quelm {

Machine::Machine() : mem_(static_cast<uint8_t*>(std::calloc(pc::kAddressSpace + pc::kGuardBytes, 1))) {
  if (!mem_) throw std::bad_alloc();
  init_bios_data();
  // The text screen starts as blanks in light grey on black.
  Segment v = video();
  for (uint32_t i = 0; i < 80 * 25; ++i) {
    v.set_byte(uint16_t(i * 2), ' ');
    v.set_byte(uint16_t(i * 2 + 1), 0x07);
  }
}

void Machine::init_bios_data() {
  Segment b = bios_data();
  // Equipment: a diskette drive (bit 0), initial video mode 80 x 25 colour
  // (bits 4-5 = 10b); the machine of the coprocessor build has its 8087
  // fitted and the switch set (bit 1).
  b.set_word(pc::bda::kEquipment, QUELM87 ? 0x0023 : 0x0021);
  b.set_word(pc::bda::kKeyHead, pc::bda::kKeyBufferStart);
  b.set_word(pc::bda::kKeyTail, pc::bda::kKeyBufferStart);
  b.set_byte(pc::bda::kVideoMode, 3);
  b.set_word(pc::bda::kColumns, 80);
  b.set_word(pc::bda::kPageSize, 4096);
  b.set_word(pc::bda::kPageStart, 0);
  b.set_word(pc::bda::kCursorShape, 0x0607);
  b.set_byte(pc::bda::kActivePage, 0);
  b.set_word(pc::bda::kCrtPort, 0x3D4);
  b.set_byte(pc::bda::kCrtMode, 0x29);
  b.set_byte(pc::bda::kRowsMinus1, 24);
  b.set_word(pc::bda::kCharHeight, 16);
  b.set_byte(pc::bda::kKeyboardStatus3, 0x10);
}

uint8_t Machine::in(uint16_t port) {
  if (port == pc::kCrtStatusPort || port == 0x3BA) {
    // Bits 0 and 3 flip together, so successive reads give 09h, 00h, 09h, and a loop polling for
    // either state ends within two reads.
    retrace_ ^= 0x09;
    return retrace_;
  }
  return 0xFF;
}

void Machine::out(uint16_t, uint8_t) {}

namespace {
uint16_t next_slot(uint16_t off) {
  off = uint16_t(off + 2);
  return off == pc::bda::kKeyBufferEnd ? pc::bda::kKeyBufferStart : off;
}
}  // namespace

bool Machine::push_key(uint16_t code) {
  Segment b = bios_data();
  uint16_t tail = b.word(pc::bda::kKeyTail);
  uint16_t next = next_slot(tail);
  // One slot stays empty, because a tail that caught up with the head would read as an empty
  // buffer.
  if (next == b.word(pc::bda::kKeyHead)) return false;
  b.set_word(tail, code);
  b.set_word(pc::bda::kKeyTail, next);
  return true;
}

bool Machine::peek_key(uint16_t& code) {
  Segment b = bios_data();
  uint16_t head = b.word(pc::bda::kKeyHead);
  if (head == b.word(pc::bda::kKeyTail)) return false;
  code = b.word(head);
  return true;
}

bool Machine::pop_key(uint16_t& code) {
  if (!peek_key(code)) return false;
  Segment b = bios_data();
  b.set_word(pc::bda::kKeyHead, next_slot(b.word(pc::bda::kKeyHead)));
  return true;
}

int Machine::keys_waiting() {
  Segment b = bios_data();
  int head = b.word(pc::bda::kKeyHead), tail = b.word(pc::bda::kKeyTail);
  int n = (tail - head) / 2;
  // With head 3Ch and tail 20h, n is -14, and adding the 16 slots gives 2 keys.
  return n < 0 ? n + 16 : n;
}

void Machine::clear_keys() {
  Segment b = bios_data();
  // The old codes stay in their slots until later keys overwrite them.
  b.set_word(pc::bda::kKeyHead, b.word(pc::bda::kKeyTail));
}

}  // namespace quelm
