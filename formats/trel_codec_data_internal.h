// What the codecs built on outside libraries share: the file's bytes, read once and
// checked, and the floor of stored bytes a large picture must bring along.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>

namespace trel {

// Pictures up to this many pixels load whatever their data; above it, a picture must
// store one byte for every pixelsPerByte pixels beyond it (CheckStoredBytes).
constexpr int64_t kFreePixels = int64_t{1} << 24;

// The bytes from the stream's position to its end, or up to limit of them. What is read
// grows with what the stream holds, never with what a header claims.
std::vector<uint8_t> ReadStreamData(TStream& stream, int64_t limit = INT64_MAX);

// EInvalidGraphic when width x height is beyond the pixel limit, or when the picture is
// larger than kFreePixels and its storedBytes cannot describe it at pixelsPerByte (the
// libraries decode a huge canvas from a few bytes, at a cost that follows the canvas).
void CheckStoredBytes(int64_t width, int64_t height, int64_t storedBytes, int64_t pixelsPerByte);

// Gives a decoded picture to the caller's bitmap: without a copy for a plain bitmap,
// through Assign for a derived class, which may keep more than the pixels.
void DeliverDecoded(TBitmap& bitmap, TBitmap& decoded);

// The rows an encoder reads, in one of two layouts: B, G, R per pixel, or B, G, R and
// straight alpha when HasAlpha(source) (core/trel_alpha.h). The source itself when it has that
// layout, else a converted copy made in scratch; the caller's bitmap never changes.
const TBitmap& EncoderRows(const TBitmap& source, TBitmap& scratch);

}  // namespace trel
