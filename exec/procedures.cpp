#include "exec/procedures.h"

#include <cstring>
#include <type_traits>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/failure.h"
#include "exec/control.h"
#include "exec/handlers.h"
#include "front/scan.h"

namespace quelm {

namespace {

namespace cf = call_frame;
namespace xc = external_context;

constexpr uint8_t kSystemError = 51;
constexpr uint8_t kWrongDimensionInParameter = 53;
constexpr uint8_t kMustBeArray = 54;
constexpr uint8_t kFunctionNotReturned = 61;
constexpr uint8_t kListsDiffer = 67;
constexpr uint8_t kNoClosedProc = 68;
constexpr uint8_t kTooFewParameters = 69;
constexpr uint8_t kMustBeVariable = 71;
constexpr uint8_t kWrongParameterType = 72;
constexpr uint8_t kMustBeSimple = 73;
constexpr uint8_t kTooManyParameters = 79;
constexpr uint8_t kPendingExternal = 3;  // call kind of an EXTERNAL call before its program is in

ExternalLoader external_loader = nullptr;
Handler original[256];

Context& C() { return *interp.ctx; }

inline uint16_t current_frame() { return work_word(ws::kCurrentFrame); }
inline void set_current_frame(uint16_t f) { set_work_word(ws::kCurrentFrame, f); }
inline uint8_t wbyte(uint32_t off) { return interp.work_base[uint16_t(off)]; }
inline void set_wbyte(uint32_t off, uint8_t v) { interp.work_base[uint16_t(off)] = v; }
inline uint8_t pbyte(uint32_t off) { return interp.prog_base[uint16_t(off)]; }

// Loads and stores on a base held in a local, so that the stores of a hot
// path do not make the compiler fetch the segment bases again.
inline uint16_t ld16(const uint8_t* b, uint32_t off) {
  uint16_t v;
  std::memcpy(&v, b + uint16_t(off), 2);
  return v;
}
inline void st16(uint8_t* b, uint32_t off, uint16_t v) { std::memcpy(b + uint16_t(off), &v, 2); }
inline uint16_t rd16(const uint8_t* q) {
  uint16_t v;
  std::memcpy(&v, q, 2);
  return v;
}
inline void wr16(uint8_t* q, uint16_t v) { std::memcpy(q, &v, 2); }

inline bool is_array_code(uint8_t c) {
  return (c >= code::kArrayR && c <= code::kArrayS) || (c >= code::kArrayReferenceR && c <= code::kArrayReferenceS);
}
inline uint16_t parameter_size(uint8_t c) { return is_array_code(c) ? 4 : 3; }
inline bool is_trailer(uint8_t c) { return c >= code::kHeaderPlain && c <= code::kHeaderExternal; }

// The D7/D8/D9 trailer of the header line `h`.
uint16_t trailer_of(uint16_t h) {
  uint16_t pos = uint16_t(h + 11);
  const uint16_t end = uint16_t(h + pbyte(h + 2));
  for (uint8_t i = pbyte(h + 10); i > 0; --i) pos = uint16_t(pos + parameter_size(pbyte(pos)));
  if (pos >= end || !is_trailer(pbyte(pos))) report_with_clear(kSystemError);
  return pos;
}

// The header line of procedure or function `ref` of kind `want`.
uint16_t header_of(uint16_t ref, uint8_t want, uint32_t sp) {
  const Binding b = binding_of(ref, sp);
  if (b.kind == want) return work_word(b.address);
  if (want == kind::kProcedure)
    fail_name(ref, b.kind == kind::kUnbound ? fragment::kUnknownStatement : fragment::kNotAProcedure);
  fail_name(ref, b.kind == kind::kUnbound ? fragment::kUnknownArrayOrFunction : fragment::kWrongFunctionType);
}

// ---------------------------------------------------------------------------
// Entry.

[[noreturn]] void already_defined(uint16_t record) {
  fail_name(uint16_t(record - work_word(ws::kNameTableStart)), fragment::kNameAlreadyDefined);
}

// The binding a local definition line gives its name: kind and cell value.
bool local_definition(uint16_t line, uint8_t& k, uint16_t& cell, uint16_t& next) {
  const uint8_t c = pbyte(line + 3);
  if (c >= code::kProc && c <= code::kFuncS) {
    k = c == code::kProc ? kind::kProcedure : uint8_t(kind::kFunctionR + (c - code::kFuncR));
    cell = line;
    next = prog_word(line + 8);
    return true;
  }
  if (c == code::kLabel) {
    k = kind::kLabel;
    cell = uint16_t(line + pbyte(line + 2));
    next = prog_word(line + 6);
    return true;
  }
  return false;
}

// Plain procedure: the local definitions as 8-byte records from sp.
[[gnu::noinline]] uint32_t bind_plain_locals(uint16_t frame, uint16_t head, uint32_t sp) {
  uint16_t previous = 0;
  for (uint16_t line = head; line != 0;) {
    uint8_t k;
    uint16_t cell, next;
    if (!local_definition(line, k, cell, next)) break;
    const uint16_t record = uint16_t(work_word(ws::kNameTableStart) + prog_word(line + 4));
    const uint16_t pointer = prog_word(record + name_record::kPointer);
    if (pbyte(record) != kind::kUnbound && pointer >= frame && pointer < sp) already_defined(record);
    stack_room(sp, cf::kLocalRecord);
    const uint16_t at = uint16_t(sp);
    set_wbyte(at, 0);
    set_wbyte(at + 1, pbyte(record));
    set_work_word(at + 2, pointer);
    set_work_word(at + 4, record);
    set_work_word(at + 6, cell);
    interp.prog_base[record] = k;
    const uint16_t cell_at = uint16_t(at + 6);
    std::memcpy(interp.prog_base + uint16_t(record + name_record::kPointer), &cell_at, 2);
    if (previous != 0) set_wbyte(previous, 1);
    else set_work_word(frame + cf::kSlotPointer, at);
    previous = at;
    sp = uint16_t(sp + cf::kLocalRecord);
    line = next;
  }
  return sp;
}

// Each slot's binding and its parameter name's binding change places.
// The slots lie inside the frame, below the variable area bottom: plain
// pointers address them.
inline void exchange_slots(uint8_t* fp, uint8_t count) {
  uint8_t* const p = interp.prog_base;
  for (uint8_t *slot = fp + cf::kSlots, *const end = slot + cf::kSlotSize * count; slot != end;
       slot += cf::kSlotSize) {
    uint8_t* const name = p + rd16(slot);
    const uint8_t k = name[0], slot_kind = slot[2];
    const uint16_t pointer = rd16(name + 1), slot_pointer = rd16(slot + 3);
    name[0] = slot_kind;
    wr16(name + 1, slot_pointer);
    slot[2] = k;
    wr16(slot + 3, pointer);
  }
}

// Whether a name bound as kind `found` may be IMPORTed by code `c`.
bool import_fits(uint8_t c, uint8_t found) {
  switch (c) {
    case code::kVariableR:
      return found == kind::kReal || found == kind::kFunctionR || found == kind::kProcedure || found == kind::kLabel ||
             found == kind::kPackageProcedure || found == kind::kPackageFunctionR;
    case code::kVariableI: return found == kind::kInteger || found == kind::kFunctionI || found == kind::kPackageFunctionI;
    case code::kVariableS: return found == kind::kString || found == kind::kFunctionS || found == kind::kPackageFunctionS;
    default: return found == uint8_t(kind::kArrayR + (c - code::kArrayR));
  }
}

// CLOSED: one 9-byte record at sp binding `record` to a cell holding `cell`.
uint32_t push_closed_record(uint16_t record, uint8_t k, uint16_t cell, uint32_t sp) {
  stack_room(sp, var::kRebindRecord);
  uint8_t* const w = interp.work_base;
  uint8_t* const p = interp.prog_base;
  const uint16_t at = uint16_t(sp);
  std::memcpy(w + at, p + record, 3);  // kind, pointer
  st16(w, at + var::kSaveName, record);
  st16(w, at + var::kSaveLink, ld16(w, ws::kSavedBindings));
  st16(w, ws::kSavedBindings, at);
  st16(w, at + var::kSaveCell, cell);
  p[record] = k;
  st16(p, record + name_record::kPointer, uint16_t(at + var::kSaveCell));
  return uint16_t(sp + var::kRebindRecord);
}

uint32_t bind_imports(uint16_t line, uint16_t old_low, uint16_t old_high, uint32_t sp) {
  const uint16_t end = uint16_t(line + pbyte(line + 2));
  const uint16_t table = work_word(ws::kNameTableStart);
  for (uint16_t pos = uint16_t(line + 6); pos + 3 <= end;) {
    const uint8_t c = pbyte(pos);
    if (c < code::kVariableR || c > code::kArrayS) break;
    const uint16_t ref = prog_word(pos + 1);
    const uint16_t record = uint16_t(table + ref);
    uint8_t k = pbyte(record);
    const uint16_t pointer = prog_word(record + name_record::kPointer);
    // The error stands at the call; the IMPORT item spells the name.
    if (k == kind::kUnbound || pointer < old_low || pointer >= old_high)
      fail_name_spelt_at(ref, fragment::kUnknownVariable, pos);
    if (pointer >= work_word(ws::kScopeLow) && pointer < work_word(ws::kScopeHigh))
      fail_name_spelt_at(ref, fragment::kNameAlreadyDefined, pos);
    uint16_t object = pointer;
    if (k & kind::kByReference) {
      k = uint8_t(k & ~kind::kByReference);
      object = work_word(pointer);
    }
    if (!import_fits(c, k)) fail_name_spelt_at(ref, fragment::kWrongType, pos);
    if (is_array_code(c) && work_word(object + var::kDescriptorDimensions) != pbyte(pos + 3))
      fail_name_spelt_at(ref, fragment::kWrongDimension, pos);
    sp = push_closed_record(record, uint8_t(k | kind::kByReference), object, sp);
    pos = uint16_t(pos + parameter_size(c));
  }
  return sp;
}

uint32_t bind_closed_definitions(uint16_t head, uint16_t old_low, uint16_t old_high, uint32_t sp);

// CLOSED (and EXTERNAL once loaded): the parameters, the new scope and its
// definitions. The extension goes at sp.
[[gnu::always_inline]] inline uint32_t enter_closed(uint16_t frame, uint16_t header, uint16_t trailer, uint32_t sp,
                                                   uint8_t k) {
  uint8_t* const w = interp.work_base;
  uint8_t* const p = interp.prog_base;
  const uint16_t bottom = ld16(w, ws::kVariableBottom);
  if (uint32_t(uint16_t(sp)) + cf::kClosedExtension >= bottom) [[unlikely]]
    raise_error(kErrOutOfMemory);
  // The frame and the extension lie below the variable area bottom (the
  // room checks above and at the call): plain pointers address them.
  uint8_t* const fp = w + frame;
  const uint16_t ext = uint16_t(sp);
  uint8_t* const xp = w + ext;
  exchange_slots(fp, p[uint16_t(header + 10)]);
  // The caller's window and DATA chain: scope low and high side by side,
  // DATA start and DATA pointer side by side (kept pointer first).
  uint32_t scope, data;
  std::memcpy(&scope, w + ws::kScopeLow, 4);
  std::memcpy(&data, w + ws::kDataStart, 4);
  static_assert(ws::kScopeHigh == ws::kScopeLow + 2 && ws::kDataPointer == ws::kDataStart + 2);
  const uint32_t kept_data = (data >> 16) | (data << 16);
  std::memcpy(xp, &scope, 4);
  std::memcpy(xp + 4, &kept_data, 4);
  wr16(fp + cf::kSlotPointer, ld16(w, ws::kSavedBindings));
  const uint8_t hc = p[uint16_t(header + 3)];
  const uint8_t own_kind = hc == code::kProc ? kind::kProcedure : uint8_t(kind::kFunctionR + (hc - code::kFuncR));
  const uint16_t own = uint16_t(ld16(w, ws::kNameTableStart) + ld16(p, header + 4));
  const uint16_t head = ld16(p, trailer + 1);
  // The own name's save record starts the new chain.
  const uint16_t record = uint16_t(ext + 8);
  uint8_t* const rp = xp + 8;
  uint8_t* const name = p + own;
  rp[var::kSaveKind] = name[0];
  wr16(rp + var::kSavePointer, rd16(name + 1));
  wr16(rp + var::kSaveName, own);
  wr16(rp + var::kSaveLink, 0);
  wr16(rp + var::kSaveCell, header);
  st16(w, ws::kSavedBindings, record);
  name[0] = own_kind;
  wr16(name + name_record::kPointer, uint16_t(record + var::kSaveCell));
  const uint32_t window = uint32_t(frame) | (uint32_t(bottom) << 16), none = 0;
  std::memcpy(w + ws::kScopeLow, &window, 4);
  std::memcpy(w + ws::kDataStart, &none, 4);
  fp[cf::kCode] = uint8_t((fp[cf::kCode] & cf::kWantsReference) | k);
  sp = uint16_t(ext + cf::kClosedExtension);
  if (head != 0) [[unlikely]]
    sp = bind_closed_definitions(head, uint16_t(scope), uint16_t(scope >> 16), sp);
  return sp;
}

// The rest of a CLOSED entry: local definitions, IMPORTs and the DATA chain
// from the header's chain `head`.
[[gnu::noinline]] uint32_t bind_closed_definitions(uint16_t head, uint16_t old_low, uint16_t old_high, uint32_t sp) {
  for (uint16_t line = head; line != 0;) {
    uint8_t k;
    uint16_t cell, next;
    const uint8_t c = pbyte(line + 3);
    if (local_definition(line, k, cell, next)) {
      const uint16_t ref = prog_word(line + 4);
      if (bound_in_scope(C(), ref)) fail_name(ref, fragment::kNameAlreadyDefined);
      sp = push_closed_record(uint16_t(work_word(ws::kNameTableStart) + ref), k, cell, sp);
    } else if (c == code::kImport) {
      sp = bind_imports(line, old_low, old_high, sp);
      next = prog_word(line + 4);
    } else {
      if (c == code::kData) {
        set_work_word(ws::kDataStart, uint16_t(line + 4));
        set_work_word(ws::kDataPointer, uint16_t(line + 4));
      }
      break;
    }
    line = next;
  }
  return sp;
}

// An EXTERNAL call: the file name is computed by the codes behind D9, and
// CE loads it.
[[gnu::noinline]] Regs enter_external(Regs r, uint16_t header, uint16_t trailer) {
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  set_work_word(ws::kEndOfLine, uint16_t(header + pbyte(header + 2)));
  return Regs{uint16_t(trailer + 1), r.sp};
}

// The activation frame at `frame` is complete, `t` its header's trailer
// code at `trailer`: bind and start the body.
[[gnu::always_inline]] inline Regs entry(Regs r, uint16_t frame, uint16_t header, uint16_t trailer, uint8_t t) {
  if (t == code::kHeaderClosed) [[likely]] {
    r.sp = enter_closed(frame, header, trailer, r.sp, cf::kClosed);
  } else if (t == code::kHeaderPlain) {
    uint8_t* const fp = interp.work_base + frame;
    exchange_slots(fp, fp[cf::kHeader + 1]);
    // The call kind, once what the call bound can be undone.
    fp[cf::kCode] = uint8_t((fp[cf::kCode] & cf::kWantsReference) | cf::kPlain);
    const uint16_t head = prog_word(trailer + 1);
    if (head != 0) [[unlikely]]
      r.sp = bind_plain_locals(frame, head, r.sp);
  } else {
    return enter_external(r, header, trailer);
  }
  st16(interp.work_base, ws::kOperandStackBase, uint16_t(r.sp));
  return line_start(Regs{uint16_t(header + pbyte(header + 2)), r.sp});
}

// A call without arguments; `ret` is the caller's next code.
Regs call_simple(Regs r, uint16_t header, uint16_t ret, uint8_t flags, bool wants_reference = false) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  if (w[ws::kStatus] & ws::kStatusModified) [[unlikely]]
    report_error(err::kModified);
  if (p[uint16_t(header + 10)] != 0) report_error(kTooFewParameters);
  const uint16_t trailer = uint16_t(header + 11);
  const uint8_t t = p[trailer];
  if (!is_trailer(t)) report_with_clear(kSystemError);
  const uint16_t f = uint16_t(r.sp);
  if (uint32_t(f) + cf::kSlots >= ld16(w, ws::kVariableBottom)) [[unlikely]]
    raise_error(kErrOutOfMemory);
  uint8_t* const fp = w + f;
  std::memcpy(fp + cf::kLink, w + ws::kCurrentFrame, 2);
  fp[cf::kType] = frame_type::kActivation;
  fp[cf::kCode] = uint8_t(kPendingExternal | (wants_reference ? cf::kWantsReference : 0));
  wr16(fp + cf::kPosition, ret);
  fp[cf::kHeader] = uint8_t(ld16(w, ws::kEndOfLine) - ret);
  fp[cf::kHeader + 1] = 0;
  wr16(fp + cf::kSlotPointer, 0);
  fp[cf::kFlags] = flags;
  st16(w, ws::kCurrentFrame, f);
  r.sp = uint16_t(f + cf::kSlots);
  return entry(r, f, header, trailer, t);
}

// The start of the next argument's value; a string value parameter gets
// the 4-byte record header reserved first.
uint32_t begin_slot(uint16_t slot, uint8_t formal, uint32_t sp) {
  set_work_word(slot + cf::kSlotAddress, uint16_t(sp));
  if (formal == code::kVariableS) {
    stack_room(sp, 4);
    sp = uint16_t(sp + 4);
  }
  return sp;
}

// The closing code of a call with arguments, `pp` the frame's position in
// the header's parameter list and `t` the code there: inlined where the
// last argument's binding enters the call, so that the hot path makes one
// call and takes the position from the binding rather than the frame.
[[gnu::always_inline]] inline Regs close_call_at(Regs r, uint16_t f, bool wants_reference, uint16_t pp, uint8_t t) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  uint8_t* const fp = w + f;
  if (!is_trailer(t)) report_error(kTooFewParameters);
  const uint16_t header = rd16(fp + cf::kHeader);
  const uint8_t count = p[uint16_t(header + 10)];
  fp[cf::kType] = frame_type::kActivation;
  fp[cf::kCode] = uint8_t(kPendingExternal | (wants_reference ? cf::kWantsReference : 0));
  wr16(fp + cf::kPosition, uint16_t(r.pos));
  fp[cf::kHeader] = uint8_t(ld16(w, ws::kEndOfLine) - r.pos);
  fp[cf::kHeader + 1] = count;
  wr16(fp + cf::kSlotPointer, 0);
  return entry(r, f, header, pp, t);
}

Regs close_call(Regs r, uint16_t f, bool wants_reference) {
  const uint16_t pp = work_word(f + cf::kPosition);
  return close_call_at(r, f, wants_reference, pp, pbyte(pp));
}

// The handlers installed for the closing codes of calls (17..19, 1D..1F,
// 23), null for the other codes of that range; and for the reference to
// an integer variable (9A) and the separator after it (12).
Handler closing_handler[code::kCloseCall + 1];
Handler reference_handler;
Handler variable_separator_handler;
// And for an integer variable's value (94) and the separator after an
// integer value (0C).
Handler value_handler;
Handler value_separator_handler;
// Whether all of them are in the table, as check_call_paths found.
bool call_paths_direct = false;

// All arguments are bound, the last one's slot filled: the call's closing
// code next (while the table holds its handler) enters the call at once;
// any other code goes on in the loop, with the frame as the separator
// leaves it (position `pp` at trailer code `t`, the next slot `slot`). A
// failure of the entry names the closing code as its position, so that its
// report reads as when the loop runs that code (a name error is spelt
// after the code that meets it).
[[gnu::noinline]] Regs enter_if_closing(uint32_t pos, uint32_t sp, uint16_t f, uint16_t pp, uint8_t t,
                                        uint16_t slot) {
  const uint8_t c = interp.prog_base[uint16_t(pos)];
  if (c > code::kCloseCall || c < code::kCloseValueR || closing_handler[c] == nullptr || !call_paths_direct)
      [[unlikely]] {
    uint8_t* const fp = interp.work_base + f;
    wr16(fp + cf::kPosition, pp);
    fp[cf::kCode] = t;
    wr16(fp + cf::kSlotPointer, slot);
    return Regs{pos, sp};
  }
  try {
    return close_call_at(Regs{uint16_t(pos + 1), sp}, f, c >= code::kCloseReferenceR && c <= code::kCloseReferenceS,
                         pp, t);
  } catch (Failure& e) {
    if (e.offset == 0) e.offset = uint16_t(pos);
    throw;
  }
}

// Arguments written as integer variables (9A name 12) for integer REF or
// value parameters, bound straight behind the call's opening: the bytes the
// two codes leave, without a round through the loop for each. It stops at
// the first argument of another form and wherever the two codes could do
// more (a variable to create or to rebind for the scope, no room): the loop
// takes over there.
[[gnu::noinline]] Regs bind_variable_arguments(uint32_t pos, uint32_t sp, uint16_t f) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  uint8_t* const fp = w + f;
  const uint16_t table = ld16(w, ws::kNameTableStart);
  // The window as its low end and its width: one compare tests both ends.
  const uint16_t low = ld16(w, ws::kScopeLow), high = ld16(w, ws::kScopeHigh);
  const uint32_t width = high > low ? uint32_t(high - low) : 0;
  const uint32_t limit = ld16(w, ws::kVariableBottom) - 4u;
  uint16_t pp = rd16(fp + cf::kPosition);
  uint16_t slot = rd16(fp + cf::kSlotPointer);
  if (!call_paths_direct) return Regs{pos, sp};
  while (p[uint16_t(pos)] == code::kReferenceI && p[uint16_t(pos + 3)] == code::kIndexVariableI) {
    const uint8_t formal = p[pp];
    if (formal != code::kReferenceI && formal != code::kVariableI) break;
    const uint16_t record = uint16_t(table + ld16(p, pos + 1));
    uint16_t a = ld16(p, record + name_record::kPointer);
    const uint8_t k = p[record];
    if (uint32_t(a) - low >= width || int32_t(sp) >= int32_t(limit)) break;
    if (k == (kind::kInteger | kind::kByReference)) a = ld16(w, a);
    else if (k != kind::kInteger) break;
    // The argument's value: the reference (address, 0, flag 0), or the
    // integer it leads to.
    uint8_t* const top = w + uint16_t(sp);
    uint8_t* const sl = w + slot;
    if (formal == code::kReferenceI) {
      const uint32_t reference = a;
      std::memcpy(top, &reference, 4);
      sl[var::kSlotBinding] = kind::kInteger | kind::kByReference;
    } else {
      std::memcpy(top, w + a, 4);
      sl[var::kSlotBinding] = kind::kInteger;
    }
    sp = uint16_t(sp + 4);
    pos = uint16_t(pos + 4);
    // The slot and the frame as the separator leaves them. (The same steps
    // end bind_argument and bind_computed_argument; written once as shared
    // inline helpers they cost the calls workload 7% and fib 1%, so each
    // keeps its own.)
    wr16(sl + var::kSlotName, uint16_t(table + ld16(p, pp + 1)));
    pp = uint16_t(pp + 3);
    const uint8_t next_code = p[pp];
    slot = uint16_t(slot + cf::kSlotSize);
    if (is_trailer(next_code)) return enter_if_closing(pos, sp, f, pp, next_code, slot);
    wr16(fp + cf::kPosition, pp);
    fp[cf::kCode] = next_code;
    wr16(fp + cf::kSlotPointer, slot);
    wr16(sl + cf::kSlotSize + cf::kSlotAddress, uint16_t(sp));
    if (next_code == code::kVariableS) {
      stack_room(sp, 4);
      sp = uint16_t(sp + 4);
    }
  }
  return Regs{pos, sp};
}

// A first argument written as an integer variable plus, minus or times 0,
// 1 or a one-byte constant (94 name, 07/09/02, 35/38/3A, 0C) for an integer
// value parameter, bound straight behind the call's opening: the bytes
// those codes leave, without a round through the loop for
// each. Anything those codes could do more (an overflow, a variable to
// create or to rebind for the scope, no room, a handler of another code in
// the table) leaves the argument to the loop.
[[gnu::noinline]] Regs bind_computed_argument(uint32_t pos, uint32_t sp, uint16_t f) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  uint8_t* const fp = w + f;
  const uint16_t pp = rd16(fp + cf::kPosition);
  const uint8_t constant = p[uint16_t(pos + 3)];
  int32_t k = 1;
  uint16_t n = 1;
  if (constant == code::kPushInt0) k = 0;
  else if (constant == code::kPushInt8) k = int8_t(p[uint16_t(pos + 4)]), n = 2;
  else if (constant != code::kPushInt1) return Regs{pos, sp};
  const uint8_t op = p[uint16_t(pos + 3 + n)];
  if (p[pp] != code::kVariableI || (op != code::kAddI && op != code::kSubtractI && op != code::kMultiplyI) ||
      p[uint16_t(pos + 4 + n)] != code::kIndexValueI || !call_paths_direct)
    return Regs{pos, sp};
  const uint16_t a = current_binding(p, w, ld16(p, pos + 1), kind::kInteger);
  // Room for the variable's value and the constant, as the loop pushes them.
  if (a == 0 || sp + 8 >= ld16(w, ws::kVariableBottom)) return Regs{pos, sp};
  int32_t x, v;
  std::memcpy(&x, w + a, 4);
  const bool overflow = op == code::kAddI        ? __builtin_add_overflow(x, k, &v)
                        : op == code::kSubtractI ? __builtin_sub_overflow(x, k, &v)
                                                 : __builtin_mul_overflow(x, k, &v);
  if (overflow) return Regs{pos, sp};
  std::memcpy(w + uint16_t(sp), &v, 4);
  sp = uint16_t(sp + 4);
  pos = uint16_t(pos + 5 + n);
  // The slot and the frame as the separator leaves them.
  const uint16_t slot = rd16(fp + cf::kSlotPointer);
  uint8_t* const sl = w + slot;
  wr16(sl + var::kSlotName, uint16_t(ld16(w, ws::kNameTableStart) + ld16(p, pp + 1)));
  sl[var::kSlotBinding] = kind::kInteger;
  const uint16_t next = uint16_t(pp + 3);
  const uint8_t next_code = p[next];
  if (is_trailer(next_code)) return enter_if_closing(pos, sp, f, next, next_code, uint16_t(slot + cf::kSlotSize));
  wr16(fp + cf::kPosition, next);
  fp[cf::kCode] = next_code;
  wr16(fp + cf::kSlotPointer, uint16_t(slot + cf::kSlotSize));
  wr16(sl + cf::kSlotSize + cf::kSlotAddress, uint16_t(sp));
  if (next_code == code::kVariableS) {
    stack_room(sp, 4);
    sp = uint16_t(sp + 4);
  }
  return Regs{pos, sp};
}

[[gnu::always_inline]] inline Regs open_call(Regs r, uint16_t header, uint8_t flags) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  if (w[ws::kStatus] & ws::kStatusModified) [[unlikely]]
    report_error(err::kModified);
  const uint8_t count = p[uint16_t(header + 10)];
  if (count == 0) [[unlikely]]
    report_error(kTooManyParameters);
  const uint16_t f = uint16_t(r.sp);
  // The first argument's value starts behind the slots.
  uint32_t sp = f + cf::kSlots + uint32_t(cf::kSlotSize) * count;
  if (sp >= ld16(w, ws::kVariableBottom)) [[unlikely]]
    raise_error(kErrOutOfMemory);
  // The new frame lies below the variable area bottom: addressed from its
  // base.
  uint8_t* const fp = w + f;
  const uint8_t first = p[uint16_t(header + 11)];
  std::memcpy(fp + cf::kLink, w + ws::kCurrentFrame, 2);
  fp[cf::kType] = frame_type::kCall;
  fp[cf::kCode] = first;
  wr16(fp + cf::kPosition, uint16_t(header + 11));
  wr16(fp + cf::kHeader, header);
  wr16(fp + cf::kSlotPointer, uint16_t(f + cf::kSlots));
  fp[cf::kFlags] = flags;
  wr16(fp + cf::kSlots + cf::kSlotAddress, uint16_t(sp));
  st16(w, ws::kCurrentFrame, f);
  if (first == code::kVariableS) {
    stack_room(sp, 4);
    sp += 4;
  }
  const uint8_t c = p[uint16_t(r.pos)];
  if (c == code::kReferenceI) return bind_variable_arguments(r.pos, sp, f);
  if (c == code::kVariableI) return bind_computed_argument(r.pos, sp, f);
  return Regs{r.pos, uint16_t(sp)};
}

// Binding one argument. `c` is the separator code.
uint16_t copy_array(uint16_t descriptor, uint8_t array_kind, uint32_t at) {
  const uint16_t dims = work_word(descriptor + var::kDescriptorDimensions);
  const uint16_t dsize = uint16_t(var::kDescriptorPairs + 4 * dims);
  const uint32_t block = (element_count(descriptor) * element_size(array_kind, descriptor) + 1) & ~1u;
  stack_room(at, dsize + block);
  std::memmove(interp.work_base + uint16_t(at + dsize), interp.work_base + work_word(descriptor), block);
  std::memmove(interp.work_base + uint16_t(at), interp.work_base + descriptor, dsize);
  set_work_word(at + var::kDescriptorData, uint16_t(at + dsize));
  return uint16_t(at + dsize + block);
}

// The general binding of one argument: every combination of argument and
// formal parameter, with their errors.
template <uint8_t C>
[[gnu::noinline]] Regs bind_argument_general(Regs r, uint16_t f, uint16_t pp, uint8_t formal) {
  if (is_trailer(formal)) report_error(kTooManyParameters);
  const uint16_t slot = work_word(f + cf::kSlotPointer);
  const uint16_t start = work_word(slot + cf::kSlotAddress);
  uint8_t c = C;
  // A function result written where a variable could be: a value.
  if (c >= code::kIndexVariableR && c <= code::kIndexVariableS && top_flag(r.sp) == kFlagFunctionResult) {
    r.sp = uint16_t(r.sp - 2);
    c = uint8_t(code::kIndexValueR + (c - code::kIndexVariableR));
  }
  const bool formal_array = is_array_code(formal);
  const bool formal_ref = (formal >= code::kReferenceR && formal <= code::kReferenceS) ||
                          (formal >= code::kArrayReferenceR && formal <= code::kArrayReferenceS);
  const uint8_t formal_type = uint8_t((formal - code::kVariableR) % 3);  // 0 real, 1 integer, 2 string
  uint8_t k = 0;
  if (c >= code::kArgumentArrayR) {
    if (!formal_array) report_error(kMustBeSimple);
    const uint8_t t = uint8_t(c - code::kArgumentArrayR);
    if (t != formal_type) report_error(kWrongParameterType);
    if (top_flag(r.sp) != kFlagVariable) report_error(kMustBeVariable);
    const uint16_t descriptor = reference_address(r.sp);
    if (work_word(descriptor + var::kDescriptorDimensions) != pbyte(pp + 3)) report_error(kWrongDimensionInParameter);
    k = uint8_t(kind::kArrayR + t);
    if (formal_ref) {
      k = uint8_t(k | kind::kByReference);
    } else {
      r.sp = copy_array(descriptor, k, start);
    }
  } else {
    if (formal_array) report_error(kMustBeArray);
    const bool variable = c >= code::kIndexVariableR;
    const uint8_t t = uint8_t(variable ? c - code::kIndexVariableR : c - code::kIndexValueR);
    if ((t == 2) != (formal_type == 2)) report_error(kWrongParameterType);
    if (formal_ref) {
      if (!variable || top_flag(r.sp) != kFlagVariable) report_error(kMustBeVariable);
      if (t != formal_type) report_error(kWrongParameterType);
      k = uint8_t((kind::kReal + t) | kind::kByReference);
    } else {
      if (variable) {
        if (top_flag(r.sp) != kFlagVariable) report_error(kMustBeVariable);
        const uint16_t a = reference_address(r.sp);
        r.sp = uint16_t(r.sp - 4);
        if (t == 0) r.sp = push_real(r.sp, work_real(a));
        else if (t == 1) r.sp = push_int(r.sp, work_int(a));
        else r.sp = push_string(r.sp, interp.work_base + string_chars(a), string_length(a));
      }
      if (t == 0) check_real();
      if (t == 0 && formal_type == 1) {
        int32_t v;
        const uint8_t e = round_to_integer(top_real(r.sp), v);
        if (e != 0) raise_error(e);
        r.sp = uint16_t(r.sp - 8);
        r.sp = push_int(r.sp, v);
      } else if (t == 1 && formal_type == 0) {
        const int32_t v = top_int(r.sp);
        r.sp = uint16_t(r.sp - 4);
        r.sp = push_real(r.sp, to_real(v));
      } else if (t == 2) {
        const uint16_t n = top_string_length(r.sp);
        set_work_word(start, n);
        set_work_word(start + 2, n);
        r.sp = uint16_t(start + ((4u + n + 1) & ~1u));
      }
      k = uint8_t(kind::kReal + formal_type);
    }
  }
  set_work_word(slot, uint16_t(work_word(ws::kNameTableStart) + prog_word(pp + 1)));
  set_wbyte(slot + 2, k);
  const uint16_t next = uint16_t(pp + parameter_size(formal));
  set_work_word(f + cf::kPosition, next);
  set_wbyte(f + cf::kCode, pbyte(next));
  set_work_word(f + cf::kSlotPointer, uint16_t(slot + cf::kSlotSize));
  if (!is_trailer(pbyte(next))) r.sp = begin_slot(uint16_t(slot + cf::kSlotSize), pbyte(next), r.sp);
  return r;
}

// Binding one argument. `C` is the separator code. The common cases, a
// number given for a value parameter of its type or an integer variable for
// an integer value or REF parameter, bind here; the rest in the general
// path. Arguments written as integer variables next are bound at once;
// when that was the last argument and the call's closing code follows, the
// call is entered at once.
template <uint8_t C>
[[gnu::always_inline]] inline Regs bind_argument(uint64_t pos, uint64_t sp, uint16_t f) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  uint8_t* const fp = w + f;
  const uint16_t pp = rd16(fp + cf::kPosition);
  const uint8_t formal = p[pp];
  uint8_t fast = 0;
  if constexpr (C == code::kIndexValueI) {
    if (formal == code::kVariableI) fast = kind::kInteger;
  } else if constexpr (C == code::kIndexValueR) {
    if (formal == code::kVariableR && (w[ws::kPendingError] == 0)) fast = kind::kReal;
  } else if constexpr (C == code::kIndexVariableI) {
    if (w[uint16_t(sp - 1)] == kFlagVariable) {
      if (formal == code::kReferenceI) {
        fast = kind::kInteger | kind::kByReference;
      } else if (formal == code::kVariableI) {
        std::memcpy(w + uint16_t(sp - 4), w + ld16(w, sp - 4), 4);
        fast = kind::kInteger;
      }
    }
  }
  if (fast == 0) [[unlikely]]
    return bind_argument_general<C>(Regs{pos, sp}, f, pp, formal);
  const uint16_t table = ld16(w, ws::kNameTableStart);
  const uint16_t slot = rd16(fp + cf::kSlotPointer);
  const uint16_t next = uint16_t(pp + 3);
  const uint8_t next_code = p[next];
  const uint16_t name = uint16_t(table + ld16(p, pp + 1));
  uint8_t* const sl = w + slot;
  wr16(sl + var::kSlotName, name);
  sl[var::kSlotBinding] = fast;
  if (is_trailer(next_code))
    return enter_if_closing(uint32_t(pos), uint32_t(sp), f, next, next_code, uint16_t(slot + cf::kSlotSize));
  wr16(fp + cf::kPosition, next);
  fp[cf::kCode] = next_code;
  wr16(fp + cf::kSlotPointer, uint16_t(slot + cf::kSlotSize));
  wr16(sl + cf::kSlotSize + cf::kSlotAddress, uint16_t(sp));
  if (next_code == code::kVariableS) {
    stack_room(sp, 4);
    sp = uint16_t(sp + 4);
  }
  if (p[uint16_t(pos)] == code::kReferenceI) return bind_variable_arguments(uint32_t(pos), uint32_t(sp), f);
  return Regs{pos, sp};
}

inline bool in_call_frame() {
  const uint16_t f = current_frame();
  return f != 0 && wbyte(f + 2) == frame_type::kCall;
}

// The separator codes on the registers as two scalars: no object of both
// is ever kept in memory on the way.
template <uint8_t C>
[[gnu::noinline]] Regs separator_on(uint64_t pos, uint64_t sp) {
  const uint8_t* const w = interp.work_base;
  const uint16_t f = ld16(w, ws::kCurrentFrame);
  if (f != 0 && w[uint16_t(f + cf::kType)] == frame_type::kCall) [[likely]]
    return bind_argument<C>(pos, sp, f);
  return original[C](Regs{pos, sp});
}
template <uint8_t C>
Regs separator(Regs r) {
  return separator_on<C>(r.pos, r.sp);
}
template <uint8_t C>
Regs closing(Regs r) {
  const uint8_t* const w = interp.work_base;
  const uint16_t f = ld16(w, ws::kCurrentFrame);
  if (f != 0 && w[uint16_t(f + cf::kType)] == frame_type::kCall) [[likely]]
    return close_call(r, f, C >= code::kCloseReferenceR);
  return original[C](r);
}
Regs close_procedure_call(Regs r) {
  if (!in_call_frame()) report_with_clear(kSystemError);
  return close_call(r, current_frame(), false);
}

// ---------------------------------------------------------------------------
// Calls.

Regs exec_simple(Regs r) {
  const uint16_t ref = prog_word(r.pos);
  const Binding b = binding_of(ref, r.sp);
  if (b.kind == kind::kPackageProcedure && interp.host.call_package_procedure != nullptr)
    return interp.host.call_package_procedure(Regs{uint16_t(r.pos + 2), r.sp}, ref);
  return call_simple(r, header_of(ref, kind::kProcedure, r.sp), uint16_t(r.pos + 2), 0);
}
Regs exec_with_arguments(Regs r) {
  const uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  const uint16_t ref = ld16(p, r.pos);
  const uint16_t record = uint16_t(ld16(w, ws::kNameTableStart) + ref);
  const uint16_t pointer = ld16(p, record + name_record::kPointer);
  const uint16_t header =
      p[record] == kind::kProcedure && pointer >= ld16(w, ws::kScopeLow) && pointer < ld16(w, ws::kScopeHigh)
          ? ld16(w, pointer)
          : header_of(ref, kind::kProcedure, r.sp);
  r.pos = uint16_t(r.pos + 2);
  return open_call(r, header, 0);
}

// 93..95: a simple variable's value (also one reached by reference, such
// as a REF parameter), or a call of a function without arguments.
template <uint8_t T>
Regs value_or_call(Regs r) {
  const uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  const uint16_t ref = ld16(p, r.pos);
  const uint16_t a = current_binding(p, w, ref, kind::kReal + T);
  if (a != 0) [[likely]] {
    if (T == 0) return Regs{uint16_t(r.pos + 2), push_real(r.sp, work_real(a))};
    if (T == 1) return Regs{uint16_t(r.pos + 2), push_int(r.sp, work_int(a))};
    return Regs{uint16_t(r.pos + 2), push_string(r.sp, interp.work_base + string_chars(a), string_length(a))};
  }
  const Binding b = binding_of(ref, r.sp);
  if (b.kind == kind::kFunctionR + T) return call_simple(r, work_word(b.address), uint16_t(r.pos + 2), 1);
  return original[code::kVariableR + T](r);
}

// 90..92: an array element, or a call of a function with arguments.
template <uint8_t T>
Regs element_or_call(Regs r) {
  const uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  const uint16_t ref = ld16(p, r.pos);
  const uint16_t record = uint16_t(ld16(w, ws::kNameTableStart) + ref);
  const uint16_t pointer = ld16(p, record + name_record::kPointer);
  if (pointer >= ld16(w, ws::kScopeLow) && pointer < ld16(w, ws::kScopeHigh)) [[likely]] {
    const uint8_t k = p[record];
    if (k == kind::kArrayR + T) return original[code::kOpenR + T](r);
    if (k == kind::kFunctionR + T) {
      r.pos = uint16_t(r.pos + 2);
      return open_call(r, ld16(w, pointer), 1);
    }
  }
  const Binding b = binding_of(ref, r.sp);
  if (b.kind == kind::kFunctionR + T) {
    const uint16_t header = work_word(b.address);
    r.pos = uint16_t(r.pos + 2);
    return open_call(r, header, 1);
  }
  return original[code::kOpenR + T](r);
}

// 99..9B: a reference to a simple variable (the caller's variable for a
// name reached by reference); one written as the argument of a REF
// parameter creates the variable.
template <uint8_t T>
[[gnu::noinline]] Regs reference_general(Regs r, uint16_t ref) {
  const Binding b = binding_of(ref, r.sp);
  // A function where a reference could stand: called, its value left with
  // the function-result marker, so that an assignment to it is refused.
  if (b.kind == kind::kFunctionR + T) return call_simple(r, work_word(b.address), uint16_t(r.pos + 2), 1, true);
  const uint16_t f = current_frame();
  if (b.kind != kind::kUnbound || pbyte(r.pos + 2) != code::kIndexVariableR + T || !in_call_frame() ||
      wbyte(f + cf::kCode) != code::kReferenceR + T)
    return original[code::kReferenceR + T](r);
  const uint16_t a = create_variable(*interp.ctx, ref, uint8_t(kind::kReal + T), uint16_t(r.sp));
  return Regs{uint16_t(r.pos + 2), push_reference(r.sp, a)};
}
template <uint8_t T>
Regs reference_or_create(Regs r) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const p = interp.prog_base;
  const uint16_t ref = ld16(p, r.pos);
  // A name reached by reference leads to the caller's variable.
  const uint16_t a = current_binding(p, w, ref, kind::kReal + T);
  if (a == 0) [[unlikely]]
    return reference_general<T>(r, ref);
  stack_room(r.sp, 4);
  uint8_t* const top = w + uint16_t(r.sp);
  wr16(top, a);
  top[2] = 0;
  top[3] = kFlagVariable;
  return Regs{uint16_t(r.pos + 2), uint16_t(r.sp + 4)};
}

// The event procedure a package asked for, at a line start: called as EXEC
// without parameters, returning to the first code of the line.
Regs call_event_procedure(Regs r, uint16_t ref) {
  return call_simple(r, header_of(ref, kind::kProcedure, r.sp), uint16_t(r.pos), 0);
}

// A PROC or FUNC header met in the flow: over the body.
Regs header_code(Regs r) { return jump(r, prog_word(r.pos + 2)); }

// ---------------------------------------------------------------------------
// Return.

void leave_context();

// What an activation bound, undone: inlined into the RETURN codes.
[[gnu::always_inline]] inline void unwind(uint16_t f) {
  uint8_t* const w = interp.work_base;
  uint8_t* const p = interp.prog_base;
  uint8_t* const fp = w + f;
  const uint8_t kind_bits = uint8_t(fp[cf::kCode] & 3);
  if (kind_bits == kPendingExternal) return;
  if (kind_bits == cf::kPlain) {
    for (uint16_t at = rd16(fp + cf::kSlotPointer); at != 0; at = uint16_t(at + cf::kLocalRecord)) {
      const uint16_t record = ld16(w, at + 4);
      std::memcpy(p + record, w + uint16_t(at + 1), 3);
      if (w[at] == 0) break;
    }
  } else {
    uint16_t last = 0;
    for (uint16_t at = ld16(w, ws::kSavedBindings); at != 0; at = ld16(w, at + var::kSaveLink)) {
      std::memcpy(p + ld16(w, at + var::kSaveName), w + at, 3);
      last = at;
    }
    if (last != 0) {
      const uint16_t ext = uint16_t(last - 8);
      st16(w, ws::kVariableBottom, ld16(w, ws::kScopeHigh));
      std::memcpy(w + ws::kScopeLow, w + ext, 4);  // scope low, scope high
      st16(w, ws::kDataPointer, ld16(w, ext + 4));
      st16(w, ws::kDataStart, ld16(w, ext + 6));
    }
    st16(w, ws::kSavedBindings, rd16(fp + cf::kSlotPointer));
  }
  // The parameters get their previous bindings back.
  for (uint8_t *slot = fp + cf::kSlots, *const end = slot + cf::kSlotSize * fp[cf::kHeader + 1]; slot != end;
       slot += cf::kSlotSize)
    std::memcpy(p + rd16(slot), slot + 2, 3);
  if (kind_bits == cf::kExternal) leave_context();
}

// The innermost activation frame, with every frame above it discarded.
[[gnu::noinline]] uint16_t discard_to_activation() {
  for (;;) {
    const uint16_t f = current_frame();
    if (f == 0) report_with_clear(kSystemError);
    const uint8_t t = wbyte(f + 2);
    if (t == frame_type::kActivation) return f;
    if (t == frame_type::kFor) release_for_variable(f);
    set_current_frame(work_word(f));
  }
}
inline uint16_t activation_for_return() {
  const uint8_t* const w = interp.work_base;
  const uint16_t f = ld16(w, ws::kCurrentFrame);
  if (f != 0 && w[uint16_t(f + cf::kType)] == frame_type::kActivation) [[likely]]
    return f;
  return discard_to_activation();
}

// Back into the caller: registers from the frame.
Regs resume_caller(uint16_t f, uint32_t sp) {
  uint8_t* const w = interp.work_base;
  const uint8_t* const fp = w + f;
  const uint16_t ret = rd16(fp + cf::kPosition);
  st16(w, ws::kEndOfLine, uint16_t(ret + fp[cf::kHeader]));
  std::memcpy(w + ws::kCurrentFrame, fp, 2);  // the link
  st16(w, ws::kOperandStackBase, uint16_t(sp));
  return Regs{ret, sp};
}

// RETURN and ENDPROC: back into the caller and on at its statement's end,
// the end of line taken from the frame rather than read back.
Regs return_procedure(Regs) {
  const uint16_t f = activation_for_return();
  unwind(f);
  uint8_t* const w = interp.work_base;
  const uint8_t* const fp = w + f;
  const uint16_t ret = rd16(fp + cf::kPosition);
  const uint16_t eol = uint16_t(ret + fp[cf::kHeader]);
  std::memcpy(w + ws::kCurrentFrame, fp, 2);  // the link
  st16(w, ws::kOperandStackBase, f);
  if (ret < eol) {
    st16(w, ws::kEndOfLine, eol);
    return Regs{ret, f};
  }
  return line_start(Regs{eol, f});
}

// Inlined into each RETURN code. `Size` is a number's size (8, 4), 0 for a
// string of `size` bytes. The value lies on the operand stack above
// everything the unwinding writes: a number is taken into a register first
// and stored straight into the caller's stack at the frame's start.
template <uint16_t Size>
[[gnu::always_inline]] inline Regs return_value(Regs r, uint16_t size = Size) {
  using Number = std::conditional_t<Size == 8, uint64_t, uint32_t>;
  const uint16_t f = activation_for_return();
  const uint16_t from = uint16_t(r.sp - size);
  Number v = 0;
  if constexpr (Size != 0) std::memcpy(&v, interp.work_base + from, Size);
  unwind(f);
  uint8_t* const w = interp.work_base;
  uint8_t* const fp = w + f;
  const bool marker = fp[cf::kCode] & cf::kWantsReference;
  const Regs back = resume_caller(f, f);
  if constexpr (Size != 0) std::memcpy(fp, &v, Size);
  else std::memmove(fp, w + from, size);
  uint32_t sp = uint16_t(f + size);
  if (marker) {
    stack_room(sp, 2);
    w[uint16_t(sp)] = 0;
    w[uint16_t(sp + 1)] = kFlagFunctionResult;
    sp = uint16_t(sp + 2);
  }
  return Regs{back.pos, sp};
}

Regs return_r(Regs r) {
  check_real();
  return return_value<8>(r);
}
Regs return_i(Regs r) { return return_value<4>(r); }
Regs return_s(Regs r) { return return_value<0>(r, uint16_t(top_string_length(r.sp) + 2)); }
Regs return_real_as_int(Regs r) {
  check_real();
  int32_t v;
  const uint8_t e = round_to_integer(top_real(r.sp), v);
  if (e != 0) raise_error(e);
  r.sp = uint16_t(r.sp - 8);
  r.sp = push_int(r.sp, v);
  return return_value<4>(r);
}
Regs return_int_as_real(Regs r) {
  const int32_t v = top_int(r.sp);
  r.sp = uint16_t(r.sp - 4);
  r.sp = push_real(r.sp, to_real(v));
  return return_value<8>(r);
}
Regs return_code(Regs r) { return r; }
Regs endfunc(Regs) { report_error(kFunctionNotReturned); }

// ---------------------------------------------------------------------------
// EXTERNAL.

// The newest external context back out: the caller's program current,
// the block freed.
void leave_context() {
  const uint16_t x = work_word(ws::kExternalChain);
  if (x == 0) return;
  Context& ctx = C();
  const uint16_t block = work_word(x + xc::kBlock);
  set_work_word(ws::kVariableBottom, work_word(x + xc::kVariableBottom));
  set_wbyte(ws::kSourceProtected, wbyte(x + xc::kProtected));
  set_work_word(ws::kNameTableStart, work_word(x + xc::kNameStart));
  set_work_word(ws::kProgramTop, work_word(x + xc::kProgramTop));
  set_work_word(ws::kNameTableEnd, work_word(x + xc::kNameEnd));
  ctx.program = ctx.machine->segment(work_word(x + xc::kSegment));
  set_work_word(ws::kExternalChain, work_word(x + xc::kPrevious));
  if (wbyte(x + xc::kAllocated) && interp.dos != nullptr) interp.dos->memory().free(block);
  resync_segments();
}

// The parameter list of the loaded header `h` must equal the caller's.
bool same_parameters(const Segment& caller, uint16_t ch, const Segment& loaded, uint16_t lh) {
  const uint8_t count = caller.byte(uint16_t(ch + 10));
  if (loaded.byte(uint16_t(lh + 10)) != count) return false;
  uint16_t a = uint16_t(ch + 11), b = uint16_t(lh + 11);
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t c = caller.byte(a);
    if (loaded.byte(b) != c) return false;
    if (is_array_code(c) && loaded.byte(uint16_t(b + 3)) != caller.byte(uint16_t(a + 3))) return false;
    a = uint16_t(a + parameter_size(c));
    b = uint16_t(b + parameter_size(c));
  }
  return true;
}

// CE: the file name is on the stack; load, scan, check, enter.
Regs external_call(Regs r) {
  const uint16_t f = current_frame();
  if (f == 0 || wbyte(f + 2) != frame_type::kActivation || (wbyte(f + cf::kCode) & 3) != kPendingExternal)
    report_with_clear(kSystemError);
  const uint16_t n = top_string_length(r.sp);
  const uint16_t chars = top_string_chars(r.sp);
  uint8_t name[256];
  const uint16_t name_length = n > 255 ? 255 : n;
  std::memcpy(name, interp.work_base + chars, name_length);
  r.sp = chars;
  // The caller's header: the line holding this code.
  const uint16_t caller_header = line_containing(C(), uint16_t(r.pos - 1));
  Context& ctx = C();
  stack_room(r.sp, xc::kSize);
  const uint16_t x = uint16_t(r.sp);
  set_work_word(x + xc::kVariableBottom, work_word(ws::kVariableBottom));
  set_work_word(x + xc::kPackageChain, 0);
  set_wbyte(x + xc::kProtected, wbyte(ws::kSourceProtected));
  set_wbyte(x + xc::kAllocated, 0);
  set_work_word(x + xc::kNameStart, work_word(ws::kNameTableStart));
  set_work_word(x + xc::kProgramTop, work_word(ws::kProgramTop));
  set_work_word(x + xc::kNameEnd, work_word(ws::kNameTableEnd));
  set_work_word(x + xc::kSegment, ctx.program.number());
  set_work_word(x + xc::kBlock, 0);
  set_work_word(x + xc::kDataStart, work_word(ws::kDataStart));
  set_work_word(x + xc::kDataPointer, work_word(ws::kDataPointer));
  set_work_word(x + xc::kPrevious, work_word(ws::kExternalChain));
  set_work_word(ws::kExternalChain, x);
  r.sp = uint16_t(x + xc::kSize);
  set_wbyte(ws::kExternalLoad, 1);
  const Segment caller = ctx.program;
  // Reading the file is no edit of the program in memory.
  const uint8_t status = wbyte(ws::kStatus);
  const ExternalBlock b = external_loader != nullptr ? external_loader(ctx, {name, name_length}) : ExternalBlock{216};
  set_wbyte(ws::kStatus, status);
  if (b.error != 0) raise_file_error(b.error, 0);
  set_wbyte(x + xc::kAllocated, 1);
  set_work_word(x + xc::kBlock, b.segment);
  set_work_word(ws::kProgramTop, b.top);
  set_work_word(ws::kNameTableStart, b.name_start);
  set_work_word(ws::kNameTableEnd, b.name_end);
  set_wbyte(ws::kSourceProtected, uint8_t(wbyte(ws::kSourceProtected) | b.protection));
  const Segment loaded = ctx.machine->segment(b.segment);
  ctx.program = loaded;
  resync_segments();
  unbind_all(ctx);
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  structure_scan(ctx);
  set_work_word(ws::kDataStart, work_word(x + xc::kDataStart));
  set_work_word(ws::kDataPointer, work_word(x + xc::kDataPointer));
  // The first line that is neither a comment nor empty.
  uint16_t h = prog::kProgramArea;
  while (record_length(loaded, h) != 0 &&
         (loaded.byte(uint16_t(h + 3)) == code::kComment || loaded.byte(uint16_t(h + 3)) == code::kEmpty))
    h = next_record(loaded, h);
  const uint8_t hc = loaded.byte(uint16_t(h + 3));
  if (record_length(loaded, h) == 0 || hc < code::kProc || hc > code::kFuncS) report_error(kNoClosedProc);
  if (hc != caller.byte(uint16_t(caller_header + 3)) || !same_parameters(caller, caller_header, loaded, h))
    report_error(kListsDiffer);
  const uint16_t trailer = trailer_of(h);
  if (loaded.byte(trailer) != code::kHeaderClosed) report_error(kListsDiffer);
  // The slots now name the loaded program's parameters.
  uint16_t pp = uint16_t(h + 11);
  for (uint8_t i = 0; i < pbyte(h + 10); ++i) {
    const uint16_t slot = uint16_t(f + cf::kSlots + cf::kSlotSize * i);
    set_work_word(slot, uint16_t(work_word(ws::kNameTableStart) + prog_word(pp + 1)));
    pp = uint16_t(pp + parameter_size(pbyte(pp)));
  }
  stack_room(r.sp, cf::kClosedExtension);
  set_wbyte(ws::kExternalLoad, 0);
  r.sp = enter_closed(f, h, trailer, r.sp, cf::kExternal);
  set_work_word(ws::kOperandStackBase, uint16_t(r.sp));
  return line_start(Regs{uint16_t(h + pbyte(h + 2)), r.sp});
}

}  // namespace

void release_frame(uint16_t f) {
  const uint8_t t = type_of_frame(f);
  if (t == frame_type::kFor) release_for_variable(f);
  else if (t == frame_type::kActivation) unwind(f);
}

void leave_external_contexts() {
  while (work_word(ws::kExternalChain) != 0) leave_context();
  set_wbyte(ws::kExternalLoad, 0);
}

void abandon_external_load() {
  if (wbyte(ws::kExternalLoad) == 0) return;
  set_wbyte(ws::kExternalLoad, 0);
  const uint16_t x = work_word(ws::kExternalChain);
  if (x == 0) return;
  set_work_word(ws::kDataStart, work_word(x + xc::kDataStart));
  set_work_word(ws::kDataPointer, work_word(x + xc::kDataPointer));
  leave_context();
}

void set_external_loader(ExternalLoader loader) { external_loader = loader; }

void check_call_paths() {
  const Handler* const p = primary_handlers;
  bool direct = p[code::kReferenceI] == reference_handler &&
                p[code::kIndexVariableI] == variable_separator_handler && p[code::kVariableI] == value_handler &&
                p[code::kIndexValueI] == value_separator_handler;
  for (const uint8_t c : {code::kPushInt0, code::kPushInt1, code::kPushInt8, code::kAddI, code::kSubtractI,
                          code::kMultiplyI})
    direct = direct && p[c] == original[c];
  for (uint8_t c = code::kCloseValueR; c <= code::kCloseCall; ++c)
    direct = direct && (closing_handler[c] == nullptr || p[c] == closing_handler[c]);
  call_paths_direct = direct;
}

void install_procedure_handlers() {
  Handler* p = primary_handlers;
  for (int c = 0; c < 256; ++c) original[c] = p[c];
  p[code::kExec] = exec_simple;
  p[code::kExecWithArguments] = exec_with_arguments;
  p[code::kVariableR] = value_or_call<0>;
  p[code::kVariableI] = value_or_call<1>;
  p[code::kVariableS] = value_or_call<2>;
  p[code::kReferenceR] = reference_or_create<0>;
  p[code::kReferenceI] = reference_or_create<1>;
  p[code::kReferenceS] = reference_or_create<2>;
  p[code::kOpenR] = element_or_call<0>;
  p[code::kOpenI] = element_or_call<1>;
  p[code::kOpenS] = element_or_call<2>;
  p[code::kIndexValueR] = separator<code::kIndexValueR>;
  p[code::kIndexValueI] = separator<code::kIndexValueI>;
  p[code::kIndexValueS] = separator<code::kIndexValueS>;
  p[code::kIndexVariableR] = separator<code::kIndexVariableR>;
  p[code::kIndexVariableI] = separator<code::kIndexVariableI>;
  p[code::kIndexVariableS] = separator<code::kIndexVariableS>;
  p[code::kArgumentArrayR] = separator<code::kArgumentArrayR>;
  p[code::kArgumentArrayI] = separator<code::kArgumentArrayI>;
  p[code::kArgumentArrayS] = separator<code::kArgumentArrayS>;
  p[code::kCloseValueR] = closing<code::kCloseValueR>;
  p[code::kCloseValueI] = closing<code::kCloseValueI>;
  p[code::kCloseValueS] = closing<code::kCloseValueS>;
  p[code::kCloseReferenceR] = closing<code::kCloseReferenceR>;
  p[code::kCloseReferenceI] = closing<code::kCloseReferenceI>;
  p[code::kCloseReferenceS] = closing<code::kCloseReferenceS>;
  p[code::kCloseCall] = close_procedure_call;
  reference_handler = p[code::kReferenceI];
  variable_separator_handler = p[code::kIndexVariableI];
  value_handler = p[code::kVariableI];
  value_separator_handler = p[code::kIndexValueI];
  for (uint8_t c = code::kCloseValueR; c <= code::kCloseCall; ++c)
    closing_handler[c] = (c <= code::kCloseValueS || (c >= code::kCloseReferenceR && c <= code::kCloseReferenceS) ||
                          c == code::kCloseCall)
                             ? p[c]
                             : nullptr;
  p[code::kProc] = header_code;
  p[code::kFuncR] = header_code;
  p[code::kFuncI] = header_code;
  p[code::kFuncS] = header_code;
  p[code::kEndProc] = return_procedure;
  p[code::kReturn] = return_procedure;
  p[code::kReturnValue] = return_code;
  p[code::kReturnR] = return_r;
  p[code::kReturnI] = return_i;
  p[code::kReturnS] = return_s;
  p[code::kReturnRealAsInt] = return_real_as_int;
  p[code::kReturnIntAsReal] = return_int_as_real;
  p[code::kEndFuncR] = endfunc;
  p[code::kEndFuncI] = endfunc;
  p[code::kEndFuncS] = endfunc;
  p[code::kExternalCall] = external_call;
  interp.host.leave_external_contexts = leave_external_contexts;
  if (interp.host.call_event_procedure == nullptr) interp.host.call_event_procedure = call_event_procedure;
}

}  // namespace quelm
