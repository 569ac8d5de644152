/*
 * Carries out the commands on whole files, directories and drives: listing, deleting, renaming,
 * copying, changing directory and switching drive. File names go through normalise_file_name to
 * the DOS layer, and its error codes are raised through fail. Listing and copying borrow the free
 * workspace from the caller's `top` offset, so nothing there survives them. The copy also keeps
 * its handles in two workspace slots, which lets close_temporary_handles release them after an
 * error.
 */
#include "io/disk.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "env/console.h"
#include "env/dos/dos.h"
#include "errors/raise.h"
#include "io/channels.h"
#include "io/console_output.h"
#include "io/data_files.h"
#include "io/file_names.h"
#include "io/listing_pause.h"
#include "io/print.h"

namespace quelm {

void close_temporary_handles(Context& ctx) {
  for (uint16_t slot : {ws_io::kTempHandle1, ws_io::kTempHandle2}) {
    const uint16_t h = ctx.work.word(slot);
    // The slot is marked closed before DOS is called, so a repeated call finds nothing and cannot
    // close a handle twice. The result of the close is ignored.
    ctx.work.set_word(slot, channel::kClosed);
    if (h != channel::kClosed) io_dos().close(h);
  }
}

namespace {

constexpr uint8_t kDiskFull = 224;
constexpr uint8_t kUnknownDevice = 217;
constexpr uint8_t kIllegalOperation = 218;

std::string_view dos_name(const FileName& n) { return {n.text, n.length}; }

// A drive other than C: is an unknown device here.
[[noreturn]] void fail(uint16_t code) {
  if (code == dos_error::kInvalidDrive) code = dos_error::kUnknownUnit;
  raise_file_error(uint8_t(code), 0);
}

void put_number(uint8_t* at, unsigned value, int digits) {
  // Digits are filled from the right with leading zeros, so 7 in two digits gives "07"; higher
  // digits that do not fit are dropped.
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = uint8_t('0' + value % 10);
    value /= 10;
  }
}

// A drive$ of a letter and ":"; its number from 0 = A.
uint8_t drive_number(const uint8_t* drive, uint16_t length) {
  if (length != 2 || drive[1] != ':') raise_error(file_error::kArgument);
  // Setting bit 0x20 folds capitals to small letters: 'C' (0x43) becomes 'c' (0x63), which gives
  // drive 2.
  const uint8_t c = uint8_t(drive[0] | 0x20);
  if (c < 'a' || c > 'z') raise_error(file_error::kArgument);
  return uint8_t(c - 'a');
}

// Whether two DOS names are one host file (the same device and inode).
bool same_file(Dos& dos, std::string_view a, std::string_view b) {
  std::string pa, pb;
  if (dos.resolve(a, pa) != 0 || dos.resolve(b, pb) != 0 || pa.empty() || pb.empty()) return false;
  struct stat sa, sb;
  // A target that does not exist yet fails here and counts as a different file, so an ordinary
  // copy to a new name goes ahead.
  if (stat(pa.c_str(), &sa) != 0 || stat(pb.c_str(), &sb) != 0) return false;
  return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// ---------------------------------------------------------------------------
// DIR.

void directory_line(uint8_t attribute, uint16_t time, uint16_t date, uint32_t size, const char* name,
                    uint8_t line[kDirectoryLine]) {
  // Blanks come first, so each column not filled below stays a space; the last two bytes are kept
  // for the line end.
  std::memset(line, ' ', kDirectoryLine - 2);
  line[kDirectoryLine - 2] = '\r';
  line[kDirectoryLine - 1] = '\n';
  const size_t n = strnlen(name, 12);
  if (attribute & dos_attribute::kDirectory) {
    std::memcpy(line, name, n);
    std::memcpy(line + 14, "<DIR>", 5);
  } else {
    // The dot always lands in column 8: "README.TXT" puts "README" in columns 0 to 5 and "TXT" in
    // 9 to 11. Directory names above are not split.
    const char* dot = static_cast<const char*>(std::memchr(name, '.', n));
    const size_t base = dot ? size_t(dot - name) : n;
    std::memcpy(line, name, base < 8 ? base : 8);
    if (dot) {
      line[8] = '.';
      const size_t ext = n - base - 1;
      std::memcpy(line + 9, dot + 1, ext < 3 ? ext : 3);
    }
    char digits[11];
    int k = 0;
    do {
      digits[k++] = char('0' + size % 10);
      size /= 10;
    } while (size != 0);
    // The digits were collected lowest first, so they are laid down leftwards from column 21. The
    // largest size, 4294967295, has ten digits and starts in column 12, just behind the extension.
    for (int i = 0; i < k; ++i) line[21 - i] = uint8_t(digits[i]);
  }
  // A DOS date holds the years since 1980 in its top seven bits, then four bits of month and five
  // of day. A year field of 20 prints as "00".
  put_number(line + 24, ((date >> 9) + 1980) % 100, 2);
  line[26] = '-';
  put_number(line + 27, (date >> 5) & 15, 2);
  line[29] = '-';
  put_number(line + 30, date & 31, 2);
  // A time of zero leaves the columns blank, so an entry stamped exactly midnight shows no time.
  // Hours below 10 lose their leading zero, as in " 9:05".
  if (time != 0) {
    const unsigned hour = time >> 11;
    put_number(line + 34, hour, 2);
    if (hour < 10) line[34] = ' ';
    line[36] = ':';
    put_number(line + 37, (time >> 5) & 63, 2);
  }
}

// Completes a name into a search pattern: "FOO" becomes "FOO.*", "C:" becomes "C:*.*" and ".TXT"
// becomes "*.TXT". At most three characters are added, and a zero behind them, so `out` must hold
// length + 4 bytes; nothing here checks that.
uint16_t directory_pattern(const char* name, uint16_t length, bool given, char* out) {
  if (!given) {
    std::memcpy(out, "*.*", 4);
    return 3;
  }
  std::memcpy(out, name, length);
  uint16_t n = length;
  auto append = [&](const char* s) {
    for (; *s; ++s) out[n++] = *s;
  };
  const std::string_view s(name, length);
  const size_t last_separator = s.find_last_of(":\\/");
  const std::string_view last = last_separator == std::string_view::npos ? s : s.substr(last_separator + 1);
  if (s.find_first_of(":\\/.") == std::string_view::npos) {
    append(".*");
  } else if (last.empty()) {
    append("*.*");
  } else if (last.front() == '.') {
    // The last part moves up one place to let the star in: for "C:.TXT", `at` is 2 and the result
    // is "C:*.TXT".
    const uint16_t at = uint16_t(length - last.size());
    std::memmove(out + at + 1, out + at, last.size());
    out[at] = '*';
    ++n;
  } else if (last.find('.') == std::string_view::npos) {
    append(".*");
  }
  out[n] = 0;
  return n;
}

void dir_statement(Context& ctx, uint16_t top, const uint8_t* pattern, uint16_t length, bool given) {
  char search[kFileNameCapacity + 4];
  uint16_t n = 0;
  if (given) {
    const FileName fn = normalise_file_name(pattern, length, extension::kNone);
    n = directory_pattern(fn.text, fn.length, true, search);
  } else {
    n = directory_pattern(nullptr, 0, false, search);
  }
  // The transfer area on the free stack, the print frame behind it.
  const uint16_t area = top;
  check_room(ctx, area, search_record::kLength + 1);
  uint16_t at = uint16_t(area + search_record::kLength + 1);
  at = print_open(ctx, at);
  Dos& dos = io_dos();
  // The searches deliver each entry in this area, where the loop reads it, so it must be set
  // before find_first.
  dos.set_transfer_area(ctx.work.number(), area);
  listing_output_start(ctx);
  // With the directory attribute DOS returns subdirectories in addition to ordinary files.
  uint16_t e = dos.find_first(std::string_view(search, n), dos_attribute::kDirectory);
  while (e == 0) {
    Segment w = ctx.work;
    char name[13];
    std::memcpy(name, w.bytes(uint16_t(area + search_record::kName)), 13);
    name[12] = 0;
    uint8_t line[kDirectoryLine];
    directory_line(w.byte(uint16_t(area + search_record::kAttribute)), w.word(uint16_t(area + search_record::kTime)),
                   w.word(uint16_t(area + search_record::kDate)), w.dword(uint16_t(area + search_record::kSize)),
                   name, line);
    print_append(ctx, line, kDirectoryLine - 2);
    print_line_end(ctx);
    // Leaving here keeps e at 0, so a listing stopped by the user is not reported as a failure.
    if (listing_pause(ctx)) break;
    e = dos.find_next();
  }
  // The print frame is closed before an error is raised. Running out of entries is the normal end,
  // even on the first search.
  print_close(ctx);
  if (e != 0 && e != dos_error::kNoMoreFiles) fail(e);
}

// ---------------------------------------------------------------------------
// DELETE, RENAME, COPY.

void delete_file(Context&, const uint8_t* name, uint16_t length) {
  const FileName fn = normalise_file_name(name, length, extension::kNone);
  const uint16_t e = io_dos().remove(dos_name(fn));
  // Deleting a file that is not there counts as done; other failures are raised.
  if (e != 0 && e != dos_error::kFileNotFound) fail(e);
}

void rename_file(Context&, const uint8_t* from, uint16_t from_length, const uint8_t* to, uint16_t to_length) {
  const FileName a = normalise_file_name(from, from_length, extension::kNone);
  const FileName b = normalise_file_name(to, to_length, extension::kNone);
  if (uint16_t e = io_dos().rename(dos_name(a), dos_name(b))) fail(e);
}

namespace {

// The two temporary slots of a whole-file command, closed whatever way
// the command ends.
class TemporarySlots {
 public:
  explicit TemporarySlots(Context& ctx) : ctx_(ctx), w_(ctx.work), dos_(io_dos()) {}
  // Runs during unwinding too, so copy_file can raise an error at any step without closing its
  // handles first.
  ~TemporarySlots() { close_temporary_handles(ctx_); }
  // A console device (handle 0) is not the command's to close.
  void hold(uint16_t slot, uint16_t handle) { w_.set_word(slot, handle == 0 ? channel::kClosed : handle); }
  // Closes the handle in `slot` now; the first failure is returned.
  uint16_t close(uint16_t slot) {
    const uint16_t h = w_.word(slot);
    // Emptying the slot first keeps the destructor from closing the same handle again, even when
    // this close fails.
    w_.set_word(slot, channel::kClosed);
    return h != channel::kClosed ? dos_.close(h) : 0;
  }

 private:
  Context& ctx_;
  Segment w_;
  Dos& dos_;
};

bool console_bits(Dos& dos, uint16_t handle) {
  uint16_t info = 0;
  // The console bits mean something only when the device bit is set; for a disk file the low bits
  // hold the drive number. A failed query counts as no console.
  return dos.device_info(handle, info) == 0 && (info & dos_device::kDevice) &&
         (info & (dos_device::kConsoleInput | dos_device::kConsoleOutput));
}

}  // namespace

void copy_file(Context& ctx, uint16_t top, const uint8_t* from, uint16_t from_length, const uint8_t* to,
               uint16_t to_length) {
  const FileName a = normalise_file_name(from, from_length, extension::kNone);
  const FileName b = normalise_file_name(to, to_length, extension::kNone);
  Dos& dos = io_dos();
  TemporarySlots slots(ctx);
  // 1. The source as OPEN FILE ... READ opens it (a console device reads
  // DOS standard input), the target as SELECT OUTPUT creates it.
  uint16_t source = 0, target = 0;
  if (uint16_t e = dos.open(dos_name(a), 0, source)) fail(e);
  if (console_bits(dos, source)) {
    dos.close(source);
    source = 0;
  }
  // The handle is stored as soon as it is open, so that the failures below release it.
  slots.hold(ws_io::kTempHandle1, source);
  // Creating the target empties it: the source under another name would
  // be lost.
  if (same_file(dos, dos_name(a), dos_name(b))) fail(kIllegalOperation);
  if (uint16_t e = dos.create(dos_name(b), 0, target)) fail(e);
  bool screen = false;
  uint16_t info = 0;
  if (dos.device_info(target, info) == 0 && (info & dos_device::kDevice)) {
    if (info & (dos_device::kConsoleInput | dos_device::kConsoleOutput)) {
      dos.close(target);
      target = 0;
      screen = true;
    } else {
      // Raw mode lets the device take the bytes unaltered. DOS wants the high byte zero when
      // device information is set, hence the mask.
      dos.set_device_info(target, uint16_t((info | dos_device::kRaw) & 0xFF));
    }
  }
  slots.hold(ws_io::kTempHandle2, target);
  // 2., 3.
  const bool pause = screen && ctx.work.byte(ws::kMode) != ws::kModeRunning;
  if (pause) listing_output_start(ctx);
  Segment w = ctx.work;
  const uint16_t buffer = top;
  for (;;) {
    bool ready = false;
    if (uint16_t e = dos.input_status(source, ready)) fail(e);
    if (!ready) break;
    const uint16_t bottom = w.word(ws::kVariableBottom);
    // One byte stays free below the variable area: a buffer at 0x4000 with the bottom at 0x9000
    // gives 0x4FFF bytes per read.
    const uint32_t room = buffer < bottom ? uint32_t(bottom - buffer - 1) : 0;
    if (room == 0) raise_error(file_error::kOutOfMemory);
    const uint16_t want = uint16_t(room > 0xFFF0 ? 0xFFF0 : room);
    uint16_t got = 0;
    if (uint16_t e = dos.read(source, w.bytes(buffer), want, got)) fail(e);
    // A read of nothing also ends the copy, since the input status alone could keep the loop
    // turning.
    if (got == 0) break;
    if (screen) {
      Console& con = io_console();
      bool stop = false;
      // Characters go out singly so that the pause can come right after a line feed; a stop drops
      // the rest of the block and ends the copy.
      for (uint16_t i = 0; i < got && !stop; ++i) {
        const uint8_t c = w.byte(uint16_t(buffer + i));
        con.write_char(c);
        if (c == '\n' && pause) stop = listing_pause_on_screen(ctx);
      }
      if (stop) break;
    } else {
      uint16_t count = 0;
      if (uint16_t e = dos.write(target, w.bytes(buffer), got, count)) fail(e);
      // DOS reports a full disk as a short count and not as an error code.
      if (count < got) fail(kDiskFull);
    }
  }
  // 4.
  uint16_t time = 0, date = 0;
  // The source's time stamp is set after the last write, because a later write would bring its own
  // time. A source whose stamp cannot be read does not fail the copy.
  if (!screen && source != 0 && dos.get_file_time(source, time, date) == 0) dos.set_file_time(target, time, date);
  // Both handles are closed before either error is raised, and a failure on the target is reported
  // first.
  const uint16_t e1 = slots.close(ws_io::kTempHandle2);
  const uint16_t e2 = slots.close(ws_io::kTempHandle1);
  if (e1 != 0) fail(e1);
  if (e2 != 0) fail(e2);
}

// ---------------------------------------------------------------------------
// Directories and drives.

void directory_operation(Context&, DirectoryOperation op, const uint8_t* path, uint16_t length) {
  // Paths reach DOS without normalise_file_name, so their length is checked here.
  if (length == 0 || length > kMaxFileName) raise_error(11);
  const std::string_view p(reinterpret_cast<const char*>(path), length);
  Dos& dos = io_dos();
  const uint16_t e = op == DirectoryOperation::kMake     ? dos.make_directory(p)
                     : op == DirectoryOperation::kRemove ? dos.remove_directory(p)
                                                         : dos.change_directory(p);
  if (e != 0) fail(e);
}

uint16_t current_directory(Context& ctx, uint16_t at) {
  std::string path;
  if (uint16_t e = io_dos().get_directory(0, path)) fail(e);
  // DOS gives the path without drive or leading backslash, so one byte is added for it; in the
  // root the path is empty and the result is "\" with length 1. No zero is stored behind the text.
  const uint32_t n = 1 + uint32_t(path.size());
  check_room(ctx, at, n + 2 + 80);
  ctx.work.set_byte(at, '\\');
  std::memcpy(ctx.work.bytes(uint16_t(at + 1)), path.data(), path.size());
  return uint16_t(n);
}

void select_unit(Context&, const uint8_t* drive, uint16_t length) {
  const uint8_t d = drive_number(drive, length);
  Dos& dos = io_dos();
  dos.select_drive(d);
  // The result of select_drive is not used; reading the current drive back shows whether the
  // change took hold.
  if (dos.current_drive() != d) fail(kUnknownDevice);
}

void current_unit(uint8_t out[2]) {
  out[0] = uint8_t('A' + io_dos().current_drive());
  out[1] = ':';
}

void mount_drive(Context& ctx, const uint8_t* drive, uint16_t length) {
  Dos& dos = io_dos();
  const uint8_t d = length == 0 ? dos.current_drive() : drive_number(drive, length);
  Segment w = ctx.work;
  for (unsigned ch = channel::kFirstFile; ch <= channel::kLastFile; ++ch) {
    const uint16_t h = channel_handle(w, ch);
    if (h == channel::kClosed || h == 0) continue;
    uint16_t info = 0;
    // For a disk file the low six bits of the device information are its drive number, from 0 = A.
    // Devices and files on other drives stay open.
    if (dos.device_info(h, info) != 0 || (info & dos_device::kDevice) || (info & 0x3F) != d) continue;
    close_file(ctx, int32_t(ch));
  }
  uint16_t spc = 0, free = 0, bps = 0, total = 0;
  // This call numbers drives from 1, with 0 for the current one, so C: is passed as 3. The figures
  // are not used; the call only tests whether the drive answers.
  if (dos.free_space(uint8_t(d + 1), spc, free, bps, total) != 0) fail(kUnknownDevice);
}

}  // namespace quelm
