// Linear filter files.
#include <trel/effects/trel_effects.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  // The object must outlive the load below, because its destructor removes the temporary file that
  // Name() points to.
  trel::fuzz::TempFile file(data, size, ".flf");
  trel::TLinearFilter filter;
  try {
    trel::LoadLinearFilter(file.Name(), filter);
  } catch (const trel::Exception&) {
  }
  return 0;
}
