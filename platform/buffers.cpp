#include "platform/buffers.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace trel {

void ReserveImageBuffer(std::vector<uint8_t>& buffer, size_t bytes) {
  buffer.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kPage = 4096, kHugePage = 2 << 20;
  if (bytes < 4 * kHugePage) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.data()) + kPage - 1) & ~(kPage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.data()) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

std::vector<uint8_t> ZeroImageBuffer(size_t bytes) {
  std::vector<uint8_t> buffer;
  ReserveImageBuffer(buffer, bytes);
  buffer.resize(bytes);
  return buffer;
}

}  // namespace trel
