// Palette makers, palette records, palette files, helpers and the display queries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <trel/colors/trel_colors.h>
#include "colors_fixtures.h"
#include "support/bounded_run.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

// A file in the test's temporary folder, removed again when it goes out of scope.
struct TTempFile {
  std::string path;
  // Writes the content in binary mode, so "\r\n", zero bytes and 0x1A reach the reader exactly as
  // given. The stream closes when the constructor ends, so the file is complete on disk before a
  // test opens it. The name alone tells files apart: two live objects with the same name would
  // share one file.
  TTempFile(const std::string& name, const std::string& content)
      : path(::testing::TempDir() + "trel_colors_" + name) {
    std::ofstream out(path, std::ios::binary);
    out << content;
  }
  // Also runs while an exception unwinds the stack, so the tests of malformed files leave nothing
  // behind.
  ~TTempFile() { std::remove(path.c_str()); }
};

// Entries 0-9 and 246-255 must equal the system palette, which leaves 256 - 20 = 236 entries for
// the ramp. A channel that is not chosen must stay 0 over the whole ramp.
TEST(PaletteMakers, GradientKeepsStaticColoursAndRampsTheChosenChannels) {
  const std::vector<TPaletteEntry> system = SystemPaletteEntries();
  struct Case {
    bool r, g, b;
  };
  for (Case c : {Case{true, false, false}, Case{false, true, true}, Case{true, true, true}}) {
    HPALETTE p = GetGradientPalette(c.r, c.g, c.b);
    const std::vector<TPaletteEntry>& e = p.Entries();
    ASSERT_EQ(e.size(), 256u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(e[i], system[i]);
    for (int i = 246; i < 256; ++i) EXPECT_EQ(e[i], system[i]);
    for (int i = 0; i < 236; ++i) {
      // Adding 117, half of 235, before the truncating division rounds to nearest. For i = 117
      // this gives 29952 / 235 = 127, and for i = 235 it gives 60042 / 235 = 255, so the ramp ends
      // exactly at full intensity.
      const uint8_t v = static_cast<uint8_t>((i * 255 + 117) / 235);  // MulDiv, halves up
      ASSERT_EQ(e[10 + i], (TPaletteEntry{c.r ? v : uint8_t(0), c.g ? v : uint8_t(0),
                                          c.b ? v : uint8_t(0), PC_RESERVED}))
          << i;
    }
  }
  // The same ramp again with literal values, so that a mistake in the formula above cannot hide a
  // wrong end point. The last field, 1, is PC_RESERVED.
  HPALETTE red = GetGradientPalette(true, false, false);
  EXPECT_EQ(red.Entries()[10], (TPaletteEntry{0, 0, 0, 1}));
  EXPECT_EQ(red.Entries()[245], (TPaletteEntry{255, 0, 0, 1}));
  EXPECT_EQ(red.Entries()[11], (TPaletteEntry{1, 0, 0, 1}));  // 255 / 235 = 1.09
}

TEST(PaletteMakers, PreparedPalette) {
  // The fixed rows of the prepared palette.
  const TPaletteRGB head[] = {{0, 0, 0},   {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                              {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192}};
  const TPaletteRGB tail[] = {{160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                              {255, 255, 0},   {0, 0, 255},     {255, 0, 255}, {0, 255, 255}};
  const TPaletteRGB natural[] = {{6, 7, 6},    {7, 21, 8},   {12, 18, 17},
                                 {24, 11, 10}, {21, 14, 18}, {17, 23, 13}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(optPal[i], head[i]) << i;
  // The tail sits at 247-254, outside the range 10-245 that the loaded palette takes from optPal.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(optPal[247 + i], tail[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(optPal[10 + i], natural[i]) << i;
  // 236 different colours in the entries that are used.
  std::set<TPaletteRGB> used(optPal.begin() + 10, optPal.begin() + 246);
  // A set drops duplicates, so 236 members from the 236 rows 10-245 prove that no colour is
  // repeated.
  EXPECT_EQ(used.size(), 236u);

  HPALETTE p = LoadOptimizedPalette();
  const std::vector<TPaletteEntry>& e = p.Entries();
  const std::vector<TPaletteEntry> system = SystemPaletteEntries();
  for (int i = 0; i < 256; ++i) {
    // The middle entries carry flag 0 here, unlike the gradient palettes, whose ramp entries carry
    // PC_RESERVED.
    if (i >= 10 && i <= 245)
      ASSERT_EQ(e[i], (TPaletteEntry{optPal[i][0], optPal[i][1], optPal[i][2], 0})) << i;
    else
      ASSERT_EQ(e[i], system[i]) << i;  // the static colours around them
  }
}

TEST(PaletteMakers, PreparedPaletteServesAPhotoWell) {
  // Natural colours: a photo-like picture finds a near colour for most pixels.
  TBitmap photo;
  // The fixed seed makes the noise, and so the mean error compared with the limit below, the same
  // on every run.
  testing::MakePhotoLike(photo, 160, 120, 99);
  double total = 0;
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x) {
      const TRGBTriple p = testing::Pixel(photo, x, y);
      // Starts above any possible squared distance, which is at most 3 * 255 * 255 = 195075, so
      // the first entry always replaces it.
      int best = 1 << 30;
      for (int i = 10; i <= 245; ++i) {
        const int dr = p.rgbtRed - optPal[i][0], dg = p.rgbtGreen - optPal[i][1],
                  db = p.rgbtBlue - optPal[i][2];
        best = std::min(best, dr * dr + dg * dg + db * db);
      }
      // The search compares squared distances and takes the root only of the smallest one. This
      // picks the same entry, because the root keeps the order.
      total += std::sqrt(double(best));
    }
  EXPECT_LT(total / (160 * 120), 20.0);
}

// A null palette converts to false, which is how the functions here report that there is no
// palette to give.
TEST(PaletteMakers, DesktopPaletteIsNullOnATrueColourDisplay) {
  EXPECT_FALSE(IsPaletteDevice());
  EXPECT_FALSE(GetDesktopPalette());
}

TEST(PaletteRecords, GreyStandardAndDefaults) {
  TMaxLogPalette grey;
  // Clears the version first, so that the 0x300 checked below can only come from the call.
  grey.palVersion = 0;
  MakeGreyPalette(grey);
  EXPECT_EQ(grey.palVersion, 0x300);
  EXPECT_EQ(grey.palNumEntries, 256);
  // Channel values end at 63, not 255: entry i holds i * 63 div 255. Entry 4 gives 252 div 255 =
  // 0, and entry 5 is the first to reach 1.
  EXPECT_EQ(grey.palPalEntry[255], (TPaletteEntry{63, 63, 63, 0}));
  EXPECT_EQ(grey.palPalEntry[4], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(grey.palPalEntry[5], (TPaletteEntry{1, 1, 1, 0}));  // 315 div 255

  TMaxLogPalette standard;
  MakeStandardPalette(standard);
  EXPECT_EQ(standard.palVersion, 0x300);
  EXPECT_EQ(standard.palNumEntries, 256);
  // The checked entries fit an index split into three red, three green and two blue bits. Red and
  // green go up by 8 from 7, blue by 16 from 15, and all of them end at 63 in entry 255.
  EXPECT_EQ(standard.palPalEntry[0], (TPaletteEntry{7, 7, 15, 0}));
  EXPECT_EQ(standard.palPalEntry[1], (TPaletteEntry{7, 7, 31, 0}));    // blue fastest
  EXPECT_EQ(standard.palPalEntry[4], (TPaletteEntry{7, 15, 15, 0}));   // then green
  EXPECT_EQ(standard.palPalEntry[32], (TPaletteEntry{15, 7, 15, 0}));  // red slowest
  EXPECT_EQ(standard.palPalEntry[255], (TPaletteEntry{63, 63, 63, 0}));

  TMaxLogPalette d;
  // Fills the table with values the defaults do not use. The checks can then show that entries
  // 0-15 get new colours but keep their flag 7, and that entry 16 is left alone.
  for (auto& e : d.palPalEntry) e = {200, 201, 202, 7};
  PaletteDefaults(d.palPalEntry);
  EXPECT_EQ(d.palPalEntry[0], (TPaletteEntry{0, 0, 0, 7}));
  EXPECT_EQ(d.palPalEntry[7], (TPaletteEntry{42, 42, 42, 7}));
  EXPECT_EQ(d.palPalEntry[9], (TPaletteEntry{0, 0, 63, 7}));
  EXPECT_EQ(d.palPalEntry[15], (TPaletteEntry{63, 63, 63, 7}));
  EXPECT_EQ(d.palPalEntry[16], (TPaletteEntry{200, 201, 202, 7}));
}

TEST(PaletteHelpers, LogicalPaletteToRGBQuadCopiesTheRangeOnly) {
  std::vector<TPaletteEntry> entries(8);
  // Each channel gets its own range (0-7, 10-17, 20-27), so swapped channels would show in the
  // results.
  for (int i = 0; i < 8; ++i) entries[i] = {uint8_t(i), uint8_t(10 + i), uint8_t(20 + i), 1};
  std::vector<RGBQUAD> table(8, RGBQUAD{9, 9, 9, 9});
  // Start 2 and count 3 cover the indexes 2, 3 and 4. The entries 1 and 5 on either side must keep
  // the filler 9.
  LogicalPaletteToRGBQuad(2, 3, entries, table);
  EXPECT_EQ(table[1], (RGBQUAD{9, 9, 9, 9}));
  // RGBQUAD lists blue first, so the entry {2, 12, 22} appears as {22, 12, 2}. The palette flag 1
  // lands in the reserved byte.
  EXPECT_EQ(table[2], (RGBQUAD{22, 12, 2, 1}));
  EXPECT_EQ(table[4], (RGBQUAD{24, 14, 4, 1}));
  EXPECT_EQ(table[5], (RGBQUAD{9, 9, 9, 9}));
  // A range beyond either array stops at its end.
  LogicalPaletteToRGBQuad(6, 60000, entries, std::span<RGBQUAD>(table).first(7));
  // The target span has only seven elements, so the copy stops after index 6 although the source
  // has an entry 7 and the count asks for far more.
  EXPECT_EQ(table[6], (RGBQUAD{26, 16, 6, 1}));
  EXPECT_EQ(table[7], (RGBQUAD{9, 9, 9, 9}));
}

TEST(PaletteHelpers, ApplyPaletteToGraphicInstallsACopy) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 4);
  std::vector<TPaletteEntry> entries(256, TPaletteEntry{1, 2, 3, 0});
  HPALETTE mine = CreatePaletteFromEntries(entries);
  ApplyPaletteToGraphic(mine, b, true, pf8bit);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  ASSERT_TRUE(b.Palette());
  EXPECT_FALSE(b.Palette() == mine);  // a copy: the caller keeps its own
  EXPECT_EQ(b.Palette().Entries(), entries);
  // Changing the caller's palette afterwards shows that the bitmap's entries are independent of
  // it, which the comparison of handles alone would not prove.
  TPaletteEntry changed{9, 9, 9, 0};
  SetPaletteEntries(mine, 0, 1, &changed);
  EXPECT_EQ(b.Palette().Entries()[0], (TPaletteEntry{1, 2, 3, 0}));

  // A null palette changes nothing.
  TBitmap untouched;
  untouched.SetPixelFormat(pf24bit);
  // The pixel format is part of what must stay: pf8bit is asked for, but without a palette the
  // bitmap remains 24-bit.
  ApplyPaletteToGraphic(HPALETTE(), untouched, false, pf8bit);
  EXPECT_EQ(untouched.PixelFormat(), pf24bit);
}

TEST(PaletteHelpers, PaletteMessages) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  HPALETTE p = GetGradientPalette(true, true, true);
  // Neither call returns anything to check. The test only requires that a real palette and a null
  // one are both accepted without an exception.
  ApplyPaletteToDC(b.Canvas().Handle(), p);
  ApplyPaletteToDC(b.Canvas().Handle(), HPALETTE());

  TMessage query;
  // Starts from 77, a value the handler does not give, so that a result of 0 must have been
  // written by the call.
  query.Result = 77;
  WMQueryNewPalette(b.Canvas().Handle(), p, query);
  EXPECT_EQ(query.Result, 0);  // a true-colour device realises no entries

  // WParam names the window that caused the palette change. When it is the window's own handle the
  // result is 0; for a change made by another window it is 1.
  const HWND own = 0x1234;
  TMessage mine;
  mine.WParam = own;
  mine.Result = 77;
  WMPaletteChanged(b.Canvas().Handle(), own, p, mine);
  EXPECT_EQ(mine.Result, 0);
  TMessage other;
  other.WParam = 0x9999;
  WMPaletteChanged(b.Canvas().Handle(), own, p, other);
  EXPECT_EQ(other.Result, 1);
}

TEST(Display, Capabilities) {
  EXPECT_EQ(GetPixelDepth(), 24);
  EXPECT_EQ(GetColorDepth(), 16777216);
  struct Case {
    int32_t planes, bits, depth;
  };
  // The depth is 2 to the power planes * bits, so 4 planes of 1 bit give 16 and 0 bits give 1.
  // From 31 bits on the power does not fit in an int32_t, and the result stays at INT32_MAX.
  const Case cases[] = {{1, 1, 2},          {1, 8, 256},        {4, 1, 16},
                        {1, 30, 1 << 30},   {1, 31, INT32_MAX}, {1, 32, INT32_MAX},
                        {2, 32, INT32_MAX}, {1, 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(ColorDepthFor(c.planes, c.bits), c.depth) << c.bits;
}

// ---- counted colour files

HPALETTE ReadCounted(const std::string& name, const std::string& content) {
  // The file must exist until the reader has returned; it is removed when this function ends, by
  // return or by exception.
  TTempFile file(name, content);
  return ReadAndCreatePaletteFromFractIntFile(file.path);
}

TEST(CountedColourFile, ReadsColoursWithStaticColoursAround) {
  // A count that no file can give, so the 3 checked below must come from this read.
  PaletteColorCount = -1;
  // Covers what the format tolerates: text after the count, a fourth word after the three numbers,
  // a "\r\n" line end and numbers outside 0-255.
  HPALETTE p = ReadCounted("three.map", "3 colours follow\n1 2 3\n256 -1 300 extra\r\n7 8 9\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(PaletteColorCount, 3);
  const std::vector<TPaletteEntry>& e = p.Entries();
  const std::vector<TPaletteEntry> system = SystemPaletteEntries();
  for (int i : {0, 9, 246, 255}) EXPECT_EQ(e[i], system[i]);
  EXPECT_EQ(e[10], (TPaletteEntry{1, 2, 3, 1}));
  EXPECT_EQ(e[11], (TPaletteEntry{0, 255, 44, 1}));  // low bytes of 256, -1 and 300
  EXPECT_EQ(e[12], (TPaletteEntry{7, 8, 9, 1}));
  EXPECT_EQ(e[13], e[10]);  // the colours repeat
  // Entry 245 lies 235 places after the first colour. Since 235 = 3 * 78 + 1, the cycle stops at
  // the second colour, in the middle of a round.
  EXPECT_EQ(e[245], e[10 + (235 % 3)]);
}

TEST(CountedColourFile, TwoColoursAlternateAndThreeHundredAreCapped) {
  HPALETTE two = ReadCounted("two.map", "2\n10 20 30\n40 50 60\n");
  // The cycle begins at entry 10, so the first colour falls on even indexes and the second on odd
  // ones.
  for (int i = 10; i <= 245; ++i)
    ASSERT_EQ(two.Entries()[i],
              (i % 2 == 0 ? TPaletteEntry{10, 20, 30, 1} : TPaletteEntry{40, 50, 60, 1}))
        << i;
  EXPECT_EQ(PaletteColorCount, 2);

  // 300 announced and present: the first 236 are read, the rest of the file is not.
  std::string text = "300\n";
  for (int k = 0; k < 236; ++k) text += std::to_string(k) + " 0 " + std::to_string(255 - k) + "\n";
  // These lines would raise a conversion or read error if the reader went past the 236 colours
  // that fit.
  text += "this line and the next are never read\nnot numbers\n";
  HPALETTE capped = ReadCounted("capped.map", text);
  EXPECT_EQ(PaletteColorCount, 236);
  for (int k = 0; k < 236; ++k)
    ASSERT_EQ(capped.Entries()[10 + k], (TPaletteEntry{uint8_t(k), 0, uint8_t(255 - k), 1}));
}

// countAfter: the colour count the read stores before it fails (the count line came
// through); by default the count stays as it was.
template <typename E>
void ExpectFileError(const std::function<HPALETTE()>& read, const std::string& what,
                     std::optional<int32_t> countAfter = std::nullopt) {
  // Must be taken before read() runs, because the reader may store a new count before it fails.
  const int32_t countBefore = PaletteColorCount;
  try {
    HPALETTE p = read();
    ADD_FAILURE() << what << ": no error, palette " << (p ? "made" : "null");
  } catch (const E& e) {
    // The expected class comes first because handlers are tried in order; the handler for
    // Exception below would otherwise take it as well.
    EXPECT_FALSE(e.Message().empty()) << what;
  } catch (const Exception& e) {
    // Reports any other library error as a failure of this case, so the remaining cases of the
    // table still run.
    ADD_FAILURE() << what << ": wrong error class: " << e.Message();
  }
  // Checked after every outcome: a failed read must leave either the count it had already stored
  // or the previous one.
  EXPECT_EQ(PaletteColorCount, countAfter.value_or(countBefore)) << what;
}

TEST(CountedColourFile, MalformedFilesGiveErrorsAndNoPalette) {
  ReadCounted("ok.map", "1\n1 1 1\n");
  ASSERT_EQ(PaletteColorCount, 1);
  struct Case {
    const char* name;
    std::string content;
    std::optional<int32_t> countAfter;  // the count is stored as soon as it is read
  };
  // The explicit length 16 keeps the zero bytes of the binary case, where a plain literal would
  // end at the first one. The capped case expects 236, not 300: the limit is applied before the
  // count is stored.
  const Case inOut[] = {
      {"empty", "", {}},
      {"count only", "5\n", 5},
      {"truncated", "4\n1 2 3\n4 5 6\n", 4},
      {"truncated mid-line", "2\n1 2 3\n4 5", 2},
      {"truncated after a capped count", "300\n1 2 3\n", 236},
      {"count not a number", "many\n1 2 3\n", {}},
      {"count too large for an integer", "99999999999\n", {}},
      {"colour not a number", "2\n1 2 3\n4 x 6\n", 2},
      {"colour with trailing letters", "1\n1 2 3abc\n", 1},
      {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}},
      {"endless line", "1\n" + std::string(70000, '7'), 1},
  };
  for (const Case& c : inOut) {
    // No file of the table leads to 99, so an unchanged count can be told from one that was
    // stored.
    PaletteColorCount = 99;
    ExpectFileError<EInOutError>([&] { return ReadCounted("bad.map", c.content); }, c.name,
                                 c.countAfter);
  }
  // Zero and negative counts are numbers but leave no colour to repeat. They raise EConvertError,
  // and the count keeps the value from the last case above.
  for (const char* count : {"0\n", "-3\n1 2 3\n"})
    ExpectFileError<EConvertError>([&] { return ReadCounted("none.map", count); }, count);
  ExpectFileError<EInOutError>(
      [] { return ReadAndCreatePaletteFromFractIntFile("/nonexistent/dir/x.map"); }, "missing");
  ExpectFileError<EInOutError>(
      [] { return ReadAndCreatePaletteFromFractIntFile(::testing::TempDir()); }, "a folder");
}

// ---- text palette files

HPALETTE ReadText(const std::string& name, const std::string& content) {
  TTempFile file(name, content);
  return ReadPaletteFromFile(file.path);
}

TEST(TextPaletteFile, ReadsEntriesFromZeroAfterTheHeader) {
  // The three header lines are skipped without being interpreted, as the header "a", "b", "c"
  // below shows. Colours then fill the entries from 0, with flag 0.
  HPALETTE p = ReadText("small.pal", "JASC-PAL\n0100\n3\n1 2 3\r\n255 128 0\n300 0 -1\n");
  ASSERT_TRUE(p);
  const std::vector<TPaletteEntry>& e = p.Entries();
  ASSERT_EQ(e.size(), 256u);
  EXPECT_EQ(e[0], (TPaletteEntry{1, 2, 3, 0}));
  EXPECT_EQ(e[1], (TPaletteEntry{255, 128, 0, 0}));
  EXPECT_EQ(e[2], (TPaletteEntry{44, 0, 255, 0}));  // low bytes
  for (int i = 3; i < 256; ++i) ASSERT_EQ(e[i], (TPaletteEntry{0, 0, 0, 0})) << i;

  HPALETTE header = ReadText("header.pal", "a\nb\nc\n");
  EXPECT_EQ(header.Entries(), std::vector<TPaletteEntry>(256));
}

TEST(TextPaletteFile, LinesBeyondTheLastEntryAreIgnored) {
  std::string text = "h1\nh2\nh3\n";
  // Exactly 256 colour lines, one for each entry. If the line "1 1 1" after them wrapped round to
  // the start, entry 0 would no longer be black.
  for (int k = 0; k < 256; ++k) text += std::to_string(k) + " " + std::to_string(k) + " 0\n";
  text += "1 1 1\nnot read\n";
  HPALETTE p = ReadText("long.pal", text);
  EXPECT_EQ(p.Entries()[255], (TPaletteEntry{255, 255, 0, 0}));
  EXPECT_EQ(p.Entries()[0], (TPaletteEntry{0, 0, 0, 0}));
}

TEST(TextPaletteFile, MalformedFilesGiveErrors) {
  struct Case {
    const char* name;
    std::string content;
  };
  // One blank between numbers and exactly three numbers to a line are required. In the binary case
  // the first nine bytes form the three header lines, so the error comes from the fourth line.
  const Case convert[] = {
      {"two blanks", "h\nh\nh\n1  2 3\n"},
      {"trailing blank", "h\nh\nh\n1 2 3 \n"},
      {"four numbers", "h\nh\nh\n1 2 3 4\n"},
      {"two numbers", "h\nh\nh\n1 2\n"},
      {"empty line", "h\nh\nh\n1 2 3\n\n4 5 6\n"},
      {"tab", "h\nh\nh\n1\t2 3\n"},
      {"letters", "h\nh\nh\nred green blue\n"},
      {"binary garbage", std::string("\0\1\2\n\3\4\n\5\n\xff\xfe \x01 \x02\n", 16)},
  };
  // ExpectFileError also checks here that a failed text read leaves PaletteColorCount alone.
  for (const Case& c : convert)
    ExpectFileError<EConvertError>([&] { return ReadText("bad.pal", c.content); }, c.name);
  // Problems with reading itself, such as an end of file within the header or a line that is too
  // long, raise EInOutError rather than EConvertError.
  const Case inOut[] = {
      {"empty", ""},
      {"short header", "h\nh\n"},
      {"endless line", "h\nh\nh\n" + std::string(100000, '1')},
  };
  for (const Case& c : inOut)
    ExpectFileError<EInOutError>([&] { return ReadText("bad.pal", c.content); }, c.name);
  ExpectFileError<EInOutError>([] { return ReadPaletteFromFile("/nonexistent/x.pal"); }, "missing");
}

}  // namespace
}  // namespace trel

namespace trel {
namespace {

// A pipe given as a palette file is refused at once instead of waiting for a writer.
TEST(PaletteFiles, PipeIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  std::string fifo = dir.File("pipe.pal");
  // No process opens the other end, so an ordinary blocking open for reading would wait without
  // end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One loop can serve both readers because they have the same signature.
  for (auto* read : {&ReadPaletteFromFile, &ReadAndCreatePaletteFromFractIntFile}) {
    // The read goes through RunWithin with a limit of 10, because a plain call that blocked would
    // hang the whole test program.
    std::string result = testing::RunWithin(10, [&] {
      try {
        read(fifo);
      } catch (const EInOutError& e) {
        return e.Message();
      }
      // Reached only if the pipe was accepted. The text cannot equal the expected message, so the
      // check below fails.
      return std::string("read");
    });
    EXPECT_EQ(result, "Cannot open file \"" + fifo + "\": not a regular file");
  }
}

}  // namespace
}  // namespace trel
