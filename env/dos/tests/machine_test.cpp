/*
 * Checks Machine's memory access, BIOS key ring and CRT status port, with a fresh Machine in each
 * test so that nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "env/dos/machine.h"

namespace quelm {
namespace {

TEST(Machine, SegmentAccessIsLittleEndianAndOverlapsByParagraph) {
  Machine m;
  Segment a = m.segment(0x1000);
  a.set_word(0x10, 0x1234);
  a.set_dword(0x20, 0xA1B2C3D4);
  EXPECT_EQ(a.byte(0x10), 0x34);
  EXPECT_EQ(a.byte(0x11), 0x12);
  // 1001:0000 is 1000:0010.
  EXPECT_EQ(m.segment(0x1001).word(0), 0x1234);
  EXPECT_EQ(a.dword(0x20), 0xA1B2C3D4u);
  // The top segment's last offset is still inside the machine.
  Segment top = m.segment(0xFFFF);
  // FFFF:FFFF is linear FFFF0h + FFFFh = 10FFEFh, so the eight bytes run on to 10FFF6h.
  top.set_qword(0xFFFF, 0x0102030405060708ull);
  EXPECT_EQ(top.qword(0xFFFF), 0x0102030405060708ull);
}

TEST(Machine, KeyBufferHoldsFifteenKeys) {
  Machine m;
  for (uint16_t k = 1; k <= 15; ++k) EXPECT_TRUE(m.push_key(k));
  EXPECT_FALSE(m.push_key(16));
  EXPECT_EQ(m.keys_waiting(), 15);
  uint16_t code = 0;
  for (uint16_t k = 1; k <= 15; ++k) {
    ASSERT_TRUE(m.pop_key(code));
    EXPECT_EQ(code, k);
  }
  EXPECT_FALSE(m.pop_key(code));
  EXPECT_EQ(m.bios_data().word(pc::bda::kKeyHead), m.bios_data().word(pc::bda::kKeyTail));
}

TEST(Machine, CrtStatusPortToggles) {
  Machine m;
  uint8_t a = m.in(pc::kCrtStatusPort), b = m.in(pc::kCrtStatusPort);
  // At least one of bits 0 and 3 must differ between two reads in a row.
  EXPECT_NE(a & 0x09, b & 0x09);
}

}  // namespace
}  // namespace quelm
