// Resample and its kernels: worked cases, a double-precision reference, progress and the
// edge cases of tiny sources, narrow kernels and degenerate sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

#include <trel/core/trel_basedef.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/geometry/trel_RotResize_internal.h>
#include "geometry_fixtures.h"
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/peak_memory.h"

namespace trel {
namespace {

using namespace testing_geometry;

// ---- the kernels in double precision, written from their formulas

double RefSinc(double u) {
  if (u == 0) return 1;
  return std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
}

double RefKernel(int which, double x) {
  double t = std::fabs(x);
  switch (which) {
    case 0:  // Hermite
      return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
    case 1:  // Box
      return x > -0.5 && x <= 0.5 ? 1 : 0;
    case 2:  // Triangle
      return t < 1 ? 1 - t : 0;
    case 3:  // Bell
      if (t < 0.5) return 0.75 - t * t;
      return t < 1.5 ? 0.5 * (t - 1.5) * (t - 1.5) : 0;
    case 4:  // Spline
      if (t < 1) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
      return t < 2 ? (2 - t) * (2 - t) * (2 - t) / 6 : 0;
    case 5:  // Lanczos3
      return t < 3 ? RefSinc(t) * RefSinc(t / 3) : 0;
    default:  // Mitchell, B = C = 1/3
      if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3.0) / 6;
      return t < 2 ? (-7.0 / 3.0 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3.0) / 6 : 0;
  }
}

struct TKernelCase {
  const char* name;
  TResampleKernel kernel;
  double support;
};
const TKernelCase kKernels[] = {
    {"Hermite", HermiteFilter, 1},   {"Box", BoxFilter, 0.5},     {"Triangle", TriangleFilter, 1},
    {"Bell", BellFilter, 1.5},       {"Spline", SplineFilter, 2}, {"Lanczos3", Lanczos3Filter, 3},
    {"Mitchell", MitchellFilter, 2},
};

TEST(ResampleKernels, FollowTheirFormulasOnBothSides) {
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(kKernels[k].name);
    for (int step = -70; step <= 70; ++step) {
      float x = static_cast<float>(step) / 20.0f;
      if (k == 1 && std::fabs(x) == 0.5f) continue;  // the half-open ends, checked below
      EXPECT_NEAR(kKernels[k].kernel(x), RefKernel(k, x), 2e-6) << "x = " << x;
    }
  }
}

TEST(ResampleKernels, SupportEndsAndBoxInterval) {
  // t equal to a limit already belongs to the next branch, so the support end gives 0
  // exactly, also where the polynomial is only nearly 0 in float.
  for (const auto& k : kKernels) {
    SCOPED_TRACE(k.name);
    float end = static_cast<float>(k.support);
    if (k.kernel != BoxFilter) {
      EXPECT_EQ(k.kernel(end), 0.0f);
      EXPECT_EQ(k.kernel(-end), 0.0f);
      EXPECT_GT(k.kernel(std::nextafter(end, 0.0f)), -1e-6f);
    }
    EXPECT_EQ(k.kernel(end + 0.25f), 0.0f);
  }
  EXPECT_EQ(BoxFilter(0.5f), 1.0f);
  EXPECT_EQ(BoxFilter(-0.5f), 0.0f);
  EXPECT_EQ(BoxFilter(0.0f), 1.0f);
  EXPECT_EQ(Lanczos3Filter(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(MitchellFilter(0.0f), 8.0f / 9.0f);
  EXPECT_FLOAT_EQ(SplineFilter(0.0f), 2.0f / 3.0f);
}

float gWeight = 0;
float ConstantKernel(float x) {
  return x == 0.0f ? gWeight : 0.0f;
}

TEST(ResampleClamp, EachPassClampsAsTrimReal) {
  // A 1 x 1 source through both passes with one weight: w * (w * v clamped), clamped.
  const float weights[] = {-1e30f,
                           -0.2f,
                           0.3f,
                           127.9f / 255.0f,
                           0.5f,
                           254.99f / 255.0f,
                           1.0f,
                           1.01f,
                           1e30f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  const uint8_t values[] = {255, 1, 0};
  for (bool wide : {true, false}) {
    rotresize::SetAvx2Allowed(wide);
    for (float w : weights) {
      gWeight = w;
      auto source = Uniform(1, 1, {values[0], values[1], values[2]});
      TBitmap result;
      Resample(*source, result, 1, 1, ConstantKernel, 0.0f, nullptr);
      for (int c = 0; c < 3; ++c) {
        float first = static_cast<float>(TrimReal(0, 255, w * static_cast<float>(values[c])));
        EXPECT_EQ(PixelAt(result, 0, 0)[c], TrimReal(0, 255, w * first))
            << "weight " << w << " value " << int{values[c]} << (wide ? " wide" : "");
      }
    }
  }
  rotresize::SetAvx2Allowed(true);
}

// ---- a straightforward reference: doubles throughout, the same lists and clamping.
// Float sums differ from exact ones by far less than kSlack, but where an exact sum sits on
// an integer (weights that add up to 1 on a flat area do that) truncation may go either
// way in each pass. The reference therefore carries, for every value, the range that any
// rounding within kSlack could give, besides the plain double result.

constexpr double kSlack = 1e-3;

struct TRefImage {
  int32_t width = 0, height = 0;
  std::vector<double> plain, low, high;  // 3 per pixel
  TRefImage(int32_t w, int32_t h)
      : width(w),
        height(h),
        plain(static_cast<size_t>(w) * h * 3),
        low(plain.size()),
        high(plain.size()) {}
  size_t at(int32_t x, int32_t y, int c) const {
    return (static_cast<size_t>(y) * width + x) * 3 + c;
  }
};

struct TRefEntry {
  int32_t index;
  double weight;
};

std::vector<std::vector<TRefEntry>> RefLists(int32_t n, int32_t s, int kernel, double kw) {
  double scale = (n == 1 || s == 1) ? static_cast<double>(n) / s : (n - 1.0) / (s - 1.0);
  double width = kw, f = 1;
  if (scale < 1) {
    width = kw / scale;
    f = 1 / scale;
  }
  std::vector<std::vector<TRefEntry>> lists(n);
  for (int32_t i = 0; i < n; ++i) {
    double c = (n == 1 && s > 1) ? (s - 1) / 2.0 : i / scale;
    for (int64_t j = static_cast<int64_t>(std::floor(c - width));
         j <= static_cast<int64_t>(std::ceil(c + width)); ++j) {
      double weight = RefKernel(kernel, (c - j) / f) / f;
      if (weight == 0) continue;
      int64_t index = j < 0 ? -j : (j >= s ? 2 * s - 1 - j : j);
      index = std::clamp<int64_t>(index, 0, s - 1);
      lists[i].push_back({static_cast<int32_t>(index), weight});
    }
  }
  return lists;
}

double RefClamp(double sum) {
  return sum >= 255 ? 255 : (sum < 0 ? 0 : std::trunc(sum));
}

// One pass: out(i) = sum of weight * in(index) over list i, for plain values and ranges.
template <typename Get, typename Put>
void RefPass(const std::vector<TRefEntry>& list, Get in, Put out, double* highest, double* lowest) {
  double plain = 0, low = 0, high = 0;
  for (const auto& e : list) {
    auto [p, l, h] = in(e.index);
    plain += e.weight * p;
    low += e.weight * (e.weight > 0 ? l : h);
    high += e.weight * (e.weight > 0 ? h : l);
  }
  if (highest) *highest = std::max(*highest, plain);
  if (lowest) *lowest = std::min(*lowest, plain);
  out(RefClamp(plain), RefClamp(low - kSlack), RefClamp(high + kSlack));
}

TRefImage RefResample(TBitmap& source, int32_t nw, int32_t nh, int kernel, double kw,
                      double* highest = nullptr, double* lowest = nullptr) {
  int32_t sw = source.Width(), sh = source.Height();
  TRefImage work(nw, sh);
  auto across = RefLists(nw, sw, kernel, kw);
  for (int32_t y = 0; y < sh; ++y)
    for (int32_t i = 0; i < nw; ++i)
      for (int c = 0; c < 3; ++c)
        RefPass(
            across[i],
            [&](int32_t x) {
              double v = PixelAt(source, x, y)[c];
              return std::tuple{v, v, v};
            },
            [&](double p, double l, double h) {
              size_t k = work.at(i, y, c);
              work.plain[k] = p, work.low[k] = l, work.high[k] = h;
            },
            highest, lowest);
  TRefImage out(nw, nh);
  auto down = RefLists(nh, sh, kernel, kw);
  for (int32_t x = 0; x < nw; ++x)
    for (int32_t i = 0; i < nh; ++i)
      for (int c = 0; c < 3; ++c)
        RefPass(
            down[i],
            [&](int32_t y) {
              size_t k = work.at(x, y, c);
              return std::tuple{work.plain[k], work.low[k], work.high[k]};
            },
            [&](double p, double l, double h) {
              size_t k = out.at(x, i, c);
              out.plain[k] = p, out.low[k] = l, out.high[k] = h;
            },
            highest, lowest);
  return out;
}

// Expects every byte inside the reference's rounding range; returns the largest
// difference from the plain double result.
int CompareWithReference(TBitmap& result, const TRefImage& ref) {
  EXPECT_EQ(result.Width(), ref.width);
  EXPECT_EQ(result.Height(), ref.height);
  int worst = 0, outside = 0;
  for (int32_t y = 0; y < ref.height; ++y)
    for (int32_t x = 0; x < ref.width; ++x)
      for (int c = 0; c < 3; ++c) {
        size_t k = ref.at(x, y, c);
        int v = PixelAt(result, x, y)[c];
        worst = std::max(worst, std::abs(v - static_cast<int>(ref.plain[k])));
        if (v < ref.low[k] || v > ref.high[k]) {
          if (++outside <= 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << v
                          << " outside " << ref.low[k] << ".." << ref.high[k];
        }
      }
  EXPECT_EQ(outside, 0);
  return worst;
}

// A picture with smooth shading, hard edges, fine lines and noise.
std::unique_ptr<TBitmap> PhotoLike(int32_t width, int32_t height) {
  uint32_t seed = 12345;
  return MakeBitmap(width, height, [&seed, width, height](int32_t x, int32_t y) {
    seed = seed * 1103515245u + 12345u;
    int noise = static_cast<int>((seed >> 16) % 21) - 10;
    double shade = 127 + 100 * std::sin(x * 0.09) * std::cos(y * 0.07);
    bool inside = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                  (height / 4) * (height / 4);
    bool line = x % 17 == 0;
    auto cut = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
    return TPixel{cut(inside ? 250 : shade + noise), cut(line ? 0 : 255 - shade + noise),
                  cut(x * 255.0 / width)};
  });
}

TEST(Resample, AgreesWithDoubleReference) {
  struct TCase {
    const char* what;
    int32_t sw, sh, nw, nh;
  };
  const TCase cases[] = {{"2x2 up", 2, 2, 9, 7},
                         {"photo down", 120, 90, 37, 23},
                         {"photo up", 31, 17, 70, 41},
                         {"photo, more columns than one strip", 211, 9, 151, 14}};
  // The sizes are chosen so that no Box argument is +-0.5 in exact arithmetic without being
  // so in float too: there the half-open interval makes a whole pixel count or not.
  int overall = 0;
  for (const auto& tc : cases) {
    auto source = tc.sw == 2 ? MakeBitmap(2, 2,
                                          [](int32_t x, int32_t y) {
                                            return TPixel{static_cast<uint8_t>(x ? 240 : 10),
                                                          static_cast<uint8_t>(y ? 200 : 30),
                                                          static_cast<uint8_t>(x == y ? 255 : 0)};
                                          })
                             : PhotoLike(tc.sw, tc.sh);
    for (int k = 0; k < 7; ++k) {
      SCOPED_TRACE(std::string(tc.what) + " " + kKernels[k].name);
      TBitmap result;
      Resample(*source, result, tc.nw, tc.nh, kKernels[k].kernel, 3.0f, nullptr);
      EXPECT_EQ(result.PixelFormat(), pf24bit);
      overall = std::max(overall,
                         CompareWithReference(result, RefResample(*source, tc.nw, tc.nh, k, 3.0)));
    }
  }
  // One unit per pass at most: a sum that is exactly an integer may truncate either way.
  EXPECT_LE(overall, 2);
  std::cout << "largest difference from the double reference: " << overall << "\n";
  ::testing::Test::RecordProperty("largest_difference", overall);
}

TEST(Resample, OvershootIsClampedNotWrapped) {
  // A hard step, enlarged: Lanczos and Mitchell ring above 255 and below 0.
  auto source = MakeBitmap(8, 2, [](int32_t x, int32_t) {
    uint8_t v = x < 4 ? 0 : 255;
    return TPixel{v, v, v};
  });
  for (int k : {5, 6}) {
    SCOPED_TRACE(kKernels[k].name);
    TBitmap result;
    Resample(*source, result, 29, 3, kKernels[k].kernel, 3.0f, nullptr);
    double highest = 0, lowest = 0;
    CompareWithReference(result, RefResample(*source, 29, 3, k, 3.0, &highest, &lowest));
    EXPECT_GT(highest, 256.0);
    EXPECT_LT(lowest, -1.0);
    int saw255 = 0, saw0 = 0;
    for (int32_t x = 0; x < 29; ++x) {
      saw255 += PixelAt(result, x, 0)[1] == 255;
      saw0 += PixelAt(result, x, 0)[1] == 0;
    }
    EXPECT_GT(saw255, 0);
    EXPECT_GT(saw0, 0);
  }
}

// A kernel that shows where a centre fell: 1 exactly on a source pixel, otherwise the
// distance (plus a little, so that truncation cannot hide it) on one side only.
float DistanceKernel(float x) {
  if (x == 0.0f) return 1.0f;
  return x > 0.0f && x < 1.0f ? x + 0.005f : 0.0f;
}

TEST(Resample, OnePixelWidenedToFiveCentresAtFifths) {
  auto source = Uniform(1, 1, {100, 100, 100});
  TBitmap result;
  Resample(*source, result, 5, 1, DistanceKernel, 1.0f, nullptr);
  const uint8_t expected[] = {100, 20, 40, 60, 80};  // centres 0, 0.2, 0.4, 0.6, 0.8
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(result, x, 0)[0], expected[x]) << x;
}

float DeltaKernel(float x) {
  return x == 0.0f ? 1.0f : 0.0f;
}

TEST(Resample, ThreeToFiveLandsOnSourcePixels) {
  auto source = CodedBitmap(3, 3);
  TBitmap result;
  Resample(*source, result, 5, 5, DeltaKernel, 1.0f, nullptr);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      TPixel expected = x % 2 == 0 && y % 2 == 0 ? Coded(x / 2, y / 2) : TPixel{0, 0, 0};
      EXPECT_EQ(PixelAt(result, x, y), expected) << x << "," << y;
    }
  // Box: of two equidistant pixels the one on the left (x = +0.5) counts.
  Resample(*source, result, 5, 5, BoxFilter, 0.5f, nullptr);
  EXPECT_EQ(PixelAt(result, 1, 0), Coded(0, 0));
  EXPECT_EQ(PixelAt(result, 3, 0), Coded(1, 0));
  EXPECT_EQ(PixelAt(result, 0, 3), Coded(0, 1));
}

float HalfKernel(float x) {
  return x == 0.0f ? 0.5f : 0.0f;
}

TEST(Resample, SumsAreTruncatedInEachPass) {
  // 255 * 0.5 = 127.5 stores 127 (not 128), and 127 * 0.5 = 63.5 stores 63.
  auto source = Uniform(1, 1, {255, 255, 1});
  TBitmap result;
  Resample(*source, result, 1, 1, HalfKernel, 0.0f, nullptr);
  EXPECT_EQ(PixelAt(result, 0, 0), (TPixel{63, 63, 0}));
}

float OffsetKernel(float x) {
  return x == 2.0f ? 1.0f : 0.0f;  // the pixel two to the left of the centre
}
float NegativeOffsetKernel(float x) {
  return x == -2.0f ? 1.0f : 0.0f;  // two to the right
}

TEST(Resample, EdgesReflect) {
  auto source = CodedBitmap(5, 1);
  TBitmap result;
  Resample(*source, result, 5, 1, OffsetKernel, 3.0f, nullptr);
  // j = -2 reads 2, j = -1 reads 1, then plain.
  const int32_t left[] = {2, 1, 0, 1, 2};
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(result, x, 0), Coded(left[x], 0)) << x;
  Resample(*source, result, 5, 1, NegativeOffsetKernel, 3.0f, nullptr);
  // j = 5 reads 4 (the edge repeats), j = 6 reads 3.
  const int32_t right[] = {2, 3, 4, 4, 3};
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(result, x, 0), Coded(right[x], 0)) << x;
}

float ThreeLeftKernel(float x) {
  return x == 3.0f ? 1.0f : 0.0f;
}
float ThreeRightKernel(float x) {
  return x == -3.0f ? 1.0f : 0.0f;
}

TEST(Resample, ReflectionBeyondATinySourceReadsItsEdge) {
  auto source = CodedBitmap(2, 1);
  TBitmap result;
  // j = -3 reflects to 3 and j = -2 to 2, both past a 2-pixel row: the last pixel counts.
  Resample(*source, result, 2, 1, ThreeLeftKernel, 3.0f, nullptr);
  EXPECT_EQ(PixelAt(result, 0, 0), Coded(1, 0));
  EXPECT_EQ(PixelAt(result, 1, 0), Coded(1, 0));
  // j = 3 and 4 reflect to 0 and -1: the first pixel counts.
  Resample(*source, result, 2, 1, ThreeRightKernel, 3.0f, nullptr);
  EXPECT_EQ(PixelAt(result, 0, 0), Coded(0, 0));
  EXPECT_EQ(PixelAt(result, 1, 0), Coded(0, 0));
  // Every kernel on 1- and 2-pixel sources, up and down to one pixel.
  for (int k = 0; k < 7; ++k) {
    for (int32_t size : {1, 2}) {
      SCOPED_TRACE(std::string(kKernels[k].name) + " " + std::to_string(size));
      auto tiny = CodedBitmap(size, size);
      Resample(*tiny, result, 7, 6, kKernels[k].kernel, 3.0f, nullptr);
      CompareWithReference(result, RefResample(*tiny, 7, 6, k, 3.0));
      Resample(*tiny, result, 1, 1, kKernels[k].kernel, 3.0f, nullptr);
      CompareWithReference(result, RefResample(*tiny, 1, 1, k, 3.0));
    }
  }
}

TEST(Resample, SinglePixelFromLargerSourceIsTheMiddleAverage) {
  // Scale 1 / S and the centre on the middle: Box then averages the whole source.
  auto row = MakeBitmap(5, 1, [](int32_t x, int32_t) {
    const uint8_t v[] = {10, 20, 30, 40, 51};
    return TPixel{v[x], v[x], v[x]};
  });
  TBitmap result;
  Resample(*row, result, 1, 1, BoxFilter, 0.5f, nullptr);
  ASSERT_EQ(result.Width(), 1);
  EXPECT_EQ(PixelAt(result, 0, 0)[0], 30);  // mean 30.2
  // Both directions at once, every kernel: a uniform source keeps (about) its colour,
  // as far as the kernel's weights add up to 1 (they are not normalised).
  auto big = Uniform(64, 48, {200, 120, 40});
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(kKernels[k].name);
    Resample(*big, result, 1, 1, kKernels[k].kernel, 3.0f, nullptr);
    ASSERT_EQ(result.Width(), 1);
    ASSERT_EQ(result.Height(), 1);
    TPixel p = PixelAt(result, 0, 0);
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 120, 3);
    EXPECT_NEAR(p[2], 40, 3);
    // One column, several rows, of a photo: the reference centres the same way.
    auto photo = PhotoLike(40, 30);
    Resample(*photo, result, 1, 9, kKernels[k].kernel, 3.0f, nullptr);
    CompareWithReference(result, RefResample(*photo, 1, 9, k, 3.0));
  }
}

TEST(Resample, KernelWidthBelowSupportKeepsEveryWeight) {
  // Width 0.25 gives lists of capacity Trunc(2 * 0.25 + 1) = 1, but Triangle has two
  // non-zero weights between source pixels; both are kept, so the colour holds.
  auto source = Uniform(7, 5, {200, 200, 200});
  TBitmap result;
  Resample(*source, result, 20, 13, TriangleFilter, 0.25f, nullptr);
  for (int32_t x = 0; x < 20; ++x) EXPECT_NEAR(PixelAt(result, x, 6)[0], 200, 1) << x;
  // Narrow kernels both ways, and widths that make no sense, stay inside the bitmaps.
  auto photo = PhotoLike(33, 21);
  for (float width : {0.0f, 0.1f, 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f}) {
    Resample(*photo, result, 12, 50, Lanczos3Filter, width, nullptr);
    EXPECT_EQ(result.Width(), 12);
    EXPECT_EQ(result.Height(), 50);
  }
}

TEST(Resample, SizesBelowOneGiveAnEmptySide) {
  auto source = CodedBitmap(4, 4);
  source->SetPixelFormat(pf8bit);
  struct TCase {
    int32_t nw, nh, width, height;
  };
  const TCase cases[] = {{0, 5, 0, 5}, {5, 0, 5, 0}, {-3, 2, 0, 2}, {-1, -1, 0, 0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.nw) + " x " + std::to_string(tc.nh));
    TBitmap result;
    result.SetPixelFormat(pf8bit);
    Resample(*source, result, tc.nw, tc.nh, MitchellFilter, 3.0f, nullptr);
    EXPECT_EQ(result.Width(), tc.width);
    EXPECT_EQ(result.Height(), tc.height);
    // A source with pixels is still made 24-bit, and so is the destination.
    EXPECT_EQ(source->PixelFormat(), pf24bit);
    EXPECT_EQ(result.PixelFormat(), pf24bit);
    source->SetPixelFormat(pf8bit);
  }
}

TEST(Resample, EmptySideStillReportsTheStagesThatHaveItems) {
  auto source = CodedBitmap(4, 4);
  struct TCase {
    int32_t nw, nh;
    std::vector<int32_t> expected;
  };
  // The stages count destination columns, source rows, destination rows, columns.
  const TCase cases[] = {
      {0, 5, {0, 25, 50, 75, 0, 20, 40, 60, 80}},
      {5, 0, {0, 20, 40, 60, 80, 0, 25, 50, 75, 0, 20, 40, 60, 80}},
  };
  for (const auto& tc : cases) {
    TBitmap result;
    TProgressLog log;
    Resample(*source, result, tc.nw, tc.nh, TriangleFilter, 1.0f, log.Proc());
    EXPECT_EQ(log.positions, tc.expected) << tc.nw << " x " << tc.nh;
  }
}

TEST(Resample, SourcePixelFormatSideEffect) {
  auto source = CodedBitmap(6, 4);
  source->SetPixelFormat(pf8bit);
  TBitmap result;
  Resample(*source, result, 3, 2, TriangleFilter, 1.0f, nullptr);
  EXPECT_EQ(source->PixelFormat(), pf24bit);
  EXPECT_EQ(result.PixelFormat(), pf24bit);

  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  Resample(empty, result, 7, 3, TriangleFilter, 1.0f, nullptr);
  EXPECT_EQ(empty.PixelFormat(), pf8bit);
  EXPECT_EQ(result.Width(), 7);
  EXPECT_EQ(result.Height(), 3);
}

TEST(Resample, ProgressRunsFourStages) {
  auto source = CodedBitmap(5, 3);
  TBitmap result;
  TProgressLog log;
  Resample(*source, result, 8, 4, BellFilter, 3.0f, log.Proc());
  // Columns of 8 (ties to even: 12.5 -> 12, 37.5 -> 38), rows of 3, rows of 4, columns.
  std::vector<int32_t> expected = {0,  12, 25, 38, 50, 62, 75, 88, 0,  33, 67, 0,
                                   25, 50, 75, 0,  12, 25, 38, 50, 62, 75, 88};
  EXPECT_EQ(log.positions, expected);
  EXPECT_TRUE(log.rangeOk);
}

TEST(Resample, SameBitmapTwiceResamplesItsContent) {
  auto photo = PhotoLike(50, 40);
  TBitmap copy, expected;
  copy.Assign(*photo);
  Resample(copy, expected, 23, 61, SplineFilter, 3.0f, nullptr);
  Resample(*photo, *photo, 23, 61, SplineFilter, 3.0f, nullptr);
  EXPECT_TRUE(SamePixels(*photo, expected));
}

// A call made from the progress callback of another must not write into the work image
// the outer call is using.
TEST(Resample, ACallFromTheProgressCallbackLeavesTheOuterResultAlone) {
  auto outer = PhotoLike(60, 45), inner = PhotoLike(90, 70);
  TBitmap expected, result, innerResult;
  Resample(*outer, expected, 37, 52, Lanczos3Filter, 3.0f, nullptr);
  Resample(*outer, result, 37, 52, Lanczos3Filter, 3.0f, [&](int32_t, int32_t, int32_t) {
    Resample(*inner, innerResult, 120, 95, MitchellFilter, 2.0f, nullptr);
  });
  EXPECT_TRUE(SamePixels(result, expected));
}

// The work image belongs to the call: once it returns, the process holds the source and
// the result and nothing more, however often it resamples. Measured in a child, whose
// allocator has freed nothing before.
TEST(Resample, NothingStaysResidentAfterTheCall) {
  if (testing::kAddressSanitizer || testing::kThreadSanitizer)
    GTEST_SKIP() << "the sanitizer's memory says nothing here";
  const std::string outcome = testing::RunWithin(120, [] {
    // A work image of 6000 x 2000 pixels (36 MB), above the allocator's largest mmap
    // threshold (32 MiB), so that what is freed leaves the resident memory at once.
    auto source = PhotoLike(3000, 2000);
    const int64_t before = testing::ResidentBytes();
    TBitmap result;
    for (int call = 0; call < 3; ++call)
      Resample(*source, result, 6000, 4000, MitchellFilter, 2.0f, nullptr);
    const int64_t after = testing::ResidentBytes();
    if (before < 0 || after < 0) return std::string("unknown");
    const int64_t picture = result.RowBytes() * result.Height();
    return std::to_string(static_cast<double>(after - before - picture) / (1 << 20));
  });
  if (outcome == "unknown") GTEST_SKIP() << "the system does not tell the resident memory";
  EXPECT_LT(std::stod(outcome), 4.0) << "MiB resident beyond the result: " << outcome;
}

TEST(Resample, NullKernelIsRefused) {
  auto source = CodedBitmap(3, 3);
  TBitmap result;
  EXPECT_THROW(Resample(*source, result, 5, 5, nullptr, 3.0f, nullptr), EGraphicConvert);
}

}  // namespace
}  // namespace trel

namespace trel {
namespace {

TEST(Resample, WideLoopsGiveTheSameBytesAsPortableOnes) {
  if (!rotresize::UseAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  struct TCase {
    int32_t sw, sh, nw, nh;
  };
  // Odd sizes: row groups of fewer than 8, tails of the 16-byte transposition and of the
  // 32-byte column loop.
  const TCase cases[] = {{123, 45, 37, 19}, {37, 19, 1029, 50}, {5, 3, 11, 9}, {1, 1, 4, 4}};
  for (const auto& tc : cases)
    for (int k = 0; k < 7; ++k) {
      SCOPED_TRACE(std::to_string(tc.sw) + " " + kKernels[k].name);
      auto photo = PhotoLike(tc.sw, tc.sh);
      TBitmap wide, portable;
      Resample(*photo, wide, tc.nw, tc.nh, kKernels[k].kernel, 3.0f, nullptr);
      rotresize::SetAvx2Allowed(false);
      Resample(*photo, portable, tc.nw, tc.nh, kKernels[k].kernel, 3.0f, nullptr);
      rotresize::SetAvx2Allowed(true);
      EXPECT_TRUE(SamePixels(wide, portable));
    }
}

}  // namespace
}  // namespace trel
