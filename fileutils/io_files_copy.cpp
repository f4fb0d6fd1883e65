// Copying and moving files. A copy is written into a new temporary beside its
// destination, every write, the sync and the close checked, and renamed into place only
// when complete; a move across file systems keeps the old destination until the source
// is gone, and puts it back when the source cannot be removed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include <trel/fileutils/io_files.h>
#include <trel/fileutils/io_files_internal.h>
#include <trel/platform/sysutils.h>

namespace trel {
namespace io_sys {

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) {
    if (FFd >= 0) close(FFd);
    FFd = other.Release();
  }
  return *this;
}

TFd::~TFd() {
  if (FFd >= 0) close(FFd);
}

int TFd::Release() {
  int fd = FFd;
  FFd = -1;
  return fd;
}

TFd OpenFolderAt(int dirFd, const std::string& name, bool noFollow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  return TFd(openat(dirFd, name.c_str(), flags));
}

TFd OpenRegularFileAt(int dirFd, const std::string& name, bool noFollow, struct stat& st) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  TFd fd(openat(dirFd, name.c_str(), flags));
  if (!fd.Valid()) return fd;
  // Checked on the open descriptor: a name checked before opening can change meanwhile.
  if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TFd();
  return fd;
}

namespace {

// A hidden name beside name that no other file is likely to have.
std::string TemporaryName(const std::string& name) {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    static std::atomic<uint64_t> counter{0};
    random = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<uint64_t>(getpid()) << 40) ^ ++counter;
  }
  char suffix[20];
  snprintf(suffix, sizeof suffix, ".%012llx",
           static_cast<unsigned long long>(random & 0xFFFFFFFFFFFFull));
  // Cut so that the name fits in a folder entry whatever the destination's length.
  return "." + name.substr(0, 200) + suffix;
}

// 0 or the errno of the rename; EEXIST when the new name exists.
int RenameNoReplaceAt(int dirFd, const std::string& from, const std::string& to) {
  if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link cannot replace anything either.
  if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return errno;
  unlinkat(dirFd, from.c_str(), 0);
  return 0;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

TCopyResult Failed(TCopyOutcome outcome, int error) {
  return {outcome, error};
}

TCopyResult CopyContents(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(TCopyOutcome::ReadFailed, errno);
    }
    if (int error = WriteAll(to, buffer.data(), static_cast<size_t>(got)))
      return Failed(TCopyOutcome::WriteFailed, error);
  }
}

// A new file beside a destination, created with O_EXCL|O_NOFOLLOW so that nothing planted
// under its name is opened, and removed again unless it was renamed into place.
class TTemporary {
 public:
  TTemporary(int dirFd, const std::string& name) : FDir(dirFd) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 100 && !FFd.Valid(); ++attempt) {
      FName = TemporaryName(name);
      FFd = TFd(openat(dirFd, FName.c_str(), flags, 0600));
      FError = FFd.Valid() ? 0 : errno;
      if (FError != EEXIST) break;
    }
    FOnDisk = FFd.Valid();
  }
  ~TTemporary() {
    if (FOnDisk) unlinkat(FDir, FName.c_str(), 0);
  }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  int Error() const { return FError; }
  int Fd() const { return FFd.Get(); }

  // 0 or the errno of the failing sync or close: both can report a write that failed.
  int Finish() {
    if (fsync(FFd.Get()) != 0) return errno;
    if (close(FFd.Release()) != 0 && errno != EINTR) return errno;
    return 0;
  }

  // 0 or the errno of the rename; without replace EEXIST when the name is taken.
  int PutInPlace(const std::string& name, bool replace) {
    int error = replace ? (renameat(FDir, FName.c_str(), FDir, name.c_str()) == 0 ? 0 : errno)
                        : RenameNoReplaceAt(FDir, FName, name);
    if (error == 0) FOnDisk = false;
    return error;
  }

 private:
  int FDir;
  std::string FName;
  TFd FFd;
  int FError = 0;
  bool FOnDisk = false;
};

// Contents, permission bits and times into the temporary, which is then synced and closed.
TCopyResult WriteCopy(int sourceFd, const struct stat& st, TTemporary& temp) {
  TCopyResult copied = CopyContents(sourceFd, temp.Fd());
  if (copied.Outcome != TCopyOutcome::Copied) return copied;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set-id bits never go with a copy.
  if (fchmod(temp.Fd(), st.st_mode & 0777) != 0 || futimens(temp.Fd(), times) != 0)
    return Failed(TCopyOutcome::WriteFailed, errno);
  if (int error = temp.Finish()) return Failed(TCopyOutcome::WriteFailed, error);
  return {};
}

// The folder of a path, opened, and the path's last component.
struct TPlace {
  TFd Folder;
  std::string Name;
};

TPlace OpenPlace(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  return {OpenFolderAt(AT_FDCWD, folder.empty() ? "." : folder, false), ExtractFileName(path)};
}

bool EntryExists(const TPlace& place) {
  struct stat st;
  return fstatat(place.Folder.Get(), place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsSameFile(const struct stat& a, const TPlace& place) {
  struct stat b;
  return fstatat(place.Folder.Get(), place.Name.c_str(), &b, 0) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

TCopyResult CopyFileAt(int sourceFd, const struct stat& st, int dirFd, const std::string& name,
                       bool replace) {
  TTemporary temp(dirFd, name);
  if (temp.Error() != 0) return Failed(TCopyOutcome::WriteFailed, temp.Error());
  TCopyResult written = WriteCopy(sourceFd, st, temp);
  if (written.Outcome != TCopyOutcome::Copied) return written;
  int error = temp.PutInPlace(name, replace);
  if (error == 0) return {};
  return Failed(!replace && error == EEXIST ? TCopyOutcome::Kept : TCopyOutcome::WriteFailed,
                error);
}

TCopyResult CopyFileTo(const std::string& source, const std::string& destination, bool replace) {
  struct stat st;
  TFd in = OpenRegularFileAt(AT_FDCWD, source, false, st);
  if (!in.Valid()) return Failed(TCopyOutcome::Skipped, errno);
  TPlace to = OpenPlace(destination);
  if (!to.Folder.Valid()) return Failed(TCopyOutcome::WriteFailed, errno);
  if (to.Name.empty()) return Failed(TCopyOutcome::WriteFailed, EISDIR);
  // Checked first so that an existing file costs no copy; the rename checks again.
  if (!replace && EntryExists(to)) return Failed(TCopyOutcome::Kept, EEXIST);
  if (IsSameFile(st, to)) return Failed(TCopyOutcome::Skipped, 0);
  return CopyFileAt(in.Get(), st, to.Folder.Get(), to.Name, replace);
}

bool CopyFileReplace(const std::string& source, const std::string& destination, bool failIfExists) {
  return CopyFileTo(source, destination, !failIfExists).Outcome == TCopyOutcome::Copied;
}

namespace {

// The entry a move replaces, held under a hidden name until the move has completed.
class TOldEntry {
 public:
  TOldEntry(int dirFd, std::string name) : FDir(dirFd), FName(std::move(name)) {}
  TOldEntry(const TOldEntry&) = delete;
  TOldEntry& operator=(const TOldEntry&) = delete;

  // False when the entry cannot be held, or is a folder (a file never replaces one).
  bool Hold() {
    struct stat st;
    if (fstatat(FDir, FName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string backup = TemporaryName(FName);
      // A second link keeps the old file under its name all along; file systems without
      // hard links move it aside instead.
      int error = linkat(FDir, FName.c_str(), FDir, backup.c_str(), 0) == 0 ? 0 : errno;
      if (error != 0 && error != EEXIST) error = RenameNoReplaceAt(FDir, FName, backup);
      if (error == 0) {
        FBackup = backup;
        return true;
      }
      if (error != EEXIST) return false;
    }
    return false;
  }
  bool Held() const { return !FBackup.empty(); }

  // The old entry back under its name. Should even that fail, it stays under the hidden
  // name: nothing is deleted that was not put back.
  void PutBack() {
    if (!Held()) return;
    // Two links of one file: the rename does nothing and the extra link goes.
    if (renameat(FDir, FBackup.c_str(), FDir, FName.c_str()) == 0)
      unlinkat(FDir, FBackup.c_str(), 0);
    FBackup.clear();
  }
  void Drop() {
    if (Held()) unlinkat(FDir, FBackup.c_str(), 0);
    FBackup.clear();
  }

 private:
  int FDir;
  std::string FName;
  std::string FBackup;
};

// Across file systems: copy, put in place, then remove the source. When the source
// cannot be removed the destination is made what it was before.
bool MoveByCopy(const std::string& source, const std::string& destination, bool replace) {
  struct stat st;
  TFd in = OpenRegularFileAt(AT_FDCWD, source, true, st);
  TPlace to = OpenPlace(destination);
  if (!in.Valid() || !to.Folder.Valid() || to.Name.empty()) return false;
  TTemporary temp(to.Folder.Get(), to.Name);
  if (temp.Error() != 0 || WriteCopy(in.Get(), st, temp).Outcome != TCopyOutcome::Copied)
    return false;
  TOldEntry old(to.Folder.Get(), to.Name);
  if (replace && !old.Hold()) return false;
  if (temp.PutInPlace(to.Name, replace) != 0) {
    old.PutBack();
    return false;
  }
  if (unlink(source.c_str()) == 0) {
    old.Drop();
    return true;
  }
  if (old.Held())
    old.PutBack();
  else
    unlinkat(to.Folder.Get(), to.Name.c_str(), 0);  // the copy; nothing was there before
  return false;
}

}  // namespace

bool MoveFileNoReplace(const std::string& source, const std::string& destination) {
  struct stat st;
  if (source.empty() || destination.empty() || lstat(source.c_str(), &st) != 0) return false;
  int error = RenameNoReplaceAt(AT_FDCWD, source, destination);
  if (error == 0) return true;
  return error == EXDEV && MoveByCopy(source, destination, false);
}

bool MoveFileReplace(const std::string& source, const std::string& destination) {
  struct stat st;
  if (source.empty() || destination.empty() || lstat(source.c_str(), &st) != 0) return false;
  if (rename(source.c_str(), destination.c_str()) == 0) return true;
  return errno == EXDEV && MoveByCopy(source, destination, true);
}

}  // namespace io_sys
}  // namespace trel
