// JPEG files with an EXIF orientation, made by the tests themselves: an APP1 segment
// with one image directory that holds the orientation tag.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace trel::testing {

// The APP1 segment (marker included) with orientation in the given byte order.
inline std::vector<uint8_t> ExifOrientationSegment(uint16_t orientation, bool bigEndian) {
  std::vector<uint8_t> tiff;
  const auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      tiff.push_back(static_cast<uint8_t>(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  put(8, 4);       // the first directory follows the header
  put(1, 2);       // one entry:
  put(0x0112, 2);  // orientation,
  put(3, 2);       // SHORT,
  put(1, 4);       // one value,
  put(orientation, 2);
  put(0, 2);
  put(0, 4);  // no next directory
  const uint8_t head[10] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> segment(sizeof head + tiff.size());
  std::copy(head, head + sizeof head, segment.begin());
  std::copy(tiff.begin(), tiff.end(), segment.begin() + sizeof head);
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<uint8_t>(length >> 8);
  segment[3] = static_cast<uint8_t>(length);
  return segment;
}

// jpeg with segment inserted right after its start-of-image marker.
inline std::vector<uint8_t> WithSegment(const std::vector<uint8_t>& jpeg,
                                        const std::vector<uint8_t>& segment) {
  std::vector<uint8_t> bytes(jpeg.begin(), jpeg.begin() + 2);
  bytes.insert(bytes.end(), segment.begin(), segment.end());
  bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
  return bytes;
}

}  // namespace trel::testing
