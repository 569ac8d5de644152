#include "io/data_files.h"

#include <cstring>
#include <string_view>

#include "env/dos/dos.h"
#include "errors/raise.h"
#include "exec/real/number.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/file_names.h"
#include "io/print.h"

namespace quelm {

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kCtrlZ = 26;

std::string_view dos_name(const FileName& n) { return {n.text, n.length}; }

void check_file_number(int32_t n) {
  if (n < int32_t(channel::kFirstFile) || n > int32_t(channel::kLastFile)) raise_error(file_error::kValueOutOfRange);
}

// DOS failure of an operation on channel ch. A drive other than C: is an
// unknown device here.
[[noreturn]] void fail(uint16_t code, uint16_t ch) {
  if (code == dos_error::kInvalidDrive) code = dos_error::kUnknownUnit;
  raise_file_error(uint8_t(code), uint8_t(ch));
}

bool is_device(Dos& dos, uint16_t handle, uint16_t& info) {
  info = 0;
  return dos.device_info(handle, info) == 0 && (info & dos_device::kDevice) != 0;
}

// The handle of channel ch for reading: 203 closed, 204 without input.
uint16_t input_handle(const Context& ctx, uint16_t ch) {
  const uint16_t handle = channel_handle(ctx.work, ch);
  if (handle == channel::kClosed) fail(file_error::kNotOpen, ch);
  if (!(channel_flags(ctx.work, ch) & channel::kInput)) fail(file_error::kNotInput, ch);
  return handle;
}

// Where a transfer of the current frame reads: its channel, handle and,
// for a random-access record, the record fields it moves.
struct Transfer {
  Segment w;
  uint16_t frame;
  uint16_t ch;
  uint16_t handle;
  bool random;

  explicit Transfer(Context& ctx)
      : w(ctx.work),
        frame(current_print_frame(ctx)),
        ch(w.word(uint16_t(frame + print_frame::kChannel))),
        handle(input_handle(ctx, ch)),
        random(w.byte(uint16_t(frame + print_frame::kRandom)) != 0) {}

  uint16_t position() const { return w.word(uint16_t(frame + print_frame::kPosition)); }
  uint16_t length() const { return w.word(uint16_t(frame + print_frame::kRecordLength)); }
  uint16_t room_in_record() const { return uint16_t(length() - position()); }

  // Random access: the file positioned at the frame's record and position.
  void seek_record(Dos& dos) const {
    const uint64_t at = uint64_t(w.dword(uint16_t(frame + print_frame::kRecord))) * length() + position();
    if (at > 0xFFFFFFFFull) raise_error(file_error::kValueOutOfRange);
    uint32_t reached = 0;
    if (uint16_t e = dos.seek(handle, 0, int32_t(uint32_t(at)), reached)) fail(e, ch);
  }
  // n more bytes counted (positive) or given back (negative).
  void count(int32_t n) {
    if (random)
      w.set_word(uint16_t(frame + print_frame::kPosition), uint16_t(position() + n));
    else
      set_channel_column(w, ch, uint16_t(channel_column(w, ch) + n));
  }
  // Reads up to n bytes at `at`; returns the count.
  uint16_t read(Dos& dos, uint16_t at, uint16_t n) {
    uint16_t got = 0;
    if (uint16_t e = dos.read(handle, w.bytes(at), n, got)) fail(e, ch);
    count(got);
    return got;
  }
};

// Free bytes of the workspace from `from` up to the variable area.
uint32_t free_from(const Context& ctx, uint16_t from) {
  const uint16_t bottom = ctx.work.word(ws::kVariableBottom);
  return from < bottom ? uint32_t(bottom - from - 1) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// OPEN FILE, CLOSE, FREEFILE, EOF.

void open_file(Context& ctx, int32_t n, const uint8_t* name, uint16_t length, FileMode mode, int32_t record_length) {
  const FileName fn = normalise_file_name(name, length, mode == FileMode::kRandom ? extension::kRandom : extension::kData);
  check_file_number(n);
  Segment w = ctx.work;
  const uint16_t ch = uint16_t(n);
  if (channel_handle(w, ch) != channel::kClosed) fail(file_error::kAlreadyOpen, ch);
  if (mode == FileMode::kRandom && (record_length < 0 || record_length > 65535))
    raise_error(file_error::kValueOutOfRange);
  Dos& dos = io_dos();
  uint16_t handle = 0;
  uint16_t e = 0;
  uint8_t flags = 0;
  switch (mode) {
    case FileMode::kRead:
      e = dos.open(dos_name(fn), 0, handle);
      flags = channel::kInput;
      break;
    case FileMode::kWrite:
      e = dos.create(dos_name(fn), 0, handle);
      flags = channel::kOutput;
      break;
    case FileMode::kAppend:
      e = dos.open(dos_name(fn), 1, handle);
      if (e == 0) {
        uint32_t end = 0;
        if (uint16_t s = dos.seek(handle, 2, 0, end)) {
          dos.close(handle);
          e = s;
        }
      }
      flags = channel::kOutput;
      break;
    case FileMode::kRandom:
      e = dos.open(dos_name(fn), 2, handle);
      if (e == dos_error::kFileNotFound) e = dos.create(dos_name(fn), 0, handle);
      flags = channel::kInput | channel::kOutput | channel::kRandom;
      break;
  }
  if (e != 0) fail(e, ch);
  uint16_t info = 0;
  if (is_device(dos, handle, info)) {
    if (mode == FileMode::kRandom) {
      dos.close(handle);
      fail(file_error::kNotRandom, ch);
    }
    if (info & (dos_device::kConsoleInput | dos_device::kConsoleOutput)) {
      dos.close(handle);
      handle = 0;
    } else if (mode != FileMode::kRead) {
      dos.set_device_info(handle, uint16_t((info | dos_device::kRaw) & 0xFF));
    }
  }
  set_channel_handle(w, ch, handle);
  set_channel_flags(w, ch, flags);
  set_channel_column(w, ch, 0);
  set_channel_record(w, ch, 0);
  set_channel_record_length(w, ch, mode == FileMode::kRandom ? uint16_t(record_length) : 0);
}

void close_file(Context& ctx, int32_t n) {
  check_file_number(n);
  Segment w = ctx.work;
  const uint16_t ch = uint16_t(n);
  const uint16_t handle = channel_handle(w, ch);
  if (handle == channel::kClosed) return;
  set_channel_handle(w, ch, channel::kClosed);
  set_channel_flags(w, ch, 0);
  set_channel_column(w, ch, 0);
  if (handle == 0) return;
  if (uint16_t e = io_dos().close(handle)) fail(e, ch);
}

void close_files(Context& ctx) { close_file_channels(ctx.work, io_dos()); }

int32_t free_file(const Context& ctx) {
  for (unsigned ch = channel::kFirstFile; ch <= channel::kLastFile; ++ch)
    if (channel_handle(ctx.work, ch) == channel::kClosed) return int32_t(ch);
  return 0;
}

bool end_of_file(Context& ctx, int32_t n) {
  check_file_number(n);
  const uint16_t ch = uint16_t(n);
  const uint16_t handle = channel_handle(ctx.work, ch);
  if (handle == channel::kClosed) fail(file_error::kNotOpen, ch);
  bool ready = false;
  if (uint16_t e = io_dos().input_status(handle, ready)) fail(e, ch);
  return !ready;
}

// ---------------------------------------------------------------------------
// The FILE clause.

void file_clause(Context& ctx, int32_t n, int32_t r, int32_t p, int count) {
  check_file_number(n);
  if (count >= 2 && r < 1) raise_error(file_error::kValueOutOfRange);
  if (count >= 3 && (p < 1 || p > 65535)) raise_error(file_error::kValueOutOfRange);
  Segment w = ctx.work;
  const uint16_t ch = uint16_t(n);
  const uint16_t f = current_print_frame(ctx);
  const bool random = (channel_flags(w, ch) & channel::kRandom) != 0;
  if (count >= 2 && !random)
    fail(channel_handle(w, ch) == channel::kClosed ? file_error::kNotOpen : file_error::kNotRandom, ch);
  w.set_word(uint16_t(f + print_frame::kChannel), ch);
  w.set_word(ws_io::kCachedHandle, channel::kClosed);
  w.set_byte(uint16_t(f + print_frame::kRandom), random ? 1 : 0);
  if (!random) return;
  w.set_word(uint16_t(f + print_frame::kRecordLength), channel_record_length(w, ch));
  w.set_dword(uint16_t(f + print_frame::kRecord), count >= 2 ? uint32_t(r - 1) : channel_record(w, ch));
  w.set_word(uint16_t(f + print_frame::kPosition),
             count >= 3 ? uint16_t(p - 1) : count == 2 ? uint16_t(0) : channel_column(w, ch));
}

// ---------------------------------------------------------------------------
// Reading bytes.

void file_read(Context& ctx, uint16_t at, uint16_t n) {
  Transfer t(ctx);
  Dos& dos = io_dos();
  if (t.random) {
    if (n > t.room_in_record()) fail(file_error::kRecordTooLong, t.ch);
    t.seek_record(dos);
  }
  if (t.read(dos, at, n) < n) fail(file_error::kEndOfFile, t.ch);
}

void file_skip(Context& ctx, uint16_t scratch, uint32_t n) {
  while (n > 0) {
    uint32_t part = free_from(ctx, scratch);
    if (part == 0) raise_error(file_error::kOutOfMemory);
    if (part > n) part = n;
    if (part > 0xFFF0) part = 0xFFF0;
    file_read(ctx, scratch, uint16_t(part));
    n -= part;
  }
}

uint16_t file_get(Context& ctx, int32_t n, int32_t count, uint16_t at) {
  check_file_number(n);
  if (count < 0 || count > 65535) raise_error(file_error::kValueOutOfRange);
  Segment w = ctx.work;
  const uint16_t ch = uint16_t(n);
  const uint16_t handle = input_handle(ctx, ch);
  Dos& dos = io_dos();
  uint32_t want = uint32_t(count);
  const bool random = (channel_flags(w, ch) & channel::kRandom) != 0;
  if (random) {
    const uint16_t length = channel_record_length(w, ch), position = channel_column(w, ch);
    const uint32_t rest = position < length ? uint32_t(length - position) : 0;
    if (want > rest) want = rest;
    const uint64_t byte = uint64_t(channel_record(w, ch)) * length + position;
    if (byte > 0xFFFFFFFFull) raise_error(file_error::kValueOutOfRange);
    uint32_t reached = 0;
    if (uint16_t e = dos.seek(handle, 0, int32_t(uint32_t(byte)), reached)) fail(e, ch);
  }
  uint16_t info = 0;
  if (want > 0 && !is_device(dos, handle, info) && handle != 0) {
    // Only what the file still holds needs room.
    uint32_t here = 0, end = 0;
    if (dos.seek(handle, 1, 0, here) == 0 && dos.seek(handle, 2, 0, end) == 0) {
      uint32_t back = 0;
      if (uint16_t e = dos.seek(handle, 0, int32_t(here), back)) fail(e, ch);
      const uint32_t left = end > here ? end - here : 0;
      if (want > left) want = left;
    }
  }
  check_room(ctx, at, want + 2);
  uint16_t got = 0;
  if (want > 0)
    if (uint16_t e = dos.read(handle, w.bytes(at), uint16_t(want), got)) fail(e, ch);
  // The column counter, or the position in the record.
  set_channel_column(w, ch, uint16_t(channel_column(w, ch) + got));
  return got;
}

// ---------------------------------------------------------------------------
// INPUT FILE fields.

namespace {

// One field being read: blocks of 32 bytes from a disk file (a device one
// byte at a time), the bytes beyond the field given back by moving the
// file pointer back.
class FieldReader {
 public:
  FieldReader(Context& ctx, uint16_t at) : ctx_(ctx), t_(ctx), dos_(io_dos()), at_(at) {
    uint16_t info = 0;
    const bool device = is_device(dos_, t_.handle, info);
    // The console channel reads DOS standard input, whatever it is, a byte
    // at a time: nothing can be given back to a pipe.
    device_ = device || t_.handle == 0;
    if (t_.random) t_.seek_record(dos_);
    // 1. At the start of every field: the end of the file is 201.
    bool ended = false;
    if (device) {
      ended = !(info & dos_device::kNotEof);
    } else {
      bool ready = false;
      if (uint16_t e = dos_.input_status(t_.handle, ready)) fail(e, t_.ch);
      ended = !ready;
    }
    if (ended) fail(file_error::kEndOfFile, t_.ch);
  }

  // The next byte of the file, or -1 at the end of the file or the record.
  int next() {
    if (next_ == end_ && !fill()) return -1;
    return ctx_.work.byte(next_++);
  }
  // The byte `next` would give, without taking it.
  int peek() {
    if (next_ == end_ && !fill()) return -1;
    return ctx_.work.byte(next_);
  }
  // Appends a byte of the field; the field's bytes lie at `at` onwards,
  // below the unread part of the block.
  void keep(uint8_t c) { ctx_.work.set_byte(uint16_t(at_ + kept_++), c); }
  uint16_t kept() const { return kept_; }
  uint16_t channel() const { return t_.ch; }
  bool device() const { return device_; }

  // The field has ended: what was read beyond it goes back to the file.
  void finish() {
    const uint16_t rest = uint16_t(end_ - next_);
    if (rest == 0) return;
    uint32_t reached = 0;
    if (uint16_t e = dos_.seek(t_.handle, 1, -int32_t(rest), reached)) fail(e, t_.ch);
    t_.count(-int32_t(rest));
    end_ = next_;
  }

 private:
  // Reads the next block behind the kept bytes (their room checked).
  bool fill() {
    if (ended_) return false;
    uint16_t n = device_ ? 1 : kInputBlock;
    if (t_.random && n > t_.room_in_record()) n = t_.room_in_record();
    if (n == 0) {
      ended_ = true;
      return false;
    }
    const uint16_t at = uint16_t(at_ + kept_);
    check_room(ctx_, at, uint32_t(n) + 2);
    const uint16_t got = t_.read(dos_, at, n);
    if (got < n) ended_ = true;
    next_ = at;
    end_ = uint16_t(at + got);
    return got > 0;
  }

  Context& ctx_;
  Transfer t_;
  Dos& dos_;
  uint16_t at_;
  uint16_t kept_ = 0;
  uint16_t next_ = 0, end_ = 0;
  bool device_ = false;
  bool ended_ = false;
};

// After a carriage return: its line feed, and a Ctrl-Z behind that.
void line_end_after(FieldReader& r) {
  if (r.peek() != kLf) return;
  r.next();
  if (r.peek() == kCtrlZ) r.next();
}

}  // namespace

uint16_t input_string_field(Context& ctx, uint16_t at) {
  FieldReader r(ctx, at);
  for (;;) {
    const int c = r.next();
    if (c < 0) break;
    if (c == kCr) {
      line_end_after(r);
      break;
    }
    // A Ctrl-Z ends the text; it goes with the field, so that a file
    // ending "text^Z" is at its end afterwards.
    if (c == kCtrlZ) break;
    // A device delivers typed lines: a line feed that no carriage return
    // came before (standard input made on this host) ends the line too.
    if (c == kLf && r.device()) break;
    if (c != kLf) r.keep(uint8_t(c));
  }
  r.finish();
  return r.kept();
}

double input_number_field(Context& ctx, uint16_t at) {
  FieldReader r(ctx, at);
  bool number_begun = false;  // a digit, "." or an exponent letter was taken
  for (;;) {
    const int c = r.next();
    if (c < 0) break;
    const bool digit_like = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E';
    if (digit_like || c == '+' || c == '-' || (c == ' ' && !number_begun)) {
      number_begun = number_begun || digit_like;
      r.keep(uint8_t(c));
      continue;
    }
    if (c == kCr) line_end_after(r);
    break;
  }
  r.finish();
  const ValueRead v = val(ctx.work.bytes(at), r.kept(), kEnglishNumberWords);
  if (v.error != 0) {
    // Not a DOS code: the number goes as it is, with the file number.
    Failure f{v.error, FailureKind::kRaise, 0};
    f.name = r.channel();
    throw f;
  }
  return v.value;
}

// ---------------------------------------------------------------------------
// CREATE.

void create_file(Context& ctx, const uint8_t* name, uint16_t length, int32_t records, int32_t record_length,
                 uint16_t scratch) {
  if (record_length < 0 || record_length > 65535 || records < 0) raise_error(file_error::kValueOutOfRange);
  const uint64_t size = uint64_t(records) * uint64_t(record_length);
  if (size > 0xFFFFFFFFull) raise_error(file_error::kValueOutOfRange);
  const FileName fn = normalise_file_name(name, length, extension::kRandom);
  Dos& dos = io_dos();
  uint16_t handle = 0, info = 0;
  if (dos.open(dos_name(fn), 1, handle) == 0) {
    const bool device = is_device(dos, handle, info);
    dos.close(handle);
    fail(device ? file_error::kNotRandom : file_error::kAlreadyExists, 0);
  }
  if (uint16_t e = dos.create(dos_name(fn), 0, handle)) fail(e, 0);
  if (is_device(dos, handle, info)) {
    dos.close(handle);
    fail(file_error::kNotRandom, 0);
  }
  // From here a failure takes the new file away again.
  auto undo = [&](uint16_t code) {
    dos.close(handle);
    dos.remove(dos_name(fn));
    fail(code, 0);
  };
  if (size != 0) {
    uint32_t reached = 0;
    uint16_t count = 0;
    static const uint8_t kZero = 0;
    if (uint16_t e = dos.seek(handle, 0, int32_t(uint32_t(size - 1)), reached)) undo(e);
    if (uint16_t e = dos.write(handle, &kZero, 1, count)) undo(e);
    if (count == 0) undo(file_error::kDiskFull);
    if (uint16_t e = dos.seek(handle, 0, 0, reached)) undo(e);
    uint32_t chunk = free_from(ctx, scratch);
    if (chunk > 0xFFF0) chunk = 0xFFF0;
    if (chunk == 0) {
      dos.close(handle);
      dos.remove(dos_name(fn));
      raise_error(file_error::kOutOfMemory);
    }
    ctx.work.fill(scratch, 0, chunk);
    for (uint64_t left = size; left > 0;) {
      const uint16_t part = uint16_t(left < chunk ? left : chunk);
      if (uint16_t e = dos.write(handle, ctx.work.bytes(scratch), part, count)) undo(e);
      if (count < part) undo(file_error::kDiskFull);
      left -= part;
    }
  }
  if (uint16_t e = dos.close(handle)) {
    dos.remove(dos_name(fn));
    fail(e, 0);
  }
}

}  // namespace quelm
