// zlib decompression stream: read in uneven pieces, then restarted and sought forward.
#include <trel/formats/PNGZLIB.h>
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trel::fuzz::Prepare();
  trel::TMemoryStream stream = trel::fuzz::StreamOf(data, size);
  try {
    trel::TZDecompressionStream zstream(stream);
    uint8_t buffer[4099];
    int64_t piece = 1;
    // Output is capped so that a deflate bomb costs no more than a few megabytes.
    for (int64_t total = 0; total < (int64_t{8} << 20); piece = (piece * 31 + 7) % 4099 + 1) {
      int64_t n = zstream.Read(buffer, piece);
      if (n <= 0) break;
      total += n;
    }
    zstream.Seek(0, trel::soBeginning);
    zstream.Seek(5000, trel::soCurrent);
    zstream.Read(buffer, sizeof buffer);
  } catch (const trel::Exception&) {
  }
  return 0;
}
