// HEIF reader.
#include <trel/formats/trel_heif.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::THEIFImage image;
  // Only trel::Exception counts as a normal refusal; an exception of another type leaves the
  // function and ends the run.
  try {
    image.LoadFromStream(stream);
  } catch (const trel::Exception&) {
  }
  return 0;
}
