/// @file
/// Geometry of bitmaps: resampling with reconstruction kernels, stretch and fit resizing,
/// rotation by whole degrees, flipping, mirroring, canvas enlargement and cropping.
#pragma once

#include <cstdint>

#include <trel/core/trel_basedef.h>
#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// Reconstruction kernel: weight of a source pixel at a signed distance (in source pixels).
using TResampleKernel = float (*)(float);

/// The seven kernels. Each is 0 from its support radius on (Box: 0.5, Hermite and
/// Triangle: 1, Bell: 1.5, Spline and Mitchell: 2, Lanczos3: 3). Hermite: the cubic
/// 2|x|^3 - 3|x|^2 + 1.
float HermiteFilter(float x);
/// 1 for -0.5 < x <= 0.5, else 0.
float BoxFilter(float x);
/// 1 - |x| (linear interpolation).
float TriangleFilter(float x);
/// The quadratic B-spline.
float BellFilter(float x);
/// The cubic B-spline.
float SplineFilter(float x);
/// sinc(x) sinc(x / 3), the Lanczos window of three lobes.
float Lanczos3Filter(float x);
/// Mitchell-Netravali cubic with B = C = 1/3.
float MitchellFilter(float x);

/// Resizes source to newWidth x newHeight (24-bit) with kernel, gathering contributors
/// over kernelWidth source pixels at scale 1 (3.0 covers every kernel above; widths are
/// taken within 0..256, NaN as 0). Rows are filtered first into a work image, then columns;
/// weights are not normalised and sums are clamped to 0..255 by truncation. The source is
/// converted to 24-bit in place unless it is empty. An empty source, or a new size below 1,
/// leaves the destination sized (sizes below 1 count as 0) and unfilled. A new size of 1
/// from a larger source centres the single pixel on the middle of the source, with the
/// kernel stretched over the whole source (scale 1 / size). Reflected indices that still
/// fall outside a tiny source read its edge pixel; a width below the kernel's support keeps
/// every non-zero weight. Progress runs 0..100 four times (column weights, rows, row
/// weights, columns). The same bitmap twice resamples a copy of it. A null kernel raises
/// EGraphicConvert.
void Resample(TBitmap& source, TBitmap& destination, int32_t newWidth, int32_t newHeight,
              TResampleKernel kernel, float kernelWidth, const TProgressProc& progress);

/// Bitmaps with alpha (HasAlpha): every operation below keeps it and gives a pf32bit
/// result with straight alpha, the source unchanged. The operations run on the colour and
/// on the alpha apart, as 24-bit pictures, so they give exactly the 24-bit results on each;
/// Resample filters premultiplied colour. Pixels from outside the source are transparent
/// for the background clNone (and for the new area of EnlargeCanvas), opaque in any other
/// background colour.

/// The edges CropBitmap cuts.
enum TCropMode : uint8_t {
  crLeft,       ///< the left edge
  crRight,      ///< the right edge
  crTop,        ///< the top edge
  crBottom,     ///< the bottom edge
  CrLeftRight,  ///< left and right
  crTopBottom,  ///< top and bottom
  crAll         ///< all four
};

/// How an image is sized for display; no operation here takes it.
enum TSizeMode {
  smUseZoomValue,  ///< by a zoom factor
  smOriginal,      ///< 1:1
  smFitBoth,       ///< to fit both sides
  smFitWidth,      ///< to fit the width
  smFitHeight      ///< to fit the height
};

/// Draws source scaled by its longer side into a boxWidth x boxHeight destination filled
/// with background. A box larger than the source in both directions either keeps the
/// source unscaled (keepSmall) or scales it up. A null destination only does the size
/// arithmetic. Box sizes below 0 count as 0.
void StretchResize(TBitmap& source, TBitmap* destination, int32_t boxWidth, int32_t boxHeight,
                   bool centre, TColor background, bool keepSmall);

/// Mode 0 copies the source; 1 fits both sides, 2 the width, 3 the height (the destination
/// is then exactly the scaled image); other modes draw the source unscaled in the box.
/// Box sizes below 0 count as 0; a zero box side with modes 1 to 3 gives an empty side.
void FitResize(TBitmap& source, TBitmap* destination, int32_t boxWidth, int32_t boxHeight,
               bool centre, TColor background, int32_t mode);

/// Turns source by angle degrees (clockwise on the screen) about the top-left corner of
/// source pixel (centreX, centreY), nearest pixel. Both bitmaps become 24-bit. With
/// enlargeCanvas the destination grows (or shrinks) to the turned bounding box; pixels
/// from outside the source get the low three bytes of background.
void RotateBitmap(TBitmap& source, TBitmap& destination, int32_t angle, int32_t centreX,
                  int32_t centreY, bool enlargeCanvas, TColor background,
                  const TProgressProc& progress);

/// Upside down, rows written from the bottom up. In place (same bitmap twice) the lower
/// half becomes the reflection of the upper half. Works on every pixel format.
void FlipBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress);
/// Left and right exchanged, columns written left to right. In place the left half
/// becomes the reflection of the right half. Works on every pixel format.
void MirrorBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress);

/// Gives the destination newWidth x newHeight (below 0 counts as 0) and draws the source
/// at the top left or centred; the uncovered area is not filled.
void EnlargeCanvas(TBitmap& source, TBitmap& destination, int32_t newWidth, int32_t newHeight,
                   bool centre);

/// Cuts amount pixels off the edges chosen by mode. Margins are clipped to the image, so
/// margins of the whole size or more leave an empty side; a negative amount counts as 0.
void CropBitmap(TBitmap& source, TBitmap& destination, int32_t amount, TCropMode mode);

/// The part of source inside rect; the rectangle is first clipped to the source, so a
/// rectangle outside the source or with no area gives an empty destination.
void CropBitmapToSelection(TBitmap& source, TBitmap& destination, const TRect& rect);

}  // namespace trel
TREL_API_END
