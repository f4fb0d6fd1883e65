#include "cli/trel_cli_stale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "cli/trel_cli_io.h"

namespace trel::cli {

namespace {

constexpr size_t kRandomLetters = 6;
// File times come from a clock that may lag the precise one by a tick: a file written
// just after the run began can look this much older.
constexpr long kClockTickNanoseconds = 50'000'000;

bool OlderThan(const timespec& written, const timespec& start) {
  timespec limit = start;
  limit.tv_nsec -= kClockTickNanoseconds;
  if (limit.tv_nsec < 0) {
    limit.tv_nsec += 1'000'000'000;
    --limit.tv_sec;
  }
  return written.tv_sec < limit.tv_sec ||
         (written.tv_sec == limit.tv_sec && written.tv_nsec < limit.tv_nsec);
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
  if (name.size() < 3 + kRandomLetters || name[0] != '.') return false;
  size_t dot = name.size() - kRandomLetters - 1;
  if (name[dot] != '.') return false;
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return IsWritableExtension(LowerExtension(name.substr(1, dot - 1)));
}

size_t RemoveStaleTemporaries(const std::set<std::string>& folders, const timespec& runStart) {
  size_t removed = 0;
  for (const std::string& folder : folders) {
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) continue;  // not made yet: nothing to clean
    int descriptor = dirfd(listing);
    while (dirent* entry = readdir(listing)) {
      if (!IsTemporaryName(entry->d_name)) continue;
      struct stat info {};
      if (fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(info.st_mode) || !OlderThan(info.st_mtim, runStart)) continue;
      if (unlinkat(descriptor, entry->d_name, 0) == 0) ++removed;
    }
    closedir(listing);
  }
  return removed;
}

}  // namespace trel::cli
