/*
 * Keeps one shared pair of maps from byte to lower and upper case, filled from built-in letters or
 * from a country table. Each change builds a complete new pair and then replaces the old one.
 */
#include "front/letter_case.h"

namespace quelm {

namespace {

struct Pair {
  uint8_t from, to;
};

// Built-in national letters (code page 865).
constexpr Pair kBuiltinLower[] = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91},
    {0x99, 0x94}, {0x9A, 0x81}, {0x9D, 0x9B}, {0xA5, 0xA4},
};

// Built-in upper case covers 80h-A4h only; A5h-FFh stay as they are.
constexpr Pair kBuiltinUpper[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 'A'},  {0x84, 0x8E}, {0x85, 'A'},  {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 'E'},  {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},  {0x8C, 'I'},
    {0x8D, 'I'},  {0x91, 0x92}, {0x93, 'O'},  {0x94, 0x99}, {0x95, 'O'},  {0x96, 'U'},
    {0x97, 'U'},  {0x98, 'Y'},  {0x9B, 0x9D}, {0xA0, 'A'},  {0xA1, 'I'},  {0xA2, 'O'},
    {0xA3, 'U'},  {0xA4, 0xA5},
};

void set_ascii(CaseMaps& m) {
  for (int c = 0; c < 256; ++c) {
    m.lower[c] = uint8_t(c);
    m.upper[c] = uint8_t(c);
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    m.lower[c] = uint8_t(c + 32);
    m.upper[c + 32] = uint8_t(c);
  }
}

CaseMaps builtin_maps() {
  CaseMaps m;
  set_ascii(m);
  // The two lists are not mirror images: 83h rises to 'A', but 'A' still falls to 'a'.
  for (Pair p : kBuiltinLower) m.lower[p.from] = p.to;
  for (Pair p : kBuiltinUpper) m.upper[p.from] = p.to;
  return m;
}

}  // namespace

namespace case_detail {
CaseMaps maps = builtin_maps();
}

const CaseMaps& case_maps() { return case_detail::maps; }

void reset_case_maps() { case_detail::maps = builtin_maps(); }

void rebuild_case_maps(const uint8_t* country_upper) {
  if (country_upper == nullptr) return;
  CaseMaps m;
  set_ascii(m);
  // The country table starts at 80h, so the capital of 84h is its entry 4.
  for (int c = 0x80; c < 256; ++c) m.upper[c] = country_upper[c - 0x80];
  for (int c = 0x80; c < 256; ++c) {
    uint8_t u = m.upper[c];
    // Lower case is the upper map reversed. Capitals below 80h are left out, or an accented letter
    // rising to 'A' would replace 'a' as its lower case. When several letters share a capital, the
    // highest code wins.
    if (u != c && u >= 0x80) m.lower[u] = uint8_t(c);
  }
  case_detail::maps = m;
}

}  // namespace quelm
