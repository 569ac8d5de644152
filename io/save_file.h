// The save file: the program area as it stands, checksummed, with the
// modules the program has linked behind it.
//
//   0   8  "Tarnovik"                     16  2  protection word (0 = free)
//   8   1  format 2                       26  2  L1: lines with the end record
//   9   1  88h (other writers differ)     28  2  L2: L1 + the name table
//  10   2  0                              30  2  N: L2 rounded up to even
//  12   2  0, 1 from the coprocessor build 32  N  the area from offset 876, then
//  14  10  "IBM PC" and four blanks              a pad byte 0 when L2 is odd
//  32+N 2  check word: all words of the file up to it sum to 0 with it
//  then    module records (word 1, word n, n bytes of the image behind the
//          256-byte interface area), the oldest first; last the word 0
//
// The reader follows LOAD's steps: what fails before the program is cleared
// keeps it (variables included); what fails after leaves it cleared. The
// area read is accepted only when the program-area check (core/check.h)
// passes, so no walker ever meets a damaged record. The end of the file
// where a module word is expected ends the file (protected copies stop
// behind the check word).
//
// The same reader loads the program of an EXTERNAL procedure into a block of
// its own, without clearing the program in memory.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace quelm {

class Dos;

namespace save_file {
inline constexpr uint16_t kHeaderSize = 32;
inline constexpr uint16_t kIdentification = 0;  // 8 bytes
inline constexpr uint16_t kFormat = 8;
inline constexpr uint16_t kWriter = 9;
inline constexpr uint16_t kReserved = 10;
inline constexpr uint16_t kArithmetic = 12;
inline constexpr uint16_t kHost = 14;  // 10 bytes
inline constexpr uint16_t kProtection = 24;
inline constexpr uint16_t kL1 = 26;
inline constexpr uint16_t kL2 = 28;
inline constexpr uint16_t kN = 30;
inline constexpr uint8_t kFormatNumber = 2;
inline constexpr uint8_t kThisWriter = 0x88;
inline constexpr uint16_t kModuleRecord = 1;
inline constexpr uint16_t kInterfaceArea = 256;  // bytes of a module block before its image
inline constexpr uint16_t kLargestModule = 65280;
inline constexpr uint16_t kSignatureOffset = 2;  // "QUELM-MODULE" in the image
}  // namespace save_file

// Error numbers of program files.
namespace file_error {
inline constexpr uint8_t kInvalidName = 11;
inline constexpr uint8_t kProgramTooBig = 14;
inline constexpr uint8_t kNotProgramFile = 16;
inline constexpr uint8_t kOtherVersion = 17;
inline constexpr uint8_t kInsufficientMemory = 18;
inline constexpr uint8_t kNotImplemented = 57;
inline constexpr uint8_t kNotModule = 77;
inline constexpr uint8_t kDiskFull = 224;
}  // namespace file_error

// Where the module chain meets the program files. Without a module loader
// (link null) a file holding module records is refused with 57 once the
// program is cleared.
struct ModuleHost {
  // SAVE: calls visit(arg, block segment) for every module above the
  // resident boundary, oldest first. Null: no modules.
  void (*for_each_saved)(void (*visit)(void* arg, uint16_t segment), void* arg) = nullptr;
  // LOAD: the block at `segment` holds a module image behind its interface
  // area (the first word of the area is the block's size in paragraphs);
  // check it, link it as LINK does and send it package event 0. The block
  // is the loader's from then on, also when it raises.
  void (*link)(uint16_t segment) = nullptr;
};
void set_module_host(const ModuleHost& host);

// What clearing the program for LOAD does besides the program store's own
// clearing (leaving the EXTERNAL contexts, so that no block is left behind).
void set_before_clear(void (*before_clear)());

// The header of the program in memory (32 bytes), check word not included.
void build_save_header(const Context& ctx, uint8_t header[save_file::kHeaderSize]);

// SAVE steps 2-5 on an open handle: header, area, check word, module
// records, the word 0. A DOS failure raises its translated error, a short
// write 224 "Disk full".
void write_save_file(const Context& ctx, Dos& dos, uint16_t handle);

// LOAD steps 2-10 on an open handle (the caller closes it), and step 11
// when `unbind` holds. Raises 16, 17, 14, 18, 57, 77 or the translated DOS
// error, clearing the program where LOAD's steps say.
void read_save_file(Context& ctx, Dos& dos, uint16_t handle, bool unbind);

// The program of an EXTERNAL procedure, read into a new DOS block that can
// serve as the program segment: at least 876 + N + 16 bytes, in whole
// paragraphs, with its top (size - 16) and the area at 876; names unbound,
// the program-area check passed. The program in memory is not touched.
// Raises like read_save_file (18 when no block is free, 14 when the area
// cannot fit any segment); on a failure no block stays allocated.
struct ExternalArea {
  uint16_t segment;     // the new block
  uint16_t paragraphs;  // its size
  uint16_t top;         // program segment top: (paragraphs - 1) x 16
  uint16_t name_start;  // 876 + L1
  uint16_t name_end;    // 876 + L2
  uint8_t protection;   // low byte of the file's protection word
};
ExternalArea read_external_area(Context& ctx, Dos& dos, uint16_t handle);

}  // namespace quelm
