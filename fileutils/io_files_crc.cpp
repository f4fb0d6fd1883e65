// CRC-32 of buffers and files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <trel/fileutils/io_files.h>
#include <trel/fileutils/io_files_internal.h>
#include <trel/platform/sysutils.h>

namespace trel {

uint32_t crc_table[256] = {};
bool crc32tablecreated = false;

void MakeCRCTable() {
  // Threads that checksum at once fill the table once, and none reads it half made.
  static std::once_flag filled;
  std::call_once(filled, [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      crc_table[i] = c;
    }
    crc32tablecreated = true;
  });
}

uint32_t CRC32(uint32_t crc, const void* buffer, int64_t count) {
  MakeCRCTable();
  // zlib computes the same polynomial many bytes at a time; it inverts the value on the
  // way in and out, so the running value is inverted around the call.
  auto* bytes = static_cast<const Bytef*>(buffer);
  uint32_t value = ~crc;
  while (count > 0) {
    auto chunk = static_cast<uInt>(std::min<int64_t>(count, 1 << 30));
    value = static_cast<uint32_t>(crc32(value, bytes, chunk));
    bytes += chunk;
    count -= chunk;
  }
  return ~value;
}

uint32_t CRC32(uint32_t crc, const TCRCBuffer& buffer, int32_t count) {
  int32_t used = std::clamp<int32_t>(count, 0, static_cast<int32_t>(buffer.size()));
  return CRC32(crc, buffer.data(), static_cast<int64_t>(used));
}

uint32_t CRC32File(const std::string& fileName) {
  if (!FileExists(fileName)) return 0;
  // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
  io_sys::TFd file(open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.Valid()) throw EFOpenError("Cannot open file \"" + fileName + "\"");
  struct stat st;
  if (fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EFOpenError("Cannot open file \"" + fileName + "\": not a regular file");
  // Large blocks keep the checksum at memory speed; the result does not depend on them.
  std::vector<uint8_t> block(1 << 18);
  uint32_t crc = 0xFFFFFFFFu;
  for (;;) {
    ssize_t got = read(file.Get(), block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Stream read error");
    }
    crc = CRC32(crc, block.data(), static_cast<int64_t>(got));
  }
  return ~crc;
}

}  // namespace trel
