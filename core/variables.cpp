/*
 * Creates, dimensions and hides variables in the workspace segment and keeps each name's binding,
 * a kind and a pointer, in its record in the program segment. Space is taken downwards from the
 * variable bottom and must stay above the operand stack top that the caller passes. A scope is a
 * window of addresses, and a pointer outside it belongs to an outer scope. Such a binding goes
 * into a chain of save records before the name is reused, and undo_bindings later walks the chain
 * back to a mark. Room is checked before anything is written, so a refused request leaves names
 * and bottom unchanged.
 */
#include "core/variables.h"

#include <array>

#include "errors/failure.h"

namespace quelm {

namespace {

bool has_room(const Context& ctx, uint16_t stack_top, uint32_t n) {
  const uint32_t bottom = ctx.work.word(ws::kVariableBottom);
  // The first test keeps the unsigned subtraction from wrapping. The second is strict: with bottom
  // 65520 and n 8, a stack top of 65511 passes and 65512 does not.
  return n < bottom && bottom - n > stack_top;
}

// Maximum length up to 65535: 4 + n rounded up to even, at most 65540.
uint32_t string_record_size(uint32_t max_length) { return (var::kStringHeader + max_length + 1) & ~1u; }

// Space a new binding of `ref` in this scope needs besides its value: a save
// record when the present binding belongs to an outer scope.
uint16_t rebinding_cost(const Context& ctx, uint16_t ref) {
  // An unbound name has pointer 0. That is inside the window only when the window starts at 0, so
  // in an inner scope an unbound name is saved too.
  const uint16_t pointer = name_pointer(ctx, ref);
  const bool current = pointer >= ctx.work.word(ws::kScopeLow) && pointer < ctx.work.word(ws::kScopeHigh);
  return current ? 0 : var::kSaveRecord;
}

// For the DIM forms: refuses a name bound in this scope, checks room for
// `n` value bytes plus a save record where one is needed, takes the save
// record, and returns the value's n bytes.
uint16_t allocate_for_dim(Context& ctx, uint16_t ref, uint32_t n, uint16_t stack_top) {
  if (bound_in_scope(ctx, ref)) fail_name(ref, fragment::kNameAlreadyDefined);
  const uint16_t save = rebinding_cost(ctx, ref);
  // The save record and the value are checked as one sum. Checked one by one, the first could
  // succeed and the second fail, leaving the outer binding hidden for nothing.
  if (n > 0xFFFF || !has_room(ctx, stack_top, n + save)) fail(kErrorOutOfMemory);
  // Called for its effect, not its result: it saves the outer binding and leaves the name unbound,
  // ready to be bound again.
  if (save != 0) access_name(ctx, ref, stack_top);
  return allocate_variable_area(ctx, stack_top, n);
}

}  // namespace

void fail_name(uint16_t ref, uint8_t fragment) { fail_name_spelt_at(ref, fragment, 0); }
void fail_name_spelt_at(uint16_t ref, uint8_t fragment, uint16_t spelling) {
  Failure f{kErrorNameError, FailureKind::kReport, 0};
  f.name = ref;
  f.fragment = fragment;
  f.spelling = spelling;
  throw f;
}

Binding rebind_for_scope(Context& ctx, uint16_t record, uint16_t stack_top) {
  // The old binding must be saved before the next lines erase it. If there is no room this call
  // throws, and the name keeps its binding.
  push_save_record(ctx, record, stack_top);
  ctx.program.set_byte(record, kind::kUnbound);
  ctx.program.set_word(uint16_t(record + name_record::kPointer), 0);
  return {kind::kUnbound, 0};
}

bool bound_in_scope(const Context& ctx, uint16_t ref) {
  const uint16_t pointer = name_pointer(ctx, ref);
  // The kind is tested as well, because with a window that starts at 0 the pointer 0 of an unbound
  // name would pass as current.
  return name_kind(ctx, ref) != kind::kUnbound && pointer >= ctx.work.word(ws::kScopeLow) &&
         pointer < ctx.work.word(ws::kScopeHigh);
}

// Lowers the bottom by n and returns the new bottom as the address of the block. The bytes keep
// their old content, so callers must fill them.
uint16_t allocate_variable_area(Context& ctx, uint16_t stack_top, uint32_t n) {
  if (!has_room(ctx, stack_top, n)) fail(kErrorOutOfMemory);
  const uint16_t fresh = uint16_t(ctx.work.word(ws::kVariableBottom) - n);
  ctx.work.set_word(ws::kVariableBottom, fresh);
  return fresh;
}

// Neither tests the window nor saves an outer binding; a caller inside a scope must have accessed
// the name first. Binding comes last, so a failed allocation leaves the name as it was.
uint16_t create_variable(Context& ctx, uint16_t ref, uint8_t variable_kind, uint16_t stack_top) {
  Segment& w = ctx.work;
  uint16_t at = 0;
  switch (variable_kind) {
    case kind::kReal:
      at = allocate_variable_area(ctx, stack_top, 8);
      w.set_qword(at, 0);
      break;
    case kind::kInteger:
      at = allocate_variable_area(ctx, stack_top, 4);
      w.set_dword(at, 0);
      break;
    default:
      at = allocate_variable_area(ctx, stack_top, string_record_size(kDefaultStringLength));
      w.fill(at, 0, string_record_size(kDefaultStringLength));
      w.set_word(at, kDefaultStringLength);
      // Any other kind ends up here, so the kind is set to string before it is bound.
      variable_kind = kind::kString;
      break;
  }
  bind(ctx, ref, variable_kind, at);
  return at;
}

uint16_t dim_string(Context& ctx, uint16_t ref, uint32_t max_length, uint16_t stack_top) {
  // A maximum above 65535 is turned into a size that allocate_for_dim refuses. Computing it
  // normally could wrap to a small size for values near 2^32.
  const uint32_t size = max_length > 0xFFFF ? 0x10000 : string_record_size(max_length);
  const uint16_t at = allocate_for_dim(ctx, ref, size, stack_top);
  ctx.work.fill(at, 0, size);
  ctx.work.set_word(at, uint16_t(max_length));
  bind(ctx, ref, kind::kString, at);
  return at;
}

uint16_t dim_array(Context& ctx, uint16_t ref, uint8_t array_kind, uint8_t dimensions, uint16_t pairs,
                   uint32_t element_length, uint16_t stack_top) {
  // Tested here as well as in allocate_for_dim, so that a name already defined is reported ahead
  // of bounds that are too large.
  if (bound_in_scope(ctx, ref)) fail_name(ref, fragment::kNameAlreadyDefined);
  Segment& w = ctx.work;
  uint32_t element_size = 8;
  if (array_kind == kind::kArrayI) element_size = 4;
  if (array_kind == kind::kArrayS) {
    // Keeps the element size within 16 bits: the longest element is 65531 + 4 = 65535 bytes.
    if (element_length > 0xFFFF - var::kStringHeader) fail(kErrorOutOfMemory);
    element_size = var::kStringHeader + element_length;
  }
  // The pairs usually lie on the operand stack just above the stack top the
  // caller passes, where the new block may reach: take them first.
  std::array<uint16_t, 2 * 255> bounds;
  uint32_t count = 1;
  for (uint16_t k = 0; k < dimensions; ++k) {
    bounds[2 * k] = w.word(uint16_t(pairs + 4 * k));
    bounds[2 * k + 1] = w.word(uint16_t(pairs + 4 * k + 2));
    // Cannot overflow 32 bits: both factors are at most 65535, since a larger count is refused in
    // the same pass. A count of 0 makes the product 0, which is a valid empty array.
    count *= bounds[2 * k + 1];
    if (count > 0xFFFF) fail(kErrorOutOfMemory);
  }
  // Rounded up to even so that the descriptor after the data starts an even distance from it: 3
  // strings of 7 bytes give 21, stored as 22.
  const uint64_t block = (uint64_t(count) * element_size + 1) & ~uint64_t(1);
  if (block > 0xFFFF) fail(kErrorOutOfMemory);
  const uint32_t descriptor_size = var::kDescriptorPairs + 4u * dimensions;
  const uint16_t data = allocate_for_dim(ctx, ref, uint32_t(block) + descriptor_size, stack_top);
  const uint16_t descriptor = uint16_t(data + block);
  w.fill(data, 0, uint32_t(block));
  // The clearing left each string's length at 0, but the maximum length must be written into every
  // element.
  if (array_kind == kind::kArrayS)
    for (uint32_t e = 0; e < count; ++e) w.set_word(uint16_t(data + e * element_size), uint16_t(element_length));
  w.set_word(uint16_t(descriptor + var::kDescriptorData), data);
  w.set_word(uint16_t(descriptor + var::kDescriptorDimensions), dimensions);
  for (uint16_t k = 0; k < dimensions; ++k) {
    w.set_word(uint16_t(descriptor + var::kDescriptorPairs + 4 * k), bounds[2 * k]);
    w.set_word(uint16_t(descriptor + var::kDescriptorPairs + 4 * k + 2), bounds[2 * k + 1]);
  }
  bind(ctx, ref, array_kind, descriptor);
  return descriptor;
}

uint16_t bind_cell(Context& ctx, uint16_t ref, uint8_t cell_kind, uint16_t value, uint16_t stack_top) {
  const uint16_t cell = allocate_variable_area(ctx, stack_top, 2);
  ctx.work.set_word(cell, value);
  bind(ctx, ref, cell_kind, cell);
  return cell;
}

uint16_t bind_package_cell(Context& ctx, uint16_t ref, uint8_t cell_kind, uint32_t far_address,
                           uint16_t stack_top) {
  const uint16_t cell = allocate_variable_area(ctx, stack_top, 4);
  ctx.work.set_dword(cell, far_address);
  bind(ctx, ref, cell_kind, cell);
  return cell;
}

// Swaps the name's kind and pointer with the three bytes at `at`. Doing it twice restores both
// sides.
void exchange_binding(Context& ctx, uint16_t record, uint16_t at) {
  Segment& p = ctx.program;
  Segment& w = ctx.work;
  const uint8_t k = p.byte(record);
  const uint16_t pointer = p.word(uint16_t(record + name_record::kPointer));
  p.set_byte(record, w.byte(at));
  p.set_word(uint16_t(record + name_record::kPointer), w.word(uint16_t(at + 1)));
  w.set_byte(at, k);
  w.set_word(uint16_t(at + 1), pointer);
}

uint16_t save_binding(Context& ctx, uint16_t at, uint16_t record) {
  Segment& w = ctx.work;
  w.set_byte(uint16_t(at + var::kSaveKind), ctx.program.byte(record));
  w.set_word(uint16_t(at + var::kSavePointer), ctx.program.word(uint16_t(record + name_record::kPointer)));
  // The record keeps the address of the name's record, not its reference, so the name table must
  // not move while the record is on the chain.
  w.set_word(uint16_t(at + var::kSaveName), record);
  // The old head has to be read before it is replaced, otherwise the record would link to itself.
  w.set_word(uint16_t(at + var::kSaveLink), w.word(ws::kSavedBindings));
  w.set_word(ws::kSavedBindings, at);
  return at;
}

uint16_t push_save_record(Context& ctx, uint16_t record, uint16_t stack_top) {
  return save_binding(ctx, allocate_variable_area(ctx, stack_top, var::kSaveRecord), record);
}

uint16_t push_rebinding(Context& ctx, uint16_t record, uint8_t new_kind, uint16_t cell, uint16_t stack_top) {
  // Saves the old binding first; the new kind and pointer overwrite it below.
  const uint16_t at = save_binding(ctx, allocate_variable_area(ctx, stack_top, var::kRebindRecord), record);
  ctx.work.set_word(uint16_t(at + var::kSaveCell), cell);
  ctx.program.set_byte(record, new_kind);
  // The pointer leads to the cell inside the record itself, in newly taken variable space, so one
  // allocation serves both the save and the new value.
  ctx.program.set_word(uint16_t(record + name_record::kPointer), uint16_t(at + var::kSaveCell));
  return at;
}

void undo_bindings(Context& ctx, uint16_t mark) {
  Segment& p = ctx.program;
  Segment& w = ctx.work;
  uint16_t r = w.word(ws::kSavedBindings);
  // Goes from the newest record to the oldest. When a name was saved twice the older record is
  // applied last, so the outermost binding wins. A mark that is not on the chain undoes everything
  // down to link 0.
  while (r != mark && r != 0) {
    const uint16_t record = w.word(uint16_t(r + var::kSaveName));
    p.set_byte(record, w.byte(uint16_t(r + var::kSaveKind)));
    p.set_word(uint16_t(record + name_record::kPointer), w.word(uint16_t(r + var::kSavePointer)));
    r = w.word(uint16_t(r + var::kSaveLink));
  }
  // Stores the mark, or 0 if the walk ran to the end. The variable bottom is not raised, so giving
  // back the space is up to the caller.
  w.set_word(ws::kSavedBindings, r);
}

}  // namespace quelm
