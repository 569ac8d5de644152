/*
 * Builds the default message table as bytes at compile time, and turns message numbers and syntax
 * codes into text in the workspace message buffer. Lookups and compositions read the table that
 * bound_tables() names, by offset, so they follow its layout and not the arrays here. A lookup
 * replaces the buffer while a composition appends to it, so the buffer has to be cleared or filled
 * before composing. Printing sends that same buffer through the installed console hooks.
 */
#include "errors/messages.h"

#include <array>
#include <string_view>

#include "core/workspace.h"
#include "front/keywords.h"
#include "front/letter_case.h"

namespace quelm {

namespace {

// A lookup takes the first record that matches, so numbers have to be unique, while their order
// does not matter to it. FFh cannot be a number because that byte ends section 1. Text beyond 80
// characters would be cut on its way to the buffer.
struct Record {
  uint8_t number;
  std::string_view text;
};

// Section 1, in ascending order of number.
constexpr Record kRecords[] = {
    {0, "REPORT error"},
    {1, "Argument error"},
    {2, "Overflow"},
    {3, "Division by zero"},
    {4, "Substring error"},
    {5, "Value out of range"},
    {6, "Step = 0"},
    {7, "Illegal bound"},
    {8, "Error in PRINT USING"},
    {9, "Expression too complex"},
    {10, "Index out of range"},
    {11, "Invalid file name"},
    {12, "Wrong type of DATA constant"},
    {13, "Not-a-Number"},
    {14, "Program too big"},
    {16, "Not QUELM program file"},
    {17, "Program made for other QUELM version"},
    {18, "Insufficient memory"},
    {19, "Nonconformant arrays"},
    {30, "Illegal color"},
    {31, "Illegal window"},
    {32, "Illegal screen mode"},
    {33, "Screen mode not supported by hardware"},
    {34, "Illegal viewport"},
    {35, "Illegal color palette"},
    {36, "Illegal color definition"},
    {37, "Background not allowed"},
    {38, "Illegal background color"},
    {39, "Illegal border color"},
    {40, "Illegal inq function"},
    {41, "Illegal text style"},
    {42, "Illegal font number"},
    {43, "POLYGON must have at least 3 points"},
    {44, "Arrays for POLYGON too small"},
    {45, "Illegal page number"},
    {46, "Illegal shape coordinates"},
    {47, "Illegal shape string"},
    {48, "Incompatible screen modes"},
    {49, "Illegal put style"},
    {50, "Bad screen file format"},
    {51, "System error"},
    {52, "Out of memory"},
    {53, "Wrong dimension in parameter"},
    {54, "Parameter must be an array"},
    {55, "Too few indices"},
    {56, "Cannot assign function call"},
    {57, "Not implemented"},
    {58, "CON not possible"},
    {59, "Program has been modified"},
    {60, "Too many indices"},
    {61, "Function value not RETURNed"},
    {67, "Parameter lists differ or not CLOSED"},
    {68, "No CLOSED PROC/FUNC in file"},
    {69, "Too few parameters"},
    {70, "Wrong index type"},
    {71, "Parameter must be a variable"},
    {72, "Wrong parameter type"},
    {73, "Parameter must be simple"},
    {77, "Not a module file"},
    {78, "No matching WHEN"},
    {79, "Too many parameters"},
    {80, "No DATA statements at label"},
    {101, "Syntax error"},
    {102, "Wrong type"},
    {103, "Statement too long or too complicated"},
    {104, "Statement only, not command"},
    {106, "Line number range: 1 to 9999"},
    {107, "There are lines in the destination range"},
    {108, "Procedure/function does not exist"},
    {109, "Structured statement not allowed here"},
    {110, "Not a statement"},
    {111, "Line numbers will exceed 9999"},
    {112, "Source protected!!!"},
    {113, "Illegal character"},
    {114, "Error in constant"},
    {115, "Error in exponent"},
    {200, "End of DATA"},
    {201, "End of file"},
    {202, "File already open"},
    {203, "File not open"},
    {204, "Not input file"},
    {205, "Not output file"},
    {206, "Numeric constant expected"},
    {207, "Not random access file"},
    {208, "Record too long"},
    {209, "Too many files open"},
    {210, "Read error"},
    {211, "Write error"},
    {213, "Drive not ready"},
    {214, "Printer out of paper or not ready"},
    {216, "File not found"},
    {217, "Unknown device"},
    {218, "Illegal operation"},
    {219, "I/O break"},
    {220, "Path not found"},
    {221, "Attempt to write on write-protected diskette"},
    {222, "Attempted to remove current directory"},
    {223, "Not same device"},
    {224, "Disk full"},
    {225, "File already exists"},
    {230, "\r\nReady\r\n\r\n"},
    {231, "\r\nStop at "},
    {233, "Error"},
    {234, "\r\nBreak at "},
    {242, "At "},
    {244, "  The program stopped at"},
    {245, "  which is called at"},
    {246, "  within"},
    {247, "             Used   Free\r\n"},
    {248, "Program  :"},
    {249, "Variables:"},
    {250, "Other    :"},
};

// A section-2 item: literal text, or (text empty) keyword number `keyword`.
struct Item {
  std::string_view text;
  uint8_t keyword = 0;
};
// The number must not be 0: a zero keyword marks the item as literal text, so K(0) would add
// nothing to the table.
constexpr Item K(uint8_t keyword) { return {{}, keyword}; }
constexpr Item T(std::string_view text) { return {text, 0}; }

using Entry = std::array<Item, 5>;

// Section 2: the pieces of syntax codes BFh to FFh, in code order.
constexpr Entry kPieces[] = {
    {T("Wrong dimension")},                                  // BF
    {K(100)},                                                // C0 handler
    {K(101)},                                                // C1 endtrap
    {K(3), T(" or "), K(1)},                                 // C2
    {T("Unknown label")},                                    // C3
    {T("Name already defined")},                             // C4
    {T("Not a label")},                                      // C5
    {},                                                      // C6
    {T("Not a package")},                                    // C7
    {T("expression")},                                       // C8
    {T("variable")},                                         // C9
    {T("operand")},                                          // CA
    {T("variable name")},                                    // CB
    {T("num. variable name")},                               // CC
    {T("numeric expression")},                               // CD
    {T("string expression")},                                // CE
    {K(156), T(" or "), K(2)},                               // CF
    {K(3), T(" or "), K(159)},                               // D0
    {K(156), T(" or "), K(157)},                             // D1
    {K(160), T(" or "), K(161)},                             // D2
    {T("mode")},                                             // D3
    {T("constant")},                                         // D4
    {T("line number")},                                      // D5
    {T("binary constant")},                                  // D6
    {T("label")},                                            // D7
    {K(26), T("/"), K(27), T("/"), K(30)},                   // D8
    {K(30)},                                                 // D9
    {K(31)},                                                 // DA
    {K(94)},                                                 // DB
    {K(99)},                                                 // DC
    {K(71)},                                                 // DD
    {K(32)},                                                 // DE
    {K(73), T("/"), K(51), T("/"), K(29)},                   // DF
    {K(73), T("/"), K(51), T("/"), K(29)},                   // E0
    {K(29)},                                                 // E1
    {T(" not expected")},                                    // E2
    {T(" missing")},                                         // E3
    {T(" expected, not ")},                                  // E4
    {T("real constant")},                                    // E5
    {T("integer constant")},                                 // E6
    {T("string constant")},                                  // E7
    {T("name")},                                             // E8
    {T("integer name")},                                     // E9
    {T("string name")},                                      // EA
    {T(" not allowed in control structures")},               // EB
    {T(" without ")},                                        // EC
    {K(98)},                                                 // ED
    {K(73)},                                                 // EE
    {K(85), T(" allowed in CLOSED PROC/FUNC only")},         // EF
    {T("Wrong type of ")},                                   // F0
    {T("Wrong name in ")},                                   // F1
    {K(20), T(" or "), K(82)},                               // F2
    {T("hex constant")},                                     // F3
    {T("Illegal "), K(38)},                                  // F4
    {T("Unknown statement or procedure")},                   // F5
    {T("Not a procedure")},                                  // F6
    {T("Unknown variable")},                                 // F7
    {T("Wrong type")},                                       // F8
    {T("Wrong function type")},                              // F9
    {T("Not an array nor a function")},                      // FA
    {T("Not a simple variable")},                            // FB
    {T("Unknown array or function")},                        // FC
    {T("Wrong array type")},                                 // FD
    {},                                                      // FE
    {T("Unknown package")},                                  // FF
};
// Position alone ties an entry to its code: BFh + 64 = FFh, hence 65 entries. The count catches a
// lost or added entry but not two swapped ones. A code without text keeps an empty entry so that
// the later ones stay in place.
static_assert(std::size(kPieces) == 65);

// Counts the item bytes as the table stores them: two for a keyword, one per character of text.
// The entry for C2h gives 2 + 4 + 2 = 8. Unused slots of the array add nothing. The result has to
// fit in one byte.
constexpr size_t entry_count(const Entry& e) {
  size_t n = 0;
  for (const Item& i : e) n += i.keyword != 0 ? 2 : i.text.size();
  return n;
}

// The result is also the offset of section 2, since it covers everything through the FFh
// terminator. The record for "Overflow" adds 2 + 8 = 10 bytes.
constexpr size_t section1_size() {
  size_t n = 2 + 1;  // the offset word and the terminator
  for (const Record& r : kRecords) n += 2 + r.text.size();
  return n;
}

constexpr size_t table_size() {
  size_t n = section1_size();
  for (const Entry& e : kPieces) n += 1 + entry_count(e);
  return n;
}

// An edit that changes the length of a text has to update these totals too. Section 2 takes the
// remaining 3188 - 2394 = 794 bytes, 65 of them count bytes.
static_assert(section1_size() == 2394);
static_assert(table_size() == 3188);
static_assert(table_size() <= kBuiltinTableSpace);

// Evaluated by the compiler, where a write past the end of the array is an error, so size
// functions that count too little stop the build. Counting too much would leave zero bytes at the
// end.
constexpr auto kBuiltinTable = [] {
  std::array<uint8_t, table_size()> t{};
  size_t at = 0;
  // The offset goes in low byte first: 2394 is 095Ah, stored as 5Ah 09h.
  t[at++] = uint8_t(section1_size());
  t[at++] = uint8_t(section1_size() >> 8);
  for (const Record& r : kRecords) {
    t[at++] = r.number;
    t[at++] = uint8_t(r.text.size());
    for (char c : r.text) t[at++] = uint8_t(c);
  }
  t[at++] = 0xFF;
  for (const Entry& e : kPieces) {
    t[at++] = uint8_t(entry_count(e));
    for (const Item& i : e) {
      if (i.keyword != 0) {
        t[at++] = 0;
        t[at++] = i.keyword;
      } else {
        for (char c : i.text) t[at++] = uint8_t(c);
      }
    }
  }
  return t;
}();

constexpr uint8_t kFirstSyntaxCode = 0xBF;

// The section-2 entry a syntax code selects, or -1 for a keyword number.
int piece_of(uint8_t c) {
  if (c >= kFirstSyntaxCode) return c - kFirstSyntaxCode;
  if (c == 0xAE) return 0xD6 - kFirstSyntaxCode;
  if (c == 0xAD) return 0xF3 - kFirstSyntaxCode;
  // AFh gives E5h - BFh = 38 and B4h gives 43. Because ADh to B4h are taken by these cases,
  // keywords 173 to 180 cannot be selected by a code, though a keyword item in the table can still
  // name them.
  if (c >= 0xAF && c <= 0xB4) return c - 0xAF + 0xE5 - kFirstSyntaxCode;
  return -1;
}

// Both hooks start as null, so printing before set_message_console fills the buffer but writes
// nothing.
MessageConsole g_console;

// Appends to the message buffer, never beyond its 80 characters.
class BufferAppender {
 public:
  // Starts at the stored length, so several compositions in a row build one message. A length
  // above 80 is cut to keep later writes inside the text area.
  explicit BufferAppender(Segment work) : work_(work) {
    length_ = work_.word(ws::kMessageBuffer);
    if (length_ > ws::kMessageCapacity) length_ = ws::kMessageCapacity;
  }
  // The length word is stored only here, so message_text() sees the added characters once the
  // appender is gone. The early return in compose_syntax_code is covered as well.
  ~BufferAppender() { work_.set_word(ws::kMessageBuffer, length_); }

  void put(uint8_t c) {
    if (length_ < ws::kMessageCapacity) work_.set_byte(uint16_t(ws::kMessageText + length_++), c);
  }

  void keyword(unsigned k) {
    std::span<const uint8_t> s = keyword_spelling(k);
    // An empty spelling has to leave before s[0] is read below.
    if (s.empty()) return;
    if (is_letter(s[0]) && to_lower(s[0]) == s[0]) {
      // The first character alone chooses this form. Subtracting 32 turns 61h "a" into 41h "A";
      // bytes outside "a" to "z" are copied unchanged.
      for (uint8_t c : s) put(c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c);
    } else {
      put('"');
      for (uint8_t c : s) put(c);
      put('"');
    }
  }

 private:
  Segment work_;
  uint16_t length_;
};

}  // namespace

std::span<const uint8_t> builtin_message_table() { return kBuiltinTable; }

// Walks section 1 for n and, if that fails, once more for 233. The built-in table has no record
// 15, so that number yields "Error".
void look_up_message(uint8_t n) {
  if (n == msg::kKeepBuffer) return;
  const TableSpace& t = bound_tables();
  Segment image = t.image;
  Segment work = t.work;
  // Offsets relative to the table; a walk never covers more than the 64 KB
  // a table can have.
  for (uint8_t wanted : {n, msg::kError}) {
    // Offset 2 is the first record, behind the offset word. The variable is 32 bits wide so that
    // it can reach the loop's limit instead of wrapping to 0.
    uint32_t at = 2;
    while (at < 0x10000) {
      uint8_t number = image.byte(uint16_t(t.message_table + at));
      if (number == 0xFF) break;
      uint8_t length = image.byte(uint16_t(t.message_table + at + 1));
      if (number == wanted) {
        // The cut keeps the copy inside the 80-byte text area whatever length byte the table
        // holds.
        uint8_t copied = length <= ws::kMessageCapacity ? length : uint8_t(ws::kMessageCapacity);
        for (uint8_t i = 0; i < copied; ++i)
          work.set_byte(uint16_t(ws::kMessageText + i), image.byte(uint16_t(t.message_table + at + 2 + i)));
        work.set_word(ws::kMessageBuffer, copied);
        return;
      }
      // Even a record with empty text moves the walk on by 2, so the loop ends without a
      // terminator too.
      at += 2u + length;
    }
    // If n is 233 itself, the first walk has already failed to find it.
    if (wanted == msg::kError) break;
  }
  // Without this the previous message would still stand in the buffer.
  work.set_word(ws::kMessageBuffer, 0);
}

void clear_message_buffer() { bound_tables().work.set_word(ws::kMessageBuffer, 0); }

void compose_syntax_code(uint8_t c) {
  const TableSpace& t = bound_tables();
  BufferAppender out(t.work);
  int piece = piece_of(c);
  if (piece < 0) {
    out.keyword(c);
    return;
  }
  const Segment& image = t.image;
  uint32_t at = image.word(t.message_table);
  // Entries have no index, so the walk skips a count byte and its items for each earlier one. For
  // C0h in the built-in table it passes the 15 characters of "Wrong dimension" and goes from 2394
  // to 2410.
  for (int i = 0; i < piece; ++i) at += 1u + image.byte(uint16_t(t.message_table + at));
  uint8_t count = image.byte(uint16_t(t.message_table + at));
  uint32_t item = at + 1;
  uint32_t end = item + count;
  while (item < end) {
    uint8_t b = image.byte(uint16_t(t.message_table + item));
    if (b != 0) {
      out.put(b);
      ++item;
    } else {
      // A zero as the last counted byte has no number behind it; reading on would take a byte
      // outside the entry for a keyword.
      if (item + 1 >= end) break;
      out.keyword(image.byte(uint16_t(t.message_table + item + 1)));
      item += 2;
    }
  }
}

// The span does not own its bytes, so use it before the next lookup or composition changes the
// buffer.
std::span<const uint8_t> message_text() {
  Segment work = bound_tables().work;
  uint16_t n = work.word(ws::kMessageBuffer);
  if (n > ws::kMessageCapacity) n = ws::kMessageCapacity;
  return {work.bytes(ws::kMessageText), n};
}

// The hooks are copied, but self remains the caller's pointer and has to stay valid while messages
// are printed.
void set_message_console(const MessageConsole& console) { g_console = console; }

// With n = 255 the lookup changes nothing, so this prints the text composed beforehand.
void print_message(uint8_t n) {
  look_up_message(n);
  std::span<const uint8_t> text = message_text();
  if (g_console.write) g_console.write(g_console.self, text.data(), text.size());
}

void print_error_line(uint8_t n, bool bell) {
  print_message(n);
  // Clearing comes after the text, since it would otherwise act from the position where the
  // message begins.
  if (g_console.clear_to_line_end) g_console.clear_to_line_end(g_console.self);
  static constexpr uint8_t kBell = 0x07;
  if (bell && g_console.write) g_console.write(g_console.self, &kBell, 1);
}

}  // namespace quelm
