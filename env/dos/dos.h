// DOS services on POSIX.
//
// One service layer shaped like the DOS calls the system makes. Every call
// returns a DOS error code (0 = success, 1..31 as DOS reports them), which the
// callers turn into the system's error numbers through one translation table.
// Handles are DOS handles: a table of at most 20 per process, 0, 1 and 2 being
// the host's standard input, output and error.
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
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kInvalidData = 13;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kRemoveCurrentDirectory = 16;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kWriteProtected = 19;
inline constexpr uint16_t kDriveNotReady = 21;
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
};

// The 43-byte search record that 4Eh/4Fh leave in the transfer area.
struct SearchRecord {
  uint8_t reserved[21];  // search state (the layer keeps its own beside it)
  uint8_t attribute;
  uint16_t time;         // DOS time: hour << 11 | minute << 5 | second / 2
  uint16_t date;         // DOS date: (year - 1980) << 9 | month << 5 | day
  uint32_t size;
  char name[13];         // 8.3 name in capitals, NUL-terminated
};

struct DosDate {
  uint16_t year;
  uint8_t month, day, weekday;
};
struct DosTime {
  uint8_t hour, minute, second, hundredths;
};

class Dos {
 public:
  static constexpr int kMaxHandles = 20;

  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  Machine& machine() { return machine_; }
  MemoryArena& memory() { return memory_; }

  void set_console(ConsoleDevice* console);

  // 30h: version 5.00 (major in the low byte).
  uint16_t version() const { return 0x0005; }

  // 3Ch create (truncates), 3Dh open (mode 0 read, 1 write, 2 both), 3Eh close.
  uint16_t create(std::string_view name, uint16_t attributes, uint16_t& handle);
  uint16_t open(std::string_view name, uint8_t mode, uint16_t& handle);
  uint16_t close(uint16_t handle);
  // 3Fh / 40h. A short read is the end of the file, a short write a full disk.
  // A write of 0 bytes truncates the file at the current position.
  uint16_t read(uint16_t handle, uint8_t* buffer, uint16_t n, uint16_t& count);
  uint16_t write(uint16_t handle, const uint8_t* buffer, uint16_t n, uint16_t& count);
  // 42h: mode 0 from the start, 1 from the current position, 2 from the end.
  uint16_t seek(uint16_t handle, uint8_t mode, int32_t offset, uint32_t& position);
  // 4400h / 4401h / 4406h.
  uint16_t device_info(uint16_t handle, uint16_t& info);
  uint16_t set_device_info(uint16_t handle, uint16_t info);
  uint16_t input_status(uint16_t handle, bool& ready);
  // 45h duplicate, 46h force duplicate (target then refers to source's file).
  uint16_t duplicate(uint16_t handle, uint16_t& copy);
  uint16_t force_duplicate(uint16_t source, uint16_t target);

  // 39h / 3Ah / 3Bh / 47h. get_directory: the path without drive and without
  // the leading "\" (as DOS returns it), in capitals as shown to programs.
  uint16_t make_directory(std::string_view name);
  uint16_t remove_directory(std::string_view name);
  uint16_t change_directory(std::string_view name);
  uint16_t get_directory(uint8_t drive, std::string& path);
  // 0Eh / 19h / 36h; drives from 0 = A.
  uint16_t select_drive(uint8_t drive);
  uint8_t current_drive() const;
  uint16_t free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters,
                      uint16_t& bytes_per_sector, uint16_t& total_clusters);

  // 1Ah / 4Eh / 4Fh: the search record is written to the transfer area.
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

  // 4B00h: runs the command interpreter (COMSPEC, else /bin/sh -c) with the
  // text, or with `direct` the named program with its tail split at blanks.
  uint16_t execute(std::string_view text, bool direct);
  // 4Dh: exit code of the last child.
  uint8_t child_exit_code() const { return child_exit_code_; }

  // 6502h upper-case table (128 bytes for 80h-FFh, code page 437) and 6506h
  // collating table (256 bytes).
  const uint8_t* upper_case_table() const;
  const uint8_t* collating_table() const;

  // Resolves a DOS name to a host path: "\" and "/" separate, drive C: is the
  // host root, each component is matched case-insensitively against the host
  // directory (an exact match first). A component that does not exist keeps
  // its DOS spelling (capitals). Devices (CON, NUL, PRN, LPT1-3, AUX, COM1-2)
  // resolve to their device.
  uint16_t resolve(std::string_view name, std::string& host_path) const;

 private:
  struct Impl;
  Machine& machine_;
  MemoryArena memory_;
  Impl* impl_;
  uint8_t child_exit_code_ = 0;
};

// Maps a host errno to the DOS error code the layer reports.
uint16_t dos_error_from_errno(int error, bool on_directory_component = false);

}  // namespace quelm
