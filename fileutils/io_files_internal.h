// Descriptor-based primitives under the copies, moves and synchronisations. Names are
// resolved relative to an open folder, so that a folder somebody swaps for a symbolic
// link meanwhile is never followed, and every copy is written into a new temporary
// beside its destination, synced, closed and only then renamed into place.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace trel {
namespace io_sys {

// Owns one descriptor and closes it on every way out.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(other.Release()) {}
  TFd& operator=(TFd&& other) noexcept;
  ~TFd();
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  int Release();

 private:
  int FFd = -1;
};

// A folder relative to dirFd (AT_FDCWD: the current folder). With noFollow a symbolic
// link is refused (ELOOP) instead of followed. Invalid with errno set on failure.
TFd OpenFolderAt(int dirFd, const std::string& name, bool noFollow);

// Opens a file for reading without blocking, so that a FIFO or a device never hangs, and
// checks after opening that it is a regular file (st holds its status). Invalid when it
// cannot be opened or is not a regular file; with noFollow a symbolic link is refused.
TFd OpenRegularFileAt(int dirFd, const std::string& name, bool noFollow, struct stat& st);

enum class TCopyOutcome {
  Copied,
  Skipped,      // the source cannot be opened, is not a regular file or is the destination
  Kept,         // an entry of the destination's name existed when the copy was to go in
  ReadFailed,   // reading the source failed; the destination is untouched
  WriteFailed,  // creating, writing, syncing, closing or renaming the copy failed; the
                // destination is untouched and no temporary is left
};

struct TCopyResult {
  TCopyOutcome Outcome = TCopyOutcome::Copied;
  int Error = 0;  // errno of the failed step
};

// Copies the open source (contents, permission bits without set-id bits, times) into a
// new temporary in dirFd and renames it to name. With replace an existing entry of that
// name is replaced; without, it is kept (checked at the moment of the rename).
TCopyResult CopyFileAt(int sourceFd, const struct stat& st, int dirFd, const std::string& name,
                       bool replace);

// The same from a source name (links followed) to a destination name.
TCopyResult CopyFileTo(const std::string& source, const std::string& destination, bool replace);

// The parts of a ";"-separated search mask, empty parts left out.
std::vector<std::string> MaskParts(const std::string& mask);

}  // namespace io_sys
}  // namespace trel
