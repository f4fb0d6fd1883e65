// Helpers shared by the files of the effects engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/effects/trel_effects.h>
#include <trel/platform/threads.h>

namespace trel::effects_detail {

// pf24bit and pfDevice both store a pixel in 3 bytes.
inline bool Is24Bit(const TBitmap& bitmap) {
  return bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pfDevice;
}

inline void Require24Bit(const TBitmap& bitmap, const char* operation) {
  if (!Is24Bit(bitmap))
    throw EGraphicEffects(std::string(operation) + ":  Bitmap must be 24-bit color.");
}

// Progress before row y: (0, 100, Round(y / height * 100)).
inline void ReportRow(const TProgressProc& progress, int32_t y, int32_t height) {
  if (progress)
    progress(0, 100, static_cast<int32_t>(Round(static_cast<double>(y) / height * 100)));
}

// Calls rows(begin, end) for bands of the rows 0 .. height - 1, on every core, with the
// reports of ReportRow for each row on the calling thread in order. rowWork is what one
// row costs (about one unit per byte touched); rows must write only its own rows. Bands
// hold at least minimumRows rows (for loops that prepare the rows around a band first).
template <typename RowsFn>
void ForRowBands(int32_t height, int64_t rowWork, const TProgressProc& progress, RowsFn rows,
                 int64_t minimumRows = 1) {
  TItemReport report;
  if (progress) report = [&](int64_t y) { ReportRow(progress, static_cast<int32_t>(y), height); };
  ParallelBands(
      height, std::max(BandFor(rowWork), minimumRows),
      [&](int64_t begin, int64_t end) {
        rows(static_cast<int32_t>(begin), static_cast<int32_t>(end));
      },
      report);
}

// TrimReal(0, 255, v): 255 from 255 on, 0 below 0, else cut toward zero.
inline uint8_t TrimByte(double v) {
  if (v >= 255) return 255;
  if (v < 0) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// One weight of a kernel and its offset from the centre.
struct Tap {
  int32_t dy, dx, weight;
};

// The non-zero weights of the active kernel in scan order (zero weights add nothing).
std::vector<Tap> KernelTaps(const TLinearFilter& filter, int32_t half);

// The linear filter in HSV (hsv) or HSL on the channels that use selects (hue,
// saturation, value or lightness), from source into a distinct destination of its size.
void ConvolveHue(TBitmap& source, TBitmap& destination, const TLinearFilter& filter, int32_t half,
                 bool hsv, const bool use[3], const TProgressProc& progress);

// Row addresses of a bitmap, fetched once.
inline std::vector<uint8_t*> RowTable(TBitmap& bitmap) {
  std::vector<uint8_t*> rows(bitmap.Height());
  for (int32_t y = 0; y < bitmap.Height(); ++y) rows[y] = bitmap.ScanLine(y);
  return rows;
}

// The border rule of the neighbourhood filters: near an edge an offset that points
// toward it is mirrored through the current position. On an axis shorter than the
// kernel the mirrored position can still fall outside; it is then held at the edge.
inline int32_t BorderIndex(int32_t position, int32_t offset, int32_t half, int32_t length) {
  const bool mirror =
      (position <= half && offset < 0) || (position >= length - 1 - half && offset > 0);
  int32_t index = mirror ? position - offset : position + offset;
  if (index < 0) index = 0;
  if (index > length - 1) index = length - 1;
  return index;
}

// Calls body(source, destination) with a private copy of the source when both are one
// bitmap, for operations that read neighbours of the pixel they write.
template <typename Body>
void WithDistinctSource(TBitmap& source, TBitmap& destination, Body body) {
  if (&source != &destination) {
    body(source, destination);
    return;
  }
  TBitmap copy;
  copy.Assign(source);
  body(copy, destination);
}

// Applies table[byte] to the three bytes of every pixel (blue, green, red tables) from
// source rows into destination rows.
void ApplyChannelTables(TBitmap& source, TBitmap& destination, const uint8_t* blue,
                        const uint8_t* green, const uint8_t* red, const TProgressProc& progress);

}  // namespace trel::effects_detail
