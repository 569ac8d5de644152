/*
 * Carries out the trapping statements and decides whether a raised failure goes to a handler part
 * or to the report. TRAP links a frame into the chain that starts at the current frame;
 * trap_failure searches that chain outward, turns the innermost trap frame into an error record
 * and returns the registers for the handler part. ERR, ERRFILE, ERRTEXT$ and the plain REPORT read
 * the innermost record, and ENDTRAP removes it. explicit_error carries the details of a REPORT
 * from the throw to trap_failure, which uses them once.
 */
#include "errors/trap.h"

#include <cstring>

#include "errors/messages.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "exec/procedures.h"
#include "env/dos/dos.h"
#include "io/channels.h"
#include "io/disk.h"
#include "io/print.h"

namespace quelm {

namespace {

namespace tf = trap_frame;

constexpr uint8_t kReportError = 0;
constexpr uint8_t kSubstituteText = 233;

// The error a REPORT statement raises when it names more than a Failure
// holds: a 16-bit number, a text of any length, a kept position.
struct Explicit {
  bool valid = false;
  uint16_t number = 0;
  uint8_t file = 0;
  // 0 means no kept position: trap_failure then leaves the position it was given.
  uint16_t position = 0;
  uint16_t length = 0;
  // Large enough for any 16-bit length, so the copy needs no check.
  uint8_t text[65536];
};
Explicit explicit_error;

inline uint16_t current_frame() { return work_word(ws::kCurrentFrame); }

// The innermost error record of the chain, 0 if none.
uint16_t error_record() {
  // The first word of a frame is its link to the next one outside, so work_word(f) is the step and
  // 0 ends the chain.
  for (uint16_t f = current_frame(); f != 0; f = work_word(f))
    if (type_of_frame(f) == frame_type::kErrorRecord) return f;
  return 0;
}
// The innermost trap frame outside `from` (error records passed over).
uint16_t trap_frame_from(uint16_t from) {
  for (uint16_t f = from; f != 0; f = work_word(f))
    if (type_of_frame(f) == frame_type::kTrap) return f;
  return 0;
}

// The Failure holds only the low 8 bits of the number, 44 for 300; trap_failure takes the full one
// from explicit_error. The text is copied because it may lie in an error record that the new
// record overwrites.
[[noreturn]] void raise_explicit(uint16_t number, uint8_t file, uint16_t position, const uint8_t* text,
                                 uint16_t length) {
  explicit_error.valid = true;
  explicit_error.number = number;
  explicit_error.file = file;
  explicit_error.position = position;
  explicit_error.length = length;
  std::memmove(explicit_error.text, text, length);
  throw Failure{uint8_t(number), FailureKind::kRaise, position};
}

// ---------------------------------------------------------------------------
// Statements.

Regs trap_code(Regs r) {
  stack_room(r.sp, tf::kTrapSize);
  const uint16_t f = uint16_t(r.sp);
  set_work_word(f, current_frame());
  interp.work_base[uint16_t(f + 2)] = frame_type::kTrap;
  interp.work_base[uint16_t(f + tf::kFile)] = 0;
  set_work_word(f + tf::kPosition, prog_word(r.pos));
  // Comes after the link is stored, or the frames outside would be lost.
  set_work_word(ws::kCurrentFrame, f);
  r.sp = uint16_t(f + tf::kTrapSize);
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  return next_line(r);
}

// The innermost frame goes (HANDLER in the flow: the trap frame; ENDTRAP:
// the error record).
uint16_t pop_innermost(uint8_t type) {
  // The frame must be the innermost one and of the awaited type; otherwise, or with no frame at
  // all, error 51 is reported. The returned address is the new stack pointer, which frees the
  // frame's room.
  const uint16_t f = current_frame();
  if (f == 0 || type_of_frame(f) != type) report_with_clear(51);
  set_work_word(ws::kCurrentFrame, work_word(f));
  set_work_word(ws::kOperandStackBase, f);
  return f;
}
// Reached in the normal flow, with the trap frame still unused; the jump leads past the handler
// part, which trap_failure enters by the position kept in the frame.
Regs handler_code(Regs r) {
  r.sp = pop_innermost(frame_type::kTrap);
  return jump(r, prog_word(r.pos));
}
Regs endtrap_code(Regs r) {
  r.sp = pop_innermost(frame_type::kErrorRecord);
  return next_line(r);
}
Regs retry_code(Regs r) {
  // The byte operand is for discard_frames, the word behind it is the jump target.
  r.sp = discard_frames(interp.prog_base[uint16_t(r.pos)], r.sp);
  return jump(r, prog_word(r.pos + 1));
}

// Raises the current error once more with its number, file, position and text as first recorded.
// The record is no longer a trap frame, so the search finds a TRAP further out and not the one
// being handled. Without a record it is error 0.
Regs report_again(Regs) {
  const uint16_t e = error_record();
  if (e == 0) raise_error(kReportError);
  raise_explicit(work_word(e + tf::kNumber), interp.work_base[uint16_t(e + tf::kFile)],
                 work_word(e + tf::kPosition), interp.work_base + uint16_t(e + tf::kText),
                 work_word(e + tf::kTextLength));
}

uint16_t report_number(int32_t n) {
  if (n < 0 || n > 65535) raise_error(err::kValueOutOfRange);
  return uint16_t(n);
}
Regs report_number_code(Regs r) {
  const uint16_t n = report_number(top_int(r.sp));
  // Compared before the number is narrowed, since 300 would otherwise fetch the text of 44. From
  // 230 on the table also has texts that are no errors, such as the Ready prompt, and 255 would
  // keep the old buffer.
  look_up_message(n >= 230 ? kSubstituteText : uint8_t(n));
  const auto text = message_text();
  raise_explicit(n, 0, 0, text.data(), uint16_t(text.size()));
}
Regs report_text_code(Regs r) {
  const uint16_t length = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  // The number lies below the string on the operand stack, so the address of the first character
  // is also the stack top for the number.
  const uint16_t n = report_number(top_int(chars));
  raise_explicit(n, 0, 0, interp.work_base + chars, length);
}

Regs err_code(Regs r) {
  const uint16_t e = error_record();
  r.sp = push_int(r.sp, e != 0 ? work_word(e + tf::kNumber) : 0);
  return r;
}
Regs errfile_code(Regs r) {
  const uint16_t e = error_record();
  r.sp = push_int(r.sp, e != 0 ? interp.work_base[uint16_t(e + tf::kFile)] : 0);
  return r;
}
Regs errtext_code(Regs r) {
  const uint16_t e = error_record();
  if (e == 0) {
    r.sp = push_string(r.sp, interp.work_base, 0);
    return r;
  }
  r.sp = push_string(r.sp, interp.work_base + uint16_t(e + tf::kText), work_word(e + tf::kTextLength));
  return r;
}

// TRAP ESC- / TRAP ESC+ / ESC.
inline uint8_t& status() { return interp.work_base[ws::kStatus]; }
Regs trap_esc_off(Regs r) {
  status() = uint8_t(status() | ws::kStatusTrapEscOff);
  return statement_end(r);
}
Regs trap_esc_on(Regs r) {
  const uint8_t both = ws::kStatusTrapEscOff | ws::kStatusBreakPressed;
  // A break pressed while TRAP ESC- was in force is handed on to the run flags now; the next line
  // clears both status bits, so this must come first.
  if ((status() & both) == both) interp.work_base[ws::kRunFlags] = uint8_t(interp.work_base[ws::kRunFlags] | ws::kRunBreak);
  status() = uint8_t(status() & ~both);
  return statement_end(r);
}
Regs esc_function(Regs r) {
  int32_t pressed = 0;
  if (status() & ws::kStatusBreakPressed) {
    // Reading the press uses it up: a second ESC gives 0 until the next one.
    status() = uint8_t(status() & ~ws::kStatusBreakPressed);
    uint16_t key;
    if (interp.ctx->machine->peek_key(key) && key == 0) interp.ctx->machine->pop_key(key);
    pressed = 1;
  }
  r.sp = push_int(r.sp, pressed);
  return r;
}

}  // namespace

bool trap_failure(Failure& f, uint16_t& position, Regs& r) {
  // Other kinds of failure cannot be trapped.
  if (f.kind != FailureKind::kRaise) {
    explicit_error.valid = false;
    return false;
  }
  Context& ctx = *interp.ctx;
  Segment w = interp.work;
  // 1. The cached output handle is forgotten; the files of whole-file
  // commands are closed.
  print_discard(ctx);
  close_temporary_handles(ctx);
  uint16_t number = f.number;
  // A name error has a name in f.name, not a file number.
  uint8_t file = f.number == kErrorNameError ? 0 : uint8_t(f.name);
  const uint8_t* text;
  uint16_t length;
  uint8_t looked_up[ws::kMessageCapacity];
  if (explicit_error.valid) {
    number = explicit_error.number;
    file = explicit_error.file;
    if (explicit_error.position != 0) position = explicit_error.position;
    text = explicit_error.text;
    length = explicit_error.length;
  } else {
    look_up_message(f.number);
    const auto t = message_text();
    length = uint16_t(t.size());
    std::memcpy(looked_up, t.data(), length);
    text = looked_up;
  }
  // Only the flag goes; `text` may still point into explicit_error.text.
  explicit_error.valid = false;
  for (uint16_t from = current_frame();;) {
    const uint16_t trap = trap_frame_from(from);
    if (trap == 0) {
      // Not trapped: reported with the text, at most 80 characters.
      const uint16_t shown = length < ws::kMessageCapacity ? length : ws::kMessageCapacity;
      std::memmove(w.bytes(ws::kMessageText), text, shown);
      w.set_word(ws::kMessageBuffer, shown);
      // With 255 the report leaves the buffer as it is, and fragment 0 keeps finish_failure from
      // composing a name error over the text.
      f.number = kErrorNameError;
      f.fragment = 0;
      return false;
    }
    abandon_external_load();
    w.set_byte(ws::kPendingError, 0);
    // The frames inside the trap frame go.
    for (uint16_t g = current_frame(); g != trap && g != 0; g = current_frame()) {
      release_frame(g);
      w.set_word(ws::kCurrentFrame, w.word(g));
    }
    w.set_word(ws::kCurrentFrame, trap);
    // Read now, because the position of the error is stored in the same word below.
    const uint16_t handler = w.word(uint16_t(trap + tf::kPosition));
    // Marked before the test for room: if the record does not fit, the search starts again at this
    // frame and must pass over it, or it would be chosen for ever.
    w.set_byte(uint16_t(trap + 2), frame_type::kErrorRecord);
    // The text is rounded up to an even length: a frame at 1000 with 5 characters ends at 1000 +
    // 10 + 6 = 1016. 32 bits keep a long text from wrapping round.
    const uint32_t end = uint32_t(trap) + tf::kText + ((uint32_t(length) + 1) & ~1u);
    if (end >= w.word(ws::kVariableBottom)) {
      // No room for the record: 52 to the next TRAP outside.
      number = kErrorOutOfMemory;
      file = 0;
      look_up_message(kErrorOutOfMemory);
      const auto t = message_text();
      length = uint16_t(t.size());
      std::memcpy(looked_up, t.data(), length);
      text = looked_up;
      from = trap;
      continue;
    }
    w.set_byte(uint16_t(trap + tf::kFile), file);
    w.set_word(uint16_t(trap + tf::kPosition), position);
    w.set_word(uint16_t(trap + tf::kNumber), number);
    w.set_word(uint16_t(trap + tf::kTextLength), length);
    std::memmove(w.bytes(uint16_t(trap + tf::kText)), text, length);
    w.set_word(ws::kOperandStackBase, uint16_t(end));
    r = Regs{handler, uint16_t(end)};
    return true;
  }
}

// The statement functions above are local to this file and are reached only through these two
// tables.
void install_trap_handlers() {
  Handler* p = primary_handlers;
  Handler* x = extended_handlers;
  p[code::kTrap] = trap_code;
  p[code::kHandler] = handler_code;
  p[code::kEndTrap] = endtrap_code;
  p[code::kRetry] = retry_code;
  x[ext::kReport] = report_again;
  x[ext::kReportNumber] = report_number_code;
  x[ext::kReportText] = report_text_code;
  x[ext::kErr] = err_code;
  x[ext::kErrFile] = errfile_code;
  x[ext::kErrText] = errtext_code;
  x[ext::kTrapEscOff] = trap_esc_off;
  x[ext::kTrapEscOn] = trap_esc_on;
  x[ext::kEsc] = esc_function;
}

}  // namespace quelm
