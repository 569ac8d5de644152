// Directories, the drive, the directory search, delete, rename and file
// dates of the DOS layer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "env/dos/dos.h"
#include "env/dos/dos_impl.h"

namespace quelm {

namespace {

// Turns DOS calls on names and handles into host system calls and hands back 0 or a DOS error
// code. Names pass through impl_->resolve, which yields a host path or a device, and impl_->cwd
// holds the current directory of C, the one drive accepted here. A search has two stages:
// find_first reads the directory once into a sorted list kept in impl_->searches and writes the
// list's number and a position to the transfer area; find_next takes one entry per call from that
// list. The transfer area must therefore still hold that record when find_next runs.
constexpr uint8_t kDriveNumberC = 3;  // in calls where 0 is the current drive and 1 is A

// Search state in the reserved part of the search record.
namespace search_state {
constexpr uint16_t kDrive = 0;       // byte: drive number, 1 = A
constexpr uint16_t kPattern = 1;     // 11 bytes: the FCB form of the pattern
constexpr uint16_t kAttributes = 12;  // byte
constexpr uint16_t kNext = 13;       // word: the next entry
constexpr uint16_t kNumber = 15;     // dword: the layer's search number
}  // namespace search_state

// Live searches are forgotten oldest first beyond this many (a program that
// never finishes its searches must not make the layer grow).
constexpr size_t kLiveSearches = 64;

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory part of a resolved host path and its last component.
void split_path(const std::string& path, std::string& dir, std::string& last) {
  // The path must contain a slash. "/A/B.TXT" gives "/A" and "B.TXT"; for "/B.TXT" the part before
  // the slash would be empty, so "/" stands in.
  size_t slash = path.rfind('/');
  dir = slash == 0 ? "/" : path.substr(0, slash);
  last = path.substr(slash + 1);
}

// DOS error of a failing call on a directory: a missing one is "path not found".
uint16_t directory_error(int error) {
  return error == ENOENT ? dos_error::kPathNotFound : dos_error_from_errno(error);
}

bool drive_is_c(uint8_t drive_from_one) { return drive_from_one == 0 || drive_from_one == kDriveNumberC; }

}  // namespace

// Packs local time into the two DOS words. For 15 March 2024, 13:45:30 the time is 13 << 11 | 45
// << 5 | 15 = 0x6DAF and the date is 44 << 9 | 3 << 5 | 15 = 0x586F. Years outside 1980 to 2107
// are moved to the nearest end of that range.
void dos_time_from_host(int64_t seconds, uint16_t& time, uint16_t& date) {
  time_t t = time_t(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;  // 1 January 1980, the first DOS date
    return;
  }
  // The year field has 7 bits, so 80 + 127 = 207 (2107) is the last year it can hold. The stamp
  // becomes its final moment, 23:59:58, since 29 counts two-second steps.
  if (tm.tm_year > 207) {
    time = uint16_t((23 << 11) | (59 << 5) | 29);
    date = uint16_t((127 << 9) | (12 << 5) | 31);
    return;
  }
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Unpacks the two words as local time. Fields are not checked: mktime carries odd values over, so
// a date word of 0 (month 0, day 0 of 1980) becomes 30 November 1979.
int64_t host_time_from_dos(uint16_t time, uint16_t date) {
  struct tm tm {};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  // -1 lets mktime work out whether daylight saving applied on that date, which matches the local
  // time localtime_r gives on the way out.
  tm.tm_isdst = -1;
  return int64_t(mktime(&tm));
}

uint16_t Dos::make_directory(std::string_view name) {
  ResolvedName r;
  if (uint16_t e = impl_->resolve(name, r)) return e;
  if (r.device != DosDevice::kNone) return dos_error::kAccessDenied;
  if (::mkdir(r.host_path.c_str(), 0777) != 0) return errno == ENOENT ? dos_error::kPathNotFound : dos_error_from_errno(errno);
  return 0;
}

uint16_t Dos::remove_directory(std::string_view name) {
  ResolvedName r;
  if (uint16_t e = impl_->resolve(name, r)) return e;
  if (r.device != DosDevice::kNone) return dos_error::kAccessDenied;
  if (!is_directory(r.host_path)) return dos_error::kPathNotFound;
  // Tested before rmdir because the host would let a process remove its own current directory,
  // leaving cwd pointing at nothing.
  if (r.host_path == impl_->cwd) return dos_error::kRemoveCurrentDirectory;
  if (::rmdir(r.host_path.c_str()) != 0) return directory_error(errno);
  return 0;
}

uint16_t Dos::change_directory(std::string_view name) {
  ResolvedName r;
  if (uint16_t e = impl_->resolve(name, r)) return e;
  if (r.device != DosDevice::kNone || !is_directory(r.host_path)) return dos_error::kPathNotFound;
  // The host's own current directory follows, so that a child of execute
  // starts in it.
  if (::chdir(r.host_path.c_str()) != 0) return directory_error(errno);
  // Updated only after chdir has succeeded, so that cwd and the host's current directory still
  // agree after a failure.
  impl_->cwd = r.host_path;
  return 0;
}

uint16_t Dos::get_directory(uint8_t drive, std::string& path) {
  path.clear();
  if (!drive_is_c(drive)) return dos_error::kInvalidDrive;
  // Starts at 1 to drop the leading slash: "/src/demo" gives "SRC\DEMO", and the root gives an
  // empty string. Only ASCII letters are raised.
  for (size_t i = 1; i < impl_->cwd.size(); ++i) {
    char c = impl_->cwd[i];
    path.push_back(c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c);
  }
  return 0;
}

uint16_t Dos::select_drive(uint8_t drive) { return drive == kDriveC ? 0 : dos_error::kInvalidDrive; }

uint16_t Dos::free_space(uint8_t drive, uint16_t& sectors_per_cluster, uint16_t& free_clusters,
                         uint16_t& bytes_per_sector, uint16_t& total_clusters) {
  sectors_per_cluster = free_clusters = bytes_per_sector = total_clusters = 0;
  if (!drive_is_c(drive)) return dos_error::kInvalidDrive;
  struct statvfs fs;
  if (statvfs(impl_->cwd.c_str(), &fs) != 0) return dos_error_from_errno(errno);
  // 512-byte sectors; clusters as large as needed (up to 128 sectors) for
  // the disk to fit DOS's 16-bit cluster counts, the rest cut off.
  uint64_t total = uint64_t(fs.f_blocks) * fs.f_frsize, avail = uint64_t(fs.f_bavail) * fs.f_frsize;
  // Doubles until the count fits. For 1 GiB, 32 sectors still give 65536 clusters, one too many,
  // so the loop stops at 64 sectors with 32768 clusters.
  uint64_t cluster_sectors = 1;
  while (cluster_sectors < 128 && total / (512 * cluster_sectors) > 0xFFFF) cluster_sectors *= 2;
  uint64_t cluster = 512 * cluster_sectors;
  sectors_per_cluster = uint16_t(cluster_sectors);
  bytes_per_sector = 512;
  // At 128 sectors a cluster is 64 KB, so from 4 GiB upwards the count sticks at 65535.
  total_clusters = uint16_t(std::min<uint64_t>(total / cluster, 0xFFFF));
  free_clusters = uint16_t(std::min<uint64_t>(avail / cluster, total_clusters));
  return 0;
}

void Dos::set_transfer_area(uint16_t segment, uint16_t offset) {
  impl_->transfer_segment = segment;
  impl_->transfer_offset = offset;
}

uint16_t Dos::find_first(std::string_view pattern, uint16_t attributes) {
  size_t nul = pattern.find('\0');
  if (nul != std::string_view::npos) pattern = pattern.substr(0, nul);
  // "C:*.TXT" is cut to "*.TXT"; the current directory of C is then the starting point. Setting
  // bit 20h folds the letter to lower case.
  if (pattern.size() >= 2 && pattern[1] == ':') {
    char d = pattern[0] | 0x20;
    if (d != 'c') return dos_error::kInvalidDrive;
    pattern.remove_prefix(2);
  }
  size_t cut = pattern.find_last_of("\\/");
  std::string_view dir_part = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view name_part = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (name_part.empty()) return dos_error::kNoMoreFiles;

  std::string dir = impl_->cwd;
  if (!dir_part.empty()) {
    ResolvedName r;
    // "SUB\" becomes "SUB\.", a name that stands for the directory itself, which is what resolve
    // has to deliver here.
    std::string with_dot(dir_part);
    with_dot += '.';
    if (uint16_t e = impl_->resolve(with_dot, r)) return e;
    if (r.device != DosDevice::kNone || !is_directory(r.host_path)) return dos_error::kPathNotFound;
    dir = r.host_path;
  }

  char fcb[11];
  fcb_pattern(name_part, fcb);
  // Attribute 08h alone asks for the volume label, which the host has not.
  if ((attributes & 0xFF) == dos_attribute::kVolume) return dos_error::kNoMoreFiles;
  // The directory bit adds directories to the result; regular files are listed with or without it.
  bool directories = attributes & dos_attribute::kDirectory;

  Search search;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return directory_error(errno);
  while (dirent* e = readdir(d)) {
    std::string_view host_name = e->d_name;
    if ((host_name == "." || host_name == "..") && dir == "/") continue;
    char entry_fcb[11];
    // Host names for which fcb_form finds no 8.3 form are left out of the search.
    if (!fcb_form(host_name, entry_fcb) || !fcb_matches(fcb, entry_fcb)) continue;
    std::string full = dir + (dir == "/" ? "" : "/") + std::string(host_name);
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    uint8_t attribute = 0;
    if (S_ISDIR(st.st_mode)) {
      if (!directories) continue;
      attribute = dos_attribute::kDirectory;
    } else if (!S_ISREG(st.st_mode)) {
      continue;
    } else {
      attribute = dos_attribute::kArchive;
      if (!(st.st_mode & S_IWUSR)) attribute |= dos_attribute::kReadOnly;
    }
    SearchEntry entry;
    entry.attribute = attribute;
    dos_time_from_host(st.st_mtime, entry.time, entry.date);
    // The record's size field has 32 bits, so larger files show as 4 GiB less one byte.
    entry.size = S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
    // The 8.3 name in capitals, as DOS shows it.
    for (int i = 0; i < 8 && entry_fcb[i] != ' '; ++i) entry.name.push_back(entry_fcb[i]);
    if (entry_fcb[8] != ' ' && entry.name != "." && entry.name != "..") {
      entry.name.push_back('.');
      for (int i = 8; i < 11 && entry_fcb[i] != ' '; ++i) entry.name.push_back(entry_fcb[i]);
    }
    search.entries.push_back(std::move(entry));
  }
  closedir(d);
  // Two host names can fold to one DOS name; the first in byte order stays.
  std::stable_sort(search.entries.begin(), search.entries.end(),
                   [](const SearchEntry& a, const SearchEntry& b) { return a.name < b.name; });
  search.entries.erase(std::unique(search.entries.begin(), search.entries.end(),
                                   [](const SearchEntry& a, const SearchEntry& b) { return a.name == b.name; }),
                       search.entries.end());
  if (search.entries.empty()) return dos_error::kNoMoreFiles;

  uint32_t number = impl_->next_search++;
  while (impl_->searches.size() >= kLiveSearches) impl_->searches.erase(impl_->searches.begin());
  // Older lists were evicted before this insert, so at most 64 remain and the new one cannot be
  // the victim.
  impl_->searches[number] = std::move(search);
  Segment t = machine_.segment(impl_->transfer_segment);
  uint16_t at = impl_->transfer_offset;
  t.fill(at, 0, search_record::kLength);
  t.set_byte(uint16_t(at + search_state::kDrive), kDriveNumberC);
  for (int i = 0; i < 11; ++i) t.set_byte(uint16_t(at + search_state::kPattern + i), uint8_t(fcb[i]));
  t.set_byte(uint16_t(at + search_state::kAttributes), uint8_t(attributes));
  // Position 0 makes the find_next call below deliver the first entry and step the position to 1.
  t.set_word(uint16_t(at + search_state::kNext), 0);
  t.set_dword(uint16_t(at + search_state::kNumber), number);
  return find_next();
}

uint16_t Dos::find_next() {
  Segment t = machine_.segment(impl_->transfer_segment);
  uint16_t at = impl_->transfer_offset;
  uint32_t number = t.dword(uint16_t(at + search_state::kNumber));
  auto found = impl_->searches.find(number);
  if (found == impl_->searches.end()) return dos_error::kNoMoreFiles;
  uint16_t next = t.word(uint16_t(at + search_state::kNext));
  const std::vector<SearchEntry>& entries = found->second.entries;
  // The list is freed as soon as its end is reported; a further call ends in the branch above. The
  // comparison also guards the index, which comes from program memory.
  if (next >= entries.size()) {
    impl_->searches.erase(found);
    return dos_error::kNoMoreFiles;
  }
  const SearchEntry& e = entries[next];
  t.set_word(uint16_t(at + search_state::kNext), uint16_t(next + 1));
  t.set_byte(uint16_t(at + search_record::kAttribute), e.attribute);
  t.set_word(uint16_t(at + search_record::kTime), e.time);
  t.set_word(uint16_t(at + search_record::kDate), e.date);
  t.set_dword(uint16_t(at + search_record::kSize), e.size);
  // 13 bytes are 8 + 1 + 3 characters and the closing zero; clearing them first leaves nothing of
  // a longer previous name.
  t.fill(uint16_t(at + search_record::kName), 0, 13);
  for (size_t i = 0; i < e.name.size() && i < 12; ++i)
    t.set_byte(uint16_t(at + search_record::kName + i), uint8_t(e.name[i]));
  return 0;
}

uint16_t Dos::remove(std::string_view name) {
  ResolvedName r;
  if (uint16_t e = impl_->resolve(name, r)) return e;
  if (r.device != DosDevice::kNone) return dos_error::kAccessDenied;
  struct stat st;
  // lstat looks at a link itself, as unlink will remove the link and not its target.
  if (lstat(r.host_path.c_str(), &st) != 0) return dos_error_from_errno(errno);
  // The host permits deleting a write-protected file if the directory is writable; DOS refuses, so
  // the mode is tested here.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) return dos_error::kAccessDenied;
  if (::unlink(r.host_path.c_str()) != 0) return dos_error_from_errno(errno);
  return 0;
}

uint16_t Dos::rename(std::string_view from, std::string_view to) {
  ResolvedName a, b;
  if (uint16_t e = impl_->resolve(from, a)) return e;
  if (uint16_t e = impl_->resolve(to, b)) return e;
  if (a.device != DosDevice::kNone || b.device != DosDevice::kNone) return dos_error::kAccessDenied;
  struct stat st;
  if (lstat(a.host_path.c_str(), &st) != 0) return dos_error_from_errno(errno);
  // The target must not exist; a name that only differs in letter case from
  // the source is the source itself.
  if (lstat(b.host_path.c_str(), &st) == 0 && a.host_path != b.host_path) {
    std::string a_dir, a_last, b_dir, b_last;
    split_path(a.host_path, a_dir, a_last);
    split_path(b.host_path, b_dir, b_last);
    // Lets "/w/a.txt" become "/w/A.TXT": same directory, and names equal by DOS rules. Other
    // existing targets are refused because the host's rename would replace them silently.
    if (a_dir != b_dir || !dos_names_equal(a_last, b_last)) return dos_error::kAccessDenied;
  }
  if (::rename(a.host_path.c_str(), b.host_path.c_str()) != 0) return dos_error_from_errno(errno);
  return 0;
}

uint16_t Dos::get_file_time(uint16_t handle, uint16_t& time, uint16_t& date) {
  time = date = 0;
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (s->kind != HandleSlot::Kind::kFile) return dos_error::kInvalidFunction;
  struct stat st;
  if (fstat(s->fd, &st) != 0) return dos_error_from_errno(errno);
  dos_time_from_host(st.st_mtime, time, date);
  return 0;
}

uint16_t Dos::set_file_time(uint16_t handle, uint16_t time, uint16_t date) {
  HandleSlot* s = impl_->slot(handle);
  if (!s) return dos_error::kInvalidHandle;
  if (s->kind != HandleSlot::Kind::kFile) return dos_error::kInvalidFunction;
  struct timespec times[2];
  // UTIME_OMIT leaves the access time as it was; only the modification time is set.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(host_time_from_dos(time, date));
  times[1].tv_nsec = 0;
  if (futimens(s->fd, times) != 0) return dos_error_from_errno(errno);
  return 0;
}

}  // namespace quelm
