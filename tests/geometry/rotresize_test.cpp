// Rotation, flip, mirror, stretch and fit resizing, canvas and crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <string>

#include <trel/geometry/trel_RotResize.h>
#include <trel/geometry/trel_RotResize_internal.h>
#include "geometry_fixtures.h"

namespace trel {
namespace {

using namespace testing_geometry;

// TPixel holds blue, green, red in that order, so red is the third byte. kBlue is what a clBlue
// background looks like in a 24-bit result.
constexpr TPixel kRed = {0, 0, 255};
constexpr TPixel kBlue = {255, 0, 0};

// ---- RotateBitmap

TEST(RotateBitmap, AngleZeroCopiesWhateverTheCentre) {
  auto source = CodedBitmap(13, 7);
  // A corner, the middle, the last pixel and a point outside the 13 x 7 bitmap. At angle 0 the
  // turning point must cancel out, so a shift by even one pixel for one of them fails the
  // comparison.
  const TPoint centres[] = {{0, 0}, {6, 3}, {12, 6}, {-40, 100}};
  for (TPoint centre : centres)
    for (bool enlarge : {false, true}) {
      TBitmap result;
      RotateBitmap(*source, result, 0, centre.X, centre.Y, enlarge, clBlack, nullptr);
      EXPECT_TRUE(SamePixels(result, *source)) << centre.X << "," << centre.Y << " " << enlarge;
    }
}

TEST(RotateBitmap, EnlargedCanvasSizes) {
  struct TCase {
    int32_t w, h, angle, width, height;
  };
  // An enlarged side is w * |cos| + h * |sin| for the width and the reverse for the height. 100 x
  // 100 at 45 degrees gives 141.42 and comes out as 141; 1 x 1 gives 1.41 and stays 1. Quarter
  // turns must swap the sides exactly, with no extra column from a cosine that is not quite zero.
  const TCase cases[] = {{100, 100, 45, 141, 141},  {200, 100, 90, 100, 200},
                         {200, 100, -90, 100, 200}, {200, 100, 180, 200, 100},
                         {200, 100, 0, 200, 100},   {1, 1, 45, 1, 1}};
  for (const auto& tc : cases) {
    auto source = Uniform(tc.w, tc.h, kRed);
    TBitmap result;
    RotateBitmap(*source, result, tc.angle, tc.w / 2, tc.h / 2, true, clBlue, nullptr);
    EXPECT_EQ(result.Width(), tc.width) << tc.w << "x" << tc.h << " at " << tc.angle;
    EXPECT_EQ(result.Height(), tc.height) << tc.w << "x" << tc.h << " at " << tc.angle;
  }
}

TEST(RotateBitmap, ExtremeAnglesTurnByTheirRemainder) {
  // -2^31 degrees is 128 degrees short of a whole number of turns, 2^31 - 1 is 127 past.
  auto source = CodedBitmap(9, 6);
  // INT32_MIN has no positive counterpart in 32 bits, so this pair also catches code that negates
  // the angle before reducing it.
  const int32_t cases[][2] = {{INT32_MIN, -128}, {INT32_MAX, 127}};
  for (const auto& tc : cases) {
    TBitmap extreme, remainder;
    RotateBitmap(*source, extreme, tc[0], 4, 3, true, clBlue, nullptr);
    RotateBitmap(*source, remainder, tc[1], 4, 3, true, clBlue, nullptr);
    EXPECT_TRUE(SamePixels(extreme, remainder)) << tc[0];
  }
}

TEST(RotateBitmap, FortyFiveDegreesOffsetsTwenty) {
  // The corner of the turning point (50, 50) lands on the corner of (70, 70).
  auto source = CodedBitmap(100, 100);
  TBitmap result;
  RotateBitmap(*source, result, 45, 50, 50, true, clBlue, nullptr);
  // Stops on a wrong width, because the reads at column 140 below rely on it.
  ASSERT_EQ(result.Width(), 141);
  // The canvas is 41 wider than the source; half of that, 20.5, is cut to 20, and 50 + 20 = 70.
  EXPECT_EQ(PixelAt(result, 70, 70), Coded(50, 50));
  // The middle of pixel (69, 69) lies (-0.5, -0.5) from the turning point. Turned back by 45
  // degrees that is (-0.71, 0), which falls in column 49 but still in row 50.
  EXPECT_EQ(PixelAt(result, 69, 69), Coded(49, 50));
  EXPECT_EQ(PixelAt(result, 0, 0), kBlue);      // outside the turned square
  EXPECT_EQ(PixelAt(result, 140, 140), kBlue);  // likewise
}

TEST(RotateBitmap, NinetyDegreesShowsEverySourcePixelOnce) {
  // Offsets -50 and 50 with centre (100, 50): destination (i, j) is source (j, 99 - i).
  auto source = CodedBitmap(200, 100);
  TBitmap result;
  RotateBitmap(*source, result, 90, 100, 50, true, clBlue, nullptr);
  ASSERT_EQ(result.Width(), 100);
  ASSERT_EQ(result.Height(), 200);
  std::set<TPixel> seen;
  for (int32_t j = 0; j < 200; ++j)
    for (int32_t i = 0; i < 100; ++i) {
      ASSERT_EQ(PixelAt(result, i, j), Coded(j, 99 - i)) << i << "," << j;
      seen.insert(PixelAt(result, i, j));
    }
  // The source has 200 * 100 different codes, so a smaller count would mean that one pixel was
  // shown twice and another lost.
  EXPECT_EQ(seen.size(), 20000u);
}

TEST(RotateBitmap, QuarterTurnsAboutTheMiddle) {
  // A positive angle turns clockwise on the screen: the top row becomes the right column.
  const int32_t c = 3;
  // With an even side the centre (3, 3) is the corner between four pixels, so a quarter turn maps
  // the square onto itself and needs no enlarging.
  auto source = CodedBitmap(2 * c, 2 * c);
  TBitmap clockwise, back;
  RotateBitmap(*source, clockwise, 90, c, c, false, clBlue, nullptr);
  RotateBitmap(*source, back, -90, c, c, false, clBlue, nullptr);
  for (int32_t j = 0; j < 2 * c; ++j)
    for (int32_t i = 0; i < 2 * c; ++i) {
      // Source (0, 0) shows up at i = 5, j = 0, the top right: Coded(0, 6 - 1 - 5). In the
      // backward turn below it goes to i = 0, j = 5, the bottom left.
      EXPECT_EQ(PixelAt(clockwise, i, j), Coded(j, 2 * c - 1 - i)) << i << "," << j;
      EXPECT_EQ(PixelAt(back, i, j), Coded(2 * c - 1 - j, i)) << i << "," << j;
    }
}

TEST(RotateBitmap, BackgroundTakesTheLowThreeBytes) {
  auto source = Uniform(10, 10, kRed);
  TBitmap result;
  // Not a plain colour (top byte set): not translated, only its low bytes are written.
  RotateBitmap(*source, result, 30, 5, 5, true, static_cast<TColor>(0x1F123456), nullptr);
  // The corner of the enlarged canvas lies outside the turned square, so it shows the background:
  // 0x12 is blue, 0x34 green, 0x56 red, and the top byte 0x1F leaves no trace.
  EXPECT_EQ(PixelAt(result, 0, 0), (TPixel{0x12, 0x34, 0x56}));
  // Off-centre without enlarging: the far side falls outside the source.
  RotateBitmap(*source, result, 180, 0, 0, false, clBlue, nullptr);
  // Half a turn about (0, 0) sends destination (i, j) to source (-1 - i, -1 - j), here (-10, -10).
  EXPECT_EQ(PixelAt(result, 9, 9), kBlue);
}

TEST(RotateBitmap, FormatsProgressAndSameBitmap) {
  auto source = CodedBitmap(9, 6);
  source->SetPixelFormat(pf8bit);
  TBitmap result;
  TProgressLog log;
  RotateBitmap(*source, result, 33, 4, 3, true, clBlack, log.Proc());
  // RotateBitmap converts the source itself to 24 bits, not a private copy. A caller who still
  // needs the 8-bit bitmap has to keep one.
  EXPECT_EQ(source->PixelFormat(), pf24bit);
  EXPECT_EQ(result.PixelFormat(), pf24bit);
  // There is one report for each row of the destination, whose height differs from the source's
  // when the canvas is enlarged.
  ASSERT_EQ(log.positions.size(), static_cast<size_t>(result.Height()));
  EXPECT_EQ(log.positions.back(), 100);  // row 0 comes last
  // Rotation reports rising percentages up to 100, while FlipBitmap and MirrorBitmap count down to
  // 0.
  EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
  EXPECT_TRUE(log.rangeOk);

  // Turning a bitmap into itself turns its original content.
  auto photo = CodedBitmap(31, 17);
  TBitmap copy, expected;
  // The copy has to be taken before the in-place call, which replaces the content of photo. The
  // expected result then comes from an ordinary call with two bitmaps.
  copy.Assign(*photo);
  RotateBitmap(copy, expected, 17, 10, 5, true, clBlue, nullptr);
  RotateBitmap(*photo, *photo, 17, 10, 5, true, clBlue, nullptr);
  EXPECT_TRUE(SamePixels(*photo, expected));
}

TEST(RotateBitmap, EmptyAndThinSources) {
  TBitmap empty, result;
  RotateBitmap(empty, result, 45, 0, 0, true, clBlue, nullptr);
  // The product lets either side be zero; the test does not fix the other one.
  EXPECT_EQ(result.Width() * result.Height(), 0);
  auto column = Uniform(1, 40, kRed);
  RotateBitmap(*column, result, 45, 0, 20, true, clBlue, nullptr);
  EXPECT_GT(result.Width(), 1);
  // Centres far away, also beyond what 32-bit coordinates hold.
  for (int32_t far : {1000000, 1 << 29, INT32_MAX, INT32_MIN}) {
    // Turning back by 90 degrees adds about 1000040 to the centre's X. With INT32_MAX that sum no
    // longer fits in 32 bits, and with INT32_MIN the row coordinate drops below the range. Both
    // must still count as outside the source.
    RotateBitmap(*column, result, 90, far, -1000000, false, clBlue, nullptr);
    EXPECT_EQ(PixelAt(result, 0, 39), kBlue) << far;
    RotateBitmap(*column, result, 45, 0, far, true, clBlue, nullptr);
    EXPECT_EQ(PixelAt(result, 0, 0), kBlue) << far;
  }
}

TEST(RotateBitmap, WideLoopsGiveTheSameBytesAsPortableOnes) {
  // Without AVX2 both runs would take the portable loops and the comparison would prove nothing.
  if (!rotresize::UseAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  // Wider than a column tile and higher than a band, odd sizes, centres off the middle.
  auto source = CodedBitmap(255, 37);
  for (int32_t angle : {1, 33, 45, 90, 135, 180, -77, 359})
    for (bool enlarge : {false, true}) {
      SCOPED_TRACE(std::to_string(angle) + (enlarge ? " enlarged" : ""));
      TBitmap wide, portable;
      RotateBitmap(*source, wide, angle, 100, 7, enlarge, clBlue, nullptr);
      // The switch outlives this call, so it has to be set back before the next pass; otherwise
      // the rest of the loop would compare portable loops with themselves. The restoring line
      // comes before the check, and no ASSERT between them can leave early.
      rotresize::SetAvx2Allowed(false);
      RotateBitmap(*source, portable, angle, 100, 7, enlarge, clBlue, nullptr);
      rotresize::SetAvx2Allowed(true);
      EXPECT_TRUE(SamePixels(wide, portable));
    }
}

// ---- FlipBitmap and MirrorBitmap

TEST(FlipMirror, IntoAnotherBitmap) {
  auto source = CodedBitmap(5, 4);
  TBitmap flipped, mirrored;
  FlipBitmap(*source, flipped, nullptr);
  MirrorBitmap(*source, mirrored, nullptr);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(PixelAt(flipped, x, y), Coded(x, 3 - y));
      EXPECT_EQ(PixelAt(mirrored, x, y), Coded(4 - x, y));
    }
}

TEST(FlipMirror, WideRows) {
  // Rows long enough for the wide copy loops, widths around their step sizes.
  for (int32_t width : {8, 9, 10, 11, 37, 1501}) {
    SCOPED_TRACE(width);
    // Blue and green hold the low and high byte of x, so columns stay distinct beyond 255: x =
    // 1500 gives blue 220 and green 5. A single byte would hide a slip by 256 columns.
    auto source = MakeBitmap(width, 3, [](int32_t x, int32_t y) {
      return TPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y)};
    });
    TBitmap flipped, mirrored;
    FlipBitmap(*source, flipped, nullptr);
    MirrorBitmap(*source, mirrored, nullptr);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < width; ++x) {
        ASSERT_EQ(PixelAt(flipped, x, y), PixelAt(*source, x, 2 - y)) << x << "," << y;
        ASSERT_EQ(PixelAt(mirrored, x, y), PixelAt(*source, width - 1 - x, y)) << x << "," << y;
      }
  }
}

// Passing one bitmap as both source and destination does not reverse it: one half is overwritten
// by the reflection of the other and is lost. A full reversal needs a second bitmap. RotateBitmap
// differs here, as its in-place form gives the same result as the one with two bitmaps.
TEST(FlipMirror, InPlaceGivesHalfEffects) {
  struct TCase {
    int32_t size;
    std::vector<int32_t> expected;  // source row (flip) or column (mirror) of each
  };
  // Flip keeps the upper half and reflects it downward; mirror keeps the right half and
  // reflects it to the left (A B C D -> A B B A, P Q R S -> S R R S).
  const TCase flips[] = {{4, {0, 1, 1, 0}}, {5, {0, 1, 2, 1, 0}}, {1, {0}}};
  const TCase mirrors[] = {{4, {3, 2, 2, 3}},
                           {5, {4, 3, 2, 3, 4}},
                           {1, {0}},
                           {12, {11, 10, 9, 8, 7, 6, 6, 7, 8, 9, 10, 11}}};
  for (const auto& tc : flips) {
    auto bitmap = CodedBitmap(1400, tc.size);  // rows long enough for the wide copy
    FlipBitmap(*bitmap, *bitmap, nullptr);
    for (int32_t y = 0; y < tc.size; ++y)
      EXPECT_EQ(PixelAt(*bitmap, 1, y), Coded(1, tc.expected[y])) << tc.size << " row " << y;
  }
  for (const auto& tc : mirrors) {
    auto bitmap = CodedBitmap(tc.size, 2);
    MirrorBitmap(*bitmap, *bitmap, nullptr);
    for (int32_t x = 0; x < tc.size; ++x)
      EXPECT_EQ(PixelAt(*bitmap, x, 1), Coded(tc.expected[x], 1)) << tc.size << " col " << x;
  }
}

TEST(FlipMirror, OtherPixelFormatsMoveWholePixels) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf32bit}) {
    SCOPED_TRACE("format " + std::to_string(format));
    // Odd widths, so that 1- and 4-bit rows end inside a byte.
    auto source = MakeBitmap(13, 5, [](int32_t x, int32_t y) {
      // White pixels alternate with shades of blue, which gives the low-colour formats a pattern
      // that is not symmetric. The largest shade, 12 * 19 = 228, still fits in a byte.
      bool on = (x * 3 + y) % 5 < 2;
      return on ? TPixel{255, 255, 255} : TPixel{static_cast<uint8_t>(x * 19), 0, 0};
    });
    // Converting may change colours, so the checks below compare with the converted source and not
    // with the values computed above.
    source->SetPixelFormat(format);
    TBitmap flipped, mirrored, inPlace;
    FlipBitmap(*source, flipped, nullptr);
    // Thirteen 1-bit pixels fill two bytes with three bits to spare. Reversing whole bytes would
    // bring the spare bits to the front, so the pixels have to be moved one by one or shifted.
    MirrorBitmap(*source, mirrored, nullptr);
    inPlace.Assign(*source);
    MirrorBitmap(inPlace, inPlace, nullptr);
    EXPECT_EQ(mirrored.PixelFormat(), format);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(flipped.GetPixelColor(x, y), source->GetPixelColor(x, 4 - y));
        EXPECT_EQ(mirrored.GetPixelColor(x, y), source->GetPixelColor(12 - x, y));
        // In place, the right half is kept: column 6 is the middle, and columns 0 to 5 take
        // columns 12 down to 7.
        EXPECT_EQ(inPlace.GetPixelColor(x, y), source->GetPixelColor(x < 6 ? 12 - x : x, y));
      }
  }
}

TEST(FlipMirror, ProgressFallsToZero) {
  auto source = CodedBitmap(3, 4);
  TBitmap result;
  TProgressLog flip, mirror;
  FlipBitmap(*source, result, flip.Proc());
  MirrorBitmap(*source, result, mirror.Proc());
  // Each report is the share of rows still to do: 3 of 4 is 75, and the last is 0. The source is 3
  // wide and 4 high, so four reports from MirrorBitmap show that it counts rows too, not columns.
  EXPECT_EQ(flip.positions, (std::vector<int32_t>{75, 50, 25, 0}));
  EXPECT_EQ(mirror.positions, (std::vector<int32_t>{75, 50, 25, 0}));
  TBitmap empty;
  FlipBitmap(empty, result, nullptr);
  MirrorBitmap(empty, result, nullptr);
  // The result held 3 x 4 pixels before, so an empty source must shrink the destination and not
  // leave the old picture there.
  EXPECT_EQ(result.Width(), 0);
}

// ---- StretchResize and FitResize

// Where the source's (red) pixels ended up on the (blue) background.
TRect RedArea(TBitmap& bitmap) {
  // The extremes are reversed so that the first red pixel sets all four sides. Right and Bottom
  // are one past the last red pixel, as in the expected rectangles.
  TRect area{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      if (PixelAt(bitmap, x, y) == kRed) {
        area.Left = std::min(area.Left, x);
        area.Top = std::min(area.Top, y);
        area.Right = std::max(area.Right, x + 1);
        area.Bottom = std::max(area.Bottom, y + 1);
      } else {
        // A colour other than the two fails the running test, so blended edges would be noticed.
        // Blue gaps inside the red area would not be, since only the bounding box is returned.
        EXPECT_EQ(PixelAt(bitmap, x, y), kBlue) << x << "," << y;
      }
    }
  // No red pixel found: the empty rectangle matches the {} entries in the tables.
  if (area.Left == INT32_MAX) return {};
  return area;
}

struct TResizeCase {
  const char* what;
  int32_t w, h, boxW, boxH;
  bool centre;
  int32_t option;  // keep small (StretchResize) or mode (FitResize)
  int32_t width, height;
  TRect drawn;
};

TEST(StretchResize, SizesAndPlacement) {
  // The longer source side is fitted to its box side and the other follows: 50 x 40 in 100 x 100
  // becomes 100 x 80, and centred it starts at (100 - 80) / 2 = 10. The other side is not checked
  // against the box: 200 x 150 in 100 x 50 becomes 100 x 75 and is cut at 50. 400 x 1 would shrink
  // to a height of 0.25, so one row is kept. A small source kept unscaled is centred even when
  // centre is false.
  const TResizeCase cases[] = {
      {"thin source keeps one row", 400, 1, 100, 100, false, 0, 100, 100, {0, 0, 100, 1}},
      {"thin source centred", 400, 1, 100, 100, true, 0, 100, 100, {0, 50, 100, 51}},
      {"small kept unscaled", 50, 40, 100, 100, false, 1, 100, 100, {25, 30, 75, 70}},
      {"small scaled up", 50, 40, 100, 100, false, 0, 100, 100, {0, 0, 100, 80}},
      {"small scaled up, centred", 50, 40, 100, 100, true, 0, 100, 100, {0, 10, 100, 90}},
      {"other side not compared", 200, 150, 100, 50, false, 0, 100, 50, {0, 0, 100, 50}},
      {"portrait, centred", 150, 200, 100, 100, true, 0, 100, 100, {12, 0, 87, 100}},
      {"zero box", 50, 40, 0, 0, false, 0, 0, 0, {}},
      {"negative box width", 50, 40, -5, 10, false, 0, 0, 10, {}},
      {"empty source", 0, 0, 30, 20, false, 0, 30, 20, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    auto source = Uniform(tc.w, tc.h, kRed);
    TBitmap result;
    result.SetPixelFormat(pf24bit);
    StretchResize(*source, &result, tc.boxW, tc.boxH, tc.centre, clBlue, tc.option != 0);
    EXPECT_EQ(result.Width(), tc.width);
    EXPECT_EQ(result.Height(), tc.height);
    EXPECT_EQ(RedArea(result), tc.drawn);
  }
  auto source = Uniform(50, 40, kRed);
  StretchResize(*source, nullptr, 100, 100, true, clBlue, false);  // arithmetic only
  // Without a destination the call must return without drawing, both when scaling up and when
  // scaling down.
  StretchResize(*source, nullptr, 20, 20, true, clBlue, false);
}

// FNV-1a of the size, format and pixel bytes (padding left out) of a bitmap.
uint64_t PixelHash(TBitmap& bitmap) {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&](uint64_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  // Size and format go in first, so that equal bytes in another shape or format give another hash.
  mix(static_cast<uint64_t>(bitmap.Width())), mix(static_cast<uint64_t>(bitmap.Height()));
  mix(static_cast<uint64_t>(bitmap.PixelFormat()));
  // Rounded up to whole bytes: 101 pixels of 24 bits count 303 bytes. For 8-bit bitmaps these are
  // palette indices, so the palette's colours do not enter the hash.
  const int64_t bytes = (int64_t{bitmap.Width()} * BitsPerPixel(bitmap.PixelFormat()) + 7) / 8;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int64_t i = 0; i < bytes; ++i) mix(bitmap.ScanLine(y)[i]);
  return hash;
}

// Random bytes in every row (palette formats: indices into the default palette).
std::unique_ptr<TBitmap> RandomBytes(TPixelFormat format, int32_t width, int32_t height) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  // The seed depends on the size alone, so each run yields the same bytes. The recorded hashes
  // below rest on this generator; changing its constants, its seed or the order of the loops makes
  // them all invalid.
  uint32_t seed = static_cast<uint32_t>(width * 31 + height);
  for (int32_t y = 0; y < height; ++y)
    for (int64_t i = 0; i < bitmap->RowBytes(); ++i) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods; bits 16 to 23 vary far
      // better.
      bitmap->ScanLine(y)[i] = static_cast<uint8_t>(seed >> 16);
    }
  return bitmap;
}

TEST(StretchResize, PixelsOfEveryFormatAndRatioStayAsRecorded) {
  // Hashes of the results as first recorded: a faster copy must keep every byte.
  struct TCase {
    const char* what;
    TPixelFormat source, destination;
    int32_t w, h, boxW, boxH;
    bool centre, keepSmall;
    uint64_t hash;
  };
  const TCase cases[] = {
      {"down, 24-bit", pf24bit, pf24bit, 640, 427, 160, 100, true, false, 0xac73e962503e9d6dull},
      {"down, 8-bit", pf8bit, pf8bit, 640, 427, 160, 100, true, false, 0x50dd6d01c65d87e7ull},
      {"down, 32-bit", pf32bit, pf32bit, 640, 427, 160, 100, false, false, 0x71cd0849e1dd8d20ull},
      {"up, 24-bit", pf24bit, pf24bit, 50, 40, 100, 100, true, false, 0x5b2123ca9bab84b5ull},
      {"up, 8-bit", pf8bit, pf8bit, 50, 40, 100, 100, true, false, 0xdbaf2fe3031fd7a2ull},
      {"up, 32-bit", pf32bit, pf32bit, 50, 40, 100, 100, true, false, 0x82db13ec0e72a8ceull},
      {"up into 8-bit", pf24bit, pf8bit, 50, 40, 100, 100, true, false, 0x1e4519c9d7dafb2aull},
      {"kept small", pf24bit, pf24bit, 50, 40, 100, 100, true, true, 0x5d6eed82e0e33ccaull},
      {"odd ratio", pf24bit, pf24bit, 333, 97, 101, 77, true, false, 0xe1be3751d6e073b5ull},
      {"odd ratio, 32-bit", pf32bit, pf32bit, 333, 97, 101, 77, true, false, 0x3efbd3a7cad0f46cull},
      {"portrait", pf24bit, pf24bit, 97, 333, 64, 200, false, false, 0x23bf32430c6bbe59ull},
      {"one pixel up", pf24bit, pf24bit, 1, 1, 9, 9, true, false, 0xc9f4407bdcae3058ull},
      {"one pixel up, 8-bit", pf8bit, pf8bit, 1, 1, 9, 9, true, false, 0x73ab4f6d843cf75full},
      {"thin", pf24bit, pf24bit, 400, 1, 100, 100, true, false, 0xa715276a406e0559ull},
      {"into one pixel", pf24bit, pf24bit, 50, 40, 1, 1, true, false, 0x8d6dbac21f847e6bull},
      {"wide rows", pf24bit, pf24bit, 1203, 611, 1500, 1000, true, false, 0x49418e8fb7cefe1bull},
  };
  for (const TCase& c : cases) {
    auto source = RandomBytes(c.source, c.w, c.h);
    TBitmap result;
    // Set before the call, because the destination's own format decides what is drawn into: one
    // case stretches a 24-bit source into an 8-bit bitmap.
    result.SetPixelFormat(c.destination);
    StretchResize(*source, &result, c.boxW, c.boxH, c.centre, 0x123456, c.keepSmall);
    // A failure prints the hash that was found in hexadecimal, in the form the table uses.
    EXPECT_EQ(PixelHash(result), c.hash) << c.what << std::hex << " 0x" << PixelHash(result);
  }
}

TEST(FitResize, SizesAndPlacement) {
  // In modes 1 to 3 the result takes the size of the picture, not of the box, so centring has no
  // effect. Mode 2 shrinks 200 x 100 to 100 x 50 but leaves 50 x 40 alone in a box 100 wide, while
  // mode 1 also scales up: 50 x 25 becomes 100 x 50. Mode 3 ignores the box width, 7 in the table.
  // Mode 7 gives the full box with the unscaled source in the middle: (100 - 50) / 2 = 25.
  const TResizeCase cases[] = {
      {"fit width, smaller source", 50, 40, 100, 100, false, 2, 50, 40, {0, 0, 50, 40}},
      {"fit width, larger source", 200, 100, 100, 100, false, 2, 100, 50, {0, 0, 100, 50}},
      {"fit both, scaled up", 50, 25, 100, 100, true, 1, 100, 50, {0, 0, 100, 50}},
      {"fit both, portrait", 40, 80, 100, 50, true, 1, 25, 50, {0, 0, 25, 50}},
      {"fit height", 100, 200, 7, 50, false, 3, 25, 50, {0, 0, 25, 50}},
      {"other mode, centred", 50, 40, 100, 100, true, 7, 100, 100, {25, 30, 75, 70}},
      {"fit both, zero box", 50, 40, 0, 0, false, 1, 0, 40, {}},
      {"fit width, zero box", 50, 40, 0, 10, false, 2, 0, 40, {}},
      {"fit height, negative box", 50, 40, 10, -3, false, 3, 50, 0, {}},
      {"fit both, empty source", 0, 0, 10, 10, false, 1, 0, 10, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    auto source = Uniform(tc.w, tc.h, kRed);
    TBitmap result;
    FitResize(*source, &result, tc.boxW, tc.boxH, tc.centre, clBlue, tc.option);
    EXPECT_EQ(result.Width(), tc.width);
    EXPECT_EQ(result.Height(), tc.height);
    EXPECT_EQ(RedArea(result), tc.drawn);
  }
  auto source = CodedBitmap(20, 10);
  TBitmap copy;
  // Mode 0 is a plain copy: the box of 5 x 5 is ignored and the result stays 20 x 10.
  FitResize(*source, &copy, 5, 5, true, clBlue, 0);
  EXPECT_TRUE(SamePixels(copy, *source));
  FitResize(*source, nullptr, 5, 5, true, clBlue, 1);
  // The same bitmap twice draws its original content.
  FitResize(*source, source.get(), 40, 40, false, clBlue, 2);
  // Mode 2 does not scale up to the box width of 40, so the size stays and pixels can be compared
  // at their old places.
  EXPECT_EQ(source->Width(), 20);
  EXPECT_EQ(PixelAt(*source, 7, 3), Coded(7, 3));
}

// ---- EnlargeCanvas, CropBitmap, CropBitmapToSelection

TEST(EnlargeCanvas, PlacesTheSource) {
  struct TCase {
    int32_t width, height;
    bool centre;
    int32_t x, y;  // where source (0, 0) lands
  };
  // Centring halves the difference: (20 - 10) / 2 = 5 and (16 - 8) / 2 = 4. A canvas smaller than
  // the source gives negative offsets, (6 - 10) / 2 = -2, and cuts both sides evenly.
  const TCase cases[] = {{20, 16, true, 5, 4}, {20, 16, false, 0, 0}, {6, 4, true, -2, -2}};
  for (const auto& tc : cases) {
    auto source = CodedBitmap(10, 8);
    TBitmap result;
    EnlargeCanvas(*source, result, tc.width, tc.height, tc.centre);
    ASSERT_EQ(result.Width(), tc.width);
    ASSERT_EQ(result.Height(), tc.height);
    for (int32_t y = 0; y < tc.height; ++y)
      for (int32_t x = 0; x < tc.width; ++x) {
        int32_t sx = x - tc.x, sy = y - tc.y;
        // Only the part covered by the source is compared; the colour of the new border is not
        // fixed by this test.
        if (sx >= 0 && sx < 10 && sy >= 0 && sy < 8) {
          EXPECT_EQ(PixelAt(result, x, y), Coded(sx, sy));
        }
      }
  }
  auto source = CodedBitmap(10, 8);
  TBitmap result;
  EnlargeCanvas(*source, result, -4, 3, true);
  EXPECT_EQ(result.Width(), 0);
  EnlargeCanvas(*source, *source, 14, 12, true);
  EXPECT_EQ(PixelAt(*source, 2, 2), Coded(0, 0));
}

TEST(CropBitmap, Modes) {
  struct TCase {
    const char* what;
    int32_t amount;
    uint8_t mode;
    int32_t width, height, left, top;
  };
  // An amount that takes more than there is leaves a side of 0, not a negative one: cutting 60
  // from both sides of 100 columns asks for -20. A negative amount or an unknown mode copies the
  // whole source. Where a side is 0 the pixel loops do not run, so left and top have no meaning in
  // those rows.
  const TCase cases[] = {
      {"left", 10, crLeft, 90, 60, 10, 0},
      {"right", 10, crRight, 90, 60, 0, 0},
      {"top", 10, crTop, 100, 50, 0, 10},
      {"bottom", 10, crBottom, 100, 50, 0, 0},
      {"left and right", 10, CrLeftRight, 80, 60, 10, 0},
      {"top and bottom", 10, crTopBottom, 100, 40, 0, 10},
      {"all", 10, crAll, 80, 40, 10, 10},
      {"mode above 6", 10, 7, 100, 60, 0, 0},
      {"left beyond the image", 150, crLeft, 0, 60, 0, 0},
      {"both sides beyond the image", 60, CrLeftRight, 0, 60, 0, 0},
      {"all beyond the image", 1000, crAll, 0, 0, 0, 0},
      {"negative amount", -10, crAll, 100, 60, 0, 0},
  };
  auto source = CodedBitmap(100, 60);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    TBitmap result;
    // The table keeps the mode as a plain byte so that it can also hold 7, one past the last named
    // mode.
    CropBitmap(*source, result, tc.amount, static_cast<TCropMode>(tc.mode));
    ASSERT_EQ(result.Width(), tc.width);
    ASSERT_EQ(result.Height(), tc.height);
    for (int32_t y = 0; y < tc.height; ++y)
      for (int32_t x = 0; x < tc.width; ++x)
        ASSERT_EQ(PixelAt(result, x, y), Coded(x + tc.left, y + tc.top)) << x << "," << y;
  }
  // This comes last because it overwrites the source that all the cases above share.
  CropBitmap(*source, *source, 10, crAll);
  EXPECT_EQ(source->Width(), 80);
  EXPECT_EQ(PixelAt(*source, 0, 0), Coded(10, 10));
}

TEST(CropBitmapToSelection, ClipsToTheSource) {
  struct TCase {
    const char* what;
    TRect rect;
    int32_t width, height, left, top;
  };
  // The rectangle is cut to the 50 x 50 source: {30, 40, 90, 90} ends at (50, 50) and leaves 20 x
  // 10. Width and height are found separately, so {5, 5, 5, 9} has no width but keeps a height of
  // 4.
  const TCase cases[] = {
      {"inside", {10, 5, 30, 25}, 20, 20, 10, 5},
      {"over the top left", {-10, -10, 20, 20}, 20, 20, 0, 0},
      {"over the bottom right", {30, 40, 90, 90}, 20, 10, 30, 40},
      {"outside", {200, 200, 300, 300}, 0, 0, 0, 0},
      {"inverted", {30, 30, 10, 10}, 0, 0, 0, 0},
      {"no area", {5, 5, 5, 9}, 0, 4, 5, 5},
  };
  auto source = CodedBitmap(50, 50);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    TBitmap result;
    CropBitmapToSelection(*source, result, tc.rect);
    ASSERT_EQ(result.Width(), tc.width);
    ASSERT_EQ(result.Height(), tc.height);
    for (int32_t y = 0; y < tc.height; ++y)
      for (int32_t x = 0; x < tc.width; ++x)
        ASSERT_EQ(PixelAt(result, x, y), PixelAt(*source, x + tc.left, y + tc.top));
  }
}

TEST(TCropModeAndTSizeMode, Order) {
  EXPECT_EQ(sizeof(TCropMode), 1u);
  // CropBitmap's table above counts on this value when it treats 7 as an unknown mode.
  EXPECT_EQ(crAll, 6);
  EXPECT_EQ(CrLeftRight, 4);
  EXPECT_EQ(smUseZoomValue, 0);
  // This number is not FitResize's mode for fitting the height, which is 3 in the table above, so
  // the two numberings cannot be exchanged.
  EXPECT_EQ(smFitHeight, 4);
}

}  // namespace
}  // namespace trel
