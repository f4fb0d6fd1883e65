#include "cli/trel_cli_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <vector>

#include "formats/trel_files.h"
#include "platform/sysutils.h"

namespace trel::cli {

namespace {

// The temporary file being written, for the signal handler (no allocation there).
char gPendingTemp[4096] = {};

void OnSignal(int signal) {
  if (gPendingTemp[0] != '\0') unlink(gPendingTemp);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string ErrnoText() {
  return std::strerror(errno);
}

// Folder part of path ("." when there is none), for the temporary file.
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Owns the temporary file until it is renamed into place.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) {
    std::string ext = ExtractFileExt(target);
    // The temporary keeps the output's extension, by which the dispatcher chooses.
    std::string pattern = FolderOf(target) + "/." + BaseOf(target) + ".XXXXXX" + ext;
    if (pattern.size() >= sizeof(gPendingTemp)) throw EFileFailed("output path is too long");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemps(name.data(), static_cast<int>(ext.size()));
    if (fd < 0) throw EFileFailed("cannot create a file next to the output: " + ErrnoText());
    FPath = name.data();
    std::memcpy(gPendingTemp, FPath.c_str(), FPath.size() + 1);
    struct stat existing {};
    mode_t mode = stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : CreationMode();
    fchmod(fd, mode);
    close(fd);
  }
  ~TTempFile() {
    if (!FPath.empty()) unlink(FPath.c_str());
    gPendingTemp[0] = '\0';
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  const std::string& Path() const { return FPath; }
  // The data reaches the disk before the name does, so a crash after the rename cannot
  // leave an empty output in place of the old one.
  void Sync() const {
    int fd = open(FPath.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) {
      if (fd >= 0) close(fd);
      throw EFileFailed("cannot flush the output to disk: " + ErrnoText());
    }
    close(fd);
  }
  void RenameTo(const std::string& target) {
    if (rename(FPath.c_str(), target.c_str()) != 0)
      throw EFileFailed("cannot rename the output into place: " + ErrnoText());
    FPath.clear();
    gPendingTemp[0] = '\0';
  }

 private:
  std::string FPath;
};

}  // namespace

std::string LowerExtension(const std::string& path) {
  return LowerCase(ExtractFileExt(BaseOf(path)));
}

bool IsReadableExtension(const std::string& ext) {
  static const std::array<const char*, 8> kRead = {".bmp", ".jpg", ".pcx", ".tga",
                                                   ".wmf", ".pcd", ".tif", ".png"};
  for (const char* known : kRead)
    if (ext == known) return true;
  return false;
}

bool IsWritableExtension(const std::string& ext) {
  static const std::array<const char*, 7> kWrite = {".bmp", ".jpg", ".jpeg", ".pcx",
                                                    ".png", ".tif", ".tga"};
  for (const char* known : kWrite)
    if (ext == known) return true;
  return false;
}

void LoadImage(const std::string& path, TBitmap& bitmap) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) throw EFileFailed("cannot open: " + ErrnoText());
  if (!S_ISREG(info.st_mode)) throw EFileFailed("not a regular file");
  if (access(path.c_str(), R_OK) != 0) throw EFileFailed("cannot open: " + ErrnoText());
  std::string ext = LowerExtension(path);
  if (!IsReadableExtension(ext))
    throw EFileFailed("cannot read images of type '" + (ext.empty() ? path : ext) + "'");
  LoadAnyImageToBMP(bitmap, path, false, 0, 0);
  if (bitmap.Empty()) throw EFileFailed("no image could be read from the file");
}

void SaveImageAtomic(TBitmap& bitmap, const std::string& path) {
  std::string ext = LowerExtension(path);
  if (!IsWritableExtension(ext))
    throw EFileFailed("cannot write images of type '" + (ext.empty() ? path : ext) + "'");
  TTempFile temp(path);
  SaveBMPToAnyFile(bitmap, temp.Path(), 0, 0);
  struct stat info {};
  if (stat(temp.Path().c_str(), &info) != 0 || info.st_size == 0)
    throw EFileFailed("nothing was written (is the " + ext + " codec built in?)");
  temp.Sync();
  temp.RenameTo(path);
}

void InstallCleanupHandlers() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    // A signal the caller ignores stays ignored (nohup; an ignored SIGXFSZ turns a file
    // size limit into a write error, which is reported like any other).
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal, OnSignal);
  }
}

}  // namespace trel::cli
