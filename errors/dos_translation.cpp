#include "errors/dos_translation.h"

#include <array>

namespace quelm {

namespace {

// Index: DOS code; 99 ("Error") for the codes without a message of their own.
constexpr std::array<uint8_t, 32> kTranslation = {
    99,   // 0: never sent
    99,   // 1 invalid function
    216,  // 2 file not found
    220,  // 3 path not found
    209,  // 4 too many open files
    218,  // 5 access denied
    203,  // 6 invalid handle
    99,   // 7 memory blocks destroyed
    18,   // 8 insufficient memory
    99,   // 9 invalid block
    99,   // 10 bad environment
    99,   // 11 bad format
    99,   // 12 invalid access code
    99,   // 13 invalid data
    99,   // 14 reserved
    99,   // 15 invalid drive
    222,  // 16 remove current directory
    223,  // 17 not same device
    99,   // 18 no more files
    221,  // 19 write-protected disk
    217,  // 20 unknown unit
    213,  // 21 drive not ready
    99,   // 22 unknown command
    210,  // 23 CRC error
    99,   // 24 bad request length
    99,   // 25 seek error
    210,  // 26 unknown medium
    210,  // 27 sector not found
    214,  // 28 printer out of paper
    211,  // 29 write fault
    210,  // 30 read fault
    210,  // 31 general failure
};

}  // namespace

uint8_t translate_dos_error(uint8_t code) { return code < kTranslation.size() ? kTranslation[code] : code; }

}  // namespace quelm
