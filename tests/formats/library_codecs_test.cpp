// The codecs built on the formats' own libraries (WebP, GIF, JPEG XL): round trips,
// files made and read by the formats' own tools, alpha, first frames of animations,
// metadata, and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_gif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_metadata.h>
#include <trel/formats/trel_webp.h>
#include <trel/platform/graphics.h>
#include "library_codecs_fixtures.h"
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/codec_fixtures.h"
#include "support/collect_errors.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::Bytes;
using testing::HaveTool;

// One codec as the format table and its own tools know it.
struct TCodec {
  const char* Name;
  const char* Ext;
  void (*Save)(TBitmap&, TStream&);
  void (*Load)(TBitmap&, TStream&, const TLoadOptions&);
  std::function<void(bool)> SetLossless;  // null for a format that is always lossless
  const char* Encoder;                    // the format's own tool: PNG in, the format out
  const char* Decoder;                    // the format in, PNG out
};

const TCodec kWebP{"WebP",
                   ".webp",
                   SaveWebP,
                   LoadWebP,
                   [](bool on) { defWebPLossless = on; },
                   "cwebp -quiet -lossless -exact IN -o OUT",
                   "dwebp -quiet IN -o OUT"};
const TCodec kJXL{"JPEG XL",
                  ".jxl",
                  SaveJXL,
                  LoadJXL,
                  [](bool on) { defJXLLossless = on; },
                  "cjxl --quiet -d 0 IN OUT",
                  "djxl --quiet IN OUT"};
const TCodec kGIF{"GIF", ".gif", SaveGIF, LoadGIF, nullptr, "convert IN OUT", "gif2rgb -o OUT IN"};

using TSettings = testing::TCodecSettings;
using testing::Load;
using testing::ReadAll;
using testing::Save;

// A smooth picture, as lossy codecs are meant for.
std::unique_ptr<TBitmap> Smooth(int32_t w, int32_t h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixelColor(x, y, RGB(x * 255 / w, y * 255 / h, 128 + (x - y) / 4));
  return b;
}

// Pattern colours in pf32bit with straight alpha that steps through 0..255.
std::unique_ptr<TBitmap> WithAlpha(int32_t w, int32_t h) {
  auto b = testing::Pattern(w, h, pf24bit);
  b->SetPixelFormat(pf32bit);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->ScanLine(y)[4 * x + 3] = static_cast<uint8_t>(x * 37 + y);
  b->SetAlphaFormat(afDefined);
  return b;
}

double MeanDifference(const TBitmap& a, const TBitmap& b) {
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      const TColor p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
      for (int shift : {0, 8, 16}) sum += std::abs(int(p >> shift & 255) - int(q >> shift & 255));
    }
  return sum / (3.0 * a.Width() * a.Height());
}

void ExpectSameBGRA(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(b.PixelFormat(), pf32bit);
  ASSERT_EQ(b.AlphaFormat(), afDefined);
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int32_t y = 0; y < a.Height(); ++y)
    ASSERT_EQ(Bytes(a.ScanLine(y), a.ScanLine(y) + 4 * a.Width()),
              Bytes(b.ScanLine(y), b.ScanLine(y) + 4 * b.Width()))
        << "row " << y;
}

std::string Command(std::string pattern, const std::string& in, const std::string& out) {
  pattern.replace(pattern.find("IN"), 2, "'" + in + "'");
  pattern.replace(pattern.find("OUT"), 3, "'" + out + "'");
  return pattern + " >/dev/null 2>&1";
}

bool HaveToolOf(const char* command) {
  return HaveTool(std::string(command).substr(0, std::string(command).find(' ')).c_str());
}

// ---- Round trips ----

TEST(LibraryCodecs, LosslessRoundTripsKeepEveryPixel) {
  TSettings restore;
  for (const TCodec* codec : {&kWebP, &kJXL}) {
    SCOPED_TRACE(codec->Name);
    codec->SetLossless(true);
    auto source = testing::Pattern(37, 23, pf24bit);
    auto back = Load(*codec, Save(*codec, *source));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->PixelFormat(), pf24bit);
    testing::ExpectSamePixels(*source, *back, codec->Name);

    LoadAlphaChannel = true;
    auto alpha = WithAlpha(37, 23);
    auto alphaBack = Load(*codec, Save(*codec, *alpha));
    ASSERT_TRUE(alphaBack);
    ExpectSameBGRA(*alpha, *alphaBack);
    LoadAlphaChannel = false;
    // Alpha off: the colours alone, nothing composited.
    auto colours = Load(*codec, Save(*codec, *alpha));
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->PixelFormat(), pf24bit);
    testing::ExpectSamePixels(*alpha, *colours, codec->Name);
  }
}

TEST(LibraryCodecs, LossyRoundTripsStayCloseAndFollowTheQuality) {
  TSettings restore;
  struct TRow {
    const TCodec* Codec;
    int32_t* Quality;
  };
  for (const TRow& row : {TRow{&kWebP, &defWebPQuality}, TRow{&kJXL, &defJXLQuality}}) {
    SCOPED_TRACE(row.Codec->Name);
    auto source = Smooth(96, 64);
    *row.Quality = 90;
    const Bytes good = Save(*row.Codec, *source);
    auto back = Load(*row.Codec, good);
    ASSERT_TRUE(back);
    EXPECT_LT(MeanDifference(*source, *back), 2.0);
    *row.Quality = 10;
    const Bytes poor = Save(*row.Codec, *source);
    EXPECT_LT(poor.size(), good.size());
  }
}

TEST(LibraryCodecs, GIFKeepsPalettesAndQuantizesTrueColour) {
  TSettings restore;
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit}) {
    auto source = testing::Pattern(29, 17, format);
    auto back = Load(kGIF, Save(kGIF, *source));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->PixelFormat(), pf8bit);
    testing::ExpectSamePixels(*source, *back, "palette " + std::to_string(format));
  }
  // A picture of few colours comes back exactly; a smooth one close.
  auto few = testing::Pattern(29, 17, pf8bit);
  few->SetPixelFormat(pf24bit);
  testing::ExpectSamePixels(*few, *Load(kGIF, Save(kGIF, *few)), "few colours");
  auto smooth = Smooth(96, 64);
  EXPECT_LT(MeanDifference(*smooth, *Load(kGIF, Save(kGIF, *smooth))), 4.0);
}

TEST(LibraryCodecs, GIFWritesTransparencyBelowHalfAlpha) {
  TSettings restore;
  auto alpha = WithAlpha(20, 9);
  LoadAlphaChannel = true;
  auto back = Load(kGIF, Save(kGIF, *alpha));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->PixelFormat(), pf32bit);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool opaque = alpha->ScanLine(y)[4 * x + 3] >= 128;
      ASSERT_EQ(back->ScanLine(y)[4 * x + 3], opaque ? 255 : 0) << x << "," << y;
    }
}

// ---- The formats' own tools ----

// Our file decoded by the format's tool, and the tool's file decoded by us: the same
// pixels as the source, the lossless way.
TEST(LibraryCodecs, FormatToolsReadOurFilesAndWeReadTheirs) {
  TSettings restore;
  for (const TCodec* codec : {&kWebP, &kJXL, &kGIF})
    if (!HaveToolOf(codec->Encoder) || !HaveToolOf(codec->Decoder))
      GTEST_SKIP() << codec->Encoder << " or " << codec->Decoder << " is not installed";
  testing::TempDir dir;
  for (const TCodec* codec : {&kWebP, &kJXL, &kGIF}) {
    SCOPED_TRACE(codec->Name);
    if (codec->SetLossless) codec->SetLossless(true);
    auto source = testing::Pattern(41, 19, codec == &kGIF ? pf8bit : pf24bit);
    if (codec == &kGIF) source->SetPixelFormat(pf24bit);  // 256 colours at most
    const std::string ours = dir.File(std::string("ours") + codec->Ext);
    testing::WriteFile(ours, Save(*codec, *source));
    const std::string decoded = dir.File(std::string("decoded_") + codec->Name + ".png");
    ASSERT_EQ(std::system(Command(codec->Decoder, ours, decoded).c_str()), 0);
    if (codec != &kGIF) {  // gif2rgb writes raw planes, not a picture ImageMagick reads
      auto seen = testing::MagickPixels(decoded);
      ASSERT_TRUE(seen);
      testing::ExpectSamePixels(*source, *seen, "tool decoding ours");
    }
    const std::string png = dir.File("source.png");
    SaveBMPToAnyFile(*source, png, 0, 0);
    const std::string theirs = dir.File(std::string("theirs") + codec->Ext);
    ASSERT_EQ(std::system(Command(codec->Encoder, png, theirs).c_str()), 0);
    auto back = Load(*codec, ReadAll(theirs));
    ASSERT_TRUE(back);
    testing::ExpectSamePixels(*source, *back, "ours decoding the tool's");
  }
}

// Lossy files of the tools: our decode matches the tools' own within a small tolerance.
TEST(LibraryCodecs, LossyFilesOfTheToolsMatchTheirDecoders) {
  if (!HaveTool("cwebp") || !HaveTool("cjxl") || !HaveTool("convert"))
    GTEST_SKIP() << "cwebp, cjxl or ImageMagick's convert is not installed";
  testing::TempDir dir;
  const std::string png = dir.File("smooth.png");
  SaveBMPToAnyFile(*Smooth(80, 48), png, 0, 0);
  struct TRow {
    const TCodec* Codec;
    const char* Encode;
  };
  for (const TRow& row :
       {TRow{&kWebP, "cwebp -quiet -q 60 IN -o OUT"}, TRow{&kJXL, "cjxl --quiet -d 2 IN OUT"}}) {
    SCOPED_TRACE(row.Codec->Name);
    const std::string file = dir.File(std::string("lossy") + row.Codec->Ext);
    ASSERT_EQ(std::system(Command(row.Encode, png, file).c_str()), 0);
    auto ours = Load(*row.Codec, ReadAll(file));
    const std::string decoded = file + ".png";
    ASSERT_EQ(std::system(Command(row.Codec->Decoder, file, decoded).c_str()), 0);
    auto theirs = testing::MagickPixels(decoded);
    ASSERT_TRUE(ours);
    ASSERT_TRUE(theirs);
    testing::ExpectSamePixels(*theirs, *ours, row.Codec->Name, 3);
  }
}

// ImageMagick makes a PNG with alpha; the tools turn it into their format.
TEST(LibraryCodecs, ToolFilesWithAlphaLoadAsStraightAlpha) {
  TSettings restore;
  if (!HaveTool("convert") || !HaveTool("cwebp") || !HaveTool("cjxl"))
    GTEST_SKIP() << "ImageMagick, cwebp or cjxl is not installed";
  testing::TempDir dir;
  const std::string png = dir.File("alpha.png");
  ASSERT_EQ(std::system(("convert -size 8x8 xc:'rgba(0,0,255,0)' xc:'rgba(200,40,10,0.75)' "
                         "+append '" +
                         png + "'")
                            .c_str()),
            0);
  struct TRow {
    const TCodec* Codec;
    const char* Encode;
  };
  for (const TRow& row : {TRow{&kWebP, "cwebp -quiet -lossless -exact IN -o OUT"},
                          TRow{&kJXL, "cjxl --quiet -d 0 IN OUT"}, TRow{&kGIF, "convert IN OUT"}}) {
    SCOPED_TRACE(row.Codec->Name);
    const std::string file = dir.File(std::string("alpha") + row.Codec->Ext);
    ASSERT_EQ(std::system(Command(row.Encode, png, file).c_str()), 0);
    LoadAlphaChannel = true;
    auto b = Load(*row.Codec, ReadAll(file));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->PixelFormat(), pf32bit);
    EXPECT_EQ(b->AlphaFormat(), afDefined);
    EXPECT_EQ(b->ScanLine(0)[3], 0);  // the transparent square
    const uint8_t* right = b->ScanLine(0) + 4 * 12;
    EXPECT_EQ(right[2], 200);
    EXPECT_NEAR(right[3], row.Codec == &kGIF ? 255 : 191, 1);
    LoadAlphaChannel = false;
    auto opaque = Load(*row.Codec, ReadAll(file));
    ASSERT_TRUE(opaque);
    EXPECT_NE(opaque->PixelFormat(), pf32bit);
  }
}

// Two frames made by the tools; the first is what loads.
TEST(LibraryCodecs, AnimationsLoadTheirFirstFrame) {
  TSettings restore;
  if (!HaveTool("convert") || !HaveTool("img2webp"))
    GTEST_SKIP() << "ImageMagick or img2webp is not installed";
  testing::TempDir dir;
  const std::string red = dir.File("red.png"), blue = dir.File("blue.png");
  ASSERT_EQ(std::system(("convert -size 12x10 xc:'#F02010' -fill '#10F020' -draw 'point 3,4' '" +
                         red + "' && convert -size 12x10 xc:'#1020F0' '" + blue + "'")
                            .c_str()),
            0);
  const std::string webp = dir.File("anim.webp"), gif = dir.File("anim.gif");
  ASSERT_EQ(std::system(("img2webp -lossless '" + red + "' '" + blue + "' -o '" + webp +
                         "' >/dev/null 2>&1 && convert -delay 10 '" + red + "' '" + blue +
                         "' -loop 0 '" + gif + "'")
                            .c_str()),
            0);
  for (const auto& [codec, file] : {std::pair{&kWebP, webp}, std::pair{&kGIF, gif}}) {
    SCOPED_TRACE(codec->Name);
    auto b = Load(*codec, ReadAll(file));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Width(), 12);
    ASSERT_EQ(b->Height(), 10);
    EXPECT_EQ(b->GetPixelColor(0, 0), RGB(0xF0, 0x20, 0x10));
    EXPECT_EQ(b->GetPixelColor(3, 4), RGB(0x10, 0xF0, 0x20));
  }
}

// A frame smaller than the screen, interlaced, with a transparent index, built with the
// format's own tool: placed at its offset, rows in order, background or transparency
// around it.
TEST(LibraryCodecs, GIFFramesArePlacedOnTheirScreenAndDeinterlaced) {
  TSettings restore;
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  testing::TempDir dir;
  const std::string gif = dir.File("framed.gif");
  ASSERT_EQ(std::system(("convert -size 5x11 gradient:'#FF0000'-'#0000FF' -interlace GIF "
                         "-background '#00FF00' -page 20x20+7+3 '" +
                         gif + "'")
                            .c_str()),
            0);
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha on" : "alpha off");
    LoadAlphaChannel = alpha;
    auto b = Load(kGIF, ReadAll(gif));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Width(), 20);
    ASSERT_EQ(b->Height(), 20);
    EXPECT_EQ(b->PixelFormat(), alpha ? pf32bit : pf8bit);
    EXPECT_EQ(b->GetPixelColor(7, 3), RGB(255, 0, 0));
    EXPECT_EQ(b->GetPixelColor(11, 13), RGB(0, 0, 255));
    // The rows run from red to blue in order: each is at least as blue as the last.
    for (int32_t y = 4; y < 14; ++y)
      EXPECT_GE(GetBValue(b->GetPixelColor(9, y)), GetBValue(b->GetPixelColor(9, y - 1))) << y;
    if (alpha) {
      EXPECT_EQ(b->ScanLine(0)[3], 0);
    }
  }
}

// ---- Metadata, the dispatcher ----

TEST(LibraryCodecs, MetadataTravelsThroughWebPAndTheProfileThroughJXL) {
  TSettings restore;
  SaveImgMetadata.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  SaveImgMetadata.XMP = {'<', 'x', '/', '>'};
  auto source = testing::Pattern(8, 8, pf24bit);
  ASSERT_TRUE(Load(kWebP, Save(kWebP, *source)));
  EXPECT_EQ(ProcessedImgMetadata.Exif, SaveImgMetadata.Exif);
  EXPECT_EQ(ProcessedImgMetadata.XMP, SaveImgMetadata.XMP);
  SaveImgMetadata = {};
  ASSERT_TRUE(Load(kWebP, Save(kWebP, *source)));
  EXPECT_TRUE(ProcessedImgMetadata.Empty());
  // JPEG XL gives the profile its pixels are in: sRGB for a file saved without one.
  ASSERT_TRUE(Load(kJXL, Save(kJXL, *source)));
  EXPECT_FALSE(ProcessedImgMetadata.ICCProfile.empty());
}

TEST(LibraryCodecs, TheDispatcherKnowsEachFormatByNameAndContent) {
  TSettings restore;
  testing::TempDir dir;
  for (const TCodec* codec : {&kWebP, &kJXL, &kGIF}) {
    SCOPED_TRACE(codec->Name);
    const TImageFormat* format = FindImageFormat(codec->Ext);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Name, codec->Name);
    if (codec->SetLossless) codec->SetLossless(true);
    auto source = testing::Pattern(13, 7, pf8bit);
    // Named as another format, the content still chooses.
    const std::string file = dir.File(std::string("picture") + codec->Ext);
    SaveBMPToAnyFile(*source, file, 0, 0);
    const std::string misnamed = dir.File("misnamed.png");
    testing::WriteFile(misnamed, ReadAll(file));
    TBitmap loaded;
    LoadAnyImageToBMP(loaded, misnamed, false, 0, 0);
    testing::ExpectSamePixels(*source, loaded, "by content");
    TImageInfo info;
    EXPECT_EQ(ReadImageFileInfo(file, info), format);
    EXPECT_EQ(info.Width, 13);
    EXPECT_EQ(info.PixelFormat, loaded.PixelFormat());
  }
}

// ---- Hostile files ----

// Every cut of a good file fails with the codec's error or loads at its size; the
// caller's bitmap is kept on failure.
TEST(LibraryCodecs, CutFilesFailCleanly) {
  TSettings restore;
  for (const TCodec* codec : {&kWebP, &kJXL, &kGIF}) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(40, 30);
    const Bytes whole = Save(*codec, *source);
    testing::ExpectCutFilesFailCleanly(*codec, whole, 40, 1 + whole.size() / 60);
  }
}

// Headers that claim a huge canvas over a few bytes are refused before the canvas is
// made, within a small address space and a few seconds.
TEST(LibraryCodecs, HugeHeadersOverLittleDataAreRefusedCheaply) {
  TSettings restore;
  Bytes gif = {'G',  'I',  'F',  '8',  '9', 'a', 0x00, 0x40, 0x00, 0x40, 0x80, 0,
               0,    0,    0,    0,    255, 255, 255,  ',',  0,    0,    0,    0,
               0x00, 0x40, 0x00, 0x40, 0,   2,   2,    0x4C, 0x01, 0,    ';'};
  // A VP8X header of a 16384 x 16384 canvas and a lossless bitstream of that size.
  Bytes webp = {'R', 'I', 'F', 'F', 34, 0, 0,    0,    'W',  'E',  'B',  'P', 'V', 'P',
                '8', 'L', 21,  0,   0,  0, 0x2F, 0xFF, 0xFF, 0xFF, 0x0F, 0,   0,   0,
                0,   0,   0,   0,   0,  0, 0,    0,    0,    0,    0,    0,   0,   0};
  // A JPEG XL codestream header of 2^20 x 2^20 (over the pixel limit) and one of
  // 4200 x 4200 over a few bytes.
  Bytes jxlLarge;
  if (HaveTool("cjxl")) {
    testing::TempDir dir;
    const std::string png = dir.File("wide.png"), jxl = dir.File("wide.jxl");
    TBitmap white;
    white.SetPixelFormat(pf1bit);
    white.SetSize(4200, 4200);
    white.Canvas().FillRect(Rect(0, 0, 4200, 4200));
    SaveBMPToAnyFile(white, png, 0, 0);
    if (std::system(
            ("cjxl --quiet -d 0 -e 1 '" + png + "' '" + jxl + "' >/dev/null 2>&1").c_str()) == 0)
      jxlLarge = ReadAll(jxl);
  }
  struct TRow {
    const char* Name;
    const TCodec* Codec;
    Bytes File;
  };
  const std::vector<TRow> rows = {{"GIF screen 16384 x 16384", &kGIF, gif},
                                  {"WebP lossless 16384 x 16384", &kWebP, webp},
                                  {"JPEG XL 4200 x 4200 of white", &kJXL, jxlLarge}};
  for (const TRow& row : rows) {
    if (row.File.empty()) continue;
    SCOPED_TRACE(row.Name);
    const std::string result = testing::RunWithin(20, [&] {
      testing::LimitAddressSpace(256);
      std::string message;
      return Load(*row.Codec, row.File, &message) ? std::string("loaded") : message;
    });
    EXPECT_NE(result.find(row.Codec == &kGIF || row.Codec == &kJXL ? "too little data" : ""),
              std::string::npos)
        << result;
    EXPECT_NE(result, "loaded");
    EXPECT_NE(result, "timed out");
  }
}

// Damaged copies of good files load with the codec's error or a picture, never a crash.
TEST(LibraryCodecs, DamagedFilesNeverCrash) {
  TSettings restore;
  for (const TCodec* codec : {&kWebP, &kJXL, &kGIF}) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(24, 16);
    testing::ExpectDamagedFilesNeverCrash(*codec, Save(*codec, *source), 150);
  }
}

}  // namespace
}  // namespace trel
