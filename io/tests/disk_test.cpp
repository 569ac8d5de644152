// The directory line, DIR's search patterns, and DIR of a prepared
// directory whose entries have known times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "env/dos/dos.h"
#include "io/disk.h"
#include "io/file_names.h"
#include "io/tests/data_files_fixture.h"

namespace quelm::data_files_test {
namespace {

// Packs the hour from bit 11, the minute from bit 5 and half the seconds below them: 14:07:30
// gives 28672 + 224 + 15 = 28911. An odd second is rounded down.
uint16_t dos_time(int h, int m, int s) { return uint16_t(h << 11 | m << 5 | s / 2); }
// Years count from 1980 in the seven bits above bit 9, so 2107 is the last year that fits.
// 2024-03-05 gives 44 << 9 | 3 << 5 | 5 = 22629.
uint16_t dos_date(int y, int mo, int d) { return uint16_t((y - 1980) << 9 | mo << 5 | d); }

TEST(DirectoryLine, Columns) {
  struct Case {
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
    const char* name;
    const char* line;
  };
  // A time word of 0 leaves the time column blank, so the midnight case uses 0:00:02, whose word
  // is 1. Attribute 0x10 puts <DIR> where the size would stand, and 0x21 prints like 0x20. The
  // year keeps two digits: 2107 shows as 07.
  const Case cases[] = {
      {0x20, dos_time(14, 7, 30), dos_date(2024, 3, 5), 16, "DATA.DAT", "DATA    .DAT        16  24-03-05  14:07"},
      {0x20, dos_time(9, 5, 0), dos_date(1999, 12, 31), 0, "A.B", "A       .B           0  99-12-31   9:05"},
      {0x20, 0, dos_date(2000, 1, 1), 4294967295u, "README", "README      4294967295  00-01-01       "},
      {0x20, dos_time(0, 0, 2), dos_date(1980, 1, 1), 7, "X", "X                    7  80-01-01   0:00"},
      {0x10, dos_time(23, 59, 58), dos_date(2107, 12, 31), 0, ".", ".             <DIR>     07-12-31  23:59"},
      {0x10, dos_time(10, 0, 0), dos_date(2023, 6, 15), 0, "LONGNAME.EXT",
       "LONGNAME.EXT  <DIR>     23-06-15  10:00"},
      {0x21, dos_time(1, 2, 3), dos_date(2010, 10, 10), 123456, "ABCDEFGH.XYZ", "ABCDEFGH.XYZ    123456  10-10-10   1:02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t line[kDirectoryLine];
    directory_line(c.attribute, c.time, c.date, c.size, c.name, line);
    // The string is built from the fixed length because the test does not count on a terminating
    // zero. Each expected text must therefore be exactly kDirectoryLine - 2 characters long, with
    // its trailing blanks.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line), kDirectoryLine), std::string(c.line) + "\r\n");
  }
}

TEST(DirectoryPattern, Rules) {
  struct Case {
    const char* name;
    const char* pattern;
  };
  // Only the part after the last separator or colon decides. With no dot it gets ".*", when empty
  // it becomes "*.*", and when it starts with a dot it gets "*" in front. The dot in "A.B\C"
  // belongs to the directory, so ".*" is still added; "X." already has its dot and stays.
  const Case cases[] = {
      {"PROG", "PROG.*"},     {"*.BAS", "*.BAS"},   {".BAS", "*.BAS"},       {"A:", "A:*.*"},
      {"SUB\\", "SUB\\*.*"},  {"SUB/", "SUB/*.*"},  {"SUB\\X", "SUB\\X.*"},  {"SUB\\.DAT", "SUB\\*.DAT"},
      {"A.B\\C", "A.B\\C.*"}, {"X.", "X."},         {"*", "*.*"},            {"C:\\", "C:\\*.*"},
  };
  for (const Case& c : cases) {
    char out[kFileNameCapacity + 4];
    const uint16_t n = directory_pattern(c.name, uint16_t(strlen(c.name)), true, out);
    EXPECT_EQ(std::string(out, n), c.pattern) << c.name;
  }
  char out[8];
  // With the flag false there is no name at all, so the null pointer goes with length 0 and every
  // entry is selected.
  EXPECT_EQ(std::string(out, directory_pattern(nullptr, 0, false, out)), "*.*");
}

// DIR lists "." and "..", every entry in the line layout, through channel
// 0; the patterns select as their rules say.
TEST(Dir, PreparedDirectory) {
  TempDir dir;
  // The touch times below are UTC seconds while the listing shows local time, so the zone is fixed
  // before the session starts.
  setenv("TZ", "UTC0", 1);
  tzset();
  // The listed directory is one level down, so that ".." is the temporary directory, whose time
  // the test can set as well.
  const std::string sub = dir.file("sub");
  std::filesystem::create_directory(sub);
  write_file(sub + "/data.dat", "0123456789");
  write_file(sub + "/Prog.qlm", "p");
  // Eleven characters before the dot do not fit the eight of a DOS name, and the expected listings
  // leave this file out.
  write_file(sub + "/toolongname.dat", "x");
  auto touch = [](const std::string& path, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  touch(sub + "/data.dat", 1709647651);  // 2024-03-05 14:07:31
  touch(sub + "/Prog.qlm", 946631100);   // 1999-12-31 09:05:00
  // The directory times are set after all entries exist, because creating an entry changes the
  // time of the directory that holds it.
  touch(sub, 1686898800);                // 2023-06-16 07:00:00
  touch(dir.path(), 1686988800);         // 2023-06-17 08:00:00
  Session s(sub);
  EXPECT_EQ(s.type("DIR"),
            ".             <DIR>     23-06-16   7:00\r\n"
            "..            <DIR>     23-06-17   8:00\r\n"
            "DATA    .DAT        10  24-03-05  14:07\r\n"
            "PROG    .QLM         1  99-12-31   9:05\r\n");
  EXPECT_EQ(s.type("DIR \"prog\""), "PROG    .QLM         1  99-12-31   9:05\r\n");
  EXPECT_EQ(s.type("CAT \".qlm\""), "PROG    .QLM         1  99-12-31   9:05\r\n");
  EXPECT_EQ(s.type("DIR \"*.dat\""), "DATA    .DAT        10  24-03-05  14:07\r\n");
  // The dots of ".." stand before the separator and do not count as an extension, so "s*" is
  // widened to "s*.*" and finds SUB, which has none.
  EXPECT_EQ(s.type("DIR \"..\\s*\""), "SUB           <DIR>     23-06-16   7:00\r\n");
  // A pattern without a match prints nothing and is no error; only a directory that does not exist
  // gives the message below.
  EXPECT_EQ(s.type("DIR \"x*\""), "");
  EXPECT_EQ(s.type("DIR \"missing\\\""), "Path not found\r\n\r\n");
}

}  // namespace
}  // namespace quelm::data_files_test
