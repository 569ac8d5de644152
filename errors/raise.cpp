/*
 * Turns errors into thrown Failures; name errors first write their text into the message buffer.
 */
#include "errors/raise.h"

#include "core/names.h"
#include "core/workspace.h"
#include "errors/dos_translation.h"
#include "errors/messages.h"

namespace quelm {

void raise_error(uint8_t n) { throw Failure{n, FailureKind::kRaise, 0}; }

void raise_file_error(uint8_t code, uint8_t channel) {
  // DOS code 2 becomes 216, while 202 stays 202.
  Failure f{translate_dos_error(code), FailureKind::kRaise, 0};
  f.name = channel;  // the error's file number
  throw f;
}

void compose_name_error(const Context& ctx, uint16_t ref, NameType type, int dims, uint8_t fragment_code) {
  const Segment w = ctx.work;
  uint16_t n = 0;
  auto put = [&](uint8_t c) {
    if (n < ws::kMessageCapacity) w.set_byte(uint16_t(ws::kMessageText + n++), c);
  };
  for (char c : name_text(ctx, ref)) put(uint8_t(c));
  if (type == NameType::kInteger) put('#');
  if (type == NameType::kString) put('$');
  if (dims >= 0) {
    put('(');
    for (int i = 1; i < dims; ++i) put(',');
    put(')');
  }
  put(':');
  put(' ');
  // Has to precede the call below, which appends at the stored length. The name replaces whatever
  // the buffer held.
  w.set_word(ws::kMessageBuffer, n);
  compose_syntax_code(fragment_code);
}

void name_error(const Context& ctx, uint16_t ref, NameType type, int dims, uint8_t fragment_code) {
  compose_name_error(ctx, ref, type, dims, fragment_code);
  // 255 stands for the text just composed, which a lookup leaves alone.
  report_error(255);
}

}  // namespace quelm
