// Arbitrary bytes as one typed line: as a program line, as an immediate
// line and in text-entry mode. Every line gives a record within its limits
// whose listing re-enters as the same record, or a message of at most 80
// characters whose offset lies in the line; the name table is kept across
// inputs and started afresh when it grows large.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/workspace.h"
#include "env/dos/machine.h"
#include "errors/messages.h"
#include "front/keywords.h"
#include "front/lister.h"
#include "front/tokenizer.h"

namespace {

using namespace quelm;

// One segment holds the keyword table at 0100h and the message table at 0800h. reset() needs
// ctx.work to be set already; bind_tables then ties the readers to this image and workspace.
struct World {
  Machine machine;
  Context ctx;
  World() {
    Segment image = machine.segment(0x0800);
    std::span<const uint8_t> keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(0x0100));
    std::span<const uint8_t> messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x0800));
    ctx.machine = &machine;
    ctx.program = machine.segment(0x1000);
    ctx.work = machine.segment(0x2000);
    reset();
    bind_tables({image, ctx.work, 0x0800});
  }
  // The keyword table offset is written after the initialisation, so 0100h is what the workspace
  // holds on return.
  void reset() {
    initialize_workspace(ctx, 4096, 4096);
    ctx.work.set_word(ws::kKeywordTable, 0x0100);
  }
};

// Built on first use and not deleted, so names entered by one input are still there for the next.
World& world() {
  static World* w = new World();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  World& w = world();
  // Done before names_before is taken, so a fresh start here cannot look like a shrinking table to
  // the last check.
  if (name_table_end(w.ctx) - name_table_start(w.ctx) > 8000) w.reset();
  const uint8_t mode = data[0] % 3;
  std::vector<uint8_t> text;
  if (mode == 0) text = {'1', '0', ' '};
  text.insert(text.end(), data + 1, data + size);
  const size_t length = text.size();
  uint8_t numbering = mode == 2 ? 2 : 0;
  w.ctx.program.set_word(prog::kLineRecordBuffer, 77);
  const uint16_t names_before = name_table_end(w.ctx);
  LineResult r = tokenize_line(w.ctx, text.data(), length, numbering);
  const Segment& p = w.ctx.program;
  switch (r.kind) {
    case LineKind::kRefused: {
      look_up_message(r.failure.number);
      if (message_text().size() > 80) std::abort();
      if (r.failure.offset > length) std::abort();
      break;
    }
    case LineKind::kProgramLine: {
      const uint8_t n = p.byte(prog::kLineRecordBuffer + 2);
      // The length counts the three header bytes, so 4 means at least one code.
      if (n < 4) std::abort();
      if (numbering != 0 && !(r.line_number == 77 || (r.line_number >= 1 && r.line_number <= 9999))) std::abort();
      if (numbering == 0 && (r.line_number < 1 || r.line_number > 9999)) std::abort();
      // A copy, since tokenizing the listing writes its record into the same buffer.
      const std::vector<uint8_t> first(p.bytes(prog::kLineRecordBuffer), p.bytes(prog::kLineRecordBuffer) + n);
      Lister lister(w.ctx);
      std::span<const uint8_t> listed = lister.list_line(prog::kLineRecordBuffer);
      // The number may differ in the retyped line: 77 becomes 9999, and the comparison below
      // starts behind the two number bytes.
      std::string again = std::to_string(r.line_number == 77 ? 9999 : r.line_number) + " ";
      again.append(listed.begin(), listed.end());
      std::vector<uint8_t> retyped(again.begin(), again.end());
      LineResult r2 = tokenize_line(w.ctx, retyped.data(), retyped.size(), 0);
      if (r2.kind != LineKind::kProgramLine) std::abort();
      // Byte 2 is the record length, so records of different lengths already differ at the first
      // byte compared.
      if (std::memcmp(p.bytes(prog::kLineRecordBuffer + 2), first.data() + 2, n - 2) != 0) std::abort();
      break;
    }
    case LineKind::kImmediate: {
      const uint8_t n = p.byte(prog::kLineRecordBuffer + 2);
      if (n < 4 || n > 251 || r.line_number != 0) std::abort();
      static constexpr uint8_t kReturn[] = {0, 0, 5, 1, 0};
      // A second record follows the immediate one: number 0, length 5, codes 01 00. With n at most
      // 251, both end within 256 bytes.
      if (std::memcmp(p.bytes(uint16_t(prog::kLineRecordBuffer + n)), kReturn, 5) != 0) std::abort();
      break;
    }
    case LineKind::kGreeting:
      break;
  }
  if (name_table_end(w.ctx) < names_before) std::abort();
  return 0;
}
