// Pixel effects: negative, solarize, grayscale, spray, sand, sine waves, swirl and
// fish-eye.
#include <cmath>
#include <cstring>
#include <numbers>

#include <trel/effects/trel_effects.h>
#include <trel/effects/trel_effects_internal.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace trel {

using namespace effects_detail;

namespace {

// Trunc for coordinates: NaN gives 0 and huge values saturate, so that a bounds test
// on the result is always meaningful.
inline int64_t TruncCoordinate(double v) {
  // NaN is the one value unequal to itself. This test has to come first, because NaN fails both
  // comparisons below and would reach the cast, where converting it is undefined.
  if (!(v == v)) return 0;
  // 2^50 is about 1.13e15, far outside any 32-bit width or height, so a saturated coordinate fails
  // every bounds test. It still leaves room in 64 bits for later sums.
  if (v > 1e15) return int64_t{1} << 50;
  if (v < -1e15) return -(int64_t{1} << 50);
  return static_cast<int64_t>(v);
}

// Does no range check: x and y must already lie inside the bitmap. Each pixel takes three bytes,
// stored blue, green, red.
inline const uint8_t* PixelAt(const std::vector<uint8_t*>& rows, int64_t x, int64_t y) {
  return rows[static_cast<size_t>(y)] + 3 * x;
}

inline void CopyPixel(uint8_t* target, const uint8_t* sample) {
  target[0] = sample[0], target[1] = sample[1], target[2] = sample[2];
}

// Shapes the destination of a 24-bit effect.
void Prepare(TBitmap& source, TBitmap& destination, const char* operation) {
  // The format check precedes the reshaping, so a source it refuses leaves the destination as it
  // was.
  Require24Bit(source, operation);
  SetBitmapsEql(source, destination);
}

// Calls pixel(x, y, target) for every destination pixel, rows top to bottom.
template <typename PixelFn>
void ForEachPixel(TBitmap& destination, const TProgressProc& progress, PixelFn pixel) {
  const int32_t width = destination.Width(), height = destination.Height();
  // The row pointers are taken once, so the destination must have its final size and format before
  // this is called.
  const std::vector<uint8_t*> out = RowTable(destination);
  for (int32_t y = 0; y < height; ++y) {
    // The strict order, left to right and top to bottom on one thread, is part of the contract:
    // SprayBitmap and SandBitmap draw random numbers in the callback and SinusBitmap advances
    // counters there.
    ReportRow(progress, y, height);
    uint8_t* target = out[y];
    for (int32_t x = 0; x < width; ++x) pixel(x, y, target + 3 * x);
  }
}

// As ForEachPixel, on every core, for pixels that depend on their position only.
template <typename PixelFn>
void ForEachPixelParallel(TBitmap& destination, int64_t pixelWork, const TProgressProc& progress,
                          PixelFn pixel) {
  const int32_t width = destination.Width(), height = destination.Height();
  const std::vector<uint8_t*> out = RowTable(destination);
  // pixelWork is the relative cost of one pixel, so the product is the cost of a row; 64 at a
  // width of 1000 gives 64000. Bands may run at the same time, so the callback must not change
  // anything it shares between pixels.
  ForRowBands(height, pixelWork * width, progress, [&](int32_t begin, int32_t end) {
    for (int32_t y = begin; y < end; ++y) {
      uint8_t* target = out[y];
      for (int32_t x = 0; x < width; ++x) pixel(x, y, target + 3 * x);
    }
  });
}

}  // namespace

void NegativeBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  Prepare(source, destination, "NegativeBitmap");
  const int32_t height = source.Height();
  // Counts pixel bytes only, so padding at the end of a row is neither read nor written.
  const int64_t bytes = 3 * int64_t{source.Width()};
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  ForRowBands(height, bytes, progress, [&](int32_t begin, int32_t end) {
    for (int32_t y = begin; y < end; ++y) {
      const uint8_t* s = in[y];
      uint8_t* d = out[y];
      int64_t i = 0;
#if defined(__SSE2__)
      // 255 - b is b with every bit flipped.
      const __m128i ones = _mm_set1_epi8(-1);
      // Takes whole blocks of 16 and leaves the rest to the loop below: a width of 11 is 33 bytes,
      // two blocks and one single byte. The unaligned load and store are needed because nothing
      // here guarantees 16-byte alignment of a row. Working in place is fine, as each block is
      // read before it is written.
      for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_xor_si128(v, ones));
      }
#endif
      // Continues from wherever i stands, so without SSE2 this loop handles the entire row.
      for (; i < bytes; ++i) d[i] = static_cast<uint8_t>(255 - s[i]);
    }
  });
}

void SolarizeBitmap(TBitmap& source, TBitmap& destination, int32_t threshold,
                    const TProgressProc& progress) {
  Prepare(source, destination, "SolarizeBitmap");
  std::array<uint8_t, 256> table;
  // With a threshold of 128, 127 stays 127, 128 becomes 127 and 255 becomes 0. A threshold of 0 or
  // less inverts everything, and one above 255 changes nothing.
  for (int32_t b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b >= threshold ? 255 - b : b);
  ApplyChannelTables(source, destination, table.data(), table.data(), table.data(), progress);
}

void GrayscaleBitmap(TBitmap& source, TBitmap& destination, const TProgressProc& progress) {
  Prepare(source, destination, "GrayscaleBitmap");
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  auto lightness = [](const uint8_t* p) {
    // The result is the midpoint of the largest and smallest channel, not a weighted sum: 10, 20,
    // 90 gives (90 + 10) / 2 = 50, whatever the middle value is.
    const int32_t mx = std::max({p[0], p[1], p[2]});
    const int32_t mn = std::min({p[0], p[1], p[2]});
    return static_cast<uint8_t>((mx + mn) / 2);
  };
  ForRowBands(height, 3 * int64_t{width}, progress, [&](int32_t begin, int32_t end) {
    for (int32_t y = begin; y < end; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* s = in[y] + 3 * x;
        uint8_t* d = out[y] + 3 * x;
        // Blue, green, red in storage order, each from the source pixel as it is now: in
        // place, green sees the new blue and red the new blue and green.
        d[0] = lightness(s);
        // For the bytes 0, 100, 200, a separate destination receives 100 three times. In place,
        // blue becomes 100, green then sees 100, 100, 200 and becomes 150, and red sees 100, 150,
        // 200 and becomes 150.
        d[1] = lightness(s);
        d[2] = lightness(s);
      }
    }
  });
}

void SprayBitmap(TBitmap& source, TBitmap& destination, int32_t amount,
                 const TProgressProc& progress) {
  Require24Bit(source, "SprayBitmap");
  // Samples come from neighbouring pixels, so source and destination have to be distinct;
  // otherwise later pixels would pick up ones already sprayed.
  WithDistinctSource(source, destination, [&](TBitmap& from, TBitmap& to) {
    SetBitmapsEql(from, to);
    const int32_t width = from.Width(), height = from.Height();
    const std::vector<uint8_t*> in = RowTable(from);
    ForEachPixel(to, progress, [&](int32_t x, int32_t y, uint8_t* target) {
      // The draws r, a, b must stay in this order, since each takes the next value of the
      // generator and the other two depend on r. The offset r - a can go either way: with r = 3, a
      // = 0 gives 3 and a = 5 gives -2.
      const int32_t r = Random(amount);
      // 2r as a 32-bit integer, wrapping as the generator's arguments always have.
      const auto twice = static_cast<int32_t>(static_cast<uint32_t>(r) * 2u);
      const int32_t a = Random(twice);
      const int32_t b = Random(twice);
      const int64_t sx = int64_t{x} + r - a, sy = int64_t{y} + r - b;
      // The last column and the last row count as outside.
      const bool inside = sx >= 0 && sx <= width - 2 && sy >= 0 && sy <= height - 2;
      // A sample that falls outside is replaced by the pixel's own source value, so every target
      // is written. With a width of 10, columns 0 to 8 are accepted and 9 is not.
      CopyPixel(target, inside ? PixelAt(in, sx, sy) : PixelAt(in, x, y));
    });
  });
}

void SandBitmap(TBitmap& source, TBitmap& destination, int32_t amount, bool monochrome,
                const TProgressProc& progress) {
  Prepare(source, destination, "SandBitmap");
  const std::vector<uint8_t*> in = RowTable(source);
  // Shifts the draw to lie around zero: for an amount of 50, a draw of 0 becomes -25 and one of 49
  // becomes 24. Each call consumes one random number.
  auto noise = [amount]() { return int64_t{Random(amount)} - amount / 2; };
  auto add = [](uint8_t value, int64_t n) {
    const int64_t v = value + n;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  ForEachPixel(destination, progress, [&](int32_t x, int32_t y, uint8_t* target) {
    const uint8_t* s = PixelAt(in, x, y);
    // All three channels are copied before the first write, because source and target may be the
    // same pixel.
    const uint8_t blue = s[0], green = s[1], red = s[2];
    int64_t n = noise();
    target[2] = add(red, n);
    // One draw serves all channels in monochrome mode, which shifts them equally apart from
    // clamping. Otherwise there are three draws, used for red, blue and green in that order.
    if (!monochrome) n = noise();
    target[0] = add(blue, n);
    if (!monochrome) n = noise();
    target[1] = add(green, n);
  });
}

void SinusBitmap(TBitmap& source, TBitmap& destination, int32_t verticalAmplitude,
                 int32_t verticalDelta, int32_t horizontalAmplitude, int32_t horizontalDelta,
                 int32_t verticalStart, int32_t horizontalStart, bool perPixel,
                 const TProgressProc& progress) {
  // Unlike the other effects here, this one converts the source to 24 bits itself instead of
  // requiring it, so the caller's source bitmap may change format.
  source.SetPixelFormat(pf24bit);
  destination.SetPixelFormat(pf24bit);
  destination.SetWidth(source.Width());
  destination.SetHeight(source.Height());
  // Both deltas are used as divisors, so zero is replaced by 1.
  const double vd = verticalDelta == 0 ? 1 : verticalDelta;
  const double hd = horizontalDelta == 0 ? 1 : horizontalDelta;
  WithDistinctSource(source, destination, [&](TBitmap& from, TBitmap& to) {
    const int32_t width = from.Width(), height = from.Height();
    const std::vector<uint8_t*> in = RowTable(from);
    // 64-bit counters: the horizontal one runs on over the whole image.
    int64_t hc = horizontalStart, vc = verticalStart;
    auto step = [](int64_t& counter, double delta) {
      // The limit is tested before the increment: with a delta of 2 the counter climbs to 720,
      // where 720 / 2 reaches 360, and the next step returns it to 0 rather than to its start
      // value.
      counter = counter / delta >= 360 ? 0 : counter + 1;
    };
    ForEachPixel(to, progress, [&](int32_t x, int32_t y, uint8_t* target) {
      // The vertical counter restarts on each row, so a given column gets the same vertical wave
      // in every row. Without perPixel the horizontal counter moves once per row, which shifts a
      // whole row by one amount.
      if (x == 0) {
        if (!perPixel) step(hc, hd);
        vc = verticalStart;
      }
      int64_t dy = Round(std::sin(vc / vd) * verticalAmplitude);
      // The vertical counter steps after its use and the horizontal one before, so the first pixel
      // uses verticalStart itself but a horizontal counter already advanced.
      step(vc, vd);
      if (perPixel) step(hc, hd);
      // An offset that would leave the picture is dropped, not clamped: with a height of 100, y =
      // 98 and dy = 5 would reach 103, so row 98 itself is sampled.
      if (y + dy < 0 || y + dy > height - 1) dy = 0;
      int64_t dx = Round(std::sin(hc / hd) * horizontalAmplitude);
      if (x + dx < 0 || x + dx > width - 1) dx = 0;
      CopyPixel(target, PixelAt(in, x + dx, y + dy));
    });
  });
}

void CircleAround(TBitmap& source, TBitmap& destination, int32_t amount,
                  const TProgressProc& progress) {
  Require24Bit(source, "CircleAround");
  WithDistinctSource(source, destination, [&](TBitmap& from, TBitmap& to) {
    SetBitmapsEql(from, to);
    const int32_t width = from.Width(), height = from.Height();
    const int32_t cx = width / 2, cy = height / 2;
    const double turn = amount == 0 ? 1 : amount;
    const std::vector<uint8_t*> in = RowTable(from);
    ForEachPixelParallel(to, 64, progress, [&](int32_t x, int32_t y, uint8_t* target) {
      const double dx = x - cx, dy = y - cy;
      const double r = std::sqrt(dx * dx + dy * dy);
      // The centre pixel keeps these defaults and samples itself.
      int64_t sx = cx, sy = cy;
      if (r != 0) {
        // Horizontal offset first: the swirl mirrors the image left to right.
        const double phi = std::atan2(dx, dy) - r / turn + std::numbers::pi / 2;
        // With dx = 10, dy = 0 and a negligible r / turn, phi is pi/2 + pi/2 = pi, so the sample
        // lies about 10 pixels left of the centre. Clamping repeats the border pixels where the
        // rotated position falls outside.
        sx = std::clamp<int64_t>(TruncCoordinate(cx + r * std::cos(phi)), 0, width - 1);
        sy = std::clamp<int64_t>(TruncCoordinate(cy + r * std::sin(phi)), 0, height - 1);
      }
      CopyPixel(target, PixelAt(in, sx, sy));
    });
  });
}

namespace {

// The sample coordinates of FishEye for four pixels of a row, from the same double
// operations in the same order as one pixel at a time (IEEE division and square root
// round the same in both), so the samples are the same.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void FishEyeFour(int32_t x, int32_t cx, double dy, double cy,
                                                 double radius, double* r0, double* fx,
                                                 double* fy) {
  // _mm256_set_pd lists its lanes from the highest down, so lane 0 holds x and the stored arrays
  // run left to right.
  const __m256d dx = _mm256_sub_pd(_mm256_set_pd(x + 3, x + 2, x + 1, x), _mm256_set1_pd(cx));
  const __m256d vdy = _mm256_set1_pd(dy), vr = _mm256_set1_pd(radius);
  const __m256d one = _mm256_set1_pd(1);
  __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(vdy, vdy)));
  // The true distance is stored before the adjustment below, because the caller recognises the
  // centre by r == 0.
  _mm256_storeu_pd(r0, r);
  // Lanes exactly on the radius move out by 1; otherwise 1 - r / radius would be zero and the next
  // line would divide by it.
  r = _mm256_blendv_pd(r, _mm256_add_pd(r, one), _mm256_cmp_pd(r, vr, _CMP_EQ_OQ));
  const __m256d inverse = _mm256_div_pd(one, _mm256_sub_pd(one, _mm256_div_pd(r, vr)));
  const __m256d k =
      _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(inverse, one), vr), _mm256_set1_pd(2));
  // In the centre lane this is 0 / 0 and gives NaN, which the caller discards after seeing the
  // distance of 0.
  _mm256_storeu_pd(fx, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(dx, k), r), _mm256_set1_pd(cx)));
  _mm256_storeu_pd(fy, _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(vdy, k), r), _mm256_set1_pd(cy)));
}

// Guards every call of FishEyeFour, whose instructions would fault on a processor without AVX2.
// The answer is found once, and the static initialisation is thread-safe, so bands may ask
// concurrently.
bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void FishEye(TBitmap& source, TBitmap& destination, long double amount,
             const TProgressProc& progress) {
  Require24Bit(source, "FishEye");
  WithDistinctSource(source, destination, [&](TBitmap& from, TBitmap& to) {
    SetBitmapsEql(from, to);
    const int32_t width = from.Width(), height = from.Height();
    const int32_t cx = width / 2, cy = height / 2;
    const double radius = width * static_cast<double>(amount);
    const std::vector<uint8_t*> in = RowTable(from);
    const std::vector<uint8_t*> out = RowTable(to);
    static const uint8_t black[3] = {0, 0, 0};
    // The pixel from its distance to the centre and its sample coordinates.
    auto place = [&](uint8_t* target, double r, double fx, double fy) {
      // The centre is copied directly, since its computed coordinates come from a division by
      // zero.
      if (r == 0) {
        CopyPixel(target, PixelAt(in, cx, cy));
        return;
      }
      const int64_t sx = TruncCoordinate(fx), sy = TruncCoordinate(fy);
      // Truncation goes towards zero, so a coordinate between -1 and 0 becomes 0 and still counts
      // as inside.
      const bool inside = sx >= 0 && sx < width && sy >= 0 && sy < height;
      CopyPixel(target, inside ? PixelAt(in, sx, sy) : black);
    };
    ForRowBands(height, 16 * int64_t{width}, progress, [&](int32_t begin, int32_t end) {
      for (int32_t y = begin; y < end; ++y) {
        uint8_t* row = out[y];
        const double dy = y - cy;
        int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
        // Groups of four cover most of a row and the scalar loop finishes it: at a width of 10, x
        // = 0 to 7 go here and 8 and 9 below. Both paths must keep the same formula, or seams
        // would appear between them.
        if (HasAVX2())
          for (; x + 4 <= width; x += 4) {
            double r[4], fx[4], fy[4];
            FishEyeFour(x, cx, dy, cy, radius, r, fx, fy);
            for (int j = 0; j < 4; ++j) place(row + 3 * (x + j), r[j], fx[j], fy[j]);
          }
#endif
        for (; x < width; ++x) {
          const double dx = x - cx;
          double r = std::sqrt(dx * dx + dy * dy);
          const double distance = r;
          if (r == radius) r = r + 1;
          // With a radius of 100, r = 50 gives k = (2 - 1) * 50 = 50, so the pixel samples its own
          // position. At r = 25, k is about 16.7, which magnifies the middle. Beyond the radius k
          // is negative: r = 200 gives -100, a sample on the opposite side of the centre.
          const double k = (1 / (1 - r / radius) - 1) * radius / 2;
          place(row + 3 * x, distance, dx * k / r + cx, dy * k / r + cy);
        }
      }
    });
  });
}

}  // namespace trel
