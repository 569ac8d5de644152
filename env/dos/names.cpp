// DOS names on the host file system: drive, separators, case-insensitive
// components, device names, and the 8.3 forms of the directory search.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "env/dos/dos.h"
#include "env/dos/dos_impl.h"

namespace quelm {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool separator(char c) { return c == '\\' || c == '/'; }

struct DeviceName {
  const char* name;
  DosDevice device;
};
constexpr DeviceName kDevices[] = {
    {"CON", DosDevice::kCon},   {"NUL", DosDevice::kNul},   {"PRN", DosDevice::kLpt1},
    {"LPT1", DosDevice::kLpt1}, {"LPT2", DosDevice::kLpt2}, {"LPT3", DosDevice::kLpt3},
    {"AUX", DosDevice::kCom1},  {"COM1", DosDevice::kCom1}, {"COM2", DosDevice::kCom2},
};

// As DOS does, a device name counts in any directory, with or without a
// colon and with any extension.
DosDevice device_named(std::string_view component) {
  // Cuts at the first colon or dot, so "LPT1:" and "nul.dat" reach the table as "LPT1" and "nul".
  // What is left must match as a whole: "NULL" is no device.
  size_t cut = component.find_first_of(":.");
  if (cut != std::string_view::npos) component = component.substr(0, cut);
  for (const DeviceName& d : kDevices)
    if (dos_names_equal(component, d.name)) return d.device;
  return DosDevice::kNone;
}

// An empty variable counts as unset, so the caller's default applies in both cases.
const char* setting(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Finds the host spelling of `component` in `dir`: the exact spelling if it
// exists, else the first (in byte order) that differs only in letter case.
// "NAME." is a name without extension, so it also finds "name".
bool find_component(const std::string& dir, std::string_view component, std::string& found) {
  std::string exact = dir + "/" + std::string(component);
  struct stat st;
  // lstat does not follow links, so a symbolic link with a missing target still counts as an
  // existing name.
  if (lstat(exact.c_str(), &st) == 0) {
    found = component;
    return true;
  }
  found.clear();
  if (DIR* d = opendir(dir.empty() ? "/" : dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      // readdir promises no order, so the smallest match is kept to make the choice repeatable.
      if (dos_names_equal(n, component) && (found.empty() || n < found)) found = n;
    }
    closedir(d);
  }
  if (!found.empty()) return true;
  // Tried only after the name with its dot has failed; the recursion drops one dot at a time.
  if (component.size() > 1 && component.back() == '.' && component != "..")
    return find_component(dir, component.substr(0, component.size() - 1), found);
  return false;
}

}  // namespace

// Folds only a to z; other bytes, accented letters included, must be identical.
bool dos_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Printers without a setting collect their output in a file of the current DOS directory, serial
// lines fall back to the null device. An empty result means that there is no host path, as for the
// console.
std::string Dos::Impl::device_path(DosDevice device) const {
  const char* v = nullptr;
  switch (device) {
    case DosDevice::kCon:
    case DosDevice::kNone:
      return "";
    case DosDevice::kNul:
      return "/dev/null";
    case DosDevice::kLpt1:
      // The variable named after the port wins over the one named after the alias.
      if ((v = setting("QUELMLPT1")) || (v = setting("QUELMPRN"))) return v;
      return cwd + (cwd == "/" ? "" : "/") + "PRINTER.LST";
    case DosDevice::kLpt2:
      if ((v = setting("QUELMLPT2"))) return v;
      return cwd + (cwd == "/" ? "" : "/") + "PRINTER2.LST";
    case DosDevice::kLpt3:
      if ((v = setting("QUELMLPT3"))) return v;
      return cwd + (cwd == "/" ? "" : "/") + "PRINTER3.LST";
    case DosDevice::kCom1:
      if ((v = setting("QUELMCOM1")) || (v = setting("QUELMAUX"))) return v;
      return "/dev/null";
    case DosDevice::kCom2:
      if ((v = setting("QUELMCOM2"))) return v;
      return "/dev/null";
  }
  return "";
}

// Turns a DOS name into a device or an absolute host path. Only the last component may be missing
// on the host; on failure out keeps its default values.
uint16_t Dos::Impl::resolve(std::string_view name, ResolvedName& out) const {
  out = ResolvedName{};
  size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  if (name.empty()) return dos_error::kPathNotFound;
  if (name.size() >= 2 && name[1] == ':') {
    if (fold(name[0]) != 'C') return dos_error::kInvalidDrive;
    // What follows the drive may be relative or empty: "C:" alone resolves to the current
    // directory.
    name.remove_prefix(2);
  }

  size_t last_separator = name.find_last_of("\\/");
  std::string_view last =
      last_separator == std::string_view::npos ? name : name.substr(last_separator + 1);
  // Done before the directories are walked, so "NOSUCH\NUL" is the null device although NOSUCH
  // does not exist.
  DosDevice device = device_named(last);
  if (device != DosDevice::kNone) {
    out.device = device;
    out.host_path = device_path(device);
    return 0;
  }

  // The host path is built without a trailing "/": "" stands for the root.
  std::string path = (!name.empty() && separator(name[0])) || cwd == "/" ? "" : cwd;
  size_t at = 0;
  while (at < name.size()) {
    size_t end = at;
    while (end < name.size() && !separator(name[end])) ++end;
    std::string_view component = name.substr(at, end - at);
    size_t next = end;
    while (next < name.size() && separator(name[next])) ++next;
    // A run of separators counts as one, and trailing ones are skipped, so in "SUB\" the component
    // SUB is still the last.
    bool final = next >= name.size();
    at = next;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Drops the last component: "/a/b" becomes "/a", "/a" becomes "" (the root), and at the root
      // nothing changes.
      path.erase(path.empty() ? 0 : path.rfind('/'));
      continue;
    }
    std::string found;
    if (find_component(path, component, found)) {
      path += "/" + found;
      if (!final) {
        struct stat st;
        // A file in the middle of a path is an error, while a last component may be a file or a
        // directory.
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_error::kPathNotFound;
      }
    } else if (final) {
      // A new name keeps the caller's spelling, so that it can be created; whether the file must
      // exist is left to the caller.
      path += "/" + std::string(component);
    } else {
      return dos_error::kPathNotFound;
    }
  }
  out.host_path = path.empty() ? "/" : path;
  return 0;
}

uint16_t Dos::resolve(std::string_view name, std::string& host_path) const {
  ResolvedName r;
  uint16_t e = impl_->resolve(name, r);
  host_path = r.host_path;
  return e;
}

bool Dos::is_device_name(std::string_view name) {
  size_t last_separator = name.find_last_of("\\/");
  // Cutting at a separator removes a drive prefix as well; only "C:NUL" and the like need the
  // second branch.
  if (last_separator != std::string_view::npos) name = name.substr(last_separator + 1);
  else if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
  return device_named(name) != DosDevice::kNone;
}

// Lays a host name out as 8 plus 3 upper-case characters padded with blanks: "a.qlm" gives A,
// seven blanks, QLM. Returns false for names without such a form, such as ".profile", "a.b.c" or a
// base of nine letters; fcb then holds only blanks.
bool fcb_form(std::string_view host_name, char fcb[11]) {
  std::memset(fcb, ' ', 11);
  if (host_name == "." || host_name == "..") {
    std::memcpy(fcb, host_name.data(), host_name.size());
    return true;
  }
  size_t dot = host_name.find('.');
  std::string_view base = host_name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : host_name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos)
    return false;
  for (std::string_view part : {base, ext})
    for (char c : part)
      if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
  for (size_t i = 0; i < base.size(); ++i) fcb[i] = fold(base[i]);
  for (size_t i = 0; i < ext.size(); ++i) fcb[8 + i] = fold(ext[i]);
  return true;
}

// Gives a pattern the same layout as fcb_form gives names, so the two compare column by column. A
// star fills the rest of its part with question marks and what follows it there is ignored:
// "B*X.Q" becomes B, seven question marks, Q and two blanks. Characters beyond the width are
// dropped.
void fcb_pattern(std::string_view pattern, char fcb[11]) {
  std::memset(fcb, ' ', 11);
  if (pattern == "." || pattern == "..") {
    std::memcpy(fcb, pattern.data(), pattern.size());
    return;
  }
  size_t dot = pattern.find('.');
  auto fill = [&](std::string_view part, char* out, size_t width) {
    for (size_t i = 0, pos = 0; i < part.size() && pos < width; ++i) {
      if (part[i] == '*') {
        while (pos < width) out[pos++] = '?';
      } else {
        out[pos++] = fold(part[i]);
      }
    }
  };
  fill(pattern.substr(0, dot), fcb, 8);
  if (dot != std::string_view::npos) fill(pattern.substr(dot + 1), fcb + 8, 3);
}

// A question mark also matches a padding blank, which lets "*.QLM" find names shorter than eight
// characters.
bool fcb_matches(const char pattern[11], const char name[11]) {
  for (int i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

}  // namespace quelm
