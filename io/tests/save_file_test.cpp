// The save file: the bytes SAVE writes, LOAD's failure table with what each
// failure keeps or clears, the EXTERNAL form, module records through a
// stand-in loader, and the safe replacement of the file being written.
#include "io/save_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "core/build_config.h"
#include "core/names.h"
#include "io/safe_replace.h"
#include "io/tests/program_files_fixture.h"

namespace quelm::testing {
namespace {

class SaveFileTest : public ProgramFilesFixture {
 protected:
  void TearDown() override {
    set_module_host(ModuleHost{});
    ProgramFilesFixture::TearDown();
  }

  void save(const char* name) {
    SafeReplace file;
    uint16_t handle = 0;
    ASSERT_EQ(file.create(dos(), name, handle), 0);
    write_save_file(ctx, dos(), handle);
    ASSERT_EQ(file.commit(dos()), 0);
  }
  // LOAD of the file; the error number, 0 when it loads.
  uint8_t load(const char* name) {
    // Opened for reading. The Failure is caught here so that the handle is closed on both paths,
    // and a later case can write the same file again.
    uint16_t handle = 0;
    EXPECT_EQ(dos().open(name, 0, handle), 0);
    uint8_t error = 0;
    try {
      read_save_file(ctx, dos(), handle, true);
    } catch (const Failure& f) {
      error = f.number;
    }
    dos().close(handle);
    return error;
  }
  // Makes the check word right again after a test has altered the header or the area, so that LOAD
  // gets past the sum. N is the area size at offset 30, low byte first. The check is the two's
  // complement of the sum of the words before it: for the sample file they add up to 0xBAA9, and
  // 0x10000 - 0xBAA9 = 0x4557, stored as 0x57, 0x45.
  static void fix_check(std::vector<uint8_t>& f) {
    const uint16_t n = uint16_t(f[30] | f[31] << 8);
    uint32_t sum = 0;
    for (size_t i = 0; i < 32u + n; i += 2) sum += uint32_t(f[i] | f[i + 1] << 8);
    const uint16_t check = uint16_t(0x10000 - uint16_t(sum));
    f[32 + n] = uint8_t(check);
    f[33 + n] = uint8_t(check >> 8);
  }
};

const std::vector<uint8_t> kPrintHi = {
    0x54, 0x61, 0x72, 0x6E, 0x6F, 0x76, 0x69, 0x6B, 0x02, 0x88, 0x00, 0x00, 0x00, 0x00, 0x49, 0x42, 0x4D, 0x20,
    0x50, 0x43, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x0F, 0x00, 0x10, 0x00, 0x10, 0x00, 0x0A, 0x00, 0x0A, 0x7F,
    0xA4, 0x02, 0x68, 0x69, 0x82, 0x87, 0x10, 0x27, 0x00, 0x01, 0x02, 0x00, 0x57, 0x45, 0x00, 0x00};

// What this build's SAVE writes for it: the coprocessor build marks word
// 12, and the check word follows.
std::vector<uint8_t> print_hi_as_saved() {
  std::vector<uint8_t> bytes = kPrintHi;
  if (kCoprocessor) {
    bytes[12] = 0x01;
    bytes[48] = 0x56;
  }
  return bytes;
}

TEST_F(SaveFileTest, SaveWritesTheHeaderTheAreaTheCheckWordAndTheEnd) {
  type("10 print \"hi\"");
  save("T.QLM");
  EXPECT_EQ(read_file("T.QLM"), print_hi_as_saved());
}

TEST_F(SaveFileTest, OddNameTableGetsAZeroPadByteWhateverTheFreeSpaceHolds) {
  type("10 ab:=1");
  // A name of one letter takes 5 bytes: with it or without, L2 is odd.
  if ((name_table_end(ctx) - prog::kProgramArea) % 2 == 0) find_or_add_name(ctx, "z");
  // Marks the byte just behind the name table, so a pad byte copied from memory would show up as
  // 0xEE.
  ctx.program.set_byte(name_table_end(ctx), 0xEE);
  save("P.QLM");
  const std::vector<uint8_t> f = read_file("P.QLM");
  const uint16_t l2 = uint16_t(f[28] | f[29] << 8), n = uint16_t(f[30] | f[31] << 8);
  ASSERT_EQ(l2 % 2, 1);
  EXPECT_EQ(n, l2 + 1);
  EXPECT_EQ(f[32 + l2], 0);
  // Sums the whole file, check word included; the check cancels the rest, so the low 16 bits must
  // be 0.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < f.size(); i += 2) sum += uint32_t(f[i] | f[i + 1] << 8);
  EXPECT_EQ(uint16_t(sum), 0);
}

TEST_F(SaveFileTest, SaveThenLoadGivesTheSameLinesAndNamesUnbound) {
  type("10 x:=5");
  type("20 for i#:=1 to 3 do print i#;");
  type("30 proc p closed");
  type("40 endproc p");
  const std::vector<uint8_t> before = area();
  save("R.QLM");
  // Empties the program first, so that the lines compared below can only come from the file.
  clear_program(ctx);
  ASSERT_EQ(load("R.QLM"), 0);
  EXPECT_EQ(area(), before);
  EXPECT_EQ(ctx.work.byte(ws::kStatus), ws::kStatusModified | ws::kStatusCannotContinue);
}

// LOAD's failure table: the number, and whether the program in memory
// (lines, names and variables) survives.
struct LoadCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
  uint8_t error;
  bool kept;
};

TEST_F(SaveFileTest, LoadFailuresKeepOrClearAsTheirStepSays) {
  type("10 print \"hi\"");
  save("T.QLM");
  const std::vector<uint8_t> good = read_file("T.QLM");
  // A complete header with the wrong signature, format or word at 10 is refused with the program
  // kept; a short header, or a fault in the sizes or beyond, clears it. The damage aims at one
  // step at a time: N = 0xFFF0 is too large, and byte 40 breaks the sum. The two cases with a
  // repaired sum must be caught by looking at the area itself, where a record length of 2 or a
  // missing zero is wrong. A closing word of 1 announces a module record.
  const LoadCase cases[] = {
      {"shorter than the header", [](auto& f) { f.resize(31); }, 16, false},
      {"a text file", [](auto& f) { f.assign(100, 'a'); }, 16, true},
      {"format number 3", [](auto& f) { f[8] = 3; }, 17, true},
      {"word at 10 not 0", [](auto& f) { f[11] = 1; }, 17, true},
      {"L2 not above L1", [](auto& f) { f[28] = f[26]; }, 16, false},
      {"N below L2", [](auto& f) { f[30] = 14; }, 16, false},
      {"area larger than the segment", [](auto& f) { f[30] = 0xF0; f[31] = 0xFF; }, 14, false},
      {"an area byte changed", [](auto& f) { f[40] ^= 1; }, 16, false},
      {"area cut short", [](auto& f) { f.resize(40); }, 16, false},
      {"check word missing", [](auto& f) { f.resize(49); }, 16, false},
      {"sum right, record damaged", [](auto& f) { f[34] = 2; fix_check(f); }, 16, false},
      {"sum right, name table without its zero", [](auto& f) { f[47] = 5; fix_check(f); }, 16, false},
      {"module record, no loader", [](auto& f) { f[50] = 1; f.push_back(0); f.push_back(0); }, 57, false},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    clear_program(ctx);
    type("10 x:=5");
    const uint16_t bottom = uint16_t(workspace_top(ctx) - 16);
    // Lowers the variable area by 16 bytes to stand for variables in use, so a cleared workspace
    // can be told from a kept one.
    ctx.work.set_word(ws::kVariableBottom, bottom);
    const std::vector<uint8_t> before = area();
    std::vector<uint8_t> f = good;
    c.damage(f);
    write_file("D.QLM", f);
    EXPECT_EQ(load("D.QLM"), c.error);
    if (c.kept) {
      EXPECT_EQ(area(), before);
      EXPECT_EQ(variable_bottom(ctx), bottom);
    } else {
      // An empty program: the end record numbered 10000 (0x2710) and a name table of one zero.
      EXPECT_EQ(area(), (std::vector<uint8_t>{0x10, 0x27, 0x00, 0x01, 0x02, 0x00}));
      EXPECT_EQ(variable_bottom(ctx), workspace_top(ctx));
    }
  }
}

TEST_F(SaveFileTest, OtherWritersAndProtectedCopiesLoad) {
  type("10 print \"hi\"");
  save("T.QLM");
  std::vector<uint8_t> f = read_file("T.QLM");
  // Another writer's byte 9 and arithmetic word.
  f[9] = 0;
  // Neither value stops a load, as long as the check word agrees with them.
  f[12] = 7;
  fix_check(f);
  write_file("O.QLM", f);
  EXPECT_EQ(load("O.QLM"), 0);
  EXPECT_EQ(listing(), std::vector<std::string>{"0010 PRINT \"hi\""});
  // A protected copy: number 10010, protection 1, no word behind the check.
  f[24] = 1;
  // 0x271A is 10010, the line number 10 plus 10000. The number stays that way in memory after the
  // load.
  f[32] = 0x1A;
  f[33] = 0x27;
  fix_check(f);
  f.resize(f.size() - 2);
  write_file("P.QLM", f);
  EXPECT_EQ(load("P.QLM"), 0);
  EXPECT_EQ(ctx.work.byte(ws::kSourceProtected), 1);
  EXPECT_EQ(line_number(ctx.program, prog::kProgramArea), 10010);
}

TEST_F(SaveFileTest, AnAreaThatDoesNotFitASmallSegmentIsTooBig) {
  ctx.work.set_word(ws::kProgramTop, 2048 - 16);
  type("10 print \"hi\"");
  save("T.QLM");
  std::vector<uint8_t> f = read_file("T.QLM");
  // N = 2000 is below the program top of 2032, but the area does not start at offset 0, so it
  // still does not fit. The file is far shorter than it claims; error 14 and not 16 shows that the
  // size is tested before the area is read.
  f[30] = uint8_t(2000 & 0xFF);
  f[31] = uint8_t(2000 >> 8);
  write_file("B.QLM", f);
  EXPECT_EQ(load("B.QLM"), 14);
  EXPECT_TRUE(listing().empty());
}

// Module records through a stand-in for the module loader.
std::vector<uint16_t> linked;
void stand_in_link(uint16_t segment) { linked.push_back(segment); }

// A record is the word 1, the image length and the image. The signature takes 12 bytes from image
// offset 2, so it needs an image of at least 14 bytes.
std::vector<uint8_t> module_record(uint16_t n, bool signature) {
  std::vector<uint8_t> r = {1, 0, uint8_t(n), uint8_t(n >> 8)};
  std::vector<uint8_t> image(n, 0x90);
  const char* s = "QUELM-MODULE";
  if (signature && n >= 14) std::copy(s, s + 12, image.begin() + 2);
  r.insert(r.end(), image.begin(), image.end());
  return r;
}

TEST_F(SaveFileTest, ModuleRecordsGoToTheLoaderOrFailWithTheirStep) {
  set_module_host(ModuleHost{nullptr, stand_in_link});
  type("10 print \"hi\"");
  save("T.QLM");
  std::vector<uint8_t> good = read_file("T.QLM");
  good.resize(good.size() - 2);  // the closing word
  const uint16_t free_before = dos().memory().largest_free();
  struct ModuleCase {
    const char* what;
    std::vector<uint8_t> tail;
    uint8_t error;
    size_t links;
    bool kept_program;
  };
  std::vector<uint8_t> two = module_record(40, true);
  const std::vector<uint8_t> second = module_record(100, true);
  two.insert(two.end(), second.begin(), second.end());
  std::vector<uint8_t> cut = module_record(40, true);
  cut.resize(cut.size() - 3);
  // A refused module gives 77 and leaves the program that was loaded before it, whereas a cut
  // record counts as a damaged file and clears it. The large case has no image behind its length
  // 0xFF01, so error 77 shows that the length is refused before reading; with the 256 bytes in
  // front, 65281 + 256 = 65537 passes 64 KB.
  const ModuleCase cases[] = {
      {"two modules, then 0", [&] { auto t = two; t.push_back(0); t.push_back(0); return t; }(), 0, 2, true},
      {"no signature", module_record(40, false), 77, 0, true},
      {"too large", {1, 0, 0x01, 0xFF}, 77, 0, true},
      {"cut short", cut, 16, 0, false},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    linked.clear();
    std::vector<uint8_t> f = good;
    f.insert(f.end(), c.tail.begin(), c.tail.end());
    write_file("M.QLM", f);
    EXPECT_EQ(load("M.QLM"), c.error);
    EXPECT_EQ(linked.size(), c.links);
    EXPECT_EQ(listing().size(), c.kept_program ? 1u : 0u);
    for (uint16_t s : linked) {
      const Segment block = machine.segment(s);
      // The block's first word is its size in paragraphs. It holds 256 bytes and then the image
      // rounded up to 16: 40 takes 48 and 100 takes 112.
      EXPECT_EQ(block.word(0) * 16u - 256u, s == linked[0] ? 40u + 8u : 100u + 12u);
      EXPECT_EQ(block.byte(256 + 2), 'Q');
      // Linked blocks belong to the test from here on. Freeing them lets the comparison below show
      // that failed loads left no block behind either.
      dos().memory().free(s);
    }
    EXPECT_EQ(dos().memory().largest_free(), free_before);
  }
}

TEST_F(SaveFileTest, ExternalAreaGoesToANewBlockAndLeavesTheProgram) {
  type("10 proc p closed");
  type("20 print \"in p\"");
  type("30 endproc p");
  save("P.EXT");
  clear_program(ctx);
  type("10 print 1");
  const std::vector<uint8_t> before = area();
  const uint16_t free_before = dos().memory().largest_free();
  uint16_t handle = 0;
  ASSERT_EQ(dos().open("P.EXT", 0, handle), 0);
  const ExternalArea a = read_external_area(ctx, dos(), handle);
  dos().close(handle);
  EXPECT_EQ(area(), before);
  const std::vector<uint8_t> f = read_file("P.EXT");
  const uint16_t n = uint16_t(f[30] | f[31] << 8);
  // The block needs 876 bytes in front of the area, the area itself and one more paragraph; top
  // marks the start of that last paragraph.
  EXPECT_GE(a.paragraphs * 16u, 876u + n + 16u);
  EXPECT_EQ(a.top, (a.paragraphs - 1) * 16);
  const Segment block = machine.segment(a.segment);
  EXPECT_TRUE(std::equal(f.begin() + 32, f.begin() + 32 + (a.name_end - 876), block.bytes(876)));
  dos().memory().free(a.segment);
  // A damaged file leaves no block behind.
  std::vector<uint8_t> bad = f;
  bad[40] ^= 1;
  write_file("B.EXT", bad);
  ASSERT_EQ(dos().open("B.EXT", 0, handle), 0);
  uint8_t error = 0;
  try {
    read_external_area(ctx, dos(), handle);
  } catch (const Failure& e) {
    error = e.number;
  }
  dos().close(handle);
  EXPECT_EQ(error, 16);
  EXPECT_EQ(dos().memory().largest_free(), free_before);
  EXPECT_EQ(area(), before);
}

// The safe replacement: a failed write leaves the old file as it was and
// no temporary behind.
TEST_F(SaveFileTest, AShortWriteKeepsTheOldFileAndLeavesNoTemporary) {
  write_file("T.QLM", kPrintHi);
  for (int i = 0; i < 40; ++i) type(std::to_string(10 * (i + 1)) + " print \"a long line of text\"");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Lowers the soft limit alone, because an ordinary process may raise it again up to the hard
  // limit. Forty lines of text take far more than 200 bytes, so the write must fail part way.
  small.rlim_cur = 200;
  // Going over the file size limit raises SIGXFSZ, which would end the test process; when it is
  // ignored, the write returns an error instead.
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  uint8_t error = 0;
  {
    SafeReplace file;
    uint16_t handle = 0;
    ASSERT_EQ(file.create(dos(), "T.QLM", handle), 0);
    try {
      write_save_file(ctx, dos(), handle);
      file.commit(dos());
    } catch (const Failure& f) {
      error = f.number;
      file.abandon(dos());
    }
  }
  // Restored before the checks, so that later writes by the test process are not cut off as well.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, 224);
  EXPECT_EQ(read_file("T.QLM"), kPrintHi);
  EXPECT_EQ(files(), std::vector<std::string>{"T.QLM"});
}

TEST_F(SaveFileTest, ReplacingKeepsPermissionsFollowsLinksAndRefusesAsACreateWould) {
  type("10 print \"hi\"");
  write_file("old.qlm", std::string("old"));
  ASSERT_EQ(chmod("old.qlm", 0640), 0);
  ASSERT_EQ(symlink("old.qlm", "LINK.QLM"), 0);
  save("LINK.QLM");
  struct stat st;
  // lstat looks at the link itself. It must still be a link, with the new contents in its target;
  // a plain rename onto the name would have replaced the link.
  ASSERT_EQ(lstat("LINK.QLM", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file("old.qlm"), print_hi_as_saved());
  ASSERT_EQ(stat("old.qlm", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(files(), (std::vector<std::string>{"LINK.QLM", "old.qlm"}));

  SafeReplace file;
  uint16_t handle = 0;
  EXPECT_EQ(file.create(dos(), "NOSUCH\\T.QLM", handle), dos_error::kPathNotFound);
  ASSERT_EQ(mkdir("D.QLM", 0755), 0);
  EXPECT_EQ(file.create(dos(), "D.QLM", handle), dos_error::kAccessDenied);
  write_file("RO.QLM", std::string("ro"));
  ASSERT_EQ(chmod("RO.QLM", 0444), 0);
  // Renaming over a read-only file needs write permission for the directory, not the file, so the
  // refusal has to come from a test of its own.
  EXPECT_EQ(file.create(dos(), "RO.QLM", handle), dos_error::kAccessDenied);
  // Devices are written directly.
  ASSERT_EQ(file.create(dos(), "NUL", handle), 0);
  // A device has no old contents to protect, so no temporary is made and the commit has nothing to
  // move.
  EXPECT_TRUE(file.temporary().empty());
  EXPECT_EQ(file.commit(dos()), 0);
}

}  // namespace
}  // namespace quelm::testing
