// Shared set-up of the fuzz targets: small size limits so that a hostile header cannot
// make a target run out of memory, and the error switch on.
#pragma once

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/trel_errors.h"
#include "platform/classes.h"
#include "platform/graphics.h"

namespace trel::fuzz {

inline void Prepare() {
  SetMaxBitmapPixels(int64_t{1} << 22);
  TRELRaiseErrors = true;
  TRELFileErrorList.Clear();
}

inline TMemoryStream StreamOf(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  return stream;
}

// Readers that take a file name get the input as a private temporary file.
class TempFile {
 public:
  TempFile(const uint8_t* data, size_t size, const char* extension) {
    char name[] = "/tmp/trel-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) size = 0;
    close(fd);
    FBase = name;
    FName = FBase + extension;
    if (std::rename(FBase.c_str(), FName.c_str()) != 0) FName = FBase;
  }
  ~TempFile() {
    if (!FName.empty()) std::remove(FName.c_str());
  }
  const std::string& Name() const { return FName; }

 private:
  std::string FBase;
  std::string FName;
};

}  // namespace trel::fuzz
