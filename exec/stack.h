// The operand stack of the workspace: items without type tags, the sizes
// fixed by the codes that push and pop them.
//
//   integer           4 bytes, two's complement, low word first
//   real              8 bytes, IEEE double
//   string value      the n characters, then the length word n on top
//   reference         address (16), one byte, flag byte 0 on top
//   function result   one byte, flag byte 1 on top (above the value)
//   substring ref.    record address, first position, count (16 each), one
//                     byte, flag byte 2 on top
//
// Every push checks first that the new top stays below the variable area
// bottom (error 52 "Out of memory"). `sp` is the loop's operand stack top.
#pragma once

#include <cstdint>

#include "core/workspace.h"
#include "errors/raise.h"
#include "exec/dispatch.h"

namespace quelm {

inline constexpr uint8_t kErrOutOfMemory = 52;

inline constexpr uint8_t kFlagVariable = 0;
inline constexpr uint8_t kFlagFunctionResult = 1;
inline constexpr uint8_t kFlagSubstring = 2;

// Room for n more bytes above sp.
inline void stack_room(uint32_t sp, uint32_t n) {
  if (uint32_t(uint16_t(sp)) + n >= work_word(ws::kVariableBottom)) [[unlikely]]
    raise_error(kErrOutOfMemory);
}

inline int32_t work_int(uint32_t off) {
  int32_t v;
  __builtin_memcpy(&v, interp.work_base + uint16_t(off), 4);
  return v;
}
inline double work_real(uint32_t off) {
  double v;
  __builtin_memcpy(&v, interp.work_base + uint16_t(off), 8);
  return v;
}
inline void set_work_int(uint32_t off, int32_t v) { __builtin_memcpy(interp.work_base + uint16_t(off), &v, 4); }
inline void set_work_real(uint32_t off, double v) { __builtin_memcpy(interp.work_base + uint16_t(off), &v, 8); }
inline void set_work_word(uint32_t off, uint16_t v) { __builtin_memcpy(interp.work_base + uint16_t(off), &v, 2); }

inline uint16_t push_int(uint32_t sp, int32_t v) {
  stack_room(sp, 4);
  set_work_int(sp, v);
  return uint16_t(sp + 4);
}
inline uint16_t push_real(uint32_t sp, double v) {
  stack_room(sp, 8);
  set_work_real(sp, v);
  return uint16_t(sp + 8);
}
inline int32_t top_int(uint32_t sp) { return work_int(sp - 4); }
inline double top_real(uint32_t sp) { return work_real(sp - 8); }
inline void set_top_int(uint32_t sp, int32_t v) { set_work_int(sp - 4, v); }
inline void set_top_real(uint32_t sp, double v) { set_work_real(sp - 8, v); }

// Moves n bytes (overlap allowed; both ends inside the machine). Strings
// are short as a rule and read again soon after in the same widths: up to
// 64 bytes go through 16-byte registers, every load before the first
// store; longer blocks through memmove. (Inlined for a small source
// buffer, the branches of larger n cannot be taken; the compiler's bounds
// warning on them is off here.)
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
// 16 bytes as one register.
typedef uint64_t Block16 __attribute__((vector_size(16)));

// The sizeof(T) bytes at the start and the sizeof(T) ending at byte n
// (overlapping when n is below twice the width), in one width: moved, or
// compared (0 when equal).
template <typename T>
inline void move_ends(uint8_t* to, const uint8_t* from, uint32_t n) {
  T a, b;
  __builtin_memcpy(&a, from, sizeof(T));
  __builtin_memcpy(&b, from + n - sizeof(T), sizeof(T));
  __builtin_memcpy(to, &a, sizeof(T));
  __builtin_memcpy(to + n - sizeof(T), &b, sizeof(T));
}
template <typename T>
inline T ends_difference(const uint8_t* p, const uint8_t* q, uint32_t n) {
  T a, b, c, d;
  __builtin_memcpy(&a, p, sizeof(T));
  __builtin_memcpy(&b, q, sizeof(T));
  __builtin_memcpy(&c, p + n - sizeof(T), sizeof(T));
  __builtin_memcpy(&d, q + n - sizeof(T), sizeof(T));
  return (a ^ b) | (c ^ d);
}

inline void move_bytes(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n <= 16) {
    if (n >= 8) {
      move_ends<uint64_t>(to, from, n);
    } else if (n >= 4) {
      move_ends<uint32_t>(to, from, n);
    } else if (n != 0) {
      const uint8_t a = from[0], b = from[n / 2], c = from[n - 1];
      to[0] = a;
      to[n / 2] = b;
      to[n - 1] = c;
    }
  } else if (n <= 32) {
    move_ends<Block16>(to, from, n);
  } else if (n <= 64) {
    Block16 a, b, c, d;
    __builtin_memcpy(&a, from, 16);
    __builtin_memcpy(&b, from + 16, 16);
    __builtin_memcpy(&c, from + n - 32, 16);
    __builtin_memcpy(&d, from + n - 16, 16);
    __builtin_memcpy(to, &a, 16);
    __builtin_memcpy(to + 16, &b, 16);
    __builtin_memcpy(to + n - 32, &c, 16);
    __builtin_memcpy(to + n - 16, &d, 16);
  } else {
    __builtin_memmove(to, from, n);
  }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Strings: the length word on top, the characters below it.
inline uint16_t top_string_length(uint32_t sp) { return work_word(sp - 2); }
inline uint16_t top_string_chars(uint32_t sp) { return uint16_t(sp - 2 - top_string_length(sp)); }
// Pushes n characters from `from` (any segment) as a string value.
inline uint16_t push_string(uint32_t sp, const uint8_t* from, uint16_t n) {
  stack_room(sp, uint32_t(n) + 2);
  move_bytes(interp.work_base + uint16_t(sp), from, n);
  set_work_word(sp + n, n);
  return uint16_t(sp + n + 2);
}
// Closes a string whose n characters have been written at sp.
inline uint16_t finish_string(uint32_t sp, uint16_t n) {
  set_work_word(sp + n, n);
  return uint16_t(sp + n + 2);
}

// References.
inline uint16_t push_reference(uint32_t sp, uint16_t address) {
  stack_room(sp, 4);
  set_work_word(sp, address);
  interp.work_base[uint16_t(sp + 2)] = 0;
  interp.work_base[uint16_t(sp + 3)] = kFlagVariable;
  return uint16_t(sp + 4);
}
inline uint8_t top_flag(uint32_t sp) { return interp.work_base[uint16_t(sp - 1)]; }
inline uint16_t reference_address(uint32_t ref_top) { return work_word(ref_top - 4); }

}  // namespace quelm
