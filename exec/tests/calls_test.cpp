// Calls on the interpreter: the bytes an activation leaves in its frame and
// in the name records while its body runs (what TRACE, RETURN, the error
// unwinding and CON read back), and the bindings after it has returned.
#include "exec/procedures.h"
#include "exec/tests/exec_fixture.h"
#include "front/tokenizer.h"

namespace quelm::testing {
namespace {

class Calls : public ExecFixture {
 protected:
  void program(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::vector<uint8_t> text(l.begin(), l.end());
      text.push_back(13);
      ASSERT_EQ(tokenize_line(ctx, text.data(), text.size()).kind, LineKind::kProgramLine) << l;
      ASSERT_EQ(store_line(ctx), StoreResult::kDone) << l;
    }
  }
  uint16_t at(uint16_t number) { return find_line(ctx, number).record; }
  uint16_t record(std::string_view name) { return uint16_t(ctx.work.word(ws::kNameTableStart) + ref(name)); }
  uint8_t kind_of(std::string_view name) { return ctx.program.byte(record(name)); }
  uint16_t pointer_of(std::string_view name) { return ctx.program.word(uint16_t(record(name) + 1)); }
  uint8_t wb(uint16_t off) { return ctx.work.byte(off); }
  uint16_t ww(uint16_t off) { return ctx.work.word(off); }
  // The offset of the first code `c` in line `number` (behind its header).
  uint16_t code_in(uint16_t number, uint8_t c) {
    const uint16_t line = at(number);
    for (uint16_t p = uint16_t(line + 3); p < line + ctx.program.byte(uint16_t(line + 2)); ++p)
      if (ctx.program.byte(p) == c) return p;
    ADD_FAILURE() << "no code " << int(c) << " in line " << number;
    return 0;
  }
};

TEST_F(Calls, AClosedFunctionsFrameExtensionAndBindingsWhileItsBodyRuns) {
  program({"10 FUNC f#(a#, REF b#) CLOSED", "20 STOP", "30 RETURN a#+b#", "40 ENDFUNC", "50 z#:=7",
           "60 PRINT f#(3, z#);z#"});
  EXPECT_EQ(run(), "\r\nStop at 0020\r\n\r\n");
  const uint16_t f = ww(ws::kContinueFrame);
  ASSERT_NE(f, 0);
  // The frame: link, type, call kind CLOSED, the return position behind the
  // closing code, the line-end distance and the count, the saved-bindings
  // value at entry, the call flags.
  EXPECT_EQ(wb(uint16_t(ww(f) + 2)), 0x11);  // the PRINT's frame
  EXPECT_EQ(wb(uint16_t(f + 2)), 0x0C);
  EXPECT_EQ(wb(uint16_t(f + 3)), call_frame::kClosed);
  const uint16_t ret = uint16_t(code_in(60, code::kCloseValueI) + 1);
  EXPECT_EQ(ww(uint16_t(f + 4)), ret);
  EXPECT_EQ(wb(uint16_t(f + 6)), uint8_t(at(60) + ctx.program.byte(uint16_t(at(60) + 2)) - ret));
  EXPECT_EQ(wb(uint16_t(f + 7)), 2);
  EXPECT_EQ(ww(uint16_t(f + 8)), 0);
  EXPECT_EQ(wb(uint16_t(f + 10)), 1);
  // The slots hold the parameters' previous bindings (none), the values
  // follow: the integer, then the reference to z#.
  EXPECT_EQ(ww(uint16_t(f + 11)), record("a"));
  EXPECT_EQ(wb(uint16_t(f + 13)), 0);
  EXPECT_EQ(ww(uint16_t(f + 14)), 0);
  EXPECT_EQ(ww(uint16_t(f + 16)), record("b"));
  EXPECT_EQ(wb(uint16_t(f + 18)), 0);
  EXPECT_EQ(ww(uint16_t(f + 19)), 0);
  const uint16_t values = uint16_t(f + 21);
  EXPECT_EQ(ctx.work.integer(values), 3);
  const uint16_t z = ww(uint16_t(values + 4));
  EXPECT_EQ(ctx.work.integer(z), 7);
  EXPECT_EQ(wb(uint16_t(values + 6)), 0);
  EXPECT_EQ(wb(uint16_t(values + 7)), 0);
  // The extension: the caller's window and DATA chain, then the own name's
  // save record with its cell holding the header line.
  const uint16_t e = uint16_t(values + 8);
  const uint16_t global_cell = ww(uint16_t(e + 9));
  EXPECT_EQ(ww(e), 0);
  EXPECT_EQ(ww(uint16_t(e + 2)), ww(ws::kWorkspaceTop));
  EXPECT_EQ(ww(uint16_t(e + 4)), 0);
  EXPECT_EQ(ww(uint16_t(e + 6)), 0);
  EXPECT_EQ(wb(uint16_t(e + 8)), kind::kFunctionI);
  EXPECT_EQ(ww(uint16_t(e + 11)), record("f"));
  EXPECT_EQ(ww(uint16_t(e + 13)), 0);
  EXPECT_EQ(ww(uint16_t(e + 15)), at(10));
  EXPECT_EQ(ctx.work.word(global_cell), at(10));
  // The window and the chain of the new scope; the names bound into it.
  EXPECT_EQ(ww(ws::kScopeLow), f);
  EXPECT_EQ(ww(ws::kSavedBindings), uint16_t(e + 8));
  EXPECT_EQ(kind_of("a"), kind::kInteger);
  EXPECT_EQ(pointer_of("a"), values);
  EXPECT_EQ(kind_of("b"), kind::kInteger | kind::kByReference);
  EXPECT_EQ(pointer_of("b"), uint16_t(values + 4));
  EXPECT_EQ(kind_of("f"), kind::kFunctionI);
  EXPECT_EQ(pointer_of("f"), uint16_t(e + 15));
  const uint16_t high = ww(ws::kScopeHigh);
  // CON finishes the call: every binding and the window as before.
  EXPECT_EQ(immediate({x(ext::kCon)}), "10 7\r\n\r\nReady\r\n\r\n");
  EXPECT_EQ(kind_of("a"), 0);
  EXPECT_EQ(pointer_of("a"), 0);
  EXPECT_EQ(kind_of("b"), 0);
  EXPECT_EQ(kind_of("f"), kind::kFunctionI);
  EXPECT_EQ(pointer_of("f"), global_cell);
  EXPECT_EQ(ww(ws::kScopeLow), 0);
  EXPECT_EQ(ww(ws::kScopeHigh), ww(ws::kWorkspaceTop));
  EXPECT_EQ(ww(ws::kVariableBottom), high);
  EXPECT_EQ(ww(ws::kSavedBindings), 0);
}

TEST_F(Calls, APlainProceduresLocalDefinitionRecordsWhileItsBodyRuns) {
  program({"10 PROC p(v#)", "20 PROC q", "30 ENDPROC", "40 lab:", "50 STOP", "60 ENDPROC", "70 v#:=1", "80 p(4)",
           "90 PRINT v#"});
  EXPECT_EQ(run(), "\r\nStop at 0050\r\n\r\n");
  const uint16_t f = ww(ws::kContinueFrame);
  ASSERT_NE(f, 0);
  const uint16_t global_v = ww(uint16_t(f + 14));
  EXPECT_EQ(wb(uint16_t(f + 2)), 0x0C);
  EXPECT_EQ(wb(uint16_t(f + 3)), call_frame::kPlain);
  EXPECT_EQ(ww(uint16_t(f + 4)), uint16_t(code_in(80, code::kCloseCall) + 1));
  EXPECT_EQ(wb(uint16_t(f + 7)), 1);
  EXPECT_EQ(wb(uint16_t(f + 10)), 0);
  // The slot keeps v#'s global binding; the value 4 follows it.
  EXPECT_EQ(ww(uint16_t(f + 11)), record("v"));
  EXPECT_EQ(wb(uint16_t(f + 13)), kind::kInteger);
  EXPECT_EQ(ctx.work.integer(global_v), 1);
  EXPECT_EQ(ctx.work.integer(uint16_t(f + 16)), 4);
  EXPECT_EQ(kind_of("v"), kind::kInteger);
  EXPECT_EQ(pointer_of("v"), uint16_t(f + 16));
  // The local definitions: 8-byte records behind the values, the first
  // named by the frame, the last with continuation byte 0.
  const uint16_t first = uint16_t(f + 20);
  EXPECT_EQ(ww(uint16_t(f + 8)), first);
  const struct {
    const char* name;
    uint8_t kind;
    uint16_t cell;
    uint8_t more;
  } locals[] = {{"q", kind::kProcedure, at(20), 1}, {"lab", kind::kLabel, at(50), 0}};
  for (int i = 0; i < 2; ++i) {
    const uint16_t r = uint16_t(first + 8 * i);
    SCOPED_TRACE(locals[i].name);
    EXPECT_EQ(wb(r), locals[i].more);
    EXPECT_EQ(wb(uint16_t(r + 1)), 0);
    EXPECT_EQ(ww(uint16_t(r + 2)), 0);
    EXPECT_EQ(ww(uint16_t(r + 4)), record(locals[i].name));
    EXPECT_EQ(ww(uint16_t(r + 6)), locals[i].cell);
    EXPECT_EQ(kind_of(locals[i].name), locals[i].kind);
    EXPECT_EQ(pointer_of(locals[i].name), uint16_t(r + 6));
  }
  EXPECT_EQ(immediate({x(ext::kCon)}), "1\r\n\r\nReady\r\n\r\n");
  EXPECT_EQ(kind_of("v"), kind::kInteger);
  EXPECT_EQ(pointer_of("v"), global_v);
  EXPECT_EQ(kind_of("q"), 0);
  EXPECT_EQ(kind_of("lab"), 0);
}

}  // namespace
}  // namespace quelm::testing
