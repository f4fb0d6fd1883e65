// zlib buffer decompression.
#include <trel/formats/PNGZLIB.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  // The output is dropped: an input passes when ZDecompress returns or raises trel::Exception
  // without any other failure.
  std::vector<uint8_t> out;
  int32_t outSize = 0;
  try {
    trel::ZDecompress(data, static_cast<int32_t>(size), out, outSize);
  } catch (const trel::Exception&) {
  }
  return 0;
}
