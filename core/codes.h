// The code model of a line record: every primary code 00..FC and every
// extended code 01 00..01 B8 as a named constant, one table of operand
// layouts and classes per code space (256 entries each), and the step that
// walks a record code by code.
//
// Everything that reads or writes records (tokenizer, lister, dispatch loop,
// structure scan, program-area check) takes codes and operand sizes from
// here. Bytes FD..FF and extended bytes B9..FF arise only from damage: their
// entries are "not used" and they execute as error 57.
//
// Primary and extended codes are two separate keys: a table that serves both
// has 256 entries for each, never one index space of 252 + c.
#pragma once

#include <array>
#include <cstdint>

#include "env/dos/machine.h"

namespace quelm {

// ---------------------------------------------------------------------------
// Primary codes. R / I / S name the real, integer and string variants.
namespace code {
inline constexpr uint8_t kComment = 0x00;  // the rest of the record is comment text
inline constexpr uint8_t kExtended = 0x01;  // prefix: the next byte is an extended code
inline constexpr uint8_t kPushInt8 = 0x02;
inline constexpr uint8_t kPushChar = 0x03;
inline constexpr uint8_t kAndThen = 0x04;
inline constexpr uint8_t kOrElse = 0x05;
inline constexpr uint8_t kPushReal0 = 0x06;
inline constexpr uint8_t kPushInt0 = 0x07;
inline constexpr uint8_t kPushReal1 = 0x08;
inline constexpr uint8_t kPushInt1 = 0x09;
inline constexpr uint8_t kPushEmptyString = 0x0A;
inline constexpr uint8_t kIndexValueR = 0x0B;  // end of an index or argument given as a value
inline constexpr uint8_t kIndexValueI = 0x0C;
inline constexpr uint8_t kIndexValueS = 0x0D;
inline constexpr uint8_t kUnused0E = 0x0E;
inline constexpr uint8_t kUnused0F = 0x0F;
inline constexpr uint8_t kUnused10 = 0x10;
inline constexpr uint8_t kIndexVariableR = 0x11;  // ... written as a simple variable
inline constexpr uint8_t kIndexVariableI = 0x12;
inline constexpr uint8_t kIndexVariableS = 0x13;
inline constexpr uint8_t kArgumentArrayR = 0x14;  // ... written as a whole array a(,)
inline constexpr uint8_t kArgumentArrayI = 0x15;
inline constexpr uint8_t kArgumentArrayS = 0x16;
inline constexpr uint8_t kCloseValueR = 0x17;  // ")" giving a value
inline constexpr uint8_t kCloseValueI = 0x18;
inline constexpr uint8_t kCloseValueS = 0x19;
inline constexpr uint8_t kUnused1A = 0x1A;
inline constexpr uint8_t kUnused1B = 0x1B;
inline constexpr uint8_t kUnused1C = 0x1C;
inline constexpr uint8_t kCloseReferenceR = 0x1D;  // ")" giving a reference
inline constexpr uint8_t kCloseReferenceI = 0x1E;
inline constexpr uint8_t kCloseReferenceS = 0x1F;
inline constexpr uint8_t kUnused20 = 0x20;
inline constexpr uint8_t kUnused21 = 0x21;
inline constexpr uint8_t kUnused22 = 0x22;
inline constexpr uint8_t kCloseCall = 0x23;  // ")" of a procedure call: enter it
inline constexpr uint8_t kAssignR = 0x24;  // :=
inline constexpr uint8_t kAssignI = 0x25;
inline constexpr uint8_t kAssignS = 0x26;
inline constexpr uint8_t kAddAssignR = 0x27;  // :+
inline constexpr uint8_t kAddAssignI = 0x28;
inline constexpr uint8_t kAddAssignS = 0x29;
inline constexpr uint8_t kSubtractAssignR = 0x2A;  // :-
inline constexpr uint8_t kSubtractAssignI = 0x2B;
inline constexpr uint8_t kIntToReal = 0x2C;  // implicit, not listed
inline constexpr uint8_t kRealToInt = 0x2D;  // implicit, not listed
inline constexpr uint8_t kRound = 0x2E;
inline constexpr uint8_t kFloat = 0x2F;
inline constexpr uint8_t kRealCondition = 0x30;  // implicit, not listed
inline constexpr uint8_t kUnaryPlus = 0x31;
inline constexpr uint8_t kNegateR = 0x32;
inline constexpr uint8_t kNegateI = 0x33;
inline constexpr uint8_t kAddR = 0x34;
inline constexpr uint8_t kAddI = 0x35;
inline constexpr uint8_t kConcatenate = 0x36;
inline constexpr uint8_t kSubtractR = 0x37;
inline constexpr uint8_t kSubtractI = 0x38;
inline constexpr uint8_t kMultiplyR = 0x39;
inline constexpr uint8_t kMultiplyI = 0x3A;
inline constexpr uint8_t kDivide = 0x3B;
inline constexpr uint8_t kModR = 0x3C;
inline constexpr uint8_t kModI = 0x3D;
inline constexpr uint8_t kDivR = 0x3E;
inline constexpr uint8_t kDivI = 0x3F;
inline constexpr uint8_t kPowerReal = 0x40;
inline constexpr uint8_t kPowerInt = 0x41;
inline constexpr uint8_t kAbsR = 0x42;
inline constexpr uint8_t kAbsI = 0x43;
inline constexpr uint8_t kSgnR = 0x44;
inline constexpr uint8_t kSgnI = 0x45;
inline constexpr uint8_t kSin = 0x46;
inline constexpr uint8_t kCos = 0x47;
inline constexpr uint8_t kTan = 0x48;
inline constexpr uint8_t kAtn = 0x49;
inline constexpr uint8_t kExp = 0x4A;
inline constexpr uint8_t kLog = 0x4B;
inline constexpr uint8_t kSqr = 0x4C;
inline constexpr uint8_t kInt = 0x4D;
inline constexpr uint8_t kOrd = 0x4E;
inline constexpr uint8_t kLenValue = 0x4F;
inline constexpr uint8_t kLenVariable = 0x50;
inline constexpr uint8_t kVal = 0x51;
inline constexpr uint8_t kStrR = 0x52;
inline constexpr uint8_t kStrI = 0x53;
inline constexpr uint8_t kChr = 0x54;
inline constexpr uint8_t kSpc = 0x55;
inline constexpr uint8_t kLessR = 0x56;
inline constexpr uint8_t kLessI = 0x57;
inline constexpr uint8_t kLessS = 0x58;
inline constexpr uint8_t kEqualR = 0x59;
inline constexpr uint8_t kEqualI = 0x5A;
inline constexpr uint8_t kEqualS = 0x5B;
inline constexpr uint8_t kLessEqualR = 0x5C;
inline constexpr uint8_t kLessEqualI = 0x5D;
inline constexpr uint8_t kLessEqualS = 0x5E;
inline constexpr uint8_t kGreaterR = 0x5F;
inline constexpr uint8_t kGreaterI = 0x60;
inline constexpr uint8_t kGreaterS = 0x61;
inline constexpr uint8_t kNotEqualR = 0x62;
inline constexpr uint8_t kNotEqualI = 0x63;
inline constexpr uint8_t kNotEqualS = 0x64;
inline constexpr uint8_t kGreaterEqualR = 0x65;
inline constexpr uint8_t kGreaterEqualI = 0x66;
inline constexpr uint8_t kGreaterEqualS = 0x67;
inline constexpr uint8_t kIn = 0x68;
inline constexpr uint8_t kEod = 0x69;
inline constexpr uint8_t kFalse = 0x6A;
inline constexpr uint8_t kTrue = 0x6B;
inline constexpr uint8_t kEof = 0x6C;
inline constexpr uint8_t kPi = 0x6D;
inline constexpr uint8_t kNot = 0x6E;
inline constexpr uint8_t kAnd = 0x6F;
inline constexpr uint8_t kOr = 0x70;
inline constexpr uint8_t kSubstringTo = 0x71;     // value (:b)
inline constexpr uint8_t kSubstringFrom = 0x72;   // value (a:)
inline constexpr uint8_t kSubstringRange = 0x73;  // value (a:b)
inline constexpr uint8_t kSubstringChar = 0x74;   // value (:a:)
inline constexpr uint8_t kEndAndThen = 0x75;
inline constexpr uint8_t kEndOrElse = 0x76;
inline constexpr uint8_t kSubstringRefTo = 0x77;  // reference forms of 71..74
inline constexpr uint8_t kSubstringRefFrom = 0x78;
inline constexpr uint8_t kSubstringRefRange = 0x79;
inline constexpr uint8_t kSubstringRefChar = 0x7A;
inline constexpr uint8_t kBitAnd = 0x7B;
inline constexpr uint8_t kBitOr = 0x7C;
inline constexpr uint8_t kBitXor = 0x7D;
inline constexpr uint8_t kParentheses = 0x7E;
inline constexpr uint8_t kPrint = 0x7F;
inline constexpr uint8_t kPrintItemR = 0x80;
inline constexpr uint8_t kPrintItemI = 0x81;
inline constexpr uint8_t kPrintItemS = 0x82;
inline constexpr uint8_t kPrintSemicolon = 0x83;
inline constexpr uint8_t kPrintComma = 0x84;
inline constexpr uint8_t kPrintEndSemicolon = 0x85;
inline constexpr uint8_t kPrintEndComma = 0x86;
inline constexpr uint8_t kPrintEnd = 0x87;
inline constexpr uint8_t kEmpty = 0x88;
inline constexpr uint8_t kNull = 0x89;
inline constexpr uint8_t kPushInt16 = 0x8A;
inline constexpr uint8_t kExec = 0x8B;
inline constexpr uint8_t kExecWithArguments = 0x8C;
inline constexpr uint8_t kAssignVariableR = 0x8D;
inline constexpr uint8_t kAssignVariableI = 0x8E;
inline constexpr uint8_t kAssignVariableS = 0x8F;
inline constexpr uint8_t kOpenR = 0x90;  // name( : element or function call
inline constexpr uint8_t kOpenI = 0x91;
inline constexpr uint8_t kOpenS = 0x92;
inline constexpr uint8_t kVariableR = 0x93;
inline constexpr uint8_t kVariableI = 0x94;
inline constexpr uint8_t kVariableS = 0x95;
inline constexpr uint8_t kArrayR = 0x96;  // formal array parameter; whole array as a value
inline constexpr uint8_t kArrayI = 0x97;
inline constexpr uint8_t kArrayS = 0x98;
inline constexpr uint8_t kReferenceR = 0x99;
inline constexpr uint8_t kReferenceI = 0x9A;
inline constexpr uint8_t kReferenceS = 0x9B;
inline constexpr uint8_t kArrayReferenceR = 0x9C;
inline constexpr uint8_t kArrayReferenceI = 0x9D;
inline constexpr uint8_t kArrayReferenceS = 0x9E;
inline constexpr uint8_t kPushReal32 = 0x9F;
inline constexpr uint8_t kPushInt32 = 0xA0;
inline constexpr uint8_t kPushHex = 0xA1;
inline constexpr uint8_t kPushBinary = 0xA2;
inline constexpr uint8_t kPushReal = 0xA3;
inline constexpr uint8_t kPushString = 0xA4;
// Structure codes from here on.
inline constexpr uint8_t kFirstStructure = 0xA5;
inline constexpr uint8_t kCase = 0xA5;
inline constexpr uint8_t kLoop = 0xA6;
inline constexpr uint8_t kRepeat = 0xA7;
inline constexpr uint8_t kTrap = 0xA8;
inline constexpr uint8_t kProc = 0xA9;
inline constexpr uint8_t kFuncR = 0xAA;
inline constexpr uint8_t kFuncI = 0xAB;
inline constexpr uint8_t kFuncS = 0xAC;
inline constexpr uint8_t kUnusedAD = 0xAD;
inline constexpr uint8_t kUnusedAE = 0xAE;
inline constexpr uint8_t kUnusedAF = 0xAF;
inline constexpr uint8_t kIf = 0xB0;
inline constexpr uint8_t kWhile = 0xB1;
inline constexpr uint8_t kForR = 0xB2;
inline constexpr uint8_t kForI = 0xB3;
inline constexpr uint8_t kElif = 0xB4;
inline constexpr uint8_t kElse = 0xB5;
inline constexpr uint8_t kWhen = 0xB6;
inline constexpr uint8_t kOtherwise = 0xB7;
inline constexpr uint8_t kHandler = 0xB8;
inline constexpr uint8_t kEndProc = 0xB9;
inline constexpr uint8_t kEndFuncR = 0xBA;
inline constexpr uint8_t kEndFuncI = 0xBB;
inline constexpr uint8_t kEndFuncS = 0xBC;
inline constexpr uint8_t kEndIf = 0xBD;
inline constexpr uint8_t kEndCase = 0xBE;
inline constexpr uint8_t kEndLoop = 0xBF;
inline constexpr uint8_t kUntil = 0xC0;
inline constexpr uint8_t kEndWhile = 0xC1;
inline constexpr uint8_t kEndForR = 0xC2;
inline constexpr uint8_t kEndForI = 0xC3;
inline constexpr uint8_t kEndTrap = 0xC4;
inline constexpr uint8_t kReturn = 0xC5;
inline constexpr uint8_t kReturnValue = 0xC6;
inline constexpr uint8_t kImport = 0xC7;
inline constexpr uint8_t kExit = 0xC8;
inline constexpr uint8_t kExitWhen = 0xC9;
inline constexpr uint8_t kRetry = 0xCA;
inline constexpr uint8_t kLabel = 0xCB;
inline constexpr uint8_t kGoto = 0xCC;
inline constexpr uint8_t kData = 0xCD;
inline constexpr uint8_t kExternalCall = 0xCE;
inline constexpr uint8_t kReturnR = 0xCF;
inline constexpr uint8_t kReturnI = 0xD0;
inline constexpr uint8_t kReturnS = 0xD1;
inline constexpr uint8_t kUnusedD2 = 0xD2;
inline constexpr uint8_t kUnusedD3 = 0xD3;
inline constexpr uint8_t kUnusedD4 = 0xD4;
inline constexpr uint8_t kReturnRealAsInt = 0xD5;
inline constexpr uint8_t kReturnIntAsReal = 0xD6;
inline constexpr uint8_t kThenOneLine = 0xD7;  // one-line IF
inline constexpr uint8_t kThenElif = 0xD8;     // multi-line IF: false goes into an ELIF line
inline constexpr uint8_t kThenJump = 0xD9;     // multi-line IF: false goes to a line
// The same three bytes end a PROC/FUNC header, with other operands.
inline constexpr uint8_t kHeaderPlain = 0xD7;     // + 2-byte chain head
inline constexpr uint8_t kHeaderClosed = 0xD8;    // + 2-byte chain head
inline constexpr uint8_t kHeaderExternal = 0xD9;  // file-name expression and CE follow
inline constexpr uint8_t kOfR = 0xDA;
inline constexpr uint8_t kOfI = 0xDB;
inline constexpr uint8_t kOfS = 0xDC;
inline constexpr uint8_t kWhenCompareR = 0xDD;
inline constexpr uint8_t kWhenCompareI = 0xDE;
inline constexpr uint8_t kWhenCompareS = 0xDF;
inline constexpr uint8_t kWhenRealWithInt = 0xE0;
inline constexpr uint8_t kWhenIntWithReal = 0xE1;
inline constexpr uint8_t kWhenNext = 0xE2;
inline constexpr uint8_t kWhenOtherwise = 0xE3;
inline constexpr uint8_t kWhenNoMatch = 0xE4;
inline constexpr uint8_t kExitWhenJump = 0xE5;
inline constexpr uint8_t kUntilLoop = 0xE6;
inline constexpr uint8_t kUntilOneLine = 0xE7;
inline constexpr uint8_t kDo = 0xE8;
inline constexpr uint8_t kDoOneLine = 0xE9;
inline constexpr uint8_t kEndWhileOneLine = 0xEA;
inline constexpr uint8_t kForStepR = 0xEB;
inline constexpr uint8_t kForStepI = 0xEC;
inline constexpr uint8_t kForStepOneLineR = 0xED;
inline constexpr uint8_t kForStepOneLineI = 0xEE;
inline constexpr uint8_t kForToR = 0xEF;
inline constexpr uint8_t kForToI = 0xF0;
inline constexpr uint8_t kForToOneLineR = 0xF1;
inline constexpr uint8_t kForToOneLineI = 0xF2;
inline constexpr uint8_t kEndForOneLineR = 0xF3;
inline constexpr uint8_t kEndForOneLineI = 0xF4;
inline constexpr uint8_t kEndLoopOneLine = 0xF5;
inline constexpr uint8_t kDimR = 0xF6;
inline constexpr uint8_t kDimI = 0xF7;
inline constexpr uint8_t kDimS = 0xF8;
inline constexpr uint8_t kBoundSingle = 0xF9;
inline constexpr uint8_t kBoundPair = 0xFA;
inline constexpr uint8_t kDimString = 0xFB;
inline constexpr uint8_t kEndData = 0xFC;
inline constexpr uint8_t kLastPrimary = 0xFC;
}  // namespace code

// ---------------------------------------------------------------------------
// Extended codes (the byte after 01).
namespace ext {
inline constexpr uint8_t kReturnToCommand = 0x00;  // only in the return record
inline constexpr uint8_t kBye = 0x01;
inline constexpr uint8_t kEnd = 0x02;  // also the code of the end record
inline constexpr uint8_t kEndMessage = 0x03;
inline constexpr uint8_t kGet = 0x04;
inline constexpr uint8_t kUnitFunction = 0x05;
inline constexpr uint8_t kKey = 0x06;
inline constexpr uint8_t kErr = 0x07;
inline constexpr uint8_t kErrFile = 0x08;
inline constexpr uint8_t kErrText = 0x09;
inline constexpr uint8_t kUnused0A = 0x0A;
inline constexpr uint8_t kUnused0B = 0x0B;
inline constexpr uint8_t kMinIndex = 0x0C;
inline constexpr uint8_t kMinIndexDimension = 0x0D;
inline constexpr uint8_t kUnused0E = 0x0E;
inline constexpr uint8_t kUnused0F = 0x0F;
inline constexpr uint8_t kMaxIndex = 0x10;
inline constexpr uint8_t kMaxIndexDimension = 0x11;
inline constexpr uint8_t kMkdir = 0x12;
inline constexpr uint8_t kRmdir = 0x13;
inline constexpr uint8_t kChdir = 0x14;
inline constexpr uint8_t kDirFunction = 0x15;
inline constexpr uint8_t kOpenFile16 = 0x16;  // the three OPEN FILE forms
inline constexpr uint8_t kOpenFile17 = 0x17;
inline constexpr uint8_t kOpenFile18 = 0x18;
inline constexpr uint8_t kFileDesignator1 = 0x16;  // FILE n:  (one, two, three numbers)
inline constexpr uint8_t kFileDesignator2 = 0x17;
inline constexpr uint8_t kFileDesignator3 = 0x18;
inline constexpr uint8_t kArrayAssignR = 0x19;
inline constexpr uint8_t kArrayAssignI = 0x1A;
inline constexpr uint8_t kArrayAssignS = 0x1B;
inline constexpr uint8_t kArrayFillR = 0x1C;
inline constexpr uint8_t kArrayFillI = 0x1D;
inline constexpr uint8_t kArrayFillS = 0x1E;
inline constexpr uint8_t kValueSubstringTo = 0x1F;
inline constexpr uint8_t kValueSubstringFrom = 0x20;
inline constexpr uint8_t kValueSubstringRange = 0x21;
inline constexpr uint8_t kValueSubstringChar = 0x22;
inline constexpr uint8_t kRepeatIntString = 0x23;
inline constexpr uint8_t kRepeatStringInt = 0x24;
inline constexpr uint8_t kTrace = 0x25;
inline constexpr uint8_t kTraceArgument = 0x26;
inline constexpr uint8_t kUnused27 = 0x27;
inline constexpr uint8_t kUnused28 = 0x28;
inline constexpr uint8_t kUnused29 = 0x29;
inline constexpr uint8_t kUnused2A = 0x2A;
inline constexpr uint8_t kUnused2B = 0x2B;
inline constexpr uint8_t kUnused2C = 0x2C;
inline constexpr uint8_t kUnused2D = 0x2D;
inline constexpr uint8_t kUnused2E = 0x2E;
inline constexpr uint8_t kRnd = 0x2F;
inline constexpr uint8_t kRndRange = 0x30;
inline constexpr uint8_t kCursor31 = 0x31;  // the two CURSOR forms
inline constexpr uint8_t kCursor32 = 0x32;
inline constexpr uint8_t kAt = 0x31;              // AT r, c: of PRINT and INPUT
inline constexpr uint8_t kCursorStatement = 0x32;
inline constexpr uint8_t kReport33 = 0x33;  // the three REPORT forms
inline constexpr uint8_t kReport34 = 0x34;
inline constexpr uint8_t kReport35 = 0x35;
inline constexpr uint8_t kReport = 0x33;  // REPORT / REPORT n / REPORT n, text
inline constexpr uint8_t kReportNumber = 0x34;
inline constexpr uint8_t kReportText = 0x35;
inline constexpr uint8_t kCreate = 0x36;
inline constexpr uint8_t kCopy = 0x37;
inline constexpr uint8_t kRename = 0x38;
inline constexpr uint8_t kDelete = 0x39;
inline constexpr uint8_t kMount3A = 0x3A;  // the two MOUNT forms
inline constexpr uint8_t kMount3B = 0x3B;
inline constexpr uint8_t kMount = 0x3A;  // MOUNT / MOUNT name
inline constexpr uint8_t kMountName = 0x3B;
inline constexpr uint8_t kDir = 0x3C;
inline constexpr uint8_t kCat = 0x3D;
inline constexpr uint8_t kDirName = 0x3D;  // DIR or CAT with a name
inline constexpr uint8_t kRandomize = 0x3E;
inline constexpr uint8_t kRandomizeSeed = 0x3F;
inline constexpr uint8_t kZone = 0x40;
inline constexpr uint8_t kZoneFunction = 0x41;
inline constexpr uint8_t kChain = 0x42;
inline constexpr uint8_t kPage = 0x43;
inline constexpr uint8_t kRestore = 0x44;
inline constexpr uint8_t kRestoreLabel = 0x45;
inline constexpr uint8_t kStop = 0x46;
inline constexpr uint8_t kStopMessage = 0x47;
inline constexpr uint8_t kUse = 0x48;
inline constexpr uint8_t kPrintUsing = 0x49;
inline constexpr uint8_t kPrintUsingItem = 0x4A;
inline constexpr uint8_t kPrintUsingEnd = 0x4B;
inline constexpr uint8_t kSelect = 0x4C;
inline constexpr uint8_t kSelectInput = 0x4D;
inline constexpr uint8_t kSelectOutput = 0x4E;
inline constexpr uint8_t kClose4F = 0x4F;  // the two CLOSE forms
inline constexpr uint8_t kClose50 = 0x50;
inline constexpr uint8_t kFile51 = 0x51;  // FILE, FILE, OPEN parts of file statements
inline constexpr uint8_t kFile52 = 0x52;
inline constexpr uint8_t kFileOpen = 0x53;
inline constexpr uint8_t kCloseAll = 0x4F;      // CLOSE
inline constexpr uint8_t kCloseFile = 0x50;     // CLOSE FILE n: start
inline constexpr uint8_t kCloseFileEnd = 0x51;  // ... end
inline constexpr uint8_t kOpenName = 0x52;      // OPEN FILE n, name, mode: after the number
inline constexpr uint8_t kOpenEnd = 0x53;       // ... end
inline constexpr uint8_t kModeRead = 0x54;
inline constexpr uint8_t kModeWrite = 0x55;
inline constexpr uint8_t kModeAppend = 0x56;
inline constexpr uint8_t kModeRandom = 0x57;
inline constexpr uint8_t kTimerSet = 0x58;
inline constexpr uint8_t kUnit = 0x59;
inline constexpr uint8_t kPass = 0x5A;
inline constexpr uint8_t kReadFile = 0x5B;
inline constexpr uint8_t kReadFileItemR = 0x5C;
inline constexpr uint8_t kReadFileItemI = 0x5D;
inline constexpr uint8_t kReadFileItemS = 0x5E;
inline constexpr uint8_t kReadFileArrayR = 0x5F;
inline constexpr uint8_t kReadFileArrayI = 0x60;
inline constexpr uint8_t kReadFileArrayS = 0x61;
inline constexpr uint8_t kReadFileEnd = 0x62;
inline constexpr uint8_t kRead = 0x63;
inline constexpr uint8_t kReadR = 0x64;
inline constexpr uint8_t kReadI = 0x65;
inline constexpr uint8_t kReadS = 0x66;
inline constexpr uint8_t kReadArrayR = 0x67;
inline constexpr uint8_t kReadArrayI = 0x68;
inline constexpr uint8_t kReadArrayS = 0x69;
inline constexpr uint8_t kReadEnd = 0x6A;
inline constexpr uint8_t kPrintArrayValueR = 0x6B;
inline constexpr uint8_t kPrintArrayValueI = 0x6C;
inline constexpr uint8_t kPrintArrayValueS = 0x6D;
inline constexpr uint8_t kPrintArrayR = 0x6E;
inline constexpr uint8_t kPrintArrayI = 0x6F;
inline constexpr uint8_t kPrintArrayS = 0x70;
inline constexpr uint8_t kTab = 0x71;
// WRITE FILE: start, one item code per item (73 + the item's type 0..11),
// end. 76..78 are whole arrays used as values and execute as error 57.
inline constexpr uint8_t kWriteFileFirst = 0x72;
inline constexpr uint8_t kWriteFile = 0x72;
inline constexpr uint8_t kWriteItemR = 0x73;  // values R / I / S
inline constexpr uint8_t kWriteItemI = 0x74;
inline constexpr uint8_t kWriteItemS = 0x75;
inline constexpr uint8_t kWriteArrayValueR = 0x76;  // whole arrays used as values
inline constexpr uint8_t kWriteArrayValueI = 0x77;
inline constexpr uint8_t kWriteArrayValueS = 0x78;
inline constexpr uint8_t kWriteVariableR = 0x79;  // simple variables R / I / S
inline constexpr uint8_t kWriteVariableI = 0x7A;
inline constexpr uint8_t kWriteVariableS = 0x7B;
inline constexpr uint8_t kWriteArrayR = 0x7C;  // whole arrays R / I / S
inline constexpr uint8_t kWriteArrayI = 0x7D;
inline constexpr uint8_t kWriteArrayS = 0x7E;
inline constexpr uint8_t kWriteFileEnd = 0x7F;
inline constexpr uint8_t kWriteFileLast = 0x7F;
// INPUT and INPUT FILE: start, the AT length, the prompt, one item code per
// variable, the ends.
inline constexpr uint8_t kInputFirst = 0x80;
inline constexpr uint8_t kInput = 0x80;
inline constexpr uint8_t kInputLength = 0x81;  // third number of AT
inline constexpr uint8_t kInputPrompt = 0x82;
inline constexpr uint8_t kInputItemR = 0x83;  // console: variables R / I / S
inline constexpr uint8_t kInputItemI = 0x84;
inline constexpr uint8_t kInputItemS = 0x85;
inline constexpr uint8_t kInputArrayR = 0x86;  // console: whole arrays R / I / S
inline constexpr uint8_t kInputArrayI = 0x87;
inline constexpr uint8_t kInputArrayS = 0x88;
inline constexpr uint8_t kInputFileItemR = 0x89;  // INPUT FILE: variables R / I / S
inline constexpr uint8_t kInputFileItemI = 0x8A;
inline constexpr uint8_t kInputFileItemS = 0x8B;
inline constexpr uint8_t kInputFileArrayR = 0x8C;  // INPUT FILE: whole arrays R / I / S
inline constexpr uint8_t kInputFileArrayI = 0x8D;
inline constexpr uint8_t kInputFileArrayS = 0x8E;
inline constexpr uint8_t kInputEnd = 0x8F;           // with a line end
inline constexpr uint8_t kInputEndComma = 0x90;      // after a final ","
inline constexpr uint8_t kInputEndSemicolon = 0x91;  // after a final ";"
inline constexpr uint8_t kInputFileEnd = 0x92;
inline constexpr uint8_t kInputLast = 0x92;
inline constexpr uint8_t kDigits = 0x93;
inline constexpr uint8_t kDigitsFunction = 0x94;
inline constexpr uint8_t kFreeFile = 0x95;
inline constexpr uint8_t kNew = 0x96;
inline constexpr uint8_t kTrapEscOn = 0x97;
inline constexpr uint8_t kTrapEscOff = 0x98;
inline constexpr uint8_t kEsc = 0x99;
inline constexpr uint8_t kCurRow = 0x9A;
inline constexpr uint8_t kCurCol = 0x9B;
inline constexpr uint8_t kTimer = 0x9C;
inline constexpr uint8_t kTime = 0x9D;
inline constexpr uint8_t kDate = 0x9E;
inline constexpr uint8_t kInkey = 0x9F;
// Commands, stored only in immediate lines.
inline constexpr uint8_t kFirstCommand = 0xA0;
inline constexpr uint8_t kAuto = 0xA0;
inline constexpr uint8_t kChange = 0xA1;
inline constexpr uint8_t kCon = 0xA2;
inline constexpr uint8_t kDel = 0xA3;
inline constexpr uint8_t kDiscard = 0xA4;
inline constexpr uint8_t kEdit = 0xA5;
inline constexpr uint8_t kEnter = 0xA6;
inline constexpr uint8_t kFind = 0xA7;
inline constexpr uint8_t kLink = 0xA8;
inline constexpr uint8_t kList = 0xA9;
inline constexpr uint8_t kListFile = 0xAA;
inline constexpr uint8_t kLoad = 0xAB;
inline constexpr uint8_t kMain = 0xAC;
inline constexpr uint8_t kMerge = 0xAD;
inline constexpr uint8_t kRenum = 0xAE;
inline constexpr uint8_t kRun = 0xAF;
inline constexpr uint8_t kRunFile = 0xB0;
inline constexpr uint8_t kSave = 0xB1;
inline constexpr uint8_t kScan = 0xB2;
inline constexpr uint8_t kSetexec = 0xB3;  // one operand byte: 1 SETEXEC +, 0 SETEXEC -
inline constexpr uint8_t kSize = 0xB4;
inline constexpr uint8_t kListPackB5 = 0xB5;  // the four LISTPACK forms
inline constexpr uint8_t kListPackB6 = 0xB6;
inline constexpr uint8_t kListPackB7 = 0xB7;
inline constexpr uint8_t kListPackB8 = 0xB8;
inline constexpr uint8_t kListPack = 0xB5;          // all packages, to the screen
inline constexpr uint8_t kListPackFile = 0xB6;      // all packages, to a file
inline constexpr uint8_t kListPackOne = 0xB7;       // one package, to the screen
inline constexpr uint8_t kListPackOneFile = 0xB8;   // one package, to a file
inline constexpr uint8_t kLastCommand = 0xB8;
inline constexpr uint8_t kLastExtended = 0xB8;
}  // namespace ext

// ---------------------------------------------------------------------------
// Operand layouts and classes.

enum class Operand : uint8_t {
  kNone,
  kI8,     // 1 byte signed
  kI16,    // 2 bytes signed
  kI32,    // 4 bytes signed
  kR32,    // 4 bytes single precision
  kR64,    // 8 bytes double precision
  kStr,    // length byte n and n characters
  kChar,   // 1 character
  kName,   // 2-byte name reference
  kLink,   // 2-byte absolute line address
  kBack,   // 1 byte: distance back to a code of the same record
  kSkip,   // 1 byte: distance forward to a code of the same record
  kCount,  // 1 byte: frames to discard
  kDims,   // 1 byte: dimension count
  kRest,   // every remaining byte of the record (comment text)
  kByte,   // 1 plain byte (SETEXEC)
};

// Size of an operand of fixed width; kStr counts its length byte only and
// kRest nothing (both are completed by the walker).
constexpr uint8_t operand_size(Operand op) {
  switch (op) {
    case Operand::kI16: case Operand::kName: case Operand::kLink: return 2;
    case Operand::kI32: case Operand::kR32: return 4;
    case Operand::kR64: return 8;
    case Operand::kNone: case Operand::kRest: return 0;
    default: return 1;
  }
}

enum class CodeClass : uint8_t {
  kItem,       // expression or item code (primary below A5, extended below A0)
  kStructure,  // primary A5..FC
  kCommand,    // extended A0..B8
  kNotUsed,    // executes as error 57 "Not implemented"
  kPrefix,     // primary 01
};

struct CodeInfo {
  std::array<Operand, 4> operands{};  // in the order they follow the code
  // Bytes taken by the code (01 and the extended byte for extended codes)
  // and its fixed operands; a kStr operand adds its length, kRest the rest.
  uint8_t size = 1;
  CodeClass cls = CodeClass::kNotUsed;
  bool variable = false;  // the layout ends with kStr or kRest
};

namespace code_detail {
using O = Operand;
constexpr CodeInfo make(CodeClass cls, uint8_t base, std::array<Operand, 4> ops) {
  CodeInfo info;
  info.operands = ops;
  info.cls = cls;
  info.size = base;
  for (Operand op : ops) {
    info.size = uint8_t(info.size + operand_size(op));
    if (op == O::kStr || op == O::kRest) info.variable = true;
  }
  return info;
}

constexpr std::array<CodeInfo, 256> primary_table() {
  std::array<CodeInfo, 256> t{};
  for (int c = 0; c < 256; ++c) {
    CodeClass cls = c < code::kFirstStructure ? CodeClass::kItem : CodeClass::kStructure;
    t[c] = make(cls, 1, {});
  }
  auto set = [&](int from, int to, std::array<Operand, 4> ops) {
    for (int c = from; c <= to; ++c) t[c] = make(t[c].cls, 1, ops);
  };
  auto unused = [&](int from, int to) {
    for (int c = from; c <= to; ++c) t[c] = make(CodeClass::kNotUsed, 1, {});
  };
  set(0x00, 0x00, {O::kRest});
  t[0x01] = make(CodeClass::kPrefix, 2, {});
  set(0x02, 0x02, {O::kI8});
  set(0x03, 0x03, {O::kChar});
  set(0x04, 0x05, {O::kSkip});
  unused(0x0E, 0x10);
  unused(0x1A, 0x1C);
  unused(0x20, 0x22);
  set(0x8A, 0x8A, {O::kI16});
  set(0x8B, 0x95, {O::kName});
  set(0x96, 0x98, {O::kName, O::kDims});
  set(0x99, 0x9B, {O::kName});
  set(0x9C, 0x9E, {O::kName, O::kDims});
  set(0x9F, 0x9F, {O::kR32});
  set(0xA0, 0xA2, {O::kI32});
  set(0xA3, 0xA3, {O::kR64});
  set(0xA4, 0xA4, {O::kStr});
  set(0xA8, 0xA8, {O::kLink});
  // PROC/FUNC header: name, skip-link, chain-link, parameter count; the
  // parameters follow as ordinary codes 93..9E, then the D7/D8/D9 trailer.
  set(0xA9, 0xAC, {O::kName, O::kLink, O::kLink, O::kCount});
  unused(0xAD, 0xAF);
  set(0xB2, 0xB3, {O::kName});
  set(0xB4, 0xB8, {O::kLink});
  set(0xB9, 0xBC, {O::kName});
  set(0xBF, 0xBF, {O::kLink});
  set(0xC1, 0xC1, {O::kLink});
  set(0xC2, 0xC3, {O::kName, O::kLink});
  set(0xC7, 0xC7, {O::kLink});
  set(0xC8, 0xC8, {O::kCount, O::kLink});
  set(0xCA, 0xCA, {O::kCount, O::kLink});
  set(0xCB, 0xCB, {O::kName, O::kLink});
  set(0xCC, 0xCC, {O::kName, O::kCount});
  unused(0xD2, 0xD4);
  set(0xD8, 0xDC, {O::kLink});  // outside a header; see header_trailer_size
  set(0xE2, 0xE4, {O::kLink});
  set(0xE5, 0xE5, {O::kCount, O::kLink});
  set(0xE6, 0xE6, {O::kLink});
  set(0xE7, 0xE7, {O::kBack});
  set(0xE8, 0xE8, {O::kLink});
  set(0xEA, 0xEA, {O::kBack});
  set(0xEB, 0xEC, {O::kLink});
  set(0xEF, 0xF0, {O::kLink});
  set(0xF3, 0xF5, {O::kBack});
  set(0xF6, 0xF8, {O::kName, O::kDims});
  set(0xFB, 0xFB, {O::kName});
  set(0xFC, 0xFC, {O::kLink});
  unused(0xFD, 0xFF);
  return t;
}

constexpr std::array<CodeInfo, 256> extended_table() {
  std::array<CodeInfo, 256> t{};
  for (int c = 0; c < 256; ++c) {
    CodeClass cls = c < ext::kFirstCommand ? CodeClass::kItem
                    : c <= ext::kLastCommand ? CodeClass::kCommand
                                             : CodeClass::kNotUsed;
    t[c] = make(cls, 2, {});
  }
  auto unused = [&](int from, int to) {
    for (int c = from; c <= to; ++c) t[c] = make(CodeClass::kNotUsed, 2, {});
  };
  unused(0x0A, 0x0B);
  unused(0x0E, 0x0F);
  unused(0x27, 0x2E);
  t[ext::kRestoreLabel] = make(CodeClass::kItem, 2, {O::kName});
  t[ext::kUse] = make(CodeClass::kItem, 2, {O::kName});
  t[ext::kSetexec] = make(CodeClass::kCommand, 2, {O::kByte});
  return t;
}
}  // namespace code_detail

inline constexpr std::array<CodeInfo, 256> kPrimaryCodes = code_detail::primary_table();
inline constexpr std::array<CodeInfo, 256> kExtendedCodes = code_detail::extended_table();

// ---------------------------------------------------------------------------
// Walking a record.

// The code length of an expression-level code at `pos` (the codes that can
// occur inside expressions and item lists: primary 01..A4, with 01 taking
// its extended code and that code's operands, A4 its string): the distance
// to the next code. Structure codes A5 and above have readers of their own;
// for them this gives the fixed size of their table row.
inline uint32_t code_length(const Segment& s, uint16_t pos) {
  const uint8_t b = s.byte(pos);
  if (b == code::kPushString) return 2u + s.byte(uint16_t(pos + 1));
  if (b == code::kExtended) return kExtendedCodes[s.byte(uint16_t(pos + 1))].size;
  return kPrimaryCodes[b].size;
}

// State of a walk through one record: where the next code is and whether a
// PROC/FUNC header has been passed whose D7/D8/D9 trailer is still to come.
//
// A header A9..AC is: the code, name, skip-link, chain-link, parameter count;
// then each parameter as an ordinary code 93..9E with its operands; then the
// trailer: D7 (plain) or D8 (CLOSED) with a 2-byte chain head, or D9
// (EXTERNAL) with no operand, followed by the codes of the file-name
// expression and CE. Everywhere else D7 has no operand and D8, D9 a link.
// 00 (comment) takes the rest of the record.
struct CodeCursor {
  uint32_t pos = 0;
  uint32_t end = 0;  // record start + length
  bool in_header = false;
};

// Bytes taken by the code at `c.pos` with its operands, inside a record that
// ends at `c.end`, and the header state after it. Reads only the code byte
// and, when it lies before c.end, the byte behind it; the result may run
// past c.end for a damaged record (the caller sees pos > end).
inline uint32_t code_size(const Segment& s, CodeCursor& c) {
  const uint8_t b = s.byte(uint16_t(c.pos));
  if (b == code::kExtended) {
    if (c.pos + 1 >= c.end) return 2;
    return kExtendedCodes[s.byte(uint16_t(c.pos + 1))].size;
  }
  const CodeInfo& info = kPrimaryCodes[b];
  if (!info.variable) {
    if (c.in_header && b >= code::kHeaderPlain && b <= code::kHeaderExternal) {
      c.in_header = false;
      return b == code::kHeaderExternal ? 1 : 3;  // D7/D8 carry the chain head, D9 nothing
    }
    if (b >= code::kProc && b <= code::kFuncS) c.in_header = true;
    return info.size;
  }
  if (b == code::kComment) return c.end > c.pos ? c.end - c.pos : 1;
  // kPushString: code, length byte, characters.
  if (c.pos + 1 >= c.end) return 2;
  return 2u + s.byte(uint16_t(c.pos + 1));
}

// Advances the cursor to the next code.
inline void next_code(const Segment& s, CodeCursor& c) { c.pos += code_size(s, c); }

// Cursor over the codes of the record at `record` (a line record with its
// 3-byte header and length byte at record + 2).
inline CodeCursor record_codes(const Segment& s, uint16_t record) {
  CodeCursor c;
  c.pos = uint32_t(record) + 3;
  c.end = uint32_t(record) + s.byte(uint16_t(record + 2));
  return c;
}

}  // namespace quelm
