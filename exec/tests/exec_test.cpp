// The interpreter on hand-built records: what immediate lines and runs
// write, and what they leave in variables.
#include <cmath>

#include "exec/tests/exec_fixture.h"

namespace quelm::testing {
namespace {

using Exec = ExecFixture;

// Plain ints, so that they can stand beside other codes in the braced int lists from which B is
// built; B cuts each one to a byte.
constexpr int kPrint = code::kPrint;
constexpr int kItemR = code::kPrintItemR;
constexpr int kItemI = code::kPrintItemI;
constexpr int kItemS = code::kPrintItemS;
constexpr int kSemi = code::kPrintSemicolon;
constexpr int kComma = code::kPrintComma;
constexpr int kEnd = code::kPrintEnd;

// Two bytes, the code and then the character itself. Unlike str() there is no length byte between
// them.
B one_char(char c) { return {code::kPushChar, c}; }

// ---------------------------------------------------------------------------
// Expressions, each printed by an immediate PRINT.

struct PrintCase {
  // Shown only when the case fails; it gives the source form of the codes, which are hard to read
  // back by hand.
  const char* what;
  std::vector<uint8_t> codes;  // between 7F and 87
  // Compared with the whole output of the line, so the line ends belong to it. An error with
  // nothing printed before it starts at once; after printed text a "\r\n" first closes the open
  // line, as in the "q"*-1 case.
  const char* output;
};

// The cases share one interpreter, one after another, so a case that ends in an error also has to
// leave the workspace fit for the next one.
TEST_F(Exec, ExpressionsPrintTheirValuesOrTheirErrors) {
  // Exact in binary, so ROUND(2.5) meets a true tie and not a value slightly beside it.
  const double two_and_a_half = 2.5;
  // Rounding rules to keep: DIV goes down, not toward zero, and MOD takes the divisor's sign, so
  // (-7) DIV 2 is -4 with rest 1, and 7 MOD -2 is -1. ROUND takes ties away from zero (2.5 to 3,
  // -2.5 to -3), while INT goes down (-2.5 to -3). The smallest integer is computed as
  // -2147483647-1 because its positive counterpart has no 32-bit form; dividing it by -1
  // overflows, yet its MOD by -1 is 0. IN gives the position of the first string in the second,
  // and 0 for an empty first string.
  const std::vector<PrintCase> cases = {
      {"2147483647+1", codes({i32(2147483647), {code::kPushInt1, code::kAddI, kItemI}}), "Overflow\r\n\r\n"},
      {"(-7) DIV 2;(-7) MOD 2;7 MOD -2",
       codes({i8(7), {code::kNegateI, code::kParentheses}, i8(2), {code::kDivI, kItemI, kSemi}, i8(7),
              {code::kNegateI, code::kParentheses}, i8(2), {code::kModI, kItemI, kSemi}, i8(7), i8(2),
              {code::kNegateI, code::kModI, kItemI}}),
       "-4 1 -1\r\n"},
      {"(-2147483647-1) DIV -1", codes({i32(2147483647), {code::kNegateI, code::kPushInt1, code::kSubtractI},
                                        {code::kParentheses, code::kPushInt1, code::kNegateI, code::kDivI, kItemI}}),
       "Overflow\r\n\r\n"},
      {"(-2147483647-1) MOD -1", codes({i32(2147483647), {code::kNegateI, code::kPushInt1, code::kSubtractI},
                                        {code::kParentheses, code::kPushInt1, code::kNegateI, code::kModI, kItemI}}),
       "0\r\n"},
      {"7 DIV 0", codes({i8(7), {code::kPushInt0, code::kDivI, kItemI}}), "Division by zero\r\n\r\n"},
      {"100000 DIV 7;100000 MOD 65537", codes({i32(100000), i8(7), {code::kDivI, kItemI, kSemi}, i32(100000),
                                               i32(65537), {code::kModI, kItemI}}),
       "14285 34463\r\n"},
      {"ROUND(2.5);ROUND(-2.5);INT(-2.5)",
       codes({r64(two_and_a_half), {code::kRound, kItemI, kSemi}, r64(two_and_a_half),
              {code::kNegateR, code::kRound, kItemI, kSemi}, r64(two_and_a_half), {code::kNegateR, code::kInt, kItemR}}),
       "3 -3 -3\r\n"},
      {"ROUND(1E10)", codes({r64(1e10), {code::kRound, kItemI}}), "Overflow\r\n\r\n"},
      {"2^40000", codes({i8(2), {code::kIntToReal}, i32(40000), {code::kPowerInt, kItemR}}), "Argument error\r\n\r\n"},
      {"2^-1;(-2)^3", codes({i8(2), {code::kIntToReal, code::kPushInt1, code::kNegateI, code::kPowerInt, kItemR, kSemi},
                             i8(2), {code::kNegateI, code::kIntToReal}, i8(3), {code::kPowerInt, kItemR}}),
       "0.5 -8\r\n"},
      {"1/0", codes({{code::kPushReal1, code::kPushReal0, code::kDivide, kItemR}}), "Division by zero\r\n\r\n"},
      {"(1/0) DIV 2.0", codes({{code::kPushReal1, code::kPushReal0, code::kDivide, code::kPushReal1, code::kPushReal1,
                                code::kAddR, code::kDivR, kItemR}}),
       "Division by zero\r\n\r\n"},
      {"7.5 DIV 2.0;7.5 MOD 2.0;-7.5 MOD 2.0", codes({r64(7.5), r64(2), {code::kDivR, kItemR, kSemi}, r64(7.5), r64(2),
                                                        {code::kModR, kItemR, kSemi}, r64(-7.5), r64(2),
                                                        {code::kModR, kItemR}}),
       "3 1.5 0.5\r\n"},
      {"SQR(-1)", codes({{code::kPushReal1, code::kNegateR, code::kSqr, kItemR}}), "Argument error\r\n\r\n"},
      {"\"ab\"<\"abc\";\"\"=\"\";\"bc\" IN \"abc\";\"\" IN \"abc\"",
       codes({str("ab"), str("abc"), {code::kLessS, kItemI, kSemi, code::kPushEmptyString, code::kPushEmptyString,
                                      code::kEqualS, kItemI, kSemi},
              str("bc"), str("abc"), {code::kIn, kItemI, kSemi, code::kPushEmptyString}, str("abc"),
              {code::kIn, kItemI}}),
       "1 1 2 0\r\n"},
      {"\"b\">\"abc\";CHR$(200)>\"a\";\"abcd\" IN \"abc\"",
       codes({one_char('b'), str("abc"), {code::kGreaterS, kItemI, kSemi}, i16(200), {code::kChr, code::kPushChar, 'a',
                                                                                       code::kGreaterS, kItemI, kSemi},
              str("abcd"), str("abc"), {code::kIn, kItemI}}),
       "1 1 0\r\n"},
      {"-1.5<1.5;-2<-1;1.5=1.5;0.0<>1", codes({r64(-1.5), r64(1.5), {code::kLessR, kItemI, kSemi}, r64(-2), r64(-1),
                                                {code::kLessR, kItemI, kSemi}, r64(1.5), r64(1.5),
                                                {code::kEqualR, kItemI, kSemi, code::kPushReal0, code::kPushReal1,
                                                 code::kNotEqualR, kItemI}}),
       "1 1 1 1\r\n"},
      {"NOT 5;3 AND 4;0 OR 0;6 BITAND 3;6 BITXOR 3", codes({i8(5), {code::kNot, kItemI, kSemi}, i8(3), i8(4),
                                                          {code::kAnd, kItemI, kSemi, code::kPushInt0, code::kPushInt0,
                                                           code::kOr, kItemI, kSemi},
                                                          i8(6), i8(3), {code::kBitAnd, kItemI, kSemi}, i8(6), i8(3),
                                                          {code::kBitXor, kItemI}}),
       "0 1 0 2 5\r\n"},
      {"\"ab\"+\"cd\";3*\"xy\";\"z\"*0;\"q\"*-1", codes({str("ab"), str("cd"), {code::kConcatenate, kItemS, kSemi}, i8(3),
                                                    str("xy"), {code::kExtended, ext::kRepeatIntString, kItemS, kSemi},
                                                    one_char('z'), {code::kPushInt0, code::kExtended,
                                                                    ext::kRepeatStringInt, kItemS, kSemi},
                                                    one_char('q'), {code::kPushInt1, code::kNegateI, code::kExtended,
                                                                    ext::kRepeatStringInt, kItemS}}),
       "abcd xyxyxy  \r\nValue out of range\r\n\r\n"},
      {"\"hello\"(2:3);\"hello\"(6:);\"hello\"(0:)",
       codes({str("hello"), i8(2), i8(3), x(ext::kValueSubstringRange), {kItemS, kSemi}, str("hello"), i8(6),
              x(ext::kValueSubstringFrom), {kItemS, kSemi}, str("hello"), {code::kPushInt0},
              x(ext::kValueSubstringFrom), {kItemS}}),
       "el  \r\nSubstring error\r\n\r\n"},
      {"ORD(\"A\");LEN(\"abc\");STR$(2.5);VAL(\" -12.5 \");VAL(\"pi\")",
       codes({one_char('A'), {code::kOrd, kItemI, kSemi}, str("abc"), {code::kLenValue, kItemI, kSemi},
              r64(two_and_a_half), {code::kStrR, kItemS, kSemi}, str(" -12.5 "), {code::kVal, kItemR, kSemi},
              str("pi"), {code::kVal, kItemR}}),
       "65 3 2.5 -12.5 3.14159265358979\r\n"},
      {"VAL(\"12x\")", codes({str("12x"), {code::kVal, kItemR}}), "Argument error\r\n\r\n"},
      {"VAL(\"\")", codes({{code::kPushString, 0, code::kVal, kItemR}}), "Argument error\r\n\r\n"},
      {"ORD(\"\")", codes({{code::kPushEmptyString, code::kOrd, kItemI}}), "Argument error\r\n\r\n"},
      {"CHR$(256)", codes({i16(256), {code::kChr, kItemS}}), "Value out of range\r\n\r\n"},
      {"SPC$(-1)", codes({{code::kPushInt1, code::kNegateI, code::kSpc, kItemS}}), "Value out of range\r\n\r\n"},
      {"\"[\"+SPC$(3)+\"]\"", codes({one_char('['), i8(3), {code::kSpc, code::kConcatenate}, one_char(']'),
                                     {code::kConcatenate, kItemS}}),
       "[   ]\r\n"},
      {"RND(5,5)", codes({i8(5), i8(5), x(ext::kRndRange), {kItemI}}), "5\r\n"},
      {"RND(6,5)", codes({i8(6), i8(5), x(ext::kRndRange), {kItemI}}), "Argument error\r\n\r\n"},
      {"LEN(TIME$);LEN(DATE$)", codes({x(ext::kTime), {code::kLenValue, kItemI, kSemi}, x(ext::kDate),
                                       {code::kLenValue, kItemI}}),
       "8 10\r\n"},
      {"ABS(-2147483647-1)", codes({i32(2147483647), {code::kNegateI, code::kPushInt1, code::kSubtractI, code::kAbsI,
                                                      kItemI}}),
       "Overflow\r\n\r\n"},
      {"SGN(-2.5);SGN(0);SGN(7)", codes({r64(-2.5), {code::kSgnR, kItemI, kSemi, code::kPushInt0, code::kSgnI, kItemI,
                                                     kSemi},
                                         i8(7), {code::kSgnI, kItemI}}),
       "-1 0 1\r\n"},
  };
  for (const PrintCase& c : cases) {
    // The opening PRINT code and the closing one below are added here, so a case holds only the
    // items and the separators between them.
    std::vector<uint8_t> line{kPrint};
    line.insert(line.end(), c.codes.begin(), c.codes.end());
    line.push_back(kEnd);
    EXPECT_EQ(immediate({B(line)}), c.output) << c.what;
  }
}

// A right operand that divides by x, with x = 0, shows whether it ran: if it does, the line
// reports an error instead of printing a truth value.
TEST_F(Exec, AndThenSkipsItsRightOperand) {
  // x:=0 / PRINT x<>0 AND THEN 1/x>1; x<>0 OR ELSE 1/x>1 would divide.
  immediate({{code::kPushReal0, code::kAssignVariableR}, nm("x")});
  // With x = 0 this is x<>0, hence 0. The lines below put a NOT behind it where they need a left
  // operand of 1.
  const B left = codes({{code::kVariableR}, nm("x"), {code::kPushReal0, code::kNotEqualR}});
  const B right = codes({{code::kPushReal1, code::kVariableR}, nm("x"),
                         {code::kDivide, code::kPushReal1, code::kGreaterR}});
  // The right operand takes 7 bytes: 1 for the pushed one, 3 for the variable with its name, 3 for
  // the last codes. The distance is one more, 8. It has to be changed with the operand, and it
  // must fit in one byte.
  const uint8_t skip = uint8_t(right.bytes.size() + 1);
  // A left operand of 0 settles AND THEN, so the division is jumped over and 0 is printed.
  EXPECT_EQ(immediate({{kPrint}, left, {code::kAndThen, skip}, right, {code::kEndAndThen, kItemI, kEnd}}), "0\r\n");
  // NOT turns the left operand into 1, which settles OR ELSE in the same way.
  EXPECT_EQ(immediate({{kPrint}, left, {code::kNot, code::kOrElse, skip}, right, {code::kEndOrElse, kItemI, kEnd}}),
            "1\r\n");
  // The counter-check: with a left operand of 1 AND THEN needs its right side, and 1/x now fails.
  // Without this line, a skip that was taken in both cases would go unnoticed.
  EXPECT_EQ(immediate({{kPrint}, left, {code::kNot, code::kAndThen, skip}, right, {code::kEndAndThen, kItemI, kEnd}}),
            "Division by zero\r\n\r\n");
}

// Each line fails with two operands pushed and part of its output written. What it had on the
// stack must be given back although its last code never runs.
TEST_F(Exec, FailedImmediateLinesGiveTheirStackBack) {
  // Taken before the first failure, as the value to which the stack base has to return.
  const uint16_t base = ctx.work.word(ws::kOperandStackBase);
  // Workspace offsets have 16 bits, so a small loss shows up over many rounds: 14 bytes left
  // behind each time would come to 70000 after 5000. ASSERT stops at the first wrong output
  // instead of reporting thousands.
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(immediate({{kPrint}, str("abc"), {kItemS, kSemi, code::kPushInt1, code::kPushInt0, code::kDivI}}),
              "abc \r\nDivision by zero\r\n\r\n");
  EXPECT_EQ(ctx.work.word(ws::kOperandStackBase), base);
  // No frame may stay current either; the PRINT was still open when the division failed.
  EXPECT_EQ(ctx.work.word(ws::kCurrentFrame), 0);
}

// ---------------------------------------------------------------------------
// Strings and substrings of variables.

TEST_F(Exec, SubstringsOfVariablesAsValues) {
  // Five characters, so that position 6 below is one past the end and position 0 one before the
  // start.
  immediate({str("hello"), {code::kAssignVariableS}, nm("s")});
  // Builds a whole print item: the reference to s$, the position codes, the code that selects the
  // form of substring, and the string item code. The caller adds only separators and the end.
  auto sub = [&](std::initializer_list<B> positions, int form) {
    std::vector<uint8_t> b{code::kReferenceS};
    const B name = nm("s");
    b.insert(b.end(), name.bytes.begin(), name.bytes.end());
    for (const B& p : positions) b.insert(b.end(), p.bytes.begin(), p.bytes.end());
    b.push_back(uint8_t(form));
    b.push_back(kItemS);
    return B(b);
  };
  // The limits that still give an empty string: s$(:0) ends before the first character and s$(6:)
  // starts one past the last. The bars show that nothing was printed between them; then s$(2:3)
  // gives "el" and s$(2) gives "e".
  EXPECT_EQ(immediate({{kPrint}, sub({{code::kPushInt0}}, code::kSubstringTo), {kComma}, one_char('|'), {kItemS, kComma},
                       sub({i8(6)}, code::kSubstringFrom), {kComma}, one_char('|'), {kItemS, kComma},
                       sub({i8(2), i8(3)}, code::kSubstringRange), {kComma}, sub({i8(2)}, code::kSubstringChar),
                       {kEnd}}),
            "||ele\r\n");
  // The same positions with the forms exchanged are errors: 0 cannot be a start, and 6 can be
  // neither an end nor a single character.
  EXPECT_EQ(immediate({{kPrint}, sub({{code::kPushInt0}}, code::kSubstringFrom), {kEnd}}), "Substring error\r\n\r\n");
  EXPECT_EQ(immediate({{kPrint}, sub({i8(6)}, code::kSubstringTo), {kEnd}}), "Substring error\r\n\r\n");
  EXPECT_EQ(immediate({{kPrint}, sub({i8(6)}, code::kSubstringChar), {kEnd}}), "Substring error\r\n\r\n");
  // An end one below the start is an empty string, not an error: 4:3 has 3 - 4 + 1 = 0 characters.
  EXPECT_EQ(immediate({{kPrint}, sub({i8(4), i8(3)}, code::kSubstringRange), {kEnd}}), "\r\n");
  // LEN works here on the reference and not on a pushed value.
  EXPECT_EQ(immediate({{kPrint, code::kReferenceS}, nm("s"), {code::kLenVariable, kItemI, kEnd}}), "5\r\n");
}

// Three limits are kept apart here: the DIM size 5, the current length, and the width of the range
// assigned to. The stored string is read back after each step, since a successful assignment
// prints nothing.
TEST_F(Exec, SubstringTargetsFillAndCut) {
  // DIM t$ OF 5 / t$:="abc"
  immediate({i8(5), {code::kDimString}, nm("t")});
  // The current length is now 3 of at most 5, which leaves room for the range 4:5 to extend the
  // string.
  immediate({str("abc"), {code::kAssignVariableS}, nm("t")});
  // Performs t$(a:b):=value and returns what was printed, which is empty on success and the report
  // otherwise.
  auto target = [&](int a, int b, std::string_view value) {
    return immediate({{code::kReferenceS}, nm("t"), i8(a), i8(b), {code::kSubstringRefRange}, str(value),
                      {code::kAssignS}});
  };
  // Start 4 directly follows the 3 characters in use, so the string grows to length 5 without a
  // gap.
  EXPECT_EQ(target(4, 5, "XY"), "");
  EXPECT_EQ(string("t"), "abcXY");
  immediate({str("abc"), {code::kAssignVariableS}, nm("t")});
  // A value shorter than its range is filled up with blanks: "Q" becomes "Q " in positions 1 and
  // 2, and the c in position 3 stays.
  EXPECT_EQ(target(1, 2, "Q"), "");
  EXPECT_EQ(string("t"), "Q c");
  // The end 6 lies beyond the maximum of 5. The check comes before any character is stored, as the
  // unchanged string shows.
  EXPECT_EQ(target(2, 6, "z"), "Substring error\r\n\r\n");
  EXPECT_EQ(string("t"), "Q c");
  EXPECT_EQ(target(5, 5, "w"), "Substring error\r\n\r\n");  // 4 > current length + 1
  // s$:="x"*50 stores 40 characters; :+ appends up to the maximum.
  immediate({one_char('x'), i8(50), x(ext::kRepeatStringInt), {code::kAssignVariableS}, nm("s")});
  // The assignment itself created s$, and without a DIM such a string has a maximum of 40, so 10
  // of the 50 characters are cut without a report.
  EXPECT_EQ(string("s").size(), 40u);
  immediate({str("ab"), {code::kAssignVariableS}, nm("u")});
  // Appending goes through a reference, so u$ has to exist already; the line before creates it.
  immediate({{code::kReferenceS}, nm("u"), str("cd"), {code::kAddAssignS}});
  EXPECT_EQ(string("u"), "abcd");
}

// The order matters: the two refused DIMs come first and must leave s$ unbound, or the valid DIM
// after them would report that the name is defined.
TEST_F(Exec, DimOfStringsChecksItsSize) {
  // The 65535 characters plus the 4 bytes in front of them (maximum and length) do not fit into a
  // workspace with 16-bit offsets.
  EXPECT_EQ(immediate({i32(65535), {code::kDimString}, nm("s")}), "Out of memory\r\n\r\n");
  EXPECT_EQ(immediate({{code::kPushInt1, code::kNegateI, code::kDimString}, nm("s")}), "Argument error\r\n\r\n");
  EXPECT_EQ(immediate({i8(9), {code::kDimString}, nm("s")}), "");
  EXPECT_EQ(immediate({i8(9), {code::kDimString}, nm("s")}), "s$: Name already defined\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Arrays.

TEST_F(Exec, ArrayElementsAndTheirIndexErrors) {
  // A single bound gives the upper limit, with 1 as the lower one. The byte after the name is the
  // number of dimensions and has to agree with the bounds pushed before it.
  immediate({i8(10), {code::kBoundSingle, code::kDimR}, nm("a"), {1}});
  immediate({i8(2), {code::kBoundSingle}, i8(2), {code::kBoundSingle, code::kDimR}, nm("b"), {2}});
  // Prints one element. Each index is followed by its own index code, so the list may hold more or
  // fewer indices than the array has dimensions, which is what the count errors need.
  auto element_of = [&](std::string_view name, std::initializer_list<int> indices) {
    std::vector<uint8_t> b{kPrint, code::kOpenR};
    const B r = nm(name);
    b.insert(b.end(), r.bytes.begin(), r.bytes.end());
    for (int i : indices) {
      b.push_back(code::kPushInt8);
      // An index is pushed as one byte, which is enough for the small positive values used here.
      b.push_back(uint8_t(i));
      b.push_back(code::kIndexValueI);
    }
    b.push_back(code::kCloseValueR);
    b.push_back(kItemR);
    b.push_back(kEnd);
    return immediate({B(b)});
  };
  // The last valid index; an element that was never assigned reads as 0.
  EXPECT_EQ(element_of("a", {10}), "0\r\n");
  EXPECT_EQ(element_of("a", {11}), "Index out of range\r\n\r\n");
  // Index 0 fails because the lower bound is 1, not 0.
  EXPECT_EQ(element_of("a", {0}), "Index out of range\r\n\r\n");
  EXPECT_EQ(element_of("a", {1, 2}), "Too many indices\r\n\r\n");
  // The single index is valid by itself; the error is that the element is closed while the second
  // dimension still has none.
  EXPECT_EQ(element_of("b", {1}), "Too few indices\r\n\r\n");
  // No DIM has named c, and the report speaks of an array or function because both are called with
  // the same opening code.
  EXPECT_EQ(element_of("c", {1}), "c(): Unknown array or function\r\n\r\n");
  // A string index.
  EXPECT_EQ(immediate({{kPrint, code::kOpenR}, nm("a"), {code::kPushEmptyString, code::kIndexValueS}}),
            "Wrong index type\r\n\r\n");
  // b(2,1):=5 / PRINT b(2,1), b(1,2)
  immediate({{code::kOpenR}, nm("b"), i8(2), {code::kIndexValueI, code::kPushInt1, code::kIndexValueI,
                                              code::kCloseReferenceR},
             i8(5), {code::kIntToReal, code::kAssignR}});
  EXPECT_EQ(element_of("b", {2, 1}), "5\r\n");
  // Read together with b(2,1) = 5: if the two indices were exchanged on the way to the element,
  // this one would hold the 5.
  EXPECT_EQ(element_of("b", {1, 2}), "0\r\n");
}

// Covers explicit lower bounds and the codes that take an array as a whole, where the reference
// carries the name and the number of dimensions in place of indices.
TEST_F(Exec, IndexBoundsAndWholeArrays) {
  // DIM m(-5:5,3)
  immediate({i8(5), {code::kNegateI}, i8(5), {code::kBoundPair}, i8(3), {code::kBoundSingle, code::kDimR}, nm("m"),
             {2}});
  // Without a dimension the bounds are those of the first, -5 and 5. In the last item the first 2
  // is the dimension count of the reference, and the pushed 2 asks for the second dimension, with
  // upper bound 3.
  EXPECT_EQ(immediate({{kPrint, code::kArrayReferenceR}, nm("m"), {2}, x(ext::kMinIndex), {kItemI, kSemi},
                       {code::kArrayReferenceR}, nm("m"), {2}, x(ext::kMaxIndex), {kItemI, kSemi},
                       {code::kArrayReferenceR}, nm("m"), {2, code::kPushInt8, 2}, x(ext::kMaxIndexDimension),
                       {kItemI, kEnd}}),
            "-5 5 3\r\n");
  // The count 2 matches the array, but there is no third dimension to ask for.
  EXPECT_EQ(immediate({{kPrint, code::kArrayReferenceR}, nm("m"), {2, code::kPushInt8, 3},
                       x(ext::kMaxIndexDimension), {kItemI, kEnd}}),
            "Value out of range\r\n\r\n");
  // Here the count in the reference is itself wrong, 1 for an array of two dimensions, and the
  // report names the array.
  EXPECT_EQ(immediate({{kPrint, code::kArrayReferenceR}, nm("m"), {1}, x(ext::kMinIndex), {kItemI, kEnd}}),
            "m(): Wrong dimension\r\n\r\n");
  // DIM p(3,10) / DIM q(10) / q(5):=7 / p(,):=q() / PRINT p(3,5)
  immediate({i8(3), {code::kBoundSingle}, i8(10), {code::kBoundSingle, code::kDimR}, nm("p"), {2}});
  // Its 10 elements match the last dimension of p, 3 by 10, which makes the assignment below
  // possible though the two differ in their number of dimensions.
  immediate({i8(10), {code::kBoundSingle, code::kDimR}, nm("q"), {1}});
  immediate({{code::kOpenR}, nm("q"), i8(5), {code::kIndexValueI, code::kCloseReferenceR}, i8(7),
             {code::kIntToReal, code::kAssignR}});
  // The target reference comes first, then the source; the one-dimensional q is assigned to the
  // two-dimensional p.
  EXPECT_EQ(immediate({{code::kArrayReferenceR}, nm("p"), {2, code::kArrayReferenceR}, nm("q"), {1},
                       x(ext::kArrayAssignR)}),
            "");
  // Row 3 has received q(5), so the copy was repeated past the first row of p.
  EXPECT_EQ(immediate({{kPrint, code::kOpenR}, nm("p"), i8(3), {code::kIndexValueI}, i8(5),
                       {code::kIndexValueI, code::kCloseValueR, kItemR, kEnd}}),
            "7\r\n");
  // The same shape as p except for 9 columns in place of 10, so q no longer fits a row and the
  // assignment below is refused.
  immediate({i8(3), {code::kBoundSingle}, i8(9), {code::kBoundSingle, code::kDimR}, nm("c"), {2}});
  EXPECT_EQ(immediate({{code::kArrayReferenceR}, nm("c"), {2, code::kArrayReferenceR}, nm("q"), {1},
                       x(ext::kArrayAssignR)}),
            "Nonconformant arrays\r\n\r\n");
  // q(,):=2.5 sets every element.
  immediate({{code::kArrayReferenceR}, nm("q"), {1}, r64(2.5), x(ext::kArrayFillR)});
  // Reading the last element shows that the fill went up to the upper bound.
  EXPECT_EQ(immediate({{kPrint, code::kOpenR}, nm("q"), i8(10), {code::kIndexValueI, code::kCloseValueR, kItemR, kEnd}}),
            "2.5\r\n");
}

// The three refused DIMs use the same name a; none of them may leave it bound, or the next would
// report a defined name instead of its own error.
TEST_F(Exec, DimBoundsAndEmptyArrays) {
  // An upper bound of -1 with the lower bound 1 is refused, while 0, one below the lower bound, is
  // accepted further down as an empty array.
  EXPECT_EQ(immediate({{code::kPushInt1, code::kNegateI, code::kBoundSingle, code::kDimR}, nm("a"), {1}}),
            "Illegal bound\r\n\r\n");
  EXPECT_EQ(immediate({i32(40000), {code::kPushInt1, code::kBoundPair, code::kDimR}, nm("a"), {1}}),
            "Illegal bound\r\n\r\n");
  // Each bound is legal by itself; the product is not: 300 * 300 = 90000 integers of 4 bytes are
  // 360000 bytes.
  EXPECT_EQ(immediate({i32(300), {code::kBoundSingle}, i32(300), {code::kBoundSingle, code::kDimI}, nm("a"), {2}}),
            "Out of memory\r\n\r\n");
  EXPECT_EQ(immediate({{code::kPushInt0, code::kBoundSingle, code::kDimR}, nm("e"), {1}}), "");
  // An empty array has no valid index, not even its lower bound 1.
  EXPECT_EQ(immediate({{kPrint, code::kOpenR}, nm("e"), {code::kPushInt1, code::kIndexValueI, code::kCloseValueR,
                                                          kItemR, kEnd}}),
            "Index out of range\r\n\r\n");
  // Although it has no elements, the empty array keeps its name occupied.
  EXPECT_EQ(immediate({i8(3), {code::kBoundSingle, code::kDimR}, nm("e"), {1}}), "e(): Name already defined\r\n\r\n");
}

// The array has to exist, so that the report can only come from printing it as a value and not
// from an unknown name.
TEST_F(Exec, WholeArrayAsValueIsNotImplemented) {
  line(10, {i8(3), {code::kBoundSingle, code::kDimR}, nm("a"), {1}});
  line(20, {{kPrint, code::kArrayR}, nm("a"), {1, code::kParentheses}, x(ext::kPrintArrayValueR), {kEnd}});
  EXPECT_EQ(run(), "\r\nAt 0020: Not implemented\r\n\r\n");
  // Reported with clear: the array is gone.
  EXPECT_EQ(binding("a").kind, kind::kUnbound);
  // A report that ends a run sets exit code 2; STOP gives 1, as the tests below expect.
  EXPECT_EQ(exit_code, 2);
}

// The handle is opened by hand and entered where a whole-file command keeps its own, so that an
// error from elsewhere finds it there.
TEST_F(Exec, AReportClosesTheFilesOfWholeFileCommands) {
  uint16_t handle = 0;
  ASSERT_EQ(dos.open("NUL", 0, handle), 0);
  // From here on the handle belongs to the report: it has to close the file and mark the word as
  // closed.
  ctx.work.set_word(ws_io::kTempHandle1, handle);
  // A plain division, no file command, so the closing is the work of the report and not of the
  // failing code.
  EXPECT_EQ(immediate({{code::kPushInt1, code::kPushInt0, code::kDivI}}), "Division by zero\r\n\r\n");
  EXPECT_EQ(ctx.work.word(ws_io::kTempHandle1), channel::kClosed);
  // The second word was not given a handle here; it must read as closed after the report too.
  EXPECT_EQ(ctx.work.word(ws_io::kTempHandle2), channel::kClosed);
  EXPECT_NE(dos.close(handle), 0);  // closed already
}

// Both tables are sampled: one-byte codes, and pairs behind 0x01, the prefix that run() also uses.
// Tests that borrow 0xFD or 0xFE must put not_implemented back, because the handlers outlive a
// test and this one expects the report.
TEST_F(Exec, NotUsedCodesReportNotImplemented) {
  for (std::vector<uint8_t> c : std::vector<std::vector<uint8_t>>{
           {0xFD}, {0xFF}, {0x0E}, {0x1A}, {0x22}, {0xAD}, {0xD2}, {0x01, 0x0A}, {0x01, 0x2E}, {0x01, 0xB9},
           {0x01, 0xFF}})
    EXPECT_EQ(immediate({B(c)}), "Not implemented\r\n\r\n") << int(c.back());
}

// ---------------------------------------------------------------------------
// Assignments.

TEST_F(Exec, AssignmentsCreateRaiseThenStore) {
  // The division runs before the assignment code, yet y exists afterwards. So the failed real
  // division is not reported at once: the assignment creates the variable, then raises the error,
  // and stores nothing.
  EXPECT_EQ(immediate({{code::kPushReal1, code::kPushReal0, code::kDivide, code::kAssignVariableR}, nm("y")}),
            "Division by zero\r\n\r\n");
  EXPECT_EQ(binding("y").kind, kind::kReal);
  // The new variable keeps its starting value 0 and does not receive the result of the division.
  EXPECT_EQ(real("y"), 0.0);
  // k#:=2147483647 / k#:+1
  immediate({i32(2147483647), {code::kAssignVariableI}, nm("k")});
  // The sum is checked before it is stored, so k# still holds the old value when the error has
  // been reported.
  EXPECT_EQ(immediate({{code::kReferenceI}, nm("k"), {code::kPushInt1, code::kAddAssignI}}), "Overflow\r\n\r\n");
  EXPECT_EQ(integer("k"), 2147483647);
  immediate({{code::kReferenceI}, nm("k"), i8(7), {code::kSubtractAssignI}});
  // 2147483647 - 7, which also shows that the variable is still usable after the overflow.
  EXPECT_EQ(integer("k"), 2147483640);
  // A number into x, then x$: one name, another kind.
  immediate({{code::kPushReal1, code::kAssignVariableR}, nm("x")});
  // The name record is shared by the kinds: x is bound as a real, so x$ does not become a second
  // variable but is refused.
  EXPECT_EQ(immediate({str("s"), {code::kAssignVariableS}, nm("x")}), "x$: Wrong type\r\n\r\n");
  // Reading checks the kind as well; the real x is not converted to x#.
  EXPECT_EQ(immediate({{kPrint, code::kVariableI}, nm("x"), {kItemI, kEnd}}), "x#: Wrong type\r\n\r\n");
  // In contrast to an assignment, reading a name without a binding does not create the variable.
  EXPECT_EQ(immediate({{kPrint, code::kVariableS}, nm("z"), {kItemS, kEnd}}), "z$: Unknown variable\r\n\r\n");
  // A reference to an unknown variable.
  EXPECT_EQ(immediate({{code::kReferenceR}, nm("w"), {code::kPushReal1, code::kAddAssignR}}),
            "w: Unknown variable\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Random numbers and the clock.

TEST_F(Exec, RandomizeGivesTheSameSequence) {
  // Sets the seed and then draws, so two calls can agree only if RANDOMIZE puts the generator back
  // to the same state.
  auto three = [&]() {
    immediate({{code::kPushReal1}, x(ext::kRandomizeSeed)});
    std::string s;
    for (int i = 0; i < 3; ++i)
      s += immediate({{kPrint, code::kPushInt1}, i8(100), x(ext::kRndRange), {kItemI, kEnd}});
    return s;
  };
  const std::string first = three();
  // Compares text with text and fixes no numbers, which would tie this part of the test to the
  // generator's constants.
  EXPECT_EQ(three(), first);
  // The generator: seed * 125 mod 2796203 from 100001.
  ctx.work.set_dword(ws::kRandomSeed, 100001);
  immediate({x(ext::kRnd), {code::kAssignVariableR}, nm("r")});
  // 100001 * 125 = 12500125, and four times 2796203 is 11184812, so the new seed is 1315313. The
  // product stays well within 32 bits.
  EXPECT_EQ(ctx.work.dword(ws::kRandomSeed), 100001u * 125 % 2796203);
  // The value of RND is the new seed over the modulus, 1315313 / 2796203 or about 0.47, hence at
  // least 0 and below 1.
  EXPECT_DOUBLE_EQ(real("r"), double(100001u * 125 % 2796203) / 2796203.0);
}

TEST_F(Exec, TimerStatementChecksItsRange) {
  // 86400 is 24 * 60 * 60, the seconds of a full day, and already out of range; 0 is accepted
  // below.
  EXPECT_EQ(immediate({i32(86400), {code::kIntToReal}, x(ext::kTimerSet)}), "Value out of range\r\n\r\n");
  EXPECT_EQ(immediate({{code::kPushReal1, code::kNegateR}, x(ext::kTimerSet)}), "Value out of range\r\n\r\n");
  EXPECT_EQ(immediate({{code::kPushReal0}, x(ext::kTimerSet)}), "");
  // Depends on the line before it, which set the timer to 0: read back at once it must be below 1.
  EXPECT_EQ(immediate({{kPrint}, x(ext::kTimer), {code::kPushReal1, code::kLessR, kItemI, kEnd}}), "1\r\n");
}

// ---------------------------------------------------------------------------
// Runs: END, STOP, CON, reports.

TEST_F(Exec, EndAndTheEndRecord) {
  line(10, {{kPrint}, str("hi"), {kItemS, kEnd}});
  // Running past the last line ends the program like END, with an empty line and Ready.
  EXPECT_EQ(run(), "hi\r\n\r\nReady\r\n\r\n");
  line(10, {str("bye"), x(ext::kEndMessage)});
  EXPECT_EQ(run(), "\r\nbye\r\n\r\n");
  // A program that has ended by END leaves nothing to continue, unlike one halted by STOP.
  EXPECT_EQ(immediate({x(ext::kCon)}), "CON not possible\r\n\r\n");
  // From here END behaves as for a program given at start-up and prints nothing, as there is no
  // command prompt to return to.
  interp.host.started_with_program = true;
  line(10, {x(ext::kEnd)});
  EXPECT_EQ(run(), "");
}

TEST_F(Exec, RunOfTheProgramInMemory) {
  // Start-up's run of a program named on the command line: no "Ready".
  interp.host.started_with_program = true;
  line(10, {{kPrint}, str("hi"), {kItemS, kEnd}});
  // Called directly and not through a RUN code, so the output has to be fetched separately;
  // immediate() would have done both.
  run_program();
  EXPECT_EQ(output(), "hi\r\n");
  EXPECT_EQ(exit_code, 0);
  line(20, {{kPrint, code::kVariableR}, nm("nope"), {kItemR, kEnd}});
  run_program();
  EXPECT_EQ(output(), "hi\r\n\r\nAt 0020: nope: Unknown variable\r\n\r\n");
  EXPECT_EQ(exit_code, 2);
}

TEST_F(Exec, StopAndCon) {
  line(10, {{code::kPushInt1, code::kAssignVariableI}, nm("x")});
  line(20, {x(ext::kStop)});
  line(30, {{kPrint, code::kVariableI}, nm("x"), {kItemI, kEnd}});
  EXPECT_EQ(run(), "\r\nStop at 0020\r\n\r\n");
  EXPECT_EQ(exit_code, 1);
  immediate({i8(5), {code::kAssignVariableI}, nm("x")});
  EXPECT_EQ(immediate({x(ext::kCon)}), "5\r\n\r\nReady\r\n\r\n");
  // The continued run has reached its end, so the earlier stop can no longer be used.
  EXPECT_EQ(immediate({x(ext::kCon)}), "CON not possible\r\n\r\n");
  // Stopped again; an edit refuses CON.
  EXPECT_EQ(run(), "\r\nStop at 0020\r\n\r\n");
  line(25, {{kPrint, code::kPushInt8, 2, kItemI, kEnd}});
  EXPECT_EQ(immediate({x(ext::kCon)}), "CON not possible\r\n\r\n");
  // STOP with a text keeps the exit code.
  line(20, {str("halt"), x(ext::kStopMessage)});
  EXPECT_EQ(run(), "\r\nhalt\r\n\r\n");
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(immediate({x(ext::kCon)}), "2\r\n1\r\n\r\nReady\r\n\r\n");
}

TEST_F(Exec, RunClearsZoneDigitsAndVariables) {
  // Three settings made outside the program, a variable, the zone and the digits, none of which
  // may reach the run.
  immediate({i8(5), {code::kIntToReal, code::kAssignVariableR}, nm("x")});
  immediate({i8(3), x(ext::kZone)});
  immediate({i8(4), x(ext::kDigits)});
  line(10, {{kPrint}, x(ext::kZoneFunction), {kItemI, kSemi}, x(ext::kDigitsFunction), {kItemI, kEnd}});
  line(20, {{kPrint, code::kVariableR}, nm("x"), {kItemR, kEnd}});
  // Zone 1 and 15 digits are the values at the start of a run, not the 3 and 4 set above, and x is
  // no longer known.
  EXPECT_EQ(run(), "1 15\r\n\r\nAt 0020: x: Unknown variable\r\n\r\n");
  EXPECT_EQ(exit_code, 2);
  line(20, {i8(7), {code::kIntToReal, code::kAssignVariableR}, nm("y")});
  run();
  // Clearing happens when a run starts, not when it ends, so what the program assigned can be
  // looked at afterwards.
  EXPECT_EQ(immediate({{kPrint, code::kVariableR}, nm("y"), {kItemR, kEnd}}), "7\r\n");
}

TEST_F(Exec, ReportsOfARunNameTheLine) {
  line(10, {{kPrint}, i8(7), {code::kPushInt0, code::kDivI, kItemI, kEnd}});
  // The report of a run begins with a line end in any case: with nothing printed it shows as an
  // empty line, while below it closes the line that holds "7 ".
  EXPECT_EQ(run(), "\r\nAt 0010: Division by zero\r\n\r\n");
  line(10, {{kPrint}, i8(7), {kItemI, kSemi}, i8(7), {code::kPushInt0, code::kDivI, kItemI, kEnd}});
  EXPECT_EQ(run(), "7 \r\nAt 0010: Division by zero\r\n\r\n");
}

TEST_F(Exec, BreakAtALineStart) {
  line(10, {{code::kPushInt1, code::kAssignVariableI}, nm("x")});
  line(20, {{kPrint, code::kVariableI}, nm("x"), {kItemI, kEnd}});
  // The break flag is seen before line 20 when line 10 sets it.
  line(10, {{code::kPushInt1, code::kAssignVariableI}, nm("x")});
  // The unused code 0xFD is borrowed to raise the break flag at a known place. A handler is a
  // plain function, so the lambda captures nothing and works through the global interp.
  set_primary_handler(0xFD, [](Regs r) {
    interp.work.set_byte(ws::kRunFlags, ws::kRunBreak);
    // Ending the statement in the usual way with the flag set is the point: the break has to be
    // noticed on the way to the next line.
    return statement_end(r);
  });
  line(15, {{0xFD}});
  // A key already waiting when the break comes; the check below expects the break to have removed
  // it.
  machine.push_key(0x1C0D);
  EXPECT_EQ(run(), "\r\nBreak at 0020\r\n\r\n");
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(machine.keys_waiting(), 0);
  EXPECT_EQ(immediate({x(ext::kCon)}), "1\r\n\r\nReady\r\n\r\n");
  // Before the end record: END's output.
  delete_range(ctx, 15, 15);
  // Now the flag is raised by the last line, with only the end record after it. The run ends
  // normally with Ready, and no break is reported.
  line(30, {{0xFD}});
  EXPECT_EQ(run(), "1\r\n\r\nReady\r\n\r\n");
  // The table is not part of the fixture, so the borrowed code has to be given back by hand.
  set_primary_handler(0xFD, not_implemented);
}

// Within one line there is no line start at which a break could be noticed, so the backward jump
// has to look at the flag itself; otherwise such a loop could not be stopped.
TEST_F(Exec, BreakAtABackwardJump) {
  // A one-line loop: x#:+1, then a code that jumps back to the line's first
  // code and asks for a break once x# reaches 3.
  set_primary_handler(0xFE, [](Regs r) {
    // Finds x# by name in each round, as the handler has no access to the fixture and its ref().
    const Binding b = access_name(*interp.ctx, find_name(*interp.ctx, "x"), uint16_t(r.sp));
    if (interp.work.integer(b.address) >= 3) interp.work.set_byte(ws::kRunFlags, ws::kRunBreak);
    // On entry r.pos stands on the distance byte. The jump gets the registers behind that byte
    // and, separately, the position from which the distance counts back.
    return back_jump(Regs{r.pos + 1, r.sp}, uint16_t(r.pos));
  });
  line(10, {{code::kPushInt0, code::kAssignVariableI}, nm("x")});
  // The distance 6 counts from its own byte: 3 bytes of reference, then the 1, the addition and
  // 0xFE lie before it, so 6 back is the first code of the line.
  line(20, {{code::kReferenceI}, nm("x"), {code::kPushInt1, code::kAddAssignI, 0xFE, 6}});
  EXPECT_EQ(run(), "\r\nBreak at 0020\r\n\r\n");
  // The rounds give 1, 2 and 3; the third raises the flag, and the break comes before a fourth
  // addition.
  EXPECT_EQ(integer("x"), 3);
  // CON goes on with the loop's next round.
  EXPECT_EQ(immediate({x(ext::kCon)}), "\r\nBreak at 0020\r\n\r\n");
  // Exactly one more round has run: x# went from 3 to 4, which is again at least 3 and breaks at
  // the same jump.
  EXPECT_EQ(integer("x"), 4);
  set_primary_handler(0xFE, not_implemented);
}

TEST_F(Exec, EventProcedureThatDoesNotExist) {
  // A package's request names a procedure the program does not have.
  set_primary_handler(0xFE, [](Regs r) {
    // Only the name is handed over; whether a procedure is bound to it is found out when the event
    // is served.
    interp.work.set_word(ws::kEventProcedure, find_name(*interp.ctx, "nosuch"));
    interp.work.set_byte(ws::kRunFlags, ws::kRunEvent);
    return statement_end(r);
  });
  // Enters the name in the table before the run, so that find_name in the handler has a record to
  // find.
  ref("nosuch");
  line(10, {{0xFE}});
  // A line that does nothing, there to be the place where the event is served; the report
  // therefore names 20 and not 10.
  line(20, {{code::kNull}});
  EXPECT_EQ(run(), "\r\nAt 0020: Procedure/function does not exist\r\n\r\n");
  // The request must be gone after the failure, or the next line to run would try to serve it
  // again.
  EXPECT_EQ(ctx.work.byte(ws::kRunFlags), 0);
  set_primary_handler(0xFE, not_implemented);
}

// ---------------------------------------------------------------------------
// DATA, READ, RESTORE and the structure scan.

B link0() { return {0, 0}; }

TEST_F(Exec, ReadTakesDataItemsInOrder) {
  // The two zero bytes behind the end code are room for the link to the next DATA line, which the
  // structure scan fills in.
  line(10, {{code::kData}, r64(2.5), one_char('2'), {code::kEndData}, link0()});
  // The number 2.5 is read into an integer variable and rounded to 3 on the way.
  line(20, {x(ext::kRead), {code::kReferenceI}, nm("n"), x(ext::kReadI), x(ext::kReadEnd)});
  line(30, {{kPrint, code::kVariableI}, nm("n"), {kItemI, kSemi, code::kEod, kItemI, kEnd}});
  line(40, {x(ext::kRead), {code::kReferenceI}, nm("m"), x(ext::kReadI), x(ext::kReadEnd)});
  // EOD is still 0 after the first READ because "2" remains. It is a string constant, so the READ
  // into m# is refused even though its text is a number.
  EXPECT_EQ(run(), "3 0\r\n\r\nAt 0040: Wrong type of DATA constant\r\n\r\n");
  // Two DATA lines chained; past the last item: End of DATA.
  line(15, {{code::kData}, str("ab"), {code::kEndData}, link0()});
  // The same item read into a string variable is accepted, which lets the program go on to the
  // second DATA line.
  line(40, {x(ext::kRead), {code::kReferenceS}, nm("m"), x(ext::kReadS), x(ext::kReadEnd)});
  line(50, {{kPrint, code::kVariableS}, nm("m"), {kItemS, kSemi, code::kEod, kItemI, kEnd}});
  line(60, {x(ext::kRead), {code::kReferenceS}, nm("m"), x(ext::kReadS), x(ext::kReadEnd)});
  line(70, {{kPrint, code::kVariableS}, nm("m"), {kItemS, kSemi, code::kEod, kItemI, kEnd}});
  line(80, {x(ext::kRead), {code::kReferenceS}, nm("m"), x(ext::kReadS), x(ext::kReadEnd)});
  EXPECT_EQ(run(), "3 0\r\n2 0\r\nab 1\r\n\r\nAt 0080: End of DATA\r\n\r\n");
}

TEST_F(Exec, RestoreToALabel) {
  // A decoy: without the RESTORE the READ would take this 1, so the 7 in the output shows that the
  // pointer was moved.
  line(10, {{code::kData}, {code::kPushInt1}, {code::kEndData}, link0()});
  line(20, {{code::kLabel}, nm("lab"), link0()});
  // A comment between the label and its DATA line is passed over in the search.
  line(30, {{code::kComment, 's', 'k', 'i', 'p'}});
  line(40, {{code::kData}, i8(7), {code::kEndData}, link0()});
  line(50, {x(ext::kRestoreLabel), nm("lab")});
  line(60, {x(ext::kRead), {code::kReferenceR}, nm("v"), x(ext::kReadR), x(ext::kReadEnd)});
  line(70, {{kPrint, code::kVariableR}, nm("v"), {kItemR, kEnd}});
  EXPECT_EQ(run(), "7\r\n\r\nReady\r\n\r\n");
  line(30, {{code::kNull}});
  EXPECT_EQ(run(), "\r\nAt 0050: No DATA statements at label\r\n\r\n");
  line(50, {x(ext::kRestoreLabel), nm("v")});
  EXPECT_EQ(run(), "\r\nAt 0050: v: Unknown label\r\n\r\n");
  // A second label of the same name is refused by the scan.
  line(50, {{code::kLabel}, nm("lab"), link0()});
  // No empty line before this report, unlike those above: the scan refuses the program before its
  // first line runs.
  EXPECT_EQ(run(), "At 0050: lab: Name already defined\r\n\r\n");
  // RESTORE label after an edit: the program has been modified.
  line(50, {x(ext::kRestoreLabel), nm("lab")});
  EXPECT_EQ(run(), "\r\nAt 0050: No DATA statements at label\r\n\r\n");
  line(30, {{code::kComment}});
  EXPECT_EQ(immediate({x(ext::kRestoreLabel), nm("lab")}), "Program has been modified\r\n\r\n");
}

TEST_F(Exec, ScanInsideAnExternalContextKeepsTheVariableArea) {
  immediate({i8(4), {code::kAssignVariableI}, nm("k")});
  // k# lies in the variable area by now, so the value differs from the one an empty area would
  // have.
  const uint16_t bottom = ctx.work.word(ws::kVariableBottom);
  // A non-zero chain is what marks the external context for the scan.
  ctx.work.set_word(ws::kExternalChain, 0x1234);
  // Cleared so that the flag checked below can only come from the scan.
  ctx.work.set_byte(ws::kStatus, 0);
  EXPECT_EQ(immediate({x(ext::kScan)}), "");
  EXPECT_EQ(binding("k").kind, kind::kUnbound);
  // The name has lost its binding but the space is not taken back, because the area is not the
  // scan's to reset in this context.
  EXPECT_EQ(ctx.work.word(ws::kVariableBottom), bottom);
  EXPECT_EQ(ctx.work.byte(ws::kStatus) & ws::kStatusCannotContinue, ws::kStatusCannotContinue);
  ctx.work.set_word(ws::kExternalChain, 0);
  EXPECT_EQ(immediate({x(ext::kScan)}), "");
  // With the chain at 0 the same scan empties the variable area: its bottom is back at the top of
  // the workspace.
  EXPECT_EQ(ctx.work.word(ws::kVariableBottom), ctx.work.word(ws::kWorkspaceTop));
}

TEST_F(Exec, ScanChainsDataLinesAndSetsThePointer) {
  line(10, {{code::kData}, i8(1), i8(2), {code::kEndData}, link0()});
  // A line without DATA between the two, which the chain has to step over.
  line(20, {{code::kPrint}, {code::kPushInt1, kItemI, kEnd}});
  line(30, {{code::kData}, str("x"), {code::kEndData}, link0()});
  EXPECT_EQ(immediate({x(ext::kScan)}), "");
  const uint16_t first = prog::kProgramArea;
  // The record header takes 3 bytes (number and length) and the DATA code 1, so the first item
  // stands at offset 4. Start and pointer address the item, not the line.
  EXPECT_EQ(ctx.work.word(ws::kDataStart), first + 4);
  EXPECT_EQ(ctx.work.word(ws::kDataPointer), first + 4);
  // The FC link of line 10 addresses the first item of line 30, whose own
  // link is 0.
  const uint16_t fc10 = uint16_t(first + 4 + 2 + 2);
  // Two items of 2 bytes each follow offset 4, which puts the end code at offset 8. ASSERT,
  // because the link read below means nothing if the code is not there.
  ASSERT_EQ(ctx.program.byte(fc10), code::kEndData);
  const uint16_t line30 = next_record(ctx.program, next_record(ctx.program, first));
  EXPECT_EQ(ctx.program.word(uint16_t(fc10 + 1)), line30 + 4);
  EXPECT_EQ(ctx.program.word(uint16_t(line30 + 4 + 4)), 0);
}

}  // namespace
}  // namespace quelm::testing
