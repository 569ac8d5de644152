/*
 * Moves program text between the workspace and DOS file handles. For output, the lister hands its
 * bytes to callbacks that gather a row and write it at the row's end. For input, a reader cuts
 * 40-byte blocks into lines, and the entry loop tokenizes, numbers and stores each one, asking the
 * host when a line is refused.
 */
#include "io/text_program.h"

#include "core/program.h"
#include "core/workspace.h"
#include "env/dos/dos.h"
#include "errors/raise.h"
#include "front/lister.h"
#include "front/tokenizer.h"
#include "io/save_file.h"

namespace quelm {

namespace {

constexpr uint8_t kCr = 13, kLf = 10, kCtrlZ = 26;

// Rows of a listing into a file, gathered into one buffer per row so that
// each row is one write.
struct FileRows {
  Dos* dos;
  uint16_t handle;
  uint8_t* row;
  uint32_t length;
  // 32 bits wide, because the buffer size 65536 does not fit in 16.
  uint32_t capacity;
};

void flush_row(FileRows& f) {
  uint32_t at = 0;
  while (at < f.length) {
    // The write count has 16 bits, so a full buffer of 65536 bytes goes out as 65520 and 16.
    const uint16_t n = uint16_t(f.length - at > 0xFFF0 ? 0xFFF0 : f.length - at);
    uint16_t count = 0;
    if (uint16_t e = f.dos->write(f.handle, f.row + at, n, count)) raise_file_error(uint8_t(e), 0);
    // DOS reports a full disk as a successful write with a smaller count.
    if (count != n) raise_file_error(file_error::kDiskFull, 0);
    at += n;
  }
  f.length = 0;
}

void row_write(void* self, const uint8_t* bytes, size_t n) {
  FileRows& f = *static_cast<FileRows*>(self);
  for (size_t i = 0; i < n; ++i) {
    // A row longer than the buffer is split over several writes, not cut off.
    if (f.length == f.capacity) flush_row(f);
    f.row[f.length++] = bytes[i];
  }
}

void row_end(void* self) {
  static const uint8_t crlf[2] = {kCr, kLf};
  row_write(self, crlf, 2);
  flush_row(*static_cast<FileRows*>(self));
}

}  // namespace

void list_to_handle(Context& ctx, Lister& lister, Dos& dos, uint16_t handle) {
  static uint8_t row[1u << 16];
  FileRows rows{&dos, handle, row, 0, sizeof row};
  list_ranges(ctx, lister, ListTarget{&rows, row_write, row_end, nullptr});
}

bool TextLineReader::fill() {
  if (ended_) return false;
  uint16_t count = 0;
  if (uint16_t e = dos_.read(handle_, block_, kTextBlock, count)) raise_file_error(uint8_t(e), 0);
  at_ = 0;
  filled_ = count;
  // Remembered, so that later calls return false without reading the handle again.
  if (count == 0) ended_ = true;
  return count != 0;
}

bool TextLineReader::next(uint8_t* line, uint16_t& length) {
  uint16_t n = 0;
  bool any = false;
  for (;;) {
    if (at_ >= filled_ && !fill()) break;
    const uint8_t c = block_[at_++];
    const bool after_cr = after_cr_;
    // Cleared for every byte, so CR LF LF ends two lines. As a member it also survives a block
    // change between CR and LF.
    after_cr_ = false;
    if (c == kCtrlZ) break;
    if (c == kLf) {
      if (after_cr) continue;
      any = true;
      break;
    }
    any = true;
    if (c == kCr) {
      after_cr_ = true;
      break;
    }
    // Excess characters are still consumed, so the next line starts behind this line's end.
    if (n < kMaxTextLine) line[n++] = c;
  }
  // An empty line has set any through its CR or LF; that tells it from the end of the text.
  if (!any && n == 0) return false;
  length = n;
  line[n] = kCr;
  return true;
}

void enter_text(Context& ctx, TextLineReader& reader, uint8_t numbering, uint16_t start, uint16_t step,
                const TextEntryHost& host) {
  Segment w = ctx.work;
  static uint8_t text[kMaxTextLine + 1];
  // Wider than a line number, so that 9999 plus a large step cannot wrap back below 10000.
  uint32_t number = start;
  for (;;) {
    w.set_byte(ws::kMode, ws::kModeRelist);
    uint16_t length = 0;
    if (!reader.next(text, length)) return;
    if (number > 9999) {
      if (host.numbers_exceeded != nullptr) host.numbers_exceeded(host.self);
      return;
    }
    LineResult line;
    for (;;) {
      w.set_byte(ws::kMode, ws::kModeTextEntry);
      w.set_byte(ws::kTextEntryNumbering, numbering);
      // Set anew for each attempt; a line without a written number is stored under this one.
      ctx.program.set_word(prog::kLineRecordBuffer, uint16_t(number));
      line = tokenize_line(ctx, text, length, numbering);
      if (line.kind != LineKind::kRefused) break;
      const TextEntryHost::Correction c =
          host.correct != nullptr ? host.correct(host.self, text, length, line.failure)
                                  : TextEntryHost::Correction::kStop;
      if (c == TextEntryHost::Correction::kStop) return;
      // The line stays refused, so nothing is stored and its number goes to the next line.
      if (c == TextEntryHost::Correction::kSkip) break;
      text[length] = kCr;
    }
    w.set_byte(ws::kTextEntryNumbering, 0);
    if (line.kind == LineKind::kProgramLine) {
      // MERGE stores every line under its own numbering.
      if (numbering == 1) ctx.program.set_word(prog::kLineRecordBuffer, uint16_t(number));
      const uint16_t stored = ctx.program.word(prog::kLineRecordBuffer);
      const StoreResult r = store_line(ctx);
      if (r == StoreResult::kProgramTooBig) report_with_clear(file_error::kProgramTooBig);
      if (r != StoreResult::kDone) report_with_clear(51);
      // MERGE counts by step; ENTER goes on behind the number stored, so 50 is followed by 51.
      number = numbering == 1 ? number + step : uint32_t(stored) + 1;
    }
    // Tested after storing, so the line in hand is kept.
    if (w.byte(ws::kRunFlags) & ws::kRunBreak) return;
  }
}

}  // namespace quelm
