// The built-in bitmap font.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <trel/platform/graphics.h>

namespace trel {
namespace {

// Checks the built-in font glyph by glyph through this helper, which copies the kFontCellHeight
// bytes behind FontGlyph's pointer into a vector. Vectors compare by content, so whole glyphs can
// go into a set or be matched against literal rows. One byte is one pixel row, with the top row
// first.
std::vector<uint8_t> Rows(unsigned char ch) {
  const uint8_t* glyph = FontGlyph(ch);
  return std::vector<uint8_t>(glyph, glyph + kFontCellHeight);
}

TEST(Font, PrintableGlyphsHaveInkInsideTheirCell) {
  for (int ch = 32; ch <= 126; ++ch) {
    std::vector<uint8_t> rows = Rows(static_cast<unsigned char>(ch));
    bool ink = std::any_of(rows.begin(), rows.end(), [](uint8_t r) { return r != 0; });
    EXPECT_EQ(ink, ch != ' ') << "glyph " << char(ch);
    EXPECT_EQ(rows[0], 0) << "row 0 is the gap between lines: " << char(ch);
    // 0x1F covers bits 0 to 4, so a set bit 5, 6 or 7 is ink outside the five columns.
    for (uint8_t r : rows) EXPECT_EQ(r & ~0x1Fu, 0u) << "5 pixels wide: " << char(ch);
  }
}

TEST(Font, DigitsAndLettersAreDistinctAndStandOnTheBaseline) {
  std::set<std::vector<uint8_t>> seen;
  // Starts after the space; insert reports false when an earlier character had identical rows.
  for (int ch = 33; ch <= 126; ++ch)
    EXPECT_TRUE(seen.insert(Rows(static_cast<unsigned char>(ch))).second)
        << char(ch) << " looks like another glyph";
  for (char ch : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    std::vector<uint8_t> rows = Rows(static_cast<unsigned char>(ch));
    EXPECT_NE(rows[1], 0) << ch << " reaches the cap height";
    EXPECT_NE(rows[7], 0) << ch << " stands on the baseline";
    EXPECT_EQ(rows[8] | rows[9], 0) << ch << " has no descender";
  }
  for (char ch : std::string("gjpqy")) EXPECT_NE(Rows(static_cast<unsigned char>(ch))[9], 0) << ch;
}

TEST(Font, ShapesOfSomeGlyphs) {
  // Bit 0 is the leftmost pixel.
  EXPECT_EQ(Rows('L'), (std::vector<uint8_t>{0, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x1F, 0, 0}));
  // 0x04 is the middle column, and 0x06 adds the flag to its left.
  EXPECT_EQ(Rows('1'), (std::vector<uint8_t>{0, 0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x0E, 0, 0}));
}

TEST(Font, CharactersOutsidePrintableAsciiShowAsQuestionMark) {
  for (int ch : {0, 9, 10, 31, 127, 128, 200, 255})
    EXPECT_EQ(Rows(static_cast<unsigned char>(ch)), Rows('?')) << ch;
}

}  // namespace
}  // namespace trel
