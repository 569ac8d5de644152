// A comparison program's figure: the number it prints, the best (lowest) of
// three runs, or a negative value when it cannot run.
#pragma once

#include <cstdio>
#include <string>

namespace quelm {

// The comparison interpreters are Debian's packages (scripts/install-bench-
// peers), named by their installed paths: a version manager's shim that
// comes first on PATH would be another build, with a start-up of its own.
inline constexpr const char* kPeerPython = "/usr/bin/python3";
inline constexpr const char* kPeerLua = "/usr/bin/lua5.4";

inline double peer_figure(const std::string& command) {
  double best = -1;
  for (int b = 0; b < 3; ++b) {
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return -1;
    double v = -1;
    if (std::fscanf(p, "%lf", &v) != 1) v = -1;
    if (pclose(p) != 0) return -1;
    if (best < 0 || v < best) best = v;
  }
  return best;
}

}  // namespace quelm
