// Starting and stopping runs: helpers shared with the error report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelm {

// The interpreter's own texts (reports, "Stop at", "Ready", END and STOP
// texts) go through channel 0 outside a statement while it is the screen or
// the standard output the system started with, so that one cursor judges
// every line end: the console's on the screen, channel 0's column counter on
// standard output. After a SELECT OUTPUT of a file or device they go to the
// screen all the same, never into the selected file.
void write_text(const uint8_t* bytes, size_t n);
void write_line_end();
bool output_at_line_start();

// n as four digits with leading zeros.
void write_line_number(uint16_t n);

// The text of message n (255: the message buffer as it is).
void write_message(uint8_t n);

// As an immediate line starts: a run that ended and cannot be continued
// keeps its chain of frames (the continue frame) for TRACE, and immediate
// lines see its innermost scope. When those frames leave too little room
// between the operand stack base and the variable area (less than
// kImmediateRoom bytes, or in a small workspace less than a quarter of the
// area that stacks and variables share), they are released the way an
// error's unwinding releases them, innermost first (a FOR frame gives its
// control variable back, an activation restores its caller's scope and
// bindings, other frames are unlinked); the operand stack base drops to
// where they began and the continue frame becomes none. The activation of
// an EXTERNAL procedure and the frames outside it stay (the continue frame
// is that activation then): the immediate line belongs to that procedure's
// program. A stopped program that can go on keeps everything, and so does
// a program edited since: the frames name records the edit has moved.
inline constexpr uint16_t kImmediateRoom = 2048;
void release_kept_frames();

// Before the first edit since a stop or an error moves the lines and the
// name table: kept frames that leave too little room are released as
// above while their name records are still where they point (the edit ends
// any continuing, so a stopped program's frames go too). Without this, a
// deep stop followed by an edit would leave every later immediate line,
// SAVE included, without room until RUN or NEW.
void release_kept_frames_before_edit(Context& ctx);

}  // namespace quelm
