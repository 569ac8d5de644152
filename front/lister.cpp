// The lister's tables, its stack of text items and its routines.
#include "front/lister.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/codes.h"
#include "core/names.h"
#include "core/program.h"
#include "core/workspace.h"
#include "errors/failure.h"
#include "exec/real/number.h"
#include "front/indentation.h"
#include "front/keywords.h"

namespace quelm {

// Keyword numbers the routines write.
namespace {
namespace k {
// put_keyword and the prefix helpers hand these numbers to keyword_in_capitals, so they must match
// its numbering. The inner namespace keeps them apart from the routines in listing: in the tables
// below kClose is a routine and k::kClose a spelling. 0 is not used here; table entries take it
// for "no keyword".
constexpr uint8_t kClose = 1, kOpen = 2, kComma = 3, kColon = 4, kAbs = 5, kSin = 6, kCos = 7, kTan = 8,
                  kAtn = 9, kExp = 10, kLog = 11, kSqr = 12, kInt = 13, kRound = 14, kFloat = 15, kCase = 16,
                  kChain = 17, kChr = 18, kCloseKw = 19, kClosed = 20, kData = 21, kAt = 22, kDim = 23, kDiv = 24,
                  kDo = 25, kElif = 26, kElse = 27, kEnd = 28, kEndCase = 29, kEndIf = 30, kEndProc = 31,
                  kEndWhile = 32, kEod = 33, kEof = 34, kExec = 35, kFalse = 36, kFor = 37, kGoto = 38, kIf = 39,
                  kIn = 40, kInput = 41, kLen = 42, kMod = 44, kNot = 46, kOf = 47, kOpenKw = 48, kOr = 49,
                  kOrd = 50, kOtherwise = 51, kOutput = 52, kPrint = 53, kProc = 54, kRead = 55, kRef = 56,
                  kPage = 57, kRepeat = 58, kRestore = 59, kRnd = 60, kSelect = 61, kSgn = 62, kSpc = 63,
                  kStep = 64, kStop = 65, kTab = 66, kThen = 67, kTo = 68, kTrap = 69, kTrue = 70, kUntil = 71,
                  kUsing = 72, kWhen = 73, kWhile = 74, kWrite = 75, kZone = 76, kAppend = 78, kRandom = 79,
                  kUnit = 80, kFile = 81, kExternal = 82, kVal = 83, kStr = 84, kImport = 85, kCursor = 86,
                  kUse = 87, kGet = 88, kNull = 89, kReturn = 90, kPass = 91, kDelete = 92, kFunc = 93,
                  kEndFunc = 94, kKey = 95, kLoop = 96, kExit = 97, kEndLoop = 98, kEndFor = 99, kHandler = 100,
                  kEndTrap = 101, kErr = 102, kReport = 103, kCreate = 104, kCopy = 105, kRename = 106,
                  kErrText = 107, kErrFile = 108, kMount = 109, kBitAnd = 110, kBitOr = 111, kBitXor = 112,
                  kPi = 113, kBye = 114, kTime = 115, kDate = 116, kTimer = 117, kTrace = 139, kAnd = 140,
                  kRandomize = 141, kDir = 142, kMinIndex = 143, kMaxIndex = 144, kMkdir = 145, kRmdir = 146,
                  kChdir = 147, kEsc = 148, kDigits = 149, kFreeFile = 150, kCurRow = 151, kCurCol = 152,
                  kRetry = 153, kInkey = 154, kComment = 155, kAssign = 156, kAddAssign = 157,
                  kSubtractAssign = 158, kSemicolon = 159, kPlus = 160, kMinus = 161, kTimes = 162,
                  kDivide = 163, kPower = 164, kLess = 165, kLessEqual = 166, kNotEqual = 167, kEqual = 168,
                  kGreater = 169, kGreaterEqual = 170, kHexPrefix = 173, kBinaryPrefix = 174,
                  kIntegerSuffix = 179, kStringSuffix = 180, kNew = 132;
}  // namespace k

using namespace listing;

// Gives each one-byte code a routine, a small value for it, and a number of operand bytes that
// list_line passes over once the routine has run. B4h, for example, has kStatementKeyword,
// k::kElif and a skip of 2. The value is not always a keyword: kConstant gets the kind of
// constant, and kForEnd gets 1 when there is a step. Codes that no call names stay kInvalid, and
// run fails on them.
constexpr std::array<uint16_t, 256> build_primary() {
  std::array<uint16_t, 256> t{};  // kInvalid everywhere first
  auto set = [&](int from, int to, uint16_t e) {
    for (int c = from; c <= to; ++c) t[c] = e;
  };
  set(0x00, 0x00, entry(kComment));
  set(0x02, 0x02, entry(kConstant, kInt8));
  set(0x03, 0x03, entry(kConstant, kChar));
  set(0x04, 0x04, entry(kShortCircuit, k::kAnd, 1));
  set(0x05, 0x05, entry(kShortCircuit, k::kOr, 1));
  set(0x06, 0x06, entry(kConstant, kRealZero));
  set(0x07, 0x07, entry(kConstant, kIntZero));
  set(0x08, 0x08, entry(kConstant, kRealOne));
  set(0x09, 0x09, entry(kConstant, kIntOne));
  set(0x0A, 0x0A, entry(kConstant, kEmptyString));
  // The ends of indices and arguments; 0E..10 stand behind a whole array
  // written in parentheses as an index or argument (its own code refuses
  // to run).
  set(0x0B, 0x16, entry(kSeparator, k::kComma));
  set(0x17, 0x19, entry(kClose, k::kClose));
  set(0x1D, 0x1F, entry(kClose, k::kClose));
  set(0x23, 0x23, entry(kClose, k::kClose));
  set(0x24, 0x26, entry(kAssign, k::kAssign));
  set(0x27, 0x29, entry(kAssign, k::kAddAssign));
  set(0x2A, 0x2B, entry(kAssign, k::kSubtractAssign));
  set(0x2C, 0x2D, entry(kNothing));
  set(0x2E, 0x2E, entry(kFunction, k::kRound));
  set(0x2F, 0x2F, entry(kFunction, k::kFloat));
  set(0x30, 0x30, entry(kNothing));
  set(0x31, 0x31, entry(kUnarySign, k::kPlus));
  set(0x32, 0x33, entry(kUnarySign, k::kMinus));
  set(0x34, 0x36, entry(kSymbolOperator, k::kPlus));
  set(0x37, 0x38, entry(kSymbolOperator, k::kMinus));
  set(0x39, 0x3A, entry(kSymbolOperator, k::kTimes));
  set(0x3B, 0x3B, entry(kSymbolOperator, k::kDivide));
  set(0x3C, 0x3D, entry(kKeywordOperator, k::kMod));
  set(0x3E, 0x3F, entry(kKeywordOperator, k::kDiv));
  set(0x40, 0x41, entry(kSymbolOperator, k::kPower));
  set(0x42, 0x43, entry(kFunction, k::kAbs));
  set(0x44, 0x45, entry(kFunction, k::kSgn));
  set(0x46, 0x46, entry(kFunction, k::kSin));
  set(0x47, 0x47, entry(kFunction, k::kCos));
  set(0x48, 0x48, entry(kFunction, k::kTan));
  set(0x49, 0x49, entry(kFunction, k::kAtn));
  set(0x4A, 0x4A, entry(kFunction, k::kExp));
  set(0x4B, 0x4B, entry(kFunction, k::kLog));
  set(0x4C, 0x4C, entry(kFunction, k::kSqr));
  set(0x4D, 0x4D, entry(kFunction, k::kInt));
  set(0x4E, 0x4E, entry(kFunction, k::kOrd));
  set(0x4F, 0x50, entry(kFunction, k::kLen));
  set(0x51, 0x51, entry(kFunction, k::kVal));
  set(0x52, 0x53, entry(kStringFunction, k::kStr));
  set(0x54, 0x54, entry(kStringFunction, k::kChr));
  set(0x55, 0x55, entry(kStringFunction, k::kSpc));
  set(0x56, 0x58, entry(kSymbolOperator, k::kLess));
  set(0x59, 0x5B, entry(kSymbolOperator, k::kEqual));
  set(0x5C, 0x5E, entry(kSymbolOperator, k::kLessEqual));
  set(0x5F, 0x61, entry(kSymbolOperator, k::kGreater));
  set(0x62, 0x64, entry(kSymbolOperator, k::kNotEqual));
  set(0x65, 0x67, entry(kSymbolOperator, k::kGreaterEqual));
  set(0x68, 0x68, entry(kKeywordOperator, k::kIn));
  set(0x69, 0x69, entry(kKeyword, k::kEod));
  set(0x6A, 0x6A, entry(kKeyword, k::kFalse));
  set(0x6B, 0x6B, entry(kKeyword, k::kTrue));
  set(0x6C, 0x6C, entry(kFunction, k::kEof));
  set(0x6D, 0x6D, entry(kKeyword, k::kPi));
  set(0x6E, 0x6E, entry(kPrefixKeyword, k::kNot));
  set(0x6F, 0x6F, entry(kKeywordOperator, k::kAnd));
  set(0x70, 0x70, entry(kKeywordOperator, k::kOr));
  set(0x71, 0x74, entry(kSubstring));
  set(0x75, 0x75, entry(kKeywordOperator, k::kThen));
  set(0x76, 0x76, entry(kKeywordOperator, k::kElse));
  set(0x77, 0x7A, entry(kSubstring));
  set(0x7B, 0x7B, entry(kKeywordOperator, k::kBitAnd));
  set(0x7C, 0x7C, entry(kKeywordOperator, k::kBitOr));
  set(0x7D, 0x7D, entry(kKeywordOperator, k::kBitXor));
  set(0x7E, 0x7E, entry(kFunction, 0));
  set(0x7F, 0x7F, entry(kStatementKeyword, k::kPrint));
  set(0x80, 0x82, entry(kJoin));
  set(0x83, 0x83, entry(kPrintSeparator, k::kSemicolon));
  set(0x84, 0x84, entry(kPrintSeparator, k::kComma));
  set(0x85, 0x85, entry(kPrintSeparator, k::kSemicolon));
  set(0x86, 0x86, entry(kPrintSeparator, k::kComma));
  set(0x87, 0x87, entry(kNothing));
  set(0x88, 0x88, entry(kKeyword, 0));
  set(0x89, 0x89, entry(kKeyword, k::kNull));
  set(0x8A, 0x8A, entry(kConstant, kInt16));
  set(0x8B, 0x8C, entry(kCall, k::kExec));
  set(0x8D, 0x8F, entry(kAssignName, k::kAssign));
  set(0x90, 0x92, entry(kElement, k::kOpen));
  set(0x93, 0x9E, entry(kName));
  set(0x9F, 0x9F, entry(kConstant, kReal32));
  set(0xA0, 0xA0, entry(kConstant, kDecimal32));
  set(0xA1, 0xA1, entry(kConstant, kHex32));
  set(0xA2, 0xA2, entry(kConstant, kBinary32));
  set(0xA3, 0xA3, entry(kConstant, kReal64));
  set(0xA4, 0xA4, entry(kConstant, kString));
  set(0xA5, 0xA5, entry(kStatementKeyword, k::kCase));
  set(0xA6, 0xA6, entry(kKeyword, k::kLoop));
  set(0xA7, 0xA7, entry(kKeyword, k::kRepeat));
  set(0xA8, 0xA8, entry(kKeyword, k::kTrap, 2));
  set(0xA9, 0xAC, entry(kProcHeader));
  set(0xB0, 0xB0, entry(kStatementKeyword, k::kIf));
  set(0xB1, 0xB1, entry(kStatementKeyword, k::kWhile));
  set(0xB2, 0xB3, entry(kForStart, k::kFor));
  set(0xB4, 0xB4, entry(kStatementKeyword, k::kElif, 2));
  set(0xB5, 0xB5, entry(kKeyword, k::kElse, 2));
  set(0xB6, 0xB6, entry(kStatementKeyword, k::kWhen, 2));
  set(0xB7, 0xB7, entry(kKeyword, k::kOtherwise, 2));
  set(0xB8, 0xB8, entry(kKeyword, k::kHandler, 2));
  set(0xB9, 0xB9, entry(kKeywordAndName, k::kEndProc));
  set(0xBA, 0xBC, entry(kEndName, k::kEndFunc));
  set(0xBD, 0xBD, entry(kKeyword, k::kEndIf));
  set(0xBE, 0xBE, entry(kKeyword, k::kEndCase));
  set(0xBF, 0xBF, entry(kKeyword, k::kEndLoop, 2));
  set(0xC0, 0xC0, entry(kStatementKeyword, k::kUntil));
  set(0xC1, 0xC1, entry(kKeyword, k::kEndWhile, 2));
  set(0xC2, 0xC3, entry(kEndName, k::kEndFor, 2));
  set(0xC4, 0xC4, entry(kKeyword, k::kEndTrap));
  set(0xC5, 0xC5, entry(kKeyword, k::kReturn));
  set(0xC6, 0xC6, entry(kNothing));
  set(0xC7, 0xC7, entry(kImport, k::kImport));  // reads its link itself
  set(0xC8, 0xC8, entry(kKeyword, k::kExit, 3));
  set(0xC9, 0xC9, entry(kKeyword, k::kExit));
  set(0xCA, 0xCA, entry(kKeyword, k::kRetry, 3));
  set(0xCB, 0xCB, entry(kLabel, k::kColon, 2));
  set(0xCC, 0xCC, entry(kKeywordAndName, k::kGoto, 1));
  set(0xCD, 0xCD, entry(kDataStart, k::kData));
  set(0xCE, 0xCE, entry(kJoin));
  set(0xCF, 0xD1, entry(kPrefixKeyword, k::kReturn));
  set(0xD5, 0xD6, entry(kPrefixKeyword, k::kReturn));
  set(0xD7, 0xD7, entry(kThen, k::kThen));
  set(0xD8, 0xD9, entry(kThen, k::kThen, 2));
  set(0xDA, 0xDC, entry(kThen, k::kOf, 2));
  set(0xDD, 0xE1, entry(kSeparator, k::kComma));
  set(0xE2, 0xE4, entry(kRemoveLast, 0, 2));
  set(0xE5, 0xE5, entry(kKeywordOperator, k::kWhen, 3));
  set(0xE6, 0xE6, entry(kJoin, 0, 2));
  set(0xE7, 0xE7, entry(kOneLineUntil, k::kUntil, 1));
  set(0xE8, 0xE8, entry(kThen, k::kDo, 2));
  set(0xE9, 0xE9, entry(kThen, k::kDo));
  set(0xEA, 0xEA, entry(kJoin, 0, 1));
  set(0xEB, 0xEC, entry(kForEnd, 1, 2));
  set(0xED, 0xEE, entry(kForEnd, 1));
  set(0xEF, 0xF0, entry(kForEnd, 0, 2));
  set(0xF1, 0xF2, entry(kForEnd, 0));
  set(0xF3, 0xF4, entry(kJoin, 0, 1));
  set(0xF5, 0xF5, entry(kPrefixKeyword, k::kLoop, 1));
  set(0xF6, 0xF8, entry(kDim, k::kDim));
  set(0xF9, 0xF9, entry(kNothing));
  set(0xFA, 0xFA, entry(kSymbolOperator, k::kColon));
  set(0xFB, 0xFB, entry(kDimString, k::kDim));
  set(0xFC, 0xFC, entry(kDataEnd, k::kComma, 2));
  return t;
}

// Holds the codes that stand behind the byte code::kExtended. They count from 0 again, so one
// value can mean two things: 16h is a separator in the first table and a FILE designator here.
// That is why run is told which table an entry came from.
constexpr std::array<uint16_t, 256> build_extended() {
  std::array<uint16_t, 256> t{};
  auto set = [&](int from, int to, uint16_t e) {
    for (int c = from; c <= to; ++c) t[c] = e;
  };
  // 00 ends an immediate line and stands only in the return record; the
  // commands (A0..B8) stand only in immediate lines: no listed line holds them.
  set(0x01, 0x01, entry(kKeyword, k::kBye));
  set(0x02, 0x02, entry(kKeyword, k::kEnd));
  set(0x03, 0x03, entry(kPrefixKeyword, k::kEnd));
  set(0x04, 0x04, entry(kTwoArgString, k::kGet));
  set(0x05, 0x05, entry(kStringValue, k::kUnit));
  set(0x06, 0x06, entry(kStringValue, k::kKey));
  set(0x07, 0x07, entry(kKeyword, k::kErr));
  set(0x08, 0x08, entry(kKeyword, k::kErrFile));
  set(0x09, 0x09, entry(kStringValue, k::kErrText));
  set(0x0C, 0x0C, entry(kFunction, k::kMinIndex));
  set(0x0D, 0x0D, entry(kTwoArgFunction, k::kMinIndex));
  set(0x10, 0x10, entry(kFunction, k::kMaxIndex));
  set(0x11, 0x11, entry(kTwoArgFunction, k::kMaxIndex));
  set(0x12, 0x12, entry(kPrefixKeyword, k::kMkdir));
  set(0x13, 0x13, entry(kPrefixKeyword, k::kRmdir));
  set(0x14, 0x14, entry(kPrefixKeyword, k::kChdir));
  set(0x15, 0x15, entry(kStringValue, k::kDir));
  set(0x16, 0x18, entry(kDesignator, k::kFile));
  set(0x19, 0x1E, entry(kAssign, k::kAssign));
  set(0x1F, 0x22, entry(kSubstring));
  set(0x23, 0x24, entry(kSymbolOperator, k::kTimes));
  set(0x25, 0x25, entry(kKeyword, k::kTrace));
  set(0x26, 0x26, entry(kPrefixKeyword, k::kTrace));
  set(0x2F, 0x2F, entry(kKeyword, k::kRnd));
  set(0x30, 0x30, entry(kTwoArgFunction, k::kRnd));
  set(0x31, 0x31, entry(kDesignator, k::kAt));
  set(0x32, 0x32, entry(kTwoValues, k::kCursor));
  set(0x33, 0x33, entry(kKeyword, k::kReport));
  set(0x34, 0x34, entry(kPrefixKeyword, k::kReport));
  set(0x35, 0x35, entry(kTwoValues, k::kReport));
  set(0x36, 0x36, entry(kThreeValues, k::kCreate));
  set(0x37, 0x37, entry(kTwoValues, k::kCopy));
  set(0x38, 0x38, entry(kTwoValues, k::kRename));
  set(0x39, 0x39, entry(kPrefixKeyword, k::kDelete));
  set(0x3A, 0x3A, entry(kKeyword, k::kMount));
  set(0x3B, 0x3B, entry(kPrefixKeyword, k::kMount));
  set(0x3C, 0x3C, entry(kKeyword, k::kDir));
  set(0x3D, 0x3D, entry(kPrefixKeyword, k::kDir));
  set(0x3E, 0x3E, entry(kKeyword, k::kRandomize));
  set(0x3F, 0x3F, entry(kPrefixKeyword, k::kRandomize));
  set(0x40, 0x40, entry(kPrefixKeyword, k::kZone));
  set(0x41, 0x41, entry(kKeyword, k::kZone));
  set(0x42, 0x42, entry(kPrefixKeyword, k::kChain));
  set(0x43, 0x43, entry(kKeyword, k::kPage));
  set(0x44, 0x44, entry(kKeyword, k::kRestore));
  set(0x45, 0x45, entry(kKeywordAndName, k::kRestore));
  set(0x46, 0x46, entry(kKeyword, k::kStop));
  set(0x47, 0x47, entry(kPrefixKeyword, k::kStop));
  set(0x48, 0x48, entry(kKeywordAndName, k::kUse));
  set(0x49, 0x49, entry(kDesignator, k::kUsing));
  set(0x4A, 0x4A, entry(kSeparator, k::kComma));
  set(0x4B, 0x4B, entry(kJoin));
  set(0x4C, 0x4C, entry(kKeyword, k::kSelect));
  set(0x4D, 0x4D, entry(kKeywordOperator, k::kInput));
  set(0x4E, 0x4E, entry(kKeywordOperator, k::kOutput));
  set(0x4F, 0x50, entry(kKeyword, k::kCloseKw));
  set(0x51, 0x51, entry(kKeywordOperator, k::kFile));
  set(0x52, 0x52, entry(kPrefixKeyword, k::kFile));
  set(0x53, 0x53, entry(kThreeValues, k::kOpenKw));
  set(0x54, 0x54, entry(kKeyword, k::kRead));
  set(0x55, 0x55, entry(kKeyword, k::kWrite));
  set(0x56, 0x56, entry(kKeyword, k::kAppend));
  set(0x57, 0x57, entry(kPrefixKeyword, k::kRandom));
  set(0x58, 0x58, entry(kPrefixKeyword, k::kTimer));
  set(0x59, 0x59, entry(kPrefixKeyword, k::kUnit));
  set(0x5A, 0x5A, entry(kPrefixKeyword, k::kPass));
  set(0x5B, 0x5B, entry(kStatementKeyword, k::kRead));
  set(0x5C, 0x61, entry(kSeparator, k::kComma));
  set(0x62, 0x62, entry(kRemoveLast));
  set(0x63, 0x63, entry(kStatementKeyword, k::kRead));
  set(0x64, 0x69, entry(kSeparator, k::kComma));
  set(0x6A, 0x6A, entry(kRemoveLast));
  set(0x6B, 0x70, entry(kJoin));
  set(0x71, 0x71, entry(kTab, k::kTab));
  set(0x72, 0x72, entry(kStatementKeyword, k::kWrite));
  set(0x73, 0x7E, entry(kSeparator, k::kComma));
  set(0x7F, 0x7F, entry(kRemoveLast));
  set(0x80, 0x80, entry(kStatementKeyword, k::kInput));
  set(0x81, 0x81, entry(kSymbolOperator, k::kComma));
  set(0x82, 0x82, entry(kPrompt, k::kColon));
  set(0x83, 0x8E, entry(kSeparator, k::kComma));
  set(0x8F, 0x8F, entry(kRemoveLast));
  set(0x90, 0x90, entry(kNothing));
  set(0x91, 0x91, entry(kClose, k::kSemicolon));
  set(0x92, 0x92, entry(kRemoveLast));
  set(0x93, 0x93, entry(kPrefixKeyword, k::kDigits));
  set(0x94, 0x94, entry(kKeyword, k::kDigits));
  set(0x95, 0x95, entry(kKeyword, k::kFreeFile));
  set(0x96, 0x96, entry(kKeyword, k::kNew));
  set(0x97, 0x98, entry(kTrapEsc, k::kTrap));
  set(0x99, 0x99, entry(kKeyword, k::kEsc));
  set(0x9A, 0x9A, entry(kKeyword, k::kCurRow));
  set(0x9B, 0x9B, entry(kKeyword, k::kCurCol));
  set(0x9C, 0x9C, entry(kKeyword, k::kTimer));
  set(0x9D, 0x9D, entry(kStringValue, k::kTime));
  set(0x9E, 0x9E, entry(kStringValue, k::kDate));
  set(0x9F, 0x9F, entry(kStringValue, k::kInkey));
  return t;
}

constexpr std::array<uint16_t, 256> kPrimary = build_primary();
constexpr std::array<uint16_t, 256> kExtended = build_extended();

}  // namespace

const uint16_t* listing::primary_table() { return kPrimary.data(); }
const uint16_t* listing::extended_table() { return kExtended.data(); }

// ---------------------------------------------------------------------------
// Reals.

size_t format_listed_real(double value, uint8_t* out) {
  char text[kFormatCapacity];
  size_t n = list_real(value, text);
  std::memcpy(out, text, n);
  return n;
}

// ---------------------------------------------------------------------------
// The walk over one record.

struct ListingWalk {
  // The text is a stack of items laid end to end in buf: item i begins at starts[i] and reaches to
  // the start of the next, the top item to len. Joining two neighbours therefore only drops the
  // upper start and moves no bytes, while putting text in front of the top item has to shift it.
  // Operands mostly stand before their operator in the record, so a routine finds them as the
  // topmost items.
  Lister& l;
  const Segment& seg;
  uint8_t* buf;
  uint32_t* starts;
  uint32_t len = 0;  // characters in the buffer
  uint32_t n = 0;    // items
  // The next byte to read and the end of the record, as offsets in the program segment. They are
  // 32 bits wide because a record may end at 10000h, which 16 bits cannot hold.
  uint32_t pos = 0;
  uint32_t end = 0;
  bool exec = false;
  // Depths at which the statement chain, the DIM list and the DATA list
  // last stood (0: none).
  uint32_t chain_depth = 0;
  uint32_t dim_depth = 0;
  // The item count right after DATA was pushed, which is also the index of the first value behind
  // it.
  uint32_t data_depth = 0;
  // The item a THEN, OF or DO started (0: none): a one-line structure's
  // statement, or nothing, stands behind it.
  uint32_t then_item = 0;

  // A record that does not decode ends the listing with a system error, and no text is returned
  // for it.
  [[noreturn]] static void bad() { fail(kErrSystem); }

  // --- the stack
  void room(uint32_t more) {
    if (uint64_t(len) + more > Lister::kTextCapacity) bad();
  }
  void push() {
    if (n >= Lister::kMaxItems) bad();
    starts[n++] = len;
  }
  void need(uint32_t items) {
    if (n < items) bad();
  }
  void put(const uint8_t* p, size_t m) {
    room(uint32_t(m));
    std::memcpy(buf + len, p, m);
    len += uint32_t(m);
  }
  void put(char c) {
    room(1);
    buf[len++] = uint8_t(c);
  }
  void put_keyword(uint8_t kw) {
    uint8_t spelled[256];
    put(spelled, keyword_in_capitals(kw, spelled));
  }
  uint32_t top_start() const { return starts[n - 1]; }
  // Inserts m bytes in front of the top item.
  void prefix(const uint8_t* p, size_t m) {
    need(1);
    room(uint32_t(m));
    uint32_t s = top_start();
    // The start of the item stays; only its bytes move up. With "b" on top and " AND " to insert,
    // "b" moves five places and the item reads " AND b".
    std::memmove(buf + s + m, buf + s, len - s);
    std::memcpy(buf + s, p, m);
    len += uint32_t(m);
  }
  void prefix(char c) {
    uint8_t b = uint8_t(c);
    prefix(&b, 1);
  }
  void prefix_keyword(uint8_t kw) {
    uint8_t spelled[256];
    prefix(spelled, keyword_in_capitals(kw, spelled));
  }
  // Puts the spelling of keyword `kw` and a blank in front of the top item,
  // with a blank before it too when `blank_before`.
  void prefix_word(uint8_t kw, bool blank_before = false) {
    uint8_t text[260];
    size_t m = 0;
    if (blank_before) text[m++] = ' ';
    m += keyword_in_capitals(kw, text + m);
    text[m++] = ' ';
    prefix(text, m);
  }
  // Moves what the buffer holds behind `mark` in front of the top item.
  void move_to_front(uint32_t mark) {
    // The bytes go through a copy because prefix shifts the item over the place where they stand.
    // Lowering len first takes them off the end, so the total length is the same afterwards. m
    // must not exceed the 1024 bytes of the copy.
    uint32_t m = len - mark;
    uint8_t moved[1024];
    std::memcpy(moved, buf + mark, m);
    len = mark;
    prefix(moved, m);
  }
  void join() {
    need(2);
    --n;
  }
  // Joins the items from index `first` up to the top into one, with the
  // spelling of keyword `sep` between them (0: nothing).
  void join_from(uint32_t first, uint8_t sep) {
    if (first >= n) bad();
    uint32_t count = n - first;
    uint8_t spelled[256];
    uint32_t m = sep ? uint32_t(keyword_in_capitals(sep, spelled)) : 0;
    if (m && count > 1) {
      uint32_t extra = (count - 1) * m;
      room(extra);
      // Move each item right by the separators in front of it, top first.
      uint32_t tail = len;
      // Working down from the top moves each byte before another lands on it. For "A", "BC", "D"
      // and a comma, extra starts at 2: "D" goes from 3 to 5 with a comma at 4, then "BC" from 1
      // to 2 with a comma at 1, giving "A,BC,D". The first item does not move, so starts[first]
      // stays right.
      for (uint32_t i = n - 1; i > first; --i) {
        uint32_t s = starts[i];
        std::memmove(buf + s + extra, buf + s, tail - s);
        std::memcpy(buf + s + extra - m, spelled, m);
        extra -= m;
        tail = s;
      }
      len += (count - 1) * m;
    }
    n = first + 1;
  }
  bool top_ends_with(char c) const { return n && len > top_start() && buf[len - 1] == uint8_t(c); }
  // Removes the spelling of keyword `kw` from the end of the top item (the
  // "," a list leaves behind its last item).
  void remove_trailing(uint8_t kw) {
    need(1);
    uint8_t spelled[256];
    uint32_t m = uint32_t(keyword_in_capitals(kw, spelled));
    // The length test keeps the comparison inside the top item. An item without the separator at
    // its end is left as it is.
    if (m && len - top_start() >= m && std::memcmp(buf + len - m, spelled, m) == 0) len -= m;
  }
  // Upper + lower of the top two, in place.
  void join_reverse() {
    need(2);
    uint32_t lower = starts[n - 2], upper = starts[n - 1];
    std::rotate(buf + lower, buf + upper, buf + len);
    --n;
  }

  // --- operands
  void want(uint32_t bytes) {
    // The limit is the end of this record, not of the segment, so an operand cannot run into the
    // next line.
    if (pos + bytes > end) bad();
  }
  uint8_t byte() {
    want(1);
    return seg.byte(uint16_t(pos++));
  }
  uint16_t word() {
    want(2);
    uint16_t w = seg.word(uint16_t(pos));
    pos += 2;
    return w;
  }
  uint32_t dword() {
    want(4);
    uint32_t v = seg.dword(uint16_t(pos));
    pos += 4;
    return v;
  }

  // Appends the name with reference `ref` and the suffix of `type` (0 real,
  // 1 integer, 2 string).
  void put_name(uint16_t ref, unsigned type) {
    // The reference comes straight from the record, so it is tested before it is followed. The
    // byte in front of the name's address is the length of the whole name record, of which 4 bytes
    // are not text: a length of 9 gives 5 characters.
    if (!l.is_name(ref)) bad();
    uint16_t at = name_address(l.context_, ref);
    uint8_t length = uint8_t(seg.byte(uint16_t(at - 1)) - 4);
    put(seg.bytes(uint16_t(at + name_record::kText)), length);
    if (type == 1) put_keyword(k::kIntegerSuffix);
    if (type == 2) put_keyword(k::kStringSuffix);
  }
  void put_dimensions(uint8_t dims) {
    put_keyword(k::kOpen);
    for (unsigned i = 1; i < dims; ++i) put_keyword(k::kComma);
    put_keyword(k::kClose);
  }
  // A variable or array operand of a code 93..9E: the name with its suffix,
  // a whole array with its dimensions.
  void put_variable(uint8_t code) {
    uint16_t ref = word();
    // The codes come in threes for real, integer and string. 97h is 4 above 93h, and 4 % 3 is 1:
    // an integer. It also lies in an array group, so a byte with the number of dimensions follows
    // the reference. The codes from 99h on repeat the pattern for REF parameters.
    put_name(ref, (code - 0x93u) % 3);
    if ((code >= 0x96 && code <= 0x98) || code >= 0x9C) put_dimensions(byte());
  }

  // Statement chains: an assignment or call that follows another on the
  // same line gets "; " in front and joins it.
  void chained() {
    // Joins only if the last chained statement lies directly below the new one, which must already
    // be one complete item. After "a:=1" chain_depth is 1; "b:=2" makes n 2, so it turns into ";
    // b:=2" and joins, and both counts are 1 again, ready for a third statement.
    if (chain_depth && chain_depth + 1 == n) {
      prefix_word(k::kSemicolon);
      join();
    }
    chain_depth = n;
  }

  // Pushes one item. Strings and fixed spellings go straight into it and return; the other kinds
  // build their characters in text, which is appended at the end.
  void constant(uint8_t kind) {
    char text[40];
    size_t m = 0;
    push();
    switch (kind) {
      case kInt8: m = format_integer(int8_t(byte()), text); break;
      case kChar: {
        uint8_t c = byte();
        put_string(&c, 1);
        return;
      }
      case kRealZero: put("0.0", 3); return;
      case kIntZero: put('0'); return;
      case kRealOne: put("1.0", 3); return;
      case kIntOne: put('1'); return;
      case kEmptyString: put("\"\"", 2); return;
      case kInt16: m = format_integer(int16_t(word()), text); break;
      case kReal32: {
        uint32_t bits = dword();
        float f;
        std::memcpy(&f, &bits, 4);
        m = format_listed_real(double(f), reinterpret_cast<uint8_t*>(text));
        break;
      }
      case kDecimal32: m = format_integer(int32_t(dword()), text); break;
      case kHex32:
      case kBinary32: {
        uint32_t v = dword();
        put_keyword(kind == kHex32 ? k::kHexPrefix : k::kBinaryPrefix);
        unsigned shift = kind == kHex32 ? 4 : 1;
        uint32_t mask = kind == kHex32 ? 15 : 1;
        char digits[33];
        int d = 0;
        // Digits come out lowest first and are turned round below, behind the prefix already
        // written to the item. Testing at the end gives 0 one digit; the value 1Ah yields A, then
        // 1, and lists as 1A.
        do {
          digits[d++] = "0123456789ABCDEF"[v & mask];
          v >>= shift;
        } while (v);
        while (d) text[m++] = digits[--d];
        break;
      }
      case kReal64: {
        want(8);
        double v = seg.real(uint16_t(pos));
        pos += 8;
        m = format_listed_real(v, reinterpret_cast<uint8_t*>(text));
        break;
      }
      case kString: {
        uint8_t count = byte();
        want(count);
        uint8_t chars[255];
        for (unsigned i = 0; i < count; ++i) chars[i] = seg.byte(uint16_t(pos + i));
        pos += count;
        put_string(chars, count);
        return;
      }
      default: bad();
    }
    put(text, m);
  }
  void put(const char* p, size_t m) { put(reinterpret_cast<const uint8_t*>(p), m); }
  // A string constant: quotes doubled, a control character as its code
  // between a closing and an opening quote.
  void put_string(const uint8_t* p, unsigned count) {
    put('"');
    for (unsigned i = 0; i < count; ++i) {
      uint8_t c = p[i];
      if (c == '"') {
        put("\"\"", 2);
      } else if (c < 32) {
        // The characters A, 13, B list as "A"13"B": the string closes, the code stands bare, and
        // the string opens again.
        char code[4];
        size_t m = format_integer(c, code);
        put('"');
        put(code, m);
        put('"');
      } else {
        put(char(c));
      }
    }
    put('"');
  }

  void header(uint8_t code) {
    // The operands are read as they are stored: reference, 4 link bytes that are not listed,
    // parameter count, parameters, trailer. A parameter code from 99h on gets REF in front; one
    // outside 93h to 9Eh ends the listing with an error.
    uint16_t ref = word();
    want(4);
    pos += 4;  // skip-link, chain-link
    uint8_t count = byte();
    push();
    put_keyword(code == code::kProc ? k::kProc : k::kFunc);
    put(' ');
    put_name(ref, code == code::kFuncI ? 1 : code == code::kFuncS ? 2 : 0);
    for (unsigned i = 0; i < count; ++i) {
      put_keyword(i == 0 ? k::kOpen : k::kComma);
      uint8_t p = byte();
      if (p < 0x93 || p > 0x9E) bad();
      if (p >= 0x99) {
        put_keyword(k::kRef);
        put(' ');
      }
      put_variable(p);
    }
    if (count) put_keyword(k::kClose);
    put(' ');
    uint8_t trailer = byte();
    // Plain and closed headers have 2 more bytes to pass over. Behind the external trailer there
    // are none, and the walk goes on with the next code.
    if (trailer == code::kHeaderPlain || trailer == code::kHeaderClosed) {
      want(2);
      pos += 2;  // chain head
      if (trailer == code::kHeaderClosed) put_keyword(k::kClosed);
    } else if (trailer == code::kHeaderExternal) {
      put_keyword(k::kExternal);
      put(' ');
    } else {
      bad();
    }
  }

  void import() {
    want(2);
    pos += 2;  // chain-link
    push();
    put_keyword(k::kImport);
    put(' ');
    bool first = true;
    // Each code is looked at before it is taken. The first one outside 93h to 98h stays unread for
    // list_line to run, so the list needs no count.
    while (pos < end) {
      uint8_t p = seg.byte(uint16_t(pos));
      if (p < 0x93 || p > 0x98) break;
      ++pos;
      if (!first) put_keyword(k::kComma);
      first = false;
      put_variable(p);
    }
  }

  void dim(uint8_t code) {
    uint16_t ref = word();
    uint8_t dims = byte();
    // A string array has its length as one more item on top of the bounds. With two dimensions and
    // the items "10", "5", "20", the top becomes ") OF 20" and joins "5", and the list joins to
    // "10,5) OF 20". The opening parenthesis, the name and DIM then go in front.
    uint32_t items = dims + (code == code::kDimS ? 1u : 0u);
    if (dims == 0 || n < items) bad();
    uint32_t first = n - items;
    if (code == code::kDimS) {
      // The length becomes ") OF len" behind the last bound.
      prefix_word(k::kOf, true);
      prefix_keyword(k::kClose);
      join();
      join_from(first, k::kComma);
    } else {
      join_from(first, k::kComma);
      put_keyword(k::kClose);
    }
    prefix_keyword(k::kOpen);
    named_dim_item(ref, code - 0xF6u);
  }
  // The top item is the part behind the name; puts the name in front and
  // DIM or ", " before it, joining the DIM list.
  void named_dim_item(uint16_t ref, unsigned type) {
    uint32_t mark = len;
    put_name(ref, type);
    move_to_front(mark);
    if (dim_depth && dim_depth + 1 == n) {
      prefix_word(k::kComma);
      join();
    } else {
      prefix_word(k::kDim);
    }
    dim_depth = n;
  }

  void run(uint16_t e, uint8_t code, bool extended) {
    uint8_t kw = keyword_of(e);
    switch (routine_of(e)) {
      case kInvalid: bad();
      case kNothing: break;
      case kComment:
        // What stands so far becomes one item, and the rest of the record is copied undecoded.
        // Setting pos to the end stops the walk in list_line.
        if (n) {
          join_from(0, 0);
          if (!top_ends_with(' ')) put(' ');
        } else {
          push();
        }
        put_keyword(k::kComment);
        put(seg.bytes(uint16_t(pos)), end - pos);
        pos = end;
        break;
      case kConstant: constant(kw); break;
      case kKeyword:
        push();
        if (kw) put_keyword(kw);
        break;
      case kStatementKeyword:
        push();
        put_keyword(kw);
        put(' ');
        break;
      case kDataStart:
        push();
        put_keyword(kw);
        put(' ');
        data_depth = n;
        break;
      case kSeparator:
        // A comma is left behind the last argument too; kClose or kRemoveLast takes that one off.
        // "a(" and "1" give "a(1,", then "2" gives "a(1,2,", and the close makes it "a(1,2)".
        join();
        put_keyword(kw);
        break;
      case kJoin: join(); break;
      case kFunction: {
        need(1);
        // The item "x" becomes "x)" and then "SIN(x)". Keyword 0 gives plain parentheses round an
        // expression.
        put_keyword(k::kClose);
        uint8_t open[512];
        size_t m = 0;
        if (kw) m = keyword_in_capitals(kw, open);
        m += keyword_in_capitals(k::kOpen, open + m);
        prefix(open, m);
        break;
      }
      case kStringFunction:
      case kTwoArgString:
      case kTwoArgFunction: {
        if (routine_of(e) != kStringFunction) {
          need(2);
          prefix_keyword(k::kComma);
          join();
        }
        need(1);
        put_keyword(k::kClose);
        uint8_t open[768];
        size_t m = keyword_in_capitals(kw, open);
        if (routine_of(e) != kTwoArgFunction) m += keyword_in_capitals(k::kStringSuffix, open + m);
        m += keyword_in_capitals(k::kOpen, open + m);
        prefix(open, m);
        break;
      }
      case kStringValue:
        push();
        put_keyword(kw);
        put_keyword(k::kStringSuffix);
        break;
      case kName:
        push();
        put_variable(code);
        break;
      case kProcHeader: header(code); break;
      case kTrapEsc:
        push();
        put_keyword(k::kTrap);
        put(' ');
        put_keyword(k::kEsc);
        put_keyword(code == ext::kTrapEscOn ? k::kPlus : k::kMinus);
        break;
      case kEndName: {
        uint16_t ref = word();
        push();
        put_keyword(kw);
        put(' ');
        // The two FOR codes are matched by name; the others count from BAh as real, integer and
        // string. A reference of 0 lists the keyword and its blank without a name.
        unsigned type = code == code::kEndForI ? 1 : code == code::kEndForR ? 0 : code - 0xBAu;
        if (ref) put_name(ref, type);
        break;
      }
      case kKeywordAndName: {
        uint16_t ref = word();
        push();
        put_keyword(kw);
        if (ref || code != code::kEndProc) {
          put(' ');
          put_name(ref, 0);
        }
        break;
      }
      case kThen:
        // The condition joins its statement, and the word starts an item of its own, behind which
        // a one-line statement may follow. "IF " and "a" become "IF a " with "THEN " above it at
        // index 1, the value of then_item that list_line asks for when several items are left.
        join();
        put(' ');
        push();
        then_item = n - 1;
        put_keyword(kw);
        put(' ');
        break;
      case kKeywordOperator:
        // Blanks go on both sides, as in "a AND b"; kSymbolOperator below writes none, as in
        // "a+b".
        need(2);
        prefix_word(kw, true);
        join();
        break;
      case kPrefixKeyword: prefix_word(kw); break;
      case kSymbolOperator:
        need(2);
        prefix_keyword(kw);
        join();
        break;
      case kImport: import(); break;
      case kOneLineUntil: {
        // [statement] cond: "REPEAT " statement " UNTIL " cond; without a
        // statement "REPEAT UNTIL " cond.
        need(1);
        prefix_word(kw);
        if (n >= 2) {
          // Adds a blank before UNTIL unless the statement already ends in one. The test on the
          // two starts makes sure the statement is not empty, since the byte in front would then
          // belong to another item.
          if (!(len > starts[n - 2] && starts[n - 1] > starts[n - 2] && buf[starts[n - 1] - 1] == ' ')) prefix(' ');
          join();
        }
        prefix_word(k::kRepeat);
        break;
      }
      case kForStart: {
        uint16_t ref = word();
        push();
        put_keyword(kw);
        put(' ');
        put_name(ref, code == code::kForI ? 1 : 0);
        put_keyword(k::kAssign);
        break;
      }
      case kForEnd: {
        // The keyword field is a flag here: 1 when a step lies on the stack. The joins work down
        // from the top: "FOR i:=", "1", "10", "2" give "10 STEP 2", then "1 TO 10 STEP 2", then
        // the whole head, which gets " DO " at its end.
        need(kw ? 4 : 3);
        if (kw) {
          prefix_word(k::kStep, true);
          join();
        }
        prefix_word(k::kTo, true);
        join();
        join();
        put(' ');
        put_keyword(k::kDo);
        put(' ');
        break;
      }
      case kRemoveLast:
        need(1);
        remove_trailing(k::kComma);
        break;
      case kTwoValues:
      case kThreeValues: {
        uint32_t items = routine_of(e) == kTwoValues ? 2 : 3;
        need(items);
        join_from(n - items, k::kComma);
        prefix_word(kw);
        break;
      }
      case kDesignator: {
        // The code decides how many values there are: kOpenFile16 to kOpenFile18 take 1, 2 and 3,
        // kCursor31 takes 2, the others 1. The item below them is the statement, hence one more in
        // need: "PRINT " and "3" become "PRINT FILE 3: ".
        uint32_t items = 1;
        if (extended && code >= ext::kOpenFile16 && code <= ext::kOpenFile18) items = code - ext::kOpenFile16 + 1u;
        if (extended && code == ext::kCursor31) items = 2;
        need(items + 1);
        join_from(n - items, k::kComma);
        prefix_word(kw);
        put_keyword(k::kColon);
        put(' ');
        join();
        break;
      }
      case kPrintSeparator:
        need(1);
        put_keyword(kw);
        break;
      case kTab: {
        need(2);
        put_keyword(k::kClose);
        uint8_t text[520];
        size_t m = keyword_in_capitals(kw, text);
        m += keyword_in_capitals(k::kOpen, text + m);
        prefix(text, m);
        join();
        break;
      }
      case kDim: dim(code); break;
      case kDimString: {
        uint16_t ref = word();
        need(1);
        prefix_word(k::kOf, true);
        named_dim_item(ref, 2);
        break;
      }
      case kClose:
        need(1);
        remove_trailing(k::kComma);
        put_keyword(kw);
        // A call with arguments is a complete statement only now, so it is chained here and not in
        // kCall. The test of extended matters because the same value in the other table is a
        // different code.
        if (!extended && code == code::kCloseCall) chained();
        break;
      case kUnarySign: prefix_keyword(kw); break;
      case kLabel: {
        uint16_t ref = word();
        push();
        put_name(ref, 0);
        put_keyword(kw);
        break;
      }
      case kCall: {
        uint16_t ref = word();
        push();
        if (exec) {
          put_keyword(kw);
          put(' ');
        }
        put_name(ref, 0);
        // With arguments the item stays open behind the parenthesis until kClose; without them the
        // statement is complete and can be chained at once.
        if (code == code::kExecWithArguments) {
          put_keyword(k::kOpen);
        } else {
          chained();
        }
        break;
      }
      case kAssign:
        need(2);
        prefix_keyword(kw);
        join();
        chained();
        break;
      case kAssignName: {
        uint16_t ref = word();
        need(1);
        // The value is already on the stack while the name is an operand of this code, so the
        // target is written behind the value and then moved: "5" becomes "5a:=" and then "a:=5".
        uint32_t mark = len;
        put_name(ref, code - 0x8Du);
        put_keyword(kw);
        move_to_front(mark);
        chained();
        break;
      }
      case kElement: {
        uint16_t ref = word();
        push();
        put_name(ref, code - 0x90u);
        put_keyword(kw);
        break;
      }
      case kShortCircuit:
        // This writes only the first half of the operator, onto the left operand. When the right
        // operand is there, code 75h puts " THEN " between them, so "a AND" and "b" become "a AND
        // THEN b"; code 76h does the same with ELSE behind OR.
        need(1);
        put(' ');
        put_keyword(kw);
        break;
      // Codes 71h to 74h and 77h to 7Ah hold the same four forms, six apart: 79h is 8 above 71h,
      // and 8 % 6 is 2, the form with both ends. The extended codes count from their own base.
      case kSubstring: substring(extended ? code - ext::kValueSubstringTo : (code - 0x71u) % 6); break;
      case kPrompt:
        join();
        put_keyword(kw);
        put(' ');
        break;
      case kDataEnd:
        // The values were left on the stack one by one. With "DATA ", "1" and "2", data_depth is 1
        // and n is 3: the items from index 1 on join to "1,2", which then joins "DATA ". If n
        // equals data_depth there are no values.
        if (data_depth == 0 || n < data_depth) bad();
        if (n > data_depth) {
          join_from(data_depth, k::kComma);
          join();
        }
        data_depth = 0;
        break;
      default: bad();
    }
  }

  // Substring forms: 0 (:b), 1 (a:), 2 (a:b), 3 (:a:).
  void substring(unsigned form) {
    // Form 2 has two bounds, which become one item first: "2" and "4" give "2:4". After that every
    // form has the string and one item above it, and only the colons differ: form 0 with "2" gives
    // "(:2)", form 3 gives "(:2:)".
    if (form == 2) {
      need(3);
      prefix_keyword(k::kColon);
      join();
    } else {
      need(2);
    }
    put_keyword(form == 1 || form == 3 ? k::kColon : k::kClose);
    if (form == 1 || form == 3) put_keyword(k::kClose);
    uint8_t open[520];
    size_t m = keyword_in_capitals(k::kOpen, open);
    if (form == 0 || form == 3) m += keyword_in_capitals(k::kColon, open + m);
    prefix(open, m);
    join();
  }
};

// ---------------------------------------------------------------------------

Lister::Lister(const Context& context)
    : context_(context),
      text_(new uint8_t[kTextCapacity]),
      starts_(new uint32_t[kMaxItems]),
      name_starts_(new uint64_t[65536 / 64]) {}

Lister::~Lister() = default;

// Sets a bit for each reference at which a name record begins. A reference is the distance from
// the table start to the byte behind the length byte, so the first name has reference 1 and bit 0
// stays clear. The index is kept as long as both bounds of the table are the same, so it relies on
// a changed table having moved one of them.
void Lister::index_names() {
  uint16_t start = name_table_start(context_);
  uint16_t stop = name_table_end(context_);
  if (names_indexed_ && start == indexed_start_ && stop == indexed_end_) return;
  std::fill(name_starts_.get(), name_starts_.get() + 65536 / 64, 0);
  const Segment& seg = context_.program;
  uint32_t p = start;
  while (p < stop) {
    uint8_t length = seg.byte(uint16_t(p));
    // A length below 5 leaves no room for a character, and 0 would hold the loop in place for
    // ever. Names found before that stay indexed.
    if (length < 5 || p + length > stop) break;  // the zero byte, or damage
    uint32_t ref = p + 1 - start;
    name_starts_[ref >> 6] |= uint64_t(1) << (ref & 63);
    p += length;
  }
  names_indexed_ = true;
  indexed_start_ = start;
  indexed_end_ = stop;
}

// The returned span points into text_, which the next call overwrites, so the caller must write it
// out or copy it before listing another line.
std::span<const uint8_t> Lister::list_line(uint16_t record) {
  index_names();
  const Segment& seg = context_.program;
  uint8_t length = seg.byte(uint16_t(record + 2));
  // The length counts from the start of the record and the codes begin at offset 3, so 4 is the
  // least that holds one. The second test keeps the record inside the 64 KB segment.
  if (length < 4 || uint32_t(record) + length > 0x10000) fail(kErrSystem);
  ListingWalk w{*this, seg, text_.get(), starts_.get()};
  w.pos = uint32_t(record) + 3;
  w.end = uint32_t(record) + length;
  w.exec = context_.work.byte(ws::kSetexec) != 0;
  while (w.pos < w.end) {
    uint8_t b = seg.byte(uint16_t(w.pos++));
    bool extended = b == code::kExtended;
    uint8_t c = b;
    uint16_t e;
    if (extended) {
      c = w.byte();
      e = kExtended[c];
    } else {
      e = kPrimary[b];
    }
    w.run(e, c, extended);
    // The skipped bytes stand behind the operands that the routine reads itself: CBh takes its
    // 2-byte reference in run, then 2 more bytes are passed over here.
    w.want(skip_of(e));
    w.pos += skip_of(e);
  }
  // What remains: the line, or the head of a structure, its THEN, OF or DO
  // and the statement behind it.
  bool one = w.n == 1 || ((w.n == 2 || w.n == 3) && w.then_item == 1);
  // Remaining items lie end to end in the buffer, so they read as one line without a join: "IF a
  // ", "THEN " and "b:=1" are 3 items with then_item 1. Another remainder means that operands and
  // operators did not match.
  if (!one) fail(kErrSystem);
  length_ = w.len;
  return {text_.get(), length_};
}

}  // namespace quelm

// ---------------------------------------------------------------------------
// LIST and DISPLAY.

namespace quelm {

size_t row_prefix(uint16_t number, uint16_t level, bool with_number, uint8_t* out) {
  size_t n = 0;
  if (with_number) {
    out[n++] = uint8_t('0' + number / 1000 % 10);
    out[n++] = uint8_t('0' + number / 100 % 10);
    out[n++] = uint8_t('0' + number / 10 % 10);
    out[n++] = uint8_t('0' + number % 10);
    out[n++] = ' ';
  }
  std::memset(out + n, ' ', size_t(level) * 2);
  return n + size_t(level) * 2;
}

// Takes the ranges in their stored order and looks up each one afresh, so lines in two ranges are
// listed twice. A protected program fails before anything is written.
void list_ranges(Context& ctx, Lister& lister, const ListTarget& target) {
  const Segment& w = ctx.work;
  if (w.byte(ws::kSourceProtected)) fail(kErrSourceProtected);
  uint8_t options = w.byte(ws::kCommandOptions);
  bool numbers = !(options & ws::kCommandNoLineNumbers);
  // Without a range there is one pass from 1 to 9999. The stored count is capped so that no more
  // than kMaxRanges pairs are read.
  unsigned count = options & ws::kCommandNoRange ? 1 : std::min<unsigned>(w.byte(ws::kRangeCount), ws::kMaxRanges);
  // Holds the deepest indentation a 16-bit level can give, 5 + 2 x 65535 = 131075 bytes; static
  // keeps them off the stack.
  static uint8_t prefix[5 + 2 * 65535];
  for (unsigned r = 0; r < count; ++r) {
    uint16_t first = 1, last = 9999;
    if (!(options & ws::kCommandNoRange)) {
      first = w.word(uint16_t(ws::kRanges + 4 * r));
      last = w.word(uint16_t(ws::kRanges + 4 * r + 2));
    }
    LineIndent at = find_line_and_indentation(ctx, first);
    IndentWalk walk = at.walk;
    while (walkable_record(ctx, walk.record)) {
      uint16_t number = line_number(ctx.program, walk.record);
      if (number > last) break;
      uint16_t level = line_indentation(ctx.program, walk.record, walk.depth);
      // The line is listed before its prefix is written, so a record that fails leaves no half row
      // behind.
      std::span<const uint8_t> text = lister.list_line(walk.record);
      target.write(target.self, prefix, row_prefix(number, level, numbers, prefix));
      target.write(target.self, text.data(), text.size());
      target.line_end(target.self);
      walk.record = next_record(ctx.program, walk.record);
      bool stop = target.row_done && target.row_done(target.self);
      // Both tests come after a whole row, so no row is cut short. Stopping clears the break flag,
      // which uses up the break, and drops the ranges still to come.
      if (stop || (w.byte(ws::kRunFlags) & ws::kRunBreak)) {
        w.set_byte(ws::kRunFlags, uint8_t(w.byte(ws::kRunFlags) & ~ws::kRunBreak));
        return;
      }
    }
  }
}

}  // namespace quelm
