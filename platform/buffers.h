// Large byte buffers: image rows and memory streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace trel {

// Reserves room for bytes of image data. Large buffers ask the system for huge pages
// where it offers them, which makes the first touch of every byte much cheaper.
void ReserveImageBuffer(std::vector<uint8_t>& buffer, size_t bytes);
// A zero-filled buffer of bytes, reserved as above.
std::vector<uint8_t> ZeroImageBuffer(size_t bytes);

struct TScratchFree {
  void operator()(uint8_t* p) const;
};
using TScratchBuffer = std::unique_ptr<uint8_t[], TScratchFree>;
// Uninitialised work memory of bytes, on huge pages like the image buffers; throws
// std::bad_alloc when there is not enough.
TScratchBuffer AllocateScratch(size_t bytes);

}  // namespace trel
