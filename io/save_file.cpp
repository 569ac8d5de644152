/*
 * Writes a program to a file and reads it back, into the current program or into a memory block of
 * its own. The file holds a header, the program area padded to an even length, a check word,
 * optional module records and an end word, and both directions go through these in that order.
 * read_save_file and read_external_area share read_header, read_area and read_modules but differ
 * in what a failure costs: the first clears the current program once the header has passed, the
 * second frees its block.
 */
#include "io/save_file.h"

#include <cstring>

#include "core/build_config.h"
#include "core/check.h"
#include "core/names.h"
#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/raise.h"

namespace quelm {

namespace {

constexpr uint8_t kIdentificationText[8] = {'T', 'a', 'r', 'n', 'o', 'v', 'i', 'k'};
constexpr uint8_t kHostText[10] = {'I', 'B', 'M', ' ', 'P', 'C', ' ', ' ', ' ', ' '};
constexpr uint8_t kSignature[12] = {'Q', 'U', 'E', 'L', 'M', '-', 'M', 'O', 'D', 'U', 'L', 'E'};

// A null link makes a module record an error on loading, and a null for_each_saved means that
// saving writes no records.
ModuleHost module_host;
void (*clear_hook)() = nullptr;

uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put_word(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The 16-bit sum of n bytes taken as little-endian words of the file,
// the first byte standing at file offset `at` (an odd offset is the high
// byte of its word).
uint16_t word_sum(const uint8_t* p, uint32_t n, uint32_t at = 0) {
  // Only the low 16 bits count, so wrapping does no harm. Bytes 01 02 add 0201h from an even
  // offset and 0102h from an odd one, which is why a part of the file needs its own offset.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += uint32_t(p[i]) << (((at + i) & 1) * 8);
  return uint16_t(sum);
}

void write_all(Dos& dos, uint16_t handle, const uint8_t* bytes, uint16_t n) {
  uint16_t count = 0;
  if (uint16_t e = dos.write(handle, bytes, n, count)) raise_file_error(uint8_t(e), 0);
  if (count != n) raise_file_error(file_error::kDiskFull, 0);
}

// Reads up to n bytes; a DOS failure raises. Returns the count (short at
// the end of the file).
uint16_t read_some(Dos& dos, uint16_t handle, uint8_t* bytes, uint16_t n) {
  uint16_t count = 0;
  if (uint16_t e = dos.read(handle, bytes, n, count)) raise_file_error(uint8_t(e), 0);
  return count;
}

void clear_for_load(Context& ctx) {
  if (clear_hook != nullptr) clear_hook();
  clear_program(ctx);
}

[[noreturn]] void clear_and_raise(Context& ctx, uint8_t n) {
  clear_for_load(ctx);
  raise_error(n);
}

// l1 and l2 are where the name table starts and ends, counted from the start of the program area;
// n is the area's length in the file.
struct Header {
  uint8_t bytes[save_file::kHeaderSize];
  uint16_t l1, l2, n;
};

// Steps 2-4: the header and its checks, before anything changes.
void read_header(Context& ctx, Dos& dos, uint16_t handle, Header& h, bool clear_when_short) {
  const uint16_t got = read_some(dos, handle, h.bytes, save_file::kHeaderSize);
  if (got < save_file::kHeaderSize) {
    // Of the checks here, only a file too short for the header can cost the current program; a
    // wrong identification or format leaves it standing.
    if (clear_when_short) clear_and_raise(ctx, file_error::kNotProgramFile);
    raise_error(file_error::kNotProgramFile);
  }
  if (std::memcmp(h.bytes, kIdentificationText, 8) != 0) raise_error(file_error::kNotProgramFile);
  if (h.bytes[save_file::kFormat] != save_file::kFormatNumber || word_at(h.bytes + save_file::kReserved) != 0)
    raise_error(file_error::kOtherVersion);
  h.l1 = word_at(h.bytes + save_file::kL1);
  h.l2 = word_at(h.bytes + save_file::kL2);
  h.n = word_at(h.bytes + save_file::kN);
}

// Step 8: the N bytes at 876 of `program` and the check word; false when
// the file is short or the sum is not 0.
bool read_area(Dos& dos, uint16_t handle, const Header& h, Segment program) {
  // The bytes land in the segment before the sum is known, so callers must first see that n fits,
  // and must discard the area when this returns false or throws.
  uint8_t* area = program.bytes(prog::kProgramArea);
  if (read_some(dos, handle, area, h.n) != h.n) return false;
  uint8_t check[2];
  if (read_some(dos, handle, check, 2) != 2) return false;
  const uint32_t sum = uint32_t(word_sum(h.bytes, save_file::kHeaderSize)) + word_sum(area, h.n, save_file::kHeaderSize) +
                       word_sum(check, 2, uint32_t(save_file::kHeaderSize) + h.n);
  return uint16_t(sum) == 0;
}

// Step 10: module records until a word other than 1 or the end of the file.
// `cut_short` runs before 16 is raised for a record that ends early.
void read_modules(Context& ctx, Dos& dos, uint16_t handle, void (*cut_short)(Context&)) {
  MemoryArena& arena = dos.memory();
  for (;;) {
    uint8_t word[2];
    if (read_some(dos, handle, word, 2) != 2 || word_at(word) != save_file::kModuleRecord) return;
    if (module_host.link == nullptr) {
      cut_short(ctx);
      report_with_clear(file_error::kNotImplemented);
    }
    if (read_some(dos, handle, word, 2) != 2) {
      cut_short(ctx);
      raise_error(file_error::kNotProgramFile);
    }
    const uint16_t n = word_at(word);
    // No cut_short here or for a missing signature: a program just loaded stays, while a record
    // that breaks off clears it.
    if (n > save_file::kLargestModule) raise_error(file_error::kNotModule);
    // Rounded up, so that an image of any length fits behind the area.
    const uint16_t paragraphs = uint16_t((n + 15) / 16 + 16);
    uint16_t segment = 0, largest = 0;
    if (arena.allocate(paragraphs, segment, largest) != 0) raise_error(file_error::kInsufficientMemory);
    Segment block = dos.machine().segment(segment);
    block.fill(0, 0, save_file::kInterfaceArea);
    // write_save_file computes the image size from this paragraph count, so an image saved again
    // includes the rounding. n = 100 gives 7 + 16 = 23.
    block.set_word(0, paragraphs);
    uint16_t got = 0;
    // Until link gets it, the block is known only here, so a failure on the way must free it.
    try {
      got = read_some(dos, handle, block.bytes(save_file::kInterfaceArea), n);
    } catch (...) {
      arena.free(segment);
      throw;
    }
    if (got != n) {
      arena.free(segment);
      cut_short(ctx);
      raise_error(file_error::kNotProgramFile);
    }
    if (n < save_file::kSignatureOffset + sizeof kSignature ||
        std::memcmp(block.bytes(uint16_t(save_file::kInterfaceArea + save_file::kSignatureOffset)), kSignature,
                    sizeof kSignature) != 0) {
      arena.free(segment);
      raise_error(file_error::kNotModule);
    }
    module_host.link(segment);
  }
}

// The two choices for cut_short: loading the current program clears it, while reading an external
// area leaves it alone.
void clear_after_cut(Context& ctx) { clear_for_load(ctx); }
void keep_program(Context&) {}

}  // namespace

void set_module_host(const ModuleHost& host) { module_host = host; }
void set_before_clear(void (*before_clear)()) { clear_hook = before_clear; }

void build_save_header(const Context& ctx, uint8_t header[save_file::kHeaderSize]) {
  // Fields not set below stay 0; the reserved word must, as read_header refuses the file
  // otherwise.
  std::memset(header, 0, save_file::kHeaderSize);
  std::memcpy(header + save_file::kIdentification, kIdentificationText, 8);
  header[save_file::kFormat] = save_file::kFormatNumber;
  header[save_file::kWriter] = save_file::kThisWriter;
  put_word(header + save_file::kArithmetic, kCoprocessor ? 1 : 0);
  std::memcpy(header + save_file::kHost, kHostText, sizeof kHostText);
  put_word(header + save_file::kProtection, ctx.work.byte(ws::kSourceProtected));
  const uint16_t l1 = uint16_t(name_table_start(ctx) - prog::kProgramArea);
  const uint16_t l2 = uint16_t(name_table_end(ctx) - prog::kProgramArea);
  put_word(header + save_file::kL1, l1);
  put_word(header + save_file::kL2, l2);
  put_word(header + save_file::kN, uint16_t((l2 + 1) & ~1u));
}

void write_save_file(const Context& ctx, Dos& dos, uint16_t handle) {
  uint8_t header[save_file::kHeaderSize];
  build_save_header(ctx, header);
  const uint16_t l2 = word_at(header + save_file::kL2);
  const uint8_t* area = ctx.program.bytes(prog::kProgramArea);
  // The pad byte is written as 0 whatever the free space holds.
  uint32_t sum = uint32_t(word_sum(header, save_file::kHeaderSize)) + word_sum(area, l2 & ~1u);
  uint8_t tail[4];
  uint16_t tail_length = 0;
  // With an odd l2 the last byte and its pad travel in the tail, in front of the check word. N
  // counts the pad: l2 = 101 gives 102.
  if (l2 & 1) {
    tail[0] = area[l2 - 1];
    tail[1] = 0;
    sum += tail[0];
    tail_length = 2;
  }
  // Makes the words up to here add up to 0: a sum of 1234h gives EDCCh, and 0 gives 10000h, cut to
  // 0.
  put_word(tail + tail_length, uint16_t(0x10000 - uint16_t(sum)));
  tail_length = uint16_t(tail_length + 2);
  write_all(dos, handle, header, save_file::kHeaderSize);
  write_all(dos, handle, area, uint16_t(l2 & ~1u));
  write_all(dos, handle, tail, tail_length);
  if (module_host.for_each_saved != nullptr) {
    struct Visit {
      Dos* dos;
      uint16_t handle;
    } visit{&dos, handle};
    module_host.for_each_saved(
        [](void* arg, uint16_t segment) {
          Visit& v = *static_cast<Visit*>(arg);
          Segment block = v.dos->machine().segment(segment);
          const uint32_t size = uint32_t(block.word(0)) * 16;
          const uint16_t image = uint16_t(size > save_file::kInterfaceArea ? size - save_file::kInterfaceArea : 0);
          uint8_t record[4];
          put_word(record, save_file::kModuleRecord);
          put_word(record + 2, image);
          write_all(*v.dos, v.handle, record, 4);
          write_all(*v.dos, v.handle, block.bytes(save_file::kInterfaceArea), image);
        },
        &visit);
  }
  // read_modules stops at a word other than 1, so 0 ends the records.
  const uint8_t end[2] = {0, 0};
  write_all(dos, handle, end, 2);
}

void read_save_file(Context& ctx, Dos& dos, uint16_t handle, bool unbind) {
  Header h;
  // 2-4.
  read_header(ctx, dos, handle, h, true);
  // 5.
  clear_for_load(ctx);
  // 6.
  if (h.l2 <= h.l1 || h.n < h.l2) raise_error(file_error::kNotProgramFile);
  // Tested in 32 bits, where the sum cannot wrap, and before read_area writes into the segment.
  if (uint32_t(prog::kProgramArea) + h.n > program_top(ctx)) raise_error(file_error::kProgramTooBig);
  // 7.
  Segment w = ctx.work;
  w.set_byte(ws::kSourceProtected, uint8_t(w.byte(ws::kSourceProtected) | h.bytes[save_file::kProtection]));
  // 8, 9, and the program-area check; anything short of a whole good area
  // leaves the program cleared.
  bool good = false;
  try {
    good = read_area(dos, handle, h, ctx.program);
  } catch (...) {
    clear_for_load(ctx);
    throw;
  }
  if (good) {
    // check_program is given only the context, so the table bounds must be in place before the
    // call.
    w.set_word(ws::kNameTableStart, uint16_t(prog::kProgramArea + h.l1));
    w.set_word(ws::kNameTableEnd, uint16_t(prog::kProgramArea + h.l2));
    good = check_program(ctx);
  }
  if (!good) clear_and_raise(ctx, file_error::kNotProgramFile);
  // 10.
  read_modules(ctx, dos, handle, clear_after_cut);
  // 11.
  if (unbind) unbind_all(ctx);
}

ExternalArea read_external_area(Context& ctx, Dos& dos, uint16_t handle) {
  Header h;
  read_header(ctx, dos, handle, h, false);
  if (h.l2 <= h.l1 || h.n < h.l2) raise_error(file_error::kNotProgramFile);
  // The 16 spare bytes leave room for rounding: with the area at 876 and n = 100, bytes is 992,
  // paragraphs 62 and top 976, the exact end of the area. Beyond 10000h, 16-bit offsets would not
  // reach.
  const uint32_t bytes = uint32_t(prog::kProgramArea) + h.n + 16;
  if (bytes > 0x10000) raise_error(file_error::kProgramTooBig);
  ExternalArea a{};
  a.paragraphs = uint16_t((bytes + 15) / 16);
  a.top = uint16_t((a.paragraphs - 1) * 16);
  uint16_t largest = 0;
  MemoryArena& arena = dos.memory();
  if (arena.allocate(a.paragraphs, a.segment, largest) != 0) raise_error(file_error::kInsufficientMemory);
  // After a failure the block is freed here; on success it passes to the caller through a.segment.
  try {
    Segment block = dos.machine().segment(a.segment);
    a.protection = h.bytes[save_file::kProtection];
    a.name_start = uint16_t(prog::kProgramArea + h.l1);
    a.name_end = uint16_t(prog::kProgramArea + h.l2);
    if (!read_area(dos, handle, h, block) || !check_program_area(block, a.top, h.l1, h.l2, a.protection != 0))
      raise_error(file_error::kNotProgramFile);
    read_modules(ctx, dos, handle, keep_program);
    // Names unbound: the kind byte and the value pointer of every record.
    for (uint32_t r = a.name_start; r < a.name_end;) {
      const uint8_t length = block.byte(uint16_t(r));
      // A length of 0 would keep r in place and loop without end. r has 32 bits so that a step
      // past FFFFh still ends the loop.
      if (length == 0) break;
      block.set_byte(uint16_t(r + 1), 0);
      block.set_word(uint16_t(r + 2), 0);
      r += length;
    }
  } catch (...) {
    arena.free(a.segment);
    throw;
  }
  return a;
}

}  // namespace quelm
