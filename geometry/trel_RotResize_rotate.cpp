// RotateBitmap, FlipBitmap and MirrorBitmap: direct pixel loops over row addresses taken
// once per call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "geometry/trel_RotResize.h"
#include "geometry/trel_RotResize_internal.h"

namespace trel {
namespace {

using rotresize::ReportProgress;

// Round half to even for |x| < 2^51, without a library call in the pixel loop: adding and
// removing 1.5 * 2^52 leaves x rounded in the default rounding mode.
inline int64_t RoundEven(double x) {
  constexpr double kShift = 6755399441055744.0;
  double shifted = x + kShift;
  return static_cast<int64_t>(shifted - kShift);
}

// The doubled, centre-of-pixel map of the canvas size: (Round(v) - 1) div 2.
int64_t HalfCoordinate(double v) {
  return (static_cast<int64_t>(Round(v)) - 1) / 2;
}

// Rows of a bitmap: address of row 0 and the distance to the next row.
struct TRows {
  uint8_t* first = nullptr;
  int64_t pitch = 0;
  uint8_t* operator[](int64_t y) const { return first + y * pitch; }
};

TRows RowsOf(TBitmap& bitmap) {
  TRows rows;
  if (bitmap.Width() < 1 || bitmap.Height() < 1) return rows;
  rows.first = bitmap.ScanLine(0);
  if (bitmap.Height() > 1) rows.pitch = bitmap.ScanLine(1) - rows.first;
  return rows;
}

struct TRotateRow {
  const double* ic;  // i' cos for every destination column
  const double* is;  // i' sin
  double js, jc;     // j' sin, j' cos of the row
  int64_t centreX, centreY;
  int32_t width, sourceWidth, sourceHeight;
  TRows source;
  uint8_t background[3];
};

__attribute__((target_clones("avx2", "default"))) void RotateRow(const TRotateRow& p,
                                                                 uint8_t* out) {
  for (int32_t i = p.width - 1; i >= 0; --i) {
    int64_t a = RoundEven(p.ic[i] - p.js);
    int64_t b = RoundEven(p.is[i] + p.jc);
    int64_t u = (a - 1) / 2 + p.centreX;
    int64_t v = (b - 1) / 2 + p.centreY;
    const uint8_t* pixel = p.background;
    if (u >= 0 && u < p.sourceWidth && v >= 0 && v < p.sourceHeight) pixel = p.source[v] + 3 * u;
    out[3 * i] = pixel[0];
    out[3 * i + 1] = pixel[1];
    out[3 * i + 2] = pixel[2];
  }
}

// Bytes of a row that hold pixels, for any format.
size_t PixelBytes(const TBitmap& bitmap) {
  return static_cast<size_t>((int64_t{bitmap.Width()} * BitsPerPixel(bitmap.PixelFormat()) + 7) /
                             8);
}

// Index of pixel x in a row of 1- or 4-bit pixels (leftmost pixel in the high bits).
inline uint8_t GetIndex(const uint8_t* row, int64_t x, int bits) {
  int perByte = 8 / bits;
  int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
  return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1 << bits) - 1));
}
inline void SetIndex(uint8_t* row, int64_t x, int bits, uint8_t value) {
  int perByte = 8 / bits;
  int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
  uint8_t mask = static_cast<uint8_t>(((1 << bits) - 1) << shift);
  row[x / perByte] = static_cast<uint8_t>((row[x / perByte] & ~mask) | (value << shift));
}

// One mirrored row, pixels written from the left. When in and out are one row the left
// half receives the reflection of the right half, which is what the sequential order
// gives, and the right half stays as it was.
void MirrorRow(const uint8_t* in, uint8_t* out, int64_t width, int bits) {
  bool same = in == out;
  int64_t count = same ? width / 2 : width;
  if (bits >= 8) {
    int n = bits / 8;
    if (n == 3) {
      for (int64_t x = 0; x < count; ++x) {
        const uint8_t* p = in + 3 * (width - 1 - x);
        out[3 * x] = p[0];
        out[3 * x + 1] = p[1];
        out[3 * x + 2] = p[2];
      }
      return;
    }
    for (int64_t x = 0; x < count; ++x) std::memcpy(out + n * x, in + n * (width - 1 - x), n);
    return;
  }
  for (int64_t x = 0; x < count; ++x) SetIndex(out, x, bits, GetIndex(in, width - 1 - x, bits));
}

}  // namespace

void RotateBitmap(TBitmap& source, TBitmap& destination, int32_t angle, int32_t centreX,
                  int32_t centreY, bool enlargeCanvas, TColor background,
                  const TProgressProc& progress) {
  rotresize::TDistinctSource distinct(source, destination);
  TBitmap& src = *distinct;
  src.SetPixelFormat(pf24bit);
  double theta = -angle * std::numbers::pi / 180.0;
  double s = std::sin(theta), c = std::cos(theta);
  int32_t w = src.Width(), h = src.Height();
  int64_t width = w, height = h, ox = 0, oy = 0;
  if (enlargeCanvas) {
    const int64_t corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const auto& corner : corners) {
      double x2 = 2.0 * corner[0] + 1, y2 = 2.0 * corner[1] + 1;
      int64_t X = HalfCoordinate(x2 * c - y2 * s), Y = HalfCoordinate(x2 * s + y2 * c);
      minX = std::min(minX, X);
      maxX = std::max(maxX, X);
      minY = std::min(minY, Y);
      maxY = std::max(maxY, Y);
    }
    width = maxX - minX;
    height = maxY - minY;
    ox = (width - w) / 2;
    oy = (height - h) / 2;
  }
  CheckBitmapPixels(width, height);
  rotresize::ShapeDestination(destination, static_cast<int32_t>(width),
                              static_cast<int32_t>(height), pf24bit);
  if (width < 1 || height < 1) return;

  std::vector<double> ic(static_cast<size_t>(width)), is(static_cast<size_t>(width));
  for (int64_t i = 0; i < width; ++i) {
    double ip = static_cast<double>(2 * (i - (ox + centreX)) + 1);
    ic[i] = ip * c;
    is[i] = ip * s;
  }
  TRotateRow row{ic.data(),
                 is.data(),
                 0,
                 0,
                 centreX,
                 centreY,
                 static_cast<int32_t>(width),
                 w,
                 h,
                 RowsOf(src),
                 {GetBValue(background), GetGValue(background), GetRValue(background)}};
  TRows out = RowsOf(destination);
  for (int64_t j = height - 1; j >= 0; --j) {
    double jp = static_cast<double>(2 * (j - (oy + centreY)) + 1);
    row.js = jp * s;
    row.jc = jp * c;
    ReportProgress(progress, height - j, height);
    RotateRow(row, out[j]);
  }
}

void FlipBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  rotresize::ShapeLike(source, destination);
  int32_t height = destination.Height();
  size_t bytes = PixelBytes(destination);
  TRows in = RowsOf(source), out = RowsOf(destination);
  if (!in.first || !out.first) return;
  for (int32_t r = height - 1; r >= 0; --r) {
    ReportProgress(progress, r, source.Height());
    std::memmove(out[r], in[height - r - 1], bytes);
  }
}

void MirrorBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  rotresize::ShapeLike(source, destination);
  int32_t height = destination.Height();
  int bits = BitsPerPixel(destination.PixelFormat());
  TRows in = RowsOf(source), out = RowsOf(destination);
  if (!in.first || !out.first) return;
  for (int32_t r = height - 1; r >= 0; --r) {
    ReportProgress(progress, r, source.Height());
    MirrorRow(in[r], out[r], destination.Width(), bits);
  }
}

}  // namespace trel
