/*
 * Checks translate_dos_error against a full list for codes 1 to 31, many of which share 99, and
 * against samples from outside that range.
 */
#include "errors/dos_translation.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

TEST(DosTranslation, CodesOneToThirtyOne) {
  const struct {
    uint8_t code, number;
  } cases[] = {
      {1, 99},   {2, 216},  {3, 220},  {4, 209},  {5, 218},  {6, 203},  {7, 99},   {8, 18},
      {9, 99},   {10, 99},  {11, 99},  {12, 99},  {13, 99},  {14, 99},  {15, 99},  {16, 222},
      {17, 223}, {18, 99},  {19, 221}, {20, 217}, {21, 213}, {22, 99},  {23, 210}, {24, 99},
      {25, 99},  {26, 210}, {27, 210}, {28, 214}, {29, 211}, {30, 210}, {31, 210},
  };
  // The cast makes a failure print the code as a number, not as a character.
  for (const auto& c : cases) EXPECT_EQ(translate_dos_error(c.code), c.number) << int(c.code);
}

// 0 is not passed through but gives 99; 32 is the first code that comes back unchanged.
TEST(DosTranslation, ErrorNumbersPassThrough) {
  const struct {
    uint8_t code, number;
  } cases[] = {
      {0, 99}, {32, 32}, {202, 202}, {209, 209}, {224, 224}, {225, 225}, {255, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_dos_error(c.code), c.number) << int(c.code);
}

}  // namespace
}  // namespace quelm
