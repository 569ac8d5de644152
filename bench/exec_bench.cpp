// Speed of the dispatch loop: a program of 2000 lines alternating
// a:=b*c+d-e and f:=a-c*d+e, run from its first line start to the end
// record again and again, integer and real; beside it the same statements
// in Lua 5.4 (globals, and locals for information) and CPython 3.
//
//   exec_bench [rounds per batch (100)]
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peer_figure.h"
#include "core/build_config.h"
#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "env/console.h"
#include "env/dos/dos.h"
#include "exec/dispatch.h"
#include "exec/tests/world.h"

#ifndef QUELM_BENCH_DIR
#define QUELM_BENCH_DIR "bench"
#endif

namespace quelm {
namespace {

constexpr int kLines = 2000;
constexpr int kOperationsPerLine = 3;

struct Machine2 {
  Machine machine;
  Dos dos{machine};
  Context ctx;
  StreamConsole console{2};  // a report would show on standard error
  uint8_t exit_code = 0;

  Machine2() { testing::bind_world(machine, dos, ctx, console, exit_code, true); }

  void put_record(uint16_t at, uint16_t number, const std::vector<uint8_t>& codes) {
    ctx.program.set_word(at, number);
    ctx.program.set_byte(uint16_t(at + 2), uint8_t(3 + codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) ctx.program.set_byte(uint16_t(at + 3 + i), codes[i]);
  }
  void immediate(const std::vector<uint8_t>& codes) {
    put_record(prog::kLineRecordBuffer, 0, codes);
    const uint16_t ret = uint16_t(prog::kLineRecordBuffer + 3 + codes.size());
    const uint8_t return_record[5] = {0, 0, 5, 1, 0};
    for (int i = 0; i < 5; ++i) ctx.program.set_byte(uint16_t(ret + i), return_record[i]);
    execute_immediate();
  }
  std::vector<uint8_t> name(const char* n) {
    const uint16_t r = find_or_add_name(ctx, n).ref;
    return {uint8_t(r), uint8_t(r >> 8)};
  }

  // The program; `integer` picks the integer codes.
  void build(bool integer) {
    const uint8_t value = integer ? code::kVariableI : code::kVariableR;
    const uint8_t mul = integer ? code::kMultiplyI : code::kMultiplyR;
    const uint8_t add = integer ? code::kAddI : code::kAddR;
    const uint8_t sub = integer ? code::kSubtractI : code::kSubtractR;
    const uint8_t assign = integer ? code::kAssignVariableI : code::kAssignVariableR;
    auto v = [&](std::vector<uint8_t>& c, const char* n) {
      c.push_back(value);
      const auto r = name(n);
      c.insert(c.end(), r.begin(), r.end());
    };
    for (int i = 1; i <= kLines; ++i) {
      std::vector<uint8_t> c;
      if (i % 2 == 1) {  // a:=b*c+d-e
        v(c, "b"), v(c, "c"), c.push_back(mul), v(c, "d"), c.push_back(add), v(c, "e"), c.push_back(sub);
        c.push_back(assign);
        const auto r = name("a");
        c.insert(c.end(), r.begin(), r.end());
      } else {  // f:=a-c*d+e
        v(c, "a"), v(c, "c"), v(c, "d"), c.push_back(mul), c.push_back(sub), v(c, "e"), c.push_back(add);
        c.push_back(assign);
        const auto r = name("f");
        c.insert(c.end(), r.begin(), r.end());
      }
      put_record(prog::kLineRecordBuffer, uint16_t(i), c);
      if (store_line(ctx) != StoreResult::kDone) std::abort();
    }
    // The scan (an empty variable area), then the values.
    immediate({code::kExtended, ext::kScan});
    const char* names[] = {"b", "c", "d", "e"};
    const double reals[] = {3.5, 4.25, 5.5, 6.75};
    for (int k = 0; k < 4; ++k) {
      std::vector<uint8_t> c;
      if (integer) {
        c = {code::kPushInt8, uint8_t(3 + k), code::kAssignVariableI};
      } else {
        c = {code::kPushReal};
        uint8_t raw[8];
        std::memcpy(raw, &reals[k], 8);
        c.insert(c.end(), raw, raw + 8);
        c.push_back(code::kAssignVariableR);
      }
      const auto r = name(names[k]);
      c.insert(c.end(), r.begin(), r.end());
      immediate(c);
    }
  }

  // One round: from the first line start to the end record, as CON resumes
  // a run stopped in front of the first line.
  void round() {
    Segment w = ctx.work;
    w.set_word(ws::kContinuePosition, prog::kProgramArea + 3);
    w.set_word(ws::kContinueLineEnd, uint16_t(prog::kProgramArea + ctx.program.byte(prog::kProgramArea + 2)));
    w.set_word(ws::kContinueFrame, 0);
    w.set_byte(ws::kStatus, 0);
    immediate({code::kExtended, ext::kCon});
  }
};

// The best of many short batches, so that a busy machine disturbs the
// figure less.
constexpr int kBatches = 20;

double quelm_ns(bool integer, int rounds) {
  Machine2 m;
  m.build(integer);
  m.round();
  double best = 0;
  for (int b = 0; b < kBatches; ++b) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) m.round();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    if (b == 0 || ns < best) best = ns;
  }
  if (m.exit_code != 0) std::exit(2);
  return best / (double(rounds) * kLines * kOperationsPerLine);
}


}  // namespace
}  // namespace quelm

int main(int argc, char** argv) {
  using namespace quelm;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
  // QUELM and the peers (children inherit it) on the one processor this
  // started on: their figures are comparable even when processors differ
  // in load.
  cpu_set_t here;
  CPU_ZERO(&here);
  CPU_SET(sched_getcpu(), &here);
  sched_setaffinity(0, sizeof here, &here);
  const std::string dir = QUELM_BENCH_DIR;
  const char* build = kCoprocessor ? "quelm87" : "quelm";
  std::printf("| %-8s | %-7s | QUELM ns/op | Lua 5.4 ns/op | Lua/QUELM | CPython ns/op | CPython/QUELM | Lua locals ns/op |\n",
              "build", "type");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (bool integer : {true, false}) {
    const char* kind = integer ? "integer" : "real";
    const double q = quelm_ns(integer, rounds);
    const double lua = peer_figure(std::string(kPeerLua) + " '" + dir + "/exec_bench.lua' global " + kind);
    const double py = peer_figure(std::string(kPeerPython) + " '" + dir + "/exec_bench.py' " + kind);
    const double lua_local = peer_figure(std::string(kPeerLua) + " '" + dir + "/exec_bench.lua' local " + kind);
    auto cell = [](double v) {
      char s[32];
      if (v < 0) std::snprintf(s, sizeof s, "-");
      else std::snprintf(s, sizeof s, "%.2f", v);
      return std::string(s);
    };
    std::printf("| %-8s | %-7s | %s | %s | %s | %s | %s | %s |\n", build, kind, cell(q).c_str(), cell(lua).c_str(),
                cell(lua > 0 ? lua / q : -1).c_str(), cell(py).c_str(), cell(py > 0 ? py / q : -1).c_str(),
                cell(lua_local).c_str());
  }
  std::printf("\nTarget: Lua/QUELM at least 1, CPython/QUELM at least 5.\n");
  return 0;
}
