// Speed of the data-file transfers: a million values written and read in
// the binary layout (WRITE FILE / READ FILE) and as text (PRINT FILE /
// INPUT FILE), and a pass over 100,000 random-access records written and
// read back; beside them the same work in CPython 3 and Lua 5.4.
//
//   data_files_bench [values]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/peer_figure.h"
#include "core/build_config.h"
#include "io/tests/data_files_fixture.h"

#ifndef QUELM_BENCH_DIR
#define QUELM_BENCH_DIR "bench"
#endif

namespace quelm::data_files_test {
namespace {

struct Workload {
  const char* name;
  const char* peer;                 // the argument of the peer scripts
  std::vector<std::string> setup;   // run once before the timed program
  std::vector<std::string> program;
  bool records;                     // counts records instead of values
};

// ns per value (or record) of a program run once, the best of three runs.
double quelm_ns(Session& s, const Workload& w, long n) {
  double best = -1;
  for (int run = 0; run < 3; ++run) {
    for (const std::string& l : w.setup) s.type(l);
    s.type("NEW");
    for (const std::string& l : w.program) s.type(l);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string out = s.type("RUN");
    const auto t1 = std::chrono::steady_clock::now();
    if (out.find("Ready") == std::string::npos || out.find("At ") != std::string::npos) {
      std::fprintf(stderr, "%s: %s\n", w.name, out.c_str());
      std::exit(2);
    }
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n);
    if (best < 0 || ns < best) best = ns;
  }
  return best;
}


std::string cell(double v) {
  char s[32];
  if (v < 0) std::snprintf(s, sizeof s, "-");
  else std::snprintf(s, sizeof s, "%.1f", v);
  return s;
}

}  // namespace
}  // namespace quelm::data_files_test

int main(int argc, char** argv) {
  using namespace quelm::data_files_test;
  const long values = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long records = values / 10;
  const std::string v = std::to_string(values), r = std::to_string(records);
  TempDir dir;
  Session s(dir.path());
  const Workload workloads[] = {
      {"WRITE FILE", "write", {},
       {"10 OPEN FILE 1,\"b\",WRITE", "20 x:=1.5", "30 FOR i#:=1 TO " + v + " DO WRITE FILE 1: x", "40 CLOSE"}, false},
      {"READ FILE", "read", {},
       {"10 OPEN FILE 1,\"b\",READ", "20 FOR i#:=1 TO " + v + " DO READ FILE 1: x", "30 CLOSE"}, false},
      {"PRINT FILE", "print", {},
       {"10 OPEN FILE 1,\"t\",WRITE", "20 FOR i#:=1 TO " + v + " DO PRINT FILE 1: i#", "30 CLOSE"}, false},
      {"INPUT FILE", "input", {},
       {"10 OPEN FILE 1,\"t\",READ", "20 FOR i#:=1 TO " + v + " DO INPUT FILE 1: n#", "30 CLOSE"}, false},
      {"random records", "random", {},
       {"10 OPEN FILE 1,\"r\",RANDOM 16", "20 x:=2.5",
        "30 FOR i#:=1 TO " + r + " DO WRITE FILE 1,i#: i#, x", "40 FOR i#:=" + r + " TO 1 STEP -1 DO READ FILE 1,i#: n#, x",
        "50 CLOSE"}, true},
  };
  const std::string bench = QUELM_BENCH_DIR;
  const char* build = quelm::kCoprocessor ? "quelm87" : "quelm";
  std::printf("| %-8s | %-14s | QUELM ns | CPython ns | CPython/QUELM | Lua 5.4 ns | Lua/QUELM |\n", "build", "transfer");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Workload& w : workloads) {
    const long n = w.records ? records : values;
    const double q = quelm_ns(s, w, n);
    const std::string args = std::string(" ") + w.peer + " " + std::to_string(n) + " '" + dir.path() + "'";
    const double py = quelm::peer_figure(std::string(quelm::kPeerPython) + " '" + bench + "/data_files_bench.py'" + args);
    const double lua = quelm::peer_figure(std::string(quelm::kPeerLua) + " '" + bench + "/data_files_bench.lua'" + args);
    std::printf("| %-8s | %-14s | %s | %s | %s | %s | %s |\n", build, w.name, cell(q).c_str(), cell(py).c_str(),
                cell(py > 0 ? py / q : -1).c_str(), cell(lua).c_str(), cell(lua > 0 ? lua / q : -1).c_str());
  }
  std::printf("\nns per value (per record for the random pass: one write and one read).\n");
  return 0;
}
