/*
 * Allocates large byte buffers and, on Linux, advises the kernel to back them with huge pages. The
 * advice is given before the memory is filled, because it works best ahead of the first touch.
 */
#include <trel/platform/buffers.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace trel {
namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

void ReserveImageBuffer(std::vector<uint8_t>& buffer, size_t bytes) {
  buffer.reserve(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kPage = 4096;
  if (bytes < 4 * kHugePage) return;
  // Rounds the start up and the end down to whole pages, as madvise needs an aligned start: 0x1010
  // becomes 0x2000.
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

void TScratchFree::operator()(uint8_t* p) const {
  std::free(p);
}

TScratchBuffer AllocateScratch(size_t bytes) {
  // Whole huge pages, aligned to them, so that the advice covers every byte.
  size_t rounded = (std::max<size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
  // The size must be a multiple of the alignment: 3 MiB was rounded up to 4 MiB.
  TScratchBuffer block(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
  if (!block) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (rounded >= 4 * kHugePage) madvise(block.get(), rounded, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace trel
