// TIFF LZW decoder: any data into a buffer of the size its first two bytes ask for;
// whatever decodes must encode and decode back to itself.
#include <cstring>
#include <vector>

#include <trel/formats/trel_tiff_lzw.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = size_t{data[0]} << 8 | data[1];
  std::vector<uint8_t> out(capacity);
  const trel::TLZWResult r = trel::DecodeTIFFLZW(data + 2, size - 2, out.data(), out.size());
  if (r.Written > capacity) __builtin_trap();
  std::vector<uint8_t> codes, back(r.Written);
  trel::EncodeTIFFLZW(out.data(), r.Written, codes);
  const trel::TLZWResult again =
      trel::DecodeTIFFLZW(codes.data(), codes.size(), back.data(), back.size());
  if (again.Corrupt || again.Written != r.Written ||
      (r.Written > 0 && std::memcmp(back.data(), out.data(), r.Written) != 0))
    __builtin_trap();
  return 0;
}
