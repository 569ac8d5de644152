/*
 * Checks how a command tail is parsed, how it merges with the text of an initialisation variable,
 * and how the environment and file-name helpers behave. The two parser tests walk tables whose
 * rows pair input text with the expected names, sizes, parameter text and switch byte. Parsing one
 * line leaves absent sizes empty, while the merged result has defaults filled in, so each table
 * has its own row type.
 */
#include "env/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quelm {
namespace {

// Kilobytes to 16-byte paragraphs, the unit in which sizes are returned: kb(20) is 1280. The
// product fits 16 bits up to n = 1023.
constexpr uint16_t kb(uint16_t n) { return uint16_t(n * 64); }

// An empty optional means the part was not given, which the parser must keep apart from a default.
// In rows that expect an error, the fields after it are only fillers.
struct LineCase {
  const char* tail;
  CommandLineError error;
  std::optional<std::string> program;
  std::optional<uint16_t> dsize, psize;
  std::string parameters;
  uint8_t switch_byte;
};

TEST(CommandLine, Table) {
  constexpr CommandLineError ok = CommandLineError::kNone, usage = CommandLineError::kUsage,
                             size = CommandLineError::kSize;
  const uint8_t d = switches::kDefault;
  // Quotes hide parentheses from the matching: in (a (b) "c)") the one after c does not close the
  // list, and only the outer pair is stripped. The size rows probe both ends of the range, 2 and
  // 64 accepted, 1 and 65 refused; 99999999999 does not fit 32 bits and must still give the size
  // error, not a wrapped number.
  const LineCase cases[] = {
      {"", ok, {}, {}, {}, "", d},
      {"   ", ok, {}, {}, {}, "", d},
      {"PROG", ok, "PROG", {}, {}, "", d},
      {"  PROG.", ok, "PROG.", {}, {}, "", d},
      {"PROG (A, B)", ok, "PROG", {}, {}, "A, B", d},
      {"PROG A B", ok, "PROG", {}, {}, "A B", d},
      {"PROG(X)", ok, "PROG", {}, {}, "X", d},
      {"PROG,20", ok, "PROG", kb(20), {}, "", d},
      {"%", ok, {}, {}, {}, "%", d},
      {"(%)", ok, {}, {}, {}, "%", d},
      {",,32", ok, {}, {}, kb(32), "", d},
      {", 2 , 64", ok, {}, kb(2), kb(64), "", d},
      {",,", ok, {}, {}, {}, "", d},
      {",x", ok, {}, {}, {}, "x", d},
      {"P ,10,20 (a (b) \"c)\")", ok, "P", kb(10), kb(20), "a (b) \"c)\"", d},
      {"(\"(\")", ok, {}, {}, {}, "\"(\"", d},
      {"()", ok, {}, {}, {}, "", d},
      // "!" to "-" start no name: the rest is the parameter text.
      {"!x", ok, {}, {}, {}, "!x", d},
      {"-v file", ok, {}, {}, {}, "-v file", d},
      {"#1", ok, {}, {}, {}, "#1", d},
      {"\\DIR\\PROG.QLM,3", ok, "\\DIR\\PROG.QLM", kb(3), {}, "", d},
      // Switches, anywhere, either case; others stay text.
      {"/B PROG", ok, "PROG", {}, {}, "", 0x10},
      {"PROG/B", ok, "PROG", {}, {}, "", 0x10},
      {"/X", ok, {}, {}, {}, "/X", d},
      {"PROG (a/nb)", ok, "PROG", {}, {}, "ab", 0x01},
      {"/q/H/n", ok, {}, {}, {}, "", 0x07},
      {"/r/s", ok, {}, {}, {}, "", 0x12},
      {"/A", ok, {}, {}, {}, "", 0x11},
      {"/K", ok, {}, {}, {}, "", 0x31},
      {"/e/K", ok, {}, {}, {}, "", 0x71},
      {"//BB", ok, {}, {}, {}, "/B", 0x10},  // one pass: the slash left behind stays text
      {"/", ok, {}, {}, {}, "/", d},
      // Parameter list errors.
      {"(A) ", usage, {}, {}, {}, "", d},
      {"(A", usage, {}, {}, {}, "", d},
      {"(A))", usage, {}, {}, {}, "", d},
      {"(\"A)", usage, {}, {}, {}, "", d},
      {"PROG ((A)", usage, {}, {}, {}, "", d},
      // Sizes.
      {",1", size, {}, {}, {}, "", d},
      {",65", size, {}, {}, {}, "", d},
      {",70000", size, {}, {}, {}, "", d},
      {",0", size, {}, {}, {}, "", d},
      {",,99999999999", size, {}, {}, {}, "", d},
      {",64,1", size, {}, {}, {}, "", d},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.tail);
    // The parser changes this byte in place, so it starts afresh for each row; otherwise the
    // switches of one row would show up in the next.
    uint8_t byte = switches::kDefault;
    CommandLine line;
    ASSERT_EQ(parse_command_line(c.tail, byte, line), c.error);
    // After an error only the error code is specified, so the output fields are not compared.
    if (c.error != ok) continue;
    EXPECT_EQ(line.program, c.program);
    EXPECT_EQ(line.dsize, c.dsize);
    EXPECT_EQ(line.psize, c.psize);
    EXPECT_EQ(line.parameters, c.parameters);
    EXPECT_EQ(byte, c.switch_byte);
  }
}

// An empty init stands for a variable that is not set. The sizes are plain numbers here because
// the merge puts a default where neither source gives one.
struct MergeCase {
  std::optional<std::string> init;
  const char* tail;
  std::optional<std::string> program, init_program;
  uint16_t dsize, psize;
  std::string parameters;
  uint8_t switch_byte;
};

TEST(CommandLine, InitVariableMergesUnderTheCommandLine) {
  const uint16_t full = kDefaultSegmentParagraphs;
  // The command line wins part by part: INIT ,8,9 (x) under PROG ,10 gives 640 paragraphs from the
  // command line, but keeps 9 KB and x from the variable. The program names do not compete; both
  // are kept. Switches build on each other: /N alone leaves 0x01 and /B alone 0x10, but one after
  // the other they leave 0x00.
  const MergeCase cases[] = {
      {{}, "", {}, {}, full, full, "", switches::kDefault},
      {",,20", "", {}, {}, full, kb(20), "", switches::kDefault},
      {"INIT ,8,9 (x)", "", {}, "INIT", kb(8), kb(9), "x", switches::kDefault},
      {"INIT ,8,9 (x)", "PROG ,10", "PROG", "INIT", kb(10), kb(9), "x", switches::kDefault},
      {"INIT (x)", "PROG (y)", "PROG", "INIT", full, full, "y", switches::kDefault},
      {"/N", "/B", {}, {}, full, full, "", 0x00},  // switches accumulate
      {"/K", "/K", {}, {}, full, full, "", 0x51},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.tail);
    MergedCommandLine m;
    std::optional<std::string_view> init;
    // The view points into the string held by the table row, which outlives the call.
    if (c.init) init = *c.init;
    ASSERT_EQ(parse_start_command(init, c.tail, m), CommandLineError::kNone);
    EXPECT_EQ(m.program, c.program);
    EXPECT_EQ(m.init_program, c.init_program);
    EXPECT_EQ(m.dsize, c.dsize);
    EXPECT_EQ(m.psize, c.psize);
    EXPECT_EQ(m.parameters, c.parameters);
    EXPECT_EQ(m.switch_byte, c.switch_byte);
  }
  MergedCommandLine m;
  // An error in the variable's text is reported even when the command line itself is empty.
  EXPECT_EQ(parse_start_command(std::string_view("(bad"), "", m), CommandLineError::kUsage);
  EXPECT_EQ(parse_start_command(std::string_view(",1"), "", m), CommandLineError::kSize);
}

TEST(Environment, ExactNamesAndEmptyValues) {
  // The near misses come first: a longer name and a lower-case one must not match QUELMMSG, and of
  // its two exact entries the first wins. The value starts after the first equals sign, so
  // QUELMPKG==x gives =x.
  const char* env[] = {"QUELMMSGX=no", "quelmmsg=lower", "QUELMKW=", "QUELMMSG=eng", "QUELMMSG=second",
                       "QUELMPKG==x", nullptr};
  EXPECT_EQ(environment_value(env, "QUELMMSG"), std::optional<std::string_view>("eng"));
  EXPECT_EQ(environment_value(env, "QUELMKW"), std::nullopt);  // empty counts as absent
  EXPECT_EQ(environment_value(env, "QUELMPKG"), std::optional<std::string_view>("=x"));
  EXPECT_EQ(environment_value(env, "QUELM"), std::nullopt);
  EXPECT_EQ(environment_value(env, "QUELMINIT"), std::nullopt);
  EXPECT_EQ(environment_value(nullptr, "QUELMMSG"), std::nullopt);
}

TEST(Environment, DefaultExtensionAndPackageNames) {
  // A dot counts only after the last slash or backslash, so A.B\C still gets the extension, while
  // a trailing dot as in PROG. means none is wanted.
  const std::pair<const char*, const char*> names[] = {
      {"PROG", "PROG.QLM"}, {"PROG.", "PROG."},         {"C.D", "C.D"},
      {"A.B\\C", "A.B\\C.QLM"}, {"A.B/C", "A.B/C.QLM"}, {"DIR\\P.X", "DIR\\P.X"},
  };
  for (auto [in, out] : names) EXPECT_EQ(with_default_extension(in, "QLM"), out) << in;
  EXPECT_EQ(split_package_names(" A,B  C,,D. "), (std::vector<std::string>{"A", "B", "C", "D."}));
  EXPECT_TRUE(split_package_names(" , ").empty());
}

}  // namespace
}  // namespace quelm
