// The octree quantizer and the optimised palettes built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <trel/colors/trel_colors.h>
#include "colors_fixtures.h"
#include "support/plain_nearest.h"
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::Make24;
using testing::MakePhotoLike;
using testing::Pixel;
using testing::Rgb;

// A one-row bitmap of the given pixels, left to right.
void Row24(TBitmap& b, const std::vector<TRGBTriple>& pixels) {
  // The order matters: pixels enter the tree from left to right, which can decide what merges.
  Make24(b, static_cast<int32_t>(pixels.size()), 1, [&](int32_t x, int32_t) { return pixels[x]; });
}

// Returns the colours in the order of the quantizer's table, so that tests can compare order as
// well as content. Only the first LeafCount() entries are read.
std::vector<TRGBTriple> Table(const TColorQuantizer& q) {
  std::vector<RGBQUAD> table;
  q.GetColorTable(table);
  std::vector<TRGBTriple> colours;
  for (int i = 0; i < q.LeafCount(); ++i) {
    EXPECT_EQ(table[i].rgbReserved, 0);
    colours.push_back(Rgb(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue));
  }
  return colours;
}

std::vector<TRGBTriple> Quantize(const std::vector<TRGBTriple>& pixels, int maxColors,
                                 int colorBits) {
  // Each call uses a new quantizer, because colours would otherwise accumulate from one call to
  // the next.
  TBitmap b;
  Row24(b, pixels);
  TColorQuantizer q(maxColors, colorBits);
  q.ProcessImage(&b);
  return Table(q);
}

TEST(ColorQuantizer, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<TRGBTriple> pixels;
    int maxColors;
    std::vector<TRGBTriple> table;
  };
  // In the first case blue leads the second colour into an earlier octant than red leads the
  // third, whatever the order of the pixels. In the second, 0 and 1 differ only in the last bit;
  // they merge to 1 / 2 = 0. In the third, the three colours part at the root, so merging lower
  // nodes removes no leaf until the root itself merges all three: red 510 / 3 = 170, green and
  // blue 255 / 3 = 85.
  const Case cases[] = {
      {"octant order",
       {Rgb(10, 20, 30), Rgb(200, 100, 50), Rgb(10, 20, 30), Rgb(0, 0, 255)},
       236,
       {Rgb(10, 20, 30), Rgb(0, 0, 255), Rgb(200, 100, 50)}},
      {"deepest shared path merges first",
       {Rgb(0, 0, 0), Rgb(1, 1, 1), Rgb(255, 255, 255)},
       2,
       {Rgb(0, 0, 0), Rgb(255, 255, 255)}},
      {"reductions climb to the root",
       {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0)},
       2,
       {Rgb(170, 85, 85)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Quantize(c.pixels, c.maxColors, 8), c.table);
  }
}

TEST(ColorQuantizer, StepsByHand) {
  // The public steps give the same tree as ProcessImage.
  TColorQuantizer q(2, 8);
  // Starts null: the first AddColor creates the root. The tree, the leaf count and the lists
  // belong together and must be passed on to every call.
  std::unique_ptr<TOctreeNode> tree;
  int32_t leaves = 0;
  TReducibleNodes lists{};
  for (TRGBTriple t : {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0)}) {
    // The colour depth 8 and the level 0 start the descent at the root. Reducing after each
    // colour, not once at the end, is what keeps the tree small.
    q.AddColor(tree, t.rgbtRed, t.rgbtGreen, t.rgbtBlue, 8, 0, leaves, lists);
    while (leaves > 2) q.ReduceTree(8, leaves, lists);
  }
  // One leaf, not two: the only merge that lowers the count joins all three branches at the root.
  EXPECT_EQ(leaves, 1);
  ASSERT_TRUE(tree && tree->IsLeaf);
  EXPECT_EQ(tree->PixelCount, 3);
  EXPECT_EQ(tree->RedSum, 510);
  std::vector<RGBQUAD> table;
  int32_t index = 0;
  // The index is both input and output. It starts at the first free table entry and ends one past
  // the last colour written.
  q.GetPaletteColors(tree.get(), table, index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(table[0], (RGBQUAD{85, 85, 170, 0}));
  // Nothing left to merge: a further reduction changes nothing.
  q.ReduceTree(8, leaves, lists);
  EXPECT_EQ(leaves, 1);
}

TEST(ColorQuantizer, BottomRowFirstDecidesWhichColoursMerge) {
  // With room for three colours, the pair whose node was created last merges. The bottom
  // row is read first, so the pair of the top row is the one merged.
  TBitmap b;
  // Row 1 is the bottom row. The merged pair of the top row has the blue mean (255 + 254) / 2 =
  // 254 after truncation, while the two dark colours stay apart.
  Make24(b, 2, 2, [](int32_t x, int32_t y) {
    if (y == 1) return x == 0 ? Rgb(0, 0, 0) : Rgb(0, 0, 1);
    return x == 0 ? Rgb(255, 255, 255) : Rgb(255, 255, 254);
  });
  TColorQuantizer q(3, 8);
  q.ProcessImage(&b);
  EXPECT_EQ(Table(q), (std::vector<TRGBTriple>{Rgb(0, 0, 0), Rgb(0, 0, 1), Rgb(255, 255, 254)}));
}

TEST(ColorQuantizer, ColorBitsGroupColoursAndColoursAccumulate) {
  // With 4 bits, 0x10 and 0x1F share a group; the mean is truncated.
  EXPECT_EQ(Quantize({Rgb(0x10, 0, 0), Rgb(0x1F, 0, 0), Rgb(0x20, 0, 0)}, 236, 4),
            (std::vector<TRGBTriple>{Rgb(0x17, 0, 0), Rgb(0x20, 0, 0)}));
  TBitmap a, b;
  Row24(a, {Rgb(1, 2, 3)});
  Row24(b, {Rgb(3, 4, 5), Rgb(200, 200, 200)});
  // With one colour bit only the top bit of each channel counts, so (1, 2, 3) and (3, 4, 5) share
  // a leaf although they come from different bitmaps. Their mean is (2, 3, 4).
  TColorQuantizer q(236, 1);
  q.ProcessImage(&a);
  q.ProcessImage(&b);
  EXPECT_EQ(Table(q), (std::vector<TRGBTriple>{Rgb(2, 3, 4), Rgb(200, 200, 200)}));
}

TEST(ColorQuantizer, LargeImagesDoNotOverflowTheSums) {
  // 9 million white pixels in one leaf: the channel sums pass 2^31.
  TBitmap white;
  // 9000000 * 255 is 2295000000, above the 2147483647 that a signed 32-bit sum can hold. Blue is
  // 254 so that the channels can be told apart.
  Make24(white, 3000, 3000, [](int32_t, int32_t) { return Rgb(255, 255, 254); });
  TColorQuantizer q(236, 8);
  q.ProcessImage(&white);
  EXPECT_EQ(Table(q), (std::vector<TRGBTriple>{Rgb(255, 255, 254)}));
}

TEST(ColorQuantizer, PaletteImagesAddTheirColoursOtherDepthsNothing) {
  TBitmap eight;
  eight.SetPixelFormat(pf8bit);
  eight.SetSize(3, 1);
  std::vector<TPaletteEntry> entries(256);
  entries[5] = {10, 20, 30, 0};
  entries[6] = {0, 0, 255, 0};
  eight.SetPalette(CreatePaletteFromEntries(entries));
  // Two of the 256 entries are used, one of them twice. The expected table shows that colours come
  // from the pixels and not from the whole palette.
  eight.ScanLine(0)[0] = 5;
  eight.ScanLine(0)[1] = 6;
  eight.ScanLine(0)[2] = 5;
  TColorQuantizer q(236, 8);
  q.ProcessImage(&eight);
  EXPECT_EQ(Table(q), (std::vector<TRGBTriple>{Rgb(10, 20, 30), Rgb(0, 0, 255)}));

  TBitmap one;
  one.SetPixelFormat(pf1bit);
  // Nine pixels need a second byte in each row, so the bit reader has to cross a byte boundary.
  one.SetSize(9, 2);
  TColorQuantizer q1(236, 8);
  q1.ProcessImage(&one);
  EXPECT_GE(q1.LeafCount(), 1);

  for (TPixelFormat format : {pf15bit, pf16bit, pf32bit}) {
    TBitmap other;
    other.SetPixelFormat(format);
    other.SetSize(4, 4);
    // These depths are ignored without an error, so the quantizer simply stays empty.
    TColorQuantizer empty(236, 8);
    empty.ProcessImage(&other);
    EXPECT_EQ(empty.LeafCount(), 0) << format;
  }
  TColorQuantizer none(236, 8);
  // A null bitmap is accepted and adds nothing, and the table of an empty quantizer has no
  // entries.
  none.ProcessImage(nullptr);
  EXPECT_EQ(none.LeafCount(), 0);
  std::vector<RGBQUAD> table;
  none.GetColorTable(table);
  EXPECT_TRUE(table.empty());
}

void ExpectAssertion(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    // rfind with position 0 matches only at the start of the message. The number after "line " is
    // left open, so moving code in the library does not break the tests.
    EXPECT_EQ(e.Message().rfind("Assertion failure (trel_colors, line ", 0), 0u) << e.Message();
  }
}

TEST(ColorQuantizer, AssertionsAndSmallMaximum) {
  // Colour bits run from 0 to 8; the constructor refuses the values just outside on both sides.
  ExpectAssertion([] { TColorQuantizer q(236, 9); });
  ExpectAssertion([] { TColorQuantizer q(236, -1); });
  TBitmap wide;
  wide.SetPixelFormat(pf24bit);
  // 1048576 is 2^20, the first width that is refused. The empty quantizer checked below shows that
  // the refusal comes before any pixel is added.
  wide.SetSize(1048576, 1);
  TColorQuantizer q(236, 8);
  ExpectAssertion([&] { q.ProcessImage(&wide); });
  EXPECT_EQ(q.LeafCount(), 0);
  wide.SetSize(1048575, 1);  // just below the limit
  // The same quantizer works on after the refused image, so the failed call has left it usable.
  q.ProcessImage(&wide);
  EXPECT_EQ(q.LeafCount(), 1);

  // A maximum below 1 counts as 1: everything merges into the mean colour.
  EXPECT_EQ(Quantize({Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0)}, 0, 8),
            (std::vector<TRGBTriple>{Rgb(170, 85, 85)}));
  EXPECT_EQ(Quantize({Rgb(9, 9, 9), Rgb(1, 1, 1)}, -5, 3), (std::vector<TRGBTriple>{Rgb(5, 5, 5)}));

  // No colour bits: the root is the only leaf, whatever the maximum.
  EXPECT_EQ(Quantize({Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0)}, 236, 0),
            (std::vector<TRGBTriple>{Rgb(170, 85, 85)}));
}

TEST(ColorQuantizer, DeleteTreeFreesAHandBuiltTree) {
  TColorQuantizer q(4, 8);
  std::unique_ptr<TOctreeNode> tree;
  int32_t leaves = 0;
  TReducibleNodes lists{};
  // 10 and 250 differ in the top bit of red, so the paths part at the root and give two leaves.
  q.AddColor(tree, 10, 10, 10, 8, 0, leaves, lists);
  q.AddColor(tree, 250, 10, 10, 8, 0, leaves, lists);
  EXPECT_EQ(leaves, 2);
  // Leaves lie at level 8, so list 7 holds their parents, the deepest nodes that can be merged.
  EXPECT_NE(lists[7], nullptr);
  q.DeleteTree(tree);  // the leak checker of the sanitizer build sees the rest
  EXPECT_FALSE(tree);
  // Adding beyond the levels a colour depth has is a programming error.
  ExpectAssertion([&] { q.AddColor(tree, 1, 2, 3, 9, 0, leaves, lists); });
  // Level 9 lies below the leaf level of an 8-bit tree, so it is refused just like a depth of 9.
  ExpectAssertion([&] { q.AddColor(tree, 1, 2, 3, 8, 9, leaves, lists); });
}

double NearestDistance(const TRGBTriple& p, const std::vector<TPaletteEntry>& palette, int from,
                       int to) {
  // Larger than any RGB distance, which is at most about 441.7. Both ends of the range from..to
  // are included.
  double best = 1e9;
  for (int i = from; i <= to; ++i) {
    const double dr = p.rgbtRed - palette[i].peRed, dg = p.rgbtGreen - palette[i].peGreen,
                 db = p.rgbtBlue - palette[i].peBlue;
    best = std::min(best, std::sqrt(dr * dr + dg * dg + db * db));
  }
  return best;
}

double MeanError(TBitmap& b, const std::vector<TPaletteEntry>& palette, int from, int to) {
  double total = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) total += NearestDistance(Pixel(b, x, y), palette, from, to);
  return total / (double(b.Width()) * b.Height());
}

TEST(OptimizedPalette, PhotoLikePictureKeepsASmallColourError) {
  TBitmap photo;
  MakePhotoLike(photo, 320, 240, 2024);
  // The picture has far more colours than the 236 free entries, so this exercises real merging.
  HPALETTE palette = CreateOptimizedPaletteforSingleBitmap(photo, 8);
  ASSERT_TRUE(palette);
  const std::vector<TPaletteEntry>& entries = palette.Entries();
  ASSERT_EQ(entries.size(), 256u);
  const std::vector<TPaletteEntry> system = SystemPaletteEntries();
  for (int i : {0, 9, 246, 255}) EXPECT_EQ(entries[i], system[i]) << i;
  for (int i = 10; i <= 245; ++i) EXPECT_EQ(entries[i].peFlags, 0) << i;

  // Mean distance (RGB, 0..441) to the nearest colour of entries 10-245, against a
  // uniform 6 x 6 x 6 cube of 216 colours as a yardstick.
  const double error = MeanError(photo, entries, 10, 245);
  std::vector<TPaletteEntry> cube;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        cube.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0});
  // The cube has 216 entries, at indexes 0-215, with steps of 51 so that the last level is 255.
  const double cubeError = MeanError(photo, cube, 0, 215);
  std::printf("mean colour error: optimised %.2f, 6x6x6 cube %.2f\n", error, cubeError);
  EXPECT_LT(error, 10.0);
  // The fixed limit catches a poor result, and the comparison with the cube shows that adapting to
  // the picture pays.
  EXPECT_LT(error, cubeError / 2);
}

// Optimised palettes hold the system colours and, for a picture of few colours, many
// copies of black: the 8-bit copy of a photo takes the nearest entry, the lowest index
// among equals, with the same bytes on any number of threads.
TEST(OptimizedPalette, EightBitCopiesTakeTheNearestEntryOnAnyThreadCount) {
  TBitmap photo, few;
  MakePhotoLike(photo, 320, 240, 7);
  Row24(few, {Rgb(10, 20, 30), Rgb(0, 0, 255), Rgb(200, 100, 50)});
  // Both palettes are applied to the photo; the second one contains many equal black entries,
  // which tests the choice among equals.
  for (const TBitmap* source : {&photo, &few}) {
    HPALETTE palette = CreateOptimizedPaletteforSingleBitmap(*source, 8);
    const std::vector<TPaletteEntry> entries = palette.Entries();
    TBitmap mapped;
    auto map = [&](const TProgressProc&) -> TBitmap& {
      // Starts from the 24-bit photo again, because the previous run left mapped as an 8-bit
      // bitmap.
      mapped.Assign(photo);
      // The palette must be in place before the change to pf8bit, so that the conversion maps onto
      // it. The bitmap gets a copy because later runs need the original again.
      mapped.SetPalette(CopyPalette(palette));
      mapped.SetPixelFormat(pf8bit);
      return mapped;
    };
    // One direct run is checked against the plain search first; the runs with different thread
    // counts then only have to agree with each other.
    map({});
    int64_t wrong = 0;
    for (int32_t y = 0; y < photo.Height(); ++y)
      for (int32_t x = 0; x < photo.Width(); ++x) {
        const TRGBTriple& p = Pixel(photo, x, y);
        const uint8_t want = testing::PlainNearest(entries, p.rgbtRed, p.rgbtGreen, p.rgbtBlue);
        if (mapped.ScanLine(y)[x] != want) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    testing::ExpectSameForEveryThreadCount("optimised palette", map);
  }
}

TEST(OptimizedPalette, FewColoursLeaveTheRestBlack) {
  TBitmap b;
  Row24(b, {Rgb(10, 20, 30), Rgb(0, 0, 255), Rgb(200, 100, 50)});
  HPALETTE palette = CreateOptimizedPaletteforSingleBitmap(b, 8);
  const std::vector<TPaletteEntry>& e = palette.Entries();
  // The colours follow the order of the octree, not that of the pixels: blue comes before the
  // reddish colour here as well.
  EXPECT_EQ(e[10], (TPaletteEntry{10, 20, 30, 0}));
  EXPECT_EQ(e[11], (TPaletteEntry{0, 0, 255, 0}));
  EXPECT_EQ(e[12], (TPaletteEntry{200, 100, 50, 0}));
  for (int i = 13; i <= 245; ++i) EXPECT_EQ(e[i], (TPaletteEntry{0, 0, 0, 0})) << i;
  EXPECT_EQ(e[255], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(OptimizedPalette, ManyBitmapsUseTheMarkedOnesInOrder) {
  TBitmap a, skipped, c;
  Row24(a, {Rgb(10, 20, 30)});
  Row24(skipped, {Rgb(90, 90, 90)});
  Row24(c, {Rgb(0, 0, 255)});
  std::vector<int32_t> counters;
  HPALETTE palette = CreateOptimizedPaletteforManyBitmaps(
      [&](const int32_t counter, bool& use, TBitmap*& bitmap) {
        counters.push_back(counter);
        TBitmap* series[] = {&a, &skipped, &c};
        // For counter 4 the callback leaves bitmap as it was, and this is what ends the series.
        if (counter <= 3) {
          bitmap = series[counter - 1];
          // The second bitmap is supplied but not marked. It must be passed over without ending
          // the series.
          use = counter != 2;
        }
      },
      8);
  // Counting starts at 1, and the callback is asked once more after the last bitmap.
  EXPECT_EQ(counters, (std::vector<int32_t>{1, 2, 3, 4}));
  const std::vector<TPaletteEntry>& e = palette.Entries();
  EXPECT_EQ(e[10], (TPaletteEntry{10, 20, 30, 0}));
  EXPECT_EQ(e[11], (TPaletteEntry{0, 0, 255, 0}));
  // The grey of the skipped bitmap must not appear: after the two marked colours the palette is
  // black.
  EXPECT_EQ(e[12], (TPaletteEntry{0, 0, 0, 0}));
  // No callback: the system palette.
  EXPECT_EQ(CreateOptimizedPaletteforManyBitmaps(nullptr, 8).Entries(), SystemPaletteEntries());
}

}  // namespace
}  // namespace trel
