// The DOS layer's own state, shared by its source files (not for callers).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "env/dos/dos.h"

namespace quelm {

// The DOS devices known by name. PRN is LPT1 and AUX is COM1.
enum class DosDevice : uint8_t { kNone, kCon, kNul, kLpt1, kLpt2, kLpt3, kCom1, kCom2 };

// A name after resolution: a device, or a host path.
struct ResolvedName {
  DosDevice device = DosDevice::kNone;
  std::string host_path;  // for devices: the host path they are opened on ("" for CON)
};

// One slot of the handle table.
struct HandleSlot {
  enum class Kind : uint8_t {
    kFree,
    kFile,     // a host file, pipe or socket: no device bit
    kDevice,   // a DOS device or a host character device, on a host fd
    kConsole,  // CON: through the console device, no host fd of its own
  };
  Kind kind = Kind::kFree;
  int fd = -1;
  uint16_t device_bits = 0;  // fixed bits of the device information (console, NUL)
  bool raw = false;          // 4401h raw mode bit (kept only; no cooking is done either way)
  bool at_end = false;       // a device read came back short: end of input
  bool terminal = false;     // a host terminal: one read returns what the line has
};

// One directory search: the entries of the directory that matched, taken
// when the search started.
struct SearchEntry {
  std::string name;  // 8.3 in capitals
  uint8_t attribute;
  uint16_t time, date;
  uint32_t size;
};
struct Search {
  std::vector<SearchEntry> entries;
};

struct Dos::Impl {
  std::array<HandleSlot, kMaxHandles> handles;
  // The standard input, output and error the process started with, kept
  // (close-on-exec copies) whatever the program does to handles 0-2.
  int std_fds[3] = {-1, -1, -1};
  ConsoleDevice* console = nullptr;  // nullptr: the standard handles serve
  std::string cwd;                   // host path of the current directory, "/" or without a trailing "/"

  uint16_t transfer_segment = 0, transfer_offset = 0x80;
  std::map<uint32_t, Search> searches;  // live searches by number
  uint32_t next_search = 1;

  // Name resolution (names.cpp).
  uint16_t resolve(std::string_view name, ResolvedName& out) const;
  std::string device_path(DosDevice device) const;

  // Handle table (dos.cpp).
  int free_slot() const;
  HandleSlot* slot(uint16_t handle);
  void release(HandleSlot& s);

  uint16_t console_read(uint8_t* buffer, uint16_t n);
  void console_write(const uint8_t* buffer, uint16_t n);
};

// Helpers shared by the source files.
bool dos_names_equal(std::string_view a, std::string_view b);  // ASCII letters folded
// The 11-character FCB form (name padded to 8, extension to 3) of a host
// name that fits 8.3, in capitals; false when it does not fit.
bool fcb_form(std::string_view host_name, char fcb[11]);
// The FCB form of a search pattern: "*" fills the rest of its part with "?".
void fcb_pattern(std::string_view pattern, char fcb[11]);
bool fcb_matches(const char pattern[11], const char name[11]);

}  // namespace quelm
