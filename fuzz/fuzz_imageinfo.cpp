// The header readers, reached through the format table as ReadImageInfo chooses them:
// they never raise, and a header they accept describes a picture within the pixel limit.
#include <cstdlib>

#include <trel/formats/trel_files.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::TImageInfo info;
  if (!trel::ReadImageInfo(stream, info)) return 0;
  if (info.Width <= 0 || info.Height <= 0 ||
      int64_t{info.Width} * info.Height > trel::MaxBitmapPixels())
    std::abort();
  if (trel::TRELFileErrorList.Count() != 0) std::abort();
  return 0;
}
