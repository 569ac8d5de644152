// Report: the end of every untrapped run-time error.
#include <cstring>

#include "core/codes.h"
#include "core/program.h"
#include "errors/messages.h"
#include "errors/raise.h"
#include "exec/dispatch.h"
#include "exec/procedures.h"
#include "exec/run.h"
#include "env/dos/dos.h"
#include "io/channels.h"
#include "io/disk.h"
#include "io/console_output.h"
#include "io/print.h"

namespace quelm {

namespace {

// How the code at `at` spells its name: the type of its variant and, for
// codes with a dims operand, the parentheses.
void spell_from_code(uint16_t at, NameType& type, int& dims) {
  const Segment p = interp.prog;
  const uint8_t c = p.byte(at);
  const uint16_t pos = uint16_t(at + 1);
  type = NameType::kReal;
  dims = kSimpleName;
  auto variant = [&](uint8_t first) { type = NameType(c - first); };
  if (c >= code::kAssignVariableR && c <= code::kAssignVariableS) variant(code::kAssignVariableR);
  else if (c >= code::kVariableR && c <= code::kVariableS) variant(code::kVariableR);
  else if (c >= code::kReferenceR && c <= code::kReferenceS) variant(code::kReferenceR);
  else if (c >= code::kOpenR && c <= code::kOpenS) {
    variant(code::kOpenR);
    dims = 0;
  } else if ((c >= code::kArrayR && c <= code::kArrayS) || (c >= code::kArrayReferenceR && c <= code::kArrayReferenceS) ||
             (c >= code::kDimR && c <= code::kDimS)) {
    variant(c >= code::kDimR ? code::kDimR : c >= code::kArrayReferenceR ? code::kArrayReferenceR : code::kArrayR);
    dims = p.byte(uint16_t(pos + 2));
  } else if (c == code::kDimString) {
    type = NameType::kString;
  } else if (c == code::kForR || c == code::kForI) {
    variant(code::kForR);
  }
}


}  // namespace

void finish_failure(const Failure& f, uint16_t position) {
  Context& ctx = *interp.ctx;
  Segment w = interp.work;
  uint8_t n = f.number;
  if (n == 255 && f.fragment != 0) {
    NameType type;
    int dims;
    // A failure of the loop stands behind the first byte of its code; one
    // that names its position (the structure scan) stands at the code.
    spell_from_code(f.spelling != 0 ? f.spelling : f.offset != 0 ? f.offset : uint16_t(position - 1), type, dims);
    compose_name_error(ctx, f.name, type, dims, f.fragment);
  }
  // An untrapped raise has its text in the buffer like a report of 255;
  // the look-up at step 7 gives the same text.
  if (f.kind == FailureKind::kReportWithClear) {
    runtime_clear(ctx);
    package_event(3);
  }

  // 1. The cached output handle is forgotten; the files of whole-file
  // commands are closed; an EXTERNAL load in progress is abandoned.
  abandon_external_load();
  print_discard(ctx);
  close_temporary_handles(ctx);
  w.set_byte(ws::kStatus, uint8_t(w.byte(ws::kStatus) | ws::kStatusCannotContinue));
  if (interp.host.end_select_input != nullptr) interp.host.end_select_input();
  // 2.
  const uint8_t mode = w.byte(ws::kMode);
  const bool running =
      mode == ws::kModeRunning || (mode == ws::kModeImmediate && in_program_area(ctx, position));
  const bool at_line = running || mode == ws::kModeScan;
  // 3.
  package_event(15);
  // Steps 4 to 7 write; output that fails on the way (a full disk, a
  // closed pipe) cannot be reported again and is dropped.
  try {
    // 4.
    if (at_line) {
      w.set_word(ws::kContinueFrame, w.word(ws::kCurrentFrame));
      w.set_word(ws::kContinuePosition, position);
      w.set_word(ws::kCurrentFrame, 0);
      if (running) write_line_end();
    } else if (f.kind != FailureKind::kReportWithClear) {
      // The frames of a failed immediate line are dropped with their room;
      // those of a program stay for TRACE until the next run.
      w.set_word(ws::kOperandStackBase, interp.immediate_base);
    }
    // 5.
    if (interp.host.reset_window != nullptr) interp.host.reset_window();
    if (!output_at_line_start()) write_line_end();
    // 6. "At " goes through the message buffer, which may hold the text.
    if (at_line) {
      uint8_t text[ws::kMessageCapacity];
      const uint16_t held = w.word(ws::kMessageBuffer);
      const uint16_t length = held < ws::kMessageCapacity ? held : uint16_t(ws::kMessageCapacity);
      if (n == 255) std::memcpy(text, w.bytes(ws::kMessageText), length);
      write_message(msg::kAt);
      if (n == 255) {
        std::memcpy(w.bytes(ws::kMessageText), text, length);
        w.set_word(ws::kMessageBuffer, length);
      }
      write_line_number(line_number_at(position));
      static const uint8_t kColon[2] = {':', ' '};
      write_text(kColon, 2);
    }
    // 7.
    write_message(n);
    if (interp.host.bell) {
      static const uint8_t kBell = 0x07;
      write_text(&kBell, 1);
    }
    write_line_end();
    write_line_end();
  } catch (const Failure&) {
  }
  // 8.
  package_event(6);
  w.set_word(ws::kCurrentFrame, 0);
  if (interp.host.exit_code != nullptr) *interp.host.exit_code = 2;
}

}  // namespace quelm
