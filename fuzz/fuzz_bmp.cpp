// BMP reader of the platform bitmap.
#include "fuzz/fuzz_common.h"

// Loads the input as a bitmap and converts it to 24 bits, so the pixels are converted too; library
// exceptions are accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::TBitmap bitmap;
  try {
    bitmap.LoadFromStream(stream);
    bitmap.SetPixelFormat(trel::pf24bit);
  } catch (const trel::Exception&) {
  }
  return 0;
}
