/*
 * Tests keyword lookup, spellings, attributes and capitals, first with the built-in table and then
 * with tables that replace it. A Tables fixture puts a table in use, and spelling() and find()
 * then read whichever table that is. builtin_words() therefore has to run while the built-in table
 * is in use; a test changes some of its words, packs them with table_of() and loads the result.
 * Entry k of the table is words[k - 1].
 */
#include "front/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "front/letter_case.h"
#include "front/tests/table_fixture.h"

namespace quelm {
namespace {

// Gives the keyword number, or 0 when the word is not a keyword.
uint8_t find(std::string_view word) { return find_keyword(reinterpret_cast<const uint8_t*>(word.data()), word.size()); }

std::string spelling(unsigned k) {
  std::span<const uint8_t> s = keyword_spelling(k);
  return std::string(s.begin(), s.end());
}

// A keyword table built from spellings, in keyword-number order.
std::vector<uint8_t> table_of(const std::vector<std::string>& words) {
  // The count has one byte, so a word may have at most 255 characters. "abs" becomes 3, 'a', 'b',
  // 's'; a zero count closes the table.
  std::vector<uint8_t> t;
  for (const std::string& w : words) {
    t.push_back(uint8_t(w.size()));
    t.insert(t.end(), w.begin(), w.end());
  }
  t.push_back(0);
  return t;
}

std::vector<std::string> builtin_words() {
  std::vector<std::string> words;
  for (unsigned k = 1; k <= kKeywordCount; ++k) words.push_back(spelling(k));
  return words;
}

TEST(KeywordTable, BuiltInEntriesAtTheirNumbers) {
  testing::Tables tables;
  const struct {
    unsigned number;
    std::string_view text;
  } cases[] = {
      {1, ")"},      {4, ":"},     {5, "abs"},     {53, "print"}, {100, "handler"}, {139, "trace"},
      {154, "inkey"}, {155, "//"}, {156, ":="},    {171, "#"},    {172, "\r"},      {173, "$"},
      {174, "%"},    {175, " "},   {176, "#"},     {177, "$"},    {178, " "},       {179, "#"},
      {180, "$"},    {181, "listpack"},
  };
  for (const auto& c : cases) EXPECT_EQ(spelling(c.number), c.text) << c.number;
  // Numbers outside 1 to 181 give an empty spelling.
  EXPECT_EQ(spelling(0), "");
  EXPECT_EQ(spelling(182), "");
  std::span<const uint8_t> t = builtin_keyword_table();
  EXPECT_EQ(t.back(), 0);
  EXPECT_EQ(builtin_words().size(), kKeywordCount);
  // Taking the table apart and packing it again must give the same bytes, which also shows that
  // nothing follows the final zero.
  EXPECT_EQ(table_of(builtin_words()), std::vector<uint8_t>(t.begin(), t.end()));
}

TEST(KeywordTable, Attributes) {
  const struct {
    unsigned number;
    uint8_t value;
  } cases[] = {
      {0, 0x00},   {5, 0xA0},   {144, 0xA0}, {33, 0x90},  {152, 0x90}, {18, 0x50},  {88, 0x50},
      {95, 0x60},  {154, 0x60}, {2, 0x80},   {161, 0x80}, {178, 0x80}, {177, 0x40}, {180, 0x40},
      {128, 0x08}, {118, 0x08}, {181, 0x08}, {132, 0x00}, {114, 0x00}, {139, 0x00}, {53, 0x00},
      {172, 0x00}, {182, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword_attributes(c.number), c.value) << c.number;
  int commands = 0;
  // The whole attribute byte is compared, so an entry with further bits set would not be counted
  // as a command.
  for (unsigned k = 0; k <= kKeywordCount; ++k) commands += keyword_attributes(k) == kwattr::kCommand;
  EXPECT_EQ(commands, 21);
}

TEST(KeywordTable, FindWholeWordsOnly) {
  testing::Tables tables;
  const struct {
    std::string_view word;
    uint8_t number;
  } cases[] = {
      {"print", 53}, {"printer", 0}, {"print2", 0}, {"prin", 0},  {"abs", 5},      {"listpack", 181},
      {"chr", 18},   {"PRINT", 0},   {")", 1},      {":=", 156},  {"#", 171},      {"$", 173},
      {" ", 175},    {"\r", 172},    {"", 0},       {"zzz", 0},   {"randomize", 141},
  };
  for (const auto& c : cases) EXPECT_EQ(find(c.word), c.number) << c.word;
  // Longer than a length byte can express, so no entry can match it.
  std::string long_word(300, 'a');
  EXPECT_EQ(find(long_word), 0);
}

TEST(KeywordTable, EveryBuiltInSpellingFindsItsFirstNumber) {
  testing::Tables tables;
  std::vector<std::string> words = builtin_words();
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    // Equal spellings share the lowest number: "#" stands at 171, 176 and 179, and looking it up
    // gives 171 for all three.
    unsigned first = k;
    for (unsigned j = 1; j < k; ++j)
      if (words[j - 1] == words[k - 1]) {
        first = j;
        break;
      }
    EXPECT_EQ(find(words[k - 1]), first) << k;
  }
}

TEST(KeywordTable, LoadedTableReplacesSpellings) {
  testing::Tables tables;
  std::vector<std::string> words = builtin_words();
  // Replaces entry 53, so "print" must stop being found while "skriv" takes over its number.
  words[53 - 1] = "skriv";
  words[27 - 1] = "sonst";
  words[100 - 1] = "abs";  // equal to entry 5: the lower number wins
  std::vector<uint8_t> t = table_of(words);
  tables.keywords(t);
  EXPECT_EQ(find("skriv"), 53);
  EXPECT_EQ(find("print"), 0);
  EXPECT_EQ(find("sonst"), 27);
  EXPECT_EQ(find("abs"), 5);
  EXPECT_EQ(spelling(100), "abs");
  EXPECT_EQ(spelling(53), "skriv");
  EXPECT_EQ(keyword_attributes(53), 0);  // attributes never come from the file

  // Switching back through the workspace field alone.
  tables.work().set_word(ws::kKeywordTable, testing::Tables::kBuiltinKeywords);
  EXPECT_EQ(find("print"), 53);
  EXPECT_EQ(spelling(53), "print");
}

TEST(KeywordTable, LongSpellingsAreWhole) {
  testing::Tables tables;
  std::vector<std::string> words = builtin_words();
  // 255 is the longest spelling a length byte allows. Putting it in the last entry makes the
  // reader cross all the others first, including the 200 characters of entry 54.
  words[181 - 1] = std::string(255, 'q');
  words[54 - 1] = std::string(200, 'p');
  tables.keywords(table_of(words));
  EXPECT_EQ(spelling(181).size(), 255u);
  EXPECT_EQ(find(std::string(255, 'q')), 181);
  EXPECT_EQ(find(std::string(200, 'p')), 54);
  // Large enough for the longest spelling; the function returns how many bytes it wrote and adds
  // no terminator that the test relies on.
  uint8_t caps[255];
  ASSERT_EQ(keyword_in_capitals(181, caps), 255u);
  EXPECT_EQ(caps[0], 'Q');
  EXPECT_EQ(caps[254], 'Q');
}

TEST(KeywordTable, CapitalsThroughTheNationalMap) {
  testing::Tables tables;
  // The case maps are shared by the whole program, so the test sets them to the built-in ones
  // rather than rely on what ran before.
  reset_case_maps();
  std::vector<std::string> words = builtin_words();
  words[28 - 1] = "\x84nde";  // lower-case a umlaut
  tables.keywords(table_of(words));
  uint8_t caps[255];
  // 84h becomes 8Eh through the map, and the other letters go to plain capitals. The signs of
  // entry 156 below have no case and stay as they are.
  size_t n = keyword_in_capitals(28, caps);
  EXPECT_EQ(std::string(caps, caps + n), "\x8E" "NDE");
  n = keyword_in_capitals(31, caps);
  EXPECT_EQ(std::string(caps, caps + n), "ENDPROC");
  n = keyword_in_capitals(156, caps);
  EXPECT_EQ(std::string(caps, caps + n), ":=");
}

}  // namespace
}  // namespace quelm
