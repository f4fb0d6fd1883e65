/*
 * Lets operations that know only 24-bit colour work on pf32bit bitmaps with transparency.
 * ApplyKeepingAlpha splits the source into a colour bitmap and an alpha plane, runs the operation
 * on the colour alone and merges the two again. AlphaFormat records whether the stored colour is
 * already multiplied by alpha; the conversions rely on it and change it together with the pixels.
 */
#include <trel/core/trel_alpha.h>

#include <algorithm>

#include <trel/core/trel_basedef.h>
#include <trel/platform/alpha_internal.h>

namespace trel {

namespace {

// A pf24bit bitmap of the size of source, its pixels to be written.
void ShapeAs24Bit(const TBitmap& source, TBitmap& bitmap) {
  bitmap.Adopt(source.Width(), source.Height(), pf24bit, HPALETTE(),
               std::vector<uint8_t>(
                   static_cast<size_t>(BytesPerRow(source.Width(), pf24bit) * source.Height())));
}

}  // namespace

bool HasAlpha(const TBitmap& bitmap) {
  return bitmap.PixelFormat() == pf32bit && bitmap.AlphaFormat() != afIgnored;
}

void PremultiplyAlpha(TBitmap& bitmap) {
  // The format test keeps colour from being multiplied twice. With alpha 128, a level of 200
  // becomes 100.
  if (bitmap.PixelFormat() != pf32bit || bitmap.AlphaFormat() != afDefined) return;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x, p += 4)
      for (int k = 0; k < 3; ++k) p[k] = PremultipliedLevel(p[k], p[3]);
  }
  // Must go with the pixel change, or a second call would darken the colour again.
  bitmap.SetAlphaFormat(afPremultiplied);
}

// Cannot restore what rounding lost at low alpha: 200 at alpha 10 was stored as 8 and comes back
// as 204.
void UnpremultiplyAlpha(TBitmap& bitmap) {
  if (bitmap.PixelFormat() != pf32bit || bitmap.AlphaFormat() != afPremultiplied) return;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    UnpremultiplyRow(bitmap.ScanLine(y), bitmap.Width());
  }
  bitmap.SetAlphaFormat(afDefined);
}

// The source must be pf32bit, because its rows are read in steps of 4 bytes without a check. It
// must also be neither of the two outputs, which are reshaped before it is read.
void SplitAlpha(const TBitmap& source, TBitmap& colour, TBitmap& alpha, bool premultiplied) {
  ShapeAs24Bit(source, colour);
  ShapeAs24Bit(source, alpha);
  const bool stored = source.AlphaFormat() == afPremultiplied;
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* in = source.ScanLine(y);
    uint8_t* c = colour.ScanLine(y);
    uint8_t* a = alpha.ScanLine(y);
    for (int32_t x = 0; x < source.Width(); ++x, in += 4, c += 3, a += 3) {
      const uint8_t value = in[3];
      for (int k = 0; k < 3; ++k) {
        // Levels are copied unchanged when the stored form is the wanted one, which avoids a
        // rounding loss; otherwise they are converted in the one direction needed.
        c[k] = stored == premultiplied ? in[k]
               : premultiplied         ? PremultipliedLevel(in[k], value)
                                       : StraightLevel(in[k], value);
        a[k] = value;
      }
    }
  }
}

void MergeAlpha(const TBitmap& colour, const TBitmap& alpha, TBitmap& destination,
                bool premultiplied) {
  // Both checks come before any output, so a failure leaves the destination as it was.
  if (colour.Width() != alpha.Width() || colour.Height() != alpha.Height())
    throw EGraphicConvert("MergeAlpha:  colour and alpha differ in size");
  const int32_t width = colour.Width(), height = colour.Height();
  // Formats below 24 bits give fewer than 3 bytes here and are rejected. The two inputs may
  // differ, for example 3 bytes for colour and 4 for alpha.
  const int colourBytes = BitsPerPixel(colour.PixelFormat()) / 8;
  const int alphaBytes = BitsPerPixel(alpha.PixelFormat()) / 8;
  if ((colourBytes != 3 && colourBytes != 4) || (alphaBytes != 3 && alphaBytes != 4))
    throw EGraphicConvert("MergeAlpha:  Bitmap must be 24-bit color.");
  // The result is built in its own buffer and adopted only at the end, so the destination may be
  // one of the inputs.
  std::vector<uint8_t> bits(static_cast<size_t>(BytesPerRow(width, pf32bit) * height));
  const int64_t rowBytes = BytesPerRow(width, pf32bit);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* c = colour.ScanLine(y);
    const uint8_t* a = alpha.ScanLine(y);
    uint8_t* out = bits.data() + y * rowBytes;
    for (int32_t x = 0; x < width; ++x, c += colourBytes, a += alphaBytes, out += 4) {
      // Green is the second byte in both the 3-byte and the 4-byte layout. A fourth byte in the
      // colour bitmap is ignored.
      const uint8_t value = a[1];
      for (int k = 0; k < 3; ++k) out[k] = premultiplied ? StraightLevel(c[k], value) : c[k];
      out[3] = value;
    }
  }
  destination.Adopt(width, height, pf32bit, HPALETTE(), std::move(bits));
  destination.SetAlphaFormat(afDefined);
}

void ApplyKeepingAlpha(TBitmap& source, TBitmap& destination, const TBitmapOperation& operation) {
  if (!HasAlpha(source)) {
    operation(source, destination);
    return;
  }
  TBitmap colour, alpha, result;
  // The operation gets straight colour, so it does not see transparent areas as darkened. The
  // source is fully read here, which is why it may also be the destination.
  SplitAlpha(source, colour, alpha, false);
  operation(colour, result);
  // Tests what MergeAlpha would otherwise reject with an exception. If a 100 by 80 source comes
  // back as 50 by 40, the result is handed over without alpha.
  if (result.Width() == alpha.Width() && result.Height() == alpha.Height() &&
      BitsPerPixel(result.PixelFormat()) >= 24) {
    MergeAlpha(result, alpha, destination, false);
  } else {
    destination.TakeOver(result);
  }
}

}  // namespace trel
