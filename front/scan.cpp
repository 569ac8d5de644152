#include "front/scan.h"

#include <array>

#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "core/variables.h"
#include "core/workspace.h"
#include "errors/failure.h"

namespace quelm {

namespace {

constexpr uint8_t kFrameBottom = 0;
constexpr uint16_t kBottomFrameSize = 3;  // link, type
constexpr uint8_t kSystemError = 51;

struct ScanState {
  Context& ctx;
  uint16_t top;        // first free byte above the scan frames
  uint16_t data_tail;  // the link of the last DATA line's FC, 0 before the first
};

using Row = void (*)(ScanState&, uint16_t line);

// DATA: the line joins the DATA chain.
void data_row(ScanState& s, uint16_t line) {
  const Segment& p = s.ctx.program;
  CodeCursor c = record_codes(p, line);
  c.pos += 1;  // behind CD
  const uint16_t first = uint16_t(c.pos);
  while (c.pos < c.end && p.byte(uint16_t(c.pos)) != code::kEndData) next_code(p, c);
  if (c.pos + 3 > c.end) fail(kSystemError, FailureKind::kReportWithClear);  // no FC and link: a damaged line
  if (c.pos == first) return;  // no items
  if (s.data_tail != 0) p.set_word(s.data_tail, first);
  else s.ctx.work.set_word(ws::kDataStart, first);
  s.data_tail = uint16_t(c.pos + 1);
  p.set_word(s.data_tail, 0);
}

// A label outside procedure bodies: a cell with the line after.
void label_row(ScanState& s, uint16_t line) {
  const uint16_t ref = s.ctx.program.word(uint16_t(line + 4));
  if (name_kind(s.ctx, ref) != kind::kUnbound) fail_name(ref, fragment::kNameAlreadyDefined);
  bind_cell(s.ctx, ref, kind::kLabel, next_record(s.ctx.program, line), s.top);
}

constexpr std::array<Row, 256> make_rows() {
  std::array<Row, 256> rows{};
  rows[code::kData] = data_row;
  rows[code::kLabel] = label_row;
  return rows;
}
constexpr std::array<Row, 256> kRows = make_rows();

}  // namespace

void structure_scan(Context& ctx) {
  Segment w = ctx.work;
  const Segment& p = ctx.program;
  const uint8_t mode = w.byte(ws::kMode);
  w.set_byte(ws::kMode, ws::kModeScan);
  const uint16_t frame = w.word(ws::kOperandStackBase);
  if (uint32_t(frame) + kBottomFrameSize >= w.word(ws::kVariableBottom)) fail(kErrorOutOfMemory, FailureKind::kReportWithClear);
  w.set_word(frame, w.word(ws::kCurrentFrame));
  w.set_byte(uint16_t(frame + 2), kFrameBottom);
  w.set_word(ws::kCurrentFrame, frame);
  ScanState s{ctx, uint16_t(frame + kBottomFrameSize), 0};
  w.set_word(ws::kDataStart, 0);

  uint16_t line = prog::kProgramArea;
  try {
    for (; record_length(p, line) != 0; line = next_record(p, line)) {
      const uint8_t first = p.byte(uint16_t(line + 3));
      if (first < code::kFirstStructure || kRows[first] == nullptr) continue;
      kRows[first](s, line);
    }
  } catch (Failure& f) {
    if (f.number == kErrorOutOfMemory) f.kind = FailureKind::kReportWithClear;
    if (f.offset == 0) f.offset = uint16_t(line + 3);
    throw;
  }
  // The end of the program: the bottom frame is the current one.
  w.set_word(ws::kCurrentFrame, w.word(frame));
  w.set_word(ws::kDataPointer, w.word(ws::kDataStart));
  w.set_byte(ws::kMode, mode);
}

}  // namespace quelm
