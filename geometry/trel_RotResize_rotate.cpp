// RotateBitmap, FlipBitmap and MirrorBitmap: direct pixel loops over row addresses taken
// once per call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/geometry/trel_RotResize_internal.h>
#include <trel/platform/threads.h>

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

// What every destination pixel of one call needs.
struct TRotation {
  std::vector<double> ic, is;  // i' cos and i' sin of every destination column
  int64_t centreX = 0, centreY = 0;
  int32_t sourceWidth = 0, sourceHeight = 0;
  int32_t width = 0;  // destination width
  TRows source;
  int64_t safeEnd = -1;  // source offsets up to this may be read 4 bytes at a time
  bool narrow = false;   // offsets and coordinates fit 32 bits
  uint8_t background[4] = {};
};

// Copies one pixel (3 bytes; 4 where the fourth byte is known to be harmless, the next
// pixel of the row being written afterwards).
inline void PutPixel(const TRotation& r, uint8_t* out, int64_t i, int64_t offset) {
  const uint8_t* p = offset >= 0 ? r.source.first + offset : r.background;
  if (i + 1 < r.width && offset <= r.safeEnd) {
    std::memcpy(out + 3 * i, p, 4);
  } else {
    out[3 * i] = p[0];
    out[3 * i + 1] = p[1];
    out[3 * i + 2] = p[2];
  }
}

// Source offset of destination column i in the row with j' sin = js, j' cos = jc, or -1.
inline int64_t SourceOffset(const TRotation& r, int64_t i, double js, double jc) {
  int64_t a = RoundEven(r.ic[i] - js);
  int64_t b = RoundEven(r.is[i] + jc);
  int64_t u = (a - 1) / 2 + r.centreX;
  int64_t v = (b - 1) / 2 + r.centreY;
  if (u < 0 || u >= r.sourceWidth || v < 0 || v >= r.sourceHeight) return -1;
  return v * r.source.pitch + 3 * u;
}

void RotateSpan(const TRotation& r, double js, double jc, uint8_t* out, int32_t i0, int32_t i1) {
  for (int64_t i = i0; i < i1; ++i) PutPixel(r, out, i, SourceOffset(r, i, js, jc));
}

#if defined(__x86_64__) || defined(__i386__)
// (Round(x) - 1) div 2 for eight doubled coordinates, rounding half to even and dividing
// toward zero.
__attribute__((target("avx2"))) inline __m256i HalfCoordinates8(__m256d lo, __m256d hi) {
  constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  __m256i x = _mm256_set_m128i(_mm256_cvtpd_epi32(_mm256_round_pd(hi, kRound)),
                               _mm256_cvtpd_epi32(_mm256_round_pd(lo, kRound)));
  __m256i t = _mm256_sub_epi32(x, _mm256_set1_epi32(1));
  return _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 31)), 1);
}

// Eight columns at a time: the same doubles, rounded half to even by the processor.
__attribute__((target("avx2"))) void RotateSpanAvx2(const TRotation& r, double js, double jc,
                                                    uint8_t* out, int32_t i0, int32_t i1) {
  const __m256d vjs = _mm256_set1_pd(js), vjc = _mm256_set1_pd(jc);
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const __m256i cx = _mm256_set1_epi32(static_cast<int32_t>(r.centreX));
  const __m256i cy = _mm256_set1_epi32(static_cast<int32_t>(r.centreY));
  const __m256i w = _mm256_set1_epi32(r.sourceWidth), h = _mm256_set1_epi32(r.sourceHeight);
  const __m256i pitch = _mm256_set1_epi32(static_cast<int32_t>(r.source.pitch));
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i safeLimit = _mm256_set1_epi32(static_cast<int32_t>(r.safeEnd + 1));
  int32_t i = i0;
  // Pixels are copied 4 bytes at a time; the byte past pixel i + 7 belongs to pixel i + 8,
  // which is written afterwards.
  for (; i + 8 <= i1 && i + 9 <= r.width; i += 8) {
    __m256i u =
        _mm256_add_epi32(HalfCoordinates8(_mm256_sub_pd(_mm256_loadu_pd(&r.ic[i]), vjs),
                                          _mm256_sub_pd(_mm256_loadu_pd(&r.ic[i + 4]), vjs)),
                         cx);
    __m256i v =
        _mm256_add_epi32(HalfCoordinates8(_mm256_add_pd(_mm256_loadu_pd(&r.is[i]), vjc),
                                          _mm256_add_pd(_mm256_loadu_pd(&r.is[i + 4]), vjc)),
                         cy);
    __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(u, minusOne), _mm256_cmpgt_epi32(w, u)),
        _mm256_and_si256(_mm256_cmpgt_epi32(v, minusOne), _mm256_cmpgt_epi32(h, v)));
    __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(v, pitch), _mm256_mullo_epi32(u, three));
    __m256i safe = _mm256_cmpgt_epi32(safeLimit, offset);
    alignas(32) int32_t offsets[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets),
                       _mm256_blendv_epi8(minusOne, offset, _mm256_and_si256(inside, safe)));
    uint8_t* o = out + 3 * int64_t{i};
    for (int k = 0; k < 8; ++k) {
      const uint8_t* p = offsets[k] >= 0 ? r.source.first + offsets[k] : r.background;
      std::memcpy(o + 3 * k, p, 4);
    }
    // Inside, but too near the end of the source for a 4-byte read: copy those 3 bytes.
    int rest = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(safe, inside)));
    if (rest) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offset);
      for (int k = 0; k < 8; ++k)
        if (rest & (1 << k)) std::memcpy(o + 3 * k, r.source.first + offsets[k], 3);
    }
  }
  for (; i < i1; ++i) PutPixel(r, out, i, SourceOffset(r, i, js, jc));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Copies a row past the caches: the destination is not read first. Only for two
// different bitmaps (the stores are ordered by the fence after the last row).
__attribute__((target("avx2"))) void StreamRow(const uint8_t* in, uint8_t* out, size_t bytes) {
  size_t head = (32 - (reinterpret_cast<uintptr_t>(out) & 31)) & 31;
  std::memcpy(out, in, head);
  size_t k = head;
  for (; k + 32 <= bytes; k += 32)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
  std::memcpy(out + k, in + k, bytes - k);
}
#endif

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

#if defined(__x86_64__) || defined(__i386__)
// 24-bit pixels 2 .. width - 5 of a mirrored row, four per step: 16 bytes read, reversed
// by pixel, 16 written (the last 4 are rewritten by the next step). Only for two
// different rows, and only what lies safely inside both rows; returns the pixels done.
__attribute__((target("avx2"))) int64_t MirrorRow24Avx2(const uint8_t* in, uint8_t* out,
                                                        int64_t width) {
  const __m128i reverse = _mm_setr_epi8(9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1);
  int64_t x = 2;
  for (; x + 6 <= width; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * (width - 4 - x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(v, reverse));
  }
  return x;
}
#endif

// One mirrored row, pixels written from the left. When in and out are one row the left
// half receives the reflection of the right half, which is what the sequential order
// gives, and the right half stays as it was.
void MirrorRow(const uint8_t* in, uint8_t* out, int64_t width, int bits) {
  bool same = in == out;
  int64_t count = same ? width / 2 : width;
  if (bits >= 8) {
    int n = bits / 8;
    if (n == 3) {
      int64_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (!same && width >= 8 && rotresize::UseAvx2()) {
        for (; x < 2; ++x) std::memcpy(out + 3 * x, in + 3 * (width - 1 - x), 3);
        x = MirrorRow24Avx2(in, out, width);
      }
#endif
      for (; x < count; ++x) {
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
  if (HasAlpha(source)) {
    rotresize::RunOnPlanes(source, destination, false, [&](TBitmap& s, TBitmap& d, bool alpha) {
      RotateBitmap(s, d, angle, centreX, centreY, enlargeCanvas,
                   rotresize::PlaneBackground(background, alpha), alpha ? nullptr : progress);
    });
    return;
  }
  rotresize::TDistinctSource distinct(source, destination);
  TBitmap& src = *distinct;
  src.SetPixelFormat(pf24bit);
  // Negated as a double: -angle does not fit 32 bits for the lowest angle.
  double theta = -static_cast<double>(angle) * std::numbers::pi / 180.0;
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

  TRotation r;
  r.ic.resize(static_cast<size_t>(width));
  r.is.resize(static_cast<size_t>(width));
  for (int64_t i = 0; i < width; ++i) {
    double ip = static_cast<double>(2 * (i - (ox + centreX)) + 1);
    r.ic[i] = ip * c;
    r.is[i] = ip * s;
  }
  r.centreX = centreX;
  r.centreY = centreY;
  r.sourceWidth = w;
  r.sourceHeight = h;
  r.width = static_cast<int32_t>(width);
  r.source = RowsOf(src);
  r.background[0] = GetBValue(background);
  r.background[1] = GetGValue(background);
  r.background[2] = GetRValue(background);
  if (r.source.first && r.source.pitch >= 0) {
    int64_t sourceBytes = (h - 1) * r.source.pitch + src.RowBytes();
    r.safeEnd = sourceBytes - 4;
    // Doubled coordinates and offsets stay far inside 32 bits.
    int64_t reach = 2 * (width + height + std::abs(ox) + std::abs(oy) + std::abs(int64_t{centreX}) +
                         std::abs(int64_t{centreY})) +
                    8;
    r.narrow = reach < (int64_t{1} << 30) && sourceBytes < (int64_t{1} << 31);
  }
  auto span = RotateSpan;
#if defined(__x86_64__) || defined(__i386__)
  if (r.narrow && rotresize::UseAvx2()) span = RotateSpanAvx2;
#endif
  TRows out = RowsOf(destination);
  // Bands of rows from the bottom (item n is row height - 1 - n), filled in column tiles so
  // that the source is read from a small area at a time.
  constexpr int64_t kBand = 32, kTile = 128;
  auto band = [&](int64_t begin, int64_t end) {
    double js[kBand], jc[kBand];
    for (int64_t top = begin; top < end; top += kBand) {
      const int64_t count = std::min(kBand, end - top);
      for (int64_t k = 0; k < count; ++k) {
        int64_t j = height - 1 - (top + k);
        double jp = static_cast<double>(2 * (j - (oy + centreY)) + 1);
        js[k] = jp * s;
        jc[k] = jp * c;
      }
      for (int64_t i0 = 0; i0 < width; i0 += kTile) {
        int32_t i1 = static_cast<int32_t>(std::min(width, i0 + kTile));
        for (int64_t k = 0; k < count; ++k)
          span(r, js[k], jc[k], out[height - 1 - (top + k)], static_cast<int32_t>(i0), i1);
      }
    }
  };
  ParallelBands(height, BandFor(3 * width, kBand), band,
                [&](int64_t n) { ReportProgress(progress, n + 1, height); });
}

void FlipBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  const TAlphaFormat alpha = source.AlphaFormat();
  rotresize::ShapeLike(source, destination);
  destination.SetAlphaFormat(alpha);
  int32_t height = destination.Height();
  size_t bytes = PixelBytes(destination);
  TRows in = RowsOf(source), out = RowsOf(destination);
  if (!in.first || !out.first) return;
  bool stream = &source != &destination && bytes >= 4096;
#if defined(__x86_64__) || defined(__i386__)
  stream = stream && rotresize::UseAvx2();
#else
  stream = false;
#endif
  // Rows from the bottom: item n is row height - 1 - n. In place, a row of the upper half
  // receives what it already holds once the lower half is written, so only the lower half
  // is copied.
  const bool same = &source == &destination;
  auto band = [&](int64_t begin, int64_t end) {
    for (int64_t n = begin; n < end; ++n) {
      const int64_t r = height - 1 - n;
      if (same && r <= n) continue;
#if defined(__x86_64__) || defined(__i386__)
      if (stream) {
        StreamRow(in[n], out[r], bytes);
        continue;
      }
#endif
      std::memmove(out[r], in[n], bytes);
    }
#if defined(__x86_64__) || defined(__i386__)
    if (stream) _mm_sfence();
#endif
  };
  ParallelBands(height, BandFor(static_cast<int64_t>(bytes)), band,
                [&](int64_t n) { ReportProgress(progress, height - 1 - n, height); });
}

void MirrorBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  const TAlphaFormat alpha = source.AlphaFormat();
  rotresize::ShapeLike(source, destination);
  destination.SetAlphaFormat(alpha);
  int32_t height = destination.Height();
  int bits = BitsPerPixel(destination.PixelFormat());
  TRows in = RowsOf(source), out = RowsOf(destination);
  if (!in.first || !out.first) return;
  const int32_t width = destination.Width();
  ParallelBands(
      height, BandFor(static_cast<int64_t>(PixelBytes(destination))),
      [&](int64_t begin, int64_t end) {
        for (int64_t n = begin; n < end; ++n)
          MirrorRow(in[height - 1 - n], out[height - 1 - n], width, bits);
      },
      [&](int64_t n) { ReportProgress(progress, height - 1 - n, height); });
}

}  // namespace trel
