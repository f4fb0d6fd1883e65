/*
 * Hands out the inputs of a batch one at a time, first the names held in memory, then the entries
 * of a list split at newlines or NULs. The constructor ends up with a seekable descriptor, because
 * Rewind restarts the list by seeking. Next and FillBuffer share one buffer, where FStart to FEnd
 * marks the bytes read but not yet handed out: Next takes entries off the front, and FillBuffer is
 * called when no separator is left in that range.
 */
#include "cli/trel_cli_inputs.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/trel_cli_args.h"

namespace trel::cli {

namespace {

constexpr size_t kBufferSize = 1 << 16;

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    // write may accept only part of the data, hence the loop; a result of 0 counts as failure, so
    // the loop cannot spin without progress.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// A copy of what source holds, in a temporary file that no other process can name.
int SpoolToTemporary(int source, std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/trel-list-XXXXXX";
  int copy = mkostemp(pattern.data(), O_CLOEXEC);
  if (copy < 0) {
    error = "cannot make a temporary copy: " + std::string(std::strerror(errno));
    return -1;
  }
  // mkostemp has put the real name into pattern. The data lives on until the descriptor is closed,
  // so no exit path has a file to delete.
  unlink(pattern.c_str());
  std::vector<char> block(kBufferSize);
  for (;;) {
    ssize_t got = read(source, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return copy;
    if (got < 0 || !WriteAll(copy, block.data(), static_cast<size_t>(got))) {
      // The reason is saved before close, which may change errno.
      error = std::strerror(errno);
      close(copy);
      return -1;
    }
  }
}

}  // namespace

TInputList::TInputList(std::vector<std::string> named, const std::string& listFile,
                       bool nulSeparated)
    : FNamed(std::move(named)),
      FListName(listFile == "-" ? "standard input" : listFile),
      FSeparator(nulSeparated ? '\0' : '\n') {
  if (listFile.empty()) return;
  int source = listFile == "-" ? STDIN_FILENO : open(listFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) Fail(std::strerror(errno));
  if (source != STDIN_FILENO && lseek(source, 0, SEEK_CUR) >= 0) {
    FList = source;
  } else {
    std::string error;
    FList = SpoolToTemporary(source, error);
    if (source != STDIN_FILENO) close(source);
    if (FList < 0) Fail(error);
  }
  FBuffer.resize(kBufferSize);
  Rewind();
}

TInputList::~TInputList() {
  if (FList >= 0) close(FList);
}

void TInputList::Fail(const std::string& why) const {
  throw EUsage("--files-from: " + FListName + ": " + why);
}

void TInputList::Rewind() {
  FNextNamed = 0;
  FStart = FEnd = 0;
  FAtEnd = FList < 0;
  if (FList >= 0 && lseek(FList, 0, SEEK_SET) < 0) Fail(std::strerror(errno));
}

// Moves what is left to the front and reads more behind it; false at the end of the list.
bool TInputList::FillBuffer() {
  if (FAtEnd) return false;
  std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
  FEnd -= FStart;
  FStart = 0;
  // Next asks for more only when no separator is buffered, so a buffer still full after the move
  // holds 65536 bytes of a single name.
  if (FEnd == FBuffer.size()) Fail("a name is longer than " + std::to_string(PATH_MAX) + " bytes");
  for (;;) {
    ssize_t got = read(FList, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(std::strerror(errno));
    FAtEnd = got == 0;
    FEnd += static_cast<size_t>(got);
    return got > 0;
  }
}

bool TInputList::Next(std::string& name) {
  if (FNextNamed < FNamed.size()) {
    name = FNamed[FNextNamed++];
    return true;
  }
  if (FList < 0) return false;
  for (;;) {
    const char* begin = FBuffer.data() + FStart;
    const auto* end = static_cast<const char*>(std::memchr(begin, FSeparator, FEnd - FStart));
    if (end) {
      name.assign(begin, end);
      FStart += name.size() + 1;
    } else if (FillBuffer()) {
      // The search starts over because FillBuffer has moved the bytes, which leaves begin out of
      // date.
      continue;
    } else if (FStart == FEnd) {
      return false;
    } else {
      // The last name may lack its separator.
      name.assign(FBuffer.data() + FStart, FBuffer.data() + FEnd);
      FStart = FEnd;
    }
    if (name.size() > PATH_MAX)
      Fail("a name is longer than " + std::to_string(PATH_MAX) + " bytes");
    if (!name.empty()) return true;
  }
}

}  // namespace trel::cli
