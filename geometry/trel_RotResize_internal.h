// Private helpers shared by the files of trel_RotResize.
#pragma once

#include <cstdint>
#include <memory>

#include "core/trel_basedef.h"
#include "platform/graphics.h"
#include "platform/sysutils.h"

namespace trel::rotresize {

// TrimReal(0, 255, sum) for a 32-bit float sum, inline for the pixel loops: 255 from 255
// on, 0 below 0 (and for NaN, as Trunc gives), otherwise truncated toward zero.
inline uint8_t ClampSum(float sum) {
  if (sum >= 255.0f) return 255;
  if (!(sum >= 0.0f)) return 0;
  return static_cast<uint8_t>(static_cast<int32_t>(sum));
}

// progress(0, 100, Round(item / count * 100)) when a callback is given.
inline void ReportProgress(const TProgressProc& progress, int64_t item, int64_t count) {
  if (progress && count > 0)
    progress(0, 100,
             static_cast<int32_t>(
                 Round(static_cast<double>(item) / static_cast<double>(count) * 100.0)));
}

// The bitmap an operation reads: the source itself, or a copy of it when the caller
// passed the same bitmap as destination (writing the destination would change what is
// still to be read).
class TDistinctSource {
 public:
  TDistinctSource(TBitmap& source, const TBitmap& destination) : FSource(&source) {
    if (&source != &destination) return;
    FCopy = std::make_unique<TBitmap>();
    FCopy->Assign(source);
    FSource = FCopy.get();
  }
  TBitmap& operator*() const { return *FSource; }

 private:
  std::unique_ptr<TBitmap> FCopy;
  TBitmap* FSource;
};

}  // namespace trel::rotresize
