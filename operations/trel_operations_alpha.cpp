/*
 * Wraps an operation's work so that a picture with alpha has its colour and alpha handled as
 * TAlphaUse says, while one without alpha goes straight through.
 */
#include "operations/trel_operations_alpha.h"

#include <trel/core/trel_alpha.h>
#include <trel/platform/sysutils.h>

namespace trel::ops {

namespace {

void MoveBothPlanes(const TRun& run, TBitmap& source, TBitmap& destination,
                    const TProgressProc& progress) {
  TBitmap colour, alpha, colourOut, alphaOut;
  SplitAlpha(source, colour, alpha, false);
  // The seed is put back before the alpha run, so work that draws random numbers moves both planes
  // alike.
  const uint32_t seed = RandSeed;
  run(colour, colourOut, progress);
  RandSeed = seed;
  // Progress is reported by the colour run only.
  run(alpha, alphaOut, nullptr);
  MergeAlpha(colourOut, alphaOut, destination, false);
}

}  // namespace

TRun KeepingAlpha(TRun run, TAlphaUse use) {
  return [run = std::move(run), use](TBitmap& source, TBitmap& destination,
                                     const TProgressProc& progress) {
    if (!HasAlpha(source)) {
      run(source, destination, progress);
    } else if (use == TAlphaUse::Moved) {
      MoveBothPlanes(run, source, destination, progress);
    } else {
      ApplyKeepingAlpha(source, destination,
                        [&](TBitmap& colour, TBitmap& result) { run(colour, result, progress); });
    }
  };
}

}  // namespace trel::ops
