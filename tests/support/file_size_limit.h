// A file size limit for the lifetime of the object, with SIGXFSZ ignored: writes past the
// limit then fail with EFBIG as a full disk makes them fail, without killing the test.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace trel::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FPrevious);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FPrevious;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FPrevious);
    std::signal(SIGXFSZ, FOldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit FPrevious{};
  void (*FOldHandler)(int) = nullptr;
};

}  // namespace trel::testing
