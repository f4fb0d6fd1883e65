// Shared set-up of the fuzz targets: small size limits so that a hostile header cannot
// make a target run out of memory (except in the cost run), and the error switch on.
#pragma once

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>

namespace trel::fuzz {

// The cost run (fuzz/run.sh --cost, TREL_FUZZ_COST set) keeps the library's real pixel
// limit, so that the time and memory an input costs are what a user would pay.
inline bool CostRun() {
  static const bool cost = std::getenv("TREL_FUZZ_COST") != nullptr;
  return cost;
}

inline void Prepare() {
  static const int64_t realLimit = MaxBitmapPixels();
  SetMaxBitmapPixels(CostRun() ? realLimit : int64_t{1} << 22);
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

// The CRC-32 of PNG chunks and zlib.
inline uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// A copy of PNG chunk data from start on with the stored CRC of every whole chunk made
// right, so that mutations reach the chunk readers instead of the CRC check.
inline std::vector<uint8_t> WithPNGCRCs(const uint8_t* data, size_t size, size_t start) {
  std::vector<uint8_t> bytes(data, data + size);
  for (size_t at = start; at + 12 <= size;) {
    const uint64_t length =
        uint64_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
    if (length > size - at - 12) break;
    const uint32_t crc = Crc32(bytes.data() + at + 4, static_cast<size_t>(length) + 4);
    uint8_t* field = bytes.data() + at + 8 + length;
    for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + static_cast<size_t>(length);
  }
  return bytes;
}

}  // namespace trel::fuzz
