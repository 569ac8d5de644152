// EDIT, FIND and CHANGE: stored lines presented for editing, one at a time,
// through the command loop's line input.
//
// Each line (or occurrence) is shown as LIST shows it, with the cursor on
// the blank after the number (EDIT) or on the occurrence's first character
// (FIND, CHANGE), always on the screen even while SELECT OUTPUT is in
// force. The line that comes back is tokenized as a typed one: a line with a
// number is stored and shown as listed (a new number copies the line), an
// immediate line ends the command and is executed at once, a refused line
// gets its message and is offered again (in a stream the next line is
// read). FIND and CHANGE search the listed text without number and
// indentation byte for byte, and go on behind the occurrence in the line's
// new form (behind the new text after a replacement). The break key ends
// all three.
//
// In a stream the bytes of the next line are typed over the shown row from
// the cursor on; CHANGE's answers are single bytes (a line end is CR).
#pragma once

namespace quelm {

class LineInput;

// Installs the three commands over `input` (the command loop's).
void attach_edit_commands(LineInput& input);

}  // namespace quelm
