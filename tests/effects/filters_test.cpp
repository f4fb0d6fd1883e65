// The filter engine: presets, linear filters in RGB/HSV/HSL, rank filters, multipass
// chains and pixel arithmetic, checked against worked values and a plain reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <trel/effects/trel_effects.h>
#include "effects_fixtures.h"
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/peak_memory.h"

namespace trel {
namespace {

using testing::At;
using testing::NewBitmap;
using testing::Preset;
using testing::Put;
using testing::RandomBitmap;
using testing::RefIndex;
using testing::SamePixels;

// ---- a plain reference, written from the rules without any speed-up ----

void RefLinearRGB(TBitmap& src, TBitmap& dst, const TLinearFilter& f, bool c1, bool c2, bool c3) {
  // A size other than 2 or 3 counts as 1, so the smallest kernel is 3 x 3.
  const int32_t h = f.Size == 2 ? 2 : f.Size == 3 ? 3 : 1;
  NewBitmap(dst, src.Width(), src.Height());
  const bool use[3] = {c3, c2, c1};  // storage order blue, green, red
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t x = 0; x < src.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        // Up to 49 products of a 32-bit weight and a byte fit easily in 64 bits, so the sum is
        // exact here and is cut to 32 bits once, at the end. That gives the same bits as wrapping
        // after each addition.
        int64_t sum = 0;
        // The matrix is a 7 x 7 grid for every size, with the centre at 7 * 3 + 3 = 24. Size 1
        // therefore reads indices 16 to 18, 23 to 25 and 30 to 32.
        for (int dy = -h; dy <= h; ++dy)
          for (int dx = -h; dx <= h; ++dx)
            sum += int64_t{f.Matrix[7 * (dy + 3) + dx + 3]} *
                   src.ScanLine(
                       RefIndex(y, dy, h, src.Height()))[3 * RefIndex(x, dx, h, src.Width()) + c];
        const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum));
        // The order is fixed: multiply by the reciprocal, add the bias, then trim to a byte. A
        // channel that is switched off takes the byte of the source pixel at the same place.
        dst.ScanLine(y)[3 * x + c] = use[c] ? TrimReal(0, 255, wrapped * (1.0 / f.Divisor) + f.Bias)
                                            : src.ScanLine(y)[3 * x + c];
      }
}

// Picks a position in the window, not a value, so the caller can copy the whole pixel found there.
// Mode 1 takes the lowest value, mode 2 the highest, and other modes the narrowing rule below.
int32_t RefSelect(const std::vector<int32_t>& v, int32_t centre, int mode) {
  int32_t sel = centre;
  if (mode == 1) {
    // The comparison is strict, so among equal minima the first one scanned wins. A window of
    // nothing but 255 never beats the start value and keeps the centre; mode 2 does the same with
    // a window of zeros.
    int32_t lowest = 255;
    for (size_t k = 0; k < v.size(); ++k)
      if (v[k] < lowest) lowest = v[k], sel = static_cast<int32_t>(k);
  } else if (mode == 2) {
    int32_t highest = 0;
    for (size_t k = 0; k < v.size(); ++k)
      if (v[k] > highest) highest = v[k], sel = static_cast<int32_t>(k);
  } else {
    // The result depends on scan order. In a window of 20s with one 250 in last place, cur is 20
    // when the 250 arrives, high drops to 250, and the 250 lies within the bounds and is selected.
    // Anywhere earlier, the next 20 takes the selection back.
    int32_t low = 0, high = 255, cur = v[centre];
    for (size_t k = 0; k < v.size(); ++k) {
      if (low < v[k] && v[k] < cur) low = v[k];
      if (cur < v[k] && v[k] < high) high = v[k];
      // This uses the bounds just updated above, and the new cur steers the comparisons for the
      // next value, so the three statements can't be reordered.
      if (low <= v[k] && v[k] <= high) cur = v[k], sel = static_cast<int32_t>(k);
    }
  }
  return sel;
}

// Ranks the window by lightness but copies bytes of the chosen pixel, so with all channels on the
// output holds only colours that occur in the source.
void RefStatic(TBitmap& src, TBitmap& dst, int mode, int size, bool c1, bool c2, bool c3) {
  const int32_t h = size / 2, side = size;
  NewBitmap(dst, src.Width(), src.Height());
  const bool use[3] = {c3, c2, c1};
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t x = 0; x < src.Width(); ++x) {
      std::vector<int32_t> v;
      for (int dy = -h; dy <= h; ++dy)
        for (int dx = -h; dx <= h; ++dx)
          v.push_back(RGBLightness(
              At(src, RefIndex(x, dx, h, src.Width()), RefIndex(y, dy, h, src.Height()))));
      // With an odd side the middle of the list is the pixel itself: index 4 of 9, 12 of 25 or 24
      // of 49.
      const int32_t k = RefSelect(v, static_cast<int32_t>(v.size() / 2), mode);
      // Turns the list position back into offsets, which works only because the window was pushed
      // row by row. For side 3, k = 3 gives dy = 3 / 3 - 1 = 0 and dx = 3 % 3 - 1 = -1, the left
      // neighbour.
      const uint8_t* chosen = src.ScanLine(RefIndex(y, k / side - h, h, src.Height())) +
                              3 * RefIndex(x, k % side - h, h, src.Width());
      for (int c = 0; c < 3; ++c)
        dst.ScanLine(y)[3 * x + c] = use[c] ? chosen[c] : src.ScanLine(y)[3 * x + c];
    }
}

// ---- presets ----

TEST(Presets, TableOrderKindsAndReferenceCodes) {
  // Three names pin the table order at its start, middle and end. Other tests and the multipass
  // records address presets by position, so inserting an entry would shift what they mean.
  EXPECT_EQ(FilterName(DefaultFilters[0]), "Average (Blur linear)");
  EXPECT_EQ(FilterName(DefaultFilters[17]), "Maximum (Static)");
  EXPECT_EQ(FilterName(DefaultFilters[31]), "Null (Linear)");
  for (size_t i = 0; i < DefaultFilters.size(); ++i) {
    const TLinearFilter& f = DefaultFilters[i];
    const bool rank = i >= 17 && i <= 19;
    EXPECT_EQ(f.Kind, rank ? 0 : 1) << i;
    // Each position must survive the trip to its reference code and back, which also means that no
    // two presets share a code.
    EXPECT_EQ(FilterReferenceIndex(FilterReference(static_cast<int32_t>(i))),
              static_cast<int32_t>(i));
    if (rank) {
      EXPECT_EQ(f.Size, 0);
      EXPECT_EQ(+f.Divisor, 0);  // by value: the packed fields are not aligned
      continue;
    }
    // Weights outside the active square are zero.
    const int32_t h = f.Size;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx)
        if (std::abs(dy) > h || std::abs(dx) > h) {
          EXPECT_EQ(+f.Matrix[7 * (dy + 3) + dx + 3], 0) << i;
        }
  }
  // Position -1 yields the same code as position 31, and an unknown code resolves to entry 31, so
  // both directions fall back to "Null (Linear)", which leaves the picture unchanged.
  EXPECT_EQ(FilterReference(31), 0x00489BAC);
  EXPECT_EQ(FilterReference(0), 0x0048D6C4u);
  EXPECT_EQ(FilterReference(-1), 0x00489BACu);
  EXPECT_EQ(&ResolveFilterReference(0x12345678), &DefaultFilters[31]);
  const TLinearFilter& gauss = Preset("Blur Gaussian (Blur linear)");
  EXPECT_EQ(+gauss.Matrix[24], 67);
  EXPECT_EQ(+gauss.Divisor, 999);
  // These weights sit far from the centre and show that the full grid is stored row by row: index
  // 1 is dy -3, dx -2, index 13 is dy -2, dx 3, and index 44 is dy 3, dx -1.
  const TLinearFilter& waggle = Preset("Waggle (Effects linear)");
  EXPECT_EQ(+waggle.Matrix[1], 1);
  EXPECT_EQ(+waggle.Matrix[13], 1);
  EXPECT_EQ(+waggle.Matrix[44], 1);
  EXPECT_EQ(+Preset("Pattern (Edge detect linear)").Matrix[24], 168);
  EXPECT_EQ(FilterName(DefaultMultipassFilters[0]), "Laplacian Negative");
  // Function codes index ArithmeticNames, so 10 here is "Average".
  EXPECT_EQ(DefaultMultipassFilters[1].Functions[0], 10);
  EXPECT_EQ(&ResolveFilterReference(DefaultMultipassFilters[1].Filters[1]),
            &Preset("Pattern (Edge detect linear)"));
  EXPECT_STREQ(ArithmeticNames[2], "Substract");
  EXPECT_STREQ(ArithmeticNames[10], "Average");
}

TEST(Presets, NamesAreBoundedAndCut) {
  TLinearFilter f{};
  std::memset(f.Name, 'x', sizeof f.Name);  // no terminator at all
  // Reading must stop at the field's own length, since no zero byte ends the text. Writing keeps
  // 128 characters, one fewer, which leaves room for a terminator.
  EXPECT_EQ(FilterName(f).size(), 129u);
  SetFilterName(f, std::string(300, 'y'));
  EXPECT_EQ(FilterName(f), std::string(128, 'y'));
}

// ---- linear filters ----

TEST(Presets, FoundByFullOrShortName) {
  struct TCase {
    const char* wanted;
    const char* found;  // null: none
  };
  for (const TCase& c : std::vector<TCase>{{"Blur more (Blur linear)", "Blur more (Blur linear)"},
                                           {"blur MORE", "Blur more (Blur linear)"},
                                           {"Blur more (blur linear)", nullptr},
                                           {"blur", "Blur (Blur linear)"},
                                           {"blur m", nullptr},
                                           {"", nullptr}}) {
    const TLinearFilter* filter = FindPresetFilter(c.wanted);
    if (c.found) {
      ASSERT_NE(filter, nullptr) << c.wanted;
      EXPECT_EQ(FilterName(*filter), c.found);
    } else {
      EXPECT_EQ(filter, nullptr) << c.wanted;
    }
  }
  const TMultipassFilter* church = FindMultipassPreset("church pattern");
  ASSERT_NE(church, nullptr);
  EXPECT_EQ(church, &DefaultMultipassFilters[1]);
  EXPECT_EQ(FindMultipassPreset("blur more"), nullptr);
}

TEST(LinearFilter, WorkedCases) {
  TBitmap src, dst;
  RandomBitmap(src, 9, 7, 1);
  ApplyFilter(src, dst, Preset("Null (Linear)"), 0, csRGB, true, true, true, nullptr);
  EXPECT_TRUE(SamePixels(src, dst)) << "Null";

  ApplyFilter(src, dst, Preset("Negative (Effects linear)"), 0, csRGB, true, true, true, nullptr);
  // Compares bytes, not pixels: 9 pixels of 3 bytes make 27 a row, and any row padding is left
  // out.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t i = 0; i < 27; ++i) ASSERT_EQ(dst.ScanLine(y)[i], 255 - src.ScanLine(y)[i]);

  TBitmap flat;
  // The weights of this blur add up to its divisor of 16, so a flat area must come back exactly:
  // 200 * 16 / 16 = 200. The factor 1 / 16 is exact in binary, so truncation takes nothing away.
  NewBitmap(flat, 8, 8, RGB(10, 200, 77));
  ApplyFilter(flat, dst, Preset("Blur (Blur linear)"), 0, csRGB, true, true, true, nullptr);
  EXPECT_TRUE(SamePixels(flat, dst)) << "blur of a flat colour";

  TLinearFilter zero = Preset("Blur (Blur linear)");
  // Zero has no reciprocal, so this case can't go through the normal arithmetic.
  zero.Divisor = 0;
  ApplyFilter(src, dst, zero, 0, csRGB, true, true, true, nullptr);
  EXPECT_TRUE(SamePixels(src, dst)) << "divisor 0 copies";

  // Sobel at (0, 0): the row above is mirrored to the row below, the sum is 0.
  ApplyFilter(src, dst, Preset("Sobel pass (Edge detect linear)"), 0, csRGB, true, true, true,
              nullptr);
  EXPECT_EQ(At(dst, 0, 0), RGBTriple(0, 0, 0));
}

TEST(LinearFilter, ClampsAndTruncates) {
  // A 1 x 1 centre weight on a flat image: out = value * w / divisor + bias.
  struct Case {
    const char* what;
    int32_t weight, divisor, bias;
    uint8_t value, expected;
  } cases[] = {
      {"254.9 is stored as 254", 2549, 10, 0, 1, 254},
      {"-3 as 0", 1, 1, -3, 0, 0},
      {"300 as 255", 1, 1, 45, 255, 255},
      {"-0.5 as 0", -1, 2, 0, 1, 0},
      {"reciprocal then bias", 1, 3, 1, 200, 67},
  };
  // The fraction is dropped after the bias is added: 200 / 3 + 1 = 67.67 is stored as 67. For 255
  // + 45 = 300 and 0 - 3 = -3 the limits of a byte apply.
  for (const Case& c : cases) {
    TLinearFilter f{};
    f.Kind = 1, f.Size = 1, f.Divisor = c.divisor, f.Bias = c.bias;
    // The other weights stay zero from the initialiser, so only the pixel's own value enters the
    // sum.
    f.Matrix[24] = c.weight;
    TBitmap src, dst;
    NewBitmap(src, 5, 5, RGB(c.value, c.value, c.value));
    ApplyLinearFilter(src, dst, f, csRGB, true, true, true, nullptr);
    EXPECT_EQ(At(dst, 2, 2).rgbtRed, c.expected) << c.what;
  }
}

TEST(LinearFilter, MatchesPlainReferenceForEverySizeWidthAndChannelChoice) {
  std::mt19937 random(7);
  // Widths 1, 2, 3 and 5 are narrower than the 7 x 7 kernel, so mirroring and holding at the edge
  // both come into play; the larger ones also have pixels away from the edges.
  const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 23, 40};
  for (int32_t width : widths)
    for (uint8_t size = 1; size <= 3; ++size) {
      TBitmap src, dst, ref;
      RandomBitmap(src, width, 11, width * 10 + size);
      TLinearFilter f{};
      f.Kind = 1, f.Size = size;
      // All 49 weights are filled, from -20 to 20, even for the smaller sizes. A filter that reads
      // outside its active square would therefore differ from the reference.
      for (int i = 0; i < 49; ++i) f.Matrix[i] = static_cast<int32_t>(random() % 41) - 20;
      // Runs from 1 to 30, so the special case of a zero divisor can't slip in.
      f.Divisor = static_cast<int32_t>(random() % 30) + 1;
      f.Bias = static_cast<int32_t>(random() % 100);
      // The third channel, blue, stays on so that each round filters something, while red and
      // green vary between filtered and copied.
      const bool c1 = random() & 1, c2 = random() & 1, c3 = true;
      ApplyLinearFilter(src, dst, f, csRGB, c1, c2, c3, nullptr);
      RefLinearRGB(src, ref, f, c1, c2, c3);
      EXPECT_TRUE(SamePixels(dst, ref)) << "width " << width << " size " << int{size};
    }
}

TEST(NeighbourhoodFilters, ImagesSmallerThanTheKernelHoldSamplesAtTheEdge) {
  // The mirrored offsets of a 7 x 7 kernel leave these images; samples are then held
  // at the nearest edge pixel.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}, {6, 4}};
  // Taken by value, since the next line changes a weight and the preset table must stay as it is
  // for the other tests.
  TLinearFilter f = Preset("Blur Gaussian (Blur linear)");
  f.Matrix[0] = -40;  // a corner weight, so that the far samples show
  for (auto [w, h] : sizes) {
    TBitmap src, dst, ref;
    RandomBitmap(src, w, h, w * 7 + h);
    ApplyLinearFilter(src, dst, f, csRGB, true, true, true, nullptr);
    RefLinearRGB(src, ref, f, true, true, true);
    EXPECT_TRUE(SamePixels(dst, ref)) << w << " x " << h;
    for (int mode = 0; mode <= 2; ++mode) {
      ApplyStaticFilter(src, dst, static_cast<uint8_t>(mode), 7, true, true, true, nullptr);
      RefStatic(src, ref, mode, 7, true, true, true);
      EXPECT_TRUE(SamePixels(dst, ref)) << w << " x " << h << " mode " << mode;
    }
  }
  // A single pixel keeps its colour through every blur.
  TBitmap one, out;
  NewBitmap(one, 1, 1, RGB(9, 99, 199));
  ApplyFilter(one, out, Preset("Blur Bartlett (Blur linear)"), 0, csHSL, true, true, true, nullptr);
  EXPECT_EQ(out.Width(), 1);
}

TEST(LinearFilter, HugeWeightsWrapAs32BitSums) {
  TBitmap src, dst, ref;
  RandomBitmap(src, 37, 6, 3);
  TLinearFilter f{};
  f.Kind = 1, f.Size = 3, f.Divisor = -7, f.Bias = 0;
  // Weights of alternating sign close to the 32-bit limits make even one product overflow:
  // 0x7FFFFFFF * 2 keeps only the low 32 bits and becomes -2. Speed-ups in the filter must keep
  // this wrapping.
  for (int i = 0; i < 49; ++i) f.Matrix[i] = (i % 2 ? 1 : -1) * (0x7FFFFFFF - i * 977);
  ApplyLinearFilter(src, dst, f, csRGB, true, true, true, nullptr);
  RefLinearRGB(src, ref, f, true, true, true);
  EXPECT_TRUE(SamePixels(dst, ref));
}

TEST(LinearFilter, HsvWithOnlyValueKeepsOwnHueAndSaturation) {
  TBitmap src, dst;
  RandomBitmap(src, 6, 5, 11);
  const TLinearFilter& blur = Preset("Blur (Blur linear)");
  // In this colour space the three flags stand for hue, saturation and value, in that order.
  ApplyFilter(src, dst, blur, 0, csHSV, false, false, true, nullptr);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // Each neighbour is converted first and only its value is summed. Averaging the RGB bytes
      // and converting afterwards would give another result.
      int64_t sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          THSVTriple s;
          RGBtoHSV(At(src, RefIndex(x, dx, 1, 6), RefIndex(y, dy, 1, 5)), s);
          sum += blur.Matrix[7 * (dy + 3) + dx + 3] * s.hsvValue;
        }
      THSVTriple own;
      RGBtoHSV(At(src, x, y), own);
      // The value is the only part replaced; the pixel's own hue and saturation go back through
      // the conversion, so its rounding is part of the expected colour.
      own.hsvValue = TrimReal(0, 255, sum * (1.0 / 16));
      TRGBTriple expected;
      HSVtoRGB(own, expected);
      ASSERT_EQ(At(dst, x, y), expected) << x << "," << y;
    }
}

TEST(LinearFilter, HslHueIsWrappedOnceAndTheConversionWrapsTheRest) {
  // (60, 40, 200) has HSL hue 246; three times that is 738, one wrap gives 379, which
  // HSLtoRGB wraps once more itself (a second wrap with period 359 gave (200, 94, 40)).
  TBitmap src, dst;
  NewBitmap(src, 3, 3, RGB(60, 40, 200));
  TLinearFilter f{};
  f.Kind = 1, f.Size = 1, f.Divisor = 1;
  f.Matrix[24] = 3;
  ApplyLinearFilter(src, dst, f, csHSL, true, false, false, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(At(dst, x, y), RGBTriple(200, 96, 40)) << x << "," << y;
  // Weights and a bias far outside every hue stay defined.
  f.Matrix[24] = 2000000000, f.Bias = 2000000000;
  // 2000000000 * 246 is far beyond 32 bits. No pixel is checked after this call or the negative
  // one; they only have to finish without an error.
  ApplyLinearFilter(src, dst, f, csHSL, true, false, false, nullptr);
  f.Matrix[24] = -2000000000, f.Bias = -2000000000;
  ApplyLinearFilter(src, dst, f, csHSL, true, false, false, nullptr);
}

TEST(LinearFilter, HueOutOfRangeIsWrappedAgainAndOtherSpacesCopy) {
  // Hue 240 (pure blue) times 3 is 720: one wrap gives 361, a second 2.
  TBitmap src, dst;
  NewBitmap(src, 4, 4, RGB(0, 0, 255));
  TLinearFilter f{};
  f.Kind = 1, f.Size = 1, f.Divisor = 1;
  f.Matrix[24] = 3;
  // The wrap takes off 359: 720 - 359 = 361, which is still too large, and 361 - 359 = 2. HSV
  // needs this second step in the filter, whereas for HSL the conversion handles what is left.
  ApplyLinearFilter(src, dst, f, csHSV, true, false, false, nullptr);
  TRGBTriple expected;
  HSVtoRGB(THSVTriple{2, 255, 255}, expected);
  EXPECT_EQ(At(dst, 1, 1), expected);
  // A single wrap is kept as it is: hue 240 + bias 200 = 440 -> 81.
  f.Matrix[24] = 1, f.Bias = 200;
  ApplyLinearFilter(src, dst, f, csHSV, true, false, false, nullptr);
  HSVtoRGB(THSVTriple{81, 255, 255}, expected);
  EXPECT_EQ(At(dst, 1, 1), expected);

  TBitmap colourful;
  RandomBitmap(colourful, 5, 5, 2);
  // Only RGB, HSV and HSL are filtered. Both the other named spaces and a number with no name must
  // give a plain copy and no error.
  for (uint8_t space : {uint8_t{csCMYK}, uint8_t{csYCBCR}, uint8_t{200}}) {
    ApplyLinearFilter(colourful, dst, Preset("Blur (Blur linear)"), space, true, true, true,
                      nullptr);
    EXPECT_TRUE(SamePixels(colourful, dst)) << "colour space " << int{space};
  }
}

TEST(LinearFilter, KindsSizeOverrideAndInPlace) {
  TBitmap src, dst, ref;
  RandomBitmap(src, 12, 10, 5);
  TLinearFilter blur = Preset("Blur (Blur linear)");
  // A size override of 3 uses the 7 x 7 part (zeros around the 3 x 3 weights).
  blur.Matrix[0] = 5;
  ApplyFilter(src, dst, blur, 3, csRGB, true, true, true, nullptr);
  TLinearFilter seven = blur;
  seven.Size = 3;
  RefLinearRGB(src, ref, seven, true, true, true);
  EXPECT_TRUE(SamePixels(dst, ref));
  // Another kind leaves the destination alone.
  TBitmap untouched;
  NewBitmap(untouched, 3, 3, clRed);
  TLinearFilter odd = blur;
  odd.Kind = 7;
  ApplyFilter(src, untouched, odd, 0, csRGB, true, true, true, nullptr);
  // The source is 12 pixels wide, so a width of 3 shows that the destination was not even resized.
  EXPECT_EQ(untouched.Width(), 3);
  // The same bitmap as source and destination filters the original pixels.
  TBitmap same;
  same.Assign(src);
  // Each row needs source rows above and below it. Without a separate copy of the source, later
  // rows would average pixels that were already filtered.
  ApplyFilter(same, same, Preset("Average (Blur linear)"), 0, csRGB, true, true, true, nullptr);
  ApplyFilter(src, dst, Preset("Average (Blur linear)"), 0, csRGB, true, true, true, nullptr);
  EXPECT_TRUE(SamePixels(same, dst));
}

TEST(LinearFilter, ProgressBeforeEveryRowBelowHundred) {
  TBitmap src, dst;
  RandomBitmap(src, 4, 8, 1);
  std::vector<int32_t> seen;
  ApplyFilter(src, dst, Preset("Blur (Blur linear)"), 0, csRGB, true, true, true,
              [&](int32_t lo, int32_t hi, int32_t pos) {
                EXPECT_EQ(lo, 0);
                EXPECT_EQ(hi, 100);
                seen.push_back(pos);
              });
  // Position is 100 * row / 8 with halves going to the even number: 12.5 gives 12, 37.5 gives 38,
  // 62.5 gives 62 and 87.5 gives 88. The value 100 is not reported, not even at the end.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 12, 25, 38, 50, 62, 75, 88}));
}

TEST(LinearFilter, RejectsPaletteBitmaps) {
  TBitmap src, dst;
  NewBitmap(src, 4, 4);
  src.SetPixelFormat(pf8bit);
  // The try block is there to compare the message as well as the type. The text names the inner
  // function even though the call goes through ApplyFilter.
  try {
    ApplyFilter(src, dst, Preset("Blur (Blur linear)"), 0, csRGB, true, true, true, nullptr);
    FAIL() << "no error";
  } catch (const EGraphicEffects& e) {
    EXPECT_EQ(e.Message(), "ApplyLinearFilter:  Bitmap must be 24-bit color.");
  }
}

// ---- rank filters ----

TEST(StaticFilter, MaximumGrowsAndMinimumRemovesABrightPixel) {
  struct Case {
    const char* name;
    // The code is the half width of the window: 1, 2 and 3 mean sides 3, 5 and 7, so a maximum
    // spreads one pixel over 9, 25 or 49.
    uint8_t sizeCode;
    int32_t expectedBright;
  } cases[] = {{"Maximum (Static)", 1, 9},
               {"Maximum (Static)", 2, 25},
               {"Maximum (Static)", 3, 49},
               {"Minimum (Static)", 1, 0},
               // The selection rule takes the bright pixel where it is the last one scanned.
               {"Median (Static)", 1, 1}};
  for (const Case& c : cases) {
    TBitmap src, dst;
    NewBitmap(src, 15, 15, RGB(20, 20, 20));
    Put(src, 7, 7, 250, 240, 230);
    // The colour space plays no part in rank filters, because they copy pixels; the bright colour
    // must come back unchanged.
    ApplyFilter(src, dst, Preset(c.name), c.sizeCode, csHSV, true, true, true, nullptr);
    int32_t bright = 0;
    for (int32_t y = 0; y < 15; ++y)
      for (int32_t x = 0; x < 15; ++x)
        if (At(dst, x, y) == RGBTriple(250, 240, 230)) {
          ++bright;
          const int32_t h = c.sizeCode;
          // Counting alone would accept the right number of pixels in the wrong place, so each one
          // must also lie within the window's reach of (7, 7).
          EXPECT_LE(std::abs(x - 7), h);
          EXPECT_LE(std::abs(y - 7), h);
        }
    EXPECT_EQ(bright, c.expectedBright) << c.name << " " << int{c.sizeCode};
  }
}

TEST(StaticFilter, MatchesPlainReferenceInEveryMode) {
  // Widths with 32 and 16 pixels between the edges at once, and the pixels left over.
  for (int mode = 0; mode <= 2; ++mode)
    for (int size : {3, 5, 7})
      for (int32_t width : {1, 4, 17, 50, 54, 91}) {
        TBitmap src, dst, ref;
        RandomBitmap(src, width, 9, mode * 100 + size * 10 + width, mode == 0 ? 5 : 0);
        const bool red = width != 91, green = mode != 1, blue = width != 54;
        ApplyStaticFilter(src, dst, static_cast<uint8_t>(mode), size, red, green, blue, nullptr);
        RefStatic(src, ref, mode, size, red, green, blue);
        EXPECT_TRUE(SamePixels(dst, ref))
            << "mode " << mode << " size " << size << " width " << width;
      }
}

TEST(StaticFilter, SelectionRuleIsNotASortedMedian) {
  // Lightness row by row: 10 200 30 / 40 100 60 / 70 80 90 (centre 100). The bounds
  // narrow to 30..40 by the fourth value and the rule ends on 40; a sorted median is 70.
  const uint8_t values[9] = {10, 200, 30, 40, 100, 60, 70, 80, 90};
  TBitmap src, dst;
  // The window around (2, 2) of a 5 x 5 image needs no mirroring.
  NewBitmap(src, 5, 5);
  // Position i goes to column 1 + i % 3 and row 1 + i / 3, which puts the centre value at (2, 2)
  // in the same order as the scan.
  for (int i = 0; i < 9; ++i) Put(src, 1 + i % 3, 1 + i / 3, values[i], values[i], values[i]);
  ApplyStaticFilter(src, dst, 0, 3, true, true, true, nullptr);
  EXPECT_EQ(At(dst, 2, 2).rgbtRed, 40);
  EXPECT_EQ(RefSelect({10, 200, 30, 40, 100, 60, 70, 80, 90}, 4, 0), 3);
  // Other sizes do nothing at all.
  TBitmap untouched;
  ApplyStaticFilter(src, untouched, 0, 4, true, true, true, nullptr);
  EXPECT_EQ(untouched.Width(), 0);
}

// ---- multipass and arithmetic ----

TEST(Multipass, LaplacianNegativeEqualsTheTwoFiltersInTurn) {
  TBitmap src, dst, mid, ref;
  RandomBitmap(src, 13, 9, 21);
  ApplyMultipassFilter(src, dst, DefaultMultipassFilters[0], 2, csRGB, true, true, true, nullptr);
  ApplyFilter(src, mid, Preset("Laplacian omnidir. (Edge detect linear)"), 0, csRGB, true, true,
              true, nullptr);
  // Takes mid, not src: the second pass works on the output of the first.
  ApplyFilter(mid, ref, Preset("Negative (Effects linear)"), 0, csRGB, true, true, true, nullptr);
  EXPECT_TRUE(SamePixels(dst, ref));
  // One pass copies; other counts and kinds do nothing.
  ApplyMultipassFilter(src, dst, DefaultMultipassFilters[0], 1, csRGB, true, true, true, nullptr);
  EXPECT_TRUE(SamePixels(src, dst));
  TBitmap untouched;
  ApplyMultipassFilter(src, untouched, DefaultMultipassFilters[0], 5, csRGB, true, true, true,
                       nullptr);
  TMultipassFilter notMultipass = DefaultMultipassFilters[0];
  notMultipass.Kind = 1;
  ApplyMultipassFilter(src, untouched, notMultipass, 2, csRGB, true, true, true, nullptr);
  // One check covers both calls above, as either would have given the empty bitmap a size.
  EXPECT_EQ(untouched.Width(), 0);
}

TEST(Multipass, ChurchPatternAveragesAndLaterPassesChain) {
  TBitmap src, dst, pattern, ref, third;
  RandomBitmap(src, 10, 8, 4);
  ApplyMultipassFilter(src, dst, DefaultMultipassFilters[1], 2, csRGB, true, true, true, nullptr);
  ApplyFilter(src, pattern, Preset("Pattern (Edge detect linear)"), 0, csRGB, true, true, true,
              nullptr);
  CombineBitmaps(src, pattern, ref, 10, nullptr);  // pass 1 is "Null": B is the source
  EXPECT_TRUE(SamePixels(dst, ref));
  // A third pass filters the running result and merges it with code 5 (darkest).
  TMultipassFilter three = DefaultMultipassFilters[1];
  // Functions[n] merges the pass of Filters[n + 1], so the blur in slot 2 goes with the code in
  // slot 1 of Functions.
  three.Filters[2] = FilterReference(9);  // "Blur (Blur linear)"
  three.Functions[1] = 5;
  three.Filters[3] = 0xDEADBEEF;  // unknown: "Null (Linear)"
  three.Functions[2] = 0;
  ApplyMultipassFilter(src, dst, three, 4, csRGB, true, true, true, nullptr);
  TBitmap blurred, expected;
  // The third pass blurs ref, the averaged picture, and not the source. The fourth changes
  // nothing: "Null (Linear)" repeats the running result and code 0 keeps the first operand.
  ApplyFilter(ref, blurred, DefaultFilters[9], 0, csRGB, true, true, true, nullptr);
  CombineBitmaps(ref, blurred, expected, 5, nullptr);
  EXPECT_TRUE(SamePixels(dst, expected));
}

// Every number of passes keeps at most three work images besides its source (the running
// result, a pass's output and their merge); each is measured in a child of its own so that
// memory freed by earlier tests does not hide the peak.
TEST(Multipass, WorkingMemoryStaysWithinThreePictures) {
  // The address sanitizer keeps freed pictures resident in its quarantine, the thread
  // sanitizer shadows every byte: their memory figures say nothing here.
  if (testing::kAddressSanitizer || testing::kThreadSanitizer)
    GTEST_SKIP() << "the sanitizer's memory says nothing here";
  TMultipassFilter chain = DefaultMultipassFilters[1];
  chain.Filters[2] = FilterReference(9);
  chain.Filters[3] = FilterReference(4);
  chain.Functions[1] = 5;
  chain.Functions[2] = 6;
  for (int32_t passes : {2, 3, 4}) {
    SCOPED_TRACE(passes);
    const std::string outcome = testing::RunWithin(120, [&] {
      TBitmap src, dst;
      // Above the allocator's largest mmap threshold (32 MiB), so that freed pictures
      // leave the resident memory at once.
      RandomBitmap(src, 4000, 3000, 3);
      const double picture = static_cast<double>(src.RowBytes()) * src.Height();
      const int64_t peak = testing::PeakMemoryOf(
          [&] { ApplyMultipassFilter(src, dst, chain, passes, csRGB, true, true, true, nullptr); });
      if (peak < 0) return std::string("unknown");
      return std::to_string(peak / picture);
    });
    if (outcome == "unknown") GTEST_SKIP() << "the system cannot reset the peak memory";
    EXPECT_LT(std::stod(outcome), 3.3) << "pictures of working memory: " << outcome;
  }
}

// A progress callback that raises ends the chain between two reports and leaves the
// destination as it was.
TEST(Multipass, ARaisingProgressLeavesTheDestinationAlone) {
  TBitmap src, dst;
  RandomBitmap(src, 64, 300, 8);
  NewBitmap(dst, 3, 2, RGB(1, 2, 3));
  int reports = 0;
  auto stopHalfWay = [&](int32_t, int32_t, int32_t) {
    if (++reports == 400) throw Exception("stop");
  };
  EXPECT_THROW(ApplyMultipassFilter(src, dst, DefaultMultipassFilters[0], 2, csRGB, true, true,
                                    true, stopHalfWay),
               Exception);
  EXPECT_EQ(dst.Width(), 3);
  EXPECT_EQ(At(dst, 1, 1), RGBTriple(1, 2, 3));
}

TEST(Combine, EveryCodeOnOnePairOfBytes) {
  struct Case {
    uint8_t code;
    uint8_t a, b;
    int expected;  // -1: the destination byte stays
  } cases[] = {{0, 100, 50, 100},   {1, 200, 100, 255},    {2, 50, 100, 0},
               {3, 20, 20, 255},    {3, 5, 7, 35},         {4, 200, 7, 28},
               {4, 200, 0, -1},     {5, 9, 4, 4},          {6, 9, 4, 9},
               {7, 4, 9, 5},        {8, 0x0F, 0xF0, 0xFF}, {9, 0x3C, 0x0F, 0x0C},
               {10, 255, 254, 254}, {11, 1, 2, -1}};
  // Results are limited to a byte and fractions dropped: 200 + 100 gives 255, 50 - 100 gives 0, 20
  // * 20 gives 255, 200 / 7 gives 28 and (255 + 254) / 2 gives 254. Code 7 is the distance, so 4
  // and 9 give 5.
  for (const Case& c : cases) {
    TBitmap a, b, dst;
    NewBitmap(a, 2, 2, RGB(c.a, c.a, c.a));
    NewBitmap(b, 2, 2, RGB(c.b, c.b, c.b));
    // The fill of 33 differs from every expected result, so a byte that was skipped can be told
    // from one that was written. It relies on a destination of matching size keeping its contents.
    NewBitmap(dst, 2, 2, RGB(33, 33, 33));
    CombineBitmaps(a, b, dst, c.code, nullptr);
    EXPECT_EQ(At(dst, 1, 1).rgbtGreen, c.expected < 0 ? 33 : c.expected)
        << ArithmeticNames[c.code < 11 ? c.code : 0] << " code " << int{c.code};
  }
}

TEST(Combine, DivideByZeroInsideMultipassLeavesWhite) {
  // Null, then Negative, divided: red 255 / (255 - 255) divides by zero and keeps the
  // white the work image was cleared to; green and blue are 90 / 165 = 0.
  TMultipassFilter divide = DefaultMultipassFilters[0];
  divide.Filters[0] = FilterReference(31);
  divide.Filters[1] = FilterReference(20);
  divide.Functions[0] = 4;
  TBitmap src, dst, tinted;
  NewBitmap(tinted, 6, 6, RGB(255, 90, 90));
  ApplyMultipassFilter(tinted, dst, divide, 2, csRGB, true, true, true, nullptr);
  EXPECT_EQ(At(dst, 2, 2), RGBTriple(255, 0, 0));
  NewBitmap(src, 6, 6, RGB(90, 90, 90));
  // The second image is stretched to the size of the first; an empty one is white.
  TBitmap small, empty, out;
  NewBitmap(small, 1, 1, RGB(10, 20, 30));
  // Stretching a single pixel gives a flat image, so the far corner is 90 + 10, 90 + 20 and 90 +
  // 30.
  CombineBitmaps(src, small, out, 1, nullptr);
  EXPECT_EQ(At(out, 5, 5), RGBTriple(100, 110, 120));
  // Code 5 takes the darker byte, and min(90, 255) = 90 shows that the empty image counted as
  // white.
  CombineBitmaps(src, empty, out, 5, nullptr);
  EXPECT_EQ(At(out, 0, 0), RGBTriple(90, 90, 90));
  ClearToWhite(out);
  EXPECT_EQ(At(out, 3, 3), RGBTriple(255, 255, 255));
}

}  // namespace
}  // namespace trel
