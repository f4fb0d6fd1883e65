// The few facts of a HEIF container (HEIC and AVIF alike) that the library decides on
// before it hands the file to libheif or libavif: which library reads the file, and how
// many pixels its tiles make a decoder produce. Read from the boxes themselves, every
// read checked against the data, so a damaged file only gives fewer facts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>

namespace trel::heifboxes {

// The library that reads a HEIF file, as its ftyp box tells: the AVIF brands ("avif",
// "avis") go to libavif; the HEVC brands ("heic", "heix", "heim", "heis", "hevc", "hevx")
// and the general ones ("mif1", "msf1"; libavif refuses a file without an AVIF brand) to
// libheif.
enum class TReader { None, LibHEIF, LibAVIF };
TReader ReaderOf(const uint8_t* data, size_t size);

// How many pixels decoding the file makes the decoder produce at most: the sum of the
// sizes (ispe) of every tile a derived picture (a grid) refers to, each reference counted
// (a tile may be named many times). 0 when the file has no derived pictures.
int64_t TilePixels(const uint8_t* data, size_t size);

// The canvas that a derived picture (a grid or an overlay) declares in its own data:
// the decoders allocate it as declared, whatever the picture's size (ispe) says.
struct TCanvas {
  int64_t Width = 0;
  int64_t Height = 0;
};

// The canvas of every derived picture of the file; 0 x 0 for one whose data cannot be
// found or read.
std::vector<TCanvas> DerivedCanvases(const uint8_t* data, size_t size);

// Beyond kFreePixels (trel_codec_data_internal.h) a file must store one byte for every
// kPixelsPerByte pixels: HEVC and AV1 describe a huge flat canvas in a few bytes, and the
// decoders then keep about 6 bytes a pixel besides the bitmap.
constexpr int64_t kPixelsPerByte = 64;

// EInvalidGraphic when width x height or the canvas of a derived picture is beyond the
// pixel limit, when a derived picture's canvas cannot be read, when the tiles of the
// file would make the decoder produce more than three pictures of the limit (colour,
// alpha and the tiles' overhang), or when the larger of picture and tiles is above
// kFreePixels and the file's bytes cannot describe it (the canvases count as pictures).
void CheckDecodingCost(int64_t width, int64_t height, const std::vector<uint8_t>& file);

// An EXIF block from its TIFF header on: the containers put a 4-byte offset (or a JPEG
// marker's "Exif\0\0") before it. Empty when no TIFF header starts near the front.
std::vector<uint8_t> ExifFromTIFFHeader(const uint8_t* data, size_t size);

}  // namespace trel::heifboxes
