/// @file
/// Byte-level run-length codecs shared by the file formats: PackBits (TIFF scheme
/// 32773), the PCX run-length scheme and a simple count/value run-length scheme.
///
/// Every decoder writes at most destCount bytes and reads at most sourceCount bytes;
/// the result is the number of bytes written. When the data asks for more output than
/// the destination holds, the extra output is dropped and *clipped (when given) is set.
/// Encoders write at most destCount bytes into dest; they return false, with stored set
/// to the bytes written so far, when the destination is too small. A destination of
/// ...Bound(count) bytes is always large enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// Control byte n (signed): 0..127 copies n + 1 literal bytes, -127..-1 repeats the next
/// byte 1 - n times, -128 is skipped.
uint32_t DecodeTIFFPackBits(const void* source, void* dest, uint32_t sourceCount,
                            uint32_t destCount, bool* clipped = nullptr);
/// A byte of 192 or more is a run of (byte and 63) copies of the next byte; any other
/// byte is a literal. Stops when destCount bytes are written or the source ends.
uint32_t DecodePCXRLE(const void* source, void* dest, uint32_t sourceCount, uint32_t destCount,
                      bool* clipped = nullptr);
/// Pairs of bytes (n, v), n = 1..255, each standing for n copies of v; a pair with n = 0
/// is skipped.
uint32_t DecodeTIFFRLE(const void* source, void* dest, uint32_t sourceCount, uint32_t destCount,
                       bool* clipped = nullptr);

/// PackBits: runs of 2 to 128 equal bytes as a repeat, other bytes as literal groups of
/// up to 128.
bool EncodeTIFFPackBits(const void* source, void* dest, uint32_t count, uint32_t& stored,
                        uint32_t destCount);
/// Runs of at most 63 bytes; a single byte of 192 or more is written as the pair 193, v.
bool EncodePCXRLE(const void* source, void* dest, uint32_t count, uint32_t& stored,
                  uint32_t destCount);
/// Pairs (n, v) of runs of up to 255 equal bytes, as DecodeTIFFRLE reads them.
bool EncodeTIFFRLE(const void* source, void* dest, uint32_t count, uint32_t& stored,
                   uint32_t destCount);

/// Swaps the first and third byte of each of pixels 3-byte triples from in to out (red,
/// green, blue to blue, green, red and back).
void SwapRedBlue(const uint8_t* in, uint8_t* out, uint32_t pixels);

/// Largest encoded size of count bytes for each encoder: EncodeTIFFPackBits.
constexpr uint64_t PackBitsBound(uint64_t count) {
  return count + (count + 127) / 128;
}
/// Largest encoded size of count bytes for EncodePCXRLE.
constexpr uint64_t PCXRLEBound(uint64_t count) {
  return 2 * count;
}
/// Largest encoded size of count bytes for EncodeTIFFRLE.
constexpr uint64_t TIFFRLEBound(uint64_t count) {
  return 2 * count;
}

}  // namespace trel
TREL_API_END
