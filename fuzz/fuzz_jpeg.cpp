// JPEG image: header and full decode.
#include <trel/platform/jpeg.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::TJPEGImage jpeg;
  try {
    jpeg.LoadFromStream(stream);
    // The bitmap stands inside the try, so an exception raised while the decoded picture is
    // assigned is caught like one from loading.
    trel::TBitmap bitmap;
    bitmap.Assign(jpeg);
  } catch (const trel::Exception&) {
  }
  return 0;
}
