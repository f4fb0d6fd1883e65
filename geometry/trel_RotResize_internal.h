// Private helpers shared by the files of trel_RotResize.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/platform/graphics.h>
#include <trel/platform/sysutils.h>

namespace trel::rotresize {

// progress(0, 100, Round(item / count * 100)) when a callback is given.
inline void ReportProgress(const TProgressProc& progress, int64_t item, int64_t count) {
  if (progress && count > 0)
    progress(0, 100,
             static_cast<int32_t>(
                 Round(static_cast<double>(item) / static_cast<double>(count) * 100.0)));
}

// The bitmap an operation reads: the source itself, or a copy of it when the caller
// passed the same bitmap as destination (writing the destination would change what is
// still to be read).
class TDistinctSource {
 public:
  TDistinctSource(TBitmap& source, const TBitmap& destination) : FSource(&source) {
    if (&source != &destination) return;
    FCopy = std::make_unique<TBitmap>();
    FCopy->Assign(source);
    FSource = FCopy.get();
  }
  TBitmap& operator*() const { return *FSource; }

 private:
  std::unique_ptr<TBitmap> FCopy;
  TBitmap* FSource;
};

// Gives destination width x height and format at once, when it differs in any of them,
// with zeroed pixels: one allocation instead of converting and filling pixel by pixel.
// A palette format gets the default palette of its depth.
inline void ShapeDestination(TBitmap& destination, int32_t width, int32_t height,
                             TPixelFormat format) {
  if (destination.Width() == width && destination.Height() == height &&
      destination.PixelFormat() == format)
    return;
  CheckBitmapPixels(width, height);
  HPALETTE palette;
  if (format == pf1bit || format == pf4bit || format == pf8bit)
    palette = CreatePaletteFromEntries(DefaultPaletteEntries(BitsPerPixel(format)));
  destination.Adopt(width, height, format, palette,
                    std::vector<uint8_t>(static_cast<size_t>(BytesPerRow(width, format) * height)));
}

// Width, then height, as the bitmap's setters do; a size with an empty side is set in one
// step, because the bitmap's resize copies the kept rows even when they hold no bytes.
inline void SetBitmapSize(TBitmap& bitmap, int32_t width, int32_t height) {
  if (width > 0 && height > 0) {
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
  } else if (bitmap.Width() != width || bitmap.Height() != height) {
    bitmap.Adopt(width, height, bitmap.PixelFormat(), bitmap.Palette(), {});
  }
}

// SetBitmapsEql, with the destination's pixels allocated in one step first.
inline void ShapeLike(TBitmap& source, TBitmap& destination) {
  if (&source == &destination) return;
  ShapeDestination(destination, source.Width(), source.Height(), source.PixelFormat());
  SetBitmapsEql(source, destination);
}

// A 24-bit operation on one plane of a bitmap with alpha: its colour, or its alpha as grey.
using TPlaneOperation = std::function<void(TBitmap& source, TBitmap& destination, bool alphaPlane)>;

// Runs operation on the colour and on the alpha of source, and merges the results into a
// pf32bit destination with straight alpha. filtered: the operation mixes pixels, so it
// runs on premultiplied colour (an operation that only moves pixels keeps them exact).
// Pixels the operation adds without drawing them come out transparent.
void RunOnPlanes(TBitmap& source, TBitmap& destination, bool filtered,
                 const TPlaneOperation& operation);

// The background an operation gets for one plane: clNone (transparent) is black on both
// planes; any other colour is opaque.
TColor PlaneBackground(TColor background, bool alphaPlane);

// Contributor lists of one resampling pass, one after the other: list i holds the
// entries first[i] .. first[i + 1] - 1 (source index and weight).
struct TContributors {
  std::vector<int32_t> first;
  std::vector<int32_t> index;
  std::vector<float> weight;
};

// Whether the AVX2 loops run (the processor has AVX2 and they are not switched off).
// Both kinds of loops give the same bytes; the switch lets tests compare them.
bool UseAvx2();
void SetAvx2Allowed(bool allowed);

// Row pass over up to 8 source rows at once (rows[r], r < count; out[r] their work rows).
// planes: room for 8 * (bytes + 16) bytes, bytes = 3 * source width.
void FilterRowGroupAvx2(const uint8_t* const* rows, uint8_t* const* out, int32_t count,
                        int32_t bytes, int32_t newWidth, const TContributors& lists,
                        uint8_t* planes);
// Column pass for bytes begin .. end - 1 of every destination row; work rows are readable
// up to 7 bytes past end.
void FilterColumnsAvx2(const uint8_t* work, int64_t workPitch, uint8_t* dest, int64_t destPitch,
                       int32_t newHeight, int32_t begin, int32_t end, const TContributors& lists);

}  // namespace trel::rotresize
