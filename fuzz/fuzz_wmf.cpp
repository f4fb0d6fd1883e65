// Windows metafile: load and draw (into 64 x 64 pixels; in the cost run at its own size,
// within an eighth of the real pixel limit).
#include <trel/platform/metafile.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  // The fuzz build runs under the address sanitizer and coverage, where filling each
  // pixel of the picture costs many times its time in a release build: the cost run
  // keeps its time bound at an eighth of the real pixel limit.
  if (trel::fuzz::CostRun()) trel::SetMaxBitmapPixels(trel::MaxBitmapPixels() / 8);
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::TMetafile metafile;
  try {
    metafile.LoadFromStream(stream);
    trel::TBitmap bitmap;
    bitmap.SetPixelFormat(trel::pf24bit);
    if (trel::fuzz::CostRun()) {
      bitmap.Assign(metafile);  // at its own size, as the loader draws it
    } else {
      bitmap.SetSize(64, 64);
      bitmap.Canvas().StretchDraw(trel::Rect(0, 0, 64, 64), metafile);
    }
  } catch (const trel::Exception&) {
  }
  return 0;
}
