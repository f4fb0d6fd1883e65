// TGA codec: file layout, orientations, pixel depths, errors, hostile files, ImageMagick.
#include <trel/formats/trel_tga.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <trel/core/trel_alpha.h>
#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/picture.h>
#include "support/codec_fixtures.h"
#include "support/corpus_files.h"
#include "support/load_alpha.h"
#include "support/peak_memory.h"

namespace trel {
namespace {

using testing::Bytes;
using testing::CollectErrors;
using testing::ExpectSameAlphaPixels;
using testing::ExpectSamePixels;
using testing::HaveTool;
using testing::LoadInto;
using testing::MagickPixels;
using testing::MagickPixelsWithAlpha;
using testing::MutateAndLoad;
using testing::Pattern;
using testing::SaveWith;
using testing::TempPath;
using testing::TransparentPattern;
using testing::WritePaddedFile;

// A fresh TTGAFile encodes the bitmap on each call, so no state carries over from one save to the
// next.
Bytes Save(const TBitmap& bitmap) {
  TTGAFile file;
  return SaveWith(file, bitmap);
}

// An 18-byte header without image ID or colour map.
Bytes Header(uint8_t type, uint8_t depth, uint16_t w, uint16_t h, uint8_t descriptor) {
  // Two-byte fields go low byte first: width in bytes 12 and 13, height in 14 and 15. A width of
  // 30000 (0x7530) gives 0x30, 0x75. Tests that need an image ID or a colour map write their
  // headers by hand, since bytes 0, 1 and 3 to 7 are fixed at zero here.
  return {0,
          0,
          type,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(w),
          static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(h),
          static_cast<uint8_t>(h >> 8),
          depth,
          descriptor};
}

// The first argument is taken by value, so appending works on a private copy. Calls can be nested
// and a header reused without changing the caller's bytes.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TGA, SavedFileSizesAndImageID) {
  Bytes rgb = Save(*Pattern(5, 3, pf24bit));
  // Rows are stored without padding: 18 bytes of header, 44 of image ID and 3 rows of 15 bytes
  // make 107. Rows padded to four bytes, as in a DIB, would take 16 each.
  EXPECT_EQ(rgb.size(), 18u + 44 + 3 * 5 * 3);
  // Byte 0 is the length of the image ID, byte 2 the image type (2 is uncompressed true colour),
  // and 32 in byte 17 marks rows stored top-down.
  EXPECT_EQ(rgb[0], 44);
  EXPECT_EQ(rgb[2], 2);
  EXPECT_EQ(rgb[17], 32);
  EXPECT_EQ(std::string(rgb.begin() + 18, rgb.begin() + 62), MyTGADescriptor);
  // The ID starts at byte 18, so its 44th and last byte is at 61. It holds 26, the Ctrl-Z
  // end-of-text character, after 43 characters of text.
  EXPECT_EQ(rgb[61], 26);
  EXPECT_EQ(MyTGADescriptor.substr(0, 43), "TARGA-File written by Kestrovane for Delphi");

  Bytes mapped = Save(*Pattern(5, 3, pf8bit));
  // The map is written with all 256 entries of 3 bytes, 768 in total, even for a small picture;
  // one index byte per pixel follows, which makes 845 bytes.
  EXPECT_EQ(mapped.size(), 18u + 44 + 768 + 5 * 3);
  EXPECT_EQ(mapped[1], 1);
  EXPECT_EQ(mapped[2], 1);
  // The number of map entries has its low byte first. The shift binds tighter than the OR, so
  // bytes 0 and 1 give 0 | 256.
  EXPECT_EQ(mapped[5] | mapped[6] << 8, 256);
  EXPECT_EQ(mapped[7], 24);
  EXPECT_EQ(mapped[16], 8);
  EXPECT_EQ(Bytes(mapped.begin() + 62, mapped.begin() + 65), (Bytes{13 * 0, 255, 3}));  // B G R
}

TEST(TGA, RoundTripsEveryFormat) {
  // The second field is the format expected after loading. Indexed pictures come back with 8 bits
  // and the others with 24; pf32bit loses its fourth byte because this test does not ask for
  // alpha.
  struct Case {
    TPixelFormat format;
    TPixelFormat loaded;
  } cases[] = {{pf24bit, pf24bit}, {pf8bit, pf8bit},   {pf1bit, pf8bit},   {pf4bit, pf8bit},
               {pf32bit, pf24bit}, {pf15bit, pf24bit}, {pfDevice, pf24bit}};
  for (const Case& c : cases) {
    auto original = Pattern(9, 4, c.format);
    TTGAFile tga;
    ASSERT_EQ(LoadInto(tga, Save(*original)), "");
    EXPECT_EQ(tga.Bitmap().PixelFormat(), c.loaded);
    // Source and result often differ in pixel format, so the comparison has to be by colour and
    // not by raw row bytes.
    ExpectSamePixels(*original, tga.Bitmap(), "format " + std::to_string(c.format));
  }
}

TEST(TGA, OrientationsLoadIntoTheSameBitmap) {
  // 2 x 2 pixels, 24-bit, stored four ways; rows top to bottom are (A B) (C D).
  const Bytes A = {1, 2, 3}, B = {4, 5, 6}, C = {7, 8, 9}, D = {10, 11, 12};
  // Bit 5 of the descriptor (32) means the top row comes first, and bit 4 (16) means each row runs
  // from right to left. With 16 alone the file is the exact reverse of the picture: D C B A.
  struct Case {
    const char* name;
    uint8_t descriptor;
    Bytes pixels;
  } cases[] = {
      {"top-down", 32, Cat(Cat(A, B), Cat(C, D))},
      {"bottom-up", 0, Cat(Cat(C, D), Cat(A, B))},
      {"top-down mirrored", 48, Cat(Cat(B, A), Cat(D, C))},
      {"bottom-up mirrored", 16, Cat(Cat(D, C), Cat(B, A))},
  };
  for (const Case& c : cases) {
    TTGAFile tga;
    ASSERT_EQ(LoadInto(tga, Cat(Header(2, 24, 2, 2, c.descriptor), c.pixels)), "") << c.name;
    const uint8_t* top = tga.Bitmap().ScanLine(0);
    const uint8_t* bottom = tga.Bitmap().ScanLine(1);
    // Six bytes are the two 3-byte pixels of a row. Any padding behind them in the scan line stays
    // out of the comparison.
    EXPECT_EQ(Bytes(top, top + 6), Cat(A, B)) << c.name;
    EXPECT_EQ(Bytes(bottom, bottom + 6), Cat(C, D)) << c.name;
  }
  // 8-bit grey rows mirror too.
  TTGAFile grey;
  ASSERT_EQ(LoadInto(grey, Cat(Header(3, 8, 3, 1, 48), {10, 20, 30})), "");
  EXPECT_EQ(Bytes(grey.Bitmap().ScanLine(0), grey.Bitmap().ScanLine(0) + 3), (Bytes{30, 20, 10}));
}

TEST(TGA, PixelDepthsAndPackets) {
  // The files hold channels in the order B, G, R, while RGB() takes red first. Five-bit channels
  // are multiplied by 8, so a full 31 becomes 248: 0x7C00 is pure red, 0x03E0 green and 0x001F
  // blue.
  struct Case {
    const char* name;
    Bytes file;
    TColor first, last;
  } cases[] = {
      {"16-bit 0x7FFF", Cat(Header(2, 16, 2, 1, 32), {0xFF, 0x7F, 0x1F, 0x00}), RGB(248, 248, 248),
       RGB(0, 0, 248)},
      {"32-bit skips alpha", Cat(Header(2, 32, 2, 1, 32), {10, 20, 30, 255, 1, 2, 3, 0}),
       RGB(30, 20, 10), RGB(3, 2, 1)},
      {"24-bit run and raw packets", Cat(Header(10, 24, 4, 1, 32), {0x82, 1, 2, 3, 0x00, 4, 5, 6}),
       RGB(3, 2, 1), RGB(6, 5, 4)},
      {"32-bit run", Cat(Header(10, 32, 3, 1, 32), {0x82, 1, 2, 3, 99}), RGB(3, 2, 1),
       RGB(3, 2, 1)},
      {"16-bit raw packet", Cat(Header(10, 16, 2, 1, 32), {0x01, 0x00, 0x7C, 0xE0, 0x03}),
       RGB(248, 0, 0), RGB(0, 248, 0)},
      {"grey RLE", Cat(Header(11, 8, 3, 1, 32), {0x81, 255, 0x00, 7}), RGB(255, 255, 255),
       RGB(7, 7, 7)},
      {"15-bit raw packet", Cat(Header(10, 15, 2, 1, 32), {0x01, 0x00, 0x7C, 0xE0, 0x03}),
       RGB(248, 0, 0), RGB(0, 248, 0)},
      {"16-bit grey with alpha", Cat(Header(3, 16, 2, 1, 32), {200, 0, 17, 255}),
       RGB(200, 200, 200), RGB(17, 17, 17)},
      {"16-bit grey run", Cat(Header(11, 16, 2, 1, 32), {0x81, 90, 128}), RGB(90, 90, 90),
       RGB(90, 90, 90)},
  };
  for (const Case& c : cases) {
    TTGAFile tga;
    ASSERT_EQ(LoadInto(tga, c.file), "") << c.name;
    const TBitmap& b = tga.Bitmap();
    EXPECT_EQ(b.GetPixelColor(0, 0), c.first) << c.name;
    // The last pixel is right only if every packet before it was given its correct length. In the
    // 24-bit case 0x82 is a run of (0x82 & 0x7F) + 1 = 3 pixels, and 0x00 a raw packet of one,
    // which fills the fourth.
    EXPECT_EQ(b.GetPixelColor(b.Width() - 1, b.Height() - 1), c.last) << c.name;
  }
}

TEST(TGA, PacketsRunOnIntoTheNextRow) {
  // A packet's count must survive the end of a row. In the first case 0x84 repeats one pixel five
  // times, filling two rows of two and half of the third. In the bottom-up case a run of four
  // fills the lower row and then the first pixel of the upper one, which gives 5, 6, 7 above 5, 5,
  // 5.
  struct Case {
    const char* name;
    Bytes file;
    Bytes rows;  // red of each pixel, top row first
  } cases[] = {
      {"run across three rows",
       Cat(Header(10, 24, 2, 3, 32), {0x84, 0, 0, 9, 0x00, 0, 0, 1}),
       {9, 9, 9, 9, 9, 1}},
      {"raw packet across a row end",
       Cat(Header(10, 24, 2, 2, 32), {0x02, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0x80, 0, 0, 4}),
       {1, 2, 3, 4}},
      {"8-bit, bottom-up", Cat(Header(11, 8, 3, 2, 0), {0x83, 5, 0x01, 6, 7}), {5, 6, 7, 5, 5, 5}},
      {"whole image in one packet, mirrored",
       Cat(Header(11, 8, 2, 2, 48), {0x01, 1, 2, 0x81, 3}),
       {2, 1, 3, 3}},
  };
  for (const Case& c : cases) {
    TTGAFile tga;
    ASSERT_EQ(LoadInto(tga, c.file), "") << c.name;
    const TBitmap& b = tga.Bitmap();
    Bytes red;
    // Rows are read top to bottom whatever order the file used, so the expected lists need no
    // knowledge of the descriptor. The low byte of a TColor is red.
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) red.push_back(b.GetPixelColor(x, y) & 255);
    EXPECT_EQ(red, c.rows) << c.name;
  }
}

TEST(TGA, FilePaddedToGigabytesLoadsWithinBoundedMemory) {
  auto original = Pattern(37, 23, pf24bit);
  const std::string path = TempPath("padded.tga");
  // The shift is done in 64 bits because 6 << 30 does not fit a 32-bit int. Where the file cannot
  // be made, the test is skipped, not failed.
  if (!WritePaddedFile(path, Save(*original), int64_t{6} << 30))
    GTEST_SKIP() << "the temporary folder cannot hold a sparse 6 GiB file";
  TTGAFile tga;
  // The load runs inside the measurement and tga keeps the result for the pixel check further
  // down. A negative peak means that no measurement was possible.
  const int64_t peak = testing::PeakMemoryOf([&] { tga.LoadFromFile(path); });
  // The file is removed before the skip and the checks, so neither way out leaves it in the
  // temporary folder.
  std::remove(path.c_str());
  if (peak < 0) GTEST_SKIP() << "the peak memory of the process cannot be measured here";
  // The picture needs only 37 * 23 * 3 = 2553 bytes. A loader that read the whole 6 GiB into
  // memory would go far beyond 64 MiB.
  EXPECT_LT(peak, int64_t{64} << 20);
  ExpectSamePixels(*original, tga.Bitmap(), "padded file");
}

TEST(TGA, GreyAndBilevelImagesUseTheFullScale) {
  TTGAFile grey;
  // Grey files carry no colour map, so the loader has to build the 256 entries itself, with index
  // 128 as grey 128.
  ASSERT_EQ(LoadInto(grey, Cat(Header(3, 8, 2, 1, 32), {128, 255})), "");
  EXPECT_EQ(grey.ColorMode(), tga8bit);
  ASSERT_EQ(grey.Bitmap().ColorTable().size(), 256u);
  EXPECT_EQ(grey.Bitmap().ColorTable()[255], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(grey.Bitmap().GetPixelColor(0, 0), RGB(128, 128, 128));

  TTGAFile bilevel;
  // Ten pixels take two bytes, highest bit first. 0xA0 is 1010 0000, so pixel 0 is white and pixel
  // 1 black; 0x40 puts its set bit at pixel 9.
  ASSERT_EQ(LoadInto(bilevel, Cat(Header(3, 1, 10, 1, 32), {0xA0, 0x40})), "");
  EXPECT_EQ(bilevel.Bitmap().PixelFormat(), pf1bit);
  EXPECT_EQ(bilevel.ColorMode(), tga1Bit);
  EXPECT_EQ(bilevel.Bitmap().GetPixelColor(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(bilevel.Bitmap().GetPixelColor(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(bilevel.Bitmap().GetPixelColor(9, 0), RGB(255, 255, 255));

  TTGAFile nibbles;  // 4-bit grey, two pixels per byte, high nibble first, mirrored
  // The stored nibbles are 1, 15, 2 and a filler 0. Mirroring must turn round three pixels and
  // leave out the filler, giving 2, 15, 1. A nibble is scaled by 17, so 2 becomes 34 and 15 would
  // reach 255.
  ASSERT_EQ(LoadInto(nibbles, Cat(Header(3, 4, 3, 1, 48), {0x1F, 0x20})), "");
  EXPECT_EQ(nibbles.Bitmap().PixelFormat(), pf4bit);
  EXPECT_EQ(nibbles.Bitmap().GetPixelColor(0, 0), RGB(34, 34, 34));
  EXPECT_EQ(nibbles.Bitmap().GetPixelColor(2, 0), RGB(17, 17, 17));
}

TEST(TGA, ColourMapsOfEveryEntrySizeAtTheirFirstIndex) {
  struct Case {
    uint8_t entrySize;
    Bytes entry;
  } cases[] = {{15, {0x00, 0x7C}}, {16, {0x00, 0x7C}}, {24, {0, 0, 248}}, {32, {0, 0, 248, 9}}};
  for (const Case& c : cases) {
    // The map holds a single entry whose first index is 250 (bytes 3 and 4), and a three-byte
    // image ID stands before it. The loader must skip the ID and then store the entry at 250, not
    // at 0.
    Bytes file = {3, 1, 1, 250, 0, 1, 0, c.entrySize, 0, 0, 0, 0, 1, 0, 1, 0, 8, 32, 'a', 'b', 'c'};
    // The last byte is the only pixel. Its value 250 picks the entry just stored; all four
    // encodings of that entry mean red 248.
    file = Cat(Cat(file, c.entry), {250});
    TTGAFile tga;
    // The cast makes a failure print the entry size as a number; a uint8_t would be streamed as a
    // character.
    ASSERT_EQ(LoadInto(tga, file), "") << int(c.entrySize);
    EXPECT_EQ(tga.Bitmap().GetPixelColor(0, 0), RGB(248, 0, 0)) << int(c.entrySize);
    EXPECT_EQ(tga.Bitmap().ColorTable()[0], (TPaletteEntry{0, 0, 0, 0}));  // unset: black
  }
}

TEST(TGA, UnsupportedHeadersAreRefused) {
  const std::string error = "Not supported or invalid TGA-File";
  TTGAFile tga;
  // LoadInto gives the error text, or an empty string when the load raised nothing. The four zero
  // bytes supply the 2 x 2 pixels of 8 bits, so the refusal comes from type 4 and not from missing
  // data.
  EXPECT_EQ(LoadInto(tga, Cat(Header(4, 8, 2, 2, 0), Bytes(4))), error);
  EXPECT_EQ(tga.Bitmap().Width(), 0);  // neither resized nor given pixels

  // While this object is in scope an error goes to TRELFileErrorList instead of being raised, so
  // the load below gives an empty string and the list holds the message.
  CollectErrors collect;
  TTGAFile quiet;
  EXPECT_EQ(LoadInto(quiet, Cat(Header(2, 12, 2, 2, 0), Bytes(8))), "");
  ASSERT_EQ(TRELFileErrorList.Count(), 1);
  EXPECT_EQ(TRELFileErrorList[0], error);
}

TEST(TGA, HostileFilesGiveAnErrorAndNoCrash) {
  const std::string error = "Not supported or invalid TGA-File";
  Bytes valid = Save(*Pattern(5, 4, pf8bit));
  // Every proper prefix is tried, from the empty file to one byte short. The cuts fall in the
  // header, the image ID, the map (from byte 62) and the pixels (from byte 830).
  for (size_t n = 0; n < valid.size(); ++n) {
    TTGAFile tga;
    EXPECT_EQ(LoadInto(tga, Bytes(valid.begin(), valid.begin() + static_cast<long>(n))), error)
        << "cut at " << n;
  }
  // A run of four pixels fills one row and a raw packet of four the other, 35 bytes with the
  // header. Cuts therefore also fall between a packet's count byte and its data, and inside a
  // pixel.
  Bytes rle =
      Cat(Header(10, 24, 4, 2, 0), {0x83, 1, 2, 3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3});
  for (size_t n = 0; n < rle.size(); ++n) {
    TTGAFile tga;
    EXPECT_EQ(LoadInto(tga, Bytes(rle.begin(), rle.begin() + static_cast<long>(n))), error)
        << "cut at " << n;
  }
  // First index 200 plus 100 entries would reach index 299, beyond a palette of 256. The size case
  // must report the pixel limit, as 65535 * 65535 is over four thousand million. In the last case
  // 0xFF announces 128 pixels for a picture of two; the surplus is dropped without an error.
  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  } cases[] = {
      {"palette index 256 and above",
       {0, 1, 1, 200, 0, 100, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0},
       error},
      {"colour-map entries of 8 bits",
       {0, 1, 1, 0, 0, 1, 0, 8, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0},
       error},
      {"image type 0", Header(0, 24, 1, 1, 0), error},
      {"absurd size", Header(2, 24, 65535, 65535, 0),
       "Image of 65535 x 65535 pixels exceeds the limit of 268435456 pixels"},
      {"runs past the row at the last row", Cat(Header(10, 8, 2, 1, 0), {0xFF, 7}), ""},
  };
  for (const Case& c : cases) {
    TTGAFile tga;
    Bytes file = c.file;
    // With eight more bytes the 8-bit map entry and the type 0 pixel are really there, so those
    // two cases cannot fail merely because the data ran out.
    file.resize(file.size() + 8, 0);
    EXPECT_EQ(LoadInto(tga, file), c.error) << c.name;
  }
}

TEST(TGA, RandomCorruptionsNeverCrash) {
  Bytes rle =
      Cat(Header(10, 24, 4, 2, 0), {0x83, 1, 2, 3, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3});
  // Type 9 is run-length coded and colour-mapped, yet Header writes no map, so this starting file
  // is inconsistent even before a byte is changed.
  Bytes rle16 = Cat(Header(9, 16, 3, 2, 16), {0x82, 1, 2, 0x02, 1, 2, 3, 4, 5, 6});
  Bytes bits = Cat(Header(11, 1, 12, 2, 32), {0x81, 0xAA, 0x01, 1, 2});
  // The starting files cover stored and run-length data, mapped and true colour, and 1, 8, 16 and
  // 24 bits, so that changed bytes reach different decoding paths.
  MutateAndLoad<TTGAFile>(
      {Save(*Pattern(6, 4, pf8bit)), Save(*Pattern(6, 4, pf24bit)), rle, rle16, bits}, 4000);
  TTGAFile empty;
  EXPECT_EQ(LoadInto(empty, Header(2, 24, 0, 5, 0)), "");  // zero width: an empty bitmap
  EXPECT_EQ(empty.Bitmap().Height(), 5);
}

TEST(TGA, WideRowsLoad) {
  // Rows wider than 21846 pixels do not fit a line buffer of 65539 bytes.
  const uint16_t w = 30000;
  Bytes file = Cat(Header(10, 24, w, 1, 32), {});
  // A packet covers at most 128 pixels: 30000 / 128 gives 234 full runs, or 29952 pixels.
  for (int i = 0; i < w / 128; ++i) file = Cat(file, {0xFF, 1, 2, 3});
  // The remaining 48 pixels need the count byte 0x80 + 47 = 0xAF. The width must not be a multiple
  // of 128, or this byte would become 0x7F and start a raw packet.
  file = Cat(file, {static_cast<uint8_t>(0x80 + w % 128 - 1), 4, 5, 6});
  TTGAFile tga;
  ASSERT_EQ(LoadInto(tga, file), "");
  EXPECT_EQ(tga.Bitmap().GetPixelColor(0, 0), RGB(3, 2, 1));
  EXPECT_EQ(tga.Bitmap().GetPixelColor(w - 1, 0), RGB(6, 5, 4));
}

TEST(TGA, LoadBitmapAndRegistration) {
  TTGAFile tga;
  // The try block below would pass silently if nothing were thrown, so the throw itself is checked
  // first.
  EXPECT_THROW(tga.LoadBitmap("/nonexistent.bmp"), EGraphicFormat);
  try {
    tga.LoadBitmap("/nonexistent.bmp");
  } catch (const EGraphicFormat& e) {
    EXPECT_EQ(e.Message(), "Invalid bitmapfile (TGA)");
  }
  const TFileFormat* format = TPicture::FindFormat("tga");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "TGA-Format");
  auto original = Pattern(6, 3, pf8bit);
  Bytes bytes = Save(*original);
  std::unique_ptr<TGraphic> graphic = format->Create();
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end of the stream; without this step the load would start
  // behind the data.
  stream.SetPosition(0);
  graphic->LoadFromStream(stream);
  // The format creates its object as a TGraphic. Casting to a reference throws if that object is
  // not a TBitmap, so a wrong class fails the test.
  ExpectSamePixels(*original, dynamic_cast<TBitmap&>(*graphic), "registered class");
}

// ---- ImageMagick, as an independent reader and writer

// With alpha asked for, 32-bit and grey-with-alpha pixels keep it (straight, in the fourth
// byte) in every layout; 24-bit files stay 24-bit.
TEST(TGA, AlphaLoadsWhenAsked) {
  TScopedLoadAlpha alphaOn;
  // Mirroring must move whole four-byte pixels, and a run must repeat its alpha with the colour:
  // 0x81 gives 1, 2, 3, 99 twice. The cases with descriptor 48 or 32 declare no alpha bits in the
  // low four bits, and their alpha is still kept.
  struct Case {
    const char* name;
    Bytes file;
    Bytes rows;  // B, G, R, A from the top
  } cases[] = {
      {"32-bit bottom-up",
       Cat(Header(2, 32, 2, 2, 8), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}),
       {9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"32-bit top-down mirrored",
       Cat(Header(2, 32, 2, 1, 48), {1, 2, 3, 4, 5, 6, 7, 8}),
       {5, 6, 7, 8, 1, 2, 3, 4}},
      {"32-bit run and raw packets",
       Cat(Header(10, 32, 3, 1, 40), {0x81, 1, 2, 3, 99, 0x00, 4, 5, 6, 0}),
       {1, 2, 3, 99, 1, 2, 3, 99, 4, 5, 6, 0}},
      {"16-bit grey with alpha",
       Cat(Header(3, 16, 2, 1, 32), {200, 0, 17, 255}),
       {200, 200, 200, 0, 17, 17, 17, 255}},
      {"16-bit grey run",
       Cat(Header(11, 16, 2, 1, 32), {0x81, 90, 128}),
       {90, 90, 90, 128, 90, 90, 90, 128}},
  };
  for (const Case& c : cases) {
    TTGAFile tga;
    ASSERT_EQ(LoadInto(tga, c.file), "") << c.name;
    const TBitmap& b = tga.Bitmap();
    // This must hold before the rows are copied, because the copy below takes four bytes per
    // pixel.
    ASSERT_EQ(b.PixelFormat(), pf32bit) << c.name;
    EXPECT_EQ(b.AlphaFormat(), afDefined) << c.name;
    Bytes rows;
    for (int32_t y = 0; y < b.Height(); ++y)
      rows.insert(rows.end(), b.ScanLine(y), b.ScanLine(y) + 4 * b.Width());
    EXPECT_EQ(rows, c.rows) << c.name;
  }
  TTGAFile rgb;
  ASSERT_EQ(LoadInto(rgb, Cat(Header(2, 24, 1, 1, 32), {1, 2, 3})), "");
  EXPECT_EQ(rgb.Bitmap().PixelFormat(), pf24bit);
}

// A bitmap with alpha is saved as 32 bits with eight alpha bits, straight.
TEST(TGA, AlphaIsSavedAs32Bits) {
  auto original = TransparentPattern(5, 3);
  Bytes file = Save(*original);
  EXPECT_EQ(file[16], 32);
  // 32 stands for top-down rows, 8 for the number of alpha bits.
  EXPECT_EQ(file[17], 32 | 8);
  TScopedLoadAlpha alphaOn;
  TTGAFile tga;
  ASSERT_EQ(LoadInto(tga, file), "");
  ExpectSameAlphaPixels(*original, tga.Bitmap(), "reloaded");
  TBitmap premultiplied;
  premultiplied.Assign(*original);
  PremultiplyAlpha(premultiplied);
  // The save has to come before the bitmap is turned back, since it tests that the writer itself
  // undoes the premultiplication.
  ASSERT_EQ(LoadInto(tga, Save(premultiplied)), "");
  // Eight-bit premultiplying loses precision: colour 100 at alpha 10 becomes 4 and comes back as
  // 102. The expected pixels therefore take the same way there and back, instead of being those of
  // the original.
  UnpremultiplyAlpha(premultiplied);
  ExpectSameAlphaPixels(premultiplied, tga.Bitmap(), "premultiplied, saved straight");
}

TEST(TGAMagick, AlphaSurvivesBothWays) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  auto original = TransparentPattern(11, 6);
  std::string path = TempPath("alpha_out.tga");
  TTGAFile out;
  out.AssignBitmap(*original);
  out.SaveToFile(path);
  auto seen = MagickPixelsWithAlpha(path);
  ASSERT_NE(seen, nullptr);
  ExpectSameAlphaPixels(*original, *seen, "ImageMagick reading trel's file");
  // Switched on only here, as the first half of the test saves and does not load with TTGAFile.
  TScopedLoadAlpha alphaOn;
  for (const char* options : {"", "-compress RLE", "-orient TopLeft -compress RLE"}) {
    std::string in = TempPath("alpha_in.tga");
    std::string command =
        "convert -size 40x7 gradient:'#F03010'-'#1040E0' \\( -size 40x7 gradient:white-none \\) "
        "-compose copy_opacity -composite -depth 8 " +
        std::string(options) + " '" + in + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The expected pixels are read back from the TGA file and not computed from the gradient, so
    // both readers are judged on the same bytes.
    auto expected = MagickPixelsWithAlpha(in);
    ASSERT_NE(expected, nullptr);
    TTGAFile tga;
    tga.LoadFromFile(in);
    ExpectSameAlphaPixels(*expected, tga.Bitmap(), options);
  }
}

TEST(TGAMagick, FilesTrelWritesReadBackWithTheSamePixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  // These are the two depths that pictures without alpha come back with in the round-trip test.
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    auto original = Pattern(11, 6, format);
    std::string path = TempPath("out" + std::to_string(format) + ".tga");
    TTGAFile tga;
    tga.AssignBitmap(*original);
    tga.SaveToFile(path);
    auto seen = MagickPixels(path);
    ASSERT_NE(seen, nullptr);
    ExpectSamePixels(*original, *seen, "ImageMagick reading format " + std::to_string(format));
  }
}

TEST(TGAMagick, FilesMagickWritesLoadWithItsPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  const char* variants[] = {"",
                            "-compress RLE",
                            "-orient TopLeft",
                            "-orient TopLeft -compress RLE",
                            "-type Palette",
                            "-type Palette -compress RLE",
                            "-type Grayscale",
                            "-type Grayscale -compress RLE",
                            "-alpha on -channel A -evaluate set 50% +channel",
                            "-alpha on -channel A -evaluate set 50% +channel -compress RLE"};
  // No alpha is asked for here, so the half-transparent variants are compared by colour alone.
  for (const char* options : variants) {
    std::string path = TempPath("in.tga");
    // The 150 pixels of a row exceed the 128 a packet can hold, so long runs must be split. The
    // gradient changes from top to bottom and the rectangle leaves 3 columns on its left but 29 on
    // its right, so a picture flipped either way would differ.
    std::string command =
        "convert -size 150x7 gradient:'#F03010'-'#1040E0' -fill '#30C060' "
        "-draw 'rectangle 3,2 120,4' " +
        std::string(options) + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto expected = MagickPixels(path);
    ASSERT_NE(expected, nullptr);
    TTGAFile tga;
    tga.LoadFromFile(path);
    ExpectSamePixels(*expected, tga.Bitmap(), options);
  }
}

// Suites of other projects hold run-length packets that run on into the next row, 15-bit
// pixels and 16-bit grey with alpha. 5-bit channels are widened by 8 here and by 255/31
// in ImageMagick, a difference of up to 7. ImageMagick misreads 16-bit grey: those files
// are compared with the PNG their suite ships.
TEST(TGAMagick, SuiteFilesLoadAsImageMagickShowsThem) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  const std::filesystem::path external = testing::ExternalCorpus();
  if (external.empty()) GTEST_SKIP() << "the test corpus is absent";
  // The tolerance is the largest difference allowed per channel. A full 5-bit channel is 31 * 8 =
  // 248 here and 255 in ImageMagick, hence the 7.
  struct Case {
    const char* path;
    const char* reference;  // the file itself when null
    int tolerance;
  } cases[] = {
      {"imagers/tests/images/tga/testsuite/top_left.tga", nullptr, 0},
      {"imagers/tests/images/tga/testsuite/top_right.tga", nullptr, 0},
      {"imagers/tests/images/tga/testsuite/bottom_left.tga", nullptr, 0},
      {"imagers/tests/images/tga/testsuite/bottom_right.tga", nullptr, 0},
      {"pillow/Tests/images/cross_scan_line.tga", nullptr, 0},
      {"tgasuite/tombexcavator/rgb15.tga", nullptr, 7},
      {"tgasuite/tombexcavator/rgb15rle.tga", nullptr, 7},
      {"tgasuite/tombexcavator/rgb16rle.tga", nullptr, 7},
      {"tgasuite/ftrvxmtrx/monochrome16_top_left.tga",
       "tgasuite/ftrvxmtrx/monochrome16_top_left.png", 0},
      {"tgasuite/ftrvxmtrx/monochrome16_top_left_rle.tga",
       "tgasuite/ftrvxmtrx/monochrome16_top_left_rle.png", 0},
      {"kimageformats/autotests/read/tga/bwa.tga", "kimageformats/autotests/read/tga/bwa.png", 0},
      {"pillow/Tests/images/tga/common/200x32_la_bl_rle.tga",
       "pillow/Tests/images/tga/common/200x32_la.png", 0},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = external / c.path;
    auto expected = testing::MagickPixelsOfCopy(c.reference ? external / c.reference : file);
    ASSERT_NE(expected, nullptr) << file;
    TTGAFile tga;
    tga.LoadFromFile(file.string());
    ExpectSamePixels(*expected, tga.Bitmap(), file.string(), c.tolerance);
  }
  TTGAFile truncated;
  // A file that ends too early must raise the error and not pass as a partly filled picture.
  EXPECT_THROW(truncated.LoadFromFile(
                   (external / "pillow/Tests/images/cross_scan_line_truncated.tga").string()),
               EGraphicFormat);
}

}  // namespace
}  // namespace trel
