// The scanner in both modes: the tokens of typed text, the values they
// carry, and what each mode does with errors, names and letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/scanner.h"
#include "front/tests/tokenizer_fixture.h"

namespace quelm::testing {
namespace {

// Runs the scanner alone over short texts and checks token numbers, the values held after a token,
// and the treatment of bad input. Each text sits in the fixture's text member with a closing byte
// 13, because the scanner gets a pointer into it and syntax mode writes lower-case letters there.
// Syntax mode enters new names and throws Failure; run-time mode returns the error number as the
// token and leaves text and name table alone.
class ScannerTest : public TokenizerFixture {
 protected:
  // Every token of `line` up to the end of the line.
  std::vector<int> tokens(const std::string& line, ScanMode mode = ScanMode::kSyntax, bool first = false) {
    text.assign(line.begin(), line.end());
    text.push_back(13);
    Scanner s(ctx, text.data(), uint16_t(text.size()), mode);
    // Turns on the rules for the first word: a command keyword such as list is recognised, and a
    // leading number stops after its digits.
    s.set_first_of_line(first);
    std::vector<int> out;
    // The bound ends the loop even if the scanner never reports the end of the line.
    for (int guard = 0; guard < 100; ++guard) {
      const uint8_t t = s.next();
      if (t == kw::kEndOfLine) break;
      out.push_back(t);
    }
    return out;
  }
  std::string string_of(const std::string& line) {
    text.assign(line.begin(), line.end());
    text.push_back(13);
    Scanner s(ctx, text.data(), uint16_t(text.size()), ScanMode::kSyntax);
    EXPECT_EQ(s.next(), kw::kStringConstant);
    // The length is passed along because a value may contain a zero byte, as the "a"0"" case does.
    return std::string(reinterpret_cast<const char*>(s.string_bytes()), s.string_length());
  }
};

using V = std::vector<int>;

TEST_F(ScannerTest, RelationsJoinOnlyDifferentCharacters) {
  EXPECT_EQ(tokens("<= =< <> >< >= => < = >"), (V{166, 166, 167, 167, 170, 170, 165, 168, 169}));
  EXPECT_EQ(tokens("<< == >>"), (V{165, 165, 168, 168, 169, 169}));
}

TEST_F(ScannerTest, SymbolsAndTheAssignment) {
  EXPECT_EQ(tokens("; + - ( ) , * ^ # / :"), (V{159, 160, 161, 2, 1, 3, 162, 164, 171, 163, 4}));
  EXPECT_EQ(tokens(":= : ="), (V{156, 4, 168}));
  EXPECT_EQ(tokens("\t+\t-"), (V{160, 161}));
}

TEST_F(ScannerTest, CommentsEndTheLine) {
  for (const char* line : {"1 // x + y", "1 ! x + y"}) {
    text.assign(line, line + std::char_traits<char>::length(line));
    text.push_back(13);
    Scanner s(ctx, text.data(), uint16_t(text.size()), ScanMode::kSyntax);
    EXPECT_EQ(s.next(), kw::kIntegerConstant);
    EXPECT_EQ(s.next(), kw::kEndOfLine);
    EXPECT_TRUE(s.comment());
    // comment_start is the offset just behind the marker, so the blank after it belongs to the
    // comment; text_end leaves out the closing 13.
    const char* from = reinterpret_cast<const char*>(text.data()) + s.comment_start();
    EXPECT_EQ(std::string(from, s.text_end() - s.comment_start()), " x + y") << line;
  }
}

TEST_F(ScannerTest, StringEscapes) {
  // A number right behind a closing quote adds the character with that code, and a quote after it
  // continues the string: "abc"13"def" is abc, byte 13, def. A string without its closing quote
  // runs to the end of the line.
  const struct {
    const char* typed;
    std::string value;
  } cases[] = {
      {"\"ab\"\"c\"", "ab\"c"},
      {"\"abc\"13\"def\"", "abc\rdef"},
      {"\"x\"7", "x\x07"},
      {"\"x\"7 1", "x\x07"},
      {"\"open", "open"},
      {"\"\"", ""},
      {"\"a\"0\"\"", std::string("a\0", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(string_of(c.typed), c.value) << c.typed;
}

TEST_F(ScannerTest, WordsKeywordsAndNames) {
  // PRINT in any case; printer and print2 are names; the string attribute
  // swallows "$", so chr$ and chr are one keyword.
  EXPECT_EQ(tokens("PRINT Print print printer print2"), (V{53, 53, 53, 178, 178}));
  EXPECT_EQ(tokens("chr$ chr x$ x# x"), (V{18, 18, 180, 179, 178}));
  // printer was the first name entered, so its reference is 1.
  EXPECT_EQ(name_ref("printer"), 1);
  EXPECT_EQ(name_ref("x"), find_name(ctx, "x"));
  EXPECT_NE(name_ref("x"), 0);
  // Command keywords only with option bit 1.
  EXPECT_EQ(tokens("list list", ScanMode::kSyntax, true), (V{128, 178}));
  // The currency sign of the code page stands for "$".
  EXPECT_EQ(tokens("a\xCF \xAF" "ff"), (V{180, 173}));
}

TEST_F(ScannerTest, NumbersAndRadixConstants) {
  text = {'1', 'e', '5', ' ', '1', '0', '0', '0', '0', '0', ' ', '$', 'f', 'F', ' ', '%', '1', '0', 13};
  Scanner s(ctx, text.data(), uint16_t(text.size()), ScanMode::kSyntax);
  EXPECT_EQ(s.next(), kw::kRealConstant);
  EXPECT_EQ(s.real_value(), 1e5);
  EXPECT_EQ(s.next(), kw::kIntegerConstant);
  EXPECT_EQ(s.integer_value(), 100000);
  EXPECT_EQ(s.next(), kw::kHexConstant);
  EXPECT_EQ(s.integer_value(), 255);
  EXPECT_EQ(s.next(), kw::kBinaryConstant);
  EXPECT_EQ(s.integer_value(), 2);
  // With option bit 1 a leading number is digits only.
  EXPECT_EQ(tokens("10.5", ScanMode::kSyntax, true), (V{176, 175}));
  // The largest signed 32-bit integer stays an integer constant, 176; one more becomes a real,
  // 175.
  EXPECT_EQ(tokens("2147483647 2147483648"), (V{176, 175}));
}

TEST_F(ScannerTest, SyntaxModeLowerCasesWordsInPlace) {
  tokens("ABC \"DEF\" X$");
  EXPECT_EQ(std::string(text.begin(), text.end() - 1), "abc \"DEF\" x$");
}

TEST_F(ScannerTest, RunTimeModeReturnsErrorsAndEntersNoNames) {
  // Comparing the end of the name table shows whether a name was entered; in syntax mode abc would
  // add one.
  const uint16_t end_before = name_table_end(ctx);
  struct Case {
    const char* text;
    uint8_t error;
  };
  // 1e lacks its exponent digits and gives 115, while 1e7000 is well formed but too large for a
  // double and gives 2.
  const Case cases[] = {{"@", 113}, {"abc", 113}, {"$", 114}, {"%2", 114}, {"1e", 115}, {"1e7000", 2}};
  for (const Case& c : cases) {
    text.assign(c.text, c.text + std::char_traits<char>::length(c.text));
    text.push_back(13);
    const std::vector<uint8_t> before = text;
    Scanner s(ctx, text.data(), uint16_t(text.size()), ScanMode::kRunTime);
    EXPECT_EQ(s.next(), c.error) << c.text;
    // error() is needed to read the result: 113 is also the keyword number of pi, which the check
    // further down gets with no error set.
    EXPECT_TRUE(s.error()) << c.text;
    EXPECT_EQ(text, before) << c.text;
  }
  EXPECT_EQ(name_table_end(ctx), end_before);
  // Keywords and numbers read as in line entry, without touching the text.
  text = {'-', ' ', 'P', 'I', ' ', '$', 'F', 'F', 13};
  Scanner s(ctx, text.data(), uint16_t(text.size()), ScanMode::kRunTime);
  EXPECT_EQ(s.next(), sym::kMinus);
  EXPECT_EQ(s.next(), 113);  // pi
  EXPECT_EQ(s.next(), kw::kHexConstant);
  EXPECT_EQ(s.integer_value(), 255);
  EXPECT_EQ(s.next(), kw::kEndOfLine);
  EXPECT_FALSE(s.error());
  EXPECT_EQ(text[2], 'P');
}

TEST_F(ScannerTest, SyntaxModeThrowsAtTheOffendingCharacter) {
  // Offsets count from 0. In x "a"300 the string begins at 2, but the failure is at 5, where the
  // number over 255 begins; in $g it is at the $ and not at the g.
  const struct {
    const char* text;
    uint8_t error;
    uint16_t offset;
  } cases[] = {{"a @", 113, 2}, {"  \x7f", 113, 2}, {"x \"a\"300", 114, 5}, {"$g", 114, 0}};
  for (const auto& c : cases) {
    try {
      tokens(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Failure& f) {
      EXPECT_EQ(f.number, c.error) << c.text;
      EXPECT_EQ(f.offset, c.offset) << c.text;
      EXPECT_EQ(f.kind, FailureKind::kSyntax);
    }
  }
}

}  // namespace
}  // namespace quelm::testing
