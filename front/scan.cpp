/*
 * Runs the structure scan from the first record to the one of length zero, in scan mode meanwhile,
 * and turns the collected DATA chain into the DATA pointers.
 */
#include "front/scan.h"

#include "core/codes.h"
#include "core/program.h"
#include "core/variables.h"
#include "core/workspace.h"
#include "errors/failure.h"
#include "front/scan_rows.h"

namespace quelm {

void structure_scan(Context& ctx) {
  Segment w = ctx.work;
  const Segment& p = ctx.program;
  const uint8_t mode = w.byte(ws::kMode);
  w.set_byte(ws::kMode, ws::kModeScan);
  ScanState s{ctx, 0, 0, 0, 0, 0, 0};
  uint16_t line = prog::kProgramArea;
  uint16_t last = prog::kProgramArea;
  try {
    scan_begin(s, w.word(ws::kOperandStackBase));
    for (; record_length(p, line) != 0; line = next_record(p, line)) {
      last = line;
      scan_line(s, line);
    }
    scan_end(s, last);
  } catch (Failure& f) {
    if (f.number == kErrorOutOfMemory) f.kind = FailureKind::kReportWithClear;
    if (f.offset == 0) f.offset = uint16_t(line + 3);
    throw;
  }
  // data_first is a record whose items start 4 bytes in: 0x200 gives 0x204, and no DATA gives 0.
  w.set_word(ws::kDataStart, s.data_first != 0 ? uint16_t(s.data_first + 4) : 0);
  w.set_word(ws::kDataPointer, w.word(ws::kDataStart));
  w.set_byte(ws::kMode, mode);
}

}  // namespace quelm
