// Counted colour files: a count, then colour lines.
#include <trel/colors/trel_colors.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::fuzz::TempFile file(data, size, ".map");
  try {
    trel::DeleteObject(trel::ReadAndCreatePaletteFromFractIntFile(file.Name()));
  } catch (const trel::Exception&) {
  }
  return 0;
}
