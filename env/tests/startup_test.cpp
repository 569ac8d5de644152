/*
 * Checks start-up from the division of free memory to the exit code. The plain tests call the
 * memory, message and break functions directly; the StartupRun tests pass a command tail and an
 * environment to run(), then compare the exit code, the text written to handle 1 and the settings
 * left in startup_. Hooks take the place of the later layers and record what they see through
 * static or namespace-level pointers, since they capture nothing. The case maps and the break
 * attachment outlive a test, so the tests that touch them reset them at the end.
 */
#include "env/startup.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "env/break_handler.h"
#include "env/tests/startup_fixture.h"
#include "errors/messages.h"
#include "front/keywords.h"
#include "front/letter_case.h"

namespace quelm {
namespace {

// The split keeps 100 paragraphs back and needs at least 256 for the block: 355 leaves 255 and
// fails, 356 just fits. A request that fits is granted as it stands, with dsize for the program
// segment and psize for the workspace. Otherwise the available paragraphs are halved: 0x2063 is
// 8291, less 100 is 8191, which gives 4095 and 4096.
TEST(SplitMemory, MinimumKeptParagraphsAndHalving) {
  struct Case {
    uint16_t largest, dsize, psize;
    bool fits;
    SegmentSplit split;
  } cases[] = {
      {355, 128, 128, false, {}},
      {356, 128, 128, true, {256, 128, 128}},
      {356, 0x1000, 0x1000, true, {256, 128, 128}},
      {357, 0x1000, 0x1000, true, {257, 128, 129}},  // the program segment gets the smaller half
      {0x2100, 0x1000, 0x1000, true, {0x2000, 0x1000, 0x1000}},
      {0x2063, 0x1000, 0x1000, true, {0x1FFF, 0x0FFF, 0x1000}},
      {0x2064, 0x1000, 0x0800, true, {0x1800, 0x1000, 0x0800}},
      {0xFFFF, 0x1000, 0x1000, true, {0x2000, 0x1000, 0x1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    std::optional<SegmentSplit> s = split_memory(c.largest, c.dsize, c.psize);
    ASSERT_EQ(s.has_value(), c.fits);
    if (!s) continue;
    EXPECT_EQ(s->block, c.split.block);
    EXPECT_EQ(s->program, c.split.program);
    EXPECT_EQ(s->workspace, c.split.workspace);
  }
}

TEST(AllocateSegments, TopsAndInitialWorkspace) {
  Machine m;
  MemoryArena arena(m);
  // The range is 1001 paragraphs, one of which is the block's header; that is why the program
  // segment starts at 0x1001.
  arena.reset(0x1000, 0x1000 + 1 + 1000);  // 1000 paragraphs free: 900 available, halved
  Context ctx;
  ASSERT_TRUE(allocate_segments(m, arena, 0x1000, 0x1000, ctx));
  EXPECT_EQ(ctx.program.number(), 0x1001);
  EXPECT_EQ(ctx.work.number(), 0x1001 + 450);
  Segment w = ctx.work;
  // Each top lies one paragraph below the end of its 450-paragraph segment: 449 * 16 = 7184.
  EXPECT_EQ(w.word(ws::kProgramTop), (450 - 1) * 16);
  EXPECT_EQ(w.word(ws::kWorkspaceTop), (450 - 1) * 16);
  EXPECT_EQ(arena.largest_free(), 100 - 1);  // the kept paragraphs, less their header

  // An empty program consists of its end record alone, so the name table starts right behind it,
  // and an empty table takes one byte.
  const uint16_t names = prog::kProgramArea + prog::kEndRecordLength;
  EXPECT_EQ(w.word(ws::kNameTableStart), names);
  EXPECT_EQ(w.word(ws::kNameTableEnd), names + 1);
  EXPECT_EQ(w.word(ws::kOperandStackBase), ws::kStackAreaStart);
  EXPECT_EQ(w.word(ws::kVariableBottom), w.word(ws::kWorkspaceTop));
  EXPECT_EQ(w.word(ws::kScopeHigh), w.word(ws::kWorkspaceTop));
  EXPECT_EQ(w.byte(ws::kMode), ws::kModeCommand);
  EXPECT_EQ(w.byte(ws::kStatus), ws::kStatusModified | ws::kStatusCannotContinue);
  EXPECT_EQ(w.byte(ws::kZoneWidth), 1);
  EXPECT_EQ(w.word(ws::kDigits), 15);
  EXPECT_EQ(w.dword(ws::kRandomSeed), 100001u);
  for (uint16_t zero : {ws::kPendingError, ws::kRunFlags, ws::kCurrentFrame, ws::kScopeLow, ws::kSavedBindings,
                        ws::kExternalChain, ws::kEventProcedure, ws::kExternalLoad, ws::kSourceProtected,
                        ws::kSetexec, ws::kDataStart, ws::kDataPointer, ws::kContinuePosition})
    EXPECT_EQ(w.byte(zero), 0) << zero;
  const uint8_t end_record[] = {0x10, 0x27, 0x00, 0x01, 0x02, 0x00};
  for (uint16_t i = 0; i < sizeof end_record; ++i)
    EXPECT_EQ(ctx.program.byte(uint16_t(prog::kProgramArea + i)), end_record[i]);

  Context none;
  // 355 free paragraphs are one short of the minimum, so the allocation must be refused.
  arena.reset(0x1000, 0x1000 + 1 + 355);
  EXPECT_FALSE(allocate_segments(m, arena, 128, 128, none));
}

TEST(Messages, LinesEndInCrLfAndBlankLinesInLf) {
  EXPECT_EQ(message_lines({"a", "", "b"}), "a\r\n\nb\r\n");
  EXPECT_EQ(banner_text().find("Version 2.20\r\n") != std::string::npos, true);
}

const std::string kBanner = banner_text();
// The double LF is the blank line, which ends in a lone LF as message_lines() writes it.
const std::string kUsage =
    "Invalid parameter list. The syntax is\r\n\n"
    "  QUELM[87] [prg] [<stdin] [[>]>stdout] [,[dsize][,[psize]]] [(pars)]\r\n";

TEST_F(StartupRun, MessagesAndExitCodes) {
  // Empty files are enough here: no load_packages hook is set to read GOOD.PKG, and the two ANY
  // files appear only in the row where the handles run out.
  make_file("GOOD.PKG", std::span<const uint8_t>());
  make_file("ANY.MSG", std::span<const uint8_t>());
  make_file("ANY.KW", std::span<const uint8_t>());
  std::string nineteen, twenty;
  // Nineteen names are the longest package list accepted and twenty are refused. Nineteen packages
  // plus a message and a keyword file fail for another reason, the lack of handles.
  for (int i = 0; i < 19; ++i) nineteen += "GOOD ";
  twenty = nineteen + "GOOD";
  // The rows pair a limit with its neighbour where they can. QUELMMEM=5 gives 5 * 64 = 320
  // paragraphs, below the 356 that the split needs, while 6 gives 384. A size of 70000, too large
  // for 16 bits, must get the range message too. QUELMINIT goes through the same syntax check as
  // the command tail.
  struct Case {
    std::string tail;
    std::vector<std::string> env;
    int exit_code;
    std::string output;
  } cases[] = {
      {"", {}, 0, kBanner},
      {"%", {}, 2, kBanner},
      {"(%)", {}, 2, kBanner},
      {",,32", {}, 0, kBanner},
      {",1", {}, 2, "PSIZE and DSIZE must be in the range 2-64\r\n"},
      {",65", {}, 2, "PSIZE and DSIZE must be in the range 2-64\r\n"},
      {",70000", {}, 2, "PSIZE and DSIZE must be in the range 2-64\r\n"},
      {"(A) ", {}, 2, kUsage},
      {"", {"QUELMINIT=(x"}, 2, kUsage},
      {"", {"QUELMINIT=%"}, 2, kBanner},
      {"", {"QUELMMSG=nosuchfile"}, 2, "Invalid QUELMMSG specification\r\n"},
      {"", {"QUELMKW=nosuchfile"}, 2, "Invalid QUELMKW specification\r\n"},
      {"", {"QUELMPKG=GOOD nosuchfile"}, 2, "Invalid QUELMPKG specification\r\n"},
      {"", {"QUELMPKG=" + twenty}, 2, "Invalid QUELMPKG specification\r\n"},
      {"", {"QUELMPKG=GOOD,GOOD.PKG"}, 0, kBanner},
      {"", {"QUELMPKG=" + nineteen}, 0, kBanner},
      {"", {"QUELMPKG=" + nineteen, "QUELMMSG=ANY", "QUELMKW=ANY"}, 2,
       "Too few handles to load files.\r\nIncrease FILES in CONFIG.SYS.\r\n"},
      {"", {"QUELMMEM=5"}, 2, "Insufficient memory to run QUELM\r\n"},
      {"", {"QUELMMEM=6"}, 0, kBanner},
      {"", {"QUELMMSG=", "QUELMKW="}, 0, kBanner},  // empty values count as absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail + (c.env.empty() ? "" : " with " + c.env[0]));
    // Handle 1 stays open across the runs of a test, so the text of the previous row has to be
    // removed first.
    clear_output();
    EXPECT_EQ(run(c.tail, c.env), c.exit_code);
    EXPECT_EQ(output(), c.output);
    EXPECT_EQ(open_handles(), 0);  // every file start-up opened is closed again
  }
}

TEST_F(StartupRun, TablesFromFilesReplaceTheBuiltInOnes) {
  std::span<const uint8_t> messages = builtin_message_table();
  std::vector<uint8_t> changed(messages.begin(), messages.end());
  make_file("MINE.MSG", changed);
  std::span<const uint8_t> keywords = builtin_keyword_table();
  // The lower-case file name must be found for the value MINE, to which start-up adds the
  // extension.
  make_file("mine.kw", keywords);
  // The leading blank and comma are skipped, and the name ends at the next blank.
  EXPECT_EQ(run("", {"QUELMMSG= ,MINE ignored", "QUELMKW=MINE"}), 0);  // the first name of the value
  const StartupSettings& s = startup_->settings();
  EXPECT_EQ(s.message_size, messages.size());
  EXPECT_EQ(s.keyword_size, keywords.size());
  EXPECT_EQ(s.table_space, messages.size() + keywords.size());
  // The keyword file lies directly behind the message table.
  EXPECT_EQ(startup_->context().work.word(ws::kKeywordTable), load_image::kMessageTableOffset + messages.size());

  // A file that is no table is refused.
  const uint8_t junk[] = {1, 2, 3, 4, 5};
  make_file("JUNK.MSG", junk);
  make_file("JUNK.KW", junk);
  EXPECT_EQ(run("", {"QUELMMSG=JUNK"}), 2);
  EXPECT_EQ(run("", {"QUELMKW=JUNK"}), 2);
  // The output is not cleared between the two runs, so their messages stand next to each other; a
  // banner from the second run would separate them.
  EXPECT_NE(output().find("Invalid QUELMMSG specification\r\nInvalid QUELMKW specification\r\n"), std::string::npos);
}

// The value counts kilobytes of 64 paragraphs. An absent, empty or malformed value gives the
// default of 560, whereas "0" is a valid number and gives 0. A value too large is cut to the upper
// limit, here 37556 paragraphs.
TEST(LoadImage, FreeMemoryFromQuelmmem) {
  struct Case {
    std::optional<std::string_view> value;
    uint16_t paragraphs;
  } cases[] = {
      {std::nullopt, 560 * 64}, {"", 560 * 64},   {"6", 6 * 64},     {"0", 0},
      {"12x", 560 * 64},        {"-5", 560 * 64}, {"100000000000", 0xA000 - 0x70 - 0x0C10 - 201 - 3},
  };
  for (const Case& c : cases) EXPECT_EQ(load_image::free_paragraphs(c.value), c.paragraphs) << c.value.value_or("-");
}

TEST_F(StartupRun, SmallMemoryHalvesAndRecordsTheFreeMemory) {
  // 284 paragraphs cannot hold the default sizes, so each segment gets 142 and its top is 141 * 16
  // = 2256.
  ASSERT_EQ(run("", {"QUELMMEM=6"}), 0);  // 384 paragraphs free: 284 available
  const StartupSettings& s = startup_->settings();
  Segment w = startup_->context().work;
  EXPECT_EQ(w.word(ws::kProgramTop), (142 - 1) * 16);
  EXPECT_EQ(w.word(ws::kWorkspaceTop), (142 - 1) * 16);
  EXPECT_EQ(startup_->context().work.number(), startup_->context().program.number() + 142);
  EXPECT_EQ(s.free_at_start, 100 - 1);

  // 64 KB are 4096 paragraphs. The requested 2 KB and 3 KB take 320, and one more goes to the
  // header of the free block, which leaves 3775.
  ASSERT_EQ(run(",2,3", {"QUELMMEM=64"}), 0);
  // Fetched again because run() has replaced startup_; the reference s from the first run is no
  // longer valid.
  w = startup_->context().work;
  EXPECT_EQ(w.word(ws::kProgramTop), 2048 - 16);
  EXPECT_EQ(w.word(ws::kWorkspaceTop), 3072 - 16);
  EXPECT_EQ(startup_->settings().free_at_start, 64 * 64 - 5 * 64 - 1);
}

// The order in which start-up calls the later layers, and what they see.
std::string* trace = nullptr;

TEST_F(StartupRun, HooksRunInTheOrderOfTheSteps) {
  std::string calls;
  trace = &calls;
  hooks_.screen_start = [](Startup&) { *trace += "screen "; };
  hooks_.screen_mode = [](Startup&) { *trace += "mode "; };
  hooks_.keyboard_start = [](Startup&) { *trace += "keyboard "; };
  // Records 1 if the first package file is already open when the hook is called.
  hooks_.load_packages = [](Startup& s) {
    *trace += "load:" + std::to_string(s.settings().package_handles[0] != 0) + " ";
    return true;
  };
  hooks_.package_event = [](Startup&, uint8_t e) { *trace += "event" + std::to_string(e) + " "; };
  hooks_.clear_as_new = [](Startup&) { *trace += "new "; };
  hooks_.record_colours = [](Startup&) { *trace += "colours "; };
  hooks_.clear_screen = [](Startup&) { *trace += "cls "; };
  hooks_.run_program = [](Startup& s, const std::string& file) {
    *trace += "run:" + file + ":" + std::to_string(s.settings().exit_code) + " ";
    // The command loop must still see 0 after this, so the exit code of an initial program is
    // dropped. Without a command loop, as in the PROG run below, the 7 becomes the result of
    // run().
    s.settings().exit_code = 7;
  };
  hooks_.command_loop = [](Startup& s) {
    *trace += "loop:" + std::to_string(s.settings().exit_code) + " ";
    s.settings().exit_code = 5;  // as a program may set it
  };
  hooks_.discard_packages = [](Startup&) { *trace += "discard "; };
  hooks_.restore_screen = [](Startup&) { *trace += "restore"; };
  make_file("P.PKG", std::span<const uint8_t>());

  EXPECT_EQ(run("", {"QUELMPKG=P", "QUELMINIT=INIT."}), 5);
  // The initial program runs before the command loop, with the colours recorded again after it.
  // Event 8 comes before the packages are discarded, and the screen is restored last.
  EXPECT_EQ(calls,
            "screen mode keyboard load:1 event0 new colours cls run:INIT.:0 colours event11 event12 loop:0 "
            "event8 discard restore");
  EXPECT_EQ(output(), kBanner);

  calls.clear();
  EXPECT_EQ(run("PROG", {}), 7);  // no banner for a program from the command line
  // A program from the command line replaces the command loop: the screen is not cleared and
  // events 11 and 12 do not occur. With no QUELMPKG nothing is loaded, yet discard_packages is
  // still called.
  EXPECT_EQ(calls, "screen mode keyboard event0 new colours run:PROG.QLM:0 event8 discard restore");

  calls.clear();
  EXPECT_EQ(run("%", {}), 2);
  // Even this early exit gives the screen back once screen_start has run.
  EXPECT_EQ(calls, "screen restore");

  hooks_.load_packages = [](Startup&) { return false; };
  EXPECT_EQ(run("", {"QUELMPKG=P"}), 2);
  EXPECT_NE(output().find("Package too large or illegal format\r\n"), std::string::npos);
  // calls is about to go out of scope, so no pointer to it may remain.
  trace = nullptr;
}

TEST_F(StartupRun, NationalTablesFromTheCountryBeforeTheCommandLoop) {
  // The case maps are shared by the whole process; the reset removes what an earlier run may have
  // set.
  reset_case_maps();
  static uint8_t seen[2];
  hooks_.command_loop = [](Startup&) {
    // Read inside the hook, because the tables must be in place by the time the command loop
    // starts.
    seen[0] = to_upper(0x9B);
    seen[1] = to_lower(0x8E);
  };
  ASSERT_EQ(run(""), 0);
  EXPECT_EQ(seen[0], 0x9B);  // code page 437: a cent sign, no letter
  EXPECT_EQ(seen[1], 0x84);  // A umlaut to a umlaut
  reset_case_maps();
}

std::string* loaded = nullptr;

TEST_F(StartupRun, ProgramFileNamesAndInitSizes) {
  std::string file;
  loaded = &file;
  hooks_.run_program = [](Startup&, const std::string& name) { *loaded = name; };
  // .QLM is added when the last path component has no dot. "PROG." therefore stays as it is, while
  // the dot in "A.B\C" belongs to the directory and does not count. Switches and the text in
  // parentheses are not part of the name.
  const std::pair<const char*, const char*> names[] = {
      {"PROG", "PROG.QLM"}, {"PROG.", "PROG."}, {"A.B\\C", "A.B\\C.QLM"}, {"/B prog/n (x)", "prog.QLM"}};
  for (auto [tail, name] : names) {
    file.clear();
    EXPECT_EQ(run(tail), 0) << tail;
    EXPECT_EQ(file, name);
  }
  loaded = nullptr;

  // Drops the run_program hook, which would write through the null loaded.
  hooks_ = {};
  // Only psize is given, so the workspace gets 20 KB and the program segment keeps its default of
  // 64 KB.
  ASSERT_EQ(run("", {"QUELMINIT=,,20"}), 0);
  EXPECT_EQ(startup_->settings().psize, 20 * 64);
  EXPECT_FALSE(startup_->settings().init_program_name);
  EXPECT_EQ(startup_->context().work.word(ws::kWorkspaceTop), 20 * 1024 - 16);
  EXPECT_EQ(startup_->context().work.word(ws::kProgramTop), 64 * 1024 - 16);
}

// With no run_program hook set, a program name ends in this message and exit code 2, without the
// banner.
TEST_F(StartupRun, ProgramWithoutProgramFilesReportsAndExitsWithTwo) {
  EXPECT_EQ(run("PROG ,8", {}), 2);
  EXPECT_EQ(output(), "Not implemented\r\n");
}

TEST_F(StartupRun, VectorsBreakCheckingAndCommandTail) {
  // Marker values: start-up must replace them while it runs and put them back before run()
  // returns.
  dos_->set_vector(0x1B, 0x11112222);
  dos_->set_vector(0x24, 0x33334444);
  std::vector<uint32_t> seen;
  static std::vector<uint32_t>* vectors;
  vectors = &seen;
  // The vectors are read here because they are already restored when run() returns. 0x1B and 0x23
  // must share one handler.
  hooks_.command_loop = [](Startup& s) {
    vectors->push_back(s.dos().get_vector(0x1B));
    vectors->push_back(s.dos().get_vector(0x23));
    vectors->push_back(s.dos().get_vector(0x24));
    vectors->push_back(s.dos().break_checking());
    // The PSP holds the tail and the environment for the parts that read them.
    Segment psp = s.machine().segment(s.settings().psp_segment);
    // The tail's length is the byte at 0x80, its text starts at 0x81 and a carriage return
    // follows. The word at 0x2C is the segment of the environment, whose strings end in a zero
    // byte.
    std::string tail(reinterpret_cast<const char*>(psp.bytes(0x81)), psp.byte(0x80));
    vectors->push_back(tail == ",,16 (x)" && psp.byte(uint16_t(0x81 + tail.size())) == '\r');
    Segment env = s.machine().segment(psp.word(0x2C));
    vectors->push_back(std::string(reinterpret_cast<const char*>(env.bytes(0))) == "A=1");
  };
  // The settings combine both sources: psize and the parameter text come from the tail, the switch
  // from QUELMINIT.
  ASSERT_EQ(run(",,16 (x)", {"A=1", "QUELMINIT=/N"}), 0);
  // Stops here if the hook did not run, before seen is indexed.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(seen[0], 0x11112222u);
  EXPECT_NE(seen[2], 0x33334444u);
  EXPECT_EQ(seen[3], 0u);
  EXPECT_EQ(seen[4], 1u);
  EXPECT_EQ(seen[5], 1u);
  EXPECT_EQ(dos_->get_vector(0x1B), 0x11112222u);
  EXPECT_EQ(dos_->get_vector(0x24), 0x33334444u);
  EXPECT_TRUE(dos_->break_checking());
  EXPECT_EQ(startup_->settings().switch_byte, 0x01);
  EXPECT_EQ(startup_->settings().parameter_text, "x");
  EXPECT_EQ(startup_->settings().psize, 16 * 64);
}

// The break flag is held back only when the program is running and kStatusTrapEscOff is set; in
// immediate mode that bit has no such effect. kStatusBreakPressed is added in all four cases, next
// to the bits already there.
TEST(BreakHandler, FlagsUnlessTrappedWhileRunning) {
  Machine m;
  Segment w = m.segment(0x2000);
  struct Case {
    uint8_t mode, status;
    uint8_t run_flags, status_after;
  } cases[] = {
      {ws::kModeCommand, 0, ws::kRunBreak, ws::kStatusBreakPressed},
      {ws::kModeRunning, 0, ws::kRunBreak, ws::kStatusBreakPressed},
      {ws::kModeRunning, ws::kStatusTrapEscOff, 0, ws::kStatusTrapEscOff | ws::kStatusBreakPressed},
      {ws::kModeImmediate, ws::kStatusTrapEscOff, ws::kRunBreak, ws::kStatusTrapEscOff | ws::kStatusBreakPressed},
  };
  for (const Case& c : cases) {
    w.set_byte(ws::kMode, c.mode);
    w.set_byte(ws::kStatus, c.status);
    w.set_byte(ws::kRunFlags, 0);
    attach_break_handler(w);
    ctrl_break();
    EXPECT_EQ(w.byte(ws::kRunFlags), c.run_flags) << int(c.mode);
    EXPECT_EQ(w.byte(ws::kStatus), c.status_after) << int(c.mode);
  }
  detach_break_handler();
  // Cleared so that a flag left from the last case cannot pass for an effect of the detached
  // handler.
  w.set_byte(ws::kRunFlags, 0);
  ctrl_break();
  EXPECT_EQ(w.byte(ws::kRunFlags), 0);
}

}  // namespace
}  // namespace quelm
