// Keyed scrambling of all row bytes with the shared pseudo-random generator.
#include <trel/effects/trel_crypt.h>

#include <cstdlib>

namespace trel {

namespace {

void Scramble(TBitmap& source, TBitmap& destination, int32_t key, const TProgressProc& progress) {
  // The padded row length, measured before anything changes: a bitmap of one row has
  // no row 1 and the platform's row-index error reaches the caller.
  const int64_t length = std::llabs(source.ScanLine(1) - source.ScanLine(0));
  SetBitmapsEql(source, destination);
  // The generator's steps, kept in a local so that the loop stays in registers;
  // Random(256) is the top byte of the new state.
  uint32_t state = static_cast<uint32_t>(key);
  const int32_t height = source.Height();
  for (int32_t y = 0; y < height; ++y) {
    if (progress) progress(0, 100, static_cast<int32_t>(int64_t{y} * 100 / height));
    const uint8_t* in = source.ScanLine(y);
    uint8_t* out = destination.ScanLine(y);
    for (int64_t i = 0; i < length; ++i) {
      state = state * 134775813u + 1u;
      out[i] = static_cast<uint8_t>((state >> 24) ^ in[i]);
    }
  }
  RandSeed = state;
}

}  // namespace

void EncryptBitmap(TBitmap& source, TBitmap& destination, int32_t key,
                   const TProgressProc& progress) {
  Scramble(source, destination, key, progress);
}

void DecryptBitmap(TBitmap& source, TBitmap& destination, int32_t key,
                   const TProgressProc& progress) {
  Scramble(source, destination, key, progress);
}

}  // namespace trel
