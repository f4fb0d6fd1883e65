// PNG image: the whole file, chunks and image data (the chunk CRCs made right).
#include <trel/formats/trel_png.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  const std::vector<uint8_t> bytes = trel::fuzz::WithPNGCRCs(data, size, 8);
  trel::TMemoryStream stream = trel::fuzz::StreamOf(bytes.data(), bytes.size());
  trel::TPNGImage image;
  try {
    image.LoadFromStream(stream);
  } catch (const trel::Exception&) {
  }
  return 0;
}
