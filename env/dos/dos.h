// DOS services on POSIX.
//
// One service layer shaped like the DOS calls the system makes. Every call
// returns a DOS error code (0 = success, 1..31 as DOS reports them), which the
// callers turn into the system's error numbers through one translation table.
// Handles are DOS handles: 0, 1 and 2 are the host's standard input, output
// and error, and 20 more are there for the system's files (OPEN FILE holds up
// to 20 files at once; start-up holds up to 19 package files and the message
// and keyword files).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "env/dos/machine.h"
#include "env/dos/memory.h"

namespace quelm {

namespace dos_error {
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kBadEnvironment = 10;
inline constexpr uint16_t kInvalidFormat = 11;
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kInvalidData = 13;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kRemoveCurrentDirectory = 16;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kWriteProtected = 19;
inline constexpr uint16_t kUnknownUnit = 20;
inline constexpr uint16_t kDriveNotReady = 21;
inline constexpr uint16_t kOutOfPaper = 28;
inline constexpr uint16_t kWriteFault = 29;
inline constexpr uint16_t kReadFault = 30;
inline constexpr uint16_t kGeneralFailure = 31;
}  // namespace dos_error

// Device information word (4400h).
namespace dos_device {
inline constexpr uint16_t kConsoleInput = 0x01;
inline constexpr uint16_t kConsoleOutput = 0x02;
inline constexpr uint16_t kNul = 0x04;
inline constexpr uint16_t kClock = 0x08;
inline constexpr uint16_t kRaw = 0x20;
inline constexpr uint16_t kNotEof = 0x40;  // character devices: input not at end
inline constexpr uint16_t kDevice = 0x80;
}  // namespace dos_device

// The console device as the DOS layer sees it: the screen driver and the
// keyboard, or the standard handles while those are redirected. The
// interactive environment installs its own; until then the standard handles
// serve.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Reads up to n bytes of console input; 0 bytes at the end of input.
  virtual uint16_t read(uint8_t* buffer, uint16_t n) = 0;
  // Writes n bytes to the console.
  virtual void write(const uint8_t* buffer, uint16_t n) = 0;
  // Whether a read would find input waiting now (4406h on CON).
  virtual bool input_ready() = 0;
  // A child program (execute) takes the terminal and gives it back.
  virtual void child_starts() {}
  virtual void child_ended() {}
};

// The 43-byte search record that 4Eh/4Fh leave in the transfer area, as
// offsets into it. The reserved part holds the search state (the pattern and
// attributes as DOS keeps them, the next entry and the layer's search number),
// so several searches can run at once, each in its own transfer area.
namespace search_record {
inline constexpr uint16_t kReserved = 0;    // 21 bytes of search state
inline constexpr uint16_t kAttribute = 21;  // byte
inline constexpr uint16_t kTime = 22;       // word: hour << 11 | minute << 5 | second / 2
inline constexpr uint16_t kDate = 24;       // word: (year - 1980) << 9 | month << 5 | day
inline constexpr uint16_t kSize = 26;       // dword
inline constexpr uint16_t kName = 30;       // 13 bytes: 8.3 name in capitals, NUL-terminated
inline constexpr uint16_t kLength = 43;
}  // namespace search_record

// File attributes of create and of the directory search.
namespace dos_attribute {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace dos_attribute

struct DosDate {
  uint16_t year;
  uint8_t month, day, weekday;  // weekday 0 = Sunday
};
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};

// DOS time and date words from a host time (local time) and back.
void dos_time_from_host(int64_t seconds, uint16_t& time, uint16_t& date);
int64_t host_time_from_dos(uint16_t time, uint16_t date);

class Dos {
 public:
  static constexpr int kStandardHandles = 3;
  static constexpr int kFileHandles = 20;
  static constexpr int kMaxHandles = kStandardHandles + kFileHandles;
  static constexpr uint8_t kDriveC = 2;  // the only drive: the host file system

  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Machine& machine() { return machine_; }
  MemoryArena& memory() { return memory_; }

  // The console behind CON; nullptr returns to the standard handles the
  // process started with. The layer does not own it.
  void set_console(ConsoleDevice* console);

  // 30h: version 5.00 (major in the low byte).
  uint16_t version() const { return 0x0005; }

  // 35h / 25h: the interrupt vectors (segment in the high word, offset in
  // the low word) in the vector table at 0000:0000 of the machine.
  uint32_t get_vector(uint8_t number) const;
  void set_vector(uint8_t number, uint32_t vector);
  // 33h: DOS Ctrl-C checking (on at start, as DOS leaves it).
  bool break_checking() const { return break_checking_; }
  void set_break_checking(bool on) { break_checking_ = on; }

  // 3Ch create (truncates; attribute bit 0 makes the file read-only), 3Dh
  // open (mode 0 read, 1 write, 2 both; the sharing bits are ignored), 3Eh
  // close. The lowest free handle is returned; none free gives 4.
  uint16_t create(std::string_view name, uint16_t attributes, uint16_t& handle);
  uint16_t open(std::string_view name, uint8_t mode, uint16_t& handle);
  uint16_t close(uint16_t handle);
  // 3Fh / 40h. A short read is the end of the file, a short write a full disk.
  // A write of 0 bytes truncates or extends the file at the current position.
  uint16_t read(uint16_t handle, uint8_t* buffer, uint16_t n, uint16_t& count);
  uint16_t write(uint16_t handle, const uint8_t* buffer, uint16_t n, uint16_t& count);
  // 42h: mode 0 from the start (offset taken as unsigned), 1 from the current
  // position, 2 from the end. Positions past the end are allowed.
  uint16_t seek(uint16_t handle, uint8_t mode, int32_t offset, uint32_t& position);
  // 4400h / 4401h / 4406h. Files report the drive number (2) and no device
  // bit; devices the device bit, a terminal or CON the console bits.
  // Input status: a file is ready until its end; a terminal or CON when
  // input is waiting; a pipe while it has data or its writer is still there;
  // NUL never.
  uint16_t device_info(uint16_t handle, uint16_t& info);
  uint16_t set_device_info(uint16_t handle, uint16_t info);
  uint16_t input_status(uint16_t handle, bool& ready);
  // 45h duplicate, 46h force duplicate (target then refers to source's file;
  // an open target is closed first).
  uint16_t duplicate(uint16_t handle, uint16_t& copy);
  uint16_t force_duplicate(uint16_t source, uint16_t target);

  // 39h / 3Ah / 3Bh / 47h. get_directory: the path without drive and without
  // the leading "\" (as DOS returns it), in capitals as shown to programs;
  // drive 0 is the current drive, 1 = A.
  uint16_t make_directory(std::string_view name);
  uint16_t remove_directory(std::string_view name);
  uint16_t change_directory(std::string_view name);
  uint16_t get_directory(uint8_t drive, std::string& path);
  // 0Eh / 19h / 36h; drives from 0 = A (36h: 0 = current, 1 = A).
  uint16_t select_drive(uint8_t drive);
  uint8_t current_drive() const { return kDriveC; }
  uint16_t free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters,
                      uint16_t& bytes_per_sector, uint16_t& total_clusters);

  // 1Ah / 4Eh / 4Fh: the search record is written to the transfer area.
  // find_next continues the search whose record is in the transfer area.
  // No (further) entry gives 18.
  void set_transfer_area(uint16_t segment, uint16_t offset);
  uint16_t find_first(std::string_view pattern, uint16_t attributes);
  uint16_t find_next();

  // 41h / 56h. Rename fails when the target exists.
  uint16_t remove(std::string_view name);
  uint16_t rename(std::string_view from, std::string_view to);
  // 5700h / 5701h.
  uint16_t get_file_time(uint16_t handle, uint16_t& time, uint16_t& date);
  uint16_t set_file_time(uint16_t handle, uint16_t time, uint16_t date);

  // 2Ah / 2Ch: host local time.
  DosDate date() const;
  DosTime time() const;
  // Hundredths of a second since midnight.
  uint32_t clock() const;

  // 4B00h: runs the command interpreter with the text (COMSPEC when set in
  // the process environment, with "/C" and the text as DOS gave it to
  // COMMAND.COM; else /bin/sh with "-c" and the text), or with `direct` the program named by
  // the first word of the text (looked up in the current directory, letter
  // case ignored, then on the host's PATH; a word with a separator is a DOS
  // path) with the rest split at blanks and commas into its arguments. The
  // child inherits what handles 0, 1 and 2 refer to now and runs in the
  // current directory; the call returns when it ends. A program that cannot
  // be started gives 2 (or the DOS code of the host's reason).
  uint16_t execute(std::string_view text, bool direct);
  // 4Dh: exit code of the last child.
  uint8_t child_exit_code() const { return child_exit_code_; }

  // 6502h upper-case table (128 bytes for 80h-FFh, code page 437) and 6506h
  // collating table (256 bytes).
  const uint8_t* upper_case_table() const;
  const uint8_t* collating_table() const;

  // Resolves a DOS name to a host path: "\" and "/" separate, drive C: is the
  // host root, each component is matched case-insensitively against the host
  // directory (an exact match first). A final component that does not exist
  // keeps its spelling. Devices (CON, NUL, PRN, LPT1-3, AUX, COM1-2) resolve
  // to the host path they are opened on ("" for CON).
  uint16_t resolve(std::string_view name, std::string& host_path) const;
  // Whether the name's last component is a DOS device (CON, NUL, PRN,
  // LPT1-3, AUX, COM1-2, with or without a colon or an extension).
  static bool is_device_name(std::string_view name);

  struct Impl;

 private:
  Machine& machine_;
  MemoryArena memory_;
  Impl* impl_;
  uint8_t child_exit_code_ = 0;
  bool break_checking_ = true;
};

// What the critical-error handler makes of a hardware failure: the DOS
// extended error 19 + code (19 write-protected, 21 drive not ready, 28
// printer out of paper, 29 write fault, 30 read fault, 31 general failure).
// On a character device the codes 0 to 2 become 9, so a printer that is not
// ready reports as out of paper.
namespace critical {
inline constexpr uint8_t kWriteProtected = 0;
inline constexpr uint8_t kUnknownUnit = 1;
inline constexpr uint8_t kNotReady = 2;
inline constexpr uint8_t kOutOfPaper = 9;
inline constexpr uint8_t kWriteFault = 10;
inline constexpr uint8_t kReadFault = 11;
inline constexpr uint8_t kGeneralFailure = 12;
}  // namespace critical
constexpr uint16_t critical_error(uint8_t code, bool character_device) {
  if (character_device && code <= critical::kNotReady) code = critical::kOutOfPaper;
  return uint16_t(19 + code);
}

// Maps a host errno to the DOS error code the layer reports. ENOENT is 2 for
// the file itself and 3 when it concerns a directory component.
uint16_t dos_error_from_errno(int error, bool on_directory_component = false);

}  // namespace quelm
