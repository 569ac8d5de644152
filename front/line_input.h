// Line input for the command loop: where the typed lines come from.
//
// One interface serves both ways of entering lines: the stream reader here
// (standard input is not the console: a file or a pipe) and the full-screen
// editor (a line read back from the screen, offered again for correction
// after a syntax error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quelm {

class Dos;

class LineInput {
 public:
  enum class Result : uint8_t {
    kLine,     // a line is in text()
    kTooLong,  // a line longer than kMaxLine: text() holds its start
    kBreak,    // the break key ended the input
    kEnd,      // the input has ended
  };

  // The longest line taken: a record can list to over 31,000 characters.
  static constexpr uint32_t kMaxLine = 32768;

  virtual ~LineInput() = default;

  // Reads the next line. text() holds it without its line end, followed by
  // a CR (13) the tokenizer stops at; length() does not count the CR.
  virtual Result read_line() = 0;
  virtual uint8_t* text() = 0;
  virtual uint32_t length() const = 0;

  // Whether the input shows the typed line itself (the screen editor); a
  // stream shows nothing, so the command loop writes the line as read.
  virtual bool echoes() const = 0;

  // AUTO: the next line starts with these characters, already on the
  // screen in front of the cursor.
  virtual void offer(const uint8_t* prefix, size_t n) = 0;
  // AUTO on a line that exists: the row shows the line as listed, the
  // cursor stands at `cursor` (behind the number and the indentation), and
  // what is typed overwrites the row from there, as on the screen; the rest
  // of the row stays.
  virtual void offer_row(const uint8_t* row, size_t n, size_t cursor) { offer(row, cursor < n ? cursor : n); }
  // The line last read was refused with the offending item at `offset`
  // (its message has been shown): a screen offers it again for correction
  // with the cursor there; a stream goes on with the next line.
  virtual void refused(uint32_t offset) { (void)offset; }
  // The line last read is shown again as listed: on a screen the rows
  // written from now on replace it, and their continuation rows start at
  // `column` (5 + 2 x level). 0 ends such rows.
  virtual void relist(uint8_t column) { (void)column; }
};

// Where a stream of input bytes comes from: `read` fills up to n bytes and
// returns how many, 0 at the end.
struct ByteSource {
  void* self = nullptr;
  uint16_t (*read)(void* self, uint8_t* bytes, uint16_t n) = nullptr;
};

// DOS standard input (handle 0) as a byte source.
ByteSource standard_input(Dos& dos);

// Lines from a byte stream (standard input when it is not the console): a
// line ends at CR, LF or CR LF; Ctrl-Z or the end of the input ends the
// input (a last line without a line end is still a line); trailing blanks
// are dropped.
class StreamLineInput : public LineInput {
 public:
  // `echoed`: the source shows what is typed itself (a terminal in line
  // mode), so the loop must not show the line again.
  explicit StreamLineInput(ByteSource source, bool echoed = false);
  ~StreamLineInput() override;

  Result read_line() override;
  uint8_t* text() override { return line_.get(); }
  uint32_t length() const override { return length_; }
  bool echoes() const override { return echoed_; }
  void offer(const uint8_t* prefix, size_t n) override;
  void offer_row(const uint8_t* row, size_t n, size_t cursor) override;

 private:
  bool fill();  // false at the end of the input

  ByteSource source_;
  bool echoed_;
  std::unique_ptr<uint8_t[]> line_;  // kMaxLine characters and the CR
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t length_ = 0;
  uint32_t offered_ = 0;  // characters of the next line in front of the cursor
  uint32_t row_end_ = 0;  // characters of the offered row, overwritten by what is typed
  uint16_t at_ = 0, filled_ = 0;
  bool ended_ = false;
  bool skip_lf_ = false;  // a CR ended the last line: an LF right behind it belongs to it
};

}  // namespace quelm
