// Peak memory of a piece of work and files padded far beyond their contents, for tests
// that readers take what the image needs and not what the file holds.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace trel::testing {

// The process's peak resident memory in bytes, from /proc; -1 when unknown.
inline int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) != 0) continue;
    std::istringstream fields(line.substr(6));
    int64_t kilobytes = -1;
    fields >> kilobytes;
    return kilobytes < 0 ? -1 : kilobytes * 1024;
  }
  return -1;
}

// The process's resident memory now, in bytes, from /proc; -1 when unknown.
inline int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = -1, resident = -1;
  if (!(statm >> pages >> resident)) return -1;
  return resident * sysconf(_SC_PAGESIZE);
}

// How far the peak resident memory rises while work runs; -1 when the system cannot
// reset the peak first (then the test cannot tell).
inline int64_t PeakMemoryOf(const std::function<void()>& work) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;
  }
  const int64_t before = PeakResidentBytes();
  work();
  const int64_t after = PeakResidentBytes();
  return before < 0 || after < 0 ? -1 : after - before;
}

// Writes bytes and extends the file to size with a hole, so that it takes no disk
// space; false when the file system cannot.
inline bool WritePaddedFile(const std::string& path, const std::vector<uint8_t>& bytes,
                            int64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool padded = written && ::ftruncate(fd, size) == 0;
  return ::close(fd) == 0 && padded;
}

}  // namespace trel::testing
