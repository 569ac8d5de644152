/*
 * Builds the built-in keyword and attribute tables at compile time and looks words up in whichever
 * table the workspace names. Lookups and spellings go through current_index, which compares the
 * workspace field with the offset last indexed and rebuilds the shared index when they differ. The
 * index holds only offsets, lengths and keyword numbers; the spelling bytes stay in the image
 * segment. New bytes written at an unchanged offset are not noticed until reindex_keywords is
 * called.
 */
#include "front/keywords.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/workspace.h"
#include "front/letter_case.h"

namespace quelm {

namespace {

using namespace std::string_view_literals;

// The built-in spellings, keyword numbers 1 to 181 in order.
constexpr std::string_view kSpellings[kKeywordCount] = {
    ")", "(", ",", ":", "abs", "sin", "cos", "tan", "atn", "exp",                          // 1-10
    "log", "sqr", "int", "round", "float", "case", "chain", "chr", "close", "closed",       // 11-20
    "data", "at", "dim", "div", "do", "elif", "else", "end", "endcase", "endif",           // 21-30
    "endproc", "endwhile", "eod", "eof", "exec", "false", "for", "goto", "if", "in",       // 31-40
    "input", "len", "let", "mod", "next", "not", "of", "open", "or", "ord",                // 41-50
    "otherwise", "output", "print", "proc", "read", "ref", "page", "repeat", "restore",    // 51-59
    "rnd", "select", "sgn", "spc", "step", "stop", "tab", "then", "to", "trap",            // 60-69
    "true", "until", "using", "when", "while", "write", "zone", "cat", "append", "random", // 70-79
    "unit", "file", "external", "val", "str", "import", "cursor", "use", "get", "null",    // 80-89
    "return", "pass", "delete", "func", "endfunc", "key", "loop", "exit", "endloop",       // 90-98
    "endfor", "handler", "endtrap", "err", "report", "create", "copy", "rename",           // 99-106
    "errtext", "errfile", "mount", "bitand", "bitor", "bitxor", "pi", "bye", "time",       // 107-115
    "date", "timer", "auto", "change", "con", "del", "discard", "display", "edit",         // 116-124
    "enter", "find", "link", "list", "load", "main", "merge", "new", "renum", "run",        // 125-134
    "save", "scan", "setexec", "size", "trace", "and", "randomize", "dir", "minindex",     // 135-143
    "maxindex", "mkdir", "rmdir", "chdir", "esc", "digits", "freefile", "currow",          // 144-151
    "curcol", "retry", "inkey", "//", ":=", ":+", ":-", ";", "+", "-",                     // 152-161
    "*", "/", "^", "<", "<=", "<>", "=", ">", ">=", "#",                                   // 162-171
    "\r", "$", "%", " ", "#", "$", " ", "#", "$", "listpack",                             // 172-181
};

constexpr size_t builtin_table_size() {
  size_t n = 1;  // the zero byte
  for (std::string_view s : kSpellings) n += 1 + s.size();
  return n;
}

// A change to any spelling that alters the total length stops the build here until the constant in
// the header agrees.
static_assert(builtin_table_size() == kBuiltinKeywordTableSize);

// Flattens the spellings into the layout of a loaded table, so the same reader serves both: "abs"
// becomes 3, 'a', 'b', 's'.
constexpr auto kBuiltinTable = [] {
  std::array<uint8_t, kBuiltinKeywordTableSize> t{};
  size_t at = 0;
  for (std::string_view s : kSpellings) {
    t[at++] = uint8_t(s.size());
    for (char c : s) t[at++] = uint8_t(c);
  }
  t[at] = 0;
  return t;
}();

struct AttributeGroup {
  uint8_t value;
  std::array<uint8_t, 32> numbers;  // zero-terminated
};

// The numbers are positions in kSpellings, so inserting a spelling shifts every later entry here
// too. A keyword in no group gets attribute 0.
constexpr AttributeGroup kAttributeGroups[] = {
    {0xA0, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 34, 50, 62, 83, 143, 144}},
    {0x90, {33, 36, 70, 76, 102, 108, 113, 117, 148, 149, 150, 151, 152}},
    {0x80, {2, 42, 46, 60, 160, 161, 173, 174, 175, 176, 178, 179}},
    {0x50, {18, 63, 84, 88}},
    {0x60, {80, 95, 107, 115, 116, 142, 154}},
    {0x40, {177, 180}},
    {0x08, {118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134, 135, 136,
            137, 138, 181}},
};

constexpr auto kAttributes = [] {
  std::array<uint8_t, kKeywordCount + 1> a{};
  // Unused places in a group are zero and are skipped, which leaves entry 0 of the result at 0.
  for (const AttributeGroup& g : kAttributeGroups)
    for (uint8_t k : g.numbers)
      if (k != 0) a[k] = g.value;
  return a;
}();

// Index over the table in use: where each entry is, and the keyword numbers
// grouped by a hash of length and first and last byte, ascending within a
// bucket so that the first equal entry is met first.
constexpr unsigned kBuckets = 512;

// The length must be at least 1, since the first and last bytes are read. For "at" the sum is 2*37
// + 97*7 + 116 = 869, which gives bucket 357.
unsigned bucket_of(const uint8_t* word, size_t length) {
  return (unsigned(length) * 37u + unsigned(word[0]) * 7u + word[length - 1]) % kBuckets;
}

// Bucket b owns the places of order from bucket_start[b] up to, but not including, bucket_start[b
// + 1]. Both arrays can use single bytes because no place or keyword number exceeds 181.
struct KeywordIndex {
  uint16_t indexed_table = 0;
  bool valid = false;
  uint16_t offset[kKeywordCount + 1] = {};  // offset of the spelling bytes
  uint8_t length[kKeywordCount + 1] = {};   // 0: the table has no such entry
  uint8_t bucket_start[kBuckets + 1] = {};
  uint8_t order[kKeywordCount] = {};
};

TableSpace g_tables;
KeywordIndex g_index;

// A counting sort in three passes: measure the entries and count each bucket, turn the counts into
// starting places, then put the keyword numbers in place. Without both segments the index is only
// marked invalid.
void build_index() {
  KeywordIndex& ix = g_index;
  if (!g_tables.work.valid() || !g_tables.image.valid()) {
    ix.valid = false;
    return;
  }
  const Segment& image = g_tables.image;
  ix.indexed_table = g_tables.work.word(ws::kKeywordTable);
  ix.valid = true;
  uint32_t at = ix.indexed_table;
  unsigned count[kBuckets] = {};
  unsigned bucket[kKeywordCount + 1] = {};
  bool ended = false;
  for (unsigned k = 1; k <= kKeywordCount; ++k) {
    uint8_t len = ended ? 0 : image.byte(uint16_t(at));
    // Once a zero length is met, the remaining keywords get length 0 as well, so a short table
    // cannot pick up bytes behind its end as spellings.
    if (len == 0) ended = true;
    ix.length[k] = len;
    ix.offset[k] = uint16_t(at + 1);
    if (len == 0) continue;
    // An entry running over the end of the segment cannot be read as one
    // piece; it stays out of the index (a checked table never does this).
    if (at + 1 + len > 0x10000) {
      ix.length[k] = 0;
      ended = true;
      continue;
    }
    bucket[k] = bucket_of(image.bytes(uint16_t(at + 1)), len);
    ++count[bucket[k]];
    at += 1 + len;
  }
  unsigned start = 0;
  for (unsigned b = 0; b < kBuckets; ++b) {
    ix.bucket_start[b] = uint8_t(start);
    start += count[b];
  }
  // The extra last start closes the final bucket, so a lookup needs no special case for it.
  ix.bucket_start[kBuckets] = uint8_t(start);
  unsigned fill[kBuckets];
  for (unsigned b = 0; b < kBuckets; ++b) fill[b] = ix.bucket_start[b];
  // Going through the keywords in ascending order keeps each bucket ascending, which the
  // lower-number rule of find_keyword depends on.
  for (unsigned k = 1; k <= kKeywordCount; ++k)
    if (ix.length[k] != 0) ix.order[fill[bucket[k]]++] = uint8_t(k);
}

// The index for the table the workspace names now.
const KeywordIndex& current_index() {
  static const KeywordIndex unbound;  // before start-up binds the tables: no keywords
  if (!g_tables.work.valid() || !g_tables.image.valid()) return unbound;
  // Only the offset is compared, so the usual lookup costs one word read and no rebuild.
  if (!g_index.valid || g_tables.work.word(ws::kKeywordTable) != g_index.indexed_table) build_index();
  return g_index;
}

}  // namespace

std::span<const uint8_t> builtin_keyword_table() { return kBuiltinTable; }

std::span<const uint8_t, kKeywordCount + 1> keyword_attribute_table() { return kAttributes; }

void bind_tables(const TableSpace& tables) {
  g_tables = tables;
  // The index is built even when the table offset is the same as before, because the segment
  // behind it may be another one.
  build_index();
}

const TableSpace& bound_tables() { return g_tables; }

void reindex_keywords() { build_index(); }

uint8_t find_keyword(const uint8_t* word, size_t length) {
  // An entry's length is a single byte, so a longer word cannot match; the test for zero protects
  // the hash.
  if (length == 0 || length > 255) return 0;
  const KeywordIndex& ix = current_index();
  unsigned b = bucket_of(word, length);
  for (unsigned i = ix.bucket_start[b]; i < ix.bucket_start[b + 1]; ++i) {
    uint8_t k = ix.order[i];
    // Equal hashes do not mean equal words, so length and bytes are both compared. The built-in
    // "#" stands at 171, 176 and 179, all in bucket 317, and the first one met gives 171.
    if (ix.length[k] == length && std::memcmp(g_tables.image.bytes(ix.offset[k]), word, length) == 0) return k;
  }
  return 0;
}

std::span<const uint8_t> keyword_spelling(unsigned k) {
  if (k == 0 || k > kKeywordCount) return {};
  const KeywordIndex& ix = current_index();
  return {g_tables.image.bytes(ix.offset[k]), ix.length[k]};
}

size_t keyword_in_capitals(unsigned k, uint8_t* out) {
  std::span<const uint8_t> s = keyword_spelling(k);
  // The case map is read at each call, so a change of national letters shows at once without a new
  // index.
  for (size_t i = 0; i < s.size(); ++i) out[i] = to_upper(s[i]);
  return s.size();
}

}  // namespace quelm
