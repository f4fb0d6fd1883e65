// Geometry of bitmaps with alpha: the 24-bit operations run on the colour and on the alpha
// plane apart, so that their results stay exactly those of 24-bit pictures.
#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize_internal.h>

namespace trel::rotresize {

void RunOnPlanes(TBitmap& source, TBitmap& destination, bool filtered,
                 const TPlaneOperation& operation) {
  TBitmap colour, alpha, colourOut, alphaOut;
  SplitAlpha(source, colour, alpha, filtered);
  // Pixels an operation adds without drawing them (a larger canvas) are transparent.
  colourOut.Canvas().Brush.Color = clBlack;
  alphaOut.Canvas().Brush.Color = clBlack;
  operation(colour, colourOut, false);
  operation(alpha, alphaOut, true);
  MergeAlpha(colourOut, alphaOut, destination, filtered);
}

TColor PlaneBackground(TColor background, bool alphaPlane) {
  if (background == clNone) return clBlack;
  return alphaPlane ? clWhite : background;
}

}  // namespace trel::rotresize
