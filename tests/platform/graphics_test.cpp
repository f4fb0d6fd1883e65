// TBitmap storage, pixel formats and the canvas.
#include <gtest/gtest.h>

#include <trel/platform/graphics.h>

namespace trel {
namespace {

// Checks bitmaps and their canvases by building small pictures, changing them and reading single
// pixels or row addresses back. Many cases start from Filled, which gives a bitmap its format,
// size and one colour. This list drives two round trips, one through format conversion and one
// through a DIB; it leaves out pfCustom, which SetPixelFormat refuses. The bitmaps are local to
// their case, so the state that could leak into later cases is the global pixel limit, which its
// test puts back.
constexpr TPixelFormat kAllFormats[] = {pfDevice, pf1bit,  pf4bit,  pf8bit,
                                        pf15bit,  pf16bit, pf24bit, pf32bit};

// Changes the caller's bitmap and returns the same reference. The brush keeps the colour
// afterwards, so a later fill or a growing SetSize uses it unless the test sets another.
TBitmap& Filled(TBitmap& b, TPixelFormat format, int32_t w, int32_t h, TColor color) {
  b.SetPixelFormat(format);
  b.SetSize(w, h);
  b.Canvas().Brush.Color = color;
  b.Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

// Rows are padded to a multiple of 4 bytes. For example, 33 pixels of 1 bit need 5 bytes and take
// 8, and 5 pixels of 24 bits need 15 and take 16.
TEST(Bitmap, RowsArePaddedAndRangeChecked) {
  struct Case {
    TPixelFormat format;
    int32_t width;
    int64_t rowBytes;
  } cases[] = {{pf1bit, 33, 8}, {pf4bit, 9, 8},   {pf8bit, 5, 8},   {pf15bit, 3, 8},
               {pf16bit, 2, 4}, {pf24bit, 5, 16}, {pfDevice, 1, 4}, {pf32bit, 3, 12}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, 2);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << c.format;
    // The difference is positive, so row 1 follows row 0 in memory: rows are stored from the top
    // down.
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), c.rowBytes);
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
  }
  TBitmap b;
  try {
    b.ScanLine(0);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Scan line index out of range");
  }
}

TEST(Bitmap, NewPixelsAreWhiteAndResizingKeepsTheTopLeft) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 3);
  EXPECT_EQ(b.Canvas().Pixels(2, 2), clWhite);
  b.Canvas().SetPixels(0, 0, clRed);
  b.Canvas().SetPixels(2, 2, clBlue);
  b.Canvas().Brush.Color = clLime;
  // Grows one way and shrinks the other in a single call: column 3 is new and takes the lime
  // brush, while row 2 goes, and the blue pixel with it.
  b.SetSize(4, 2);
  EXPECT_EQ(b.Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(b.Canvas().Pixels(3, 0), clLime) << "added pixels take the brush colour";
  EXPECT_EQ(b.Canvas().Pixels(2, 1), clWhite);
}

TEST(Bitmap, ZeroWidthOrHeightHoldsNoPixels) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  b.SetSize(0, 2);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.RowBytes(), 0);
  b.SetSize(2, 0);
  // No pixels survive a zero height, so all four are new here. The brush was not touched in this
  // test, which is why they come out white.
  b.SetSize(2, 2);
  EXPECT_EQ(b.Canvas().Pixels(1, 1), clWhite);
}

TEST(Bitmap, SettingTheCurrentValueChangesNothing) {
  TBitmap b;
  Filled(b, pf8bit, 4, 4, clRed);
  int events = 0;
  // Installed after Filled, so the changes made while setting up are not counted.
  b.OnChange = [&](TObject*) { ++events; };
  const uint8_t* before = b.ScanLine(0);
  b.SetPixelFormat(pf8bit);
  b.SetWidth(4);
  b.SetHeight(4);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(b.ScanLine(0), before);
  b.SetWidth(5);
  b.SetPixelFormat(pf24bit);
  // One event for the new width and one for the new format.
  EXPECT_EQ(events, 2);
}

TEST(Bitmap, FormatsConvertExactlyUpwardAndByNearestColourDownward) {
  const TColor colours[] = {clBlack, clWhite, clRed, clLime, clBlue, clYellow, clGray, clTeal};
  for (TPixelFormat format : kAllFormats) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(8, 1);
    for (int x = 0; x < 8; ++x) b.Canvas().SetPixels(x, 0, colours[x]);
    // Converts to the format under test and straight back, so the comparison sees only what that
    // format lost. The 4- and 8-bit formats must return these eight colours exactly, which needs
    // them in the default palettes. A 5-bit channel drops the low 3 bits, at most 7: 255 may come
    // back as 248.
    b.SetPixelFormat(format);
    b.SetPixelFormat(pf24bit);
    for (int x = 0; x < 8; ++x) {
      TColor got = b.Canvas().Pixels(x, 0);
      if (format == pf1bit) {
        EXPECT_TRUE(got == clBlack || got == clWhite);
      } else {
        // 5- and 6-bit channels keep the top bits of each byte.
        int tolerance = format == pf15bit || format == pf16bit ? 7 : 0;
        EXPECT_NEAR(GetRValue(got), GetRValue(colours[x]), tolerance) << format << " " << x;
        EXPECT_NEAR(GetGValue(got), GetGValue(colours[x]), tolerance) << format << " " << x;
        EXPECT_NEAR(GetBValue(got), GetBValue(colours[x]), tolerance) << format << " " << x;
      }
    }
  }
}

TEST(Bitmap, PaletteFormatsGetADefaultPaletteAndKeepAGivenOne) {
  TBitmap b;
  b.SetPixelFormat(pf4bit);
  ASSERT_TRUE(b.Palette());
  EXPECT_EQ(b.Palette().Count(), 16u);
  b.SetSize(2, 1);
  std::vector<TPaletteEntry> two = {{10, 20, 30, 0}, {200, 100, 50, 0}};
  b.SetPalette(CreatePaletteFromEntries(two));
  // The high four bits are the left pixel, so 0x10 puts index 1 at x = 0 and index 0 at x = 1.
  b.ScanLine(0)[0] = 0x10;
  EXPECT_EQ(b.Canvas().Pixels(0, 0), RGB(200, 100, 50));
  EXPECT_EQ(b.Canvas().Pixels(1, 0), RGB(10, 20, 30));
  EXPECT_EQ(b.NearestIndex(RGB(190, 90, 60)), 1);
}

TEST(Bitmap, ReleasePaletteHandsBackTheHandleAndKeepsTheColours) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(1, 1);
  HPALETTE given = CreatePaletteFromEntries({{1, 2, 3, 0}});
  b.SetPalette(given);
  // The caller owns the returned handle and must delete it. The bitmap goes on with a different
  // palette of the same colours, so the pixel still reads the same after DeleteObject below.
  HPALETTE back = b.ReleasePalette();
  EXPECT_TRUE(back == given);
  EXPECT_FALSE(b.Palette() == given);
  EXPECT_EQ(b.Canvas().Pixels(0, 0), RGB(1, 2, 3));
  EXPECT_TRUE(DeleteObject(back));
  EXPECT_EQ(b.Canvas().Pixels(0, 0), RGB(1, 2, 3));
}

TEST(Bitmap, AssignIsADeepCopyAndFiresOnChange) {
  TBitmap a;
  Filled(a, pf8bit, 3, 2, clRed);
  TBitmap b;
  int events = 0;
  b.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++events;
  };
  b.Assign(a);
  // Format, size, palette and pixels all change, yet the listener hears of it once.
  EXPECT_EQ(events, 1);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Canvas().Pixels(2, 1), clRed);
  // Each bitmap has its own palette handle, so freeing or replacing one cannot disturb the other.
  EXPECT_FALSE(b.Palette() == a.Palette());
  b.Canvas().SetPixels(0, 0, clBlue);
  EXPECT_EQ(a.Canvas().Pixels(0, 0), clRed);
}

// TakeOver gives what Assign gives without copying the rows; Exchange swaps two pictures
// quietly and a second Exchange swaps them back.
TEST(Bitmap, TakeOverMovesThePictureAndExchangeSwapsItQuietly) {
  TBitmap a;
  Filled(a, pf8bit, 3, 2, clRed);
  a.SetTransparentColor(clRed);
  a.SetTransparent(true);
  // The row address and palette handle serve as identity marks: finding them in the other bitmap
  // later proves that storage moved and was not copied.
  const uint8_t* rows = a.ScanLine(0);
  const HPALETTE palette = a.Palette();
  TBitmap b;
  Filled(b, pf24bit, 5, 4, clBlue);
  int eventsA = 0, eventsB = 0;
  a.OnChange = [&](TObject*) { ++eventsA; };
  b.OnChange = [&](TObject*) { ++eventsB; };

  b.Exchange(a);
  EXPECT_EQ(eventsA + eventsB, 0);
  EXPECT_EQ(b.ScanLine(0), rows);
  EXPECT_EQ(a.Width(), 5);
  EXPECT_EQ(a.Canvas().Pixels(4, 3), clBlue);
  EXPECT_TRUE(b.Transparent());
  EXPECT_FALSE(a.Transparent());
  // Restores both pictures, so TakeOver below starts from the original red a and blue b.
  b.Exchange(a);
  EXPECT_EQ(a.ScanLine(0), rows);
  EXPECT_EQ(b.PixelFormat(), pf24bit);

  b.TakeOver(a);
  // Unlike Exchange, TakeOver notifies both sides: the receiver has a new picture and the source
  // has become empty.
  EXPECT_EQ(eventsA, 1);
  EXPECT_EQ(eventsB, 1);
  EXPECT_EQ(b.ScanLine(0), rows) << "the rows changed hands, not copied";
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_TRUE(b.Palette() == palette);
  EXPECT_EQ(b.Canvas().Pixels(2, 1), clRed);
  EXPECT_TRUE(b.Transparent());
  EXPECT_EQ(b.TransparentColor(), clRed);
  EXPECT_TRUE(a.Empty());
  EXPECT_FALSE(a.Palette());
  b.TakeOver(b);
  EXPECT_EQ(b.Width(), 3) << "taking over itself changes nothing";
}

TEST(Bitmap, AdoptChecksTheDataAndTheLimitHolds) {
  TBitmap b;
  // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need 16 and 15 is one byte short.
  EXPECT_THROW(b.Adopt(2, 2, pf24bit, nullptr, std::vector<uint8_t>(15)), EInvalidGraphicOperation);
  b.Adopt(2, 2, pf24bit, nullptr, std::vector<uint8_t>(16, 0x7F));
  EXPECT_EQ(b.Canvas().Pixels(1, 1), RGB(0x7F, 0x7F, 0x7F));
  // The limit is global, so it is saved here and restored below before other tests run. It is
  // inclusive: 10 x 10 = 100 passes and 11 x 10 = 110 throws.
  int64_t saved = MaxBitmapPixels();
  SetMaxBitmapPixels(100);
  EXPECT_THROW(CheckBitmapPixels(11, 10), EInvalidGraphic);
  EXPECT_NO_THROW(CheckBitmapPixels(10, 10));
  EXPECT_THROW(b.SetSize(20, 20), EInvalidGraphic);
  SetMaxBitmapPixels(saved);
  EXPECT_EQ(b.Width(), 2) << "a refused size leaves the bitmap as it was";
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
}

TEST(Canvas, FillRectIsClippedAndHonoursTheBrushStyle) {
  TBitmap b;
  Filled(b, pf24bit, 4, 4, clWhite);
  b.Canvas().Brush.Color = clRed;
  // Clipping leaves rows 2 and 3 across the full width, so row 1 stays white.
  b.Canvas().FillRect(Rect(-5, 2, 100, 100));
  EXPECT_EQ(b.Canvas().Pixels(0, 1), clWhite);
  EXPECT_EQ(b.Canvas().Pixels(3, 3), clRed);
  // A clear brush paints nothing, whatever its colour, so the blue fill leaves the white pixel
  // alone.
  b.Canvas().Brush.Style = bsClear;
  b.Canvas().Brush.Color = clBlue;
  b.Canvas().FillRect(Rect(0, 0, 4, 4));
  EXPECT_EQ(b.Canvas().Pixels(0, 0), clWhite);
  b.Canvas().FillRect(Rect(3, 3, 1, 1));  // reversed rectangles draw nothing
}

TEST(Canvas, LineToLeavesOutTheEndPoint) {
  TBitmap b;
  Filled(b, pf24bit, 6, 6, clWhite);
  b.Canvas().MoveTo(0, 0);
  b.Canvas().LineTo(4, 0);
  EXPECT_EQ(b.Canvas().Pixels(3, 0), clBlack);
  EXPECT_EQ(b.Canvas().Pixels(4, 0), clWhite);
  EXPECT_EQ(b.Canvas().PenPos(), Point(4, 0));
  // Continues from the pen position (4, 0). That pixel was left out by the first line and is now
  // painted as the start of this one, so joined lines have no gap.
  b.Canvas().LineTo(4, 4);
  EXPECT_EQ(b.Canvas().Pixels(4, 3), clBlack);
  EXPECT_EQ(b.Canvas().Pixels(4, 4), clWhite);
  b.Canvas().MoveTo(-10, 5);
  b.Canvas().LineTo(100, 5);  // clipped, no fault
  EXPECT_EQ(b.Canvas().Pixels(5, 5), clBlack);
}

TEST(Canvas, StretchDrawUsesTheNearestPixelAndMirrorsOnNegativeExtents) {
  TBitmap source;
  Filled(source, pf24bit, 2, 1, clRed);
  source.Canvas().SetPixels(1, 0, clBlue);
  TBitmap dest;
  Filled(dest, pf24bit, 4, 2, clWhite);
  // Doubling the width maps columns 0 and 1 to the red source pixel and columns 2 and 3 to the
  // blue one.
  dest.Canvas().StretchDraw(Rect(0, 0, 4, 2), source);
  EXPECT_EQ(dest.Canvas().Pixels(1, 1), clRed);
  EXPECT_EQ(dest.Canvas().Pixels(2, 0), clBlue);
  // Left is 4 and right is 0, so the copy runs backwards and row 0 turns from red-blue into
  // blue-red.
  dest.Canvas().CopyRect(Rect(4, 0, 0, 1), source.Canvas(), Rect(0, 0, 2, 1));
  EXPECT_EQ(dest.Canvas().Pixels(0, 0), clBlue);
  EXPECT_EQ(dest.Canvas().Pixels(3, 0), clRed);
}

TEST(Canvas, DrawAcrossFormatsAndTransparency) {
  TBitmap source;
  Filled(source, pf8bit, 2, 2, clRed);
  // Bottom-left on purpose: the automatic transparent colour is taken from this pixel further
  // down.
  source.Canvas().SetPixels(0, 1, clLime);
  TBitmap dest;
  Filled(dest, pf24bit, 3, 3, clWhite);
  dest.Canvas().Draw(1, 1, source);
  EXPECT_EQ(dest.Canvas().Pixels(2, 1), clRed);
  EXPECT_EQ(dest.Canvas().Pixels(1, 2), clLime);

  Filled(dest, pf24bit, 3, 3, clWhite);
  source.SetTransparent(true);
  EXPECT_EQ(source.TransparentColor(), clLime) << "automatic: the bottom-left pixel";
  // An explicit colour replaces the automatic one. Red pixels are now skipped, so (0, 0) keeps its
  // white, and the lime pixel is drawn.
  source.SetTransparentColor(clRed);
  dest.Canvas().Draw(0, 0, source);
  EXPECT_EQ(dest.Canvas().Pixels(0, 0), clWhite);
  EXPECT_EQ(dest.Canvas().Pixels(0, 1), clLime);
}

TEST(Canvas, CopyModesCombineColours) {
  TBitmap source;
  Filled(source, pf24bit, 1, 1, RGB(0x0F, 0xF0, 0x00));
  TBitmap dest;
  struct Case {
    uint32_t mode;
    TColor expected;
  } cases[] = {{cmSrcCopy, RGB(0x0F, 0xF0, 0)},       {cmSrcPaint, RGB(0x3F, 0xF0, 0x30)},
               {cmSrcAnd, RGB(0x0F, 0, 0)},           {cmSrcInvert, RGB(0x30, 0xF0, 0x30)},
               {cmNotSrcCopy, RGB(0xF0, 0x0F, 0xFF)}, {cmBlackness, clBlack}};
  for (const Case& c : cases) {
    // Refilled for each case because the modes combine with what is already there. In the red
    // channel, source 0x0F and destination 0x3F give 0x3F by or, 0x0F by and, 0x30 by exclusive
    // or.
    Filled(dest, pf24bit, 1, 1, RGB(0x3F, 0, 0x30));
    dest.Canvas().CopyMode = c.mode;
    dest.Canvas().Draw(0, 0, source);
    EXPECT_EQ(dest.Canvas().Pixels(0, 0), c.expected) << std::hex << c.mode;
  }
}

TEST(Canvas, TextUsesTheBuiltInFont) {
  TBitmap b;
  Filled(b, pf24bit, 40, 12, clWhite);
  EXPECT_EQ(b.Canvas().TextWidth("ABC"), 3 * kFontCellWidth);
  EXPECT_EQ(b.Canvas().TextHeight("X"), kFontCellHeight);
  b.Canvas().Brush.Color = clYellow;
  b.Canvas().Font.Color = clBlue;
  b.Canvas().TextOut(1, 1, "X1");
  int blue = 0, yellow = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x) {
      blue += b.Canvas().Pixels(x, y) == clBlue;
      yellow += b.Canvas().Pixels(x, y) == clYellow;
    }
  EXPECT_GT(blue, 8);
  // Text paints its background with the brush, so the pixels of both cells are either blue or
  // yellow and their sum is exactly two cells. A clipped or overlapping cell would make it
  // smaller.
  EXPECT_EQ(blue + yellow, 2 * kFontCellWidth * kFontCellHeight);
  EXPECT_EQ(b.Canvas().Pixels(0, 0), clWhite);
}

TEST(DIB, RoundTripThroughPrintingServices) {
  for (TPixelFormat format : kAllFormats) {
    TBitmap b;
    Filled(b, format, 5, 3, clWhite);
    b.Canvas().SetPixels(0, 0, clRed);
    b.Canvas().SetPixels(4, 2, clBlue);
    uint32_t headerSize = 0, imageSize = 0;
    // Must come before GetDIB, since imageSize decides how large the buffer for the bits is.
    GetDIBSizes(b, headerSize, imageSize);
    auto info = std::make_unique<TBitmapInfo>();
    std::vector<uint8_t> bits(imageSize);
    ASSERT_TRUE(GetDIB(b, nullptr, *info, bits.data()));
    TBitmap page;
    // Starts black so that the white pixel checked in the middle can only have come from
    // StretchDIBits, which returns the number of rows copied, here 3.
    Filled(page, pf24bit, 5, 3, clBlack);
    EXPECT_EQ(StretchDIBits(page.Canvas().Handle(), 0, 0, 5, 3, 0, 0, 5, 3, bits.data(), *info,
                            DIB_RGB_COLORS, SRCCOPY),
              3);
    // One bit per pixel holds just black and white, so red and blue cannot come back; the white
    // pixel is still checked.
    if (format != pf1bit) {
      EXPECT_EQ(page.Canvas().Pixels(0, 0), clRed) << format;
      EXPECT_EQ(page.Canvas().Pixels(4, 2), clBlue) << format;
    }
    EXPECT_EQ(page.Canvas().Pixels(2, 1), clWhite) << format;
  }
}

}  // namespace
}  // namespace trel
