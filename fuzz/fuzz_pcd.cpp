// Photo-CD reader. The first byte, which the format leaves unused, chooses the
// resolution (0 is an invalid one).
#include <trel/formats/trel_pcd.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  trel::TPCDFile file;
  trel::PCDSize = size > 0 ? data[0] % 4 : 1;
  try {
    file.LoadFromStream(stream);
  } catch (const trel::Exception&) {
  }
  return 0;
}
