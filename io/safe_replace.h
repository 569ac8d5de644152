// Writing a whole file so that a failed write never costs the old one.
//
// SAVE and LIST/DISPLAY to a file do not empty the target first: they write
// a temporary file beside it (beside the file a symbolic link leads to) and
// rename it over the target once everything is written and flushed. The
// errors are those a direct create would give: a read-only target or a
// directory 5, a missing directory 3; a full disk shows as a short write.
// Devices (CON, NUL, PRN, ...) and host files that are not regular files
// are written directly. The temporary keeps the target's permission bits.
//
// One replacement is open at a time per SafeReplace; abandon() (the error
// path) closes the handle and deletes the temporary, so nothing is left.
#pragma once

#include <cstdint>
#include <string>

namespace quelm {

class Dos;

class SafeReplace {
 public:
  SafeReplace() = default;
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;

  // Opens `name` (a DOS name) for writing; returns a DOS error code (0 =
  // done) and the handle to write to.
  uint16_t create(Dos& dos, const char* name, uint16_t& handle);
  // Closes the handle, flushes the temporary and renames it over the
  // target. Returns a DOS error code; on a failure the temporary is gone
  // and the old file is as it was.
  uint16_t commit(Dos& dos);
  // Closes the handle and deletes the temporary (a direct file stays as
  // written). Does nothing when nothing is open.
  void abandon(Dos& dos);

  bool is_open() const { return open_; }
  uint16_t handle() const { return handle_; }
  // The host path of the temporary ("" when the file is written directly).
  const std::string& temporary() const { return temporary_; }

 private:
  bool open_ = false;
  uint16_t handle_ = 0;
  std::string temporary_;  // host path, empty for a direct file
  std::string target_;     // host path the temporary replaces
};

}  // namespace quelm
