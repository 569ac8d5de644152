// Keyword recognition and spelling, as LIST and ENTER use them once per
// word: recognition of keywords and of names over the built-in table and a
// loaded one, spelling in capitals, and indexing a table when it is set.
// Prints one line per figure: name, nanoseconds per operation.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "front/keywords.h"
#include "front/tests/table_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps results alive so the loops are not optimised away.
volatile unsigned g_sink;

template <typename F>
void measure(const char* name, unsigned per_round, F&& round) {
  // Warm up, then run rounds for about a fifth of a second.
  for (int i = 0; i < 100; ++i) round();
  unsigned rounds = 0;
  Clock::time_point start = Clock::now(), now;
  do {
    for (int i = 0; i < 100; ++i) round();
    rounds += 100;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(200));
  double ns = std::chrono::duration<double, std::nano>(now - start).count();
  std::printf("%-36s %8.1f ns/op\n", name, ns / (double(rounds) * per_round));
}

std::vector<std::string> sample_words() {
  std::vector<std::string> words;
  for (unsigned k = 5; k <= 154; ++k) {
    std::span<const uint8_t> s = quelm::keyword_spelling(k);
    words.emplace_back(s.begin(), s.end());
  }
  // Names as programs use them: some near keywords, some not.
  for (const char* name : {"printer", "count", "i", "total", "endx", "prints", "x1", "name", "value", "list2",
                           "a", "result", "inputs", "ab", "sum"})
    words.emplace_back(name);
  return words;
}

unsigned find_all(const std::vector<std::string>& words) {
  unsigned found = 0;
  for (const std::string& w : words)
    found += quelm::find_keyword(reinterpret_cast<const uint8_t*>(w.data()), w.size());
  return found;
}

}  // namespace

int main() {
  using namespace quelm;
  testing::Tables tables;
  std::vector<std::string> words = sample_words();
  unsigned n = unsigned(words.size());

  measure("find keyword, built-in table", n, [&] { g_sink = find_all(words); });

  uint8_t caps[255];
  measure("spelling in capitals", kKeywordCount, [&] {
    unsigned total = 0;
    for (unsigned k = 1; k <= kKeywordCount; ++k) total += unsigned(keyword_in_capitals(k, caps));
    g_sink = total;
  });

  // A loaded table with every spelling changed.
  std::vector<uint8_t> loaded;
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    std::span<const uint8_t> s = keyword_spelling(k);
    loaded.push_back(uint8_t(s.size() + 1));
    loaded.push_back('x');
    loaded.insert(loaded.end(), s.begin(), s.end());
  }
  loaded.push_back(0);
  tables.keywords(loaded);
  std::vector<std::string> loaded_words;
  for (const std::string& w : words) loaded_words.push_back("x" + w);
  measure("find keyword, loaded table", n, [&] { g_sink = find_all(loaded_words); });

  measure("index the table in use", 1, [&] { reindex_keywords(); });
  return 0;
}
