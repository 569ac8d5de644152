// Letter case over all 256 character codes.
//
// Names and keywords are compared in lower case and keywords are listed in
// capitals. "A"-"Z" and "a"-"z" always convert; codes 80h-FFh go through two
// 128-entry maps. The built-in maps are those of code page 865; once the
// command loop is about to start (and after every shell escape) start-up
// rebuilds them from the country's upper-case table. The maps are
// process-wide: every part of the system sees the same national letters.
#pragma once

#include <cstdint>

namespace quelm {

// Both maps over all 256 codes.
struct CaseMaps {
  uint8_t lower[256];
  uint8_t upper[256];
};

namespace case_detail {
extern CaseMaps maps;
}

inline uint8_t to_lower(uint8_t c) { return case_detail::maps.lower[c]; }
inline uint8_t to_upper(uint8_t c) { return case_detail::maps.upper[c]; }

// A letter: its lower-case form is "a"-"z", or it is 80h or above but
// neither AFh nor CFh (the currency sign, which the tokenizer takes like "$").
inline bool is_letter(uint8_t c) {
  uint8_t l = to_lower(c);
  if (l >= 'a' && l <= 'z') return true;
  return l >= 0x80 && c != 0xAF && c != 0xCF && l != 0xAF && l != 0xCF;
}

// The maps in force (for the system package's upper/lower and for tests).
const CaseMaps& case_maps();

// Back to the built-in maps (the state at start).
void reset_case_maps();

// Rebuilds both maps from the country's upper-case table (128 bytes, the
// upper-case forms of 80h-FFh): upper for 80h-FFh is the table; lower for
// 80h-FFh starts as the identity, then for each c whose upper form u differs
// from c and is 80h or above, u maps to c. Without a table (a DOS that has
// no country tables) the maps stay as they are.
void rebuild_case_maps(const uint8_t* country_upper);

}  // namespace quelm
