// Resample: separable filtering with contributor lists, rows first into a work image,
// then columns into the destination. Every sum keeps the order of its list; the loops
// run several pixels (or bytes) side by side, never the terms of one sum.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/geometry/trel_RotResize_internal.h>
#include <trel/platform/buffers.h>
#include <trel/platform/threads.h>

namespace trel {
namespace {

using rotresize::ReportProgress;
using rotresize::TContributors;

using v4f = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));
using v8f = float __attribute__((vector_size(32)));
using v8i = int32_t __attribute__((vector_size(32)));
using v8b = uint8_t __attribute__((vector_size(8)));

// Wider kernels only make the windows (and the time) grow; every kernel here needs <= 3.
constexpr float kMaxKernelWidth = 256.0f;
// Window ends are kept in this range so that they stay integers without overflow.
constexpr float kMaxWindowEnd = 1073741824.0f;  // 2^30
// Destination columns filtered together by the vertical pass (their progress reports come
// first); wide enough for whole cache lines and the prefetcher.
constexpr int32_t kStripPixels = 1024;
constexpr int32_t kStripChunks = (3 * kStripPixels + 7) / 8;

// (N - 1) / (S - 1), so that the first and last pixels meet; N / S when either side is
// a single pixel (for a single destination pixel the other form would be 0).
float PassScale(int32_t newSize, int32_t sourceSize) {
  if (newSize == 1 || sourceSize == 1)
    return static_cast<float>(static_cast<double>(newSize) / sourceSize);
  return static_cast<float>(static_cast<double>(newSize - 1) / (sourceSize - 1));
}

int32_t WindowFloor(float x) {
  return xFloor(std::clamp(x, -kMaxWindowEnd, kMaxWindowEnd));
}
int32_t WindowCeil(float x) {
  return xCeil(std::clamp(x, -kMaxWindowEnd, kMaxWindowEnd));
}

// Mirror index: -1 reads 1 (the edge pixel is not repeated on the left), size reads
// size - 1 (it is on the right). What still falls outside a tiny source reads its edge.
int32_t ReflectIndex(int64_t j, int32_t size) {
  int64_t k = j < 0 ? -j : (j >= size ? 2 * int64_t{size} - 1 - j : j);
  return static_cast<int32_t>(std::clamp<int64_t>(k, 0, size - 1));
}

TContributors BuildContributors(int32_t newSize, int32_t sourceSize, TResampleKernel kernel,
                                float kernelWidth, const TProgressProc& progress) {
  float scale = PassScale(newSize, sourceSize);
  float width = kernelWidth;
  float fscale = 1.0f;
  if (scale < 1.0f) {
    width = kernelWidth / scale;
    fscale = 1.0f / scale;
  }
  // A single pixel from a larger source sits on the middle of it.
  bool middle = newSize == 1 && sourceSize > 1;
  TContributors lists;
  lists.first.reserve(static_cast<size_t>(newSize) + 1);
  double capacity = std::trunc(2.0 * width + 1.0) * newSize;
  if (capacity < (1 << 24)) {
    lists.index.reserve(static_cast<size_t>(capacity));
    lists.weight.reserve(static_cast<size_t>(capacity));
  }
  for (int32_t i = 0; i < newSize; ++i) {
    ReportProgress(progress, i, newSize);
    lists.first.push_back(static_cast<int32_t>(lists.index.size()));
    float centre =
        middle ? static_cast<float>(sourceSize - 1) / 2.0f : static_cast<float>(i) / scale;
    int32_t left = WindowFloor(centre - width);
    int32_t right = WindowCeil(centre + width);
    for (int64_t j = left; j <= right; ++j) {
      float weight = kernel((centre - static_cast<float>(j)) / fscale) / fscale;
      if (weight == 0.0f) continue;
      // The lists are addressed with 32-bit offsets.
      if (lists.index.size() >= static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
      lists.index.push_back(ReflectIndex(j, sourceSize));
      lists.weight.push_back(weight);
    }
  }
  lists.first.push_back(static_cast<int32_t>(lists.index.size()));
  return lists;
}

// The three channels of a sum as bytes, clamped as TrimReal(0, 255, sum) does.
inline void StorePixel(uint8_t* out, v4f sum) {
  const v4f high = {255.0f, 255.0f, 255.0f, 255.0f};
  const v4f zero = {};
  sum = sum >= high ? high : sum;
  sum = sum >= zero ? sum : zero;  // also NaN
  v4i q = __builtin_convertvector(sum, v4i);
  out[0] = static_cast<uint8_t>(q[0]);
  out[1] = static_cast<uint8_t>(q[1]);
  out[2] = static_cast<uint8_t>(q[2]);
}

// One source row into one work row. pixels receives the row as floats, 4 per pixel.
void FilterRow(const uint8_t* source, int32_t sourceWidth, uint8_t* out, int32_t newWidth,
               const TContributors& lists, const v4f* weights, v4f* pixels) {
  for (int32_t x = 0; x < sourceWidth; ++x) {
    const uint8_t* p = source + 3 * x;
    pixels[x] =
        v4f{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.0f};
  }
  const int32_t* first = lists.first.data();
  const int32_t* index = lists.index.data();
  int32_t i = 0;
  // Two destination pixels at a time: their sums are independent chains.
  for (; i + 1 < newWidth; i += 2) {
    int32_t k0 = first[i], end0 = first[i + 1], k1 = end0, end1 = first[i + 2];
    int32_t common = std::min(end0 - k0, end1 - k1);
    v4f a0 = {}, a1 = {};
    for (int32_t t = 0; t < common; ++t) {
      a0 += weights[k0 + t] * pixels[index[k0 + t]];
      a1 += weights[k1 + t] * pixels[index[k1 + t]];
    }
    for (k0 += common; k0 < end0; ++k0) a0 += weights[k0] * pixels[index[k0]];
    for (k1 += common; k1 < end1; ++k1) a1 += weights[k1] * pixels[index[k1]];
    StorePixel(out + 3 * i, a0);
    StorePixel(out + 3 * i + 3, a1);
  }
  if (i < newWidth) {
    v4f a = {};
    for (int32_t k = first[i]; k < first[i + 1]; ++k) a += weights[k] * pixels[index[k]];
    StorePixel(out + 3 * i, a);
  }
}

// Columns x0 .. x0 + bytes / 3 - 1 of every destination row. work rows are readable up to
// 7 bytes past the strip.
void FilterStrip(const uint8_t* work, int64_t workPitch, uint8_t* dest, int64_t destPitch,
                 int32_t newHeight, int32_t bytes, const TContributors& lists) {
  const int32_t chunks = (bytes + 7) / 8;
  const v8f high = {255, 255, 255, 255, 255, 255, 255, 255};
  const v8f zero = {};
  for (int32_t i = 0; i < newHeight; ++i) {
    v8f acc[kStripChunks] = {};
    for (int32_t k = lists.first[i]; k < lists.first[i + 1]; ++k) {
      float w = lists.weight[k];
      v8f weight = {w, w, w, w, w, w, w, w};
      const uint8_t* row = work + lists.index[k] * workPitch;
      for (int32_t c = 0; c < chunks; ++c) {
        v8b b;
        std::memcpy(&b, row + 8 * c, 8);
        acc[c] += weight * __builtin_convertvector(b, v8f);
      }
    }
    uint8_t* out = dest + i * destPitch;
    for (int32_t c = 0; c < chunks; ++c) {
      v8f s = acc[c] >= high ? high : acc[c];
      s = s >= zero ? s : zero;  // also NaN
      v8b q = __builtin_convertvector(__builtin_convertvector(s, v8i), v8b);
      std::memcpy(out + 8 * c, &q, static_cast<size_t>(std::min(8, bytes - 8 * c)));
    }
  }
}

void FilterHorizontal(TBitmap& source, uint8_t* work, int64_t workPitch, int32_t newWidth,
                      const TContributors& lists, const TProgressProc& progress) {
  const int32_t sourceWidth = source.Width(), sourceHeight = source.Height();
  const uint8_t* first = source.ScanLine(0);
  const int64_t pitch = sourceHeight > 1 ? source.ScanLine(1) - first : 0;
  const bool avx2 = rotresize::UseAvx2();
  std::vector<v4f> weights;
  if (!avx2) {
    weights.resize(lists.weight.size());
    for (size_t k = 0; k < weights.size(); ++k) {
      float w = lists.weight[k];
      weights[k] = v4f{w, w, w, w};
    }
  }
  auto clearTail = [&](int64_t y) {
    // The column pass reads whole chunks; keep the bytes past the row defined.
    std::memset(work + y * workPitch + 3 * int64_t{newWidth}, 0,
                static_cast<size_t>(workPitch - 3 * int64_t{newWidth}));
  };
  auto band = [&](int64_t begin, int64_t end) {
    if (avx2) {
      std::vector<uint8_t> planes(8 * (3 * static_cast<size_t>(sourceWidth) + 16));
      for (int64_t y0 = begin; y0 < end; y0 += 8) {
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(8, end - y0));
        const uint8_t* rows[8];
        uint8_t* out[8];
        for (int32_t k = 0; k < count; ++k) {
          rows[k] = first + (y0 + k) * pitch;
          out[k] = work + (y0 + k) * workPitch;
          clearTail(y0 + k);
        }
        rotresize::FilterRowGroupAvx2(rows, out, count, 3 * sourceWidth, newWidth, lists,
                                      planes.data());
      }
      return;
    }
    std::vector<v4f> pixels(static_cast<size_t>(sourceWidth));
    for (int64_t y = begin; y < end; ++y) {
      FilterRow(first + y * pitch, sourceWidth, work + y * workPitch, newWidth, lists,
                weights.data(), pixels.data());
      clearTail(y);
    }
  };
  // Bands of whole groups of 8 rows, as the AVX2 loops take them.
  const int64_t rowWork = static_cast<int64_t>(lists.index.size()) * 3 + sourceWidth;
  ParallelBands(sourceHeight, BandFor(rowWork, 8), band,
                [&](int64_t y) { ReportProgress(progress, y, sourceHeight); });
}

void FilterVertical(const uint8_t* work, int64_t workPitch, TBitmap& destination,
                    const TContributors& lists, const TProgressProc& progress) {
  int32_t newWidth = destination.Width(), newHeight = destination.Height();
  if (newHeight < 1) {
    // Columns without rows: only their reports.
    for (int32_t x = 0; x < newWidth; ++x) ReportProgress(progress, x, newWidth);
    return;
  }
  uint8_t* dest = destination.ScanLine(0);
  int64_t destPitch = newHeight > 1 ? destination.ScanLine(1) - dest : 0;
  const bool avx2 = rotresize::UseAvx2();
  auto band = [&](int64_t begin, int64_t end) {
    for (int64_t x0 = begin; x0 < end; x0 += kStripPixels) {
      const int64_t x1 = std::min<int64_t>(end, x0 + kStripPixels);
      if (avx2)
        rotresize::FilterColumnsAvx2(work, workPitch, dest, destPitch, newHeight,
                                     static_cast<int32_t>(3 * x0), static_cast<int32_t>(3 * x1),
                                     lists);
      else
        FilterStrip(work + 3 * x0, workPitch, dest + 3 * x0, destPitch, newHeight,
                    static_cast<int32_t>(3 * (x1 - x0)), lists);
    }
  };
  // Bands of 32 pixels (three times the 32 bytes that the AVX2 loop sums at once) or a
  // multiple, at most a strip wide: narrow enough that the few hundred columns of a small
  // result feed most cores. Each column's sums are its own, so the bands never change a
  // byte.
  const int64_t columnWork = 3 * static_cast<int64_t>(lists.index.size());
  const int64_t columns = std::min<int64_t>(BandFor(columnWork, 32), kStripPixels);
  ParallelBands(newWidth, columns, band, [&](int64_t x) { ReportProgress(progress, x, newWidth); });
}

}  // namespace

void Resample(TBitmap& source, TBitmap& destination, int32_t newWidth, int32_t newHeight,
              TResampleKernel kernel, float kernelWidth, const TProgressProc& progress) {
  if (!kernel) throw EGraphicConvert("Resample:  no kernel given");
  if (HasAlpha(source)) {
    rotresize::RunOnPlanes(source, destination, true, [&](TBitmap& s, TBitmap& d, bool alpha) {
      Resample(s, d, newWidth, newHeight, kernel, kernelWidth, alpha ? nullptr : progress);
    });
    return;
  }
  rotresize::TDistinctSource distinct(source, destination);
  TBitmap& src = *distinct;
  newWidth = std::max(newWidth, 0);
  newHeight = std::max(newHeight, 0);
  int32_t sourceWidth = src.Width(), sourceHeight = src.Height();
  if (sourceWidth < 1 || sourceHeight < 1) {
    // Nothing to filter: the destination only gets its size.
    rotresize::SetBitmapSize(destination, newWidth, newHeight);
    return;
  }
  kernelWidth = kernelWidth >= 0.0f ? std::min(kernelWidth, kMaxKernelWidth) : 0.0f;

  // Work image: newWidth x sourceHeight, 24-bit, rows readable 8 bytes past the end.
  CheckBitmapPixels(newWidth, sourceHeight);
  int64_t workPitch = (3 * int64_t{newWidth} + 8 + 31) / 32 * 32;
  // The call's own: a work image kept for the next call would stay resident for the
  // life of the thread, and fresh huge pages cost little beside the filtering.
  TScratchBuffer workImage = AllocateScratch(static_cast<size_t>(workPitch * sourceHeight));
  uint8_t* work = workImage.get();
  src.SetPixelFormat(pf24bit);
  rotresize::ShapeDestination(destination, newWidth, newHeight, src.PixelFormat());

  {
    TContributors lists = BuildContributors(newWidth, sourceWidth, kernel, kernelWidth, progress);
    FilterHorizontal(src, work, workPitch, newWidth, lists, progress);
  }
  TContributors lists = BuildContributors(newHeight, sourceHeight, kernel, kernelWidth, progress);
  FilterVertical(work, workPitch, destination, lists, progress);
}

}  // namespace trel
