// The PRINT codes and the console-output statements: the dispatch side of
// io/print.h.
#include "exec/handlers.h"
#include "io/print.h"
#include "io/print_using.h"

namespace quelm {

namespace {

Context& C() { return *interp.ctx; }

// An item or separator: the statement goes on with the next code.
template <uint16_t (*F)(Context&, uint16_t)>
Regs item(Regs r) {
  // F takes the operand stack pointer and returns the new one. r.pos stays untouched, so F cannot
  // consume codes itself.
  r.sp = F(C(), r.sp);
  return r;
}
// A code that ends its statement.
template <uint16_t (*F)(Context&, uint16_t)>
Regs statement(Regs r) {
  // The new stack pointer must be in r before statement_end receives the registers.
  r.sp = F(C(), r.sp);
  return statement_end(r);
}

// Whole arrays: the separator after the array belongs to it.
template <ArrayType T>
Regs print_whole_array(Regs r) {
  // Only peeked at: print_array needs the code behind the array, and whether it is consumed is
  // decided below.
  const uint8_t next = interp.prog.byte(r.pos);
  r.sp = print_array(C(), r.sp, T, next);
  // Stepping over the separator keeps the loop from running its own handler as well, which would
  // apply it a second time.
  if (next == code::kPrintSemicolon || next == code::kPrintComma) {
    r.pos = uint16_t(r.pos + 1);
    return r;
  }
  // The end code is consumed too, so its handler in the primary table does not run and the
  // statement must be ended here.
  if (print_array_ends_statement(next)) {
    r.pos = uint16_t(r.pos + 1);
    return statement_end(r);
  }
  // Any other code stays unread at r.pos and runs next.
  return r;
}

Regs select_start(Regs r) { return r; }

}  // namespace

void install_print_handlers() {
  Handler* p = primary_handlers;
  Handler* x = extended_handlers;
  p[code::kPrint] = item<print_open>;
  p[code::kPrintItemR] = item<print_real>;
  p[code::kPrintItemI] = item<print_integer>;
  p[code::kPrintItemS] = item<print_string>;
  p[code::kPrintSemicolon] = item<print_semicolon>;
  p[code::kPrintComma] = item<print_comma>;
  p[code::kPrintEndSemicolon] = statement<print_end_semicolon>;
  p[code::kPrintEndComma] = statement<print_end_comma>;
  p[code::kPrintEnd] = statement<print_end>;
  x[ext::kTab] = item<print_tab>;
  x[ext::kPrintArrayR] = print_whole_array<ArrayType::kReal>;
  x[ext::kPrintArrayI] = print_whole_array<ArrayType::kInteger>;
  x[ext::kPrintArrayS] = print_whole_array<ArrayType::kString>;
  // Both codes share cursor_at and differ only in what follows: 31 goes on within its statement,
  // 32 ends it.
  x[ext::kCursor31] = item<cursor_at>;
  x[ext::kCursor32] = statement<cursor_at>;
  x[ext::kPage] = statement<page_statement>;
  x[ext::kZone] = statement<zone_statement>;
  x[ext::kZoneFunction] = item<zone_function>;
  x[ext::kDigits] = statement<digits_statement>;
  x[ext::kDigitsFunction] = item<digits_function>;
  x[ext::kCurRow] = item<currow_function>;
  x[ext::kCurCol] = item<curcol_function>;
  x[ext::kSelect] = select_start;
  x[ext::kSelectOutput] = statement<select_output>;
  x[ext::kPrintUsing] = item<print_using_start>;
  x[ext::kPrintUsingItem] = item<print_using_item>;
  // Installed as an item, so this code does not call statement_end; execution goes on with the
  // code behind it.
  x[ext::kPrintUsingEnd] = item<print_using_end>;
}

}  // namespace quelm
