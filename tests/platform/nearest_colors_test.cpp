// The nearest palette entry: the search structure and the conversions to palette formats
// give exactly the index of a search of the whole palette, on any number of threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <trel/platform/graphics.h>
#include <trel/platform/nearest_colors_internal.h>
#include "support/plain_nearest.h"
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::ExpectSameForEveryThreadCount;
using testing::NoisyPhoto;
using testing::PlainNearest;

std::vector<TPaletteEntry> RandomPalette(size_t count, int lo, int hi, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> level(lo, hi);
  std::vector<TPaletteEntry> table;
  for (size_t i = 0; i < count; ++i)
    table.push_back({static_cast<uint8_t>(level(random)), static_cast<uint8_t>(level(random)),
                     static_cast<uint8_t>(level(random)), 0});
  return table;
}

struct TPaletteCase {
  std::string Name;
  std::vector<TPaletteEntry> Table;
};

// Palettes whose nearest entries are easy to get wrong: equal distances, copies of an
// entry, a single entry, a full palette, entries crowded into a corner of the cube.
std::vector<TPaletteCase> HardPalettes() {
  std::vector<TPaletteCase> cases = {
      {"one entry", {{200, 10, 90, 0}}},
      {"two greys", {{0, 0, 0, 0}, {2, 2, 2, 0}}},
      {"a later copy", {{10, 20, 30, 0}, {200, 200, 200, 0}, {10, 20, 30, 0}}},
      {"copies around the middle",
       {{128, 128, 126, 0},
        {128, 128, 130, 0},
        {128, 128, 126, 0},
        {128, 126, 128, 0},
        {128, 130, 128, 0},
        {126, 128, 128, 0},
        {130, 128, 128, 0}}},
      {"the corners of the cube",
       {{0, 0, 0, 0},
        {255, 0, 0, 0},
        {0, 255, 0, 0},
        {0, 0, 255, 0},
        {255, 255, 0, 0},
        {255, 0, 255, 0},
        {0, 255, 255, 0},
        {255, 255, 255, 0}}},
      {"the 8-bit default", DefaultPaletteEntries(8)},
      {"the 4-bit default", DefaultPaletteEntries(4)},
      {"256 random", RandomPalette(256, 0, 255, 1)},
      {"256 crowded in a corner", RandomPalette(256, 0, 12, 2)},
      {"256 on even levels", RandomPalette(256, 0, 255, 3)},
  };
  // Even levels put many colours exactly between two entries.
  for (TPaletteEntry& e : cases.back().Table) {
    e.peRed &= 0xF0;
    e.peGreen &= 0xF0;
    e.peBlue &= 0xF0;
  }
  std::vector<TPaletteEntry> grid;  // a lattice: ties between up to eight entries
  for (int r = 0; r < 4; ++r)
    for (int g = 0; g < 8; ++g)
      for (int b = 0; b < 8; ++b)
        grid.push_back({static_cast<uint8_t>(r * 85), static_cast<uint8_t>(g * 36),
                        static_cast<uint8_t>(b * 36), 0});
  cases.push_back({"a lattice of 256", grid});
  return cases;
}

// Random colours, and for every pair of entries the colours exactly between them and
// one level beside that.
std::vector<TColor> ColorsToTry(const std::vector<TPaletteEntry>& table) {
  std::mt19937 random(5);
  std::vector<TColor> colors;
  for (int i = 0; i < 100000; ++i) colors.push_back(random() & 0xFFFFFF);
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); j += 3) {
      const int r = table[i].peRed + table[j].peRed, g = table[i].peGreen + table[j].peGreen,
                b = table[i].peBlue + table[j].peBlue;
      for (int step : {0, 1}) colors.push_back(RGB((r + step) / 2, (g + step) / 2, (b + step) / 2));
    }
  return colors;
}

TEST(NearestColors, EveryPreparationFindsTheEntryOfAPlainSearch) {
  for (const TPaletteCase& palette : HardPalettes()) {
    const std::vector<TColor> colors = ColorsToTry(palette.Table);
    for (int64_t lookups : {int64_t{1}, int64_t{5000}, int64_t{1000000}, int64_t{1} << 40}) {
      const TNearestColors nearest(palette.Table, lookups);
      int64_t wrong = 0;
      for (TColor c : colors) {
        const uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        if (nearest.Index(c) != PlainNearest(palette.Table, r, g, b)) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << palette.Name << ", prepared for " << lookups << " searches";
    }
  }
}

TEST(NearestColors, AnEmptyTableGivesIndexZero) {
  EXPECT_EQ(TNearestColors({}, 1).Index(clWhite), 0);
  EXPECT_EQ(TNearestColors({}, int64_t{1} << 30).Index(RGB(1, 2, 3)), 0);
}

// A bitmap of format `format` converted from a noisy photograph to a palette format.
TBitmap& Mapped(TBitmap& bitmap, TPixelFormat from, const std::vector<TPaletteEntry>& table,
                TPixelFormat to) {
  NoisyPhoto(bitmap, 301, 203, 11);
  bitmap.SetPixelFormat(from);
  bitmap.SetPalette(CreatePaletteFromEntries(table));
  bitmap.SetPixelFormat(to);
  return bitmap;
}

// The palette index of pixel x of row y of a 1-, 4- or 8-bit bitmap.
uint8_t IndexAt(const TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* row = bitmap.ScanLine(y);
  switch (bitmap.PixelFormat()) {
    case pf1bit:
      return row[x / 8] >> (7 - x % 8) & 1;
    case pf4bit:
      return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    default:
      return row[x];
  }
}

TEST(NearestColors, ConversionsToPaletteFormatsTakeTheNearestEntry) {
  struct Case {
    TPixelFormat from, to;
    std::vector<TPaletteEntry> table;
  } cases[] = {{pf24bit, pf8bit, RandomPalette(256, 0, 255, 7)},
               {pf24bit, pf8bit, RandomPalette(256, 20, 60, 8)},  // copies among them
               {pf32bit, pf8bit, RandomPalette(256, 0, 255, 9)},
               {pf15bit, pf8bit, RandomPalette(200, 0, 255, 10)},
               {pf16bit, pf8bit, RandomPalette(256, 0, 255, 11)},
               {pf24bit, pf8bit, RandomPalette(1, 0, 255, 12)},
               {pf24bit, pf4bit, RandomPalette(16, 0, 255, 13)},
               {pf24bit, pf1bit, RandomPalette(2, 0, 255, 14)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + ", " +
                 std::to_string(c.table.size()) + " entries");
    TBitmap source, mapped;
    NoisyPhoto(source, 301, 203, 11);
    source.SetPixelFormat(c.from);
    Mapped(mapped, c.from, c.table, c.to);
    int64_t wrong = 0;
    for (int32_t y = 0; y < mapped.Height(); ++y)
      for (int32_t x = 0; x < mapped.Width(); ++x) {
        const TColor color = source.GetPixelColor(x, y);
        const uint8_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
        if (IndexAt(mapped, x, y) != PlainNearest(c.table, r, g, b)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    ExpectSameForEveryThreadCount("threads", [&](const TProgressProc&) -> TBitmap& {
      return Mapped(mapped, c.from, c.table, c.to);
    });
  }
}

}  // namespace
}  // namespace trel
