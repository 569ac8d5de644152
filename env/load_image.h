// Where the system itself lies in the simulated PC's conventional memory.
//
// DOS occupies the memory below the first arena header; the system's own
// block follows it: the program segment prefix, the code, and the table
// space with the message table and, behind it, a keyword file. Start-up
// first owns all free memory, as a DOS program does, and then shrinks its
// block to the code plus the table space. The rest is the free memory that
// the interpreter segments and the packages come from.
//
// QUELMMEM (free memory in KB, decimal) fixes how much is free once the
// block holds the built-in tables; it simulates smaller machines in tests.
// Without it the machine is a 640 KB PC that leaves 560 KB free. Values
// that are no decimal number are ignored; larger values than conventional
// memory can give (with the environment block) are cut to the most it can.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "env/dos/machine.h"

namespace quelm::load_image {

inline constexpr uint16_t kPspParagraphs = 16;      // the 256-byte program segment prefix
inline constexpr uint16_t kCodeParagraphs = 0x0C10;  // PSP and code: 49,408 bytes
inline constexpr uint16_t kBuiltinTableSpace = 3200;  // built-in message table and syntax fragments
inline constexpr uint16_t kDefaultFreeKb = 560;
inline constexpr uint16_t kLowestArenaStart = 0x0070;  // DOS itself needs at least this much

// Paragraphs of the system's own block for a given table space, counted as
// (table space + 16) / 16 so that at least one spare byte is included.
constexpr uint32_t block_paragraphs(uint32_t table_space) { return kCodeParagraphs + (table_space + 16) / 16; }

// The image segment holds the tables the system reads: the built-in
// keyword table at offset 0 (the last part of the code), then the table
// space: the message table in force and, directly behind it, a keyword
// file (behind the 3200 bytes the built-in message table takes when no
// message file replaces it). The readers address both through this one
// segment, so every table must end inside its 64 KB window.
inline constexpr uint16_t kBuiltinKeywordRoom = 0x500;  // bytes at the end of the code
constexpr uint16_t image_segment(uint16_t psp_segment) {
  return uint16_t(psp_segment + kCodeParagraphs - kBuiltinKeywordRoom / 16);
}
inline constexpr uint16_t kMessageTableOffset = kBuiltinKeywordRoom;
constexpr uint32_t keyword_file_offset(uint32_t message_table_size) {
  return kMessageTableOffset + message_table_size;
}
inline constexpr uint32_t kImageWindow = 0x10000;

// The environment block: "NAME=value" strings, each closed by a zero byte,
// an empty string, then the word 1 and the program's own path. DOS blocks
// hold at most 32 KB; variables that do not fit are left out.
inline constexpr uint32_t kMaxEnvironment = 0x8000;
inline constexpr std::string_view kProgramPath = "C:\\QUELM.EXE";

// The free memory of the simulated machine in paragraphs: QUELMMEM's value
// when it is a decimal number, otherwise the default.
inline uint16_t free_paragraphs(std::optional<std::string_view> quelmmem) {
  // Conventional memory less DOS, the system's block and three arena
  // headers; the layout takes the environment block from it too.
  constexpr uint32_t most = pc::kConventionalTop - kLowestArenaStart - block_paragraphs(kBuiltinTableSpace) - 3;
  uint32_t kb = kDefaultFreeKb;
  if (quelmmem && !quelmmem->empty() && quelmmem->find_first_not_of("0123456789") == std::string_view::npos) {
    kb = 0;
    for (char c : *quelmmem) kb = kb < 1024 ? kb * 10 + uint32_t(c - '0') : kb;  // saturates far above 640
  }
  uint32_t paragraphs = kb * 64;
  return uint16_t(paragraphs < most ? paragraphs : most);
}

// The program segment prefix, as far as the system reads it.
namespace psp {
inline constexpr uint16_t kMemoryTop = 0x02;    // word: first paragraph above the system's memory
inline constexpr uint16_t kEnvironment = 0x2C;  // word: segment of the environment block
inline constexpr uint16_t kTailLength = 0x80;   // byte: length of the command tail
inline constexpr uint16_t kTail = 0x81;         // the tail, closed by CR
inline constexpr uint16_t kMaxTail = 126;
}  // namespace psp


// Where the Ctrl-Break, critical-error and coprocessor vectors point while
// the system runs: entries in the system's code, behind the program segment prefix.
inline constexpr uint16_t kBreakHandlerOffset = 0x0100;
inline constexpr uint16_t kCriticalHandlerOffset = 0x0110;
inline constexpr uint16_t kCoprocessorHandlerOffset = 0x0120;
constexpr uint32_t handler_vector(uint16_t psp_segment, uint16_t offset) {
  return uint32_t(psp_segment + kPspParagraphs) << 16 | offset;
}

// The arena layout that leaves `free` paragraphs after the shrunken block
// with the built-in tables: the first arena header (the environment block
// follows it, then the system's own block), and the top of conventional
// memory.
struct Layout {
  uint16_t arena_start;
  uint16_t arena_top;
  uint16_t environment_paragraphs;
  uint16_t environment_segment() const { return uint16_t(arena_start + 1); }
  uint16_t psp_segment() const { return uint16_t(arena_start + environment_paragraphs + 2); }
};
inline Layout layout_for(uint16_t free, uint16_t environment_paragraphs) {
  // header, environment, header, own block, header of the free block, the free block
  uint32_t below = uint32_t(free) + block_paragraphs(kBuiltinTableSpace) + environment_paragraphs + 3;
  uint32_t most = pc::kConventionalTop - kLowestArenaStart;
  if (below > most) below = most;
  return Layout{uint16_t(pc::kConventionalTop - below), pc::kConventionalTop, environment_paragraphs};
}

}  // namespace quelm::load_image
