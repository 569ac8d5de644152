// The codes of the data-file statements and functions and of the disk and
// directory operations: the dispatch side of io/data_files.h and io/disk.h.
//
// The transfer statements run inside a print frame: PRINT FILE opens it
// with 7F, WRITE FILE with 01 72, READ FILE with 01 5B and INPUT FILE with
// 01 80; the FILE clause (01 16 .. 01 18) points it at the file. Each item
// code finds its value or target on top of the operand stack and leaves the
// stack as it was below it.
#include <cstring>

#include "exec/handlers.h"
#include "io/data_files.h"
#include "io/disk.h"
#include "io/print.h"

namespace quelm {

namespace {

Context& C() { return *interp.ctx; }
Segment& W() { return interp.work; }

constexpr uint16_t kCollectLimit = 98;  // shorter string variables are collected

uint16_t pop_int(Regs& r, int32_t& v) {
  r.sp = uint16_t(r.sp - 4);
  v = work_int(r.sp);
  return uint16_t(r.sp);
}
// A string value on top: its characters and length; the top goes below it.
uint16_t pop_string(Regs& r, uint16_t& n) {
  n = top_string_length(r.sp);
  r.sp = top_string_chars(r.sp);
  return uint16_t(r.sp);
}

// ---------------------------------------------------------------------------
// OPEN FILE, CLOSE, the FILE clause.

// 01 52 (after the number) and 01 50 (CLOSE FILE's start): the values that
// follow are collected on the stack.
Regs collect(Regs r) { return r; }

// The mode codes leave the mode on the stack for 01 53.
template <FileMode M>
Regs mode(Regs r) {
  r.sp = push_int(r.sp, int32_t(M));
  return r;
}

// 01 53: n, name$ [, len] and the mode on the stack.
Regs open_end(Regs r) {
  int32_t m = 0, length = 0, n = 0;
  pop_int(r, m);
  if (FileMode(m) == FileMode::kRandom) pop_int(r, length);
  uint16_t name_length = 0;
  const uint16_t name = pop_string(r, name_length);
  pop_int(r, n);
  open_file(C(), n, W().bytes(name), name_length, FileMode(m), length);
  return statement_end(r);
}

Regs close_all(Regs r) {
  close_files(C());
  return statement_end(r);
}

Regs close_one(Regs r) {
  int32_t n = 0;
  pop_int(r, n);
  close_file(C(), n);
  return statement_end(r);
}

template <int Count>
Regs file_designator(Regs r) {
  int32_t v[3] = {0, 0, 0};
  for (int i = Count - 1; i >= 0; --i) pop_int(r, v[i]);
  file_clause(C(), v[0], v[1], v[2], Count);
  return r;
}

// ---------------------------------------------------------------------------
// Statement frames.

Regs frame_start(Regs r) {
  r.sp = print_open(C(), uint16_t(r.sp));
  return r;
}
// 01 80: INPUT's frame keeps, in its record fields, no maximum line length
// and the statement's own position.
Regs input_start(Regs r) {
  r.sp = print_open(C(), uint16_t(r.sp));
  const uint16_t f = current_print_frame(C());
  W().set_word(uint16_t(f + print_frame::kRecord), 0xFFFF);
  W().set_word(uint16_t(f + print_frame::kRecord + 2), uint16_t(r.pos - 2));
  return r;
}
Regs frame_end(Regs r) {
  r.sp = print_close(C());
  return statement_end(r);
}

// ---------------------------------------------------------------------------
// WRITE FILE.

// The end of what waits behind the print frame: the stack top between
// items.
uint16_t buffer_end() {
  const uint16_t f = current_print_frame(C());
  return uint16_t(f + print_frame::kSize + W().word(uint16_t(f + print_frame::kWaiting)));
}

Regs write_real(Regs r) {
  check_real();
  r.sp = print_append(C(), W().bytes(uint16_t(r.sp - 8)), 8);
  return r;
}
Regs write_integer(Regs r) {
  r.sp = print_append(C(), W().bytes(uint16_t(r.sp - 4)), 4);
  return r;
}

// Writes a string of n characters at `chars` in the binary layout.
void write_string_bytes(uint16_t chars, uint16_t n) {
  const uint8_t length[2] = {uint8_t(n), uint8_t(n >> 8)};
  print_append(C(), length, 2);
  print_append(C(), W().bytes(chars), n);
}

// A string value: what waits is written first, then the string directly.
Regs write_string_value(Regs r) {
  uint16_t n = 0;
  const uint16_t chars = pop_string(r, n);
  print_flush(C());
  // The length goes in front of the characters.
  W().move(uint16_t(chars + 2), chars, n);
  W().set_word(chars, n);
  print_write_direct(C(), chars, uint16_t(n + 2));
  r.sp = buffer_end();
  return r;
}

// Simple variables and elements: the reference on top, or a function's
// value under its marker.
Regs write_variable_r(Regs r) {
  if (top_flag(r.sp) == kFlagFunctionResult) {
    r.sp = uint16_t(r.sp - 2);
    return write_real(r);
  }
  const uint16_t a = reference_address(r.sp);
  r.sp = uint16_t(r.sp - 4);
  r.sp = print_append(C(), W().bytes(a), 8);
  return r;
}
Regs write_variable_i(Regs r) {
  if (top_flag(r.sp) == kFlagFunctionResult) {
    r.sp = uint16_t(r.sp - 2);
    return write_integer(r);
  }
  const uint16_t a = reference_address(r.sp);
  r.sp = uint16_t(r.sp - 4);
  r.sp = print_append(C(), W().bytes(a), 4);
  return r;
}
Regs write_variable_s(Regs r) {
  const uint8_t flag = top_flag(r.sp);
  if (flag == kFlagFunctionResult) {
    r.sp = uint16_t(r.sp - 2);
    return write_string_value(r);
  }
  if (flag == kFlagSubstring) {
    const uint16_t at = uint16_t(r.sp - 8);
    const uint16_t record = W().word(at), first = W().word(uint16_t(at + 2)), count = W().word(uint16_t(at + 4));
    if (first < 1 || uint32_t(first) + count - 1 > string_length(record)) raise_error(err::kSubstring);
    r.sp = at;
    write_string_bytes(uint16_t(string_chars(record) + first - 1), count);
    r.sp = buffer_end();
    return r;
  }
  const uint16_t record = reference_address(r.sp);
  r.sp = uint16_t(r.sp - 4);
  const uint16_t n = string_length(record);
  if (n < kCollectLimit) {
    write_string_bytes(string_chars(record), n);
  } else {
    print_flush(C());
    // The record holds the length word right in front of the characters.
    print_write_direct(C(), uint16_t(record + 2), uint16_t(n + 2));
  }
  r.sp = buffer_end();
  return r;
}

// Whole arrays, written directly in storage order.
template <uint8_t Kind>
Regs write_array(Regs r) {
  const uint16_t d = array_reference(r.sp);
  r.sp = uint16_t(r.sp - 4);
  print_flush(C());
  const uint32_t count = element_count(d);
  if (count != 0) {
    const uint16_t size = element_size(Kind, d);
    const uint16_t data = W().word(uint16_t(d + var::kDescriptorData));
    if (Kind != kind::kArrayS) {
      print_write_direct(C(), data, uint16_t(count * size));
    } else {
      for (uint32_t e = 0; e < count; ++e) {
        const uint16_t element = uint16_t(data + e * size);
        print_write_direct(C(), uint16_t(element + 2), uint16_t(string_length(element) + 2));
      }
    }
  }
  r.sp = buffer_end();
  return r;
}

// ---------------------------------------------------------------------------
// Targets of READ FILE and INPUT FILE.

// The value of a numeric target whose item ends at sp: 56 for a function.
uint16_t numeric_target(uint16_t sp) {
  if (top_flag(sp) != kFlagVariable) report_error(err::kAssignFunction);
  return reference_address(sp);
}

// A string target whose item ends at sp: the longest text it takes, and
// where the item starts.
struct StringTarget {
  uint16_t record;
  uint16_t first = 0;  // substring: first position (from 1), 0 for the whole variable
  uint16_t count = 0;  // substring: its length
  uint16_t item;       // start of the item on the stack
  uint16_t capacity() const { return first != 0 ? count : string_max(record); }
};
StringTarget string_target(uint16_t sp) {
  const uint8_t flag = top_flag(sp);
  if (flag == kFlagFunctionResult) report_error(err::kAssignFunction);
  StringTarget t{};
  if (flag == kFlagSubstring) {
    t.item = uint16_t(sp - 8);
    t.record = W().word(t.item);
    t.first = W().word(uint16_t(t.item + 2));
    t.count = W().word(uint16_t(t.item + 4));
    if (uint32_t(t.first) - 1 > string_length(t.record)) raise_error(err::kSubstring);
    return t;
  }
  t.item = uint16_t(sp - 4);
  t.record = reference_address(sp);
  return t;
}
// Stores n characters at `chars`: a variable cuts them to its maximum; a
// substring takes exactly its own length, cut or filled with blanks, and
// the variable grows when the substring reaches beyond its end.
void store_target(const StringTarget& t, uint16_t chars, uint16_t n) {
  if (t.first == 0) {
    store_string(t.record, chars, n);
    return;
  }
  const uint16_t dest = uint16_t(string_chars(t.record) + t.first - 1);
  const uint16_t copied = n < t.count ? n : t.count;
  W().move(dest, chars, copied);
  W().fill(uint16_t(dest + copied), ' ', uint32_t(t.count - copied));
  const uint32_t end = uint32_t(t.first) + t.count - 1;
  if (end > string_length(t.record)) W().set_word(uint16_t(t.record + 2), uint16_t(end));
}

// ---------------------------------------------------------------------------
// READ FILE.

// A stored string at the file position: its length L, min(L, capacity)
// characters read to `scratch`, the rest skipped. Returns the count kept.
uint16_t read_stored_string(uint16_t scratch, uint16_t capacity) {
  stack_room(scratch, 2);
  file_read(C(), scratch, 2);
  const uint16_t length = W().word(scratch);
  const uint16_t take = length < capacity ? length : capacity;
  stack_room(scratch, take);
  file_read(C(), scratch, take);
  file_skip(C(), uint16_t(scratch + take), uint32_t(length - take));
  return take;
}

Regs read_file_r(Regs r) {
  const uint16_t a = numeric_target(r.sp);
  stack_room(r.sp, 8);
  file_read(C(), uint16_t(r.sp), 8);
  W().set_qword(a, W().qword(uint16_t(r.sp)));
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs read_file_i(Regs r) {
  const uint16_t a = numeric_target(r.sp);
  stack_room(r.sp, 4);
  file_read(C(), uint16_t(r.sp), 4);
  W().set_dword(a, W().dword(uint16_t(r.sp)));
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs read_file_s(Regs r) {
  const StringTarget t = string_target(r.sp);
  const uint16_t scratch = uint16_t(r.sp);
  const uint16_t n = read_stored_string(scratch, t.capacity());
  store_target(t, scratch, n);
  r.sp = t.item;
  return r;
}
template <uint8_t Kind>
Regs read_file_array(Regs r) {
  const uint16_t d = array_reference(r.sp);
  const uint32_t count = element_count(d);
  if (count != 0) {
    const uint16_t size = element_size(Kind, d);
    const uint16_t data = W().word(uint16_t(d + var::kDescriptorData));
    if (Kind != kind::kArrayS) {
      file_read(C(), data, uint16_t(count * size));
    } else {
      for (uint32_t e = 0; e < count; ++e) {
        const uint16_t element = uint16_t(data + e * size);
        const uint16_t n = read_stored_string(uint16_t(r.sp), string_max(element));
        store_string(element, uint16_t(r.sp), n);
      }
    }
  }
  r.sp = uint16_t(r.sp - 4);
  return r;
}

// ---------------------------------------------------------------------------
// INPUT FILE.

int32_t integer_of(double v) {
  int32_t n = 0;
  if (round_to_integer(v, n) != 0) raise_error(err::kOverflow);
  return n;
}

Regs input_file_r(Regs r) {
  const uint16_t a = numeric_target(r.sp);
  W().set_real(a, input_number_field(C(), uint16_t(r.sp)));
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs input_file_i(Regs r) {
  const uint16_t a = numeric_target(r.sp);
  W().set_integer(a, integer_of(input_number_field(C(), uint16_t(r.sp))));
  r.sp = uint16_t(r.sp - 4);
  return r;
}
Regs input_file_s(Regs r) {
  const StringTarget t = string_target(r.sp);
  const uint16_t n = input_string_field(C(), uint16_t(r.sp));
  store_target(t, uint16_t(r.sp), n);
  r.sp = t.item;
  return r;
}
template <uint8_t Kind>
Regs input_file_array(Regs r) {
  const uint16_t d = array_reference(r.sp);
  const uint32_t count = element_count(d);
  const uint16_t size = count != 0 ? element_size(Kind, d) : 0;
  const uint16_t data = W().word(uint16_t(d + var::kDescriptorData));
  const uint16_t scratch = uint16_t(r.sp);
  for (uint32_t e = 0; e < count; ++e) {
    const uint16_t element = uint16_t(data + e * size);
    if (Kind == kind::kArrayR) {
      W().set_real(element, input_number_field(C(), scratch));
    } else if (Kind == kind::kArrayI) {
      W().set_integer(element, integer_of(input_number_field(C(), scratch)));
    } else {
      const uint16_t n = input_string_field(C(), scratch);
      store_string(element, scratch, n);
    }
  }
  r.sp = uint16_t(r.sp - 4);
  return r;
}

// ---------------------------------------------------------------------------
// Functions.

Regs eof_function(Regs r) {
  int32_t n = 0;
  pop_int(r, n);
  r.sp = push_int(r.sp, end_of_file(C(), n) ? 1 : 0);
  return r;
}
Regs get_function(Regs r) {
  int32_t n = 0, count = 0;
  pop_int(r, count);
  pop_int(r, n);
  const uint16_t at = uint16_t(r.sp);
  r.sp = finish_string(at, file_get(C(), n, count, at));
  return r;
}
Regs freefile_function(Regs r) {
  r.sp = push_int(r.sp, free_file(C()));
  return r;
}
Regs dir_function(Regs r) {
  const uint16_t at = uint16_t(r.sp);
  r.sp = finish_string(at, current_directory(C(), at));
  return r;
}
Regs unit_function(Regs r) {
  uint8_t text[2];
  current_unit(text);
  r.sp = push_string(r.sp, text, 2);
  return r;
}

// ---------------------------------------------------------------------------
// CREATE and the disk operations.

Regs create_statement(Regs r) {
  int32_t records = 0, length = 0;
  pop_int(r, length);
  pop_int(r, records);
  uint16_t n = 0;
  const uint16_t name = pop_string(r, n);
  create_file(C(), W().bytes(name), n, records, length, name);
  return statement_end(r);
}

Regs dir_all(Regs r) {
  dir_statement(C(), uint16_t(r.sp), nullptr, 0, false);
  return statement_end(r);
}
Regs dir_named(Regs r) {
  uint16_t n = 0;
  const uint16_t name = pop_string(r, n);
  dir_statement(C(), name, W().bytes(name), n, true);
  return statement_end(r);
}
Regs delete_statement(Regs r) {
  uint16_t n = 0;
  const uint16_t name = pop_string(r, n);
  delete_file(C(), W().bytes(name), n);
  return statement_end(r);
}
// RENAME and COPY: the new name on top, the old one below it.
Regs rename_statement(Regs r) {
  uint16_t nt = 0, nf = 0;
  const uint16_t to = pop_string(r, nt);
  const uint16_t from = pop_string(r, nf);
  rename_file(C(), W().bytes(from), nf, W().bytes(to), nt);
  return statement_end(r);
}
Regs copy_statement(Regs r) {
  uint16_t nt = 0, nf = 0;
  const uint16_t to = pop_string(r, nt);
  const uint16_t from = pop_string(r, nf);
  // The names are taken before the buffer above `from` is used.
  copy_file(C(), uint16_t(to + nt + 2), W().bytes(from), nf, W().bytes(to), nt);
  return statement_end(r);
}
template <DirectoryOperation Op>
Regs directory_statement(Regs r) {
  uint16_t n = 0;
  const uint16_t path = pop_string(r, n);
  directory_operation(C(), Op, W().bytes(path), n);
  return statement_end(r);
}
Regs unit_statement(Regs r) {
  uint16_t n = 0;
  const uint16_t drive = pop_string(r, n);
  select_unit(C(), W().bytes(drive), n);
  return statement_end(r);
}
Regs mount_current(Regs r) {
  mount_drive(C(), nullptr, 0);
  return statement_end(r);
}
Regs mount_named(Regs r) {
  uint16_t n = 0;
  const uint16_t drive = pop_string(r, n);
  mount_drive(C(), W().bytes(drive), n);
  return statement_end(r);
}

}  // namespace

void install_file_handlers() {
  Handler* p = primary_handlers;
  Handler* x = extended_handlers;
  x[ext::kFile52] = collect;
  x[ext::kModeRead] = mode<FileMode::kRead>;
  x[ext::kModeWrite] = mode<FileMode::kWrite>;
  x[ext::kModeAppend] = mode<FileMode::kAppend>;
  x[ext::kModeRandom] = mode<FileMode::kRandom>;
  x[ext::kFileOpen] = open_end;
  x[ext::kCloseAll] = close_all;
  x[ext::kCloseFile] = collect;
  x[ext::kCloseFileEnd] = close_one;
  x[ext::kFileDesignator1] = file_designator<1>;
  x[ext::kFileDesignator2] = file_designator<2>;
  x[ext::kFileDesignator3] = file_designator<3>;

  x[ext::kWriteFile] = frame_start;
  x[ext::kWriteItemR] = write_real;
  x[ext::kWriteItemI] = write_integer;
  x[ext::kWriteItemS] = write_string_value;
  x[ext::kWriteVariableR] = write_variable_r;
  x[ext::kWriteVariableI] = write_variable_i;
  x[ext::kWriteVariableS] = write_variable_s;
  x[ext::kWriteArrayR] = write_array<kind::kArrayR>;
  x[ext::kWriteArrayI] = write_array<kind::kArrayI>;
  x[ext::kWriteArrayS] = write_array<kind::kArrayS>;
  x[ext::kWriteFileEnd] = frame_end;

  x[ext::kReadFile] = frame_start;
  x[ext::kReadFileItemR] = read_file_r;
  x[ext::kReadFileItemI] = read_file_i;
  x[ext::kReadFileItemS] = read_file_s;
  x[ext::kReadFileArrayR] = read_file_array<kind::kArrayR>;
  x[ext::kReadFileArrayI] = read_file_array<kind::kArrayI>;
  x[ext::kReadFileArrayS] = read_file_array<kind::kArrayS>;
  x[ext::kReadFileEnd] = frame_end;

  x[ext::kInput] = input_start;
  x[ext::kInputFileItemR] = input_file_r;
  x[ext::kInputFileItemI] = input_file_i;
  x[ext::kInputFileItemS] = input_file_s;
  x[ext::kInputFileArrayR] = input_file_array<kind::kArrayR>;
  x[ext::kInputFileArrayI] = input_file_array<kind::kArrayI>;
  x[ext::kInputFileArrayS] = input_file_array<kind::kArrayS>;
  x[ext::kInputFileEnd] = frame_end;

  p[code::kEof] = eof_function;
  x[ext::kGet] = get_function;
  x[ext::kFreeFile] = freefile_function;
  x[ext::kCreate] = create_statement;

  x[ext::kDir] = dir_all;
  x[ext::kDirName] = dir_named;
  x[ext::kDelete] = delete_statement;
  x[ext::kRename] = rename_statement;
  x[ext::kCopy] = copy_statement;
  x[ext::kMkdir] = directory_statement<DirectoryOperation::kMake>;
  x[ext::kRmdir] = directory_statement<DirectoryOperation::kRemove>;
  x[ext::kChdir] = directory_statement<DirectoryOperation::kChange>;
  x[ext::kDirFunction] = dir_function;
  x[ext::kUnit] = unit_statement;
  x[ext::kUnitFunction] = unit_function;
  x[ext::kMount] = mount_current;
  x[ext::kMountName] = mount_named;
}

}  // namespace quelm
