/// @file
/// Transparency of pf32bit bitmaps: straight and premultiplied alpha, and the split of a
/// bitmap with alpha into a 24-bit colour bitmap and a 24-bit grey alpha plane, so that
/// every 24-bit operation can run on a transparent picture and give its own exact results.
#pragma once

#include <functional>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// True for a pf32bit bitmap whose fourth byte is alpha (AlphaFormat not afIgnored).
bool HasAlpha(const TBitmap& bitmap);

/// Multiplies the colour of a bitmap with straight alpha by it, rounded to the nearest
/// level; AlphaFormat becomes afPremultiplied. Other bitmaps stay as they are.
void PremultiplyAlpha(TBitmap& bitmap);
/// Divides the colour of a bitmap with premultiplied alpha by it, rounded to the nearest
/// level and limited to 255 (a transparent pixel becomes black); AlphaFormat becomes
/// afDefined. Other bitmaps stay as they are.
void UnpremultiplyAlpha(TBitmap& bitmap);

/// The colour of a bitmap with alpha as pf24bit (multiplied by alpha when premultiplied
/// is set, else straight), and its alpha as a pf24bit grey bitmap (each channel = alpha).
void SplitAlpha(const TBitmap& source, TBitmap& colour, TBitmap& alpha, bool premultiplied);
/// The inverse of SplitAlpha: a pf32bit destination with straight alpha (afDefined) from a
/// colour bitmap and an alpha plane of the same size (alpha from its green channel); the
/// colour is divided by alpha first when premultiplied is set. EGraphicConvert when the
/// sizes differ.
void MergeAlpha(const TBitmap& colour, const TBitmap& alpha, TBitmap& destination,
                bool premultiplied);

/// A 24-bit operation from source into destination.
using TBitmapOperation = std::function<void(TBitmap& source, TBitmap& destination)>;
/// Runs a colour-only operation on a bitmap with alpha: on its straight colour, with the
/// alpha plane put back unchanged; a result of another size than the source (nothing of
/// the alpha fits it) stays 24-bit. A bitmap without alpha goes to the operation as it is.
/// The same bitmap twice is allowed.
void ApplyKeepingAlpha(TBitmap& source, TBitmap& destination, const TBitmapOperation& operation);

}  // namespace trel
TREL_API_END
