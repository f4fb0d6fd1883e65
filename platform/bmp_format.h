// File structures of the BMP codec (private to platform/bmp.cpp and its tests).
#pragma once

#include <cstdint>

namespace trel::bmp {

constexpr uint16_t kFileMagic = 0x4D42;  // "BM" read as a little-endian word
constexpr uint32_t kFileHeaderSize = 14;

// Sizes of the info headers the reader knows.
constexpr uint32_t kCoreHeaderSize = 12;    // OS/2 1.x: 16-bit sizes, RGB triples
constexpr uint32_t kOs2MinHeaderSize = 16;  // OS/2 2.x: 16..64 bytes, missing fields are 0
constexpr uint32_t kOs2MaxHeaderSize = 64;
constexpr uint32_t kInfoHeaderSize = 40;  // Windows; the masks of bit fields follow it
constexpr uint32_t kV2HeaderSize = 52;    // with red, green and blue masks
constexpr uint32_t kV3HeaderSize = 56;    // with an alpha mask as well
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;

// Compression codes of the Windows headers.
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitFields = 3;  // Huffman 1D in an OS/2 2.x header
constexpr uint32_t kCompressionJpeg = 4;       // RLE24 in an OS/2 2.x header
constexpr uint32_t kCompressionPng = 5;
constexpr uint32_t kCompressionAlphaBitFields = 6;

// Masks of the 16-bit layouts the bitmap stores as they are.
constexpr uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};
// The 32-bit layout of pf32bit: bytes B, G, R, A.
constexpr uint32_t kMask8888[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
// The colour space of a V4 header: "sRGB".
constexpr uint32_t kColorSpaceSRGB = 0x73524742;

// Error texts of the codec.
constexpr const char* kErrNotValid = "Bitmap image is not valid";
constexpr const char* kErrTruncated = "Bitmap data is truncated";
constexpr const char* kErrCompression = "Bitmap compression is not supported";
constexpr const char* kErrEmpty = "Cannot save an empty bitmap";
constexpr const char* kErrCustom = "Cannot save a bitmap of custom pixel format";
constexpr const char* kErrTooLarge = "Bitmap is too large for a BMP file";

}  // namespace trel::bmp
