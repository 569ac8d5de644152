/*
 * Checks PRINT USING, which fills the digit positions of a picture with numbers and copies the
 * text around them. The order of calls is fixed: open a frame, push the picture, start, then push
 * the numbers one at a time, each followed by an item call or, for the last, the end call. That
 * end call removes the format and its state from the stack, and an ordinary PRINT end then closes
 * the frame.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "io/print_using.h"
#include "io/tests/fixture.h"

namespace quelm::test {
namespace {

class PrintUsing : public IoTest {
 public:
  // PRINT USING picture: numbers, then the end code 85 / 86 / 87.
  void statement(const std::string& picture, const std::vector<double>& numbers, uint8_t end_code) {
    open();
    push_string(picture);
    top_ = print_using_start(ctx_, top_);
    for (size_t k = 0; k < numbers.size(); ++k) {
      push_real(numbers[k]);
      // The last number goes to the end call, the others to the item call. An empty list would
      // reach neither and leave the format on the stack.
      top_ = k + 1 < numbers.size() ? print_using_item(ctx_, top_) : print_using_end(ctx_, top_);
    }
    EXPECT_EQ(top_, current_print_frame(ctx_) + print_frame::kSize) << "format and state removed";
    switch (end_code) {
      case 0x85: top_ = print_end_semicolon(ctx_, top_); break;
      case 0x86: top_ = print_end_comma(ctx_, top_); break;
      default: top_ = print_end(ctx_, top_); break;
    }
  }
};

TEST_F(PrintUsing, Pictures) {
  struct Case {
    std::string picture;
    std::vector<double> numbers;
    std::string expected;  // without the line end
  };
  // Rounding is half away from zero and comes before the width test, so 9.5 becomes 10 and fills
  // "#" with a star. A negative number in a picture without a minus sign widens the field by one.
  // When numbers are left over the picture starts again, and text after the last number runs up to
  // the next field: 1, 2, 3 in "## ##" gives " 1  2 3 ".
  const Case cases[] = {
      {"###.##", {3.14159}, "  3.14"},
      {"###", {-5}, "  -5"},
      {"-###", {-5}, "  -5"},
      {"-###", {5}, "   5"},
      {"##", {123}, "**"},
      {"-##.#", {1234}, "*****"},
      {"####", {0}, "   0"},
      {".##", {5}, ". 5"},
      {"Total: ### EUR", {42}, "Total:  42 EUR"},
      {"## ##", {1, 2, 3}, " 1  2 3 "},
      {"#.##", {0.125}, "0.13"},
      {"#", {2.5}, "3"},
      {"##", {-2.5}, " -3"},
      {"##.#", {-0.04}, " -0.0"},
      {"##", {-12}, "-12"},
      {"-##", {-12}, "-12"},
      {"#", {9.5}, "*"},
      {"a-b#", {1}, "a-b1"},
      {"-", {}, ""},
      {"x##.y", {7}, "x 7.y"},
      {"###.", {12.5}, " 13."},
      {std::string(255, '#'), {1}, std::string(254, ' ') + "1"},
      {"#." + std::string(20, '#'), {0.5}, "0.50000000000000000000"},
      {"############", {1e11}, "100000000000"},
  };
  for (const Case& c : cases) {
    if (c.numbers.empty()) continue;
    SCOPED_TRACE(c.picture.substr(0, 30));
    console_.text.clear();
    console_.pos = {};
    statement(c.picture, c.numbers, 0x87);
    EXPECT_EQ(console_.text, c.expected + "\r\n");
  }
}

TEST_F(PrintUsing, EndCodesAndNextStatement) {
  // PRINT USING "##": 1, 2;  then PRINT "x"
  statement("##", {1, 2}, 0x85);
  open();
  item("x");
  end();
  EXPECT_EQ(console_.text, " 1 2 x\r\n");
  console_.text.clear();
  statement("##", {3}, 0x86);
  EXPECT_EQ(console_.text, " 3");
}

TEST_F(PrintUsing, ToAFileChannel) {
  open_channel(1, "U.DAT", channel::kOutput);
  open();
  frame_on(1);
  push_string(std::string(45, '=') + "###");
  top_ = print_using_start(ctx_, top_);
  push_real(12);
  top_ = print_using_end(ctx_, top_);
  // 45 + 3 = 48 is already counted before the statement end, so this output does not wait for 200
  // bytes as plain items do.
  EXPECT_EQ(channel_column(ctx_.work, 1), 48);
  top_ = print_end(ctx_, top_);
  EXPECT_EQ(file("U.DAT"), std::string(45, '=') + " 12\r\n");
}

TEST_F(PrintUsing, Errors) {
  struct Case {
    const char* name;
    std::string picture;
    double value;
    uint8_t pending;
    int error;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"plain text", "abc", 1, 0, 8},
      {"empty format", "", 1, 0, 8},
      {"256 digit positions", std::string(256, '#'), 1, 0, 8},
      {"256 fraction positions", "#." + std::string(256, '#'), 1, 0, 8},
      {"infinity", "###", inf, 0, 13},
      {"not a number", "###", std::nan(""), 0, 13},
      {"pending overflow", "###", 1, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    open();
    push_string(c.picture);
    top_ = print_using_start(ctx_, top_);
    push_real(c.value);
    // Set after the start call, which runs outside error_of and so has to succeed, even for a bad
    // picture. The error is expected from the end call.
    ctx_.work.set_byte(ws::kPendingError, c.pending);
    EXPECT_EQ(error_of([&] { print_using_end(ctx_, top_); }), c.error);
    EXPECT_EQ(console_.text, "") << "nothing shown";
    TearDown();
  }
}

TEST_F(PrintUsing, FormatThatDoesNotFitTheStackIsOutOfMemory) {
  // Leaves 26 bytes, which must hold the frame and the pushed picture but be too few for the start
  // call.
  ctx_.work.set_word(ws::kVariableBottom, uint16_t(ws::kStackAreaStart + 16 + 10));
  open();
  push_string("###");
  EXPECT_EQ(error_of([&] { print_using_start(ctx_, top_); }), 52);
}

}  // namespace
}  // namespace quelm::test
