// Speed of the program files on a program that fills the 64 KB program
// segment: ENTER of its listing, SAVE, LOAD, LIST to a file, and RENUM that
// moves the second half of the program in front of the first. Each row is
// the best of several runs; a time that grew with the square of the size
// would show here as seconds instead of milliseconds.
//
//   program_files_bench [runs]
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/program.h"
#include "env/dos/dos.h"
#include "errors/messages.h"
#include "exec/housekeeping.h"
#include "front/keywords.h"
#include "front/lister.h"
#include "io/safe_replace.h"
#include "io/save_file.h"
#include "io/text_program.h"

namespace {

using namespace quelm;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kImageSegment = 0x0800, kProgramSegment = 0x1000, kWorkSegment = 0x2000, kArena = 0x3000;

struct Bench {
  Machine machine;
  std::unique_ptr<Dos> dos;
  Context ctx;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelm-bench-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::exit(1);
    dos = std::make_unique<Dos>(machine);
    dos->memory().reset(kArena);
    Segment image = machine.segment(kImageSegment);
    const auto keywords = builtin_keyword_table();
    std::copy(keywords.begin(), keywords.end(), image.bytes(0));
    const auto messages = builtin_message_table();
    std::copy(messages.begin(), messages.end(), image.bytes(0x500));
    ctx.machine = &machine;
    ctx.program = machine.segment(kProgramSegment);
    ctx.work = machine.segment(kWorkSegment);
    initialize_workspace(ctx, 4096, 4096);
    ctx.work.set_word(ws::kKeywordTable, 0);
    bind_tables(TableSpace{image, ctx.work, 0x500});
  }

  void enter(const char* name) {
    uint16_t handle = 0;
    if (dos->open(name, 0, handle) != 0) std::exit(1);
    TextLineReader reader(*dos, handle);
    clear_program(ctx);
    try {
      enter_text(ctx, reader, 2, 1, 1, TextEntryHost{});
    } catch (const Failure&) {
      // The segment is full: the program is as large as it gets.
    }
    dos->close(handle);
  }
  void save(const char* name) {
    SafeReplace file;
    uint16_t handle = 0;
    if (file.create(*dos, name, handle) != 0) std::exit(1);
    write_save_file(ctx, *dos, handle);
    if (file.commit(*dos) != 0) std::exit(1);
  }
  void load(const char* name) {
    uint16_t handle = 0;
    if (dos->open(name, 0, handle) != 0) std::exit(1);
    read_save_file(ctx, *dos, handle, true);
    dos->close(handle);
  }
  void list(const char* name) {
    SafeReplace file;
    uint16_t handle = 0;
    if (file.create(*dos, name, handle) != 0) std::exit(1);
    ctx.work.set_byte(ws::kCommandOptions, ws::kCommandNoRange);
    Lister lister(ctx);
    list_to_handle(ctx, lister, *dos, handle);
    if (file.commit(*dos) != 0) std::exit(1);
  }
};

double best_ms(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    setup();
    const auto t0 = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Bench b;
  // The listing of a program longer than the segment holds.
  {
    FILE* f = std::fopen("BIG.LST", "wb");
    for (int n = 1; n <= 9999; ++n)
      std::fprintf(f, "%04d total_%d:=count_%d*2+sin(x)-len(\"text\")\r\n", n, n % 97, n % 89);
    std::fclose(f);
  }
  b.enter("BIG.LST");
  b.save("BIG.QLM");
  const unsigned lines = [&] {
    unsigned n = 0;
    for (uint16_t r = prog::kProgramArea; !is_end_record(b.ctx.program, r); r = next_record(b.ctx.program, r)) ++n;
    return n;
  }();
  const unsigned bytes = name_table_end(b.ctx) - prog::kProgramArea;
  auto nothing = [] {};
  auto fresh = [&] { b.load("BIG.QLM"); };
  std::printf("| operation (%u lines, %u bytes) | best of %d, ms |\n|---|---:|\n", lines, bytes, runs);
  std::printf("| ENTER | %.2f |\n", best_ms(runs, nothing, [&] { b.enter("BIG.LST"); }));
  std::printf("| SAVE | %.2f |\n", best_ms(runs, fresh, [&] { b.save("OUT.QLM"); }));
  std::printf("| LOAD | %.2f |\n", best_ms(runs, nothing, [&] { b.load("BIG.QLM"); }));
  std::printf("| LIST to a file | %.2f |\n", best_ms(runs, fresh, [&] { b.list("OUT.LST"); }));
  const uint16_t half = uint16_t(line_number(b.ctx.program, find_line(b.ctx, 0).record) + lines / 2);
  std::printf("| RENUM of the second half to the front | %.2f |\n", best_ms(runs, fresh, [&] {
                const uint16_t last = uint16_t(lines);
                // Lines 1..half stay; half+1..last go to 1.. after the first
                // half is moved out of the way to the top numbers.
                renumber_range(b.ctx, 1, half, uint32_t(9999 - half + 1), 1);
                renumber_range(b.ctx, uint16_t(half + 1), last, 1, 1);
              }));
  return 0;
}
