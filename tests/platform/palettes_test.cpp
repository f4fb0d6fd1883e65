// Palette handles, the system palette and the default palettes.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include <trel/platform/palettes.h>

namespace trel {
namespace {

// Entry i is (i, 255 - i, 7), so red alone tells which entry was read. The casts wrap past 255, so
// entry 256 of Ramp(300) equals entry 0.
std::vector<TPaletteEntry> Ramp(int count) {
  std::vector<TPaletteEntry> entries(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    entries[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
  return entries;
}

TEST(Palettes, CreateRejectsEmptyAndOversizedPalettes) {
  TLogPalette log;
  log.palNumEntries = 0;
  EXPECT_FALSE(CreatePalette(log));
  // CreatePalette refuses 257 entries outright, while CreatePaletteFromEntries below cuts 300
  // entries to 256. Both refuse an empty table.
  log.palNumEntries = 257;
  EXPECT_FALSE(CreatePalette(log));
  log.palNumEntries = 256;
  EXPECT_EQ(CreatePalette(log).Count(), 256u);
  EXPECT_FALSE(CreatePaletteFromEntries({}));
  EXPECT_EQ(CreatePaletteFromEntries(Ramp(300)).Count(), 256u) << "extra entries are dropped";

  // A default-constructed handle equals nullptr and can still be queried: it acts as an empty
  // palette, and deleting or copying it reports failure by a false result.
  HPALETTE none;
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_TRUE(none.Entries().empty());
  EXPECT_FALSE(DeleteObject(none));
  EXPECT_FALSE(CopyPalette(none));
}

TEST(Palettes, GetAndSetAreClippedToThePalette) {
  HPALETTE palette = CreatePaletteFromEntries(Ramp(16));
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 16u) << "null buffer gives the count";
  TPaletteEntry buffer[20] = {};
  // The entries moved are those from start to the end of the palette, at most count: 10 and 100
  // give 16 - 10 = 6. In the last case start + count would wrap to 14 in 32 bits, so the limit
  // can't be checked by that sum.
  struct Case {
    uint32_t start, count, moved;
  } cases[] = {{0, 16, 16}, {4, 4, 4},    {10, 100, 6},
               {16, 1, 0},  {1000, 5, 0}, {15, 0xFFFFFFFFu, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetPaletteEntries(palette, c.start, c.count, buffer), c.moved) << c.start;
    // When nothing moved, the buffer still holds the entries of an earlier case, so there is
    // nothing to compare.
    if (c.moved) {
      EXPECT_EQ(buffer[0].peRed, c.start);
    }
    // The entries just read go back to where they came from, so each case starts from the same
    // ramp.
    EXPECT_EQ(SetPaletteEntries(palette, c.start, c.count, buffer), c.moved) << c.start;
  }
  EXPECT_EQ(palette.Entries(), Ramp(16)) << "writing back what was read changes nothing";
  EXPECT_EQ(SetPaletteEntries(HPALETTE(), 0, 1, buffer), 0u);
  // A null buffer asks for the count only when reading; a write from null moves nothing.
  EXPECT_EQ(SetPaletteEntries(palette, 0, 1, nullptr), 0u);
  EXPECT_EQ(GetPaletteEntries(HPALETTE(), 0, 1, buffer), 0u);
}

TEST(Palettes, CopiesOfAHandleShareButCopyPaletteDoesNot) {
  HPALETTE palette = CreatePaletteFromEntries(Ramp(4));
  HPALETTE alias = palette;
  HPALETTE independent = CopyPalette(palette);
  EXPECT_EQ(alias, palette);
  // Handles compare by the palette they refer to, not by its contents: the copy has equal entries
  // and is still a different handle.
  EXPECT_FALSE(independent == palette);
  EXPECT_EQ(independent.Entries(), palette.Entries());

  TPaletteEntry red{255, 0, 0, PC_RESERVED};
  EXPECT_EQ(SetPaletteEntries(palette, 2, 1, &red), 1u);
  EXPECT_EQ(alias.Entries()[2], red) << "visible through every copy of the handle";
  EXPECT_EQ(independent.Entries()[2], Ramp(4)[2]) << "not through CopyPalette";

  // Deleting a handle leaves the palette to its other users.
  EXPECT_TRUE(DeleteObject(palette));
  EXPECT_EQ(alias.Entries()[2], red);
  EXPECT_EQ(palette.Count(), 4u) << "a deleted handle stays harmless";
}

TEST(Palettes, StaticAndSystemColours) {
  const std::vector<TPaletteEntry>& statics = StaticColors();
  ASSERT_EQ(statics.size(), 20u);
  std::vector<TPaletteEntry> system = SystemPaletteEntries();
  ASSERT_EQ(system.size(), 256u);
  struct Case {
    int index;
    uint8_t r, g, b;
  } cases[] = {{0, 0, 0, 0},
               {1, 0x80, 0, 0},
               {7, 0xC0, 0xC0, 0xC0},
               {8, 0xC0, 0xDC, 0xC0},
               {9, 0xA6, 0xCA, 0xF0},
               {246, 0xFF, 0xFB, 0xF0},
               {247, 0xA0, 0xA0, 0xA4},
               {248, 0x80, 0x80, 0x80},
               {249, 255, 0, 0},
               {252, 0, 0, 255},
               {255, 255, 255, 255}};
  for (const Case& c : cases) {
    TPaletteEntry expected{c.r, c.g, c.b, 0};
    EXPECT_EQ(system[c.index], expected) << c.index;
    // The twenty static colours fill both ends of the system palette, ten at each. Index 9 is
    // statics[9], and 246 is statics[246 - 236], the tenth.
    EXPECT_EQ(statics[c.index < 10 ? c.index : c.index - 236], expected) << c.index;
  }
  for (int i = 10; i < 246; ++i) EXPECT_EQ(system[i], TPaletteEntry{}) << i;
}

TEST(Palettes, DefaultPalettes) {
  EXPECT_EQ(DefaultPaletteEntries(1),
            (std::vector<TPaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}}));
  const std::vector<TPaletteEntry>& four = DefaultPaletteEntries(4);
  ASSERT_EQ(four.size(), 16u);
  EXPECT_EQ(four[1], (TPaletteEntry{0x80, 0, 0, 0})) << "maroon";
  // Grey comes before silver here, the reverse of the system palette, where silver is entry 7 and
  // grey is 248.
  EXPECT_EQ(four[7], (TPaletteEntry{0x80, 0x80, 0x80, 0})) << "grey";
  EXPECT_EQ(four[8], (TPaletteEntry{0xC0, 0xC0, 0xC0, 0})) << "silver";
  EXPECT_EQ(four[12], (TPaletteEntry{0, 0, 0xFF, 0})) << "blue";
  EXPECT_EQ(four[15], (TPaletteEntry{255, 255, 255, 0}));

  const std::vector<TPaletteEntry>& eight = DefaultPaletteEntries(8);
  ASSERT_EQ(eight.size(), 256u);
  std::vector<TPaletteEntry> system = SystemPaletteEntries();
  for (int i : {0, 9, 246, 255}) EXPECT_EQ(eight[i], system[i]) << i;
  // Every level combination of the cube appears once, in entries 10-225.
  std::set<std::tuple<int, int, int>> cube;
  // Multiples of 51 up to 255 give six levels per channel, so 6 * 6 * 6 = 216 colours. The range
  // has 216 entries, so a set of that size proves there is no duplicate.
  for (int i = 10; i <= 225; ++i) {
    ASSERT_EQ(eight[i].peRed % 51, 0) << i;
    ASSERT_EQ(eight[i].peGreen % 51, 0) << i;
    ASSERT_EQ(eight[i].peBlue % 51, 0) << i;
    cube.insert({eight[i].peRed, eight[i].peGreen, eight[i].peBlue});
  }
  EXPECT_EQ(cube.size(), 216u);
  // The grey ramp rises strictly between black and white.
  for (int i = 226; i <= 245; ++i) {
    EXPECT_EQ(eight[i].peRed, eight[i].peGreen);
    EXPECT_EQ(eight[i].peRed, eight[i].peBlue);
    // Entry 225 belongs to the cube, so the first grey is compared with 0 instead of its
    // predecessor.
    EXPECT_GT(eight[i].peRed, i == 226 ? 0 : eight[i - 1].peRed) << i;
  }
  EXPECT_LT(eight[245].peRed, 255);
  // A depth without a palette gives an empty table, not an error.
  EXPECT_TRUE(DefaultPaletteEntries(24).empty());
}

}  // namespace
}  // namespace trel
