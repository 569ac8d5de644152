// The one switch between the two builds of the system.
#pragma once

#ifndef QUELM87
#error "QUELM87 must be defined by the build (0 or 1)"
#endif

namespace quelm {
// true in quelm87 / QUELM87.RUN: host IEEE arithmetic, the coprocessor marks
// in save files and the interface area.
inline constexpr bool kCoprocessor = QUELM87 != 0;
}  // namespace quelm
