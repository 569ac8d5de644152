// Raise and report: the two ends of every run-time failure.
//
// A failure leaves the code that finds it at once as a thrown Failure
// (errors/failure.h); nothing unwinds by hand. The run-time error recovery
// point is where a run or an immediate line was started (exec/dispatch.h:
// execute_immediate, run_program): it catches the Failure and hands it to
// finish_failure, which raises or reports it and returns to the caller of
// the run.
//
//   raise   an ordinary run-time error: an active TRAP takes it
//           (errors/trap.h: its error record is built and the loop goes on
//           in the handler part); with none its text goes into the message
//           buffer and it is reported as 255.
//   report  printed at once, never trapped: "At nnnn: " while a program
//           runs or the structure scan works, the text, the bell unless
//           /N, two line ends; the run cannot be continued; exit code 2.
//   report with clear: the run-time clear first, then report (51, 57, 14
//           when the program segment is full, 52 in the structure scan).
//
// Failure.offset of a run-time failure is the program position of the
// failing code when the finder knows it better than the loop (the structure
// scan puts the first code of the line it checks there); 0 means the
// position the loop stands at.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "errors/failure.h"

namespace quelm {

// Trappable error n with the message text of n, file number 0.
[[noreturn, gnu::cold]] void raise_error(uint8_t n);

// Trappable error of a file operation: `code` is a DOS error code (1..31,
// translated) or an own number (32 and above, unchanged); `channel` becomes
// the error's file number (a raised Failure other than 255 carries it in
// Failure::name).
[[noreturn]] void raise_file_error(uint8_t code, uint8_t channel);

// Not trappable. n = 255: the message buffer already holds the text.
[[noreturn]] inline void report_error(uint8_t n) { throw Failure{n, FailureKind::kReport, 0}; }
[[noreturn]] inline void report_with_clear(uint8_t n) { throw Failure{n, FailureKind::kReportWithClear, 0}; }

// Name errors: error 255 whose text is the name as the failing code spells
// it, ": " and a fragment (a section-2 syntax code of the message table).
enum class NameType : uint8_t { kReal, kInteger, kString };
inline constexpr int kSimpleName = -1;  // `dims` of a simple variable

// Composes "name<suffix>[(,,)]: fragment" in the message buffer (at most 80
// characters): the suffix "#" or "$" by type; dims >= 1 adds "(", dims - 1
// commas and ")"; dims 0 adds "()". A label (type kReal, kSimpleName) is the
// bare name. The fragments are those of core/variables.h (fragment::).
void compose_name_error(const Context& ctx, uint16_t ref, NameType type, int dims, uint8_t fragment);
[[noreturn]] void name_error(const Context& ctx, uint16_t ref, NameType type, int dims, uint8_t fragment);

// At the run-time error recovery point: raise (untrapped) or report the
// failure, `position` being where the loop stood. Prints the report, leaves
// the run not continuable, sets the exit code to 2 and returns.
void finish_failure(const Failure& failure, uint16_t position);

}  // namespace quelm
