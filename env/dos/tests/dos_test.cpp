#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "env/dos/dos.h"

namespace quelm {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh temporary directory, which is also the host's
// (and so the layer's starting) current directory.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quelm-dos-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    dos_ = std::make_unique<Dos>(machine_);
  }
  void TearDown() override {
    dos_.reset();
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  void make_file(const fs::path& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string file_bytes(const fs::path& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  uint16_t open(std::string_view name, uint8_t mode = 0) {
    uint16_t h = 0xFFFF;
    EXPECT_EQ(dos_->open(name, mode, h), 0) << name;
    return h;
  }

  Machine machine_;
  fs::path dir_, old_cwd_;
  std::unique_ptr<Dos> dos_;
};

TEST(DosErrors, ErrnoMapping) {
  struct Case {
    int error;
    bool on_directory;
    uint16_t dos;
  } cases[] = {
      {ENOENT, false, dos_error::kFileNotFound}, {ENOENT, true, dos_error::kPathNotFound},
      {ENOTDIR, false, dos_error::kPathNotFound}, {EMFILE, false, dos_error::kTooManyOpenFiles},
      {ENFILE, false, dos_error::kTooManyOpenFiles}, {EACCES, false, dos_error::kAccessDenied},
      {EPERM, false, dos_error::kAccessDenied},    {EISDIR, false, dos_error::kAccessDenied},
      {EEXIST, false, dos_error::kAccessDenied},   {ENOTEMPTY, false, dos_error::kAccessDenied},
      {EBADF, false, dos_error::kInvalidHandle},   {ENOMEM, false, dos_error::kInsufficientMemory},
      {EXDEV, false, dos_error::kNotSameDevice},   {EROFS, false, dos_error::kWriteProtected},
      {ENOEXEC, false, dos_error::kInvalidFormat}, {EIO, false, dos_error::kGeneralFailure},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos_error_from_errno(c.error, c.on_directory), c.dos) << "errno " << c.error;
}

TEST_F(DosTest, CaseInsensitiveLookupPrefersExactSpelling) {
  make_file("prog.qlm", "lower");
  uint16_t h = open("PROG.QLM");
  uint8_t buf[16];
  uint16_t n = 0;
  ASSERT_EQ(dos_->read(h, buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "lower");
  dos_->close(h);

  make_file("Prog.Qlm", "mixed");
  std::string host;
  ASSERT_EQ(dos_->resolve("PROG.QLM", host), 0);
  EXPECT_EQ(fs::path(host).filename(), "Prog.Qlm");  // first in byte order among case matches
  make_file("PROG.QLM", "exact");
  ASSERT_EQ(dos_->resolve("PROG.QLM", host), 0);
  EXPECT_EQ(fs::path(host).filename(), "PROG.QLM");
  ASSERT_EQ(dos_->resolve("prog.qlm", host), 0);
  EXPECT_EQ(fs::path(host).filename(), "prog.qlm");

  // A new name keeps its spelling.
  ASSERT_EQ(dos_->resolve("NEW.DAT", host), 0);
  EXPECT_EQ(host, (dir_ / "NEW.DAT").string());
}

TEST_F(DosTest, SeparatorsDrivesAndDirectoryComponents) {
  fs::create_directory(dir_ / "sub");
  make_file("sub/data.dat", "x");
  std::string expected = (dir_ / "sub" / "data.dat").string();
  std::string dos_dir = dir_.string().substr(1);  // without the leading "/"
  for (std::string name : {std::string("SUB\\DATA.DAT"), std::string("sub/DATA.dat"),
                           std::string("C:SUB\\DATA.DAT"), "C:\\" + dos_dir + "\\SUB\\DATA.DAT",
                           "/" + dos_dir + "/Sub\\.\\..\\sub\\data.dat", std::string(".\\SUB//DATA.DAT")}) {
    std::string host;
    EXPECT_EQ(dos_->resolve(name, host), 0) << name;
    EXPECT_EQ(host, expected) << name;
  }
  std::string host;
  EXPECT_EQ(dos_->resolve("A:DATA.DAT", host), dos_error::kInvalidDrive);
  EXPECT_EQ(dos_->resolve("NOSUCH\\DATA.DAT", host), dos_error::kPathNotFound);
  EXPECT_EQ(dos_->resolve("SUB\\DATA.DAT\\X", host), dos_error::kPathNotFound);
  uint16_t h;
  EXPECT_EQ(dos_->open("SUB\\MISSING.DAT", 0, h), dos_error::kFileNotFound);
  EXPECT_EQ(dos_->open("MISSING\\X.DAT", 0, h), dos_error::kPathNotFound);
  EXPECT_EQ(dos_->open("SUB", 0, h), dos_error::kAccessDenied);
}

TEST_F(DosTest, HandleTableFullAtTwentyAndReused) {
  make_file("a.dat", "");
  std::vector<uint16_t> handles;
  for (;;) {
    uint16_t h;
    uint16_t e = dos_->open("A.DAT", 0, h);
    if (e) {
      EXPECT_EQ(e, dos_error::kTooManyOpenFiles);
      break;
    }
    handles.push_back(h);
  }
  EXPECT_EQ(handles.size() + 3, size_t(Dos::kMaxHandles));  // 0-2 are the standard handles
  EXPECT_EQ(handles.front(), 3);
  uint16_t h;
  EXPECT_EQ(dos_->duplicate(3, h), dos_error::kTooManyOpenFiles);
  ASSERT_EQ(dos_->close(7), 0);
  EXPECT_EQ(dos_->close(7), dos_error::kInvalidHandle);
  EXPECT_EQ(open("A.DAT"), 7);
  EXPECT_EQ(dos_->close(Dos::kMaxHandles), dos_error::kInvalidHandle);
}

TEST_F(DosTest, ShortReadAtEndSeekPastEndAndZeroWrite) {
  make_file("f.dat", "0123456789");
  uint16_t h = open("F.DAT", 2);
  uint8_t buf[8];
  uint16_t n = 0;
  uint32_t pos = 0;
  ASSERT_EQ(dos_->seek(h, 0, 6, pos), 0);
  ASSERT_EQ(dos_->read(h, buf, 8, n), 0);
  EXPECT_EQ(n, 4);
  ASSERT_EQ(dos_->read(h, buf, 8, n), 0);
  EXPECT_EQ(n, 0);
  bool ready = true;
  ASSERT_EQ(dos_->input_status(h, ready), 0);
  EXPECT_FALSE(ready);

  ASSERT_EQ(dos_->seek(h, 2, 0, pos), 0);
  EXPECT_EQ(pos, 10u);
  ASSERT_EQ(dos_->seek(h, 1, -3, pos), 0);
  EXPECT_EQ(pos, 7u);
  ASSERT_EQ(dos_->input_status(h, ready), 0);
  EXPECT_TRUE(ready);

  // A zero-byte write cuts the file at the position, or extends it past the end.
  ASSERT_EQ(dos_->write(h, buf, 0, n), 0);
  EXPECT_EQ(file_bytes("f.dat"), "0123456");
  ASSERT_EQ(dos_->seek(h, 0, 9, pos), 0);
  ASSERT_EQ(dos_->write(h, buf, 0, n), 0);
  EXPECT_EQ(file_bytes("f.dat"), std::string("0123456\0\0", 9));
  ASSERT_EQ(dos_->write(h, reinterpret_cast<const uint8_t*>("AB"), 2, n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(file_bytes("f.dat"), std::string("0123456\0\0AB", 11));
  dos_->close(h);

  // Reading a handle opened for writing only is refused.
  h = open("F.DAT", 1);
  EXPECT_EQ(dos_->read(h, buf, 1, n), dos_error::kAccessDenied);
}

TEST_F(DosTest, CreateTruncatesAndRefusesDirectoriesAndReadOnlyFiles) {
  make_file("old.dat", "content");
  uint16_t h;
  ASSERT_EQ(dos_->create("OLD.DAT", 0, h), 0);
  dos_->close(h);
  EXPECT_EQ(file_bytes("old.dat"), "");

  fs::create_directory(dir_ / "d");
  EXPECT_EQ(dos_->create("D", 0, h), dos_error::kAccessDenied);
  ASSERT_EQ(dos_->create("RO.DAT", dos_attribute::kReadOnly, h), 0);
  dos_->close(h);
  EXPECT_EQ(dos_->create("RO.DAT", 0, h), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->open("RO.DAT", 1, h), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->open("RO.DAT", 0, h), 0);
  EXPECT_EQ(dos_->open("RO.DAT", 3, h), dos_error::kInvalidAccessCode);
}

TEST_F(DosTest, DeviceInformation) {
  make_file("f.dat", "");
  uint16_t info = 0;
  ASSERT_EQ(dos_->device_info(open("F.DAT"), info), 0);
  EXPECT_EQ(info, Dos::kDriveC);

  for (const char* name : {"NUL", "nul:", "NUL.DAT", "SUB\\NUL"}) {
    uint16_t h;
    ASSERT_EQ(dos_->open(name, 1, h), 0) << name;
    ASSERT_EQ(dos_->device_info(h, info), 0);
    EXPECT_EQ(info, dos_device::kDevice | dos_device::kNul) << name;
    EXPECT_EQ(dos_->set_device_info(h, info | dos_device::kRaw), 0);
    ASSERT_EQ(dos_->device_info(h, info), 0);
    EXPECT_TRUE(info & dos_device::kRaw);
    dos_->close(h);
  }
  uint16_t h;
  ASSERT_EQ(dos_->open("CON", 1, h), 0);
  ASSERT_EQ(dos_->device_info(h, info), 0);
  EXPECT_EQ(info & 0x83, 0x83);

  // The host's null device reached through its path is a device too.
  ASSERT_EQ(dos_->open("C:\\DEV\\NULL", 0, h), 0);
  ASSERT_EQ(dos_->device_info(h, info), 0);
  EXPECT_EQ(info & (dos_device::kDevice | dos_device::kNul), dos_device::kDevice | dos_device::kNul);
  EXPECT_EQ(dos_->set_device_info(open("F.DAT"), dos_device::kRaw), dos_error::kInvalidFunction);
}

TEST_F(DosTest, StandardHandlesRedirectedToAFileAndForceDuplicate) {
  // Standard output is a file while the layer starts.
  make_file("out.txt", "");
  fflush(stdout);
  int saved = dup(1);
  int fd = ::open((dir_ / "out.txt").c_str(), O_WRONLY);
  dup2(fd, 1);
  ::close(fd);
  Machine machine;
  auto dos = std::make_unique<Dos>(machine);
  dup2(saved, 1);
  ::close(saved);

  uint16_t info = 0;
  ASSERT_EQ(dos->device_info(1, info), 0);
  EXPECT_EQ(info, Dos::kDriveC);
  uint16_t n = 0;
  ASSERT_EQ(dos->write(1, reinterpret_cast<const uint8_t*>("one "), 4, n), 0);

  // SELECT OUTPUT: handle 1 to another file, then back through a kept copy.
  uint16_t kept, other;
  ASSERT_EQ(dos->duplicate(1, kept), 0);
  ASSERT_EQ(dos->create("OTHER.TXT", 0, other), 0);
  ASSERT_EQ(dos->force_duplicate(other, 1), 0);
  ASSERT_EQ(dos->close(other), 0);
  ASSERT_EQ(dos->write(1, reinterpret_cast<const uint8_t*>("two"), 3, n), 0);
  ASSERT_EQ(dos->force_duplicate(kept, 1), 0);
  ASSERT_EQ(dos->write(1, reinterpret_cast<const uint8_t*>("three"), 5, n), 0);
  // Closing handle 1 leaves the process's own standard output alone.
  ASSERT_EQ(dos->close(1), 0);
  dos.reset();
  EXPECT_EQ(file_bytes("out.txt"), "one three");
  EXPECT_EQ(file_bytes("OTHER.TXT"), "two");
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}

}  // namespace
}  // namespace quelm
