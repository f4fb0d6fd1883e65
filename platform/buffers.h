// Large byte buffers: image rows and memory streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trel {

// Reserves room for bytes of image data. Large buffers ask the system for huge pages
// where it offers them, which makes the first touch of every byte much cheaper.
void ReserveImageBuffer(std::vector<uint8_t>& buffer, size_t bytes);
// A zero-filled buffer of bytes, reserved as above.
std::vector<uint8_t> ZeroImageBuffer(size_t bytes);

}  // namespace trel
