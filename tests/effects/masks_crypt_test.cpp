// The magic wand with its outline, and the keyed scrambling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <queue>

#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_masks.h>
#include "effects_fixtures.h"

namespace trel {
namespace {

using testing::At;
using testing::NewBitmap;
using testing::Put;
using testing::RandomBitmap;
using testing::SamePixels;

// An independent flood fill of the same acceptance rule.
TBool2dArray RefWand(TBitmap& b, int32_t x, int32_t y, double tolerance, TColor seed) {
  // Masks are indexed column first, then row, as mask[x][y].
  const int32_t w = b.Width(), h = b.Height();
  // The five spare columns and rows are part of the contract: whole masks are compared with
  // EXPECT_EQ, so the reference needs the same shape as the result of MagicWand. A 12 x 6 bitmap
  // gives 17 columns of 11 entries.
  TBool2dArray mask(w + 5, std::vector<bool>(h + 5));
  const double t = tolerance * 150;
  auto ok = [&](int32_t px, int32_t py) {
    const TRGBTriple p = At(b, px, py);
    // Each channel is tested on its own against the seed colour, with the limit included.
    // Tolerance 0.03 gives 4.5, so red 14 passes against 10; tolerance 1.3 gives 195, so red 200
    // passes too, being 190 away.
    return std::abs(p.rgbtRed - GetRValue(seed)) <= t &&
           std::abs(p.rgbtGreen - GetGValue(seed)) <= t &&
           std::abs(p.rgbtBlue - GetBValue(seed)) <= t;
  };
  std::queue<std::pair<int32_t, int32_t>> open;
  // The start goes into the queue unmarked and without a colour test. It is selected only when an
  // accepted neighbour looks back at it, so a start with no matching neighbour gives an empty
  // mask.
  open.push({x, y});
  while (!open.empty()) {
    auto [px, py] = open.front();
    open.pop();
    const int32_t nx[4] = {px + 1, px - 1, px, px}, ny[4] = {py, py, py + 1, py - 1};
    for (int k = 0; k < 4; ++k)
      if (nx[k] >= 0 && nx[k] < w && ny[k] >= 0 && ny[k] < h && !mask[nx[k]][ny[k]] &&
          ok(nx[k], ny[k])) {
        // Marking on entry, not on removal, keeps a pixel from being queued again by its other
        // neighbours, so the loop ends.
        mask[nx[k]][ny[k]] = true;
        open.push({nx[k], ny[k]});
      }
  }
  return mask;
}

// Spare entries are counted as well, so a total equal to the number of pixels also shows that
// nothing outside the bitmap was selected.
int32_t CountSelected(const TBool2dArray& mask) {
  int32_t n = 0;
  for (const auto& column : mask)
    for (bool b : column) n += b;
  return n;
}

TEST(MagicWand, OneColourImageSelectsEverythingAndMarksNothing) {
  TBitmap image, before;
  NewBitmap(image, 30, 20, RGB(40, 80, 120));
  before.Assign(image);
  TBool2dArray mask;
  MagicWand(image, 4, 5, mask, 0.3, RGB(40, 80, 120));
  ASSERT_EQ(mask.size(), 35u);
  ASSERT_EQ(mask[0].size(), 25u);
  EXPECT_EQ(CountSelected(mask), 30 * 20);
  // Selected pixels on the border do have unselected neighbours beyond the bitmap, but the
  // outermost rows and columns are not inverted, so the picture must come back unchanged.
  MarkSelection(image, mask);
  EXPECT_TRUE(SamePixels(image, before));
}

TEST(MagicWand, ToleranceSeedColourAndConnectivity) {
  // Two regions of the seed colour split by a wall; the seed pixel itself has another
  // colour and is selected only through its neighbours.
  TBitmap image;
  NewBitmap(image, 12, 6, RGB(10, 10, 10));
  // The wall in column 6 leaves 6 x 6 pixels on its left and 5 x 6 on its right. Its red is 190
  // away from the background.
  for (int32_t y = 0; y < 6; ++y) Put(image, 6, y, 200, 0, 0);
  // Four levels of red off the background: tolerance 0 leaves this pixel out (35 selected),
  // tolerance 0.03 takes it in (36).
  Put(image, 2, 2, 14, 10, 10);
  struct Case {
    const char* what;
    double tolerance;
    int32_t x, y;
    TColor seed;
    int32_t selected;
  } cases[] = {
      {"exact colour only", 0.0, 2, 2, RGB(10, 10, 10), 6 * 6 - 1},
      {"within 4 of 150 * t", 0.03, 2, 2, RGB(10, 10, 10), 6 * 6},
      {"seed colour decides, not the clicked pixel", 0.0, 2, 2, RGB(14, 10, 10), 0},
      {"the wall is its own region", 0.0, 6, 0, RGB(200, 0, 0), 6},
      {"a wide tolerance crosses the wall", 1.3, 0, 0, RGB(10, 10, 10), 72},
      {"seed outside the bitmap", 1.3, -1, 3, RGB(10, 10, 10), 0},
      {"seed below the bitmap", 1.3, 3, 6, RGB(10, 10, 10), 0},
  };
  for (const Case& c : cases) {
    TBool2dArray mask;
    MagicWand(image, c.x, c.y, mask, c.tolerance, c.seed);
    // A start outside the bitmap still yields a mask of full size, with nothing selected in it.
    EXPECT_EQ(mask.size(), 17u) << c.what;
    EXPECT_EQ(CountSelected(mask), c.selected) << c.what;
    // The reference has no check of its own for a start outside the bitmap. From (-1, 3) it would
    // step to (0, 3) and fill all 72 pixels, so it is asked only about starts inside.
    if (c.x >= 0 && c.y < 6) {
      EXPECT_EQ(mask, RefWand(image, c.x, c.y, c.tolerance, c.seed)) << c.what;
    }
  }
}

TEST(MagicWand, SmallQueueGivesTheSameSelectionAsAnUnboundedFill) {
  // Random levels give ragged regions; a queue of 8 entries overflows again and again.
  for (uint32_t seed : {1u, 2u, 3u}) {
    TBitmap image;
    RandomBitmap(image, 64, 48, seed, 2);
    // The start pixel's own colour is the seed, so tolerance 0 selects pixels of exactly that
    // colour.
    const TColor colour = RGBtoColor(At(image, 10, 10));
    const TBool2dArray expected = RefWand(image, 10, 10, 0.0, colour);
    TBool2dArray full, tiny;
    MagicWand(image, 10, 10, full, 0.0, colour);
    masks_detail::MagicWandQueue(image, 10, 10, tiny, 0.0, colour, 8, 6);
    EXPECT_EQ(full, expected) << seed;
    EXPECT_EQ(tiny, expected) << seed;
  }
  // A one-colour image keeps a long breadth-first front pending.
  TBitmap flat;
  NewBitmap(flat, 300, 200, clWhite);
  TBool2dArray tiny;
  masks_detail::MagicWandQueue(flat, 150, 100, tiny, 0.0, clWhite, 16, 12);
  EXPECT_EQ(CountSelected(tiny), 300 * 200);
}

// A fill over a large one-colour picture reports the selected share as it grows, also
// while it rescans after an overflowing queue; a raising report ends it with the picture
// untouched.
TEST(MagicWand, ReportsTheSelectedShareAndARaisingProgressLeavesThePicture) {
  TBitmap image, before;
  NewBitmap(image, 1024, 1024, clWhite);
  before.Assign(image);
  for (int32_t capacity : {80000, 16}) {
    std::vector<int32_t> percents;
    TBool2dArray mask;
    masks_detail::MagicWandQueue(image, 500, 500, mask, 0.0, clWhite, capacity, capacity - 4,
                                 [&](int32_t low, int32_t high, int32_t percent) {
                                   EXPECT_EQ(low, 0);
                                   EXPECT_EQ(high, 100);
                                   percents.push_back(percent);
                                 });
    EXPECT_EQ(CountSelected(mask), 1024 * 1024) << capacity;
    ASSERT_GE(percents.size(), 3u) << capacity;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << capacity;
    // The last report need not be 100; it only has to show that reporting went on past the halfway
    // point.
    EXPECT_GT(percents.back(), 50) << capacity;

    int reports = 0;
    EXPECT_THROW(
        masks_detail::MagicWandQueue(image, 500, 500, mask, 0.0, clWhite, capacity, capacity - 4,
                                     [&](int32_t, int32_t, int32_t) {
                                       if (++reports == 2) throw Exception("stop");
                                     }),
        Exception)
        << capacity;
    // The mask came in completely selected from the run before, so a lower count shows that the
    // stopped call began a new selection instead of adding to the old one.
    EXPECT_LT(CountSelected(mask), 1024 * 1024) << capacity;
    EXPECT_TRUE(SamePixels(image, before)) << capacity;
  }
}

// The outline reports before each row; a raising report leaves the rows from there on
// as they were.
TEST(MarkSelection, ARaisingProgressStopsBeforeTheRowItReportsFor) {
  TBitmap image, before;
  RandomBitmap(image, 20, 40, 5);
  before.Assign(image);
  TBool2dArray stripes(25, std::vector<bool>(45));
  for (int32_t x = 0; x < 20; ++x)
    for (int32_t y = 0; y < 40; ++y) stripes[x][y] = x % 2 == 0;  // every selected pixel is edge
  std::vector<int32_t> percents;
  EXPECT_THROW(MarkSelection(image, stripes,
                             [&](int32_t, int32_t, int32_t percent) {
                               percents.push_back(percent);
                               // Reports start with row 1, so the tenth is the one for row 10:
                               // rows 1 to 9 are already inverted, and row 10 must not be.
                               if (percents.size() == 10) throw Exception("stop");
                             }),
               Exception);
  EXPECT_EQ(percents.front(), 2) << "row 1 of 40";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // An inverted byte differs from its old value whatever the random picture holds, because 255 - v
  // = v has no whole solution.
  EXPECT_NE(At(image, 2, 9), At(before, 2, 9)) << "the last row before the raise";
  for (int32_t y = 10; y < 40; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(At(image, x, y), At(before, x, y)) << x << "," << y;
}

TEST(MarkSelection, InvertsTheOutlineInsideTheFrameOnly) {
  TBitmap image, before;
  RandomBitmap(image, 10, 8, 4);
  before.Assign(image);
  TBool2dArray mask(15, std::vector<bool>(13));
  for (int32_t x = 0; x <= 5; ++x)
    for (int32_t y = 0; y <= 4; ++y) mask[x][y] = true;  // touches the top-left corner
  MarkSelection(image, mask);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool inner = x >= 1 && y >= 1 && x <= 8 && y <= 6;
      // The block's left and top sides lie on the bitmap's frame, so only column 5 and row 4 count
      // as outline. Within the frame that leaves eight pixels: (5, 1) to (5, 4) and (1, 4) to (4,
      // 4).
      const bool edge = x <= 5 && y <= 4 && (x == 5 || y == 4);
      const TRGBTriple b = At(before, x, y);
      const TRGBTriple expected =
          inner && edge ? RGBTriple(255 - b.rgbtRed, 255 - b.rgbtGreen, 255 - b.rgbtBlue) : b;
      ASSERT_EQ(At(image, x, y), expected) << x << "," << y;
    }
  // A mask smaller than the bitmap reads as unselected where it has no entry.
  TBool2dArray small(3, std::vector<bool>(3, true));
  image.Assign(before);
  // Pixel (1, 1) has all its neighbours in the 3 x 3 mask and is no edge. Pixel (2, 2) looks for
  // (3, 2), finds no entry, and so is inverted.
  MarkSelection(image, small);
  EXPECT_EQ(At(image, 1, 1), At(before, 1, 1));
  EXPECT_NE(At(image, 2, 2), At(before, 2, 2));
}

TEST(Scrambling, TwiceRestoresEveryByteIncludingPadding) {
  TBitmap image, scrambled, restored;
  RandomBitmap(image, 5, 7, 8);  // 15 pixel bytes and one padding byte a row
  ASSERT_EQ(image.RowBytes(), 16);
  // A different padding value in each row makes a padding byte that is skipped or taken from
  // another row show up in the comparison.
  for (int32_t y = 0; y < 7; ++y) image.ScanLine(y)[15] = static_cast<uint8_t>(0xA0 + y);
  RandSeed = 12345;  // whatever ran before does not matter
  EncryptBitmap(image, scrambled, -99);
  // The generator steps once before its first use, and the top byte of the new 32-bit state is
  // XORed with the data byte. The stream starts at row 0.
  EXPECT_EQ(scrambled.ScanLine(0)[0],
            static_cast<uint8_t>(((uint32_t(-99) * 134775813u + 1u) >> 24) ^ image.ScanLine(0)[0]));
  uint32_t state = static_cast<uint32_t>(-99);
  // One step for each stored byte, padding included: 16 * 7 = 112.
  for (int i = 0; i < 16 * 7; ++i) state = state * 134775813u + 1u;
  EXPECT_EQ(RandSeed, state) << "the generator continues where the stream ended";
  DecryptBitmap(scrambled, restored, -99);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t i = 0; i < 16; ++i) ASSERT_EQ(restored.ScanLine(y)[i], image.ScanLine(y)[i]);
  TBitmap other, again;
  // XOR with the same stream undoes itself, so decrypting depends on the identical key; a
  // neighbouring key must not bring the picture back.
  DecryptBitmap(scrambled, other, -98);
  EXPECT_FALSE(SamePixels(other, image));
  // A different generator state before the second run shows that the key alone decides the stream.
  RandSeed = 777;
  EncryptBitmap(image, again, -99);
  EXPECT_TRUE(SamePixels(again, scrambled));
  // In place, as the demo's work bitmap may be used.
  TBitmap inPlace;
  inPlace.Assign(image);
  EncryptBitmap(inPlace, inPlace, 5);
  DecryptBitmap(inPlace, inPlace, 5);
  EXPECT_TRUE(SamePixels(inPlace, image));
}

// Progress comes before each row in percent; a callback that raises stops the stream
// and leaves the generator where it was.
TEST(Scrambling, ReportsEachRowAndARaisingProgressKeepsTheGenerator) {
  TBitmap image, scrambled;
  RandomBitmap(image, 6, 50, 4);
  std::vector<int32_t> percents;
  EncryptBitmap(image, scrambled, 9, [&](int32_t low, int32_t high, int32_t percent) {
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    percents.push_back(percent);
  });
  ASSERT_EQ(percents.size(), 50u);
  EXPECT_EQ(percents.front(), 0);
  // Row 49 of 50 is 98 percent; there is no closing report of 100.
  EXPECT_EQ(percents.back(), 98);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  RandSeed = 4242;
  TBitmap restored;
  int reports = 0;
  EXPECT_THROW(DecryptBitmap(scrambled, restored, 9,
                             [&](int32_t, int32_t, int32_t) {
                               // By the twentieth report 19 rows have used the stream, yet
                               // RandSeed must still hold the value set before the call.
                               if (++reports == 20) throw Exception("stop");
                             }),
               Exception);
  EXPECT_EQ(RandSeed, 4242u);
}

TEST(Scrambling, OneRowIsAClearErrorAndLeavesTheDestination) {
  TBitmap row, destination;
  NewBitmap(row, 8, 1);
  NewBitmap(destination, 3, 3, clRed);
  EXPECT_THROW(EncryptBitmap(row, destination, 1), EInvalidGraphicOperation);
  // The error has to come before the destination is resized or overwritten.
  EXPECT_EQ(destination.Width(), 3);
  TBitmap empty;
  EXPECT_THROW(DecryptBitmap(empty, destination, 1), EInvalidGraphicOperation);
  // Other pixel formats are scrambled byte for byte as well.
  TBitmap palette, scrambled, restored;
  NewBitmap(palette, 9, 4, clBlue);
  palette.SetPixelFormat(pf8bit);
  EncryptBitmap(palette, scrambled, 3);
  EXPECT_EQ(scrambled.PixelFormat(), pf8bit);
  DecryptBitmap(scrambled, restored, 3);
  // Raw rows are compared over RowBytes, which checks the palette indices and any padding directly
  // instead of the colours they stand for.
  for (int32_t y = 0; y < 4; ++y)
    EXPECT_EQ(std::memcmp(restored.ScanLine(y), palette.ScanLine(y), palette.RowBytes()), 0);
}

}  // namespace
}  // namespace trel
