#include "env/command_line.h"

namespace quelm {

namespace {

// Applies the switch letter `c` to the switch byte; false when `c` is no
// switch letter.
bool apply_switch(char c, uint8_t& byte) {
  switch (c | 0x20) {
    case 'b': byte = uint8_t((byte & ~switches::kOutputMask) | 0); return true;
    case 'a': byte = uint8_t((byte & ~switches::kOutputMask) | 1); return true;
    case 'r': byte = uint8_t((byte & ~switches::kOutputMask) | 2); return true;
    case 'q': byte = uint8_t((byte & ~switches::kOutputMask) | 3); return true;
    case 's': byte = uint8_t(byte & ~switches::kHardwareCursor); return true;
    case 'h': byte = uint8_t(byte | switches::kHardwareCursor); return true;
    case 'n': byte = uint8_t(byte & ~switches::kBell); return true;
    // The keyboard switches add to the byte, as they always have.
    case 'k': byte = uint8_t(byte + switches::kStandardKeyboard); return true;
    case 'e': byte = uint8_t(byte + switches::kEnhancedKeyboard); return true;
    default: return false;
  }
}

// Removes every switch from the line and applies it; one pass from left to
// right, so a slash that a removal brings next to a letter stays text.
std::string take_switches(std::string_view tail, uint8_t& byte) {
  std::string rest;
  rest.reserve(tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] == '/' && i + 1 < tail.size() && apply_switch(tail[i + 1], byte)) {
      ++i;
      continue;
    }
    rest.push_back(tail[i]);
  }
  return rest;
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return at_end() ? 0 : static_cast<unsigned char>(text_[pos_]); }
  void advance() { ++pos_; }
  void skip_spaces() {
    while (!at_end() && text_[pos_] == ' ') ++pos_;
  }
  size_t pos() const { return pos_; }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A program name starts at "." or above; "!" to "-" do not start one, and
// neither does "/", so that a slash that is no switch ("/X") stays text.
bool starts_name(unsigned char c) { return c >= '.' && c != '/'; }
bool ends_name(unsigned char c) { return c <= ' ' || c == '(' || c == ','; }

// An optional size after a comma. Absent stays absent; a number outside
// 2-64 or beyond 16 bits is the size error.
bool parse_size(Cursor& c, std::optional<uint16_t>& size) {
  c.skip_spaces();
  if (c.peek() < '0' || c.peek() > '9') return true;
  uint32_t value = 0;
  bool overflow = false;
  while (c.peek() >= '0' && c.peek() <= '9') {
    value = value * 10 + (c.peek() - '0');
    if (value > 0xFFFF) {
      overflow = true;
      value = 0xFFFF;
    }
    c.advance();
  }
  if (overflow || value < kMinSizeKb || value > kMaxSizeKb) return false;
  size = uint16_t(value * 64);
  return true;
}

// The text inside the parentheses that start at the cursor; the closing
// parenthesis must end the line.
CommandLineError parse_parenthesised(std::string_view line, size_t open, std::string& parameters) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < line.size(); ++i) {
    char ch = line[i];
    if (ch == '"') {
      quoted = !quoted;
    } else if (!quoted && ch == '(') {
      ++depth;
    } else if (!quoted && ch == ')') {
      if (--depth == 0) {
        if (i + 1 != line.size()) return CommandLineError::kUsage;
        parameters.assign(line.substr(open + 1, i - open - 1));
        return CommandLineError::kNone;
      }
    }
  }
  return CommandLineError::kUsage;  // a missing ")" or an unclosed quote
}

}  // namespace

CommandLineError parse_command_line(std::string_view tail, uint8_t& switch_byte, CommandLine& out) {
  out = CommandLine{};
  std::string line = take_switches(tail, switch_byte);
  Cursor c(line);

  c.skip_spaces();
  if (!c.at_end() && starts_name(c.peek())) {
    size_t start = c.pos();
    while (!c.at_end() && !ends_name(c.peek())) c.advance();
    out.program.emplace(line.substr(start, c.pos() - start));
  }

  c.skip_spaces();
  if (c.peek() == ',') {
    c.advance();
    if (!parse_size(c, out.dsize)) return CommandLineError::kSize;
    c.skip_spaces();
    if (c.peek() == ',') {
      c.advance();
      if (!parse_size(c, out.psize)) return CommandLineError::kSize;
    }
  }

  c.skip_spaces();
  if (c.peek() == '(') return parse_parenthesised(line, c.pos(), out.parameters);
  out.parameters.assign(c.rest());
  return CommandLineError::kNone;
}

CommandLineError parse_start_command(std::optional<std::string_view> init_value, std::string_view tail,
                                     MergedCommandLine& out) {
  out = MergedCommandLine{};
  CommandLine line;
  if (init_value) {
    CommandLineError e = parse_command_line(*init_value, out.switch_byte, line);
    if (e != CommandLineError::kNone) return e;
    out.init_program = std::move(line.program);
    if (line.dsize) out.dsize = *line.dsize;
    if (line.psize) out.psize = *line.psize;
    out.parameters = std::move(line.parameters);
  }
  CommandLineError e = parse_command_line(tail, out.switch_byte, line);
  if (e != CommandLineError::kNone) return e;
  out.program = std::move(line.program);
  if (line.dsize) out.dsize = *line.dsize;
  if (line.psize) out.psize = *line.psize;
  if (!line.parameters.empty()) out.parameters = std::move(line.parameters);
  return CommandLineError::kNone;
}

std::optional<std::string_view> environment_value(const char* const* environment, std::string_view name) {
  if (environment == nullptr) return std::nullopt;
  for (; *environment != nullptr; ++environment) {
    std::string_view entry(*environment);
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      std::string_view value = entry.substr(name.size() + 1);
      if (value.empty()) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

std::string with_default_extension(std::string_view name, std::string_view extension) {
  std::string result(name);
  size_t last = name.find_last_of("./\\");
  if (last == std::string_view::npos || name[last] != '.') {
    result.push_back('.');
    result.append(extension);
  }
  return result;
}

std::vector<std::string> split_package_names(std::string_view value) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == ',')) ++i;
    size_t start = i;
    while (i < value.size() && value[i] != ' ' && value[i] != ',') ++i;
    if (i > start) names.emplace_back(value.substr(start, i - start));
  }
  return names;
}

}  // namespace quelm
