/*
 * Runs the codes for branches, loops, CASE and GOTO. Handlers take conditions and values from the
 * operand stack and return the next position and stack top, mostly by way of links stored behind
 * their codes. A FOR loop opens a frame on that stack, chained through ws::kCurrentFrame; the end
 * of the FOR line ties the control variable to it, and ENDFOR, EXIT or GOTO unties it. Frames must
 * go innermost first so that each variable gets its earlier binding back. A CASE selector stays on
 * the stack until a WHEN matches or OTHERWISE is taken.
 */
#include "exec/control.h"

#include <cstring>

#include "exec/handlers.h"

namespace quelm {

namespace {

constexpr uint8_t kSystemError = 51;
constexpr uint8_t kStepZero = 6;
constexpr uint8_t kNoMatchingWhen = 78;

inline void set_current_frame(uint16_t f) { set_work_word(ws::kCurrentFrame, f); }
inline uint16_t current_frame() { return work_word(ws::kCurrentFrame); }

// The integer truth value on top, popped.
inline bool pop_truth(Regs& r) {
  // Any value other than 0 is true. The popped integer is still readable at the new top.
  r.sp = uint16_t(r.sp - 4);
  return work_int(r.sp) != 0;
}

inline uint16_t link_at(uint32_t pos) { return prog_word(pos); }

// ---------------------------------------------------------------------------
// IF.

Regs if_code(Regs r) { return r; }
// On one line the guarded statements follow directly: true runs on behind the code, false skips
// the rest of the line.
Regs then_one_line(Regs r) { return pop_truth(r) ? r : next_line(r); }
Regs then_elif(Regs r) {
  if (pop_truth(r)) return next_line(r);
  // The link leads to the ELIF, which must be entered behind its own code: run from the front,
  // that code is jump_to_link, which leaves the IF after a finished part.
  return enter_behind_link(r, link_at(r.pos));
}
Regs then_jump(Regs r) {
  if (pop_truth(r)) return next_line(r);
  return jump(r, link_at(r.pos));
}
// ELIF, ELSE, WHEN, OTHERWISE reached from the part before them; ENDWHILE,
// ENDLOOP.
Regs jump_to_link(Regs r) { return jump(r, link_at(r.pos)); }

// ---------------------------------------------------------------------------
// WHILE, REPEAT, LOOP.

Regs do_multi(Regs r) {
  if (pop_truth(r)) return next_line(r);
  return jump(r, link_at(r.pos));
}
Regs do_one_line(Regs r) { return pop_truth(r) ? r : next_line(r); }
Regs back(Regs r) { return back_jump(r, uint16_t(r.pos)); }
Regs until_multi(Regs r) {
  if (pop_truth(r)) return next_line(r);
  // The same steps as do_multi, but here a false condition follows the link to repeat the body and
  // a true one leaves the loop.
  return jump(r, link_at(r.pos));
}
Regs until_one_line(Regs r) {
  if (pop_truth(r)) return next_line(r);
  return back_jump(r, uint16_t(r.pos));
}

// ---------------------------------------------------------------------------
// EXIT.

Regs exit_code(Regs r) {
  // The operand is a byte with the number of frames to drop, followed by the link word. A count of
  // 0 leaves the stack as it is.
  const uint8_t count = interp.prog_base[uint16_t(r.pos)];
  if (count != 0) r.sp = discard_frames(count, r.sp);
  return jump(r, link_at(r.pos + 1));
}
Regs exit_when(Regs r) {
  if (pop_truth(r)) return exit_code(r);
  // Skips the unused operand of the exit: one count byte and two link bytes.
  r.pos = uint16_t(r.pos + 3);
  return statement_end(r);
}

// ---------------------------------------------------------------------------
// FOR.

template <bool Real>
Regs for_code(Regs r) {
  const uint16_t ref = prog_word(r.pos);
  stack_room(r.sp, for_frame::kHeaderSize);
  const uint16_t f = uint16_t(r.sp);
  set_work_word(f + for_frame::kLink, current_frame());
  // The frame counts as computing until enter_loop has bound the variable; endfor_i accepts only a
  // bound one.
  interp.work_base[uint16_t(f + for_frame::kType)] = for_frame::kTypeComputing;
  set_work_word(f + for_frame::kName, uint16_t(work_word(ws::kNameTableStart) + ref));
  set_current_frame(f);
  // The stack continues right behind the header, so the start, limit and step pushed by the coming
  // expressions land in the frame itself. for_end_i finds them at f + 8, 12 and 16, for_end_r at f
  // + 8, 16 and 24.
  r.sp = uint16_t(f + for_frame::kHeaderSize);
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  r.pos = uint16_t(r.pos + 2);
  return r;
}

// The loop's frame at a FOR-end or ENDFOR code.
inline uint16_t loop_frame() {
  const uint16_t f = current_frame();
  if (f == 0 || type_of_frame(f) > frame_type::kFor) [[unlikely]]
    report_with_clear(kSystemError);
  return f;
}

// Binds the control variable to the frame's value field.
void enter_loop(uint16_t f, uint8_t k) {
  const uint16_t record = work_word(f + for_frame::kName);
  // The name's old kind and pointer are saved before being overwritten. The name then refers to
  // the start value inside the frame, so the body works on that field, and a variable of the same
  // name outside the loop keeps its value.
  interp.work_base[uint16_t(f + for_frame::kSavedKind)] = interp.prog_base[record];
  set_work_word(f + for_frame::kSavedPointer, prog_word(record + name_record::kPointer));
  interp.prog_base[record] = k;
  const uint16_t value = uint16_t(f + for_frame::kValue);
  __builtin_memcpy(interp.prog_base + uint16_t(record + name_record::kPointer), &value, 2);
  interp.work_base[uint16_t(f + for_frame::kType)] = for_frame::kTypeBound;
}

// The loop not entered: the frame goes, the variable untouched.
inline Regs skip_loop(Regs r, uint16_t f, bool one_line) {
  // enter_loop has not run yet, so no binding needs restoring; unlinking the frame and cutting the
  // stack at f is enough.
  set_current_frame(work_word(f + for_frame::kLink));
  r.sp = f;
  set_work_word(ws::kOperandStackBase, f);
  if (one_line) return next_line(r);
  return jump(r, link_at(r.pos));
}

template <bool Step, bool OneLine>
Regs for_end_i(Regs r) {
  // Without STEP a 1 is pushed, so the frame has the same layout either way and ENDFOR needs no
  // second form.
  if (!Step) r.sp = push_int(r.sp, 1);
  const uint16_t f = loop_frame();
  const int32_t start = work_int(f + 8), limit = work_int(f + 12), step = work_int(f + 16);
  bool entered;
  if (step > 0) {
    if (limit == INT32_MAX) raise_error(err::kOverflow);
    // Counting up, the limit is stored plus 1 so that the test is a plain less-than. FOR 1 to 3
    // stores 4, runs with 1, 2 and 3, and stops at 4. The largest integer has no successor and is
    // refused; counting down keeps the limit as given.
    set_work_int(f + 12, limit + 1);
    entered = start < limit + 1;
  } else if (step < 0) {
    entered = start >= limit;
  } else {
    raise_error(kStepZero);
  }
  r.sp = uint16_t(f + for_frame::kSizeI);
  if (!entered) return skip_loop(r, f, OneLine);
  enter_loop(f, kind::kInteger);
  // The body's operands start above the frame, which has to survive until the loop ends.
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  if (OneLine) return r;
  return next_line(r);
}

template <bool Step, bool OneLine>
Regs for_end_r(Regs r) {
  // Catches errors left by the start, limit and step expressions before any of them is compared.
  check_real();
  if (!Step) r.sp = push_real(r.sp, 1.0);
  const uint16_t f = loop_frame();
  const double start = work_real(f + 8), limit = work_real(f + 16), step = work_real(f + 24);
  bool entered;
  if (step > 0) entered = start <= limit;
  else if (step < 0) entered = start >= limit;
  else raise_error(kStepZero);
  r.sp = uint16_t(f + for_frame::kSizeR);
  if (!entered) return skip_loop(r, f, OneLine);
  enter_loop(f, kind::kReal);
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  if (OneLine) return r;
  return next_line(r);
}

// The loop ended: the variable back, the frame gone, the next line.
inline Regs leave_loop(Regs r, uint16_t f) {
  // Must come before the stack is cut and reused, because the saved binding is read from the
  // frame.
  release_for_variable(f);
  set_current_frame(work_word(f + for_frame::kLink));
  r.sp = f;
  set_work_word(ws::kOperandStackBase, f);
  return next_line(r);
}

// Steps an integer loop; whether it goes on.
inline bool step_i(uint16_t f) {
  const int32_t step = work_int(f + 16);
  int32_t v;
  if (__builtin_add_overflow(work_int(f + 8), step, &v)) [[unlikely]]
    raise_error(err::kOverflow);
  set_work_int(f + 8, v);
  // The limit counting up is the one raised by 1 in for_end_i, hence less-than there and
  // greater-or-equal going down. endfor_i repeats this test inline, so the two have to change
  // together.
  return step > 0 ? v < work_int(f + 12) : v >= work_int(f + 12);
}
inline bool step_r(uint16_t f) {
  const double step = work_real(f + 24);
  const double v = add(work_real(f + 8), step, pending());
  // Before the store, so after an error the variable still has the value of the last pass.
  check_real();
  set_work_real(f + 8, v);
  return step > 0 ? v <= work_real(f + 16) : v >= work_real(f + 16);
}

// C3: ENDFOR of an integer loop; its name operand is for the listing. The
// hot path of every integer loop: the bases are held in locals, the jump
// is the line start of the body.
Regs endfor_i(Regs r) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  uint16_t f;
  std::memcpy(&f, w + ws::kCurrentFrame, 2);
  if (f == 0 || w[uint16_t(f + for_frame::kType)] != for_frame::kTypeBound) [[unlikely]]
    report_with_clear(kSystemError);
  // The frame lies below the variable area bottom: addressed from its base.
  uint8_t* const fp = w + f;
  int32_t v, step, limit;
  std::memcpy(&v, fp + 8, 4);
  std::memcpy(&limit, fp + 12, 4);
  std::memcpy(&step, fp + 16, 4);
  if (__builtin_add_overflow(v, step, &v)) [[unlikely]]
    raise_error(err::kOverflow);
  std::memcpy(fp + 8, &v, 4);
  if (step > 0 ? v < limit : v >= limit) [[likely]] {
    uint16_t body;
    // The link stands behind the 2-byte name operand and gives the start of the body's first line.
    std::memcpy(&body, p + uint16_t(r.pos + 2), 2);
    // The line's length is its third byte and its codes begin right after: a body at 500 with
    // length 12 ends at 512 and goes on at 503.
    const uint16_t eol = uint16_t(body + p[uint16_t(body + 2)]);
    std::memcpy(w + ws::kEndOfLine, &eol, 2);
    // With a run flag set, the line start goes through line_checks instead of straight to the
    // first code.
    if (w[ws::kRunFlags] != 0) [[unlikely]]
      return line_checks(Regs{body, r.sp});
    return Regs{uint16_t(body + 3), r.sp};
  }
  return leave_loop(r, f);
}
Regs endfor_r(Regs r) {
  const uint16_t f = loop_frame();
  if (step_r(f)) return jump(r, link_at(r.pos + 2));
  return leave_loop(r, f);
}
Regs endfor_one_line_i(Regs r) {
  const uint16_t f = loop_frame();
  // The one-line form has no name operand, so its link is found directly at r.pos.
  if (step_i(f)) return back_jump(r, uint16_t(r.pos));
  return leave_loop(r, f);
}
Regs endfor_one_line_r(Regs r) {
  const uint16_t f = loop_frame();
  if (step_r(f)) return back_jump(r, uint16_t(r.pos));
  return leave_loop(r, f);
}

// ---------------------------------------------------------------------------
// CASE.

Regs case_code(Regs r) { return r; }
// Size is the byte count of a number selector. It is pushed above the number so that drop_selector
// can remove all kinds alike; a string already carries its length word, so Size is 0 and nothing
// is added.
template <uint16_t Size>
Regs of_code(Regs r) {
  if (Size != 0) {
    stack_room(r.sp, 2);
    set_work_word(r.sp, Size);
    r.sp = uint16_t(r.sp + 2);
  }
  return enter_behind_link(r, link_at(r.pos));
}

// The selector lies below the value just popped: its size word on top.
inline uint16_t drop_selector(uint32_t sp) { return uint16_t(sp - 2 - work_word(sp - 2)); }

Regs matched(Regs r) {
  r.sp = drop_selector(r.sp);
  return next_line(r);
}

// Equality is that of the stored bits, with no tolerance for rounding; 0.0 and -0.0 do not match.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

Regs when_rr(Regs r) {
  r.sp = uint16_t(r.sp - 8);
  // The selector starts 10 bytes below the popped value: 8 for the real and 2 for its size word.
  // An integer selector starts 6 below.
  return same_bits(work_real(r.sp), work_real(r.sp - 10)) ? matched(r) : r;
}
Regs when_ii(Regs r) {
  r.sp = uint16_t(r.sp - 4);
  return work_int(r.sp) == work_int(r.sp - 6) ? matched(r) : r;
}
Regs when_ss(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  r.sp = chars;
  const uint16_t m = top_string_length(r.sp);
  // The lengths are compared first, so both strings have n bytes when their text is. Without a
  // match the selector stays for the next WHEN.
  const bool equal = m == n && std::memcmp(interp.work_base + top_string_chars(r.sp), interp.work_base + chars, n) == 0;
  return equal ? matched(r) : r;
}
// A real value with an integer selector, and the reverse: as reals.
Regs when_ri(Regs r) {
  r.sp = uint16_t(r.sp - 8);
  return same_bits(work_real(r.sp), to_real(work_int(r.sp - 6))) ? matched(r) : r;
}
Regs when_ir(Regs r) {
  r.sp = uint16_t(r.sp - 4);
  return same_bits(to_real(work_int(r.sp)), work_real(r.sp - 10)) ? matched(r) : r;
}
// Goes behind the next WHEN's own code, which would otherwise jump out of the CASE as it does
// after a finished part.
Regs when_next(Regs r) { return enter_behind_link(r, link_at(r.pos)); }
Regs when_otherwise(Regs r) {
  r.sp = drop_selector(r.sp);
  return jump(r, link_at(r.pos));
}
Regs when_no_match(Regs) { raise_error(kNoMatchingWhen); }

// ---------------------------------------------------------------------------
// GOTO.

Regs goto_code(Regs r) {
  const uint16_t ref = prog_word(r.pos);
  const Binding b = binding_of(ref, r.sp);
  // The label is checked before any frame is dropped, so a failing GOTO leaves the surrounding
  // loops as they were.
  if (b.kind != kind::kLabel) fail_name(ref, b.kind == kind::kUnbound ? fragment::kUnknownLabel : fragment::kNotALabel);
  const uint8_t count = interp.prog_base[uint16_t(r.pos + 2)];
  if (count != 0) r.sp = discard_frames(count, r.sp);
  return line_start(Regs{work_word(b.address), r.sp});
}

}  // namespace

// Undoes enter_loop: the name gets back the kind and pointer saved in the frame. The frame must
// have been bound, or these fields hold nothing useful.
void release_for_variable(uint16_t f) {
  const uint16_t record = work_word(f + for_frame::kName);
  interp.prog_base[record] = interp.work_base[uint16_t(f + for_frame::kSavedKind)];
  const uint16_t pointer = work_word(f + for_frame::kSavedPointer);
  __builtin_memcpy(interp.prog_base + uint16_t(record + name_record::kPointer), &pointer, 2);
}

// Drops n frames, innermost first, and cuts the stack at the last one: with frames at 1000 and
// 1040, n = 2 returns 1000. The order matters when nested loops share a variable, as the inner
// frame's saved pointer leads into the outer frame. With n = 0 the top is returned unchanged.
uint16_t discard_frames(uint8_t n, uint32_t sp) {
  uint16_t f = 0;
  for (; n > 0; --n) {
    f = current_frame();
    if (f == 0) report_with_clear(kSystemError);
    if (type_of_frame(f) == frame_type::kFor) release_for_variable(f);
    set_current_frame(work_word(f + for_frame::kLink));
  }
  if (f == 0) return uint16_t(sp);
  set_work_word(ws::kOperandStackBase, f);
  return f;
}

void install_control_handlers() {
  Handler* p = primary_handlers;
  p[code::kIf] = if_code;
  p[code::kThenOneLine] = then_one_line;
  p[code::kThenElif] = then_elif;
  p[code::kThenJump] = then_jump;
  p[code::kElif] = jump_to_link;
  p[code::kElse] = jump_to_link;
  p[code::kWhen] = jump_to_link;
  p[code::kOtherwise] = jump_to_link;
  // WHILE, UNTIL and EXIT WHEN do nothing at their first code; the decision is made by the code
  // behind the condition.
  p[code::kWhile] = if_code;
  p[code::kDo] = do_multi;
  p[code::kDoOneLine] = do_one_line;
  p[code::kEndWhileOneLine] = back;
  p[code::kEndWhile] = jump_to_link;
  p[code::kUntil] = if_code;
  p[code::kUntilLoop] = until_multi;
  p[code::kUntilOneLine] = until_one_line;
  p[code::kEndLoop] = jump_to_link;
  p[code::kEndLoopOneLine] = back;
  p[code::kExit] = exit_code;
  p[code::kExitWhen] = if_code;
  p[code::kExitWhenJump] = exit_when;
  p[code::kForR] = for_code<true>;
  p[code::kForI] = for_code<false>;
  p[code::kForStepR] = for_end_r<true, false>;
  p[code::kForStepI] = for_end_i<true, false>;
  p[code::kForStepOneLineR] = for_end_r<true, true>;
  p[code::kForStepOneLineI] = for_end_i<true, true>;
  p[code::kForToR] = for_end_r<false, false>;
  p[code::kForToI] = for_end_i<false, false>;
  p[code::kForToOneLineR] = for_end_r<false, true>;
  p[code::kForToOneLineI] = for_end_i<false, true>;
  p[code::kEndForR] = endfor_r;
  p[code::kEndForI] = endfor_i;
  p[code::kEndForOneLineR] = endfor_one_line_r;
  p[code::kEndForOneLineI] = endfor_one_line_i;
  p[code::kCase] = case_code;
  p[code::kOfR] = of_code<8>;
  p[code::kOfI] = of_code<4>;
  p[code::kOfS] = of_code<0>;
  p[code::kWhenCompareR] = when_rr;
  p[code::kWhenCompareI] = when_ii;
  p[code::kWhenCompareS] = when_ss;
  p[code::kWhenRealWithInt] = when_ri;
  p[code::kWhenIntWithReal] = when_ir;
  p[code::kWhenNext] = when_next;
  p[code::kWhenOtherwise] = when_otherwise;
  p[code::kWhenNoMatch] = when_no_match;
  p[code::kGoto] = goto_code;
}

}  // namespace quelm
