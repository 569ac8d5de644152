// Operators, built-ins, substrings, RND, TIMER, RANDOMIZE and DIM bounds on
// arbitrary arguments, through the real handlers.
//
// The input drives a generator of well-typed expression trees (the codes
// the tokenizer would write), closed by one statement that consumes the
// value. Each immediate line is executed by the dispatch loop; what must
// hold afterwards: a failure is one of the error numbers these codes may
// raise, the operand stack is back at its base with no frame left, and for
// the round-trip lines STR$(VAL(STR$(x))) = STR$(x).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "errors/messages.h"
#include "exec/dispatch.h"
#include "exec/tests/world.h"

namespace quelm {
namespace {

// The shared world with the console text kept, and the texts of the error
// numbers these codes may raise.
struct World : testing::World {
  std::vector<std::string> allowed;

  World() {
    console.capture = true;
    for (uint8_t n : {1, 2, 3, 4, 5, 7, 10, 13, 19, 52, 55, 56, 60}) {
      look_up_message(n);
      const auto t = message_text();
      allowed.emplace_back(reinterpret_cast<const char*>(t.data()), t.size());
    }
  }
};

World& world() {
  static World w;
  return w;
}

enum Type : uint8_t { kI, kR, kS };

class Generator {
 public:
  Generator(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::vector<uint8_t> codes;

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool more() const { return pos_ < size_; }
  void emit(std::initializer_list<uint8_t> b) { codes.insert(codes.end(), b); }
  void emit_bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    codes.insert(codes.end(), b, b + n);
  }
  void name(uint16_t ref) { emit({uint8_t(ref), uint8_t(ref >> 8)}); }

  int32_t i32() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | byte());
    return v;
  }
  void int_constant() {
    const uint8_t how = byte() % 4;
    if (how == 0) emit({code::kPushInt8, byte()});
    else if (how == 1) emit({code::kPushInt16, byte(), byte()});
    else if (how == 2) emit({code::kPushInt0});
    else {
      const int32_t v = i32();
      emit({code::kPushInt32});
      emit_bytes(&v, 4);
    }
  }
  void real_constant() {
    uint8_t raw[8];
    for (uint8_t& b : raw) b = byte();
    emit({code::kPushReal});
    emit_bytes(raw, 8);
  }
  void string_constant() {
    const uint8_t n = byte() % 12;
    emit({code::kPushString, n});
    for (int i = 0; i < n; ++i) codes.push_back(byte());
  }

  // Codes that leave one value of type t.
  void value(Type t, int depth) {
    const bool leaf = depth > 6 || codes.size() > 200 || !more();
    const uint8_t choice = leaf ? 0 : byte();
    switch (t) {
      case kI: return integer(choice, depth);
      case kR: return real(choice, depth);
      case kS: return string(choice, depth);
    }
  }

  void integer(uint8_t c, int d) {
    static constexpr uint8_t kUnary[] = {code::kNegateI, code::kAbsI, code::kSgnI, code::kNot};
    static constexpr uint8_t kBinary[] = {code::kAddI, code::kSubtractI, code::kMultiplyI, code::kModI, code::kDivI,
                                          code::kLessI, code::kEqualI, code::kGreaterEqualI, code::kAnd, code::kOr,
                                          code::kBitAnd, code::kBitOr, code::kBitXor};
    switch (c % 10) {
      case 0: return int_constant();
      case 1: value(kI, d + 1); return emit({kUnary[byte() % 4]});
      case 2: value(kI, d + 1); value(kI, d + 1); return emit({kBinary[byte() % 13]});
      case 3: value(kR, d + 1); return emit({byte() & 1 ? code::kRound : code::kRealToInt});
      case 4: value(kR, d + 1); return emit({byte() & 1 ? code::kSgnR : code::kRealCondition});
      case 5: value(kR, d + 1); value(kR, d + 1); return emit({uint8_t(code::kLessR + 3 * (byte() % 6))});
      case 6: value(kS, d + 1); return emit({byte() & 1 ? code::kOrd : code::kLenValue});
      case 7: value(kS, d + 1); value(kS, d + 1); return emit({byte() & 1 ? code::kIn : code::kLessS});
      case 8: value(kI, d + 1); value(kI, d + 1); return emit({code::kExtended, ext::kRndRange});
      default: emit({code::kReferenceS}); name(s_); return emit({code::kLenVariable});
    }
  }
  void real(uint8_t c, int d) {
    static constexpr uint8_t kBinary[] = {code::kAddR, code::kSubtractR, code::kMultiplyR, code::kDivide,
                                          code::kModR, code::kDivR, code::kPowerReal};
    switch (c % 9) {
      case 0: return real_constant();
      case 1: value(kI, d + 1); return emit({code::kIntToReal});
      case 2: value(kR, d + 1); return emit({uint8_t(code::kSin + byte() % 8)});  // SIN .. INT
      case 3: value(kR, d + 1); value(kR, d + 1); return emit({kBinary[byte() % 7]});
      case 4: value(kR, d + 1); value(kI, d + 1); return emit({code::kPowerInt});
      case 5: value(kS, d + 1); return emit({code::kVal});
      case 6: value(kR, d + 1); return emit({byte() & 1 ? code::kNegateR : code::kAbsR});
      case 7: return emit({code::kExtended, byte() & 1 ? ext::kRnd : ext::kTimer});
      default: return emit({code::kPi});
    }
  }
  void string(uint8_t c, int d) {
    switch (c % 9) {
      case 0: return string_constant();
      case 1: value(kS, d + 1); value(kS, d + 1); return emit({code::kConcatenate});
      case 2: value(kS, d + 1); value(kI, d + 1); return emit({code::kExtended, ext::kRepeatStringInt});
      case 3: value(kI, d + 1); return emit({byte() & 1 ? code::kChr : code::kSpc});
      case 4: value(kI, d + 1); return emit({code::kStrI});
      case 5: value(kR, d + 1); return emit({code::kStrR});
      case 6: {
        value(kS, d + 1);
        const uint8_t form = byte() % 4;
        value(kI, d + 1);
        if (form == 2) value(kI, d + 1);
        return emit({code::kExtended, uint8_t(ext::kValueSubstringTo + form)});
      }
      case 7: {
        emit({code::kReferenceS});
        name(s_);
        const uint8_t form = byte() % 4;
        value(kI, d + 1);
        if (form == 2) value(kI, d + 1);
        return emit({uint8_t(code::kSubstringTo + form)});
      }
      default: return emit({code::kExtended, byte() & 1 ? ext::kTime : ext::kDate});
    }
  }

  // One statement that consumes what it computes.
  void statement() {
    switch (byte() % 8) {
      case 0: value(kI, 0); emit({code::kAssignVariableI}); return name(i_);
      case 1: value(kR, 0); emit({code::kAssignVariableR}); return name(r_);
      case 2: value(kS, 0); emit({code::kAssignVariableS}); return name(s_);
      case 3: value(kR, 0); return emit({code::kExtended, byte() & 1 ? ext::kRandomizeSeed : ext::kTimerSet});
      case 4: {
        // s$(a:b) := value, and the other target forms.
        emit({code::kReferenceS});
        name(s_);
        const uint8_t form = byte() % 4;
        value(kI, 1);
        if (form == 2) value(kI, 1);
        emit({uint8_t(code::kSubstringRefTo + form)});
        value(kS, 1);
        return emit({code::kAssignS});
      }
      case 5: {
        // DIM a(lower:upper[, n]) with a fresh name each time.
        value(kI, 3);
        value(kI, 3);
        emit({code::kBoundPair});
        const bool two = byte() & 1;
        if (two) {
          value(kI, 3);
          emit({code::kBoundSingle});
        }
        emit({code::kDimI});
        name(array_);
        return emit({uint8_t(two ? 2 : 1)});
      }
      case 6: emit({code::kReferenceI}); name(i_); value(kI, 1);
        return emit({byte() & 1 ? code::kAddAssignI : code::kSubtractAssignI});
      default: emit({code::kPrint}); value(kS, 0); return emit({code::kPrintItemS, code::kPrintEnd});
    }
  }

  uint16_t i_ = 0, r_ = 0, s_ = 0, array_ = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Runs one immediate line of `codes`; returns false when it is too long.
bool execute(World& w, const std::vector<uint8_t>& codes) {
  if (codes.size() + 3 > 251) return false;
  Segment p = w.ctx.program;
  const uint16_t at = prog::kLineRecordBuffer;
  p.set_word(at, 0);
  p.set_byte(uint16_t(at + 2), uint8_t(3 + codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) p.set_byte(uint16_t(at + 3 + i), codes[i]);
  const uint16_t ret = uint16_t(at + 3 + codes.size());
  const uint8_t return_record[5] = {0, 0, 5, 1, 0};
  for (int i = 0; i < 5; ++i) p.set_byte(uint16_t(ret + i), return_record[i]);
  w.console.text.clear();
  w.exit_code = 0;
  execute_immediate();
  return true;
}

void check_outcome(World& w, uint16_t base, const std::vector<uint8_t>& codes) {
  if (w.ctx.work.word(ws::kOperandStackBase) != base || w.ctx.work.word(ws::kCurrentFrame) != 0) {
    fprintf(stderr, "stack base %u (was %u), current frame %u\n", w.ctx.work.word(ws::kOperandStackBase), base,
            w.ctx.work.word(ws::kCurrentFrame));
    for (uint8_t c : codes) fprintf(stderr, "%02X ", c);
    fprintf(stderr, "\n[%s]\n", w.console.text.c_str());
    std::abort();
  }
  if (w.exit_code != 2) return;
  // The report: its text is the last line, then two line ends.
  const std::string& t = w.console.text;
  if (t.size() < 4 || t.compare(t.size() - 4, 4, "\r\n\r\n") != 0) {
    fprintf(stderr, "no report line in [%s]\n", t.c_str());
    std::abort();
  }
  const std::string body = t.substr(0, t.size() - 4);
  const size_t line_end = body.rfind("\r\n");
  const std::string message = line_end == std::string::npos ? body : body.substr(line_end + 2);
  for (const std::string& a : w.allowed)
    if (message == a) return;
  // DIM of a name bound already: "a0#(): Name already defined".
  const std::string defined = ": Name already defined";
  if (message.size() > defined.size() && message.compare(message.size() - defined.size(), defined.size(), defined) == 0)
    return;
  fprintf(stderr, "unexpected report: [%s] in [%s]\n", message.c_str(), t.c_str());
  std::abort();
}

}  // namespace
}  // namespace quelm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelm;
  World& w = world();
  initialize_workspace(w.ctx, 4096, 4096);
  init_channels(w.ctx.work, false, false);
  // First, in the fresh workspace: STR$(VAL(STR$(x))) = STR$(x) at DIGITS
  // 15, for a finite x below 1E308.
  // Near the smallest normal number the 15-digit text may read back below
  // 2^-1022, which the software rules make 0: those x are left out.
  if (size >= 8) {
    double x;
    std::memcpy(&x, data, 8);
    if (std::isfinite(x) && std::fabs(x) < 1e308 && (std::fabs(x) >= 1e-307 || x == 0)) {
      std::vector<uint8_t> c{code::kPrint, code::kPushReal};
      c.insert(c.end(), data, data + 8);
      c.insert(c.end(), {code::kStrR, code::kVal, code::kStrR, code::kPushReal});
      c.insert(c.end(), data, data + 8);
      c.insert(c.end(), {code::kStrR, code::kEqualS, code::kPrintItemI, code::kPrintEnd});
      execute(w, c);
      if (w.console.text != "1\r\n") {
        fprintf(stderr, "STR$ round trip of %.17g: [%s]\n", x, w.console.text.c_str());
        std::abort();
      }
    }
  }
  Generator g(data, size);
  g.i_ = find_or_add_name(w.ctx, "i").ref;
  g.r_ = find_or_add_name(w.ctx, "r").ref;
  g.s_ = find_or_add_name(w.ctx, "s").ref;
  const uint16_t base = w.ctx.work.word(ws::kOperandStackBase);
  // s$ DIMensioned OF 10 and holding "abcdef"; i# and r 0.
  execute(w, {code::kPushInt8, 10, code::kDimString, uint8_t(g.s_), uint8_t(g.s_ >> 8)});
  execute(w, {code::kPushString, 6, 'a', 'b', 'c', 'd', 'e', 'f', code::kAssignVariableS, uint8_t(g.s_),
              uint8_t(g.s_ >> 8)});
  execute(w, {code::kPushInt0, code::kAssignVariableI, uint8_t(g.i_), uint8_t(g.i_ >> 8)});
  execute(w, {code::kPushReal0, code::kAssignVariableR, uint8_t(g.r_), uint8_t(g.r_ >> 8)});
  int names = 0;
  while (g.more()) {
    const std::string array_name = "a" + std::to_string(names++ % 4);
    g.array_ = find_or_add_name(w.ctx, array_name).ref;
    g.codes.clear();
    g.statement();
    if (!execute(w, g.codes)) continue;
    check_outcome(w, base, g.codes);
  }
  return 0;
}
