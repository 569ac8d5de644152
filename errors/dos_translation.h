// DOS error codes to error numbers: the one translation every caller of a
// DOS service uses.
#pragma once

#include <cstdint>

namespace quelm {

// Codes 1 to 31 go through the table; 32 and above are already error
// numbers of the system (the file routines pass their own, 202-209, 224,
// 225, this way) and come back unchanged; 0 gives 99 like the unnamed codes.
uint8_t translate_dos_error(uint8_t code);

}  // namespace quelm
