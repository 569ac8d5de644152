// Text lines tokenized, scanned and run with a step budget. The input is
// program text (lines separated by line feeds); every line the tokenizer
// accepts is stored, lines of statements that reach outside the machine
// (files, devices, input, the shell) are left out, and the program runs
// through RUN. Every handler is counted: after the budget the break flag
// is set, which the loop notices at the next line start or backward jump,
// so every program ends. What must hold: the run returns, no frame is
// left, and the program area still passes the program-area check.
//
// Counting every handler takes the loop's direct paths out of play (they
// run only while the table holds the handler they stand for). Built with
// QUELM_FUZZ_DIRECT_PATHS (fuzz_run_direct) the tables stay as they are,
// and a watchdog sets the break flag every few milliseconds instead, as
// the break key would.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/check.h"
#include "core/codes.h"
#include "errors/failure.h"
#include "exec/tests/world.h"
#include "front/tokenizer.h"

namespace quelm {
namespace {

testing::World& world() {
  static testing::World w;
  return w;
}

#ifndef QUELM_FUZZ_DIRECT_PATHS
constexpr uint32_t kBudget = 20000;
uint32_t steps = 0;
Handler counted_primary[256];

Regs counted(Regs r) {
  if (++steps == kBudget) interp.work_base[ws::kRunFlags] |= ws::kRunBreak;
  return counted_primary[interp.prog_base[uint16_t(r.pos - 1)]](r);
}

void install_counter() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int c = 0; c < 256; ++c) {
    counted_primary[c] = primary_handlers[c];
    primary_handlers[c] = counted;
  }
}
#endif

// Extended codes that stay inside the machine.
bool allowed_extended(uint8_t c) {
  if (c >= ext::kFirstCommand) return c == ext::kRun || c == ext::kScan;
  switch (c) {
    case ext::kBye: case ext::kGet: case ext::kUnitFunction: case ext::kKey: case ext::kMkdir: case ext::kRmdir:
    case ext::kChdir: case ext::kDirFunction: case ext::kTraceArgument: case ext::kChain: case ext::kUse:
    case ext::kPass: case ext::kUnit: case ext::kTimerSet: case ext::kInkey: case ext::kNew:
      return false;
    default:
      break;
  }
  if (c >= ext::kOpenFile16 && c <= ext::kOpenFile18) return false;
  if (c >= ext::kCreate && c <= ext::kDirName) return false;
  if (c >= ext::kSelect && c <= ext::kModeRandom) return false;
  if (c >= ext::kReadFile && c <= ext::kReadFileEnd) return false;
  if (c >= ext::kWriteFileFirst && c <= ext::kInputLast) return false;
  if (c == ext::kFreeFile) return false;
  return true;
}

bool allowed_record(const Segment& p, uint16_t at) {
  CodeCursor c = record_codes(p, at);
  while (c.pos < c.end) {
    if (p.byte(uint16_t(c.pos)) == code::kExtended && !allowed_extended(p.byte(uint16_t(c.pos + 1)))) return false;
    if (p.byte(uint16_t(c.pos)) == code::kComment) return true;
    next_code(p, c);
  }
  return true;
}

}  // namespace
}  // namespace quelm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  testing::World& w = world();
#ifndef QUELM_FUZZ_DIRECT_PATHS
  install_counter();
#endif
  Context& ctx = w.ctx;
  clear_program(ctx);
  std::vector<uint8_t> line;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') {
      if (line.size() < 300) line.push_back(data[i]);
      continue;
    }
    line.push_back(13);
    const LineResult r = tokenize_line(ctx, line.data(), line.size());
    line.clear();
    if (r.kind != LineKind::kProgramLine || !allowed_record(ctx.program, prog::kLineRecordBuffer)) continue;
    if (store_line(ctx) != StoreResult::kDone) break;
  }
  // RUN as an immediate line.
  const uint16_t at = prog::kLineRecordBuffer;
  const uint8_t run_line[10] = {0, 0, 5, 0x01, ext::kRun, 0, 0, 5, 0x01, 0x00};
  for (int i = 0; i < 10; ++i) ctx.program.set_byte(uint16_t(at + i), run_line[i]);
  ctx.work.set_byte(ws::kRunFlags, 0);
#ifdef QUELM_FUZZ_DIRECT_PATHS
  std::atomic<bool> done{false};
  volatile uint8_t* const flags = interp.work_base + ws::kRunFlags;
  std::thread watchdog([&] {
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!done.load()) *flags = uint8_t(*flags | ws::kRunBreak);
    }
  });
  execute_immediate();
  done.store(true);
  watchdog.join();
#else
  steps = 0;
  execute_immediate();
#endif
  if (ctx.work.word(ws::kCurrentFrame) != 0) __builtin_trap();
  if (!check_program(ctx)) __builtin_trap();
  return 0;
}
