// Variable storage in the workspace segment and the bindings in the name table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/names.h"
#include "core/program.h"
#include "core/tests/fixture.h"
#include "core/variables.h"
#include "errors/failure.h"

namespace quelm {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the workspace tests. Variables grow down from the top while the operand stack lies
// below them, so most checks follow the variable bottom and the pointer kept in the name's record.
class Variables : public testing::CoreFixture {
 protected:
  static constexpr uint16_t kTop = 0xFFF0;
  static constexpr uint16_t kStack = 2000;  // operand stack top the interpreter would pass

  // Bound pairs (lower, count) on the operand stack at 1400.
  uint16_t pairs(const std::vector<std::pair<int16_t, uint16_t>>& bounds) {
    // 1400 is below kStack, and an allocation must stay above the stack top it is given, so no
    // block made with kStack can overwrite these pairs.
    uint16_t at = 1400;
    for (auto [lower, count] : bounds) {
      // A negative lower bound is kept as its 16-bit pattern: -5 becomes 0xFFFB.
      ctx.work.set_word(at, uint16_t(lower));
      ctx.work.set_word(uint16_t(at + 2), count);
      at = uint16_t(at + 4);
    }
    return 1400;
  }
  uint16_t bottom() const { return variable_bottom(ctx); }
  // The failure an operation throws; number 0 when it returns.
  template <typename F>
  Failure failure_of(F f) {
    // Only Failure is caught; another exception leaves the helper and fails the test.
    try {
      f();
    } catch (const Failure& e) {
      return e;
    }
    // Number 0 marks success, and the kind is just filler.
    return Failure{0, FailureKind::kRaise};
  }
  void set_window(uint16_t low, uint16_t high) {
    // The window includes low and excludes high. A binding belongs to the current scope when its
    // pointer lies inside.
    ctx.work.set_word(ws::kScopeLow, low);
    ctx.work.set_word(ws::kScopeHigh, high);
  }
};

TEST_F(Variables, SimpleVariablesAndStrings) {
  const uint16_t x = add_name("x");
  const uint16_t s = add_name("s");
  const uint16_t t = add_name("t");
  ASSERT_EQ(workspace_top(ctx), kTop);
  // The filler makes sure that the zeros expected below were really written and were not there
  // from the start.
  ctx.work.fill(kTop - 80, 0xEE, 80);
  EXPECT_EQ(create_variable(ctx, x, kind::kReal, kStack), kTop - 8);
  EXPECT_EQ(work_bytes(kTop - 8, 8), Bytes(8, 0));
  EXPECT_EQ(name_kind(ctx, x), kind::kReal);
  EXPECT_EQ(name_pointer(ctx, x), kTop - 8);
  // 4 bytes of header and the default maximum of 40 (0x28) make 44.
  EXPECT_EQ(create_variable(ctx, s, kind::kString, kStack), kTop - 8 - 44);
  EXPECT_EQ(work_bytes(kTop - 52, 4), (Bytes{0x28, 0x00, 0x00, 0x00}));
  // 4 + 5 = 9 bytes are rounded up to 10, which takes the bottom from kTop - 52 to kTop - 62.
  EXPECT_EQ(dim_string(ctx, t, 5, kStack), kTop - 62);
  EXPECT_EQ(work_bytes(kTop - 62, 4), (Bytes{0x05, 0x00, 0x00, 0x00}));
  EXPECT_EQ(name_kind(ctx, t), kind::kString);
  const uint16_t i = add_name("i");
  EXPECT_EQ(create_variable(ctx, i, kind::kInteger, kStack), kTop - 66);
  EXPECT_EQ(access_name(ctx, i, kStack).address, kTop - 66);
  EXPECT_EQ(access_name(ctx, i, kStack).kind, kind::kInteger);
}

// An array block holds the elements first and the descriptor after them: data address, number of
// dimensions, then lower bound and count for each dimension. The name points at the descriptor.
// DIM a(-5:5,3) has 11 * 3 = 33 elements, 264 bytes, plus 12 bytes of descriptor, 276 in all. Its
// data starts at 0xFFF0 - 276 = 0xFEDC.
TEST_F(Variables, ArrayLayouts) {
  struct Case {
    const char* what;
    uint8_t array_kind;
    std::vector<std::pair<int16_t, uint16_t>> bounds;
    uint32_t element_length;
    uint16_t size;  // bytes taken from the variable area
    Bytes descriptor;
  };
  const Case cases[] = {
      {"DIM a(-5:5,3)", kind::kArrayR, {{-5, 11}, {1, 3}}, 0, 276,
       {0xDC, 0xFE, 0x02, 0x00, 0xFB, 0xFF, 0x0B, 0x00, 0x01, 0x00, 0x03, 0x00}},
      {"DIM s$(3) OF 3", kind::kArrayS, {{1, 3}}, 3, 30, {0xD2, 0xFF, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00}},
      {"DIM a(0)", kind::kArrayR, {{1, 0}}, 0, 8, {0xE8, 0xFF, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"DIM n#(3)", kind::kArrayI, {{1, 3}}, 0, 20, {0xDC, 0xFF, 0x01, 0x00, 0x01, 0x00, 0x03, 0x00}},
      {"DIM s$(1) OF 0", kind::kArrayS, {{1, 1}}, 0, 12, {0xE4, 0xFF, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh workspace, since the sizes are measured from the top.
    start(4096, 4096);
    const uint16_t a = add_name("a");
    ctx.work.fill(kTop - 300, 0xEE, 300);
    const uint16_t d = dim_array(ctx, a, c.array_kind, uint8_t(c.bounds.size()), pairs(c.bounds), c.element_length,
                                 kStack);
    EXPECT_EQ(bottom(), kTop - c.size) << c.what;
    EXPECT_EQ(d, kTop - c.descriptor.size()) << c.what;
    EXPECT_EQ(work_bytes(d, uint16_t(c.descriptor.size())), c.descriptor) << c.what;
    EXPECT_EQ(name_kind(ctx, a), c.array_kind) << c.what;
    EXPECT_EQ(name_pointer(ctx, a), d) << c.what;
    // Elements: numbers zero, strings empty with their maximum length.
    const uint16_t data = ctx.work.word(d);
    if (c.array_kind == kind::kArrayS) {
      for (uint16_t e = 0; e < c.bounds[0].second; ++e) {
        // Elements are packed without padding, so strings OF 3 lie 7 bytes apart, some at odd
        // addresses. Only the sum is rounded: 21 becomes 22, and with 8 bytes of descriptor that
        // makes 30.
        const uint16_t at = uint16_t(data + e * (4 + c.element_length));
        EXPECT_EQ(ctx.work.word(at), c.element_length) << c.what;
        EXPECT_EQ(ctx.work.word(uint16_t(at + 2)), 0) << c.what;
      }
    } else {
      EXPECT_EQ(work_bytes(data, uint16_t(d - data)), Bytes(d - data, 0)) << c.what;
    }
  }
}

// The pairs as DIM leaves them: popped, just above the stack top, inside the
// bytes the new block takes.
TEST_F(Variables, PairsOverwrittenByTheirOwnBlock) {
  const uint16_t a = add_name("a");
  const uint16_t sp = 0x3000;
  ctx.work.set_word(sp, 1);
  ctx.work.set_word(sp + 2, 10);
  // Ten reals take 80 bytes and the descriptor 8, so the bottom ends at sp + 1, the lowest place
  // allowed above the stack top. The block then covers three of the four bytes of the pair.
  ctx.work.set_word(ws::kVariableBottom, uint16_t(sp + 1 + 88));
  const uint16_t d = dim_array(ctx, a, kind::kArrayR, 1, sp, 0, sp);
  EXPECT_EQ(bottom(), sp + 1);
  // The count at sp + 2 is inside the cleared area. If it were read only after the clearing, the
  // descriptor would show 0 instead of 10.
  EXPECT_EQ(work_bytes(d, 8), (Bytes{0x01, 0x30, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00}));
}

TEST_F(Variables, RefusedDimensionsMoveNothing) {
  const uint16_t a = add_name("a");
  const uint16_t before = bottom();
  struct Case {
    const char* what;
    uint8_t array_kind;
    std::vector<std::pair<int16_t, uint16_t>> bounds;
    uint32_t element_length;
  };
  // Each case meets a different limit: 256 * 256 = 65536 elements; 8192 * 8 = 65536 bytes; 64008
  // bytes that would put the bottom at 1512, below kStack; and an element of 65532 + 4 bytes.
  const Case cases[] = {
      {"DIM a#(256,256): count beyond 16 bits", kind::kArrayI, {{1, 256}, {1, 256}}, 0},
      {"DIM a(8192): block beyond 16 bits", kind::kArrayR, {{1, 8192}}, 0},
      {"DIM a(8000): no room", kind::kArrayR, {{1, 8000}}, 0},
      {"DIM a$(1) OF 65532", kind::kArrayS, {{1, 1}}, 65532},
  };
  for (const Case& c : cases) {
    const Failure f = failure_of(
        [&] { dim_array(ctx, a, c.array_kind, uint8_t(c.bounds.size()), pairs(c.bounds), c.element_length, kStack); });
    EXPECT_EQ(f.number, kErrorOutOfMemory) << c.what;
    EXPECT_EQ(name_kind(ctx, a), kind::kUnbound) << c.what;
    EXPECT_EQ(name_pointer(ctx, a), 0) << c.what;
    EXPECT_EQ(bottom(), before) << c.what;
  }
  EXPECT_EQ(failure_of([&] { dim_string(ctx, a, 65536, kStack); }).number, kErrorOutOfMemory);
  // With this maximum, adding the header in 32 bits would wrap round to a request of 4 bytes, so
  // the limit has to be tested before the sum.
  EXPECT_EQ(failure_of([&] { dim_string(ctx, a, 0xFFFFFFFFu, kStack); }).number, kErrorOutOfMemory);
  EXPECT_EQ(bottom(), before);
}

TEST_F(Variables, DimOfANameBoundInThisScope) {
  const uint16_t x = add_name("x");
  create_variable(ctx, x, kind::kReal, kStack);
  const uint16_t before = bottom();
  // The name is refused before room is taken, so the old real variable and the bottom stay as they
  // were. The failure carries the name's reference for the report.
  const Failure array = failure_of([&] { dim_array(ctx, x, kind::kArrayR, 1, pairs({{1, 3}}), 0, kStack); });
  EXPECT_EQ(array.number, kErrorNameError);
  EXPECT_EQ(array.kind, FailureKind::kReport);
  EXPECT_EQ(array.name, x);
  EXPECT_EQ(array.fragment, fragment::kNameAlreadyDefined);
  const Failure string = failure_of([&] { dim_string(ctx, x, 10, kStack); });
  EXPECT_EQ(string.fragment, fragment::kNameAlreadyDefined);
  EXPECT_EQ(bottom(), before);
  EXPECT_EQ(name_kind(ctx, x), kind::kReal);
}

// n bytes are taken exactly when bottom - n > operand stack top.
TEST_F(Variables, AllocationMeetsTheOperandStack) {
  struct Case {
    uint16_t stack_top;
    uint32_t n;
    bool taken;
  };
  // The second case would put the bottom exactly on the stack top, which is refused. The last asks
  // for more than the whole area, where a plain subtraction would wrap to a large number and look
  // like plenty of room.
  const Case cases[] = {{kTop - 9, 8, true},  {kTop - 8, 8, false}, {kTop - 7, 8, false},
                        {0, kTop - 1, true},  {0, kTop, false},     {1338, 70000, false}};
  for (const Case& c : cases) {
    start(4096, 4096);
    const Failure f = failure_of([&] { allocate_variable_area(ctx, c.stack_top, c.n); });
    EXPECT_EQ(f.number, c.taken ? 0 : kErrorOutOfMemory) << c.stack_top << " " << c.n;
    EXPECT_EQ(bottom(), c.taken ? kTop - c.n : kTop) << c.stack_top << " " << c.n;
  }
  const uint16_t x = add_name("x");
  // The 44 bytes of a default string would end exactly at this stack top. Space is taken before
  // the name is bound, so the name stays unbound.
  EXPECT_EQ(failure_of([&] { create_variable(ctx, x, kind::kString, kTop - 44); }).number, kErrorOutOfMemory);
  EXPECT_EQ(name_kind(ctx, x), kind::kUnbound);
  EXPECT_EQ(bottom(), kTop);
}

TEST_F(Variables, CellsForProceduresLabelsAndPackages) {
  const uint16_t p = add_name("p");
  const uint16_t l = add_name("l");
  const uint16_t q = add_name("q");
  // Each cell goes below the one before: two bytes for a procedure or label, four for a package
  // address.
  EXPECT_EQ(bind_cell(ctx, p, kind::kProcedure, 0x0400, kStack), kTop - 2);
  EXPECT_EQ(bind_cell(ctx, l, kind::kLabel, 0x0410, kStack), kTop - 4);
  EXPECT_EQ(bind_package_cell(ctx, q, kind::kPackageProcedure, 0x12345678, kStack), kTop - 8);
  EXPECT_EQ(work_bytes(kTop - 8, 8), (Bytes{0x78, 0x56, 0x34, 0x12, 0x10, 0x04, 0x00, 0x04}));
  // For a cell the access gives the address of the cell, not the value in it; the caller reads the
  // value itself.
  const Binding b = access_name(ctx, l, kStack);
  EXPECT_EQ(b.kind, kind::kLabel);
  EXPECT_EQ(ctx.work.word(b.address), 0x0410);
}

TEST_F(Variables, BindingReachedByReference) {
  const uint16_t r = add_name("r");
  ctx.work.set_word(0x8000, 0x9000);  // the cell: the caller's variable lies at 9000h
  // The binding's own pointer, 0x8000, is what must lie in the window. The access then follows the
  // cell once to 0x9000 and drops the by-reference flag from the kind.
  bind(ctx, r, kind::kInteger | kind::kByReference, 0x8000);
  set_window(0x7000, 0xA000);
  const Binding b = access_name(ctx, r, kStack);
  EXPECT_EQ(b.kind, kind::kInteger);
  EXPECT_EQ(b.address, 0x9000);
  // A binding already inside the window leaves no save record.
  EXPECT_EQ(ctx.work.word(ws::kSavedBindings), 0);
}

// A CLOSED scope: window [L, H) below the bindings of the caller.
TEST_F(Variables, OuterBindingsAreSavedAndUndoneExactly) {
  const uint16_t names[] = {add_name("a"), add_name("b"), add_name("c"), add_name("d")};
  bind(ctx, names[0], kind::kReal, 0xFF00);
  bind(ctx, names[1], kind::kString | kind::kByReference, 0xFF10);
  bind(ctx, names[2], kind::kProcedure, 0xFF20);
  // d stays unbound (kind 0, pointer 0): below the window too.
  const Bytes table_before = program_bytes(name_table_start(ctx), uint16_t(name_table_end(ctx) - name_table_start(ctx)));
  ctx.work.set_word(ws::kVariableBottom, 0xF000);
  ctx.work.set_word(ws::kSavedBindings, 0xF800);  // an older chain: the mark
  // The window ends at the present variable bottom, so whatever is allocated from here on lies
  // inside it and the caller's variables lie outside.
  set_window(0x2000, 0xF000);

  const Binding a = access_name(ctx, names[0], kStack);
  EXPECT_EQ(a.kind, kind::kUnbound);
  // The access itself takes the 7 bytes of the save record and then shows the name as unbound, so
  // the scope cannot see the caller's value.
  EXPECT_EQ(bottom(), 0xF000 - 7);
  // kind, pointer, name record address, previous link
  const uint16_t ra = name_address(ctx, names[0]);
  EXPECT_EQ(work_bytes(0xF000 - 7, 7), (Bytes{0x04, 0x00, 0xFF, uint8_t(ra), uint8_t(ra >> 8), 0x00, 0xF8}));
  EXPECT_EQ(name_kind(ctx, names[0]), 0);
  EXPECT_EQ(name_pointer(ctx, names[0]), 0);
  EXPECT_EQ(ctx.work.word(ws::kSavedBindings), 0xF000 - 7);

  // Once rebound in the scope the name is current: no second record.
  create_variable(ctx, names[0], kind::kReal, kStack);
  // 7 bytes of save record and 8 of the real make 15. A second save record would have moved the
  // address further down.
  EXPECT_EQ(access_name(ctx, names[0], kStack).address, 0xF000 - 15);
  EXPECT_EQ(access_name(ctx, names[1], kStack).kind, kind::kUnbound);
  // A local definition: a 9-byte record whose cell the name points at.
  const uint16_t local = push_rebinding(ctx, name_address(ctx, names[2]), kind::kLabel, 0x0500, kStack);
  EXPECT_EQ(name_pointer(ctx, names[2]), local + 7);
  EXPECT_EQ(ctx.work.word(uint16_t(local + 7)), 0x0500);
  EXPECT_EQ(access_name(ctx, names[2], kStack).kind, kind::kLabel);
  EXPECT_EQ(access_name(ctx, names[3], kStack).kind, kind::kUnbound);
  dim_array(ctx, names[3], kind::kArrayR, 1, pairs({{1, 2}}), 0, kStack);

  undo_bindings(ctx, 0xF800);
  // Comparing the whole table covers kinds, pointers and the by-reference flag of b. It also
  // covers d, whose unbound state had to be saved for the array to disappear again.
  EXPECT_EQ(program_bytes(name_table_start(ctx), uint16_t(table_before.size())), table_before);
  EXPECT_EQ(ctx.work.word(ws::kSavedBindings), 0xF800);
}

TEST_F(Variables, UndoStopsAtLinkZero) {
  const uint16_t a = add_name("a");
  bind(ctx, a, kind::kReal, 0xFF00);
  push_save_record(ctx, name_address(ctx, a), kStack);
  bind(ctx, a, kind::kInteger, 0xFE00);
  // Without the stop at 0 the walk would treat address 0 as a save record.
  undo_bindings(ctx, 0x1234);  // a mark not on the chain: the walk ends at link 0
  EXPECT_EQ(name_kind(ctx, a), kind::kReal);
  EXPECT_EQ(name_pointer(ctx, a), 0xFF00);
  EXPECT_EQ(ctx.work.word(ws::kSavedBindings), 0);
}

TEST_F(Variables, SaveRecordThatDoesNotFitChangesNothing) {
  const uint16_t a = add_name("a");
  bind(ctx, a, kind::kReal, 0xFF00);
  ctx.work.set_word(ws::kVariableBottom, 0x3000);
  set_window(0x2000, 0x3000);
  // 0x3000 - 7 would be exactly the stack top, so the save record is refused. It has to be refused
  // before the name is changed, or the outer binding would be lost.
  EXPECT_EQ(failure_of([&] { access_name(ctx, a, 0x3000 - 7); }).number, kErrorOutOfMemory);
  EXPECT_EQ(name_kind(ctx, a), kind::kReal);
  EXPECT_EQ(name_pointer(ctx, a), 0xFF00);
  EXPECT_EQ(bottom(), 0x3000);
  EXPECT_EQ(ctx.work.word(ws::kSavedBindings), 0);
}

TEST_F(Variables, SlotExchange) {
  const uint16_t x = add_name("x");
  bind(ctx, x, kind::kReal, 0xFF00);
  const uint16_t slot = 1500;
  // A slot starts with the address of the name's record, followed by the kind byte and the pointer
  // word that are swapped with it.
  ctx.work.set_word(slot, name_address(ctx, x));
  ctx.work.set_byte(slot + 2, kind::kInteger | kind::kByReference);
  ctx.work.set_word(slot + 3, 1510);
  exchange_slot(ctx, slot);
  EXPECT_EQ(name_kind(ctx, x), kind::kInteger | kind::kByReference);
  EXPECT_EQ(name_pointer(ctx, x), 1510);
  EXPECT_EQ(work_bytes(slot + 2, 3), (Bytes{0x04, 0x00, 0xFF}));
  // The exchange is its own inverse, so a second call puts the first binding back.
  exchange_slot(ctx, slot);
  EXPECT_EQ(name_kind(ctx, x), kind::kReal);
  EXPECT_EQ(name_pointer(ctx, x), 0xFF00);
}

TEST_F(Variables, RuntimeClear) {
  const uint16_t x = add_name("x");
  const uint16_t y = add_name("y");
  create_variable(ctx, x, kind::kReal, kStack);
  bind_cell(ctx, y, kind::kProcedure, 900, kStack);
  Segment& w = ctx.work;
  // The fields get values unlike the expected ones first, so each check below shows a real reset.
  w.set_word(ws::kOperandStackBase, 1500);
  w.set_word(ws::kCurrentFrame, 1400);
  set_window(1400, 0xF000);
  w.set_word(ws::kSavedBindings, 0xF100);
  w.set_byte(ws::kZoneWidth, 9);
  w.set_word(ws::kDigits, 6);
  w.set_byte(ws::kStatus, 0x0F);
  runtime_clear(ctx);
  EXPECT_EQ(name_kind(ctx, x), 0);
  EXPECT_EQ(name_pointer(ctx, x), 0);
  EXPECT_EQ(name_kind(ctx, y), 0);
  EXPECT_EQ(name_pointer(ctx, y), 0);
  // The bindings go, but the texts and references stay, since program records refer to names by
  // reference.
  EXPECT_EQ(name_text(ctx, x), "x");
  EXPECT_EQ(name_text(ctx, y), "y");
  EXPECT_EQ(bottom(), kTop);
  EXPECT_EQ(w.word(ws::kScopeHigh), kTop);
  EXPECT_EQ(w.word(ws::kScopeLow), 0);
  EXPECT_EQ(w.word(ws::kOperandStackBase), 1338);
  EXPECT_EQ(w.byte(ws::kStatus), 2);
  EXPECT_EQ(w.byte(ws::kZoneWidth), 1);
  EXPECT_EQ(w.word(ws::kDigits), 15);
  EXPECT_EQ(w.word(ws::kCurrentFrame), 0);
  EXPECT_EQ(w.word(ws::kSavedBindings), 0);
}

}  // namespace
}  // namespace quelm
