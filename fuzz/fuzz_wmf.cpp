// Windows metafile: load and draw.
#include "fuzz/fuzz_common.h"
#include "platform/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::TMetafile metafile;
  try {
    metafile.LoadFromStream(stream);
    trel::TBitmap bitmap;
    bitmap.SetPixelFormat(trel::pf24bit);
    bitmap.SetSize(64, 64);
    bitmap.Canvas().StretchDraw(trel::Rect(0, 0, 64, 64), metafile);
  } catch (const trel::Exception&) {
  }
  return 0;
}
