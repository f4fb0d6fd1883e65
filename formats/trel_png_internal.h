// Helpers shared by the files of the PNG unit.
#pragma once

#include <cstdint>
#include <vector>

#include <trel/formats/trel_png.h>

namespace trel::png_internal {

inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// CRC-32 of type and data as stored after a chunk.
uint32_t ChunkCRC(const std::string& type, const uint8_t* data, size_t size);

// Writes one chunk as stored: length, type, data and CRC.
void WriteChunkBytes(TStream& stream, const std::string& type, const uint8_t* data, size_t size);

// Entries of a PLTE chunk's data (whole entries only), gamma-decoded when table is set.
std::vector<TPaletteEntry> PaletteEntries(const TChunk& plte, const uint8_t* table);

// The bitmap palette for bit depth of PNG samples: for depth 2 the 16 entries that the
// widened values 5 x v address (entry k repeats entry k mod 4).
HPALETTE MakeDecodedPalette(std::vector<TPaletteEntry> entries, int depth);

// The identity, for images without a gAMA chunk.
const uint8_t* IdentityTable();

}  // namespace trel::png_internal
