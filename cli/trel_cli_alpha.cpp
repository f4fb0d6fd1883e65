/*
 * Wraps a transform so that a picture with alpha goes through it as separate colour and alpha, and
 * is joined again afterwards. Pictures without alpha skip the split.
 */
#include "cli/trel_cli_alpha.h"

#include <trel/core/trel_alpha.h>
#include <trel/platform/sysutils.h>

namespace trel::cli {

namespace {

void MoveBothPlanes(const TTransform& transform, TBitmap& source, TBitmap& destination,
                    const TProgressProc& progress) {
  TBitmap colour, alpha, colourOut, alphaOut;
  SplitAlpha(source, colour, alpha, false);
  const uint32_t seed = RandSeed;
  transform(colour, colourOut, progress);
  // The colour run used up random numbers; without this a random displacement would move alpha and
  // colour to different places.
  RandSeed = seed;
  // No progress here, or it would be reported twice.
  transform(alpha, alphaOut, nullptr);
  MergeAlpha(colourOut, alphaOut, destination, false);
}

}  // namespace

TTransform KeepingAlpha(TTransform transform, TPixelPlaces places) {
  return [transform = std::move(transform), places](TBitmap& source, TBitmap& destination,
                                                    const TProgressProc& progress) {
    if (!HasAlpha(source)) {
      transform(source, destination, progress);
    } else if (places == TPixelPlaces::Moved) {
      MoveBothPlanes(transform, source, destination, progress);
    } else {
      ApplyKeepingAlpha(source, destination, [&](TBitmap& colour, TBitmap& result) {
        transform(colour, result, progress);
      });
    }
  };
}

}  // namespace trel::cli
