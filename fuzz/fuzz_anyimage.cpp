// Loading by content: the dispatcher's choice of codec from the first bytes, then that
// codec, with the error switch raising (even inputs) or collecting (odd ones).
#include <trel/formats/trel_files.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TRELRaiseErrors = size % 2 == 0;
  trel::TBitmap bitmap;
  try {
    trel::LoadAnyImageFromMemory(bitmap, data, size);
  } catch (const trel::Exception&) {
  }
  trel::TRELRaiseErrors = true;
  trel::TRELFileErrorList.Clear();
  return 0;
}
