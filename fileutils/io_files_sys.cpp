// The file-system services the file utilities are written against, on POSIX: wildcard
// masks, attributes, packed and 64-bit file times, directory searches and deletion.
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <vector>

#include <trel/fileutils/io_files.h>
#include <trel/platform/sysutils.h>

namespace trel {
namespace io_sys {
namespace {

// Folds ASCII letters only. Bytes of a multi-byte UTF-8 character compare exactly, and each of
// them takes a '?' of its own in a mask.
unsigned char Fold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// '*' and '?' against the whole name, letter case ignored; backtracks only to the last
// star, so the cost stays proportional to name length times mask length.
bool Glob(const std::string& name, const std::string& mask) {
  // starM is the mask position of the last star passed, npos before the first; starN is where the
  // name text after that star's share begins. For "abab" against "*ab", the first "ab" uses up the
  // mask with name left over, so the star grows to one and then two characters and the second "ab"
  // matches.
  size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || Fold(static_cast<unsigned char>(mask[m])) ==
                                      Fold(static_cast<unsigned char>(name[n])))) {
      ++m;
      ++n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // The name is used up here; anything but trailing stars left in the mask means no match.
  return m == mask.size();
}

// The type and write bit come from st, the hidden flag from the name, so callers pass the last
// component, not a path.
int32_t AttrOf(const struct stat& st, const std::string& name) {
  int32_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= faDirectory;
  else if (S_ISREG(st.st_mode))
    attr |= faArchive;
  else
    attr |= faSysFile;
  // This looks at the owner's write bit, not at whether the current user may write.
  if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
  return attr;
}

// Last component of a name, ignoring one trailing delimiter.
std::string LastComponent(const std::string& name) {
  std::string s = name;
  // The size test keeps "/" itself from becoming an empty name.
  if (s.size() > 1 && s.back() == PathDelim) s.pop_back();
  return ExtractFileName(s);
}

// Closes the stream on every return path. Don't copy one: each copy would close the same stream.
struct TDir {
  DIR* dir;
  ~TDir() {
    if (dir) closedir(dir);
  }
};

// The birth time where the file system keeps one, else the change time.
TFileTime CreationTime(int dirFd, const std::string& name, const struct stat& st) {
  struct statx sx;
  // statx can succeed without supplying a birth time, so the returned mask has to be tested as
  // well.
  if (statx(dirFd, name.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0 &&
      (sx.stx_mask & STATX_BTIME))
    return UnixToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  return UnixToFileTime(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

TSearchRec MakeSearchRec(const std::string& name, const struct stat& st, TFileTime created) {
  TSearchRec rec;
  rec.Attr = AttrOf(st, name);
  rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  struct tm local;
  time_t mtime = st.st_mtim.tv_sec;
  // Stays 0 when the local time can't be worked out, the same value DateTimeToFileDate gives for a
  // year it can't pack.
  rec.Time = 0;
  if (localtime_r(&mtime, &local))
    rec.Time =
        DateTimeToFileDate(EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                          local.tm_hour, local.tm_min, local.tm_sec, 0));
  rec.Name = name;
  rec.ExcludeAttr = 0;
  TWin32FindData& fd = rec.FindData;
  fd.dwFileAttributes = static_cast<uint32_t>(rec.Attr);
  fd.ftCreationTime = created;
  fd.ftLastAccessTime = UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  fd.ftLastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  auto size = static_cast<uint64_t>(rec.Size);
  // The size is split into 32-bit halves: 5368709120 bytes give high 1 and low 1073741824.
  fd.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  fd.nFileSizeLow = static_cast<uint32_t>(size);
  fd.cFileName = name;
  return rec;
}

// Sorted names of a directory's entries matching the mask.
std::vector<std::string> MatchingNames(DIR* dir, const std::string& mask) {
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (MatchesMask(e->d_name, mask)) names.emplace_back(e->d_name);
  }
  // readdir promises no order. The sort is by byte value, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask.empty()) return false;
  if (Glob(name, mask)) return true;
  // "name.*" also matches "name", so "*.*" matches names without an extension.
  return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
         Glob(name, mask.substr(0, mask.size() - 2));
}

int32_t FileGetAttr(const std::string& name) {
  struct stat st;
  if (name.empty()) return -1;
  // stat follows a link to its target. The lstat fallback lets a dangling link still count as
  // existing, reported as faSysFile, instead of giving -1.
  if (stat(name.c_str(), &st) != 0 && lstat(name.c_str(), &st) != 0) return -1;
  return AttrOf(st, LastComponent(name));
}

bool FileSetAttr(const std::string& name, int32_t attr) {
  struct stat st;
  // A link is refused because chmod would change its target instead.
  if (name.empty() || lstat(name.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  mode_t mode = st.st_mode & 07777;
  // Of attr, only faReadOnly has an effect. Setting it drops all three write bits, clearing it
  // gives back the owner's alone: 0664 becomes 0444 and then 0644.
  mode = (attr & faReadOnly) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  // A mode that is already right counts as success without calling chmod, which could fail for a
  // user who doesn't own the file.
  return mode == (st.st_mode & 07777) || chmod(name.c_str(), mode) == 0;
}

std::vector<TSearchRec> FindFiles(const std::string& pattern, int32_t attr) {
  std::vector<TSearchRec> found;
  std::string dirName = ExtractFilePath(pattern);
  std::string mask = ExtractFileName(pattern);
  TDir dir{opendir(dirName.empty() ? "." : dirName.c_str())};
  if (!dir.dir) return found;
  // Entries with one of these four attributes are left out unless attr asks for it. Read-only and
  // archive entries are not filtered, whatever attr says.
  int32_t exclude = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  int fd = dirfd(dir.dir);
  for (const std::string& name : MatchingNames(dir.dir, mask)) {
    struct stat st;
    // Takes the link's target first and the link itself if that fails. An entry deleted since the
    // listing fails both and is skipped.
    if (fstatat(fd, name.c_str(), &st, 0) != 0 &&
        fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (AttrOf(st, name) & exclude) continue;
    found.push_back(MakeSearchRec(name, st, CreationTime(fd, name, st)));
  }
  return found;
}

std::vector<std::string> FindSubdirectories(const std::string& directory) {
  std::vector<std::string> names;
  TDir dir{opendir(directory.empty() ? "." : directory.c_str())};
  if (!dir.dir) return names;
  int fd = dirfd(dir.dir);
  while (struct dirent* e = readdir(dir.dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems don't report the entry type, so it is looked up. Not following links here
    // agrees with d_type, which reports a link as a link.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ExpandFileName(const std::string& name) {
  // An empty name comes back empty, not as the current directory; callers that want that pass ".".
  if (name.empty() || name[0] == PathDelim) return name;
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return name;
    buf.resize(buf.size() * 2);
  }
  std::string cwd = buf.data();
  if (cwd.back() != PathDelim) cwd += PathDelim;
  // The lower bound of 1 keeps "/" whole when the root is the current directory. Other names are
  // simply appended, so ".." parts remain.
  return name == "." ? cwd.substr(0, std::max<size_t>(1, cwd.size() - 1)) : cwd + name;
}

// ---- Times ----

namespace {

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, era
  // 4, year 369 of the era, day 306: 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;  // days since 1970-01-01
}

bool IsLeap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

constexpr int64_t kDateTimeEpochFromUnix = 25569;     // 1899-12-30 .. 1970-01-01
constexpr int64_t kFileTimeUnixOffset = 11644473600;  // 1601-01-01 .. 1970-01-01, seconds

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  double days = static_cast<double>(DaysFromCivil(year, month, day) + kDateTimeEpochFromUnix);
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
  // Before the epoch the time of day still counts away from the date's whole number.
  return days < 0 ? days - time : days + time;
}

int32_t DateTimeToFileDate(TDateTime value) {
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  auto days = static_cast<int64_t>(whole) - kDateTimeEpochFromUnix;
  // Civil date from days since 1970-01-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int64_t y = yoe + era * 400 + (m <= 2);
  // The year has seven bits counted from 1980, hence the limits; 0 reports a date that doesn't
  // fit.
  if (y < 1980 || y > 2107) return 0;
  // The small addition keeps a time stored just under a whole second from losing that second. The
  // cap below then stops it from reaching 24:00:00.
  auto secs = static_cast<int64_t>(std::floor(frac * 86400.0 + 1e-6));
  secs = std::min<int64_t>(secs, 86399);
  // 2024-03-15 13:45:31 packs as date 44, 3, 15 (22639) and time 13, 45, 15 (28079), so it reads
  // back with 30 seconds. From 2044 on the top bit is set and the result is negative.
  auto date = static_cast<uint32_t>(((y - 1980) << 9) | (m << 5) | d);
  auto time =
      static_cast<uint32_t>(((secs / 3600) << 11) | (((secs / 60) % 60) << 5) | ((secs % 60) / 2));
  return static_cast<int32_t>((date << 16) | time);
}

TDateTime FileDateToDateTime(int32_t fileDate) {
  // Unsigned, so that the shift for the year doesn't drag in the sign of dates from 2044 on.
  auto v = static_cast<uint32_t>(fileDate);
  int year = static_cast<int>(v >> 25) + 1980;
  int month = static_cast<int>((v >> 21) & 15);
  int day = static_cast<int>((v >> 16) & 31);
  int hour = static_cast<int>((v >> 11) & 31);
  int minute = static_cast<int>((v >> 5) & 63);
  int second = static_cast<int>(v & 31) * 2;
  // The bit fields can hold values no date has, such as month 0 or second 62. The month is tested
  // before DaysInMonth uses it. A packed 0 ends here as -1.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return -1;
  return EncodeDateTime(year, month, day, hour, minute, second, 0);
}

TFileTime UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
  int64_t ticks = (seconds + kFileTimeUnixOffset) * 10000000 + nanoseconds / 100;
  // Times before 1601 become 0 instead of wrapping round to a huge unsigned value.
  auto t = static_cast<uint64_t>(std::max<int64_t>(ticks, 0));
  return {static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32)};
}

TDateTime FileTimeToLocalDateTime(const TFileTime& time) {
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  auto ms = static_cast<int64_t>(ticks / 10000);
  int64_t unixMs = ms - kFileTimeUnixOffset * 1000;
  // Rounds down before 1970 too, so milli stays within 0 to 999: -1500 ms gives -2 seconds and 500
  // ms.
  int64_t secs = unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
  auto milli = static_cast<int>(unixMs - secs * 1000);
  time_t t = static_cast<time_t>(secs);
  struct tm local;
  if (!localtime_r(&t, &local)) return -1;
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec, milli);
}

// ---- Delete ----

bool DeleteFileDirect(const std::string& name) {
  struct stat st;
  if (name.empty() || lstat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // unlink checks the folder's permissions, not the file's, so a read-only file has to be refused
  // here. ExtDeleteFile makes it writable first, once the user agrees.
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return false;
  return unlink(name.c_str()) == 0;
}

}  // namespace io_sys

const int32_t Attributes[7] = {faReadOnly,  faHidden,  faSysFile, faVolumeID,
                               faDirectory, faArchive, 0};

bool DeleteToRecycleBin(const std::string& name) {
  if (name.empty()) return false;
  GFile* file = g_file_new_for_path(name.c_str());
  GError* error = nullptr;
  // When trashing fails, for instance where the file system has no trash, the result is false;
  // there is no fallback to a permanent delete.
  bool ok = g_file_trash(file, nullptr, &error);
  if (error) g_error_free(error);
  g_object_unref(file);
  return ok;
}

}  // namespace trel
