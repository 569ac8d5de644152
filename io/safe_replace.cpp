/*
 * Replaces a host file by writing a temporary beside it and renaming that over the target, or
 * writes in place where this cannot be done. create picks the way and opens the handle, the caller
 * writes, and commit or abandon ends it. An empty temporary_ while open_ is set marks a file
 * written in place, for which both only close the handle.
 */
#include "io/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "env/dos/dos.h"

namespace quelm {

namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

uint16_t SafeReplace::create(Dos& dos, const char* name, uint16_t& handle) {
  // A replacement still open is dropped first, or its handle and temporary would be left behind.
  abandon(dos);
  std::string host;
  if (uint16_t e = dos.resolve(name, host)) return e;
  struct stat st;
  const bool exists = stat(host.c_str(), &st) == 0;
  const bool direct = Dos::is_device_name(name) || host.empty() || (exists && !S_ISREG(st.st_mode) &&
                                                                    !S_ISDIR(st.st_mode));
  if (!direct) {
    // Checked here because rename needs write permission on the directory, not on the file, and
    // would replace a read-only target.
    if (exists && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return dos_error::kAccessDenied;
    // The file a link leads to is the one replaced.
    std::string target = host;
    if (exists) {
      char real[PATH_MAX];
      if (realpath(host.c_str(), real) != nullptr) target = real;
    }
    std::string temporary = directory_of(target) + "/" + base_of(target) + ".~" + std::to_string(getpid());
    uint16_t h = 0;
    uint16_t e = dos.create(temporary, 0, h);
    if (e == 0) {
      if (exists) chmod(temporary.c_str(), st.st_mode & 07777);
      open_ = true;
      handle_ = h;
      temporary_ = temporary;
      target_ = target;
      handle = h;
      return 0;
    }
    // A directory that takes no new file but a writable target: written in place.
    if (e != dos_error::kAccessDenied || !exists) return e;
  }
  uint16_t h = 0;
  if (uint16_t e = dos.create(name, 0, h)) return e;
  open_ = true;
  handle_ = h;
  temporary_.clear();
  target_.clear();
  handle = h;
  return 0;
}

uint16_t SafeReplace::commit(Dos& dos) {
  if (!open_) return 0;
  open_ = false;
  uint16_t e = dos.close(handle_);
  if (temporary_.empty()) return e;
  std::string temporary = std::move(temporary_);
  temporary_.clear();
  if (e == 0) {
    // fsync must come before the rename, so that the target's name does not pass to data still
    // unwritten. The DOS handle is already closed, hence the second open. EINVAL means the file
    // cannot be synced and is let pass.
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (fsync(fd) != 0 && errno != EINVAL) e = dos_error_from_errno(errno);
      ::close(fd);
    }
  }
  if (e == 0 && rename(temporary.c_str(), target_.c_str()) != 0) e = dos_error_from_errno(errno);
  if (e != 0) unlink(temporary.c_str());
  return e;
}

void SafeReplace::abandon(Dos& dos) {
  if (!open_) return;
  open_ = false;
  dos.close(handle_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace quelm
