// The syntax analyser behind tokenize_line: the record being built, the
// scanner, the message forms, the expression entry points and the statement
// routines. One Syntax object analyses one line; its statement routines live
// in front/statements.cpp, the expressions in front/expressions.cpp and the
// line start and end in front/tokenizer.cpp.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/workspace.h"
#include "front/keywords.h"
#include "front/scanner.h"
#include "front/tokenizer.h"

namespace quelm {

// Static types of operands and expressions.
namespace type {
inline constexpr uint8_t kReal = 0;
inline constexpr uint8_t kInteger = 1;
inline constexpr uint8_t kString = 2;
inline constexpr uint8_t kArrayValue = 3;      // 3..5: a whole array used as a value
inline constexpr uint8_t kReference = 6;       // 6..8: an assignable variable or element
inline constexpr uint8_t kArrayReference = 9;  // 9..11: a whole array a(,)
constexpr bool numeric(uint8_t t) { return t <= kInteger; }
}  // namespace type

// Syntax codes of the message pieces the analyser names (section 2).
namespace piece {
inline constexpr uint8_t kCommaOrClose = 0xC2;
inline constexpr uint8_t kNameAlreadyDefined = 0xC4;
inline constexpr uint8_t kExpression = 0xC8;
inline constexpr uint8_t kVariable = 0xC9;
inline constexpr uint8_t kOperand = 0xCA;
inline constexpr uint8_t kVariableName = 0xCB;
inline constexpr uint8_t kNumericVariableName = 0xCC;
inline constexpr uint8_t kNumericExpression = 0xCD;
inline constexpr uint8_t kStringExpression = 0xCE;
inline constexpr uint8_t kAssignOrOpen = 0xCF;
inline constexpr uint8_t kCommaOrSemicolon = 0xD0;
inline constexpr uint8_t kAssignOrAdd = 0xD1;
inline constexpr uint8_t kPlusOrMinus = 0xD2;
inline constexpr uint8_t kMode = 0xD3;
inline constexpr uint8_t kConstant = 0xD4;
inline constexpr uint8_t kLineNumber = 0xD5;
inline constexpr uint8_t kLabel = 0xD7;
inline constexpr uint8_t kNotExpected = 0xE2;
inline constexpr uint8_t kMissing = 0xE3;
inline constexpr uint8_t kExpectedNot = 0xE4;
inline constexpr uint8_t kClosedOrExternal = 0xF2;
}  // namespace piece

// What an operand or expression left in the record.
struct Item {
  enum Form : uint8_t { kValue, kVariable, kElement, kSubstring, kWholeArray };
  uint8_t type = type::kReal;
  Form form = kValue;
  uint8_t dims = 0;       // whole arrays: the number of dimensions written
  uint16_t start = 0;     // record position of the item's first code
  uint16_t lower_at = 0;  // record position of the code that a value use lowers by 6
  uint16_t text = 0;      // text offset of the item's first token
};

// The parameters a command line leaves; written to the workspace command
// fields only when the line is accepted.
struct CommandFields {
  uint8_t options = 0;
  uint8_t range_count = 0;
  uint16_t ranges[ws::kMaxRanges][2] = {};
  uint16_t start = 0;
  uint16_t step = 0;
  uint16_t name = 0;
  uint8_t text_length = 0;
  uint8_t text[255] = {};
  uint8_t text2_length = 0;
  uint8_t text2[ws::kCommandText2Capacity] = {};
  bool used = false;
};

class Syntax {
 public:
  Syntax(Context& ctx, uint8_t* text, uint16_t length, uint8_t text_entry_numbering);

  // Analyses the line; throws a Failure of kind kSyntax on the first error.
  LineKind line();
  uint8_t state() const { return state_; }

  // --- the record -----------------------------------------------------------
  static constexpr uint16_t kRecord = prog::kLineRecordBuffer;
  static constexpr uint16_t kCodes = kRecord + 3;

  void emit(uint8_t b);
  void emit_extended(uint8_t c) {
    emit(0x01);
    emit(c);
  }
  void emit16(uint16_t v) {
    emit(uint8_t(v));
    emit(uint8_t(v >> 8));
  }
  void emit32(uint32_t v) {
    emit16(uint16_t(v));
    emit16(uint16_t(v >> 16));
  }
  void emit_link() { emit16(0); }  // placeholder for the structure scan
  void insert(uint16_t at, uint8_t b);
  uint8_t code_at(uint16_t at) const { return ctx_.program.byte(at); }
  void set_code(uint16_t at, uint8_t b) { ctx_.program.set_byte(at, b); }

  // --- tokens and messages --------------------------------------------------
  uint8_t token() const { return scanner_.token(); }
  uint16_t token_start() const { return scanner_.token_start(); }
  void next() { scanner_.next(); }
  bool statement_end() const;

  [[noreturn]] void fail(uint8_t number, uint16_t offset);
  [[noreturn]] void fail_here(uint8_t number) { fail(number, token_start()); }
  [[noreturn]] void fail_expected(uint8_t description);
  [[noreturn]] void fail_not_expected();
  [[noreturn]] void fail_wrong_kind(bool wanted_numeric, uint16_t offset);
  [[noreturn]] void fail_piece(uint8_t piece, uint16_t offset);
  void expect(uint8_t t);
  void expect_one_of(uint8_t t, uint8_t description);
  void expect_end() {
    if (token() != kw::kEndOfLine) fail_not_expected();
  }

  // --- expressions ----------------------------------------------------------
  // The entry points check that the current token can begin an operand.
  Item any_expression();         // references and whole arrays kept (PRINT, WRITE, arguments)
  uint8_t value_expression();    // a value of any type: 0..5
  uint8_t numeric_expression();  // real or integer, as it is
  void real_expression();        // an integer result gets 2C
  void integer_expression();     // a real result gets 2D
  void condition();              // a real result gets 30
  void string_expression();

  // Operands written as a name: the current token is B2..B4.
  Item name_operand();
  // The current token must be a name: a target of READ, INPUT, DIM-like uses.
  Item target();
  void to_value(Item& item);
  void to_string_value(Item& item);
  // Behind "(" of a whole array a(,): counts the commas up to ")".
  uint8_t array_dims();

  // --- statements -----------------------------------------------------------
  void statement(bool first_of_line);
  using Routine = void (Syntax::*)();
  struct StatementEntry {
    Routine routine;
    uint8_t marks;
    uint8_t code;   // the code a row-described statement emits
    uint8_t code2;  // its second code (a statement with an optional string)
  };

 private:
  // Expression levels, weakest first.
  Item or_level();
  Item and_level();
  Item logical_level(Item (Syntax::*operand_level)(), uint8_t op, uint8_t short_circuit, uint8_t open_code,
                     uint8_t close_code, uint8_t op_code);
  Item not_level();
  Item relation_level();
  Item bit_level();
  Item sum_level();
  Item product_level();
  Item power_level();
  Item sign_level();
  Item operand();
  Item builtin();
  Item entry(uint8_t description);
  void enter_nesting();
  void leave_nesting() { --depth_; }
  void truth(Item& item);
  void to_integer(Item& item);
  void to_real(Item& item);
  void need_numeric(const Item& item);
  uint8_t mix(Item& left, uint16_t left_end, Item& right);
  void integer_constant(int32_t v);
  void real_constant(double v);
  void string_constant(const uint8_t* bytes, uint8_t length);
  void selector(bool reference);
  void arguments_after_first(Item first);
  void function_open();
  void function_close();
  Item value_item(uint8_t t, const Item& from);

  // Statement routines (front/statements.cpp).
  static const StatementEntry* statement_table();
  bool one_line_open() const { return (state_ & 0xF8) != 0; }
  void chain_rest();
  void exec_call();
  void print_body();
  void print_item();
  void print_using();
  bool range_start() const;
  // Statements described whole by their table row.
  void st_code();
  void st_code_link();
  void st_extended();
  void st_string();
  void st_optional_string();
  void st_integer();
  void st_real();
  void st_two_strings();
  void st_name();
  void st_let();
  void st_exec();
  void st_print();
  void st_pass_text();
  void st_if();
  void st_elif();
  void st_case();
  void st_when();
  void st_while();
  void st_repeat();
  void st_until();
  void st_loop();
  void st_exit();
  void st_for();
  void st_next();
  void st_trap();
  void st_retry();
  void st_goto();
  void st_proc();
  void st_endproc();
  void st_endfunc();
  void st_return();
  void st_import();
  void st_input();
  void st_read();
  void st_write();
  void st_open();
  void st_close();
  void st_select();
  void st_data();
  void st_restore();
  void st_cursor();
  void st_dim();
  void st_use();
  void st_create();
  void st_randomize();
  void st_report();
  // Commands.
  void cmd_list();
  void cmd_edit();
  void cmd_find();
  void cmd_change();
  void cmd_del();
  void cmd_auto();
  void cmd_renum();
  void cmd_merge();
  void cmd_file();
  void cmd_run();
  void cmd_setexec();
  void cmd_listpack();

  // Helpers of the statements.
  void one_assignment_or_call(bool label_allowed, bool let);
  void assignment(Item target, uint8_t op);
  void call_with(uint16_t ref, bool with_arguments);
  void structure_here();  // the S mark of a multi-line form
  void file_designator();
  bool optional_file_keyword();
  void comma_or_to();
  void header_parameters(uint16_t count_at);
  void header_name(bool by_reference);
  void target_list(uint8_t first);
  void at_position(bool with_length);
  void add_range(uint16_t first, uint16_t last);
  void whole_program_range();
  void note_name(uint16_t ref, uint16_t offset);
  void one_line_statement(uint8_t bit);
  void data_constant();
  void range_list(bool required);
  void range_item();
  uint16_t range_bound();
  void proc_range(uint8_t name_token, uint16_t ref, uint16_t offset);
  uint16_t line_number_value(uint8_t description);
  void start_and_step(bool renum);
  void command_string(bool second);
  void optional_file(uint8_t screen_code, uint8_t file_code);
  uint16_t last_line_number() const;
  void finish_line();

  Context& ctx_;
  Scanner scanner_;
  uint8_t numbering_;
  uint8_t state_ = 0;
  uint16_t pos_ = kCodes;  // the next code byte
  uint16_t limit_ = kRecord + 255;
  int depth_ = 0;
  uint16_t statement_offset_ = 0;
  uint8_t for_type_ = 0;       // one-line FOR: the control variable's type
  uint16_t body_start_ = 0;    // one-line FOR: first code of its statement; WHILE: first code of the condition
  uint16_t header_names_[128] = {};  // names of the PROC/FUNC/IMPORT line being read
  uint8_t header_name_count_ = 0;
  bool greeting_ = false;
  bool first_statement_ = false;
  const StatementEntry* entry_ = nullptr;  // the row of the statement being read
  CommandFields command_;
};

}  // namespace quelm
