// The handle table and the file and device transfers of the DOS layer.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "env/dos/dos.h"
#include "env/dos/dos_impl.h"

namespace quelm {

// Serves DOS handles from a table of slots, each bound to a host descriptor or to the console, and
// turns host failures into DOS error codes, with 0 for success. open, create and the two duplicate
// calls fill slots; later calls look one up through slot(), and release closes its descriptor and
// clears it. Console slots, and terminals while a console object is attached, send their transfers
// to console_read and console_write; other slots read and write their own descriptor.
uint16_t dos_error_from_errno(int error, bool on_directory_component) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return on_directory_component ? dos_error::kPathNotFound : dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case ENOSPC:  // outside a write: the directory cannot take the entry
    case EDQUOT:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kInsufficientMemory;
    case E2BIG:
      return dos_error::kBadEnvironment;
    case ENOEXEC:
      return dos_error::kInvalidFormat;
    case EINVAL:
    case ESPIPE:
      return dos_error::kInvalidFunction;
    case EXDEV:
      return dos_error::kNotSameDevice;
    case EROFS:
      return dos_error::kWriteProtected;
    case ENXIO:
    case ENODEV:
      return dos_error::kUnknownUnit;
    case EAGAIN:
    case ETIMEDOUT:
      return dos_error::kDriveNotReady;
    // Errors not listed, EIO among them, end here; read and write pick out EIO before they call
    // this mapping.
    default:
      return dos_error::kGeneralFailure;
  }
}

namespace {

// Gives a copy numbered 3 or higher, so that 0 to 2 are not taken; close-on-exec keeps executed
// children from inheriting it. The result is -1 on failure.
int keep_fd(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// What a host fd is to DOS: a terminal (the console, bits by access mode),
// another character device (NUL when it is the null device), or a file.
HandleSlot slot_for_fd(int fd) {
  HandleSlot s;
  s.fd = fd;
  s.kind = HandleSlot::Kind::kFile;
  struct stat st;
  // Pipes, sockets and descriptors that fstat cannot examine are treated as files.
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return s;
  s.kind = HandleSlot::Kind::kDevice;
  if (isatty(fd)) {
    s.terminal = true;
    int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    if (access != O_WRONLY) s.device_bits |= dos_device::kConsoleInput;
    if (access != O_RDONLY) s.device_bits |= dos_device::kConsoleOutput;
  } else {
    // Compares device numbers and not paths, so another node for the null device is recognised
    // too.
    struct stat null_st;
    if (stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) && null_st.st_rdev == st.st_rdev)
      s.device_bits |= dos_device::kNul;
  }
  return s;
}

int open_flags(uint8_t mode) {
  // The low three bits are the access code and the rest is ignored: 0x42 gives 2, O_RDWR. Codes 3
  // to 7 have no host flag and give -1.
  switch (mode & 7) {
    case 0:
      return O_RDONLY;
    case 1:
      return O_WRONLY;
    case 2:
      return O_RDWR;
    default:
      return -1;
  }
}

// Looks at the owner's write bit rather than trying access, so the answer is the same for a
// privileged user.
bool read_only_file(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// Input waiting on a terminal (or whatever stands for the console) now.
bool waiting(int fd) {
  if (fd < 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace

Dos::Dos(Machine& machine) : machine_(machine), memory_(machine), impl_(new Impl) {
  for (int i = 0; i < 3; ++i) {
    impl_->std_fds[i] = keep_fd(i);
    if (impl_->std_fds[i] < 0) continue;
    // A second copy goes into the table. The program may close handle 0, 1 or 2, and console_read
    // and console_write still have std_fds.
    int copy = keep_fd(impl_->std_fds[i]);
    if (copy >= 0) impl_->handles[i] = slot_for_fd(copy);
  }
  // With a null buffer getcwd allocates the string, hence the free below; on failure the root is
  // used.
  char* cwd = getcwd(nullptr, 0);
  impl_->cwd = cwd ? cwd : "/";
  free(cwd);
}

Dos::~Dos() {
  for (HandleSlot& s : impl_->handles) impl_->release(s);
  for (int fd : impl_->std_fds)
    if (fd >= 0) ::close(fd);
  delete impl_;
}

void Dos::set_console(ConsoleDevice* console) { impl_->console = console; }

int Dos::Impl::free_slot() const {
  // The lowest free index wins, so closing a handle and opening a file gives the same number again
  // unless a lower one is free.
  for (int i = 0; i < kMaxHandles; ++i)
    if (handles[i].kind == HandleSlot::Kind::kFree) return i;
  return -1;
}

HandleSlot* Dos::Impl::slot(uint16_t handle) {
  if (handle >= kMaxHandles || handles[handle].kind == HandleSlot::Kind::kFree) return nullptr;
  return &handles[handle];
}

void Dos::Impl::release(HandleSlot& s) {
  if (s.fd >= 0) ::close(s.fd);
  s = HandleSlot{};
}

uint16_t Dos::Impl::console_read(uint8_t* buffer, uint16_t n) {
  if (console) return console->read(buffer, n);
  if (std_fds[0] < 0) return 0;
  ssize_t r;
  do r = ::read(std_fds[0], buffer, n);
  while (r < 0 && errno == EINTR);
  // End of input and a read error both come back as 0 bytes.
  return r > 0 ? uint16_t(r) : 0;
}

void Dos::Impl::console_write(const uint8_t* buffer, uint16_t n) {
  if (console) return console->write(buffer, n);
  if (std_fds[1] < 0) return;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(std_fds[1], buffer + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += size_t(w);
  }
}

uint16_t Dos::open(std::string_view name, uint8_t mode, uint16_t& handle) {
  int flags = open_flags(mode);
  if (flags < 0) return dos_error::kInvalidAccessCode;
  ResolvedName r;
  if (uint16_t e = impl_->resolve(name, r)) return e;
  // The slot is looked up before the host file is opened, so a full table leaves no descriptor to
  // close.
  int index = impl_->free_slot();
  if (index < 0) return dos_error::kTooManyOpenFiles;
  HandleSlot s;
  switch (r.device) {
    case DosDevice::kCon:
      s.kind = HandleSlot::Kind::kConsole;
      s.device_bits = dos_device::kConsoleInput | dos_device::kConsoleOutput;
      impl_->handles[index] = s;
      handle = uint16_t(index);
      return 0;
    case DosDevice::kNone: {
      int fd = ::open(r.host_path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return dos_error_from_errno(errno);
      struct stat st;
      // The host opens directories for reading and lets a privileged user write to protected
      // files; DOS does neither. Testing the open descriptor examines the very object that was
      // opened.
      if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (flags != O_RDONLY && read_only_file(st))) {
        ::close(fd);
        return dos_error::kAccessDenied;
      }
      s = slot_for_fd(fd);
      break;
    }
    default: {
      // Output to printers and serial lines is appended to their host file.
      if (flags != O_RDONLY) flags |= O_APPEND | O_CREAT;
      int fd = ::open(r.host_path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) return dos_error_from_errno(errno);
      s = slot_for_fd(fd);
      // The host file behind a device name may be a regular file, which slot_for_fd would classify
      // as kFile.
      s.kind = HandleSlot::Kind::kDevice;
      if (r.device == DosDevice::kNul) s.device_bits |= dos_device::kNul;
      break;
    }
  }
  impl_->handles[index] = s;
  handle = uint16_t(index);
  return 0;
}

uint16_t Dos::create(std::string_view name, uint16_t attributes, uint16_t& handle) {
  if (attributes & (dos_attribute::kVolume | dos_attribute::kDirectory)) return dos_error::kAccessDenied;
  ResolvedName r;
  if (uint16_t e = impl_->resolve(name, r)) return e;
  // A device name has nothing to truncate; it is opened for reading and writing (mode 2).
  if (r.device != DosDevice::kNone) return open(name, 2, handle);
  int index = impl_->free_slot();
  if (index < 0) return dos_error::kTooManyOpenFiles;
  struct stat st;
  if (stat(r.host_path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || read_only_file(st)))
    return dos_error::kAccessDenied;
  // 0444 does not hinder the descriptor opened here: the mode binds later opens only, so the
  // program can still fill the new file.
  mode_t perms = (attributes & dos_attribute::kReadOnly) ? 0444 : 0666;
  int fd = ::open(r.host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, perms);
  if (fd < 0) return dos_error_from_errno(errno);
  impl_->handles[index] = slot_for_fd(fd);
  handle = uint16_t(index);
  return 0;
}

uint16_t Dos::close(uint16_t handle) {
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  impl_->release(*s);
  return 0;
}

uint16_t Dos::read(uint16_t handle, uint8_t* buffer, uint16_t n, uint16_t& count) {
  count = 0;
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  // A terminal is the console: while the screen driver serves CON it
  // reads and writes the terminal too.
  if (s->kind == HandleSlot::Kind::kConsole || (s->terminal && impl_->console)) {
    count = impl_->console_read(buffer, n);
    // Zero bytes for a non-empty request marks the end, which device_info reports.
    s->at_end = count == 0 && n > 0;
    return 0;
  }
  // A file or pipe is read until the count is reached or its end, so a short
  // read always means the end; a terminal gives what its line holds.
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(s->fd, buffer + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Data already read is delivered first; the error is left for the next call to meet.
      if (done > 0) break;
      return errno == EIO ? critical_error(critical::kReadFault, false)
             : errno == EBADF ? dos_error::kAccessDenied  // not open for reading
                              : dos_error_from_errno(errno);
    }
    done += size_t(r);
    // If a pipe gives 200 bytes of 512, the loop asks for the other 312; a terminal stops after
    // one read, as another would wait for a new line.
    if (r == 0 || s->terminal) break;
  }
  count = uint16_t(done);
  if (s->kind == HandleSlot::Kind::kDevice) s->at_end = done == 0 && n > 0;
  return 0;
}

uint16_t Dos::write(uint16_t handle, const uint8_t* buffer, uint16_t n, uint16_t& count) {
  count = 0;
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (s->kind == HandleSlot::Kind::kConsole || (s->terminal && impl_->console)) {
    impl_->console_write(buffer, n);
    count = n;
    return 0;
  }
  if (n == 0) {
    if (s->kind != HandleSlot::Kind::kFile) return 0;
    // Writing zero bytes sets the file's length to the current position: at 100 a 500-byte file is
    // cut to 100, at 800 it grows to 800.
    off_t at = lseek(s->fd, 0, SEEK_CUR);
    struct stat st;
    if (at < 0 || fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (ftruncate(s->fd, at) != 0)
      return errno == EINVAL || errno == EBADF ? dos_error::kAccessDenied : dos_error_from_errno(errno);
    return 0;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(s->fd, buffer + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // A full disk shows as a short count; the caller reports it.
      if (done > 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
      // A printer or serial line that takes nothing is not ready: on a
      // character device that reads as out of paper.
      if (s->kind == HandleSlot::Kind::kDevice && errno != EBADF)
        return critical_error(critical::kNotReady, true);
      return errno == EIO || errno == EPIPE ? critical_error(critical::kWriteFault, false)
             : errno == EBADF               ? dos_error::kAccessDenied  // not open for writing
                                            : dos_error_from_errno(errno);
    }
    if (w == 0) break;
    done += size_t(w);
  }
  count = uint16_t(done);
  return 0;
}

uint16_t Dos::seek(uint16_t handle, uint8_t mode, int32_t offset, uint32_t& position) {
  position = 0;
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (mode > 2) return dos_error::kInvalidFunction;
  if (s->kind == HandleSlot::Kind::kConsole) return 0;
  // From the start the offset is unsigned, so 0x80000000 means 2147483648; from the current
  // position or the end it is signed, so -10 steps back.
  off_t target = mode == 0 ? off_t(uint32_t(offset)) : off_t(offset);
  off_t at = lseek(s->fd, target, mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : SEEK_END);
  if (at < 0) {
    if (errno == ESPIPE) return 0;  // devices and pipes stay where they are
    return dos_error_from_errno(errno);
  }
  position = at > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : uint32_t(at);
  return 0;
}

uint16_t Dos::device_info(uint16_t handle, uint16_t& info) {
  info = 0;
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (s->kind == HandleSlot::Kind::kFile) {
    info = kDriveC;
    return 0;
  }
  info = uint16_t(dos_device::kDevice | s->device_bits);
  if (s->raw) info |= dos_device::kRaw;
  // The not-at-end bit goes off after a read that met the end; for NUL it stays off.
  if (!s->at_end && !(s->device_bits & dos_device::kNul)) info |= dos_device::kNotEof;
  return 0;
}

uint16_t Dos::set_device_info(uint16_t handle, uint16_t info) {
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (s->kind == HandleSlot::Kind::kFile) return dos_error::kInvalidFunction;
  if (info & 0xFF00) return dos_error::kInvalidData;
  s->raw = (info & dos_device::kRaw) != 0;
  return 0;
}

uint16_t Dos::input_status(uint16_t handle, bool& ready) {
  ready = false;
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (s->kind == HandleSlot::Kind::kConsole || (s->terminal && impl_->console)) {
    ready = impl_->console ? impl_->console->input_ready() : waiting(impl_->std_fds[0]);
    return 0;
  }
  if (s->terminal) {
    ready = waiting(s->fd);
    return 0;
  }
  if (s->kind == HandleSlot::Kind::kDevice) {
    ready = !s->at_end && !(s->device_bits & dos_device::kNul);
    return 0;
  }
  struct stat st;
  if (fstat(s->fd, &st) != 0) return dos_error_from_errno(errno);
  if (S_ISREG(st.st_mode)) {
    off_t at = lseek(s->fd, 0, SEEK_CUR);
    // Worked out afresh at each call, so a file that grows past the position becomes ready again.
    ready = at >= 0 && at < st.st_size;
    return 0;
  }
  // A pipe or socket is at its end when it is readable with nothing to read.
  struct pollfd p = {s->fd, POLLIN, 0};
  // Three cases: 40 bytes queued give ready; a hang-up with 0 bytes gives not ready; an idle pipe
  // whose writer is still there makes poll return 0 and counts as ready, though a read would wait.
  int waiting = 0;
  if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) && ioctl(s->fd, FIONREAD, &waiting) == 0)
    ready = waiting > 0;
  else
    ready = true;  // nothing yet, but the writer is still there
  return 0;
}

uint16_t Dos::duplicate(uint16_t handle, uint16_t& copy) {
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  int index = impl_->free_slot();
  if (index < 0) return dos_error::kTooManyOpenFiles;
  // Copies raw and at_end as they are now; later changes are separate. The file position is
  // shared, because both descriptors refer to one host open file.
  HandleSlot c = *s;
  if (s->fd >= 0) {
    c.fd = keep_fd(s->fd);
    if (c.fd < 0) return dos_error_from_errno(errno);
  }
  impl_->handles[index] = c;
  copy = uint16_t(index);
  return 0;
}

uint16_t Dos::force_duplicate(uint16_t source, uint16_t target) {
  HandleSlot* s = impl_->slot(source);
  // The target need only be in range; it may be free or open.
  if (!s || target >= kMaxHandles) return dos_error::kInvalidHandle;
  if (source == target) return 0;
  HandleSlot c = *s;
  if (s->fd >= 0) {
    // The new descriptor is made before the target is released, so a failure leaves the target as
    // it was.
    c.fd = keep_fd(s->fd);
    if (c.fd < 0) return dos_error_from_errno(errno);
  }
  impl_->release(impl_->handles[target]);
  impl_->handles[target] = c;
  return 0;
}

}  // namespace quelm
