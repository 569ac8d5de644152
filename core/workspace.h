// Layout of the two interpreter segments: the program segment (lines and the
// name table) and the workspace segment (state fields, stacks, variables).
//
// Every field here is a fixed offset into its segment. The state fields of
// the workspace header come first, in the order the system shares them; the
// fields and buffers that belong to one subsystem follow in the blocks below.
// A subsystem that needs header room adds its fields in its own block here,
// so that this file stays the one map of the header.
#pragma once

#include <cstdint>

namespace quelm {

// ---------------------------------------------------------------------------
// Program segment
namespace prog {
inline constexpr uint16_t kMachineStackTop = 384;     // machine stack 0..383, growing down
inline constexpr uint16_t kLineRecordBuffer = 384;    // 384..639: the line being entered
inline constexpr uint16_t kLineRecordBufferEnd = 640;
inline constexpr uint16_t kProgramArea = 876;         // first line record / end record
inline constexpr uint16_t kEndRecordLength = 5;       // 10 27 00 01 02
inline constexpr uint16_t kEndLineNumber = 10000;
}  // namespace prog

// ---------------------------------------------------------------------------
// Workspace segment
namespace ws {
inline constexpr uint16_t kHeaderSize = 1338;      // header 0..1337
inline constexpr uint16_t kStackAreaStart = 1338;  // initial operand stack base

// Shared state fields, in their order.
inline constexpr uint16_t kProgramTop = 0;            // 16: program segment top
inline constexpr uint16_t kNameTableStart = 2;        // 16
inline constexpr uint16_t kNameTableEnd = 4;          // 16
inline constexpr uint16_t kOperandStackBase = 6;      // 16
inline constexpr uint16_t kVariableBottom = 8;        // 16
inline constexpr uint16_t kWorkspaceTop = 10;         // 16
inline constexpr uint16_t kPendingError = 12;         // 8: pending arithmetic error
inline constexpr uint16_t kRunFlags = 13;             // 8
inline constexpr uint16_t kMode = 14;                 // 8: interaction mode
inline constexpr uint16_t kStatus = 15;               // 8: status flags
inline constexpr uint16_t kExternalChain = 16;        // 16
inline constexpr uint16_t kEventProcedure = 18;       // 16
inline constexpr uint16_t kZoneWidth = 20;            // 8
inline constexpr uint16_t kKeywordTable = 21;         // 16: keyword table in use
inline constexpr uint16_t kEndOfLine = 23;            // 16
inline constexpr uint16_t kCurrentFrame = 25;         // 16
inline constexpr uint16_t kScopeLow = 27;             // 16
inline constexpr uint16_t kScopeHigh = 29;            // 16
inline constexpr uint16_t kSavedBindings = 31;        // 16
inline constexpr uint16_t kExternalLoad = 33;         // 8
inline constexpr uint16_t kSourceProtected = 34;      // 8
inline constexpr uint16_t kSetexec = 35;              // 8
inline constexpr uint16_t kSyntaxRecovery = 36;       // 16
inline constexpr uint16_t kRuntimeRecovery = 38;      // 16
inline constexpr uint16_t kMessageBuffer = 40;        // 16 length + 80 bytes
inline constexpr uint16_t kMessageText = 42;
inline constexpr uint16_t kMessageCapacity = 80;
inline constexpr uint16_t kDigits = 122;              // 16
inline constexpr uint16_t kTimerBase = 124;           // 32
inline constexpr uint16_t kRandomSeed = 128;          // 32
inline constexpr uint16_t kContinuePosition = 132;    // 16
inline constexpr uint16_t kContinueLineEnd = 134;     // 16
inline constexpr uint16_t kContinueFrame = 136;       // 16
inline constexpr uint16_t kDataStart = 138;           // 16
inline constexpr uint16_t kDataPointer = 140;         // 16
inline constexpr uint16_t kSharedFieldsEnd = 142;

// Subsystem blocks follow from kSharedFieldsEnd; each later block starts
// where the previous one ends and everything ends by kHeaderSize.
inline constexpr uint16_t kSubsystemFieldsStart = kSharedFieldsEnd;

// Run flags.
inline constexpr uint8_t kRunBreak = 0x01;
inline constexpr uint8_t kRunEvent = 0x02;

// Status flags.
inline constexpr uint8_t kStatusModified = 0x01;
inline constexpr uint8_t kStatusCannotContinue = 0x02;
inline constexpr uint8_t kStatusTrapEscOff = 0x04;
inline constexpr uint8_t kStatusBreakPressed = 0x08;

// Interaction modes.
inline constexpr uint8_t kModeCommand = 1;
inline constexpr uint8_t kModeTextEntry = 2;
inline constexpr uint8_t kModeScan = 3;
inline constexpr uint8_t kModeRelist = 4;
inline constexpr uint8_t kModeImmediate = 5;
inline constexpr uint8_t kModeRunning = 6;

// Tokenizer: the parameters a command line leaves for its command (the
// record holds only the command's code). Written by every command line.
inline constexpr uint16_t kCommandFields = kSubsystemFieldsStart;
inline constexpr uint16_t kCommandOptions = kCommandFields;       // 8: bits below
inline constexpr uint16_t kRangeCount = kCommandFields + 1;       // 8: pairs in the range list, 1..10
inline constexpr uint16_t kRanges = kCommandFields + 2;           // 10 pairs: first, last (16 each)
inline constexpr uint16_t kMaxRanges = 10;
inline constexpr uint16_t kCommandStart = kRanges + 40;           // 16: AUTO, MERGE, RENUM start
inline constexpr uint16_t kCommandStep = kCommandStart + 2;       // 16: their step
inline constexpr uint16_t kCommandName = kCommandStep + 2;        // 16: LISTPACK's name reference, 0 none
inline constexpr uint16_t kCommandText = kCommandName + 2;        // 8 length + 255: file name, FIND text, CHANGE's old text
inline constexpr uint16_t kCommandText2 = kCommandText + 256;     // 8 length + 122: CHANGE's new text (cut to 122)
inline constexpr uint16_t kCommandText2Capacity = 122;
inline constexpr uint16_t kCommandFieldsEnd = kCommandText2 + 1 + kCommandText2Capacity;
// Command options.
inline constexpr uint8_t kCommandNoRange = 0x01;        // no range written: the whole program, 1..9999
inline constexpr uint8_t kCommandNoLineNumbers = 0x02;  // DISPLAY: list without line numbers
inline constexpr uint8_t kCommandStartGiven = 0x04;     // AUTO, MERGE, RENUM: a start was written
inline constexpr uint8_t kCommandStepGiven = 0x08;      // ... a step was written

// Command loop: AUTO numbering and the numbering of text entry.
inline constexpr uint16_t kCommandLoopFields = kCommandFieldsEnd;
inline constexpr uint16_t kAutoNext = kCommandLoopFields;         // 16: number AUTO offers next, 0 = AUTO off
inline constexpr uint16_t kAutoStep = kAutoNext + 2;              // 16: added after each offered line
inline constexpr uint16_t kTextEntryNumbering = kAutoStep + 2;    // 8: 0 command loop, 1 MERGE, 2 ENTER
inline constexpr uint16_t kCommandLoopFieldsEnd = kTextEntryNumbering + 1;

// Input/output: the channel table and its companions take the top of the
// header, from kIoFields up to kHeaderSize (layout in io/channels.h); the
// blocks above grow towards it and must end below it.
inline constexpr uint16_t kIoFields = 1024;
static_assert(kCommandLoopFieldsEnd <= kIoFields);

inline constexpr uint16_t kInitialDigits = 15;
inline constexpr uint8_t kInitialZoneWidth = 1;
inline constexpr uint32_t kInitialRandomSeed = 100001;
}  // namespace ws

}  // namespace quelm
