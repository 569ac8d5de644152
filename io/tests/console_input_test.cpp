/*
 * Runs INPUT and single-key reading against replies taken from a file and compares the values
 * received and the text on the console. A case goes through reply(), which writes and selects the
 * file, then start(), which opens the frame, then the length and the prompt, the items, and
 * input_end(). The tests share top_, the current print frame and the selected input channel, so
 * these are put back between cases.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "io/console_input.h"
#include "io/tests/fixture.h"

namespace quelm::test {
namespace {

// INPUT over replies that come from a selected file: each case names the
// items, the bytes of the file and what the items and the screen receive.
class ConsoleInput : public IoTest {
 public:
  void reply(const std::string& bytes) {
    FILE* f = std::fopen("REPLY.DAT", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const char name[] = "reply";
    // The 5 leaves out the ending NUL, and the name goes without the extension of the file just
    // written.
    select_input(ctx_, reinterpret_cast<const uint8_t*>(name), 5);
    ASSERT_EQ(channel_handle(ctx_.work, channel::kConsoleInput), channel::kStandardInput);
  }
  // The statement's start: a print frame with no length, kept at 1000.
  void start() {
    top_ = print_open(ctx_, top_);
    const uint16_t f = current_print_frame(ctx_);
    ctx_.work.set_word(uint16_t(f + print_frame::kRecord), kNoLength);
    ctx_.work.set_word(uint16_t(f + print_frame::kRecord + 2), 1000);
  }
  std::string number() {
    double v = 0;
    EXPECT_EQ(input_number(ctx_, v), InputEnd::kDone);
    char text[32];
    // Seventeen digits tell any two doubles apart, while whole values stay short: -2.5e1 becomes
    // "-25".
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }
  std::string string() {
    const uint8_t* chars = nullptr;
    uint16_t n = 0;
    EXPECT_EQ(input_string(ctx_, chars, n), InputEnd::kDone);
    return std::string(reinterpret_cast<const char*>(chars), n);
  }
};

TEST_F(ConsoleInput, RepliesToItems) {
  struct Case {
    const char* name;
    const char* prompt;  // nullptr: none
    int length;          // -1: none
    std::string items;   // n: number, s: string
    std::string bytes;
    std::vector<std::string> values;
    std::string screen;
  };
  // A reply's own line end is not echoed: "3\r\n4\r\n" shows " ? 3 ? 4", and the one CR LF comes
  // at the end. With length 3, "abcdef" gives "abf": the first two characters stay and the third
  // place ends with the last one read.
  const Case cases[] = {
      {"two numbers from one line", nullptr, -1, "nn", "3,4\r\n", {"3", "4"}, " ? 3,4\r\n"},
      {"a second line after its own ' ? '", nullptr, -1, "nn", "3\r\n4\r\n", {"3", "4"}, " ? 3 ? 4\r\n"},
      {"an empty reply: the next line without ' ? '", nullptr, -1, "n", "\r\n5\r\n", {"5"}, " ? 5\r\n"},
      {"blanks separate numbers too", nullptr, -1, "nn", "3 4\n", {"3", "4"}, " ? 3 4\r\n"},
      {"hexadecimal and binary", nullptr, -1, "nnn", "$1F,%101 -2.5e1\n", {"31", "5", "-25"},
       " ? $1F,%101 -2.5e1\r\n"},
      {"a prompt and the whole line as a string", "Name: ", -1, "s", "Smith, John\r\n", {"Smith, John"},
       "Name: Smith, John\r\n"},
      {"two strings read two lines", nullptr, -1, "ss", "a, b\nc\n", {"a, b", "c"}, " ? a, b ? c\r\n"},
      {"a field never takes more than its length", "", 3, "s", "abcdef\n", {"abf"}, "abf\r\n"},
      {"length 0 takes nothing", "", 0, "s", "abc\n", {""}, "\r\n"},
  };
  for (const Case& c : cases) {
    console_.text.clear();
    ctx_.work.set_word(ws::kCurrentFrame, 0);
    top_ = ws::kStackAreaStart;
    reply(c.bytes);
    start();
    if (c.length >= 0) input_length(ctx_, c.length);
    if (c.prompt != nullptr) {
      // An empty prompt is a case of its own: it suppresses the " ? " that appears when there is
      // no prompt at all.
      if (*c.prompt == 0) {
        input_at(ctx_);
      } else {
        EXPECT_EQ(input_prompt(ctx_, reinterpret_cast<const uint8_t*>(c.prompt), uint16_t(std::strlen(c.prompt))),
                  InputEnd::kDone);
      }
    }
    std::vector<std::string> got;
    const int error = error_of([&] {
      for (char k : c.items) got.push_back(k == 'n' ? number() : string());
      top_ = input_end(ctx_, InputFinish::kLineEnd);
    });
    EXPECT_EQ(error, 0) << c.name;
    EXPECT_EQ(got, c.values) << c.name;
    EXPECT_EQ(console_.text, c.screen) << c.name;
    EXPECT_EQ(current_print_frame(ctx_), 0) << c.name;
    end_select_input(ctx_);
  }
}

TEST_F(ConsoleInput, Errors) {
  struct Case {
    const char* name;
    std::string bytes;
    int length;
    int error;
  };
  // Length -1 means none, so the negative case has to use -2. "1,,2" passes the first number() and
  // fails in the second.
  const Case cases[] = {
      {"no number", "abc\n", -1, 206},
      {"a second separator", "1,,2\n", -1, 206},
      {"an overflowing number", "1e99999\n", -1, 2},
      {"a length above 240", "1\n", 241, 5},
      {"a negative length", "1\n", -1 - 1, 5},
  };
  for (const Case& c : cases) {
    reply(c.bytes);
    start();
    const int error = error_of([&] {
      if (c.length != -1) input_length(ctx_, c.length);
      number();
      number();
    });
    EXPECT_EQ(error, c.error) << c.name;
    // An error skips input_end, so the frame left open is dropped by hand before the next case.
    ctx_.work.set_word(ws::kCurrentFrame, 0);
    top_ = ws::kStackAreaStart;
    end_select_input(ctx_);
  }
  const char missing[] = "nothere";
  EXPECT_EQ(error_of([&] { select_input(ctx_, reinterpret_cast<const uint8_t*>(missing), 7); }), 216);
}

TEST_F(ConsoleInput, KeysFromASelectedFile) {
  // The literal is split because "c" is a hexadecimal digit and would otherwise join the escape
  // \x1a.
  reply("a\r\nb\x1a" "c");
  uint8_t key[2];
  std::string got;
  for (int i = 0; i < 4; ++i) {
    const uint16_t n = read_key_text(ctx_, false, key);
    got += "[" + std::string(reinterpret_cast<char*>(key), n) + "]";
  }
  // A line end is one CR; Ctrl-Z ends the file and the keyboard takes over.
  EXPECT_EQ(got, "[a][\r][b][]");
  // Reading the Ctrl-Z has closed the channel, so end_select_input is not called here.
  EXPECT_EQ(channel_handle(ctx_.work, channel::kConsoleInput), channel::kClosed);
}

}  // namespace
}  // namespace quelm::test
