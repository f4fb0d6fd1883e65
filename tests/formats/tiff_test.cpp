// TIFF codec: the writer's exact layout, reader variants built byte by byte, error
// texts, hostile files, and cross-checks with the libtiff tools and ImageMagick.
#include <trel/formats/trel_tiff.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/PNGZLIB.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_tiff_lzw.h>
#include <trel/platform/picture.h>
#include "support/codec_fixtures.h"
#include "support/tiff_builder.h"

namespace trel {
namespace {

using testing::Bytes;
using testing::CollectErrors;
using testing::ExpectSamePixels;
using testing::HaveTool;
using testing::Image;
using testing::LoadInto;
using testing::MagickPixels;
using testing::MutateAndLoad;
using testing::Pattern;
using testing::SaveWith;
using testing::TempPath;
using testing::TiffBuilder;
using testing::WriteFile;

// Each call makes a TTIFFFile of its own, so the file is written with the default settings and
// nothing left from an earlier save. Tests that need another compression, or two saves from one
// object, call SaveWith with their own object instead.
Bytes Save(const TBitmap& bitmap) {
  TTIFFFile file;
  return SaveWith(file, bitmap);
}

// Low byte first, whatever the byte order of the machine. The index is not checked, so at + 1 must
// lie inside the vector; callers pass offsets that the writer's layout guarantees.
uint16_t U16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
// Built from two U16 halves, low half first. The high half is widened to uint32_t before the
// shift, because a uint16_t would be promoted to int and a value from 0x8000 up would not fit
// after 16 places.
uint32_t U32(const Bytes& b, size_t at) {
  return U16(b, at) | uint32_t{U16(b, at + 2)} << 16;
}

// The value of a tag in a file trel wrote (Intel order, count 1 values).
uint32_t TagValue(const Bytes& file, uint16_t tag) {
  // Bytes 4 to 7 of the header hold the offset of the first directory. It starts with a 16-bit
  // entry count, which bounds the loop below.
  uint32_t ifd = U32(file, 4);
  for (uint32_t i = 0; i < U16(file, ifd); ++i) {
    // A directory entry takes 12 bytes: tag, type, count and a 4-byte value field. With the
    // directory at 50, entry 0 lies at 52 and entry 1 at 64.
    size_t at = ifd + 2 + 12 * i;
    // Type 3 is SHORT and fills just the first two bytes of the value field, hence the 16-bit
    // read. A list too long for the field has an offset there: the colour map of 768 SHORTs gives
    // the low half of its offset, which is right as long as that offset is below 65536.
    if (U16(file, at) == tag) return U16(file, at + 2) == 3 ? U16(file, at + 8) : U32(file, at + 8);
  }
  // No tag of that number. The value is far from what the tests expect of a tag, so a missing
  // entry shows up as a failed comparison.
  return 0xFFFFFFFF;
}

// ---- The writer

TEST(TIFFWriter, TwoPixelRGBFileIsLaidOutExactly) {
  TBitmap b;
  // Bitmap rows hold blue, green, red and are padded to a multiple of 4 bytes: 2 pixels take 6
  // bytes and two zeros follow. As RGB the pixels are (1, 2, 3) and (4, 5, 6), the order the file
  // must have at offset 44, without the padding.
  b.Adopt(2, 1, pf24bit, HPALETTE(), Bytes{3, 2, 1, 6, 5, 4, 0, 0});
  Bytes f = Save(b);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'I', 'I', 42, 0}));
  // The directory comes after the data: 8 bytes of header, 16 for two resolutions, 6 for the bits
  // per sample, 14 for the text and 6 for the pixels make 50.
  EXPECT_EQ(U32(f, 4), 50u);
  // Each resolution is a RATIONAL, numerator then denominator: 877 / 10 is 87.7, per inch by the
  // unit 2 in tag 296. The horizontal one starts at 8, the vertical one at 16.
  EXPECT_EQ(U32(f, 8), 877u);
  EXPECT_EQ(U32(f, 12), 10u);
  EXPECT_EQ(U32(f, 16), 877u);
  // Three SHORTs need 6 bytes and do not fit the 4-byte value field, so tag 258 holds the offset
  // 24 of this list.
  EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 30), (Bytes{8, 0, 8, 0, 8, 0}));
  // The text with its terminator, then a pad byte.
  EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 44), std::string("KORVAL-WORKS\0\0", 14));
  EXPECT_EQ(Bytes(f.begin() + 44, f.begin() + 50), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(U16(f, 50), 16);
  // 50 bytes of data, the 2-byte entry count, 16 entries of 12 bytes and the 4-byte offset of the
  // next directory: 248 in all. A stray byte anywhere would change the sum.
  ASSERT_EQ(f.size(), 50u + 2 + 16 * 12 + 4);
  // The filled template, entry by entry.
  const uint32_t expected[16][4] = {
      {254, 4, 1, 0}, {256, 3, 1, 2}, {257, 3, 1, 1},   {258, 3, 3, 24},
      {259, 3, 1, 1}, {262, 3, 1, 2}, {273, 4, 1, 44},  {277, 3, 1, 3},
      {278, 4, 1, 1}, {279, 4, 1, 6}, {282, 5, 1, 8},   {283, 5, 1, 16},
      {284, 3, 1, 1}, {296, 3, 1, 2}, {305, 2, 13, 30}, {338, 3, 0, 0}};
  // The columns are tag, type, count and value or offset. The tags ascend, as TIFF demands of a
  // directory, so a new entry must go in at its sorted place and moves the ones after it.
  for (int i = 0; i < 16; ++i) {
    size_t at = 52 + 12 * i;
    EXPECT_EQ(U16(f, at), expected[i][0]);
    EXPECT_EQ(U16(f, at + 2), expected[i][1]);
    EXPECT_EQ(U32(f, at + 4), expected[i][2]);
    // Reading 32 bits for SHORT values too checks that the two unused bytes of the field are zero.
    EXPECT_EQ(U32(f, at + 8), expected[i][3]) << "tag " << expected[i][0];
  }
  // An offset of 0 ends the chain of directories: the file holds one image.
  EXPECT_EQ(U32(f, f.size() - 4), 0u);
}

TEST(TIFFWriter, PaletteImagesCarryTheirColourMap) {
  auto b = Pattern(5, 3, pf8bit);
  Bytes f = Save(*b);
  // The map takes the place where the RGB file has its pixels. Its 3 x 256 SHORTs fill 1536 bytes,
  // so the pixels start at 44 + 1536 = 1580.
  EXPECT_EQ(TagValue(f, 320), 44u);
  EXPECT_EQ(TagValue(f, 273), 1580u);
  EXPECT_EQ(TagValue(f, 262), 3u);
  // The 5 x 3 pixels are stored without row padding, 15 bytes, and the directory follows them
  // directly at 1595.
  EXPECT_EQ(U32(f, 4), 1580u + 15);
  EXPECT_EQ(U16(f, U32(f, 4)), 15);
  // An 8-bit level v is stored as v * 257, which puts it in both bytes, so that 255 becomes 65535.
  // All reds come first, then the greens from byte 512 and the blues from byte 1024; entry 1 lies
  // two bytes into its part.
  EXPECT_EQ(U16(f, 44), 3 * 257);              // red of entry 0
  EXPECT_EQ(U16(f, 44 + 512), 255 * 257);      // green of entry 0
  EXPECT_EQ(U16(f, 44 + 1024 + 2), 13 * 257);  // blue of entry 1
}

TEST(TIFFWriter, BilevelImagesKeepEveryColumn) {
  auto b = Pattern(13, 2, pf1bit);
  // This object is kept for a second save at the end of the test, so that a photometric value left
  // over from the bilevel picture would be noticed.
  TTIFFFile file;
  Bytes f = SaveWith(file, *b);
  EXPECT_EQ(TagValue(f, 256), 13u);
  EXPECT_EQ(TagValue(f, 262), 0u);
  // 13 pixels of one bit round up to 2 bytes, times 2 rows. Rounding down would leave 1 byte per
  // row and lose the last five columns.
  EXPECT_EQ(TagValue(f, 279), 4u);  // two bytes per row
  TTIFFFile back;
  ASSERT_EQ(LoadInto(back, f), "");
  ExpectSamePixels(*b, back.Bitmap(), "13 pixels wide");
  // The same object then saves an 8-bit bitmap with photometric 3.
  Bytes g = SaveWith(file, *Pattern(4, 4, pf8bit));
  EXPECT_EQ(TagValue(g, 262), 3u);
}

TEST(TIFFWriter, RoundTripsEveryFormat) {
  struct Case {
    TPixelFormat format;
    int32_t w;
    // The format after loading. The 15, 16 and 32 bit and device bitmaps come back as pf24bit,
    // while 1, 4, 8 and 24 bits keep their format. Widths such as 13, 7 and 9 leave a partly
    // filled byte or padding at the end of a row.
    TPixelFormat loaded;
  } cases[] = {{pf1bit, 13, pf1bit},  {pf4bit, 7, pf4bit},    {pf8bit, 9, pf8bit},
               {pf24bit, 5, pf24bit}, {pf15bit, 4, pf24bit},  {pf16bit, 4, pf24bit},
               {pf32bit, 3, pf24bit}, {pfDevice, 6, pf24bit}, {pf1bit, 16, pf1bit}};
  for (const Case& c : cases) {
    auto original = Pattern(c.w, 3, c.format);
    TTIFFFile file;
    ASSERT_EQ(LoadInto(file, Save(*original)), "");
    EXPECT_EQ(file.Bitmap().PixelFormat(), c.loaded);
    ExpectSamePixels(*original, file.Bitmap(), "format " + std::to_string(c.format));
  }
}

// AssignBitmap copies: later changes of the caller's bitmap are not saved, and the copy
// is written as SaveBitmap writes the bitmap straight from its rows.
TEST(TIFFWriter, AssignedBitmapIsACopyWrittenAsTheBitmapItself) {
  auto picture = Pattern(6, 4, pf24bit);
  TTIFFFile file;
  file.AssignBitmap(*picture);
  TMemoryStream direct;
  TTIFFFile().SaveBitmap(*picture, direct);
  // The change falls between AssignBitmap and SaveToStream, and after the direct save. Had the
  // file kept a reference to the caller's pixels, the red pixel would be in its output but not in
  // the other.
  picture->SetPixelColor(0, 0, clRed);
  TMemoryStream saved;
  file.SaveToStream(saved);
  EXPECT_EQ(saved.Bytes(), direct.Bytes());
}

TEST(TIFFWriter, SavingALoadedCMYKFileWritesRGB) {
  TTIFFFile file;
  // As used throughout this file, the arguments of Image are Motorola order or not, width, height,
  // samples per pixel, bits per sample, photometric value and the strip data. Photometric 5 is
  // CMYK: the first pixel has no ink, the second has full cyan.
  ASSERT_EQ(LoadInto(file, Image(false, 2, 1, 4, 8, 5, {0, 0, 0, 0, 255, 0, 0, 0}).Finish()), "");
  TMemoryStream stream;
  file.SaveToStream(stream);  // no AssignBitmap in between
  TTIFFFile back;
  ASSERT_EQ(LoadInto(back, stream.Bytes()), "");
  ExpectSamePixels(file.Bitmap(), back.Bitmap(), "CMYK saved again");
  // Full cyan takes away all the red. The loaded bitmap holds RGB, so a save that still wrote the
  // four samples or the photometric value 5 of the source would not give this colour back.
  EXPECT_EQ(back.Bitmap().GetPixelColor(1, 0), RGB(0, 255, 255));
}

TEST(TIFFWriter, EmptyBitmapIsRefused) {
  TBitmap empty;
  EXPECT_THROW(Save(empty), EInvalidGraphic);
}

// ---- The reader

TEST(TIFFReader, MotorolaAndIntelTwinsLoadAlike) {
  Bytes pixels = {0, 1, 2, 3, 255, 254};
  std::vector<uint32_t> map(768);
  // The colours sit in the high bytes; the low byte 0x11 shows up any reader that takes the wrong
  // half in one of the two byte orders. As 256 * 37 is a multiple of 256, the three parts of the
  // map repeat each other.
  for (int i = 0; i < 768; ++i) map[i] = static_cast<uint32_t>((i * 37 % 256) << 8 | 0x11);
  TTIFFFile intel, motorola;
  for (auto [big, file] : {std::pair{false, &intel}, std::pair{true, &motorola}}) {
    TiffBuilder t = Image(big, 3, 2, 1, 8, 3, pixels);
    t.Tag(320, 3, map);
    ASSERT_EQ(LoadInto(*file, t.Finish()), "");
  }
  EXPECT_TRUE(motorola.BigEndian());
  ExpectSamePixels(intel.Bitmap(), motorola.Bitmap(), "twins");
  // Entry 1 is red from map[1], green from map[257] and blue from map[513]. All three come to 37,
  // as 293 and 549 are 37 modulo 256.
  EXPECT_EQ(intel.Bitmap().ColorTable()[1],
            (TPaletteEntry{37, uint8_t(293 % 256), uint8_t(549 % 256), 0}));
  // Column 2 of row 1 is the last of the six bytes.
  EXPECT_EQ(intel.Bitmap().ScanLine(1)[2], 254);
}

TEST(TIFFReader, GreyPalettesAndMissingBitsPerSample) {
  struct Case {
    const char* name;
    uint32_t bps, photometric;
    // Only the two ends of the table are compared, so the same check serves the tables of all
    // depths. Photometric 0 means that zero is white, 1 that zero is black.
    TPaletteEntry first, last;
  } cases[] = {
      {"8-bit black is zero", 8, 1, {0, 0, 0, 0}, {255, 255, 255, 0}},
      {"8-bit white is zero", 8, 0, {255, 255, 255, 0}, {0, 0, 0, 0}},
      {"4-bit black is zero", 4, 1, {0, 0, 0, 0}, {255, 255, 255, 0}},
      {"4-bit white is zero", 4, 0, {255, 255, 255, 0}, {0, 0, 0, 0}},
      {"2-bit black is zero", 2, 1, {0, 0, 0, 0}, {255, 255, 255, 0}},
      {"1-bit white is zero", 1, 0, {255, 255, 255, 0}, {0, 0, 0, 0}},
      {"1-bit black is zero", 1, 1, {0, 0, 0, 0}, {255, 255, 255, 0}},
  };
  for (const Case& c : cases) {
    TTIFFFile file;
    // Two bytes hold two pixels even at 8 bits. At the smaller depths one byte is enough and the
    // second is surplus.
    ASSERT_EQ(LoadInto(file, Image(false, 2, 1, 1, c.bps, c.photometric, {0x12, 0x34}).Finish()),
              "")
        << c.name;
    const auto& table = file.Bitmap().ColorTable();
    EXPECT_EQ(table.front(), c.first) << c.name;
    EXPECT_EQ(table.back(), c.last) << c.name;
  }
  TiffBuilder t(false);
  // Without tag 258 a sample has one bit, the TIFF default, so 0xF0 is four set and four clear
  // pixels. As photometric 1 makes zero black, pixel 0 is white and pixel 7 black.
  t.Tag(256, 3, {8}).Tag(257, 3, {1}).Tag(259, 3, {1}).Tag(262, 3, {1}).Strips({{0xF0}});
  TTIFFFile bilevel;
  ASSERT_EQ(LoadInto(bilevel, t.Finish()), "");
  EXPECT_EQ(bilevel.Bitmap().PixelFormat(), pf1bit);
  EXPECT_EQ(bilevel.Bitmap().GetPixelColor(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(bilevel.Bitmap().GetPixelColor(7, 0), RGB(0, 0, 0));
}

TEST(TIFFReader, LayoutsOfEverySupportedKind) {
  struct Case {
    // Integer depths scale to 0..255. 3-bit grey: 0x1D, 0x80 holds the bits 000 111 011, the
    // samples 0, 7 and 3, and 3 * 255 / 7 gives 109. 5-bit RGB: 0xF8, 0x3E holds 31, 0 and 31.
    // Signed samples are offset first, so the byte 0x80, which is -128, becomes 0, and 0 becomes
    // 128.
    const char* name;
    // Predictor 2 adds each sample to the same sample of the pixel before, modulo its size: red
    // runs 10, 11, then 11 + 255 = 10. Predictor 3 sums bytes across the row, and the row holds
    // the top bytes of all samples first: 3E 02 40 80 sums to 3E 40 80 00, which gives 0x3E800000,
    // or 0.25, and 0x40000000, or 2, clamped to white.
    Bytes file;
    // The top left and bottom right pixels. In the pictures of one pixel both are the same one.
    TColor first, last;
    // The bitmap format the reader chooses: grey of any depth listed here becomes pf8bit and
    // colour pf24bit. Three samples with a tag 338 that claims an extra one give pf32bit, whereas
    // four samples without that tag stay at pf24bit.
    TPixelFormat format;
  } cases[] = {
      {"RGB", Image(false, 2, 1, 3, 8, 2, {10, 20, 30, 40, 50, 60}).Finish(), RGB(10, 20, 30),
       RGB(40, 50, 60), pf24bit},
      {"RGB Motorola", Image(true, 2, 1, 3, 8, 2, {10, 20, 30, 40, 50, 60}).Finish(),
       RGB(10, 20, 30), RGB(40, 50, 60), pf24bit},
      {"four-sample RGB", Image(false, 2, 1, 4, 8, 2, {10, 20, 30, 99, 40, 50, 60, 99}).Finish(),
       RGB(10, 20, 30), RGB(40, 50, 60), pf24bit},
      {"RGB with an extra sample claimed",
       Image(false, 2, 1, 3, 8, 2, {10, 20, 30, 40, 50, 60}).Tag(338, 3, {2}).Finish(),
       RGB(10, 20, 30), RGB(40, 50, 60), pf32bit},
      {"16-bit RGB Intel",
       Image(false, 1, 1, 3, 16, 2, {0x00, 0x10, 0xFF, 0x20, 0x01, 0x30}).Finish(),
       RGB(0x10, 0x20, 0x30), RGB(0x10, 0x20, 0x30), pf24bit},
      {"16-bit RGB Motorola",
       Image(true, 1, 1, 3, 16, 2, {0x10, 0x00, 0x20, 0xFF, 0x30, 0x01}).Finish(),
       RGB(0x10, 0x20, 0x30), RGB(0x10, 0x20, 0x30), pf24bit},
      {"16-bit grey", Image(false, 2, 1, 1, 16, 1, {0xFF, 0x80, 0x00, 0x40}).Finish(),
       RGB(0x80, 0x80, 0x80), RGB(0x40, 0x40, 0x40), pf8bit},
      {"CMYK", Image(false, 2, 1, 4, 8, 5, {0, 0, 0, 0, 0, 255, 0, 0}).Finish(), RGB(255, 255, 255),
       RGB(255, 0, 255), pf24bit},
      // L* 20 and 80 in sRGB, with its transfer curve.
      {"CIELab", Image(false, 2, 1, 3, 8, 8, {51, 0, 0, 204, 0, 0}).Finish(), RGB(48, 48, 48),
       RGB(198, 198, 198), pf24bit},
      {"CIELab with alpha",
       Image(false, 2, 1, 4, 8, 8, {51, 0, 0, 9, 128, 0, 0, 9}).Tag(338, 3, {2}).Finish(),
       RGB(48, 48, 48), RGB(119, 119, 119), pf24bit},
      {"16-bit CIELab", Image(false, 1, 1, 3, 16, 8, {0xCC, 0xCC, 0, 0, 0, 0}).Finish(),
       RGB(198, 198, 198), RGB(198, 198, 198), pf24bit},
      {"CMYK with alpha", Image(false, 1, 1, 5, 8, 5, {0, 255, 0, 0, 7}).Tag(338, 3, {2}).Finish(),
       RGB(255, 0, 255), RGB(255, 0, 255), pf24bit},
      {"grey with alpha", Image(false, 2, 1, 2, 8, 1, {10, 1, 200, 2}).Finish(), RGB(10, 10, 10),
       RGB(200, 200, 200), pf8bit},
      {"compression tag absent",
       [] {
         // Tag 259 is left out; the TIFF default is 1, uncompressed, so the byte 77 is the grey
         // level itself.
         TiffBuilder t(false);
         t.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8}).Tag(262, 3, {1});
         return t.Strips({{77}}).Finish();
       }(),
       RGB(77, 77, 77), RGB(77, 77, 77), pf8bit},
      {"YCbCr",
       Image(false, 2, 1, 3, 8, 6, {255, 128, 128, 76, 85, 255}).Tag(530, 3, {1, 1}).Finish(),
       RGB(255, 255, 255), RGB(254, 0, 0), pf24bit},
      {"predictor RGB",
       Image(false, 3, 1, 3, 8, 2, {10, 20, 30, 1, 1, 1, 255, 0, 2}).Tag(317, 3, {2}).Finish(),
       RGB(10, 20, 30), RGB(10, 21, 33), pf24bit},
      // Other depths scaled to the full range, signed values offset to unsigned.
      {"3-bit grey", Image(false, 3, 1, 1, 3, 1, {0x1D, 0x80}).Finish(), RGB(0, 0, 0),
       RGB(109, 109, 109), pf8bit},
      {"3-bit grey with alpha in planes",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {3}).Tag(257, 3, {1}).Tag(258, 3, {3, 3}).Tag(262, 3, {1});
         // Tag 284 with 2 stores each sample in a plane of its own, so the one row needs two
         // strips: the grey samples, then the alpha samples. Each plane packs its 3-bit samples by
         // itself, 9 bits in 2 bytes. The alpha plane is all ones and must not affect the grey.
         t.Tag(277, 3, {2}).Tag(278, 3, {1}).Tag(284, 3, {2}).Tag(338, 3, {2});
         return t.Strips({{0x1D, 0x80}, {0xFF, 0xFF}}).Finish();
       }(),
       RGB(0, 0, 0), RGB(109, 109, 109), pf8bit},
      {"12-bit grey Motorola", Image(true, 2, 1, 1, 12, 1, {0xFF, 0xF8, 0x00}).Finish(),
       RGB(255, 255, 255), RGB(128, 128, 128), pf8bit},
      {"24-bit grey", Image(false, 2, 1, 1, 24, 1, {0xFF, 0xFF, 0xFF, 0, 0, 0x80}).Finish(),
       RGB(255, 255, 255), RGB(128, 128, 128), pf8bit},
      {"32-bit signed grey",
       Image(false, 2, 1, 1, 32, 1, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}).Tag(339, 3, {2}).Finish(),
       RGB(0, 0, 0), RGB(255, 255, 255), pf8bit},
      {"8-bit signed grey", Image(false, 2, 1, 1, 8, 1, {0x80, 0}).Tag(339, 3, {2}).Finish(),
       RGB(0, 0, 0), RGB(128, 128, 128), pf8bit},
      {"5-bit RGB", Image(false, 1, 1, 3, 5, 2, {0xF8, 0x3E}).Finish(), RGB(255, 0, 255),
       RGB(255, 0, 255), pf24bit},
      {"float grey clamped to 0..1",
       Image(false, 2, 1, 1, 32, 1, {0, 0, 0x80, 0x3E, 0, 0, 0, 0x40}).Tag(339, 3, {3}).Finish(),
       RGB(64, 64, 64), RGB(255, 255, 255), pf8bit},
      {"half-float grey", Image(false, 2, 1, 1, 16, 1, {0, 0x38, 0, 0xBC}).Tag(339, 3, {3}).Finish(),
       RGB(128, 128, 128), RGB(0, 0, 0), pf8bit},
      {"24-bit float grey", Image(false, 2, 1, 1, 24, 1, {0, 0, 0x3F, 0, 0, 0x3E}).Tag(339, 3, {3}).Finish(),
       RGB(255, 255, 255), RGB(128, 128, 128), pf8bit},
      {"double grey Motorola",
       Image(true, 1, 1, 1, 64, 1, {0x3F, 0xD0, 0, 0, 0, 0, 0, 0}).Tag(339, 3, {3}).Finish(),
       RGB(64, 64, 64), RGB(64, 64, 64), pf8bit},
      {"float grey in SMinSampleValue..SMaxSampleValue",
       Image(false, 2, 1, 1, 32, 1, {0, 0, 0x80, 0xBF, 0, 0, 0, 0})
           .Tag(339, 3, {3})
           .Tag(340, 11, {0xBF800000})
           .Tag(341, 11, {0x3F800000})
           .Finish(),
       RGB(0, 0, 0), RGB(128, 128, 128), pf8bit},
      {"float predictor",
       Image(false, 2, 1, 1, 32, 1, {0x3E, 0x02, 0x40, 0x80, 0, 0, 0, 0})
           .Tag(339, 3, {3})
           .Tag(317, 3, {3})
           .Finish(),
       RGB(64, 64, 64), RGB(255, 255, 255), pf8bit},
      {"32-bit predictor",
       Image(false, 2, 1, 1, 32, 1, {0, 0, 0, 0x80, 0, 0, 0, 0x80}).Tag(317, 3, {2}).Finish(),
       RGB(128, 128, 128), RGB(0, 0, 0), pf8bit},
      // The photometric value decides: a colour map of a grey picture is not applied.
      {"grey with a colour map",
       Image(false, 2, 1, 1, 8, 1, {10, 200}).Tag(320, 3, std::vector<uint32_t>(768, 0xFF00)).Finish(),
       RGB(10, 10, 10), RGB(200, 200, 200), pf8bit},
      {"3-bit palette",
       [] {
         // A colour map has 3 * 2^bits values, here 24: reds from 0, greens from 8, blues from 16.
         // The byte 0x1C is 000 111 00, the indices 0 and 7, which pick the green 0x80 and the red
         // 0xFF.
         std::vector<uint32_t> map(24, 0);
         map[7] = 0xFF00, map[8 + 0] = 0x8000;  // red of index 7, green of index 0
         return Image(false, 2, 1, 1, 3, 3, {0x1C}).Tag(320, 3, map).Finish();
       }(),
       RGB(0, 128, 0), RGB(255, 0, 0), pf8bit},
      {"16-bit palette",
       [] {
         // 65536 colours do not fit an 8-bit palette, so the reader looks the colours up and
         // returns pf24bit. The data are the indices 1 and 65535 in Intel order.
         std::vector<uint32_t> map(3 * 65536, 0);
         map[65535] = 0xFF00, map[2 * 65536 + 1] = 0x4000;  // red of 65535, blue of 1
         return Image(false, 2, 1, 1, 16, 3, {1, 0, 0xFF, 0xFF}).Tag(320, 3, map).Finish();
       }(),
       RGB(0, 0, 64), RGB(255, 0, 0), pf24bit},
      {"predictor grey", Image(false, 3, 1, 1, 8, 1, {100, 5, 251}).Tag(317, 3, {2}).Finish(),
       RGB(100, 100, 100), RGB(100, 100, 100), pf8bit},
      {"predictor 16-bit grey",
       Image(true, 2, 1, 1, 16, 1, {0x12, 0x00, 0x01, 0x00}).Tag(317, 3, {2}).Finish(),
       RGB(0x12, 0x12, 0x12), RGB(0x13, 0x13, 0x13), pf8bit},
      {"width and height as LONG",
       [] {
         // Type 4 is LONG, where the other cases give the size as SHORT. Tag 278 is left out too,
         // which puts all rows in one strip.
         TiffBuilder t(false);
         t.Tag(256, 4, {2}).Tag(257, 4, {1}).Tag(262, 3, {2}).Tag(277, 3, {3});
         t.Tag(258, 3, {8, 8, 8}).Strips({{1, 2, 3, 4, 5, 6}});
         return t.Finish();
       }(),
       RGB(1, 2, 3), RGB(4, 5, 6), pf24bit},
  };
  for (const Case& c : cases) {
    TTIFFFile file;
    // Both loading and comparing name the case, as the whole table runs through this one loop. A
    // load that fails ends the test here, since the pixels below would mean nothing.
    ASSERT_EQ(LoadInto(file, c.file), "") << c.name;
    const TBitmap& b = file.Bitmap();
    EXPECT_EQ(b.PixelFormat(), c.format) << c.name;
    EXPECT_EQ(b.GetPixelColor(0, 0), c.first) << c.name;
    EXPECT_EQ(b.GetPixelColor(b.Width() - 1, b.Height() - 1), c.last) << c.name;
  }
}

TEST(TIFFReader, StripsOfEveryKind) {
  // 3 x 5 grey image in strips of 2 rows: the last strip holds one row.
  Bytes rows[5];
  // The value 10 * y + x differs for every pixel of the picture, so a row taken from the wrong
  // strip or shifted sideways is noticed.
  for (int y = 0; y < 5; ++y) rows[y] = {uint8_t(10 * y), uint8_t(10 * y + 1), uint8_t(10 * y + 2)};
  // Rows a up to but not including b, without padding between them.
  auto join = [&](int a, int b) {
    Bytes s;
    for (int y = a; y < b; ++y) s.insert(s.end(), rows[y].begin(), rows[y].end());
    return s;
  };
  auto pack = [](const Bytes& in) {
    // The buffer is sized for the worst case, since data without runs grows under PackBits. The
    // encoder reports the bytes it used in stored, and the rest must be cut off or it would count
    // as strip data.
    Bytes out(PackBitsBound(in.size()));
    uint32_t stored = 0;
    EncodeTIFFPackBits(in.data(), out.data(), static_cast<uint32_t>(in.size()), stored,
                       static_cast<uint32_t>(out.size()));
    out.resize(stored);
    return out;
  };
  std::vector<Bytes> plain = {join(0, 2), join(2, 4), join(4, 5)};
  std::vector<Bytes> packed = {pack(plain[0]), pack(plain[1]), pack(plain[2])};
  for (bool big : {false, true})
    for (uint16_t type : {3, 4})
      for (bool compressed : {false, true}) {
        // Eight files in all: both byte orders, strip tables of SHORT and of LONG values, plain
        // and packed strips. A SHORT table in Motorola order is the one where a wrong 32-bit read
        // of the values shows best.
        TiffBuilder t(big);
        t.Tag(256, 3, {3}).Tag(257, 3, {5}).Tag(258, 3, {8}).Tag(262, 3, {1}).Tag(278, 4, {2});
        t.Tag(259, 3, {compressed ? 32773u : 1u}).Strips(compressed ? packed : plain, type);
        TTIFFFile file;
        ASSERT_EQ(LoadInto(file, t.Finish()), "") << big << type << compressed;
        for (int y = 0; y < 5; ++y)
          EXPECT_EQ(Bytes(file.Bitmap().ScanLine(y), file.Bitmap().ScanLine(y) + 3), rows[y])
              << "row " << y << (big ? " Motorola" : " Intel") << " type " << type
              << (compressed ? " PackBits" : "");
      }
}

// Layouts the own reader does not take go to libtiff; where libtiff refuses them too,
// the codec's own text is raised, and listed before libtiff's reason.
TEST(TIFFReader, ErrorTextsWhenRaisingAndWhenListing) {
  struct Case {
    const char* name;
    Bytes file;
    // The text raised by a load, and the entry listed when errors are collected. For some errors
    // the listed text has the prefix "TIFF: " twice; the table keeps that exact form.
    std::string raised, listed;
    // True where libtiff is tried after the own reader and refuses the file as well, which adds a
    // second entry to the list. The cases with false end after the first error.
    bool libtiffToo;
  } cases[] = {
      {"version", Image(false, 1, 1, 1, 8, 1, {0}).Finish(43), "TIFF: Unsupported version",
       "TIFF: TIFF: Unsupported version", true},
      {"width 0", Image(false, 0, 1, 1, 8, 1, {0}).Finish(), "TIFF: Illegal image dimensions",
       "TIFF: TIFF: Illegal image dimensions", false},
      {"height 0", Image(true, 1, 0, 1, 8, 1, {0}).Finish(), "TIFF: Illegal image dimensions",
       "TIFF: TIFF: Illegal image dimensions", false},
      {"64-bit integer samples", Image(false, 1, 1, 1, 64, 1, Bytes(8, 0)).Finish(),
       "TIFF: Unsupported Bits Per Sample", "TIFF: TIFF: Unsupported Bits Per Sample", true},
      {"photometric 4 with 3 samples", Image(false, 1, 1, 3, 8, 4, {0, 0, 0}).Finish(),
       "TIFF: Unsupported photometric interpretation",
       "TIFF: Unsupported photometric interpretation", true},
      {"unknown compression", Image(false, 1, 1, 1, 8, 1, {0}).Tag(259, 3, {99}).Finish(),
       "TIFF: Unsupported compression scheme", "TIFF: Unsupported compression scheme", true},
      {"LZW data that ends before the image",
       Image(false, 1, 1, 1, 8, 1, {0}).Tag(259, 3, {5}).Finish(), "TIFF: Corrupt strip data",
       "TIFF: Corrupt strip data", false},
  };
  for (const Case& c : cases) {
    const Bytes& file = c.file;
    TTIFFFile raising;
    EXPECT_EQ(LoadInto(raising, file), c.raised) << c.name;
    // While this object lives, a failed load puts its texts in TRELFileErrorList and LoadInto
    // returns an empty string. The exact counts below need a list that starts empty for each case,
    // so the object is made anew in the loop, after the load that raises.
    CollectErrors collect;
    TTIFFFile listing;
    EXPECT_EQ(LoadInto(listing, file), "") << c.name;
    ASSERT_EQ(TRELFileErrorList.Count(), c.libtiffToo ? 2 : 1) << c.name;
    EXPECT_EQ(TRELFileErrorList[0], c.listed) << c.name;
    if (c.libtiffToo) {
      // rfind with position 0 tests for a prefix. What follows it is libtiff's own wording and is
      // left open.
      EXPECT_EQ(TRELFileErrorList[1].rfind("TIFF: libtiff: ", 0), 0u) << c.name;
    }
  }
}

TEST(TIFFReader, HostileFilesGiveAnErrorAndNoCrash) {
  // The loop condition is written n + 4 < size rather than n < size - 4, so it cannot wrap around
  // should the file be shorter than 4 bytes.
  Bytes valid = Save(*Pattern(5, 3, pf8bit));
  // Every cut before the final next-directory offset loses data the reader needs.
  for (size_t n = 0; n + 4 < valid.size(); ++n) {
    TTIFFFile file;
    EXPECT_NE(LoadInto(file, Bytes(valid.begin(), valid.begin() + static_cast<long>(n))), "")
        << "cut at " << n;
  }
  Bytes grey(12, 7);
  // Two strips of 6 bytes for 4 rows of 3 pixels. Without tag 278 the default puts all rows in one
  // strip, which contradicts a table of two; with 2 rows per strip the same data fit.
  auto twoStrips = [&](bool withRows) {
    TiffBuilder t(false);
    t.Tag(256, 3, {3}).Tag(257, 3, {4}).Tag(258, 3, {8}).Tag(262, 3, {1});
    if (withRows) t.Tag(278, 3, {2});
    return t.Strips({Bytes(6, 1), Bytes(6, 2)}).Finish();
  };
  struct Case {
    const char* name;
    // 0xFD is -3 in PackBits and repeats the next byte 4 times: too many for the strip of 2 bytes,
    // too few for the one of 8. YCbCr without tag 530 is subsampled 2 x 2, so 4 x 4 pixels are 4
    // blocks of 4 + 2 bytes, and 23 bytes are one short of the 24.
    Bytes file;
    // The expected text. An empty one accepts a successful load as well as any error, and the case
    // then just has to return.
    std::string error;
  } cases[] = {
      {"strip count 0",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8}).Tag(262, 3, {1});
         // Both strip tables are present but have no values, unlike the next case, where the tags
         // are missing altogether. The reader must give the same error for both.
         t.Tag(273, 4, {}).Tag(279, 4, {});
         return t.Finish();
       }(),
       "TIFF: Invalid strip layout"},
      {"no strip offsets",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8}).Tag(262, 3, {1});
         return t.Finish();
       }(),
       "TIFF: Invalid strip layout"},
      {"several strips without rows per strip", twoStrips(false), "TIFF: Invalid strip layout"},
      {"several strips", twoStrips(true), ""},
      {"strip shorter than its rows", Image(false, 4, 4, 1, 8, 1, Bytes(15, 0)).Finish(),
       "TIFF: Corrupt strip data"},
      {"file too short for its image",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {100}).Tag(257, 3, {100}).Tag(258, 3, {8}).Tag(262, 3, {1});
         // 100 x 100 grey pixels need 10000 bytes from offset 8, far more than the file has. There
         // is no tag 279 either, so the strip length has to come from the picture size.
         return t.Tag(273, 4, {8}).Finish();
       }(),
       "TIFF: Unexpected end of file"},
      {"strip offset past the end",
       Image(false, 4, 4, 1, 8, 1, Bytes(16, 0)).Tag(273, 4, {1u << 30}).Finish(),
       "TIFF: Corrupt strip data"},
      {"PackBits expanding past the strip",
       Image(false, 2, 1, 1, 8, 1, {0xFD, 9}).Tag(259, 3, {32773}).Finish(),
       "TIFF: Corrupt strip data"},
      {"PackBits short of the strip",
       Image(false, 4, 2, 1, 8, 1, {0xFD, 9}).Tag(259, 3, {32773}).Finish(),
       "TIFF: Corrupt strip data"},
      {"colour map beyond the file",
       Image(false, 2, 1, 1, 8, 3, {0, 1}).Tag(320, 4, {1u << 30}).Finish(),
       "TIFF: Unexpected end of file"},
      {"directory beyond the file", Bytes{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0},
       "TIFF: Unexpected end of file"},
      {"strip table beyond the file",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8}).Tag(262, 3, {1}).Tag(278, 3, {1});
         // Three table entries for a picture of one row, and then the last four bytes of the file
         // are cut off.
         t.Tag(273, 4, std::vector<uint32_t>(3, 0)).Tag(279, 4, std::vector<uint32_t>(3, 0));
         Bytes f = t.Finish();
         f.resize(f.size() - 4);
         return f;
       }(),
       ""},
      {"absurd size",
       Image(false, 1, 1, 1, 8, 1, {0}).Tag(256, 4, {70000}).Tag(257, 4, {70000}).Finish(), ""},
      {"three planes in one strip",
       Image(false, 1, 1, 3, 8, 2, {1, 2, 3}).Tag(284, 3, {2}).Finish(),
       "TIFF: Invalid strip layout"},
      {"YCbCr subsampled by 3",
       Image(false, 2, 2, 3, 8, 6, Bytes(12, 0)).Tag(530, 3, {3, 1}).Finish(),
       "TIFF: Unsupported YCbCr subsampling"},
      {"YCbCr blocks short of the strip", Image(false, 4, 4, 3, 8, 6, Bytes(23, 0)).Finish(),
       "TIFF: Corrupt strip data"},
  };
  for (const Case& c : cases) {
    TTIFFFile file;
    // LoadInto returns the text of the error, or an empty string after a load that worked, so one
    // call serves for both outcomes.
    std::string error = LoadInto(file, c.file);
    if (c.error.empty())
      SUCCEED() << c.name << ": " << error;  // any outcome but a crash
    else
      EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(TIFFReader, RandomCorruptionsNeverCrash) {
  Bytes packed = Image(true, 4, 3, 3, 8, 2, {0xF5, 9, 0x03, 1, 2, 3, 4, 0xF9, 7})
                     .Tag(259, 3, {32773})
                     .Tag(317, 3, {2})
                     .Finish();
  Bytes strips = Image(false, 3, 4, 1, 16, 1, Bytes(24, 5)).Tag(278, 3, {1}).Finish();
  // A CMYK picture of 2 x 3 pixels with one row of 8 bytes per strip and strip tables of SHORT
  // values, so that damage can also hit a table with several entries.
  TiffBuilder multi(false);
  multi.Tag(256, 3, {2})
      .Tag(257, 3, {3})
      .Tag(258, 3, {8, 8, 8, 8})
      .Tag(262, 3, {5})
      .Tag(277, 3, {4});
  multi.Tag(278, 3, {1}).Strips({Bytes(8, 1), Bytes(8, 2), Bytes(8, 3)}, 3);
  // The starting files differ in depth, byte order, compression, predictor and photometric value,
  // so the same kind of damage reaches different parts of the reader. The last one is subsampled 2
  // x 2: a 5 x 3 picture rounds up to 3 x 2 blocks of 6 bytes, which makes the 36.
  MutateAndLoad<TTIFFFile>(
      {Save(*Pattern(5, 3, pf8bit)), Save(*Pattern(5, 3, pf24bit)), Save(*Pattern(13, 2, pf1bit)),
       packed, strips, multi.Finish(), Image(false, 5, 3, 3, 8, 6, Bytes(36, 90)).Finish()},
      5000);
}

// Uses trel's own encoder, whose codes the LZW tests compare with a plain reference coder. The
// files built with it therefore test the reader's handling of tiles and predictors rather than the
// codec.
Bytes Lzw(const Bytes& raw) {
  Bytes coded;
  EncodeTIFFLZW(raw.data(), raw.size(), coded);
  return coded;
}

// ZCompress reports the length of the compressed data in size. The vector is cut to that length,
// because its size becomes the byte count in the strip or tile table.
Bytes Zip(const Bytes& raw) {
  Bytes coded;
  int32_t size = 0;
  ZCompress(raw.data(), static_cast<int32_t>(raw.size()), coded, size);
  coded.resize(static_cast<size_t>(size));
  return coded;
}

// The values wrap at 256 through the cast, and a step of 0 gives all zeros, as the tiles below use
// it.
Bytes Ramp(size_t count, int step) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(i * step);
  return b;
}

// Files of the compressed, tiled and planar layouts built here, with their damaged kin.
struct TCompressedFiles {
  // 20 x 5 RGB in two LZW tiles of 16 x 16 with the predictor.
  Bytes Tiles() const {
    TiffBuilder t(false);
    t.Tag(256, 3, {20}).Tag(257, 3, {5}).Tag(258, 3, {8, 8, 8}).Tag(262, 3, {2}).Tag(277, 3, {3});
    t.Tag(259, 3, {5}).Tag(317, 3, {2}).Tag(322, 3, {16}).Tag(323, 3, {16});
    std::vector<uint32_t> offsets, counts;
    // A tile is stored in full even where the picture covers part of it: 16 x 16 x 3 = 768 bytes
    // before compression. The 20 columns need two tiles across, the 5 rows one down.
    for (const Bytes& tile : {Lzw(Ramp(768, 0)), Lzw(Ramp(768, 0))}) {
      offsets.push_back(t.Add(tile));
      counts.push_back(static_cast<uint32_t>(tile.size()));
    }
    // Tags 324 and 325 take the place of the strip offsets and byte counts. Both lists must be in
    // tile order, left to right, and of equal length.
    return t.Tag(324, 4, offsets).Tag(325, 4, counts).Finish();
  }
  // 20 x 2 RGB of 5-bit samples in separate planes of Deflate tiles of 16 x 16, two
  // across: sample s of pixel (x, y) is PlaneSample(s, x, y).
  static uint32_t PlaneSample(uint32_t s, uint32_t x, uint32_t y) {
    // The remainder keeps the value within 5 bits, and s * 11 makes the three planes differ at
    // each pixel, so that swapped planes are noticed.
    return (x * 3 + y * 7 + s * 11) % 32;
  }
  Bytes FiveBitTiledPlanes() const {
    TiffBuilder t(false);
    t.Tag(256, 3, {20}).Tag(257, 3, {2}).Tag(258, 3, {5, 5, 5}).Tag(262, 3, {2}).Tag(277, 3, {3});
    t.Tag(259, 3, {8}).Tag(284, 3, {2}).Tag(322, 3, {16}).Tag(323, 3, {16});
    // The loops below fill the tables plane by plane: both tiles of red, then of green, then of
    // blue, six in all. That is the order TIFF sets for separate planes.
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < 3; ++s)
      for (uint32_t x0 : {0u, 16u}) {
        // One tile row is 16 * 5 = 80 bits or 10 bytes, and there are 16 rows. The buffer starts
        // as zeros, so the columns from 20 on and the rows from 2 on need no filling.
        Bytes tile(16 * 10, 0);  // rows of 16 samples of 5 bits, most significant first
        for (uint32_t y = 0; y < 2; ++y)
          for (uint32_t x = 0; x < 16 && x0 + x < 20; ++x)
            for (uint32_t bit = 0; bit < 5; ++bit)
              if (PlaneSample(s, x0 + x, y) >> (4 - bit) & 1) {
                // The position of the bit within the tile, where 80 is the bits of a row. Sample 1
                // of row 0 has the bits 5 to 9 and so crosses from byte 0 into byte 1, the case
                // that a reader of whole bytes gets wrong.
                const uint32_t at = y * 80 + x * 5 + bit;
                tile[at / 8] |= static_cast<uint8_t>(0x80 >> at % 8);
              }
        const Bytes coded = Zip(tile);
        offsets.push_back(t.Add(coded));
        counts.push_back(static_cast<uint32_t>(coded.size()));
      }
    return t.Tag(324, 4, offsets).Tag(325, 4, counts).Finish();
  }
  // 4 x 2 RGB, one Deflate strip per plane: red 10, green 20, blue 30.
  Bytes Planes(bool big) const {
    TiffBuilder t(big);
    t.Tag(256, 3, {4}).Tag(257, 3, {2}).Tag(258, 3, {8, 8, 8}).Tag(262, 3, {2}).Tag(277, 3, {3});
    t.Tag(259, 3, {8}).Tag(278, 3, {2}).Tag(284, 3, {2});
    // Each plane is 4 x 2 = 8 bytes before compression. With 2 rows per strip each plane is one
    // strip, and the three follow in the order red, green, blue.
    return t.Strips({Zip(Bytes(8, 10)), Zip(Bytes(8, 20)), Zip(Bytes(8, 30))}).Finish();
  }
};

TEST(TIFFReader, CompressedTiledAndPlanarLayouts) {
  TCompressedFiles files;
  {
    TTIFFFile file;
    ASSERT_EQ(LoadInto(file, files.Tiles()), "");
    // Zero differences: every pixel repeats the first of its tile row.
    EXPECT_EQ(file.Bitmap().GetPixelColor(19, 4), RGB(0, 0, 0));
  }
  for (bool big : {false, true}) {
    TTIFFFile file;
    ASSERT_EQ(LoadInto(file, files.Planes(big)), "") << big;
    // The last pixel takes one byte from the end of each plane, so all three strips must be
    // decoded to their full length and put in the right channel.
    EXPECT_EQ(file.Bitmap().GetPixelColor(3, 1), RGB(10, 20, 30)) << big;
  }
  {
    TTIFFFile file;
    ASSERT_EQ(LoadInto(file, files.FiveBitTiledPlanes()), "");
    // v * 255 / 31 rounded to the nearest whole number, without floating point: both sides are
    // doubled and 31, half of 62, is added. For 16 that is 8191 / 62 = 132, and for 31 it is 255.
    auto level = [](uint32_t v) { return static_cast<uint8_t>((v * 510 + 31) / 62); };
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 20; ++x) {
        const TColor expected =
            RGB(level(files.PlaneSample(0, x, y)), level(files.PlaneSample(1, x, y)),
                level(files.PlaneSample(2, x, y)));
        EXPECT_EQ(file.Bitmap().GetPixelColor(x, y), expected) << x << "," << y;
      }
  }
  // Fill order 2: the bits of every byte reversed before decoding.
  TTIFFFile reversed;
  ASSERT_EQ(LoadInto(reversed, Image(false, 8, 1, 1, 1, 1, {0x01}).Tag(266, 3, {2}).Finish()), "");
  // 0x01 reversed is 0x80, which moves the one set pixel from the right edge to the left.
  EXPECT_EQ(reversed.Bitmap().ScanLine(0)[0], 0x80);
  // 2-bit grey widens to nibbles with four levels.
  TTIFFFile grey2;
  // 0x1B is 00 01 10 11, the samples 0 to 3. Four levels over 0..255 are 85 apart, which is what
  // the loop below expects.
  ASSERT_EQ(LoadInto(grey2, Image(false, 4, 1, 1, 2, 1, {0x1B}).Finish()), "");
  EXPECT_EQ(grey2.Bitmap().PixelFormat(), pf4bit);
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(grey2.Bitmap().GetPixelColor(x, 0), RGB(85 * x, 85 * x, 85 * x)) << x;
}

TEST(TIFFReader, DamagedCompressedLayoutsAreRefused) {
  TCompressedFiles files;
  auto withoutTag = [](TiffBuilder t, uint16_t tag) {
    return t.Tag(tag, 4, {}).Finish();  // a count of 0
  };
  struct Case {
    const char* name;
    Bytes file;
    // The exact text matters, as it tells at which check a file fails: bad tables give the strip
    // layout text, bad or short compressed data the corrupt strip text. One byte of LZW for 4096 x
    // 4 pixels belongs to the second kind.
    std::string error;
  } cases[] = {
      // 9-bit codes: clear, 65, then 300 before the table holds it.
      {"LZW code beyond the table",
       Image(false, 2, 1, 1, 8, 1, {0x80, 0x10, 0x65, 0x80}).Tag(259, 3, {5}).Finish(),
       "TIFF: Corrupt strip data"},
      {"Deflate data that is not",
       Image(false, 2, 1, 1, 8, 1, {1, 2, 3, 4}).Tag(259, 3, {8}).Finish(),
       "TIFF: Corrupt strip data"},
      {"Deflate short of the strip",
       Image(false, 4, 4, 1, 8, 1, Zip(Bytes(10, 1))).Tag(259, 3, {8}).Finish(),
       "TIFF: Corrupt strip data"},
      {"three planes, two strips",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8, 8, 8}).Tag(262, 3, {2});
         t.Tag(277, 3, {3}).Tag(278, 3, {1}).Tag(284, 3, {2});
         // Three planes of one row each need three strips, and there are two. The reader has to
         // compare the table with strips times planes, or it would look for the blue plane beyond
         // the end of the table.
         return t.Strips({{1}, {2}}).Finish();
       }(),
       "TIFF: Invalid strip layout"},
      {"tile length 0",
       Image(false, 16, 1, 1, 8, 1, Bytes(16, 0)).Tag(322, 3, {16}).Tag(323, 3, {0}).Finish(),
       "TIFF: Invalid strip layout"},
      {"tiles without their table",
       withoutTag(Image(false, 16, 1, 1, 8, 1, Bytes(256, 0)).Tag(322, 3, {16}).Tag(323, 3, {16}),
                  273),
       "TIFF: Invalid strip layout"},
      // Horizontal differencing is defined for samples of 8, 16, 32 and 64 bits only;
      // libtiff refuses it too.
      {"predictor on 4-bit samples",
       Image(false, 2, 1, 1, 4, 1, Zip({0x12})).Tag(259, 3, {8}).Tag(317, 3, {2}).Finish(),
       "TIFF: Unsupported predictor"},
      {"predictor on 12-bit planes",
       [] {
         TiffBuilder t(false);
         t.Tag(256, 3, {2}).Tag(257, 3, {1}).Tag(258, 3, {12, 12, 12}).Tag(262, 3, {2});
         t.Tag(277, 3, {3}).Tag(259, 3, {8}).Tag(284, 3, {2}).Tag(317, 3, {2});
         // Two samples of 12 bits are 3 bytes per plane. Layout and compressed data are sound
         // here, so the predictor is the one thing left to refuse.
         return t.Strips({Zip(Bytes(3, 0)), Zip(Bytes(3, 0)), Zip(Bytes(3, 0))}).Finish();
       }(),
       "TIFF: Unsupported predictor"},
      {"strip claiming a thousandfold of its bytes",
       Image(false, 4096, 4, 1, 8, 1, {0x80}).Tag(259, 3, {5}).Finish(),
       "TIFF: Corrupt strip data"},
  };
  for (const Case& c : cases) {
    TTIFFFile file;
    EXPECT_EQ(LoadInto(file, c.file), c.error) << c.name;
  }
  // Starts from files that load, so that the changed bytes fall in tile tables, plane strips and
  // compressed data alike.
  MutateAndLoad<TTIFFFile>(
      {files.Tiles(), files.Planes(false), files.Planes(true), files.FiveBitTiledPlanes()}, 3000);
}

TEST(TIFFReader, RegisteredAsPictureFormat) {
  const TFileFormat* format = TPicture::FindFormat("TIF");
  // Stops the test when the format is not registered, since the pointer is used right below.
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "TIFF-Format");
  auto original = Pattern(6, 3, pf24bit);
  Bytes bytes = Save(*original);
  std::unique_ptr<TGraphic> graphic = format->Create();
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end of the stream, and loading reads from the current
  // position.
  stream.SetPosition(0);
  graphic->LoadFromStream(stream);
  // The cast to a reference throws std::bad_cast if the registered class does not derive from
  // TBitmap, which fails the test.
  ExpectSamePixels(*original, dynamic_cast<TBitmap&>(*graphic), "registered class");
}

// The dispatcher reaches every writable codec of this folder by extension.
TEST(Codecs, RoundTripThroughTheDispatcher) {
  struct Case {
    // The extension alone picks the codec when saving and when loading. ".TGA" checks that its
    // case does not matter.
    const char* extension;
    TPixelFormat format;
  } cases[] = {{".tif", pf24bit}, {".tif", pf8bit},  {".tga", pf24bit},
               {".TGA", pf8bit},  {".pcx", pf24bit}, {".pcx", pf4bit}};
  for (const Case& c : cases) {
    auto original = Pattern(9, 4, c.format);
    std::string path = ::testing::TempDir() + "trel_dispatch" + c.extension;
    SaveBMPToAnyFile(*original, path, 0, 0);
    TBitmap loaded;
    LoadAnyImageToBMP(loaded, path, false, 0, 0);
    // Each format is paired with an extension that can store it, so the bitmap has to come back in
    // the same format and not merely with the same colours.
    EXPECT_EQ(loaded.PixelFormat(), c.format) << c.extension;
    ExpectSamePixels(*original, loaded, c.extension);
  }
}

// ---- libtiff tools and ImageMagick

TEST(TIFFTools, LibtiffAcceptsWhatTrelWritesAndRewritesItReadably) {
  if (!HaveTool("tiffinfo") || !HaveTool("tiffcp"))
    GTEST_SKIP() << "libtiff tools are not installed";
  const char* variants[] = {"-c none",        "-c packbits", "-B",
                            "-B -c packbits", "-r 2",        "-B -r 3 -c packbits"};
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    auto original = Pattern(13, 7, format);
    std::string path = TempPath("w" + std::to_string(format) + ".tif");
    WriteFile(path, Save(*original));
    std::string log = path + ".log";
    // The error output goes into the log together with the normal output, because warnings about
    // the file can come out there while the exit code is still 0.
    ASSERT_EQ(std::system(("tiffinfo -D '" + path + "' >'" + log + "' 2>&1").c_str()), 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first letter is left out so that both "Error" and "error" match, and likewise for the
    // warnings below.
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    EXPECT_EQ(text.find("arning"), std::string::npos) << text;
    for (const char* options : variants) {
      std::string copy = path + ".copy.tif";
      // Each variant has libtiff write the picture anew, in Motorola order with -B, with other
      // strip heights with -r, or with PackBits. The reader thus meets layouts that trel's own
      // writer does not choose by default.
      ASSERT_EQ(std::system(("tiffcp " + std::string(options) + " '" + path + "' '" + copy +
                             "' 2>/dev/null")
                                .c_str()),
                0);
      TTIFFFile file;
      file.LoadFromFile(copy);
      ExpectSamePixels(*original, file.Bitmap(),
                       "tiffcp " + std::string(options) + " of format " + std::to_string(format));
    }
  }
}

// Heights and widths beyond 65535 are stored as LONG values, in every compression; libtiff
// reads them as written, without a warning.
TEST(TIFFTools, TallAndWidePicturesRoundTrip) {
  // The round trip through trel runs with or without the tools; they add the check by libtiff.
  const bool tools = HaveTool("tiffinfo") && HaveTool("tiff2rgba");
  const struct {
    int32_t w, h;
    TPixelFormat format;
  } sizes[] = {{3, 70000, pf24bit}, {70001, 2, pf8bit}, {2, 66000, pf1bit}};
  for (const auto& size : sizes)
    for (TTiffCompression compression : {tcNone, tcPackBits, tcLZW, tcDeflate}) {
      const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h) +
                               " compression " + std::to_string(compression);
      auto original = Pattern(size.w, size.h, size.format);
      TTIFFFile file;
      file.SetSaveCompression(compression);
      const Bytes f = SaveWith(file, *original);
      // TagValue reads a SHORT as 16 bits, so the full size comes back only if it was stored as
      // LONG. A height of 70000 cut to 16 bits would be 4464. The tall pictures are checked by tag
      // 257, the wide one by tag 256.
      EXPECT_EQ(TagValue(f, size.h > 65535 ? 257 : 256), uint32_t(std::max(size.w, size.h)))
          << what;
      TTIFFFile back;
      ASSERT_EQ(LoadInto(back, f), "") << what;
      ExpectSamePixels(*original, back.Bitmap(), what);
      if (!tools) continue;
      const std::string path = TempPath("tall.tif");
      WriteFile(path, f);
      const std::string log = path + ".log";
      EXPECT_EQ(std::system(("tiffinfo '" + path + "' >'" + log + "' 2>&1").c_str()), 0);
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find("arning"), std::string::npos) << what << text;
      const std::string length = size.h > 65535 ? "Image Length: " : "Image Width: ";
      EXPECT_NE(text.find(length + std::to_string(std::max(size.w, size.h))), std::string::npos)
          << what << text;
    }
  // Comes after the loop so that trel's own checks have already run. A failure among them still
  // counts, as GoogleTest ranks it above the skip.
  if (!tools) GTEST_SKIP() << "libtiff tools are not installed: trel alone checked";
}

TEST(TIFFTools, Tiff2rgbaReadsWhatTrelWrites) {
  if (!HaveTool("tiff2rgba")) GTEST_SKIP() << "tiff2rgba is not installed";
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    auto original = Pattern(11, 5, format);
    std::string path = TempPath("r" + std::to_string(format) + ".tif");
    WriteFile(path, Save(*original));
    std::string rgba = path + ".rgba.tif";
    // Needs no compression in the result, so that reading it back rests on as little of trel's
    // reader as possible.
    ASSERT_EQ(std::system(("tiff2rgba -c none '" + path + "' '" + rgba + "'").c_str()), 0);
    TTIFFFile file;
    file.LoadFromFile(rgba);  // four samples, read as RGB
    ExpectSamePixels(*original, file.Bitmap(), "tiff2rgba of format " + std::to_string(format));
  }
}

// libtiff's own conversion of YCbCr and CMYK data as the oracle for trel's.
TEST(TIFFTools, YCbCrAndCMYKConvertAsLibtiffDoes) {
  if (!HaveTool("tiff2rgba")) GTEST_SKIP() << "tiff2rgba is not installed";
  Bytes ycc, cmyk;
  // 64 pixels for the 8 x 8 pictures. The factors differ per channel, so the channels vary
  // independently and many mixtures of them occur.
  for (int i = 0; i < 64; ++i) {
    ycc.insert(ycc.end(), {uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t(i * 7 % 256)});
    cmyk.insert(cmyk.end(),
                {uint8_t(i * 4), uint8_t(i * 9 % 256), uint8_t(255 - i * 2), uint8_t(i * 3)});
  }
  // Subsampled blocks of a 5 x 3 image (partial blocks at the right and bottom edges).
  auto blocks = [](uint32_t h, uint32_t v) {
    Bytes data;
    // Blocks across times blocks down, each rounded up, times the bytes of a block: h * v luma
    // samples and one each of Cb and Cr. For 2 x 2 that is 3 * 2 * 6 = 36, for 4 x 2 it is 2 * 2 *
    // 10 = 40.
    uint32_t n = (5 + h - 1) / h * ((3 + v - 1) / v) * (h * v + 2);
    // The remainder is taken before the addition, so the values run from 40 to 219 and stay away
    // from both ends of the range.
    for (uint32_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(40 + i * 29 % 180));
    return data;
  };
  struct Case {
    const char* name;
    Bytes file;
    int tolerance;
  } cases[] = {
      {"YCbCr", Image(false, 8, 8, 3, 8, 6, ycc).Tag(530, 3, {1, 1}).Finish(), 2},
      {"YCbCr 2 x 2 by default", Image(false, 5, 3, 3, 8, 6, blocks(2, 2)).Finish(), 2},
      {"YCbCr 2 x 1", Image(true, 5, 3, 3, 8, 6, blocks(2, 1)).Tag(530, 3, {2, 1}).Finish(), 2},
      {"YCbCr 4 x 2", Image(false, 5, 3, 3, 8, 6, blocks(4, 2)).Tag(530, 3, {4, 2}).Finish(), 2},
      {"YCbCr of Rec. 709 in studio range",
       Image(true, 8, 8, 3, 8, 6, ycc)
           .Tag(530, 3, {1, 1})
           .Tag(529, 5, {2126, 10000, 7152, 10000, 722, 10000})
           .Tag(532, 5, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1})
           .Finish(),
       3},  // libtiff's fixed-point tables stray from the exact formula at this scale
      {"YCbCr 2 x 2 of Rec. 709",
       Image(false, 5, 3, 3, 8, 6, blocks(2, 2))
           .Tag(529, 5, {2126, 10000, 7152, 10000, 722, 10000})
           .Finish(),
       2},
      {"CMYK", Image(false, 8, 8, 4, 8, 5, cmyk).Finish(), 1},
  };
  for (const Case& c : cases) {
    // The case names contain spaces, which is why the paths stand in quotes in the command.
    std::string path = TempPath(std::string(c.name) + ".tif"), rgba = path + ".rgba.tif";
    WriteFile(path, c.file);
    ASSERT_EQ(std::system(("tiff2rgba -c none '" + path + "' '" + rgba + "' 2>/dev/null").c_str()),
              0);
    // Both files go through trel's reader, but the one from tiff2rgba already holds RGB, so only
    // the first needs trel's colour conversion.
    TTIFFFile mine, theirs;
    mine.LoadFromFile(path);
    theirs.LoadFromFile(rgba);
    ExpectSamePixels(theirs.Bitmap(), mine.Bitmap(), c.name, c.tolerance);
  }
}

TEST(TIFFMagick, FilesMagickWritesLoadWithItsPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  struct Case {
    const char* options;
    int tolerance;
  } cases[] = {
      {"-depth 8 -compress None", 0},
      {"-depth 8 -endian MSB -compress RLE", 0},
      {"-depth 8 -type Grayscale -compress RLE", 0},
      {"-depth 8 -colorspace CMYK -endian MSB -compress None", 1},
      {"-compress None", 0},
      {"-compress RLE", 0},
      {"-endian MSB -compress None", 0},
      {"-endian MSB -compress RLE", 0},
      {"-type Palette -compress None", 0},
      {"-type Palette -endian MSB -compress RLE", 0},
      // 16-bit samples: trel keeps the high byte, ImageMagick rounds.
      {"-type Grayscale -compress None", 1},
      {"-type Grayscale -endian MSB -compress RLE", 1},
      {"-type Bilevel -compress None", 0},
      {"-depth 16 -compress None", 1},
      {"-depth 16 -endian MSB -compress RLE", 1},
      {"-colorspace CMYK -compress None", 1},
      {"-colorspace CMYK -endian MSB -compress RLE", 1},
  };
  for (const Case& c : cases) {
    std::string path = TempPath("m.tif");
    // The gradient gives many colours and few runs, the rectangle a flat area that RLE can
    // shorten. The options come after the drawing and so apply to the finished picture.
    std::string command =
        "convert -size 31x9 gradient:'#F03010'-'#1040E0' -fill '#30C060' "
        "-draw 'rectangle 3,2 20,5' " +
        std::string(c.options) + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The expected pixels are read by ImageMagick from the written file and not from the source
    // picture, because options such as Palette, Bilevel or CMYK may change the colours on writing.
    auto expected = MagickPixels(path);
    ASSERT_NE(expected, nullptr);
    TTIFFFile file;
    file.LoadFromFile(path);
    ExpectSamePixels(*expected, file.Bitmap(), c.options, c.tolerance);
  }
}

}  // namespace
}  // namespace trel
