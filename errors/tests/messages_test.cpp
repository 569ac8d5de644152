/*
 * Follows message texts from the bytes of the table to the console: the built-in layout, lookup by
 * number, composition from syntax codes, and printing. Lookup and composition both leave their
 * result in one message buffer, which text() reads. A lookup replaces what the buffer holds,
 * except for number 255, while composition appends to it and so needs a cleared buffer first. The
 * Tables fixture puts other message or keyword tables in use, and it has to exist before the first
 * lookup.
 */
#include "errors/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "errors/message_file.h"
#include "front/letter_case.h"
#include "front/tests/table_fixture.h"

namespace quelm {
namespace {

std::string text() {
  std::span<const uint8_t> t = message_text();
  return std::string(t.begin(), t.end());
}

std::string looked_up(uint8_t n) {
  look_up_message(n);
  return text();
}

// The codes are composed one after the other into the same buffer, so their texts join up in the
// order given.
std::string composed(std::initializer_list<uint8_t> codes) {
  clear_message_buffer();
  for (uint8_t c : codes) compose_syntax_code(c);
  return text();
}

std::vector<uint8_t> builtin() {
  std::span<const uint8_t> t = builtin_message_table();
  return {t.begin(), t.end()};
}

// Copies the built-in keyword table, a length byte and a spelling per entry, with `word` in place
// of entry k, counted from 1. The length is one byte, so `word` may have at most 255 characters.
std::vector<uint8_t> keyword_table_with(unsigned k, const std::string& word) {
  std::vector<uint8_t> t;
  std::span<const uint8_t> b = builtin_keyword_table();
  size_t at = 0;
  for (unsigned i = 1; i <= kKeywordCount; ++i) {
    uint8_t len = b[at];
    if (i == k) {
      t.push_back(uint8_t(word.size()));
      t.insert(t.end(), word.begin(), word.end());
    } else {
      t.insert(t.end(), b.begin() + at, b.begin() + at + 1 + len);
    }
    // Steps by the built-in length even when the entry was replaced, as `at` walks the source
    // table, not the copy.
    at += 1 + len;
  }
  t.push_back(0);
  return t;
}

TEST(MessageTable, BuiltInLayout) {
  std::vector<uint8_t> t = builtin();
  ASSERT_EQ(t.size(), 3188u);
  // The first two bytes, low byte first, are the offset of section 2; the FFh that ends section 1
  // stands right before it.
  EXPECT_EQ(t[0] | t[1] << 8, 2394);
  EXPECT_EQ(t[2393], 0xFF);
  // The length is given because the string starts with a zero byte: number 0, length 12, then 12
  // characters make 14.
  const std::string start("\x00\x0C" "REPORT error", 14);
  EXPECT_EQ(std::string(t.begin() + 2, t.begin() + 16), start);
  const std::string bf = "\x0F" "Wrong dimension";
  EXPECT_EQ(std::string(t.begin() + 2394, t.begin() + 2394 + 16), bf);
  // E6h is message 230 and 0Bh its length: 2 for the first line end, 5 for the word, 4 for the
  // last two.
  const std::string ready = "\xE6\x0B\r\nReady\r\n\r\n";
  EXPECT_NE(std::string(t.begin(), t.end()).find(ready), std::string::npos);
  // Entry C2 is the fourth of section 2.
  size_t at = 2394;
  for (int i = 0; i < 3; ++i) at += 1 + t[at];
  // Count 8, then keyword 3, the four literals " or ", and keyword 1. A zero byte announces a
  // keyword number; with the built-in keywords the entry reads "," or ")".
  const std::vector<uint8_t> c2 = {0x08, 0x00, 0x03, 0x20, 0x6F, 0x72, 0x20, 0x00, 0x01};
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + at, t.begin() + at + 9), c2);
  EXPECT_TRUE(check_message_file(t.data(), t.size()));
  EXPECT_EQ(message_table_space(uint32_t(t.size())), kBuiltinTableSpace);
}

TEST(MessageTable, EngMsgIsTheBuiltInTable) {
  // Binary mode keeps the carriage returns and line feeds inside the texts as they are in the
  // file.
  std::ifstream f(QUELM_ENG_MSG, std::ios::binary);
  ASSERT_TRUE(f) << QUELM_ENG_MSG;
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, builtin());
}

TEST(MessageLookup, BuiltInTexts) {
  testing::Tables tables;
  const struct {
    uint8_t n;
    std::string text;
  } cases[] = {
      {0, "REPORT error"},
      {19, "Nonconformant arrays"},
      {99, "Error"},
      {215, "Error"},
      {233, "Error"},
      {15, "Error"},
      {254, "Error"},
      {230, "\r\nReady\r\n\r\n"},
      {221, "Attempt to write on write-protected diskette"},
      {247, "             Used   Free\r\n"},
      {250, "Other    :"},
  };
  for (const auto& c : cases) EXPECT_EQ(looked_up(c.n), c.text) << int(c.n);
  EXPECT_EQ(looked_up(230).size(), 11u);
}

TEST(MessageLookup, KeepBufferAndMissingFallback) {
  testing::Tables tables;
  look_up_message(3);
  // 255 leaves the buffer alone, so the text of 3 is still there.
  look_up_message(255);
  EXPECT_EQ(text(), "Division by zero");

  // A table of two records, without 233, and 65 empty entries.
  std::vector<uint8_t> t = {0, 0, 7, 2, 'h', 'i', 9, 0, 0xFF};
  // The nine bytes so far put section 2 at offset 9, which fits the low byte.
  t[0] = uint8_t(t.size());
  t.insert(t.end(), 65, 0);
  ASSERT_TRUE(check_message_file(t.data(), t.size()));
  tables.messages(t);
  EXPECT_EQ(looked_up(7), "hi");
  EXPECT_EQ(looked_up(9), "");
  // Fills the buffer first, so that the empty result for 8 proves it was emptied and not merely
  // left over.
  look_up_message(7);
  EXPECT_EQ(looked_up(8), "");
  EXPECT_EQ(looked_up(233), "");
  EXPECT_EQ(composed({0xC2}), "");

  // The first of two records with one number wins.
  std::vector<uint8_t> dup = {0, 0, 7, 1, 'a', 7, 1, 'b', 0xFF};
  dup[0] = uint8_t(dup.size());
  dup.insert(dup.end(), 65, 0);
  tables.messages(dup);
  EXPECT_EQ(looked_up(7), "a");
}

TEST(MessageCompose, BuiltInCodes) {
  testing::Tables tables;
  // B5h is 181, the last keyword, and so gives the same text as 181. B6h and BEh are the ends of
  // the gap before BFh, the first section-2 entry, and give nothing.
  const struct {
    std::initializer_list<uint8_t> codes;
    std::string text;
  } cases[] = {
      {{0xC2}, "\",\" or \")\""},
      {{0xD0}, "\",\" or \";\""},
      {{0xD8}, "ELIF/ELSE/ENDIF"},
      {{0xEF}, "IMPORT allowed in CLOSED PROC/FUNC only"},
      {{0xF4}, "Illegal GOTO"},
      {{0xAE}, "binary constant"},
      {{0xAD}, "hex constant"},
      {{0xAF}, "real constant"},
      {{0xB0}, "integer constant"},
      {{0xB4}, "string name"},
      {{0xBF}, "Wrong dimension"},
      {{0xFF}, "Unknown package"},
      {{53}, "PRINT"},
      {{156}, "\":=\""},
      {{181}, "LISTPACK"},
      {{172}, "\"\r\""},
      {{0xC6}, ""},
      {{0xFE}, ""},
      {{0}, ""},
      {{0xB5}, "LISTPACK"},
      {{0xB6}, ""},
      {{0xBE}, ""},
      {{1, 0xE3}, "\")\" missing"},
      {{0xE8, 0xE4, 53}, "name expected, not PRINT"},
  };
  for (const auto& c : cases) EXPECT_EQ(composed(c.codes), c.text) << int(*c.codes.begin());
}

TEST(MessageCompose, StopsAtEightyCharacters) {
  testing::Tables tables;
  // One F5h text has 30 characters, so the third finds room for only 20.
  std::string t = composed({0xF5, 0xF5, 0xF5});
  EXPECT_EQ(t.size(), 80u);
  EXPECT_EQ(t.substr(60), "Unknown statement or");
  clear_message_buffer();
  compose_syntax_code(0xF5);
  compose_syntax_code(0xF5);
  compose_syntax_code(0xCE);  // 60 + 17 = 77
  compose_syntax_code(0xE8);  // "name": 81 -> 80
  compose_syntax_code(1);     // nothing more fits
  EXPECT_EQ(text().size(), 80u);
  EXPECT_EQ(text().substr(77), "nam");
}

TEST(MessageCompose, FollowsTheKeywordTableInUse) {
  testing::Tables tables;
  // Keyword 27 is the middle word of entry D8h. The entry holds its number and not its spelling,
  // so the new word shows up there, capitalised.
  tables.keywords(keyword_table_with(27, "sonst"));
  EXPECT_EQ(composed({0xD8}), "ELIF/SONST/ENDIF");
  tables.keywords(keyword_table_with(1, "]"));
  EXPECT_EQ(composed({0xC2}), "\",\" or \"]\"");
  // A spelling starting with a national lower-case letter gets only a-z
  // capitalised; one starting with a capital or a digit is quoted.
  reset_case_maps();
  tables.keywords(keyword_table_with(53, "\x84ndra"));
  EXPECT_EQ(composed({53}), "\x84NDRA");
  tables.keywords(keyword_table_with(53, "Skriv"));
  EXPECT_EQ(composed({53}), "\"Skriv\"");
  // 255 is the longest spelling a length byte allows; the buffer keeps 80 of it.
  tables.keywords(keyword_table_with(53, std::string(255, 'x')));
  EXPECT_EQ(composed({53}), std::string(80, 'X'));
  // The opening quote takes one of the 80 places, 79 signs fill the rest, and the closing quote is
  // lost.
  tables.keywords(keyword_table_with(156, std::string(100, '=')));
  EXPECT_EQ(composed({156}), "\"" + std::string(79, '='));
}

TEST(MessageCompose, LoadedTableEntries) {
  testing::Tables tables;
  // One record, then 65 entries: BF empty, C0 the literal "x", C1 keyword 3
  // between literals, the rest empty.
  std::vector<uint8_t> t = {0, 0, 233, 3, 'F', 'e', 'l', 0xFF};
  t[0] = uint8_t(t.size());
  // The count of C1 is 4 because it counts bytes: the keyword item 0, 3 takes two of them. Three
  // entries here and 62 empty ones make 65.
  t.insert(t.end(), {0, 1, 'x', 4, '<', 0, 3, '>'});
  t.insert(t.end(), 62, 0);
  ASSERT_TRUE(check_message_file(t.data(), t.size()));
  tables.messages(t);
  EXPECT_EQ(composed({0xBF}), "");
  EXPECT_EQ(composed({0xC0}), "x");
  EXPECT_EQ(composed({0xC1}), "<\",\">");
  EXPECT_EQ(composed({0xC2}), "");
  // 12 has no record, so the text of 233 stands in.
  EXPECT_EQ(looked_up(12), "Fel");
}

struct Captured {
  std::string out;
  int clears = 0;
};

TEST(MessagePrint, ErrorLineBell) {
  testing::Tables tables;
  Captured cap;
  MessageConsole console;
  console.self = &cap;
  console.write = [](void* self, const uint8_t* b, size_t n) { static_cast<Captured*>(self)->out.append(b, b + n); };
  // The marker in the output shows where the clearing falls between text and bell, which the
  // counter alone could not.
  console.clear_to_line_end = [](void* self) {
    Captured* c = static_cast<Captured*>(self);
    ++c->clears;
    c->out += "<clear>";
  };
  set_message_console(console);
  print_message(230);
  EXPECT_EQ(cap.out, "\r\nReady\r\n\r\n");
  cap.out.clear();
  print_error_line(216, true);
  EXPECT_EQ(cap.out, "File not found<clear>\x07");
  cap.out.clear();
  print_error_line(3, false);
  EXPECT_EQ(cap.out, "Division by zero<clear>");
  // `cap` ends with this test, so the console that points to it must be taken out first.
  set_message_console({});
}

}  // namespace
}  // namespace quelm
