// Pixel effects: worked values, the generator-driven effects against a reference that
// runs the generator formula itself, and the geometric effects against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <trel/effects/trel_effects.h>
#include "effects_fixtures.h"

namespace trel {
namespace {

using testing::At;
using testing::NewBitmap;
using testing::Put;
using testing::RandomBitmap;
using testing::SamePixels;

// The generator formula, independent of the platform's.
struct Generator {
  // Seeds are set directly into this field, and it is public so that a test can compare it with
  // RandSeed after a run.
  uint32_t state;
  // Gives 0 to n - 1 for positive n, and 0 for n = 0. For negative n the right shift rounds down,
  // so -30 gives -30 to 0.
  int32_t Draw(int32_t n) {
    // The state moves on before it is used and wraps modulo 2^32, so seed 0 draws from state 1. It
    // advances whatever n is, so even draws with n = 0 count towards the sequence.
    state = state * 134775813u + 1u;
    // The product is taken in 64 bits and its upper half kept, which scales the state to the
    // range: n = 40 with state 0x80000000 gives 20.
    return static_cast<int32_t>((static_cast<int64_t>(n) * state) >> 32);
  }
};

TEST(PointEffects, SolarizeNegativeAndFormats) {
  TBitmap src, dst;
  NewBitmap(src, 2, 1);
  Put(src, 0, 0, 200, 100, 128);
  // The threshold itself is inverted: 200 becomes 55 and 128 becomes 127, while 100 lies below and
  // stays.
  SolarizeBitmap(src, dst, 128, nullptr);
  EXPECT_EQ(At(dst, 0, 0), RGBTriple(55, 100, 127));
  // No byte reaches 256, so the picture must come out unchanged.
  SolarizeBitmap(src, dst, 256, nullptr);
  EXPECT_TRUE(SamePixels(src, dst));
  TBitmap noise;
  RandomBitmap(noise, 23, 4, 9);  // 69 bytes a row: vector loop and tail
  NegativeBitmap(noise, dst, nullptr);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t i = 0; i < 69; ++i) ASSERT_EQ(dst.ScanLine(y)[i], 255 - noise.ScanLine(y)[i]);
  // The result goes into src, because dst still holds the negative it is compared with.
  SolarizeBitmap(noise, src, 0, nullptr);
  EXPECT_TRUE(SamePixels(src, dst)) << "negative is solarize at 0";
  TBitmap palette;
  NewBitmap(palette, 2, 2);
  palette.SetPixelFormat(pf4bit);
  try {
    NegativeBitmap(palette, dst, nullptr);
    // Reached only when nothing was thrown; the handler below then checks the exact text, with its
    // two spaces after the colon.
    FAIL();
  } catch (const EGraphicEffects& e) {
    EXPECT_EQ(e.Message(), "NegativeBitmap:  Bitmap must be 24-bit color.");
  }
}

TEST(Grayscale, OtherBitmapAndOldLookInPlace) {
  TBitmap src, dst;
  NewBitmap(src, 1, 1);
  Put(src, 0, 0, 255, 0, 0);
  GrayscaleBitmap(src, dst, nullptr);
  EXPECT_EQ(At(dst, 0, 0), RGBTriple(127, 127, 127));
  // With the same bitmap as source and destination the channels are replaced one after another,
  // each from those already replaced: blue 127, green L(255, 0, 127) = 127, red L(255, 127, 127) =
  // 191.
  GrayscaleBitmap(src, src, nullptr);
  EXPECT_EQ(At(src, 0, 0), RGBTriple(191, 127, 127));
  // In place on a whole image: blue' = L(R, G, B), green' = L(R, G, blue'),
  // red' = L(R, green', blue').
  TBitmap noise, original;
  RandomBitmap(noise, 7, 6, 12);
  // The in-place call overwrites noise, so the formula needs this copy of the starting pixels.
  original.Assign(noise);
  GrayscaleBitmap(noise, noise, nullptr);
  auto l = [](int r, int g, int b) { return RGBLightness(RGBTriple(r, g, b)); };
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const TRGBTriple p = At(original, x, y);
      const int b = l(p.rgbtRed, p.rgbtGreen, p.rgbtBlue);
      const int g = l(p.rgbtRed, p.rgbtGreen, b);
      const int r = l(p.rgbtRed, g, b);
      ASSERT_EQ(At(noise, x, y), RGBTriple(r, g, b));
    }
}

void RefSand(TBitmap& src, TBitmap& dst, int32_t amount, bool mono, uint32_t seed) {
  NewBitmap(dst, src.Width(), src.Height());
  Generator gen{seed};
  // Centres the draw on zero: amount 40 gives -20 to 19, and amount -30 gives -15 to 15. Amount 0
  // gives 0 but still uses up a draw.
  auto n = [&] { return gen.Draw(amount) - amount / 2; };
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t x = 0; x < src.Width(); ++x) {
      const TRGBTriple s = At(src, x, y);
      int v = n();
      const int r = TrimInt(0, 255, s.rgbtRed + v);
      // Monochrome adds the one value to all three channels. Otherwise the draws go to red, blue
      // and green in that order, and swapping two of them would give other pixels from the same
      // seed.
      if (!mono) v = n();
      const int b = TrimInt(0, 255, s.rgbtBlue + v);
      if (!mono) v = n();
      const int g = TrimInt(0, 255, s.rgbtGreen + v);
      Put(dst, x, y, r, g, b);
    }
}

void RefSpray(TBitmap& src, TBitmap& dst, int32_t amount, uint32_t seed) {
  NewBitmap(dst, src.Width(), src.Height());
  Generator gen{seed};
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t x = 0; x < src.Width(); ++x) {
      // A reach of r moves the sample by -(r - 1) to r on each axis, or not at all when r is 0.
      // The doubling is done in int32_t, so this reference holds for amounts up to 2^30.
      const int32_t r = gen.Draw(amount);
      const int32_t a = gen.Draw(2 * r), b = gen.Draw(2 * r);
      const int32_t sx = x + r - a, sy = y + r - b;
      // The last column and row do not count as inside; a sample landing there, or off the
      // picture, is replaced by the pixel's own colour.
      const bool inside = sx >= 0 && sx <= src.Width() - 2 && sy >= 0 && sy <= src.Height() - 2;
      const TRGBTriple p = inside ? At(src, sx, sy) : At(src, x, y);
      Put(dst, x, y, p.rgbtRed, p.rgbtGreen, p.rgbtBlue);
    }
}

TEST(RandomEffects, FollowTheGeneratorAndRepeatAfterAReset) {
  TBitmap src, dst, ref, again;
  RandomBitmap(src, 17, 13, 14);
  struct Case {
    int32_t amount;
    bool mono;
    uint32_t seed;
  } cases[] = {
      {0, false, 0}, {40, false, 0}, {40, true, 5}, {255, false, 0xFFFFFFFF}, {-30, false, 3}};
  for (const Case& c : cases) {
    RandSeed = c.seed;
    SandBitmap(src, dst, c.amount, c.mono, nullptr);
    RefSand(src, ref, c.amount, c.mono, c.seed);
    EXPECT_TRUE(SamePixels(dst, ref)) << "sand " << c.amount;
    if (c.amount == 0) {
      EXPECT_TRUE(SamePixels(dst, src));
    }
    // Three draws a pixel, or one in monochrome.
    Generator gen{c.seed};
    // The bound passed to Draw has no effect on the state, so 1 serves for any amount. The colour
    // cases make 17 * 13 * 3 = 663 draws, the monochrome one 221.
    for (int i = 0; i < 17 * 13 * (c.mono ? 1 : 3); ++i) gen.Draw(1);
    EXPECT_EQ(RandSeed, gen.state);

    // Sand has moved the shared state on, so spray needs the seed again to match a reference that
    // starts from it.
    RandSeed = c.seed;
    SprayBitmap(src, dst, c.amount, nullptr);
    RefSpray(src, ref, c.amount, c.seed);
    EXPECT_TRUE(SamePixels(dst, ref)) << "spray " << c.amount;
    if (c.amount == 0) {
      EXPECT_TRUE(SamePixels(dst, src));
    }
    RandSeed = c.seed;
    again.Assign(src);
    SprayBitmap(again, again, c.amount, nullptr);  // in place reads the original pixels
    EXPECT_TRUE(SamePixels(again, ref));
  }
  // Amounts near the top of the range draw without overflow.
  SprayBitmap(src, dst, INT32_MAX, nullptr);
  // No reference is compared at this amount; the calls only have to complete.
  SandBitmap(src, dst, INT32_MAX, false, nullptr);
}

void RefSinus(TBitmap& src, TBitmap& dst, int va, int vd, int ha, int hd, int vs, int hs,
              bool perPixel) {
  NewBitmap(dst, src.Width(), src.Height());
  const double vdd = vd == 0 ? 1 : vd, hdd = hd == 0 ? 1 : hd;
  // The counter returns to 0 once counter / divisor reaches 360: with divisor 3 it runs up to
  // 1080. The quotient goes to sin as radians, so the wave jumps at that point. A negative divisor
  // never gets there from a start of 0 or more.
  auto step = [](int64_t& c, double d) { c = c / d >= 360 ? 0 : c + 1; };
  int64_t hc = hs;
  for (int32_t y = 0; y < src.Height(); ++y) {
    // The horizontal counter steps before it is used, so the first row already works with hs + 1.
    // The vertical one steps after use and starts again from vs on each row.
    if (!perPixel) step(hc, hdd);
    int64_t vc = vs;
    for (int32_t x = 0; x < src.Width(); ++x) {
      int64_t dy = Round(std::sin(vc / vdd) * va);
      step(vc, vdd);
      if (perPixel) step(hc, hdd);
      // A shift that would leave the picture is dropped whole, not cut back to the edge; the other
      // axis keeps its own shift.
      if (y + dy < 0 || y + dy > src.Height() - 1) dy = 0;
      int64_t dx = Round(std::sin(hc / hdd) * ha);
      if (x + dx < 0 || x + dx > src.Width() - 1) dx = 0;
      const TRGBTriple p = At(src, x + dx, y + dy);
      Put(dst, x, y, p.rgbtRed, p.rgbtGreen, p.rgbtBlue);
    }
  }
}

TEST(Sinus, ZeroAmplitudeCopiesAndWavesFollowTheCounters) {
  TBitmap src, dst, ref;
  RandomBitmap(src, 40, 30, 15);
  SinusBitmap(src, dst, 0, 5, 0, 7, 3, 4, false, nullptr);
  EXPECT_TRUE(SamePixels(src, dst));
  // The cases cover a zero divisor, negative amplitude and divisor, and starts of 350 and 358 with
  // divisor 1, where both counters pass 360 and return to 0 within a 40-pixel row.
  struct Case {
    int va, vd, ha, hd, vs, hs;
    bool perPixel;
  } cases[] = {{5, 3, 4, 2, 0, 0, false},
               {7, 0, 3, 0, 10, 20, true},
               {2, 1, 9, 1, 350, 358, true},
               {-6, -4, 5, 3, 1, 2, false}};
  for (const Case& c : cases) {
    SinusBitmap(src, dst, c.va, c.vd, c.ha, c.hd, c.vs, c.hs, c.perPixel, nullptr);
    RefSinus(src, ref, c.va, c.vd, c.ha, c.hd, c.vs, c.hs, c.perPixel);
    EXPECT_TRUE(SamePixels(dst, ref)) << c.va << " " << c.vd;
  }
}

TEST(CircleAround, LargeAmountMirrorsAndCentreStays) {
  TBitmap src, dst;
  RandomBitmap(src, 21, 15, 16);
  CircleAround(src, dst, 1000000000, nullptr);
  const int32_t cx = 10, cy = 7;
  EXPECT_EQ(At(dst, cx, cy), At(src, cx, cy));
  int32_t off = 0;
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 21; ++x) {
      // Up to one pixel of rounding from the mirror image about column cx.
      bool near = false;
      for (int ddx = -1; ddx <= 1 && !near; ++ddx)
        for (int ddy = -1; ddy <= 1 && !near; ++ddy) {
          const int32_t mx = 2 * cx - x + ddx, my = y + ddy;
          near = mx >= 0 && mx < 21 && my >= 0 && my < 15 && At(src, mx, my) == At(dst, x, y);
        }
      // The mirror of column x is 20 - x, so column 3 should show column 17. A pixel counts as off
      // when none of the up to nine source pixels around its mirror matches.
      if (!near && 2 * cx - x >= 0 && 2 * cx - x < 21) ++off;
    }
  EXPECT_EQ(off, 0);
  CircleAround(src, dst, 0, nullptr);  // taken as 1
  EXPECT_EQ(At(dst, cx, cy), At(src, cx, cy));
}

TEST(FishEye, CentreStaysOutsideTurnsBlackAndPixelsFollowTheFormula) {
  TBitmap src, dst;
  RandomBitmap(src, 31, 20, 17);
  // Amount 0 makes the radius 0; the floating-point division then gives infinity and k becomes
  // zero, so each pixel takes the centre's colour.
  for (long double amount : {0.5L, 1.0L, 0.05L, 0.0L, -0.3L}) {
    FishEye(src, dst, amount, nullptr);
    const int32_t cx = 15, cy = 10;
    ASSERT_EQ(At(dst, cx, cy), At(src, cx, cy));
    const double radius = 31 * static_cast<double>(amount);
    int32_t black = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 31; ++x) {
        const double dx = x - cx, dy = y - cy;
        double r = std::sqrt(dx * dx + dy * dy);
        // The centre would divide 0 by 0 below; it is checked before the loops instead.
        if (r == 0) continue;
        // At exactly the radius 1 - r / radius is 0, so the distance is moved on by one to keep k
        // finite.
        if (r == radius) r += 1;
        // With radius 15.5 and r = 10, k is about 14.1, so the pixel ten columns right of the
        // centre reads column 29. Beyond a positive radius k turns negative and the sample comes
        // from the opposite side.
        const double k = (1 / (1 - r / radius) - 1) * radius / 2;
        const double fx = dx * k / r + cx, fy = dy * k / r + cy;
        // The cast below cuts towards zero, so -0.5 still means column 0; that is why the lower
        // limit is -1 and not 0.
        const bool inside = fx > -1 && fx < 31 && fy > -1 && fy < 20;
        const TRGBTriple expected =
            inside ? At(src, static_cast<int>(fx), static_cast<int>(fy)) : RGBTriple(0, 0, 0);
        black += !inside;
        ASSERT_EQ(At(dst, x, y), expected)
            << "amount " << static_cast<double>(amount) << " at " << x << "," << y;
      }
    if (amount == 0.5L) {
      // At distance 15 with radius 15.5, k is 232.5, far beyond a picture 31 wide.
      EXPECT_GT(black, 0) << "pixels near the radius sample far outside";
    }
  }
}

}  // namespace
}  // namespace trel
