// Console input codes: INPUT (its start code is shared with INPUT FILE),
// KEY$, INKEY$ and SELECT INPUT; the dispatch side of io/console_input.h.
#include <cstring>

#include "errors/messages.h"
#include "exec/handlers.h"
#include "exec/run.h"
#include "io/console_input.h"
#include "io/print.h"

namespace quelm {

namespace {

Context& C() { return *interp.ctx; }
Segment& W() { return interp.work; }

// A break while the reply is typed: the statement is abandoned and the
// program stops as at a line start, kept at the INPUT statement, so that
// CON runs the whole statement again.
[[noreturn]] void input_break() {
  Context& ctx = C();
  const uint16_t statement = input_statement(ctx);
  const uint16_t base = input_abandon(ctx);
  ctx.machine->clear_keys();
  end_select_input(ctx);
  if (W().byte(ws::kMode) != ws::kModeImmediate) {
    if (interp.host.exit_code != nullptr) *interp.host.exit_code = 1;
    if (!output_at_line_start()) write_line_end();
    write_message(msg::kBreakAt);
    write_line_number(line_number_at(statement));
    write_line_end();
    write_line_end();
  }
  stop_run(Regs{statement, base});
}

void done(InputEnd e) {
  if (e != InputEnd::kDone) input_break();
}

// 01 81: the length after AT's two numbers.
Regs length_code(Regs r) {
  r.sp = uint16_t(r.sp - 4);
  input_length(C(), work_int(r.sp));
  return r;
}

// 01 31: AT of PRINT and of INPUT. In INPUT the first line then comes
// without " ? ".
Regs at_code(Regs r) {
  r.sp = cursor_at(C(), uint16_t(r.sp));
  if (in_input_frame(C())) input_at(C());
  return r;
}

// 01 82: the prompt string on top.
Regs prompt_code(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  r.sp = chars;
  done(input_prompt(C(), W().bytes(chars), n));
  return r;
}

double number_reply() {
  double v = 0;
  done(input_number(C(), v));
  return v;
}
int32_t integer_reply() {
  int32_t n = 0;
  if (uint8_t e = round_to_integer(number_reply(), n)) raise_error(e);
  return n;
}
// The reply's characters pushed at `sp` (the line buffer lies outside the
// workspace).
uint16_t string_reply(uint16_t sp, uint16_t& n) {
  const uint8_t* chars = nullptr;
  done(input_string(C(), chars, n));
  stack_room(sp, n);
  std::memcpy(W().bytes(sp), chars, n);
  return sp;
}

// 01 83 .. 01 85: a variable or element (a substring too for strings).
Regs item_r(Regs r) {
  const uint16_t a = plain_target(uint16_t(r.sp));
  W().set_real(a, number_reply());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs item_i(Regs r) {
  const uint16_t a = plain_target(uint16_t(r.sp));
  W().set_integer(a, integer_reply());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs item_s(Regs r) {
  if (top_flag(r.sp) == kFlagFunctionResult) report_error(err::kAssignFunction);
  uint16_t n = 0;
  const uint16_t chars = string_reply(uint16_t(r.sp), n);
  r.sp = store_into_target(uint16_t(r.sp), chars, n);
  return r;
}

// 01 86 .. 01 88: whole arrays, element by element in storage order.
Regs array_r(Regs r) {
  const uint16_t d = array_reference(uint16_t(r.sp));
  const uint32_t count = element_count(d);
  for (uint32_t e = 0; e < count; ++e)
    W().set_real(uint16_t(W().word(uint16_t(d + var::kDescriptorData)) + 8 * e), number_reply());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs array_i(Regs r) {
  const uint16_t d = array_reference(uint16_t(r.sp));
  const uint32_t count = element_count(d);
  for (uint32_t e = 0; e < count; ++e)
    W().set_integer(uint16_t(W().word(uint16_t(d + var::kDescriptorData)) + 4 * e), integer_reply());
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs array_s(Regs r) {
  const uint16_t d = array_reference(uint16_t(r.sp));
  const uint32_t count = element_count(d);
  const uint16_t size = count != 0 ? element_size(kind::kArrayS, d) : 0;
  for (uint32_t e = 0; e < count; ++e) {
    uint16_t n = 0;
    const uint16_t chars = string_reply(uint16_t(r.sp), n);
    store_string(uint16_t(W().word(uint16_t(d + var::kDescriptorData)) + e * size), chars, n);
  }
  r.sp = uint16_t(r.sp - 4);
  return r;
}

// 01 8F / 01 90 / 01 91.
template <InputFinish F>
Regs end_code(Regs r) {
  r.sp = input_end(C(), F);
  return statement_end(r);
}

// 01 06 KEY$ and 01 9F INKEY$.
template <bool kWait>
Regs key_function(Regs r) {
  uint8_t key[2];
  const uint16_t n = read_key_text(C(), kWait, key);
  r.sp = push_string(r.sp, key, n);
  return r;
}

// 01 4D: SELECT INPUT name$.
Regs select_input_code(Regs r) {
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  r.sp = chars;
  select_input(C(), W().bytes(chars), n);
  return statement_end(r);
}

}  // namespace

void install_input_handlers() {
  Handler* x = extended_handlers;
  x[ext::kInputLength] = length_code;
  x[ext::kAt] = at_code;
  x[ext::kInputPrompt] = prompt_code;
  x[ext::kInputItemR] = item_r;
  x[ext::kInputItemI] = item_i;
  x[ext::kInputItemS] = item_s;
  x[ext::kInputArrayR] = array_r;
  x[ext::kInputArrayI] = array_i;
  x[ext::kInputArrayS] = array_s;
  x[ext::kInputEnd] = end_code<InputFinish::kLineEnd>;
  x[ext::kInputEndComma] = end_code<InputFinish::kComma>;
  x[ext::kInputEndSemicolon] = end_code<InputFinish::kSemicolon>;
  x[ext::kKey] = key_function<false>;
  x[ext::kInkey] = key_function<true>;
  x[ext::kSelectInput] = select_input_code;
}

}  // namespace quelm
