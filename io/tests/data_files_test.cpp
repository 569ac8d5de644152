// Data files through the interpreter: the binary value layout byte for
// byte, READ FILE into every kind of target, the INPUT FILE field rules,
// random-access records, CREATE, and what a full disk or a read-only file
// does to them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "io/tests/data_files_fixture.h"

namespace quelm::data_files_test {
namespace {

class DataFiles : public ::testing::Test {
 protected:
  TempDir dir;
  Session s{dir.path()};

  // Types the lines one after the other; returns all output.
  std::string type(std::initializer_list<std::string_view> lines) {
    std::string out;
    for (std::string_view l : lines) out += s.type(l);
    return out;
  }
  std::string bytes(std::initializer_list<int> b) {
    std::string out;
    for (int v : b) out.push_back(char(v));
    return out;
  }
};

// WRITE FILE: no marks, no separators, little-endian; strings with their
// 2-byte length, collected or written directly; whole arrays in storage
// order; a substring as its own characters.
TEST_F(DataFiles, WriteFileLayout) {
  struct Case {
    std::vector<std::string_view> setup;
    std::string_view items;
    std::string expected;
  };
  const std::string long_text(120, 'q');
  const Case cases[] = {
      {{}, "1.5, 7, \"ab\"", bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 7, 0, 0, 0, 2, 0, 'a', 'b'})},
      {{}, "\"\", -2", bytes({0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
      {{"DIM s$ OF 200", "s$:=\"q\"*120"},
       "s$, s$(2:3), 1",
       std::string("\x78\x00", 2) + long_text + std::string("\x02\x00qq", 4) + bytes({1, 0, 0, 0})},
      {{"DIM a#(2,2)", "a#(1,2):=5; a#(2,1):=-1"}, "a#(,)", bytes({0, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
      {{"DIM t$(2) OF 5", "t$(2):=\"hi\""}, "t$(), t$(2)", bytes({0, 0, 2, 0, 'h', 'i', 2, 0, 'h', 'i'})},
      {{"v:=0.25", "n#:=258"}, "v, n#, n#*2", bytes({0, 0, 0, 0, 0, 0, 0xD0, 0x3F, 2, 1, 0, 0, 4, 2, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    for (std::string_view l : c.setup) s.type(l);
    EXPECT_EQ(type({"OPEN FILE 1,\"w\",WRITE", std::string("WRITE FILE 1: ") + std::string(c.items), "CLOSE"}), "");
    EXPECT_EQ(read_file(dir.file("W.DAT")), c.expected);
    s.type("NEW");
  }
}

// READ FILE takes min(L, maximum length) characters and skips the rest; a
// substring target takes exactly its own length; numbers and arrays read
// their bytes; a file that ends early gives 201.
TEST_F(DataFiles, ReadFileTargets) {
  struct Case {
    std::string file;
    std::vector<std::string_view> lines;
    std::string expected;
  };
  const Case cases[] = {
      {bytes({5, 0, 'h', 'e', 'l', 'l', 'o', 2, 0, 'x', 'y'}),
       {"DIM s$ OF 3", "READ FILE 1: s$", "PRINT s$", "READ FILE 1: s$", "PRINT s$"},
       "hel\r\nxy\r\n"},
      {bytes({1, 0, 'a', 3, 0, 'b', 'c', 'd'}),
       {"s$:=\"12345\"", "READ FILE 1: s$(2:4), s$(5:6)", "PRINT s$;LEN(s$)"},
       "1a  bc 6\r\n"},
      {bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 9, 0, 0, 0}), {"READ FILE 1: x, n#", "PRINT x;n#"}, "1.5 9\r\n"},
      {bytes({1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 'a', 0, 0}),
       {"DIM a#(2), t$(2) OF 1", "READ FILE 1: a#(), t$()", "PRINT a#(1);a#(2);t$(1);LEN(t$(2))"},
       "1 2 a 0\r\n"},
      {bytes({0, 0, 0, 0, 0, 0, 0xF8}), {"READ FILE 1: x", "PRINT EOF(1)"}, "End of file\r\n\r\n1\r\n"},
      {bytes({0xFF, 0xFF, 'a', 'b'}), {"READ FILE 1: s$", "PRINT LEN(s$)"}, "End of file\r\n\r\n0\r\n"},
      {bytes({3, 0, 'a'}), {"DIM s$ OF 1", "READ FILE 1: s$", "PRINT EOF(1)"}, "End of file\r\n\r\n1\r\n"},
      {"", {"READ FILE 1:", "PRINT EOF(1)"}, "1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    write_file(dir.file("R.DAT"), c.file);
    std::string out = s.type("OPEN FILE 1,\"r\",READ");
    for (std::string_view l : c.lines) out += s.type(l);
    out += s.type("CLOSE");
    EXPECT_EQ(out, c.expected);
    s.type("NEW");
  }
}

// A function call is no target: 56, reported at once even under TRAP.
TEST_F(DataFiles, FunctionCallTarget) {
  write_file(dir.file("F.DAT"), std::string(16, '\0'));
  type({"10 FUNC f(n)", "20 RETURN n", "30 ENDFUNC", "40 OPEN FILE 1,\"f\",READ", "50 TRAP",
        "60 READ FILE 1: f(1)", "70 HANDLER", "80 PRINT \"trapped\"", "90 ENDTRAP"});
  EXPECT_EQ(s.type("RUN"), "\r\nAt 0060: Cannot assign function call\r\n\r\n");
  EXPECT_EQ(s.type("NEW"), "");
  type({"10 FUNC f$(n)", "20 RETURN \"\"", "30 ENDFUNC", "40 OPEN FILE 1,\"f\",READ", "50 INPUT FILE 1: f$(1)"});
  EXPECT_EQ(s.type("RUN"), "\r\nAt 0050: Cannot assign function call\r\n\r\n");
}

// The field rules of INPUT FILE, step by step.
TEST_F(DataFiles, InputFileFields) {
  struct Case {
    std::string file;
    std::string_view input;
    std::string_view print;
    std::string expected;
  };
  const Case cases[] = {
      {"12,34\r\n", "a, b", "a;b", "12 34\r\n"},
      {"12,,34\r\n", "a, b", "a;b", "Argument error\r\n\r\n12 0\r\n"},
      {"  -1.5e1x+3\r\n", "a, b", "a;b", "-15 3\r\n"},
      {"1 2\r\n3\r\n\x1a", "a, b, c", "a;b;c;EOF(1)", "1 2 3 1\r\n"},
      {"7\n8", "a, b", "a;b;EOF(1)", "7 8 1\r\n"},
      {"2.6\r\n", "n#", "n#", "3\r\n"},
      {"9e99999\r\n", "a", "a", "Overflow\r\n\r\n0\r\n"},
      {"$1F\r\n", "a", "a", "Argument error\r\n\r\n0\r\n"},
      {"one, two\r\nthree\r\n", "a$, b$", "a$,\"|\",b$", "one, two|three\r\n"},
      {"a\nb\rc\x1a" "d\r\n", "a$, b$, c$", "a$,\"|\",b$,\"|\",c$", "ab|c|d\r\n"},
      {"last", "a$", "a$;EOF(1)", "last 1\r\n"},
      {std::string(100, 'z') + "\r\nnext\r\n", "a$, b$", "LEN(a$);b$", "40 next\r\n"},
      {"", "a$", "LEN(a$)", "End of file\r\n\r\n0\r\n"},
      {"1,2,x\r\n", "k#(), a", "k#(1);k#(2);EOF(1)", "Argument error\r\n\r\n1 2 0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 20));
    write_file(dir.file("I.DAT"), c.file);
    std::string out = s.type("DIM k#(2)");
    out += s.type("OPEN FILE 1,\"i\",READ");
    out += s.type(std::string("INPUT FILE 1: ") + std::string(c.input));
    out += s.type(std::string("PRINT ") + std::string(c.print));
    out += s.type("CLOSE");
    EXPECT_EQ(out, c.expected);
    s.type("NEW");
  }
}

// A file on the console device reads DOS standard input, one byte at a
// time, so nothing beyond the field is taken from it; NUL is at its end.
TEST_F(DataFiles, ConsoleAndNul) {
  write_file(dir.file("IN.TXT"), "12,ab\r\nrest\r\n");
  uint16_t h = 0, saved = 0;
  ASSERT_EQ(s.dos().duplicate(0, saved), 0);
  ASSERT_EQ(s.dos().open("IN.TXT", 0, h), 0);
  ASSERT_EQ(s.dos().force_duplicate(h, 0), 0);
  s.dos().close(h);
  const std::string out = type({"OPEN FILE 1,\"Con:\",READ", "INPUT FILE 1: n#, a$", "PRINT n#;a$", "CLOSE"});
  uint16_t count = 0;
  uint8_t rest[8] = {};
  s.dos().read(0, rest, 8, count);
  s.dos().force_duplicate(saved, 0);
  s.dos().close(saved);
  EXPECT_EQ(out, "12 ab\r\n");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), count), "rest\r\n");
  EXPECT_EQ(type({"OPEN FILE 2,\"nul\",READ", "INPUT FILE 2: a$", "PRINT EOF(2)", "CLOSE"}),
            "End of file\r\n\r\n1\r\n");
}

// A device other than the console is switched to raw mode for WRITE and
// APPEND, not for READ.
TEST_F(DataFiles, RawModeForDeviceOutput) {
  struct Case {
    std::string_view mode;
    bool raw;
  };
  for (const Case& c : {Case{"WRITE", true}, Case{"APPEND", true}, Case{"READ", false}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(s.type(std::string("OPEN FILE 4,\"nul:\",") + std::string(c.mode)), "");
    uint16_t info = 0;
    ASSERT_EQ(s.dos().device_info(channel_handle(s.ctx().work, 4), info), 0);
    EXPECT_EQ((info & dos_device::kRaw) != 0, c.raw);
    EXPECT_EQ(s.type("CLOSE FILE 4"), "");
  }
}

// RUN and NEW close every file channel.
TEST_F(DataFiles, RunAndNewCloseFiles) {
  EXPECT_EQ(type({"OPEN FILE 1,\"a\",WRITE", "OPEN FILE 2,\"b\",WRITE", "10 PRINT FREEFILE"}), "");
  EXPECT_EQ(s.type("RUN"), "1\r\n\r\nReady\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"a\",WRITE", "NEW", "PRINT FREEFILE"}), "1\r\n");
}

// Random access: the record model, the kept position and the 32-bit check.
TEST_F(DataFiles, RandomRecords) {
  EXPECT_EQ(type({"OPEN FILE 2,\"new\",RANDOM 10"}), "");
  EXPECT_EQ(read_file(dir.file("NEW.RAN")), "");
  EXPECT_EQ(type({"READ FILE 2,1: x"}), "End of file\r\n\r\n");
  EXPECT_EQ(type({"WRITE FILE 2,3: 1.5, 7"}), "Record too long\r\n\r\n");
  EXPECT_EQ(read_file(dir.file("NEW.RAN")), "");
  EXPECT_EQ(type({"WRITE FILE 2,1,1: 7", "WRITE FILE 2: 8", "WRITE FILE 2,2,9: \"\""}), "");
  EXPECT_EQ(read_file(dir.file("NEW.RAN")), bytes({7, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(type({"READ FILE 2,1,5: n#", "PRINT n#", "PRINT GET$(2,100)=\"\"+CHR$(0)+CHR$(0)"}), "8\r\n1\r\n");
  EXPECT_EQ(type({"READ FILE 2,1,9: n#"}), "Record too long\r\n\r\n");
  EXPECT_EQ(type({"READ FILE 2,0: n#"}), "Value out of range\r\n\r\n");
  EXPECT_EQ(type({"READ FILE 2,1,0: n#"}), "Value out of range\r\n\r\n");
  EXPECT_EQ(type({"READ FILE 2,1,65536: n#"}), "Value out of range\r\n\r\n");
  EXPECT_EQ(type({"CLOSE", "OPEN FILE 2,\"big\",RANDOM 65535", "READ FILE 2,65539: n#"}), "Value out of range\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 3,\"seq\",WRITE", "PRINT FILE 3,1: 1"}), "Not random access file\r\n\r\n");
  EXPECT_EQ(type({"CLOSE", "OPEN FILE 1,\"con:\",RANDOM 4"}), "Not random access file\r\n\r\n");
  EXPECT_EQ(type({"PRINT FREEFILE"}), "1\r\n");
}

// CREATE: records x length zero bytes, allocated at once; an existing file
// or a device is refused.
TEST_F(DataFiles, Create) {
  EXPECT_EQ(type({"CREATE \"rec\",100,64"}), "");
  EXPECT_EQ(read_file(dir.file("REC.RAN")), std::string(6400, '\0'));
  EXPECT_EQ(type({"CREATE \"rec\",1,1"}), "File already exists\r\n\r\n");
  EXPECT_EQ(read_file(dir.file("REC.RAN")).size(), 6400u);
  EXPECT_EQ(type({"CREATE \"none\",0,5"}), "");
  EXPECT_EQ(read_file(dir.file("NONE.RAN")), "");
  EXPECT_EQ(type({"CREATE \"nul\",1,1"}), "Not random access file\r\n\r\n");
  EXPECT_EQ(type({"CREATE \"x\",65536,65536"}), "Value out of range\r\n\r\n");
  EXPECT_EQ(type({"CREATE \"x\",1,65536"}), "Value out of range\r\n\r\n");
  EXPECT_EQ(type({"CREATE \"\",1,1"}), "Invalid file name\r\n\r\n");
  EXPECT_EQ(read_file(dir.file("X.RAN")), "<missing>");
}

// A full disk: a write that the disk does not take is 224, and what was
// written before stays; a CREATE that fails leaves no file behind. The
// host's file size limit stands in for the full disk.
TEST_F(DataFiles, FullDisk) {
  EXPECT_EQ(type({"OPEN FILE 1,\"keep\",WRITE", "PRINT FILE 1: \"safe\"", "CLOSE"}), "");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string create = type({"CREATE \"huge\",100,64"});
  const std::string create_fill = type({"CREATE \"fill\",8,1000"});
  const std::string write = type({"OPEN FILE 1,\"out\",WRITE", "DIM b(999)", "WRITE FILE 1: b()"});
  const std::string copy = type({"CLOSE", "COPY \"out.dat\",\"copy.dat\""});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_EQ(create, "Disk full\r\n\r\n");
  EXPECT_EQ(create_fill, "Disk full\r\n\r\n");
  EXPECT_EQ(read_file(dir.file("HUGE.RAN")), "<missing>");
  EXPECT_EQ(read_file(dir.file("FILL.RAN")), "<missing>");
  EXPECT_EQ(write, "Disk full\r\n\r\n");
  EXPECT_EQ(copy, "");
  EXPECT_EQ(read_file(dir.file("KEEP.DAT")), "safe\r\n");
}

// A read-only file cannot be opened for writing, replaced, deleted or
// made again; it stays as it was.
TEST_F(DataFiles, ReadOnlyFile) {
  write_file(dir.file("RO.DAT"), "fixed");
  ASSERT_EQ(chmod(dir.file("RO.DAT").c_str(), 0444), 0);
  EXPECT_EQ(type({"OPEN FILE 1,\"ro\",WRITE"}), "Illegal operation\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"ro\",APPEND"}), "Illegal operation\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"ro.dat\",RANDOM 5"}), "Illegal operation\r\n\r\n");
  EXPECT_EQ(type({"DELETE \"ro.dat\""}), "Illegal operation\r\n\r\n");
  EXPECT_EQ(type({"COPY \"nul\",\"ro.dat\""}), "Illegal operation\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"ro\",READ", "PRINT GET$(1,9)", "CLOSE"}), "fixed\r\n");
  EXPECT_EQ(read_file(dir.file("RO.DAT")), "fixed");
  EXPECT_EQ(type({"PRINT FREEFILE"}), "1\r\n");
}

// COPY onto itself under another spelling or path is refused and the file
// stays whole; a real copy carries the source's bytes and time.
TEST_F(DataFiles, Copy) {
  const std::string content("line\r\n\x00\xff", 8);
  write_file(dir.file("src.txt"), content);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("src.txt").c_str(), times, 0), 0);
  std::filesystem::create_directory(dir.file("d"));
  for (std::string_view target : {"\"SRC.TXT\"", "\"src.txt\"", "\"d\\..\\Src.Txt\""}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(s.type(std::string("COPY \"src.txt\",") + std::string(target)), "Illegal operation\r\n\r\n");
    EXPECT_EQ(read_file(dir.file("src.txt")), content);
  }
  EXPECT_EQ(s.type("COPY \"src.txt\",\"d\\dst.txt\""), "");
  EXPECT_EQ(read_file(dir.file("d/DST.TXT")), content);
  struct stat st;
  ASSERT_EQ(stat(dir.file("d/DST.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);
  EXPECT_EQ(s.type("COPY \"missing\",\"x\""), "File not found\r\n\r\n");
  EXPECT_EQ(read_file(dir.file("X")), "<missing>");
  EXPECT_EQ(s.type("COPY \"src.txt\",\"con:\""), content);
  EXPECT_EQ(s.ctx().work.word(ws_io::kTempHandle1), channel::kClosed);
  EXPECT_EQ(s.ctx().work.word(ws_io::kTempHandle2), channel::kClosed);
}

// RENAME follows DOS: an existing target is refused and both files stay;
// a different letter case of the same name is the file itself.
TEST_F(DataFiles, Rename) {
  write_file(dir.file("A.DAT"), "a");
  write_file(dir.file("B.DAT"), "b");
  EXPECT_EQ(s.type("RENAME \"a.dat\",\"b.dat\""), "Illegal operation\r\n\r\n");
  EXPECT_EQ(read_file(dir.file("A.DAT")), "a");
  EXPECT_EQ(read_file(dir.file("B.DAT")), "b");
  EXPECT_EQ(s.type("RENAME \"a.dat\" TO \"c.dat\""), "");
  EXPECT_EQ(read_file(dir.file("C.DAT")), "a");
  EXPECT_EQ(s.type("RENAME \"missing\",\"d\""), "File not found\r\n\r\n");
}

// MOUNT closes the files open on its drive; devices stay open.
TEST_F(DataFiles, MountClosesDiskFiles) {
  EXPECT_EQ(type({"OPEN FILE 1,\"a\",WRITE", "OPEN FILE 2,\"nul\",WRITE", "OPEN FILE 3,\"con:\",WRITE",
                  "MOUNT \"c:\"", "PRINT FREEFILE"}),
            "1\r\n");
  EXPECT_EQ(type({"PRINT FILE 2: 1", "PRINT FILE 3: 2"}), "2\r\n");
  EXPECT_EQ(type({"MOUNT \"a:\""}), "Unknown device\r\n\r\n");
  EXPECT_EQ(type({"MOUNT \"a\""}), "Argument error\r\n\r\n");
}

// Names: empty or longer than 80 characters are 11; the rules of
// normalisation and the default extensions apply; the host's own spelling
// of a name is found whatever its letter case.
TEST_F(DataFiles, Names) {
  write_file(dir.file("mixed.Dat"), "m");
  EXPECT_EQ(type({"OPEN FILE 1,\" Mix ed \",READ", "PRINT GET$(1,5)", "CLOSE"}), "m\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"\",READ"}), "Invalid file name\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"a\"*81,WRITE"}), "Invalid file name\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"a\"*80,WRITE", "CLOSE"}), "");
  EXPECT_EQ(type({"OPEN FILE 1,\"sub.d\\f\",WRITE"}), "Path not found\r\n\r\n");
  EXPECT_EQ(type({"OPEN FILE 1,\"plain.\",WRITE", "CLOSE"}), "");
  EXPECT_EQ(read_file(dir.file("PLAIN.")), "");
  EXPECT_EQ(type({"MKDIR \"\""}), "Invalid file name\r\n\r\n");
  EXPECT_EQ(type({"DIR \"\""}), "Invalid file name\r\n\r\n");
}

}  // namespace
}  // namespace quelm::data_files_test
