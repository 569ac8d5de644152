#include "front/letter_case.h"

#include <gtest/gtest.h>

#include <memory>

#include "env/dos/dos.h"
#include "env/dos/machine.h"

namespace quelm {
namespace {

class LetterCase : public ::testing::Test {
 protected:
  void TearDown() override { reset_case_maps(); }
};

TEST_F(LetterCase, BuiltInMaps) {
  reset_case_maps();
  const struct {
    uint8_t c, lower, upper;
  } cases[] = {
      {'A', 'a', 'A'},    {'z', 'z', 'Z'},    {'@', '@', '@'},    {'[', '[', '['},    {0x80, 0x87, 0x80},
      {0x81, 0x81, 0x9A}, {0x83, 0x83, 'A'},  {0x84, 0x84, 0x8E}, {0x8E, 0x84, 0x8E}, {0x9D, 0x9B, 0x9D},
      {0x9B, 0x9B, 0x9D}, {0x98, 0x98, 'Y'},  {0xA4, 0xA4, 0xA5}, {0xA5, 0xA4, 0xA5}, {0xE1, 0xE1, 0xE1},
      {0xFF, 0xFF, 0xFF}, {0x90, 0x82, 0x90}, {0x9A, 0x81, 0x9A},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.c), c.lower) << int(c.c);
    EXPECT_EQ(to_upper(c.c), c.upper) << int(c.c);
  }
  // Outside "a"-"z", upper case changes only 80h-A4h.
  for (int c = 0xA5; c < 256; ++c) EXPECT_EQ(to_upper(uint8_t(c)), c);
}

TEST_F(LetterCase, LetterTest) {
  const struct {
    uint8_t c;
    bool letter;
  } cases[] = {
      {'a', true},  {'Z', true},  {'0', false}, {'_', false}, {'$', false}, {0x7F, false},
      {0x80, true}, {0xAF, false}, {0xCF, false}, {0xE1, true}, {0xFF, true}, {0xAE, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_letter(c.c), c.letter) << int(c.c);
}

TEST_F(LetterCase, RebuildFromCountryTable) {
  // A country table: 80h-FFh map to themselves except a few, including one to
  // ASCII (which the lower map must ignore) and one onto AFh.
  uint8_t table[128];
  for (int i = 0; i < 128; ++i) table[i] = uint8_t(0x80 + i);
  table[0x81 - 0x80] = 0x9A;
  table[0x82 - 0x80] = 0x90;
  table[0x83 - 0x80] = 'A';
  table[0x87 - 0x80] = 0x80;
  table[0xE1 - 0x80] = 0xE2;
  rebuild_case_maps(table);

  const struct {
    uint8_t c, lower, upper;
  } cases[] = {
      {0x81, 0x81, 0x9A}, {0x9A, 0x81, 0x9A}, {0x82, 0x82, 0x90}, {0x90, 0x82, 0x90}, {0x83, 0x83, 'A'},
      {'A', 'a', 'A'},    {0x87, 0x87, 0x80}, {0x80, 0x87, 0x80}, {0xE1, 0xE1, 0xE2}, {0xE2, 0xE1, 0xE2},
      // Built-in pairs that the country table does not have are gone.
      {0x84, 0x84, 0x84}, {0x8E, 0x8E, 0x8E}, {0xA4, 0xA4, 0xA4}, {0xA5, 0xA5, 0xA5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.c), c.lower) << int(c.c);
    EXPECT_EQ(to_upper(c.c), c.upper) << int(c.c);
  }
  EXPECT_FALSE(is_letter(0xAF));
  EXPECT_TRUE(is_letter(0x9A));

  rebuild_case_maps(nullptr);  // no country table: nothing changes
  EXPECT_EQ(to_lower(0x9A), 0x81);
  EXPECT_EQ(to_upper(0x84), 0x84);

  reset_case_maps();
  EXPECT_EQ(to_lower(0x8E), 0x84);
}

TEST_F(LetterCase, RebuildFromTheDosCountryTable) {
  // The DOS layer answers for code page 437: e acute uppers to plain "E",
  // so capital E acute (90h) gets no small letter; 9Bh and 9Dh (cent and
  // yen) have no case there.
  auto machine = std::make_unique<Machine>();
  Dos dos(*machine);
  rebuild_case_maps(dos.upper_case_table());
  const struct {
    uint8_t c, lower, upper;
  } cases[] = {
      {0x81, 0x81, 0x9A}, {0x9A, 0x81, 0x9A}, {0x84, 0x84, 0x8E}, {0x8E, 0x84, 0x8E}, {0x87, 0x87, 0x80},
      {0x80, 0x87, 0x80}, {0x94, 0x94, 0x99}, {0x99, 0x94, 0x99}, {0xA4, 0xA4, 0xA5}, {0xA5, 0xA4, 0xA5},
      {0x82, 0x82, 'E'},  {0x90, 0x90, 0x90}, {0x9B, 0x9B, 0x9B}, {0x9D, 0x9D, 0x9D}, {0xE1, 0xE1, 0xE1},
      {'e', 'e', 'E'},    {'E', 'e', 'E'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.c), c.lower) << int(c.c);
    EXPECT_EQ(to_upper(c.c), c.upper) << int(c.c);
  }
}

TEST_F(LetterCase, LaterCharacterWinsForSharedUpperForm) {
  // 85h and 83h both upper to 8Eh: the walk from 80h upward leaves the last.
  uint8_t table[128];
  for (int i = 0; i < 128; ++i) table[i] = uint8_t(0x80 + i);
  table[0x83 - 0x80] = 0x8E;
  table[0x85 - 0x80] = 0x8E;
  rebuild_case_maps(table);
  EXPECT_EQ(to_lower(0x8E), 0x85);
}

}  // namespace
}  // namespace quelm
