// A program segment, a workspace and DOS services in a fresh directory of
// their own, with the built-in tables, for the tests of program files and
// the housekeeping commands. Lines are entered through the tokenizer.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/failure.h"
#include "errors/messages.h"
#include "front/keywords.h"
#include "front/lister.h"
#include "front/tokenizer.h"

namespace quelm::testing {

class ProgramFilesFixture : public ::testing::Test {
 protected:
  static constexpr uint16_t kImageSegment = 0x0800;
  // Segment numbers count 16-byte paragraphs. The program, the workspace and the arena are 0x1000
  // paragraphs or 64 KB apart, so a full program segment of 4096 paragraphs ends just where the
  // workspace begins.
  static constexpr uint16_t kProgramSegment = 0x1000;
  static constexpr uint16_t kWorkSegment = 0x2000;
  static constexpr uint16_t kArenaStart = 0x3000;

  Machine machine;
  // A pointer, so that it can be built after the change of directory and destroyed before the
  // directory is removed.
  std::unique_ptr<Dos> dos_;
  Context ctx;
  std::string dir;
  std::string old_dir;

  Dos& dos() { return *dos_; }

  void SetUp() override { set_up(4096); }
  // Takes the program segment's size so that a derived fixture can ask for another one. A failed
  // ASSERT returns from here with the remaining steps undone.
  void set_up(uint16_t program_paragraphs) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir = cwd;
    // mkdtemp replaces the six X in place, so the string holds the real directory name afterwards.
    std::string pattern = ::testing::TempDir() + "quelm-progfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    dos_ = std::make_unique<Dos>(machine);
    dos_->memory().reset(kArenaStart);
    ctx.machine = &machine;
    ctx.program = machine.segment(kProgramSegment);
    ctx.work = machine.segment(kWorkSegment);
    initialize_workspace(ctx, program_paragraphs, 4096);
    Segment image = machine.segment(kImageSegment);
    const auto keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(0));
    const auto messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x500));
    // The keyword offset 0 and the message offset 0x500 given to bind_tables must match the places
    // the two tables were copied to.
    ctx.work.set_word(ws::kKeywordTable, 0);
    bind_tables(TableSpace{image, ctx.work, 0x500});
  }
  void TearDown() override {
    dos_.reset();
    // The process has to leave the directory before it is deleted; the DOS services are already
    // gone by then.
    if (chdir(old_dir.c_str()) != 0) ADD_FAILURE() << "chdir back";
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cleanup";
  }

  // Enters a line as typed; program lines are stored.
  void type(const std::string& text) {
    std::vector<uint8_t> t(text.begin(), text.end());
    t.push_back(13);
    // The length leaves out the carriage return, although the buffer holds it behind the text.
    const LineResult r = tokenize_line(ctx, t.data(), text.size(), 0);
    ASSERT_EQ(r.kind, LineKind::kProgramLine) << text;
    ASSERT_EQ(store_line(ctx), StoreResult::kDone);
  }

  // The program area and name table as they stand.
  std::vector<uint8_t> area() const {
    const uint8_t* p = ctx.program.bytes(prog::kProgramArea);
    return std::vector<uint8_t>(p, p + (name_table_end(ctx) - prog::kProgramArea));
  }

  // Every line listed, "nnnn text" each.
  std::vector<std::string> listing() {
    Lister lister(ctx);
    std::vector<std::string> lines;
    for (uint16_t r = prog::kProgramArea; !is_end_record(ctx.program, r); r = next_record(ctx.program, r)) {
      auto text = lister.list_line(r);
      char number[8];
      std::snprintf(number, sizeof number, "%04u ", line_number(ctx.program, r));
      lines.push_back(number + std::string(text.begin(), text.end()));
    }
    return lines;
  }

  // A file that can't be opened gives an empty vector, not a test failure, so a comparison with
  // expected bytes is what reveals it.
  static std::vector<uint8_t> read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  static void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static void write_file(const std::string& name, const std::string& text) {
    write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The names in the directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    // readdir promises no order, so without the sort a comparison of lists could fail by chance.
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace quelm::testing
