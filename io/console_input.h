// Console input: what a program reads from the user (INPUT, KEY$, INKEY$),
// SELECT INPUT, and the one key reader that they and the command loop's line
// input share.
//
// Keys come from channel 21 of the channel table. Its handle -1 is the
// keyboard: the screen editor's (function-key texts expanded, extended keys
// as 0 and then the scan code) when a screen exists, else the bytes of the
// console device CON, which is standard input while that is redirected.
// Handle 0 is DOS standard input: a SELECT INPUT file, or standard input as
// start-up found it redirected. Bytes are read one at a time through DOS
// handle 0, never ahead, so that after SELECT INPUT the very next key comes
// from the file. A line end (CR, LF or CR LF) is one CR. The end of a
// selected file, or a Ctrl-Z in it, ends the selection and the keyboard
// takes over; the end of the console's own bytes is the end of the input.
//
// INPUT keeps its state in the fields of its print frame (io/print.h): the
// random flag holds the line state (bit 0 a line is held, bit 1 the next
// line is read without " ? "), the channel field the position of the next
// unread character, the record number's low word the maximum line length
// (65535 none) and its high word the position of the INPUT statement. The
// held line itself lies in a buffer of its own, ended by a CR.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/context.h"
#include "front/line_input.h"

namespace quelm {

namespace input_state {
inline constexpr uint8_t kLineHeld = 0x01;
inline constexpr uint8_t kNoPrompt = 0x02;
}  // namespace input_state

inline constexpr uint16_t kNoLength = 0xFFFF;
inline constexpr uint16_t kMaxFieldLength = 240;

// How a read of a line or a key ended.
enum class InputEnd : uint8_t {
  kDone,   // a line or a key came
  kBreak,  // the break key, or the input ended while a program waited
};

// The screen side of the keyboard, brought by the screen editor.
struct KeyboardInput {
  void* self = nullptr;
  // The next character of the key stream (an extended key gives 0, then its
  // scan code on the next call). wait false: -1 when no key is waiting.
  // wait true: blocks; -1 when no key can come any more.
  int (*read_char)(void* self, bool wait) = nullptr;
  // A reply typed in input-field mode at the cursor: at most `max`
  // characters (kNoLength: as far as the line buffer, wrapping as a logical
  // line), the field text into `text` without trailing blanks, the cursor
  // left behind it. kBreak when the break key ended the input.
  InputEnd (*read_field)(void* self, uint16_t max, uint8_t* text, uint16_t& n) = nullptr;
};

// Installs (or, with a default value, removes) the screen keyboard.
void set_keyboard_input(const KeyboardInput& keyboard);

// Key reading. Returns a character (0..255), kNoKey when `wait` is false and
// no key is waiting, or kInputEnded when no key can come any more. A read
// failure of a selected file raises the translated DOS error with file
// number 21.
inline constexpr int kNoKey = -1;
inline constexpr int kInputEnded = -2;
int read_key_char(Context& ctx, bool wait);

// The key reader as a byte source of lines (the command loop's line input
// in stream mode): one key per read, 0 bytes once the input has ended.
ByteSource console_line_source(Context& ctx);

// Ends SELECT INPUT: when channel 21's handle is not -1, DOS standard input
// is pointed back at the console (CON opened for reading, duplicated onto
// handle 0, closed) and the handle becomes -1. A DOS failure is raised.
void end_select_input(Context& ctx);

// SELECT INPUT name$ (default extension DAT): the present selection ended,
// the file opened for reading and put on DOS handle 0 (channel 21's handle
// 0); a console device leaves the keyboard in force.
void select_input(Context& ctx, const uint8_t* name, uint16_t n);

// KEY$ (wait false) and INKEY$ (wait true): the key at `out`, one or two
// characters (0 and the scan code for an extended key); 0 characters when
// none is waiting (KEY$) or, for INKEY$, when the input has ended (the
// break request is then set, so that the program stops at its next line).
uint16_t read_key_text(Context& ctx, bool wait, uint8_t* out);

// ---------------------------------------------------------------------------
// The INPUT statement. Each works on the current print frame, which the
// statement's start code opens on channel 0 (maximum length 65535, the
// statement's position kept).

// Whether the current frame is an INPUT statement's (the AT code serves
// PRINT too).
bool in_input_frame(const Context& ctx);
// The length after AT's two numbers: 0..240, else 5.
void input_length(Context& ctx, int32_t length);
// The cursor was placed by AT: the first line is read without " ? ".
void input_at(Context& ctx);
// A prompt: written at the cursor, a line read at once (no " ? ").
InputEnd input_prompt(Context& ctx, const uint8_t* text, uint16_t n);

// Items. A number item gives its value as a real in `value` (integer
// items convert it themselves); a string item leaves its characters in the
// held line: `chars`, `n`.
InputEnd input_number(Context& ctx, double& value);
InputEnd input_string(Context& ctx, const uint8_t*& chars, uint16_t& n);

// The end: a line end (kLineEnd), nothing (kComma) or a zone step on the
// screen (kSemicolon); the frame is removed and any unread rest of the line
// is dropped. Returns the new top.
enum class InputFinish : uint8_t { kLineEnd, kComma, kSemicolon };
uint16_t input_end(Context& ctx, InputFinish how);

// The statement position kept in the current INPUT frame, and the frame
// removed without any output (a break while a line is typed).
uint16_t input_statement(const Context& ctx);
uint16_t input_abandon(Context& ctx);

// Text of INPUT to the console (the screen, also under SELECT OUTPUT); on a
// stream that is standard output the column counter of channel 0 follows.
void input_write(Context& ctx, const uint8_t* bytes, size_t n);

}  // namespace quelm
