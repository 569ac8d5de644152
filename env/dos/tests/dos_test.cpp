/*
 * Exercises the DOS layer against real files, processes and environment variables of the host. The
 * fixture gives its tests an empty directory and a new Dos on a new Machine, while the plain tests
 * cover conversions that need neither. Tests set files up and check their bytes directly through
 * the host, so a mistake in the layer's own reading cannot hide one in its writing. Some tests
 * change the environment or the standard output of the whole process, so the order of saving,
 * changing and restoring matters there.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cerrno>
#include <ctime>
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
    // Resolves symbolic links in the temporary path, so that the host paths the layer returns can
    // be compared with dir_ as text.
    dir_ = fs::canonical(pattern);
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    dos_ = std::make_unique<Dos>(machine_);
  }
  // The process has to leave the directory before it is removed, and the Dos that worked in it
  // goes first.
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
  // Uses EXPECT, so a failed open is reported with its name and the test goes on. Handles the
  // tests do not close stay with dos_ until TearDown.
  uint16_t open(std::string_view name, uint8_t mode = 0) {
    uint16_t h = 0xFFFF;
    EXPECT_EQ(dos_->open(name, mode, h), 0) << name;
    return h;
  }

  Machine machine_;
  fs::path dir_, old_cwd_;
  std::unique_ptr<Dos> dos_;
};

// The same errno can mean two things: ENOENT is a missing file or, with on_directory set, a
// missing path. Other codes collapse, as EEXIST and ENOTEMPTY both become access denied.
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

// Adds one spelling after another, so each lookup has more candidates to choose from. This needs a
// host file system that keeps letter case apart.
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
  // Neither file is spelled PROG.QLM, and 'P' (50h) sorts before 'p' (70h).
  EXPECT_EQ(fs::path(host).filename(), "Prog.Qlm");  // first in byte order among case matches
  make_file("PROG.QLM", "exact");
  ASSERT_EQ(dos_->resolve("PROG.QLM", host), 0);
  EXPECT_EQ(fs::path(host).filename(), "PROG.QLM");
  // The exact spelling wins here although PROG.QLM would come first in byte order.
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
  // Six ways to one file: both separators, mixed and doubled, with and without a drive, relative
  // and absolute. The fifth enters Sub, steps over ".", goes back with ".." and enters sub again.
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
  // DATA.DAT exists but is a file, so nothing can lie below it.
  EXPECT_EQ(dos_->resolve("SUB\\DATA.DAT\\X", host), dos_error::kPathNotFound);
  uint16_t h;
  // resolve accepts a missing last component, so it is open that reports the missing file; in the
  // next line resolve itself fails on the directory.
  EXPECT_EQ(dos_->open("SUB\\MISSING.DAT", 0, h), dos_error::kFileNotFound);
  EXPECT_EQ(dos_->open("MISSING\\X.DAT", 0, h), dos_error::kPathNotFound);
  EXPECT_EQ(dos_->open("SUB", 0, h), dos_error::kAccessDenied);
}

// Opens the same file until the layer refuses, which shows that each open takes a handle of its
// own.
TEST_F(DosTest, TwentyFileHandlesAndReused) {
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
  EXPECT_EQ(handles.size(), size_t(Dos::kFileHandles));  // besides the standard handles 0-2
  EXPECT_EQ(handles.front(), 3);
  uint16_t h;
  // A duplicate needs a free handle just as an open does.
  EXPECT_EQ(dos_->duplicate(3, h), dos_error::kTooManyOpenFiles);
  ASSERT_EQ(dos_->close(7), 0);
  EXPECT_EQ(dos_->close(7), dos_error::kInvalidHandle);
  // Handle 7 is the only free one at this point, so the next open must get it.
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
  // Position 6 of 10 bytes leaves 4 for a request of 8. Reading at the end is no error either: it
  // succeeds with a count of 0.
  ASSERT_EQ(dos_->read(h, buf, 8, n), 0);
  EXPECT_EQ(n, 4);
  ASSERT_EQ(dos_->read(h, buf, 8, n), 0);
  EXPECT_EQ(n, 0);
  bool ready = true;
  ASSERT_EQ(dos_->input_status(h, ready), 0);
  EXPECT_FALSE(ready);

  // The second argument is the origin: 0 the start, 1 the current position, 2 the end. From the
  // end at 10, a move by -3 gives 7.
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
  // The length is given because the text contains zero bytes. The file grew from 7 to 9 bytes and
  // the gap reads as zeros.
  EXPECT_EQ(file_bytes("f.dat"), std::string("0123456\0\0", 9));
  // The zero-byte write left the position at 9, so these two bytes become the tenth and eleventh.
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
  // The name differs from the file's in letter case only, so create must empty the existing file
  // and not make a second one.
  ASSERT_EQ(dos_->create("OLD.DAT", 0, h), 0);
  dos_->close(h);
  EXPECT_EQ(file_bytes("old.dat"), "");

  fs::create_directory(dir_ / "d");
  EXPECT_EQ(dos_->create("D", 0, h), dos_error::kAccessDenied);
  // The attribute applies to later calls: this create still returns a handle, but creating again
  // or opening for writing is refused, while reading stays possible.
  ASSERT_EQ(dos_->create("RO.DAT", dos_attribute::kReadOnly, h), 0);
  dos_->close(h);
  EXPECT_EQ(dos_->create("RO.DAT", 0, h), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->open("RO.DAT", 1, h), dos_error::kAccessDenied);
  EXPECT_EQ(dos_->open("RO.DAT", 0, h), 0);
  // Access codes 0 to 2 stand for read, write and both; 3 has no meaning.
  EXPECT_EQ(dos_->open("RO.DAT", 3, h), dos_error::kInvalidAccessCode);
}

TEST_F(DosTest, DeviceInformation) {
  make_file("f.dat", "");
  uint16_t info = 0;
  ASSERT_EQ(dos_->device_info(open("F.DAT"), info), 0);
  // For a disk file the word is just the drive number, without the device bit.
  EXPECT_EQ(info, Dos::kDriveC);

  // No directory SUB exists in this test; the device name is recognised before any directory is
  // looked up.
  for (const char* name : {"NUL", "nul:", "NUL.DAT", "SUB\\NUL"}) {
    uint16_t h;
    ASSERT_EQ(dos_->open(name, 1, h), 0) << name;
    ASSERT_EQ(dos_->device_info(h, info), 0);
    EXPECT_EQ(info, dos_device::kDevice | dos_device::kNul) << name;
    // The raw bit is kept with the handle and comes back in the next query.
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
  // Raw mode makes sense for devices only, so a disk file refuses it.
  EXPECT_EQ(dos_->set_device_info(open("F.DAT"), dos_device::kRaw), dos_error::kInvalidFunction);
}

TEST_F(DosTest, StandardHandlesRedirectedToAFileAndForceDuplicate) {
  // Standard output is a file while the layer starts.
  make_file("out.txt", "");
  // Empties the stdio buffer first, or pending test output would end up in out.txt.
  fflush(stdout);
  int saved = dup(1);
  int fd = ::open((dir_ / "out.txt").c_str(), O_WRONLY);
  dup2(fd, 1);
  ::close(fd);
  Machine machine;
  auto dos = std::make_unique<Dos>(machine);
  // The Dos has already taken over the redirected output, so the process can have its own back
  // while handle 1 still leads to the file.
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
  // Handle 1 now refers to OTHER.TXT by itself, so closing the handle it was copied from does not
  // stop the next write.
  ASSERT_EQ(dos->force_duplicate(other, 1), 0);
  ASSERT_EQ(dos->close(other), 0);
  ASSERT_EQ(dos->write(1, reinterpret_cast<const uint8_t*>("two"), 3, n), 0);
  ASSERT_EQ(dos->force_duplicate(kept, 1), 0);
  // The kept copy shares the file position with the old handle 1, so this lands behind "one "
  // instead of overwriting it.
  ASSERT_EQ(dos->write(1, reinterpret_cast<const uint8_t*>("three"), 5, n), 0);
  // Closing handle 1 leaves the process's own standard output alone.
  ASSERT_EQ(dos->close(1), 0);
  dos.reset();
  EXPECT_EQ(file_bytes("out.txt"), "one three");
  EXPECT_EQ(file_bytes("OTHER.TXT"), "two");
  // fcntl returns -1 for a closed descriptor, so this shows that descriptor 1 is still open.
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}


TEST_F(DosTest, DirectoriesAndCurrentDirectory) {
  ASSERT_EQ(dos_->make_directory("WORK"), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "WORK"));
  EXPECT_EQ(dos_->make_directory("work"), dos_error::kAccessDenied);  // exists (letter case ignored)
  EXPECT_EQ(dos_->make_directory("NOSUCH\\X"), dos_error::kPathNotFound);
  ASSERT_EQ(dos_->change_directory("work"), 0);
  std::string path;
  ASSERT_EQ(dos_->get_directory(0, path), 0);
  // The layer gives the path in upper case with backslashes, without a drive or a leading
  // separator; the loop turns the host path into the same form.
  std::string expected = dir_.string().substr(1) + "/WORK";
  for (char& c : expected) c = c == '/' ? '\\' : char(std::toupper(uint8_t(c)));
  EXPECT_EQ(path, expected);
  // Here 0 means the current drive and 1 is a drive that does not exist. select_drive below counts
  // differently: it refuses 0.
  EXPECT_EQ(dos_->get_directory(1, path), dos_error::kInvalidDrive);
  // New files land in the current directory.
  uint16_t h;
  ASSERT_EQ(dos_->create("IN.DAT", 0, h), 0);
  dos_->close(h);
  EXPECT_TRUE(fs::exists(dir_ / "WORK" / "IN.DAT"));
  // The name resolves to the current directory, which has an error code of its own.
  EXPECT_EQ(dos_->remove_directory("."), dos_error::kRemoveCurrentDirectory);
  ASSERT_EQ(dos_->change_directory(".."), 0);
  EXPECT_EQ(dos_->remove_directory("WORK"), dos_error::kAccessDenied);  // not empty
  EXPECT_EQ(dos_->change_directory("WORK\\IN.DAT"), dos_error::kPathNotFound);
  EXPECT_EQ(dos_->remove_directory("NOSUCH"), dos_error::kPathNotFound);
  // The file has to go first, since a directory with entries is refused as shown above.
  ASSERT_EQ(dos_->remove("WORK\\IN.DAT"), 0);
  ASSERT_EQ(dos_->remove_directory("WORK"), 0);
  EXPECT_EQ(dos_->select_drive(Dos::kDriveC), 0);
  EXPECT_EQ(dos_->select_drive(0), dos_error::kInvalidDrive);
  uint16_t spc, free_clusters, bps, total;
  ASSERT_EQ(dos_->free_space(0, spc, free_clusters, bps, total), 0);
  EXPECT_EQ(bps, 512);
  EXPECT_LE(free_clusters, total);
  EXPECT_EQ(dos_->free_space(1, spc, free_clusters, bps, total), dos_error::kInvalidDrive);
}

TEST_F(DosTest, DirectorySearchWritesRecordsInOrder) {
  make_file("b.qlm", "12345");
  make_file("A.QLM", "");
  make_file("c.dat", "");
  make_file("toolongname.qlm", "");  // no 8.3 form: not shown
  fs::create_directory(dir_ / "sub.qlm");
  Segment dta = machine_.segment(0x2000);
  // Results are written into simulated memory at this segment and offset, so the test reads them
  // there and not from a return value.
  dos_->set_transfer_area(0x2000, 0x80);
  auto names = [&](std::string_view pattern, uint16_t attributes) {
    std::vector<std::string> found;
    // One first call, then next calls until an error; a missing path would also end the loop, with
    // an empty list.
    for (uint16_t e = dos_->find_first(pattern, attributes); e == 0; e = dos_->find_next())
      found.emplace_back(reinterpret_cast<const char*>(dta.bytes(0x80 + search_record::kName)));
    return found;
  };
  // Names come in upper case and in sorted order, whatever the host's spelling. With attributes 0
  // the directory sub.qlm is left out.
  EXPECT_EQ(names("*.QLM", 0), (std::vector<std::string>{"A.QLM", "B.QLM"}));
  EXPECT_EQ(names("*.qlm", dos_attribute::kDirectory), (std::vector<std::string>{"A.QLM", "B.QLM", "SUB.QLM"}));
  // The single question mark is followed by seven blanks, so only one-letter names match; the star
  // accepts any extension.
  EXPECT_EQ(names("?.*", 0), (std::vector<std::string>{"A.QLM", "B.QLM", "C.DAT"}));
  EXPECT_EQ(names("C:.\\B.QLM", 0), (std::vector<std::string>{"B.QLM"}));
  ASSERT_EQ(dos_->find_first("B.QLM", 0), 0);
  EXPECT_EQ(dta.dword(0x80 + search_record::kSize), 5u);
  EXPECT_EQ(dta.byte(0x80 + search_record::kAttribute), dos_attribute::kArchive);
  // A pattern without a match differs from a directory that is missing.
  EXPECT_EQ(dos_->find_first("*.XYZ", 0), dos_error::kNoMoreFiles);
  EXPECT_EQ(dos_->find_first("NOSUCH\\*.*", 0), dos_error::kPathNotFound);
  // A record the search never wrote ends at once.
  dta.fill(0x80, 0xEE, search_record::kLength);
  EXPECT_EQ(dos_->find_next(), dos_error::kNoMoreFiles);
}

TEST_F(DosTest, DeleteRenameAndFileTime) {
  make_file("a.dat", "a");
  make_file("b.dat", "b");
  EXPECT_EQ(dos_->rename("A.DAT", "B.DAT"), dos_error::kAccessDenied);  // the target exists
  EXPECT_EQ(dos_->rename("NONE.DAT", "X.DAT"), dos_error::kFileNotFound);
  // A target that exists is refused, except when it is the file itself.
  ASSERT_EQ(dos_->rename("A.DAT", "A.DAT"), 0);
  ASSERT_EQ(dos_->rename("A.DAT", "C.DAT"), 0);
  // The new name is created as spelled in the call, while the old one was found regardless of
  // letter case.
  EXPECT_EQ(file_bytes("C.DAT"), "a");
  EXPECT_EQ(dos_->remove("A.DAT"), dos_error::kFileNotFound);
  EXPECT_EQ(dos_->remove("NUL"), dos_error::kAccessDenied);
  ASSERT_EQ(dos_->remove("c.dat"), 0);
  EXPECT_FALSE(fs::exists(dir_ / "C.DAT"));

  uint16_t h = open("B.DAT", 2);
  // Hours start at bit 11, minutes at bit 5 and the low five bits count two-second steps, so 10
  // means 13:45:20. The date holds the years since 1980 from bit 9 and the month from bit 5: 4
  // July 2001.
  const uint16_t time = (13 << 11) | (45 << 5) | 10, date = ((2001 - 1980) << 9) | (7 << 5) | 4;
  ASSERT_EQ(dos_->set_file_time(h, time, date), 0);
  uint16_t t = 0, d = 0;
  ASSERT_EQ(dos_->get_file_time(h, t, d), 0);
  EXPECT_EQ(t, time);
  EXPECT_EQ(d, date);
  uint16_t con = open("CON");
  EXPECT_EQ(dos_->get_file_time(con, t, d), dos_error::kInvalidFunction);
  // Handle 19 was never opened, which is a different error from a handle without a file time.
  EXPECT_EQ(dos_->get_file_time(19, t, d), dos_error::kInvalidHandle);
}

TEST(DosTime, WordsFromHostTimeAndBack) {
  struct tm tm {};
  tm.tm_year = 2024 - 1900, tm.tm_mon = 1, tm.tm_mday = 29, tm.tm_hour = 23, tm.tm_min = 59, tm.tm_sec = 59;
  // Lets mktime find out itself whether daylight saving time applies.
  tm.tm_isdst = -1;
  uint16_t time = 0, date = 0;
  dos_time_from_host(mktime(&tm), time, date);
  // 59 seconds halve to 29, which stands for 58, so the way back below is one second short.
  EXPECT_EQ(time, (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(date, (44 << 9) | (2 << 5) | 29);
  EXPECT_EQ(host_time_from_dos(time, date), int64_t(mktime(&tm)) - 1);  // two-second steps
  // Host time 0 lies around the start of 1970, which the date word cannot express; it becomes 1
  // January 1980, with a year field of 0.
  dos_time_from_host(0, time, date);  // before 1980: the first DOS day
  EXPECT_EQ(date, (1 << 5) | 1);
}

TEST_F(DosTest, ClockVectorsAndCountryTables) {
  DosTime t = dos_->time();
  uint32_t c = dos_->clock();
  // The same formula as clock uses, and time is read first, so its value must not be the larger
  // one.
  uint32_t from_time = ((t.hour * 60u + t.minute) * 60u + t.second) * 100u + t.hundredths;
  EXPECT_LE(from_time, c);
  // A day has 24 * 60 * 60 * 100 = 8640000 hundredths, and the count starts again at midnight.
  EXPECT_LT(c, 8640000u);
  DosDate d = dos_->date();
  EXPECT_GE(d.year, 1980);
  EXPECT_LE(d.weekday, 6);

  dos_->set_vector(0x1B, 0x12345678);
  EXPECT_EQ(dos_->get_vector(0x1B), 0x12345678u);
  // The low word (the offset) comes first and the high word (the segment) two bytes later, as the
  // processor expects.
  EXPECT_EQ(machine_.segment(0).word(0x1B * 4 + 2), 0x1234);
  EXPECT_TRUE(dos_->break_checking());
  dos_->set_break_checking(false);
  EXPECT_FALSE(dos_->break_checking());

  const uint8_t* upper = dos_->upper_case_table();
  EXPECT_EQ(upper[0x81 - 0x80], 0x9A);  // u umlaut
  EXPECT_EQ(upper[0x82 - 0x80], 'E');   // e acute has no capital of its own
  EXPECT_EQ(upper[0xA4 - 0x80], 0xA5);  // n tilde
  const uint8_t* order = dos_->collating_table();
  EXPECT_EQ(order[uint8_t('a')], order[uint8_t('A')]);
  // The accented letter at 84h sorts together with the plain one, not behind 'Z' as its code would
  // put it.
  EXPECT_EQ(order[0x84], order[uint8_t('A')]);
  EXPECT_LT(order[uint8_t('A')], order[uint8_t('B')]);
}

TEST(DosCriticalError, CodesAndCharacterDevices) {
  EXPECT_EQ(critical_error(critical::kWriteProtected, false), dos_error::kWriteProtected);
  EXPECT_EQ(critical_error(critical::kNotReady, false), dos_error::kDriveNotReady);
  // On a character device, not ready and write protected both turn into out of paper; a general
  // failure keeps its meaning.
  EXPECT_EQ(critical_error(critical::kNotReady, true), dos_error::kOutOfPaper);
  EXPECT_EQ(critical_error(critical::kWriteProtected, true), dos_error::kOutOfPaper);
  EXPECT_EQ(critical_error(critical::kGeneralFailure, true), dos_error::kGeneralFailure);
}

TEST_F(DosTest, ExecuteKeepsTheChildsExitCodeAndHandles) {
  make_file("out.txt", "");
  uint16_t out;
  ASSERT_EQ(dos_->open("OUT.TXT", 1, out), 0);
  // The child inherits DOS handles 0 to 2 as its standard ones, so from here on its output goes to
  // the file.
  ASSERT_EQ(dos_->force_duplicate(out, 1), 0);
  // Goes to the command interpreter as one text, so the semicolon is handled there. A return of 0
  // with exit code 3 shows that the program's failure is not an error of execute.
  ASSERT_EQ(dos_->execute("echo hello; exit 3", false), 0);
  EXPECT_EQ(dos_->child_exit_code(), 3);
  EXPECT_EQ(file_bytes("out.txt"), "hello\n");

  make_file("tool.sh", "#!/bin/sh\necho \"$1+$2\"\n");
  fs::permissions(dir_ / "tool.sh", fs::perms::owner_all);
  // The comma separates words as a blank does, so the script gets a and b as two arguments.
  ASSERT_EQ(dos_->execute("TOOL.SH a,b", true), 0);  // found in the current directory, any case
  EXPECT_EQ(dos_->child_exit_code(), 0);
  // Both children write through the same open file, so the second continues where the first
  // stopped.
  EXPECT_EQ(file_bytes("out.txt"), "hello\na+b\n");
  // Not in the current directory, so execvp searches the PATH; its failure comes back from the
  // child and not as an exit code.
  EXPECT_EQ(dos_->execute("NO-SUCH-PROGRAM-QUELM", true), dos_error::kFileNotFound);
  // Without a word there is nothing to run, and the call returns before a child is made.
  EXPECT_EQ(dos_->execute("", true), dos_error::kFileNotFound);
}


TEST_F(DosTest, PrintersAndSerialLinesGoWhereTheSettingsSay) {
  std::string printer = (dir_ / "printer.out").string();
  setenv("QUELMPRN", printer.c_str(), 1);
  // Must be unset, because the LPT1 setting would win over the PRN one under test.
  unsetenv("QUELMLPT1");
  unsetenv("QUELMLPT2");
  unsetenv("QUELMAUX");
  unsetenv("QUELMCOM1");
  struct Case {
    const char* device;
    fs::path file;  // empty: the null device
  } cases[] = {{"PRN", "printer.out"}, {"lpt1:", "printer.out"}, {"LPT2", "PRINTER2.LST"}, {"AUX", ""}};
  // PRN and lpt1: are the same printer and share a file. LPT2 has no setting and falls back to a
  // file in the current directory, and AUX to the null device, which leaves nothing to check on
  // disk.
  for (const Case& c : cases) {
    uint16_t h;
    ASSERT_EQ(dos_->open(c.device, 1, h), 0) << c.device;
    uint16_t info = 0, n = 0;
    ASSERT_EQ(dos_->device_info(h, info), 0);
    EXPECT_EQ(info & (dos_device::kDevice | dos_device::kConsoleOutput), dos_device::kDevice) << c.device;
    ASSERT_EQ(dos_->write(h, reinterpret_cast<const uint8_t*>("ab"), 2, n), 0);
    EXPECT_EQ(n, 2);
    dos_->close(h);
  }
  unsetenv("QUELMPRN");
  // The two opens wrote "ab" each; a truncating open would have left only the second.
  EXPECT_EQ(file_bytes("printer.out"), "abab");  // output to a printer is appended
  EXPECT_EQ(file_bytes("PRINTER2.LST"), "ab");
}


// A console that holds its input and output in strings.
class TextConsole : public ConsoleDevice {
 public:
  std::string input, output;
  uint16_t read(uint8_t* buffer, uint16_t n) override {
    // Hands out at most what is there, so empty input gives 0, the sign for the end of input; what
    // was read is removed and the next read continues behind it.
    uint16_t k = uint16_t(std::min<size_t>(n, input.size()));
    std::memcpy(buffer, input.data(), k);
    input.erase(0, k);
    return k;
  }
  void write(const uint8_t* buffer, uint16_t n) override { output.append(reinterpret_cast<const char*>(buffer), n); }
  bool input_ready() override { return !input.empty(); }
};

TEST_F(DosTest, ConDeviceGoesThroughTheConsole) {
  TextConsole console;
  console.input = "key";
  dos_->set_console(&console);
  uint16_t h = open("CON", 2);
  bool ready = false;
  ASSERT_EQ(dos_->input_status(h, ready), 0);
  EXPECT_TRUE(ready);
  uint8_t buf[8];
  uint16_t n = 0;
  ASSERT_EQ(dos_->read(h, buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "key");
  ASSERT_EQ(dos_->input_status(h, ready), 0);
  // The read took all three characters, so nothing is waiting any more.
  EXPECT_FALSE(ready);
  ASSERT_EQ(dos_->write(h, reinterpret_cast<const uint8_t*>("shown"), 5, n), 0);
  EXPECT_EQ(console.output, "shown");
  // At the end of the console's input the read is short and the device
  // information says so.
  ASSERT_EQ(dos_->read(h, buf, sizeof buf, n), 0);
  EXPECT_EQ(n, 0);
  uint16_t info = 0;
  ASSERT_EQ(dos_->device_info(h, info), 0);
  // The read of 0 bytes cleared the not-at-end bit, while the device bit stays.
  EXPECT_EQ(info & (dos_device::kNotEof | dos_device::kDevice), dos_device::kDevice);
  // console is local to the test and dos_ lives until TearDown, so the pointer must be taken back
  // before it dangles.
  dos_->set_console(nullptr);
}

}  // namespace
}  // namespace quelm
