/*
 * Writes text through a console on a pipe and compares both the bytes that come out and the
 * tracked cursor with a table; a second test gives a cursor position beyond the edges.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "env/console.h"

namespace quelm {
namespace {

// The stream console writes every byte as it comes and keeps the cursor a
// screen would show.
TEST(StreamConsole, BytesPassUnchangedAndTheCursorFollows) {
  struct Case {
    std::string text;
    uint8_t row, column;
  };
  // The wrap comes with the 80th character, not the 81st: 80 give row 1, column 0. LF keeps the
  // column, so ab, LF, c ends at column 3, and 30 LFs stop at row 24.
  const Case cases[] = {
      {"abc", 0, 3},
      {"abc\r", 0, 0},
      {"abc\r\nde", 1, 2},
      {"ab\nc", 1, 3},
      {std::string(79, 'x'), 0, 79},
      {std::string(80, 'x'), 1, 0},
      {std::string(81, 'x'), 1, 1},
      {"a\tb", 0, 9},
      {"abc\b\b", 0, 1},
      {"\b", 0, 0},
      {"abc\x0c", 0, 0},
      {"a\x07\x10\x1b", 0, 1},
      {std::string(30, '\n'), 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    StreamConsole con(fds[1]);
    con.write(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    // Closed before the read, so that an empty pipe returns 0 instead of blocking.
    close(fds[1]);
    // One byte of spare room, so that an added byte would show in n.
    std::string got(c.text.size() + 1, '\0');
    const ssize_t n = read(fds[0], got.data(), got.size());
    close(fds[0]);
    ASSERT_EQ(n, ssize_t(c.text.size()));
    got.resize(size_t(n));
    EXPECT_EQ(got, c.text);
    EXPECT_EQ(con.cursor().row, c.row);
    EXPECT_EQ(con.cursor().column, c.column);
  }
}

TEST(StreamConsole, CursorIsKeptInsideTheWindow) {
  StreamConsole con(-1);
  con.set_cursor({30, 200});
  EXPECT_EQ(con.cursor().row, 24);
  EXPECT_EQ(con.cursor().column, 79);
  EXPECT_EQ(con.window().width(), 80);
  EXPECT_EQ(con.screen_columns(), 80);
}

}  // namespace
}  // namespace quelm
