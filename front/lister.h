// The lister: one line record back into program text.
//
// The text is normalised: keywords in capitals (through the national
// upper-case map), names in lower case, fixed spacing, canonical constants,
// synonyms replaced by their main form. Re-entering a listed line gives the
// same record again.
//
// The listing is table-driven. Every code has a 16-bit entry: the low six
// bits select a listing routine, bits 6 and 7 give the number of operand
// bytes (links and counts, 0 to 3) skipped after the routine, and the high
// byte is the keyword the routine writes (for constants: the constant kind).
// The primary table has 256 entries indexed by the code byte, the extended
// table 256 entries indexed by the second byte of 01 c; codes that no record
// may hold select the routine that fails.
//
// The routines work on a listing stack of text items in a host buffer owned
// by the Lister (text only: nothing in it points into the machine). A record
// whose codes the routines cannot walk, that ends inside an operand, that
// names a name-table record that is not there, or that does not leave
// exactly the items one line of text is joined from, gives error 51
// "System error". Reads stay inside the record and the name table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/context.h"

namespace quelm {

inline constexpr uint8_t kErrSystem = 51;  // "System error"

namespace listing {
// Listing routines (the low six bits of a table entry).
enum Routine : uint8_t {
  kInvalid,            // no record holds this code: error 51
  kNothing,            // conversions and other invisible codes
  kComment,            // "//" and the rest of the record
  kConstant,           // push the constant (kind in the high byte)
  kKeyword,            // push the keyword (0: an empty item)
  kStatementKeyword,   // push the keyword and a blank
  kSeparator,          // join the top two, append the keyword
  kJoin,               // join the top two
  kFunction,           // KEYWORD(x); keyword 0 gives (x)
  kName,               // a variable or a whole array
  kProcHeader,         // PROC/FUNC header with parameters and trailer
  kTrapEsc,            // TRAP ESC+ / TRAP ESC-
  kEndName,            // ENDFUNC / ENDFOR and the name with its suffix
  kThen,               // THEN, OF, DO
  kKeywordOperator,    // a KEYWORD b
  kPrefixKeyword,      // KEYWORD x
  kSymbolOperator,     // a+b
  kImport,             // IMPORT and its names
  kKeywordAndName,     // ENDPROC p, GOTO l, RESTORE l, USE m
  kOneLineUntil,       // REPEAT stmt UNTIL cond
  kForStart,           // FOR v:=
  kForEnd,             // TO limit [STEP step] DO (high byte 1: with STEP)
  kRemoveLast,         // drop the trailing "," of a list
  kTwoValues,          // KEYWORD a,b
  kDesignator,         // FILE n[,r[,x]]: / USING f: / AT r,c:
  kThreeValues,        // KEYWORD a,b,c
  kPrintSeparator,     // append ";" or ","
  kTab,                // TAB(x) appended to the statement
  kDim,                // one DIM item
  kClose,              // drop the trailing "," and append ")" (or the keyword)
  kUnarySign,          // prefix the keyword
  kLabel,              // name:
  kCall,               // [EXEC ]p or [EXEC ]p(
  kAssign,             // target:=value (also :+ :-)
  kAssignName,         // name:=value, the compact form
  kElement,            // name(
  kShortCircuit,       // append " AND" / " OR"
  kStringFunction,     // KEYWORD$(x)
  kSubstring,          // (i:j) and its forms
  kStringValue,        // KEYWORD$
  kTwoArgFunction,     // KEYWORD(a,b)
  kTwoArgString,       // KEYWORD$(a,b)
  kPrompt,             // join, append ": "
  kDataStart,          // DATA and a blank; the constants follow
  kDataEnd,            // join the DATA constants with ","
  kDimString,          // a simple string: name OF length
  kRoutineCount
};

// Constant kinds (the high byte of a kConstant entry).
enum ConstantKind : uint8_t {
  kInt8,
  kChar,
  kRealZero,
  kIntZero,
  kRealOne,
  kIntOne,
  kEmptyString,
  kInt16,
  kReal32,
  kDecimal32,
  kHex32,
  kBinary32,
  kReal64,
  kString,
};

constexpr uint16_t entry(Routine r, uint8_t keyword = 0, uint8_t skip = 0) {
  return uint16_t(r | (skip << 6) | (keyword << 8));
}
constexpr Routine routine_of(uint16_t e) { return Routine(e & 0x3F); }
constexpr uint8_t skip_of(uint16_t e) { return uint8_t((e >> 6) & 3); }
constexpr uint8_t keyword_of(uint16_t e) { return uint8_t(e >> 8); }

// The tables themselves.
const uint16_t* primary_table();   // 256 entries
const uint16_t* extended_table();  // 256 entries
}  // namespace listing

// Writes a real constant as the lister shows it: plain or exponent notation,
// always with a point or an exponent, with 15 significant digits when they
// read back as the same double, else 16, else 17. `out` holds 32 bytes;
// returns the length.
size_t format_listed_real(double value, uint8_t* out);

class Lister {
 public:
  explicit Lister(const Context& context);
  ~Lister();
  Lister(const Lister&) = delete;
  Lister& operator=(const Lister&) = delete;

  // Lists the record at `record` (an offset in the program segment, or in
  // the line record buffer). The text holds neither the line number nor the
  // indentation and stays valid until the next call. Error 51 (a Failure)
  // for a record that cannot be listed.
  std::span<const uint8_t> list_line(uint16_t record);

  // The name table is indexed when a listing meets its first name and again
  // whenever the table's start or end has moved; after NEW or LOAD (a new
  // table that may end where the old one did) call this.
  void forget_names() { names_indexed_ = false; }

  // Room for the text of one record: a record of long array names in an
  // IMPORT line lists to over 31,000 characters, and keyword files may
  // spell keywords with up to 255 characters.
  static constexpr uint32_t kTextCapacity = 1u << 18;
  static constexpr uint32_t kMaxItems = 512;

 private:
  friend struct ListingWalk;
  void index_names();
  bool is_name(uint16_t ref) const { return (name_starts_[ref >> 6] >> (ref & 63)) & 1; }

  const Context& context_;
  std::unique_ptr<uint8_t[]> text_;
  std::unique_ptr<uint32_t[]> starts_;
  std::unique_ptr<uint64_t[]> name_starts_;  // bit per name-table offset: a record's kind byte is there
  bool names_indexed_ = false;
  uint16_t indexed_start_ = 0;
  uint16_t indexed_end_ = 0;
  uint32_t length_ = 0;
};

}  // namespace quelm

namespace quelm {

// Where LIST and DISPLAY write their rows: the screen, standard output or
// a file. After each row `row_done` runs the listing pause where the rows go
// to the screen; it returns true when the listing must stop.
struct ListTarget {
  void* self = nullptr;
  void (*write)(void* self, const uint8_t* bytes, size_t n) = nullptr;
  void (*line_end)(void* self) = nullptr;
  bool (*row_done)(void* self) = nullptr;
};

inline constexpr uint8_t kErrSourceProtected = 112;  // "Source protected!!!"

// LIST and DISPLAY with the parameters the command line left in the
// workspace command fields: the ranges in the order given (the whole
// program when none was given), each line as its number in four digits
// (DISPLAY: none), a blank, two blanks per indentation level and the listed
// text. A break request (run flags bit 0) ends the listing after the
// current line and is cleared. 112 while the program is protected; 51 for a
// line that cannot be listed.
void list_ranges(Context& ctx, Lister& lister, const ListTarget& target);

// The row prefix of a listed line: "nnnn " and two blanks per level (no
// number for `with_number` false). `out` holds 5 + 2 x level bytes.
size_t row_prefix(uint16_t number, uint16_t level, bool with_number, uint8_t* out);

}  // namespace quelm
