// Procedure and function calls from generated programs, each run twice: once
// with the handler table as installed, where a call binds arguments written
// as variables or as an integer variable plus or minus a constant and enters
// at its closing code itself, and once with those codes behind wrappers, so
// that every argument and every closing code goes through the loop one code
// at a time. Both runs must give the same output,
// exit code, workspace state fields, variable area and name bindings.
//
// The input bytes choose up to four routines (PROC or FUNC of a type, plain
// or CLOSED, up to three value or REF parameters of any type), their bodies
// (IMPORTs, assignments, calls of any routine with any number and form of
// arguments, PRINT, labels, RETURN) and a main program. There are no loops,
// so every run ends: recursion ends in error 52 at the latest.
#include <memory>
#include <string>
#include <vector>

#include "core/check.h"
#include "core/codes.h"
#include "core/program.h"
#include "exec/tests/world.h"
#include "front/tokenizer.h"

namespace quelm {
namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned pick(unsigned n) { return next() % n; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr const char* kSuffix[3] = {"", "#", "$"};
// The globals, one per type and a second integer; the main program gives
// each its value first.
constexpr const char* kGlobals[4] = {"a", "b#", "c$", "d#"};
constexpr unsigned kGlobalType[4] = {0, 1, 2, 1};
constexpr const char* kParameters[3] = {"m", "n", "o"};

struct Routine {
  unsigned kind;  // 0 PROC, 1..3 FUNC real, integer, string
  bool closed;
  unsigned count;
  bool ref[3];
  unsigned type[3];
};

class Generator {
 public:
  explicit Generator(Bytes& in) : in_(in) {
    routines_.resize(1 + in_.pick(4));
    for (Routine& r : routines_) {
      r.kind = in_.pick(4);
      r.closed = in_.pick(2) != 0;
      r.count = in_.pick(4);
      for (unsigned i = 0; i < 3; ++i) {
        r.ref[i] = in_.pick(2) != 0;
        r.type[i] = in_.pick(3);
      }
    }
  }

  std::vector<std::string> program() {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < routines_.size(); ++i) {
      const Routine& r = routines_[i];
      std::string header = std::string(r.kind == 0 ? "PROC " : "FUNC ") + name(i);
      if (r.count != 0) {
        header += "(";
        for (unsigned k = 0; k < r.count; ++k) {
          if (k != 0) header += ", ";
          if (r.ref[k]) header += "REF ";
          header += std::string(kParameters[k]) + kSuffix[r.type[k]];
        }
        header += ")";
      }
      if (r.closed) header += " CLOSED";
      lines.push_back(header);
      current_ = i;
      if (r.closed && in_.pick(2)) lines.push_back(import());
      for (unsigned s = in_.pick(4); s > 0; --s) lines.push_back(statement(&r));
      if (r.kind != 0) lines.push_back("RETURN " + expression(r.kind - 1, &r, 0));
      lines.push_back(r.kind == 0 ? "ENDPROC" : "ENDFUNC");
    }
    current_ = -1;
    for (const char* g : {"a:=1.5", "b#:=2", "c$:=\"c\"", "d#:=3"}) lines.push_back(g);
    for (unsigned s = 1 + in_.pick(5); s > 0; --s) lines.push_back(statement(nullptr));
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = std::to_string(10 * (i + 1)) + " " + lines[i];
    return lines;
  }

 private:
  std::string name(unsigned i) const {
    const unsigned k = routines_[i].kind;
    return "r" + std::to_string(i) + (k == 0 ? "" : kSuffix[k - 1]);
  }

  // A simple variable of type t (now and then of another): a global, or a
  // parameter of `in`.
  std::string variable(unsigned t, const Routine* in) {
    if (in_.pick(8) == 0) t = in_.pick(3);
    if (in != nullptr && in->count != 0 && in_.pick(2)) {
      const unsigned k = in_.pick(in->count);
      return std::string(kParameters[k]) + kSuffix[in_.pick(6) == 0 ? in_.pick(3) : in->type[k]];
    }
    unsigned g = in_.pick(4);
    for (unsigned tries = 0; tries < 4 && kGlobalType[g] != t; ++tries) g = (g + 1) % 4;
    return kGlobals[g];
  }

  // A routine to call: mostly one defined after the current one, so that
  // most runs go on; now and then any, recursion included.
  unsigned callee() {
    const unsigned n = unsigned(routines_.size());
    const unsigned after = unsigned(current_ + 1);
    if (after < n && in_.pick(4) != 0) return after + in_.pick(n - after);
    return in_.pick(n);
  }

  std::string import() {
    if (in_.pick(2)) return "IMPORT " + name(in_.pick(unsigned(routines_.size())));
    return std::string("IMPORT ") + kGlobals[in_.pick(4)];
  }

  std::string call(unsigned i, const Routine* in, int depth) {
    std::string s = name(i);
    const unsigned given = in_.pick(8) == 0 ? in_.pick(5) : routines_[i].count;
    if (given == 0) return s;
    s += "(";
    for (unsigned k = 0; k < given; ++k) {
      if (k != 0) s += ", ";
      const unsigned t = k < routines_[i].count && in_.pick(6) != 0 ? routines_[i].type[k] : in_.pick(3);
      s += in_.pick(3) != 0 ? variable(t, in) : expression(t, in, depth + 1);
    }
    return s + ")";
  }

  std::string expression(unsigned t, const Routine* in, int depth) {
    switch (depth > 2 ? in_.pick(2) : in_.pick(5)) {
      case 0:
        return t == 2 ? std::string("\"s") + char('a' + in_.pick(26)) + "\"" : std::to_string(in_.pick(7));
      case 1:
        return variable(t, in);
      case 2:
        return variable(t, in) + (t == 2 ? "+\"x\"" : in_.pick(2) ? "+1" : "-2");
      default: {
        // A function call, of this type when one is there.
        for (unsigned tries = 0; tries < routines_.size(); ++tries) {
          const unsigned i = callee();
          if (routines_[i].kind == t + 1) return call(i, in, depth);
        }
        return variable(t, in);
      }
    }
  }

  std::string statement(const Routine* in) {
    switch (in_.pick(6)) {
      case 0:
      case 1: {
        const unsigned t = in_.pick(3);
        return variable(t, in) + ":=" + expression(t, in, 0);
      }
      case 2:
      case 3: {
        const unsigned i = callee();
        return routines_[i].kind == 0 ? call(i, in, 0) : "PRINT " + call(i, in, 0);
      }
      case 4:
        return "PRINT " + expression(in_.pick(3), in, 0);
      default:
        return "l" + std::to_string(in_.pick(3)) + ":";
    }
  }

  Bytes& in_;
  std::vector<Routine> routines_;
  int current_ = -1;
};

// A fresh machine for every run: nothing of one run reaches the next.
struct Run {
  testing::World world;
  std::string output;
  std::vector<uint8_t> state;
};

// The codes a call can take over from the loop, each behind a wrapper that
// only passes it on: the call then leaves them to the loop.
Handler wrapped[256];
template <uint8_t C>
Regs pass_on(Regs r) {
  return wrapped[C](r);
}
template <uint8_t C>
void wrap() {
  wrapped[C] = primary_handlers[C];
  primary_handlers[C] = pass_on<C>;
}

void append(std::vector<uint8_t>& to, const Segment& s, uint16_t from, uint16_t to_end) {
  if (to_end > from) to.insert(to.end(), s.bytes(from), s.bytes(from) + (to_end - from));
}

std::unique_ptr<Run> run(const std::vector<std::string>& lines, bool through_the_loop) {
  auto r = std::make_unique<Run>();
  Context& ctx = r->world.ctx;
  if (through_the_loop) {
    wrap<code::kReferenceR>();
    wrap<code::kReferenceI>();
    wrap<code::kReferenceS>();
    wrap<code::kVariableI>();
    wrap<code::kIndexValueI>();
    wrap<code::kIndexVariableR>();
    wrap<code::kIndexVariableI>();
    wrap<code::kIndexVariableS>();
    wrap<code::kCloseValueR>();
    wrap<code::kCloseValueI>();
    wrap<code::kCloseValueS>();
    wrap<code::kCloseReferenceR>();
    wrap<code::kCloseReferenceI>();
    wrap<code::kCloseReferenceS>();
    wrap<code::kCloseCall>();
  }
  for (const std::string& l : lines) {
    std::vector<uint8_t> text(l.begin(), l.end());
    text.push_back(13);
    if (tokenize_line(ctx, text.data(), text.size()).kind != LineKind::kProgramLine) continue;
    if (store_line(ctx) != StoreResult::kDone) break;
  }
  const uint16_t at = prog::kLineRecordBuffer;
  const uint8_t run_line[10] = {0, 0, 5, 0x01, ext::kRun, 0, 0, 5, 0x01, 0x00};
  for (int i = 0; i < 10; ++i) ctx.program.set_byte(uint16_t(at + i), run_line[i]);
  r->world.console.capture = true;
  execute_immediate();
  if (ctx.work.word(ws::kCurrentFrame) != 0) __builtin_trap();
  if (!check_program(ctx)) __builtin_trap();
  r->output = r->world.console.text;
  // The state fields (the continue position of an error may name another
  // code of the same line: a call entered at its last separator), the
  // variable area and the name table with its bindings.
  const Segment& w = ctx.work;
  std::vector<uint8_t>& s = r->state;
  append(s, w, 0, ws::kContinuePosition);
  append(s, w, uint16_t(ws::kContinuePosition + 2), ws::kStackAreaStart);
  append(s, w, w.word(ws::kVariableBottom), w.word(ws::kWorkspaceTop));
  append(s, ctx.program, w.word(ws::kNameTableStart), w.word(ws::kNameTableEnd));
  s.push_back(r->world.exit_code);
  return r;
}

}  // namespace
}  // namespace quelm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  Bytes in(data, size);
  const std::vector<std::string> lines = Generator(in).program();
  const auto direct = run(lines, false);
  const auto stepwise = run(lines, true);
  if (direct->output != stepwise->output || direct->state != stepwise->state) __builtin_trap();
  return 0;
}
