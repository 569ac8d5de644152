// A failure on its way to a recovery point.
//
// Run-time and syntax errors leave the code that finds them at once: the
// finder throws a Failure, and the recovery point (the command loop for line
// entry, the dispatch loop for execution) catches it and raises or reports
// it. Nothing on the way unwinds by hand, and no hot path tests a status.
#pragma once

#include <cstdint>

namespace quelm {

enum class FailureKind : uint8_t {
  kRaise,            // an ordinary run-time error: TRAP may take it
  kReport,           // reported at once, never trapped
  kReportWithClear,  // reported, and the run cannot be continued
  kSyntax,           // a syntax error of line entry; `offset` is the position in the typed text
};

struct Failure {
  uint8_t number;     // error number, or a syntax code BF..FF / keyword number for kSyntax
  FailureKind kind;
  uint16_t offset = 0;
  // Name errors (number 255): the name reference and the syntax code of the
  // message fragment (for example C4h "Name already defined"); the one who
  // reports composes the text from them.
  uint16_t name = 0;
  uint8_t fragment = 0;
  // The code that spells the name, when it does not stand at the failure's
  // position (0: the failing code spells it).
  uint16_t spelling = 0;
};

[[noreturn]] inline void fail(uint8_t number, FailureKind kind = FailureKind::kRaise) {
  throw Failure{number, kind, 0};
}

}  // namespace quelm
