// Transparency of TIFF files: the alpha sample read by the own reader and by libtiff, the
// colours of associated alpha with and without it, and the alpha the writer stores, each
// checked against libtiff's tools and ImageMagick where they are installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <trel/core/trel_alpha.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_tiff.h>
#include "support/codec_fixtures.h"
#include "support/corpus_files.h"
#include "support/load_alpha.h"
#include "support/tiff_builder.h"

namespace trel {
namespace {

using testing::Bytes;
using testing::ExpectSameAlphaPixels;
using testing::HaveTool;
using testing::Image;
using testing::LoadInto;
using testing::MagickPixelsWithAlpha;
using testing::TempPath;
using testing::TransparentPattern;
using testing::WriteFile;

// Blue, green, red and alpha of the bitmap's first pixel, as one number.
uint32_t FirstPixel(const TBitmap& bitmap) {
  // Reads four bytes from row 0, so the bitmap must be 32-bit and not empty. Callers assert
  // pf32bit first.
  const uint8_t* p = bitmap.ScanLine(0);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Takes red first but packs blue lowest, the layout FirstPixel returns, so the two compare as
// plain numbers: Bgra(200, 100, 50, 128) is 0x80C86432.
constexpr uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16 | uint32_t{a} << 24;
}

// Each file is a single pixel whose expected value follows from its stored samples. Associated
// colours are divided by alpha and rounded: 100 * 255 / 128 gives 199, and grey 30 * 255 / 60 =
// 127.5 gives 128. White-is-zero grey is inverted, 255 - 90 = 165, while its alpha stays 60.
// Four-bit samples scale by 17, so 0xF0 0x5A becomes 255, 0, 85 and 170. Sixteen-bit samples keep
// the high byte, which comes first only in the Motorola file. The floats 0.5 and 0.25 become 128
// and 64.
TEST(TIFFAlpha, TheSampleAfterTheColoursIsAlpha) {
  struct Case {
    const char* name;
    // In these files tag 338 (ExtraSamples) gives the kind of each sample after the colours: 0
    // unspecified, 1 associated alpha, 2 unassociated alpha. Tag 339 with 3 marks floating-point
    // samples, and tag 284 with 2 marks separate planes.
    Bytes file;
    uint32_t pixel;  // with alpha kept
  } cases[] = {
      {"RGB unassociated",
       Image(false, 1, 1, 4, 8, 2, {200, 100, 50, 128}).Tag(338, 3, {2}).Finish(),
       Bgra(200, 100, 50, 128)},
      {"RGB unspecified",
       Image(false, 1, 1, 4, 8, 2, {200, 100, 50, 128}).Tag(338, 3, {0}).Finish(),
       Bgra(200, 100, 50, 128)},
      {"RGB without ExtraSamples", Image(false, 1, 1, 4, 8, 2, {200, 100, 50, 128}).Finish(),
       Bgra(200, 100, 50, 128)},
      {"RGB associated", Image(false, 1, 1, 4, 8, 2, {100, 50, 25, 128}).Tag(338, 3, {1}).Finish(),
       Bgra(199, 100, 50, 128)},
      {"RGB associated, transparent",
       Image(false, 1, 1, 4, 8, 2, {0, 0, 0, 0}).Tag(338, 3, {1}).Finish(), Bgra(0, 0, 0, 0)},
      {"RGB and two extra samples",
       Image(false, 1, 1, 5, 8, 2, {200, 100, 50, 128, 7}).Tag(338, 3, {2, 0}).Finish(),
       Bgra(200, 100, 50, 128)},
      {"16-bit RGB Motorola",
       Image(true, 1, 1, 4, 16, 2, {200, 1, 100, 2, 50, 3, 128, 4}).Tag(338, 3, {2}).Finish(),
       Bgra(200, 100, 50, 128)},
      {"4-bit RGB", Image(false, 1, 1, 4, 4, 2, {0xF0, 0x5A}).Tag(338, 3, {2}).Finish(),
       Bgra(255, 0, 85, 170)},
      {"grey", Image(false, 1, 1, 2, 8, 1, {90, 60}).Tag(338, 3, {2}).Finish(),
       Bgra(90, 90, 90, 60)},
      {"grey, white is zero", Image(false, 1, 1, 2, 8, 0, {90, 60}).Tag(338, 3, {2}).Finish(),
       Bgra(165, 165, 165, 60)},
      {"grey associated", Image(false, 1, 1, 2, 8, 1, {30, 60}).Tag(338, 3, {1}).Finish(),
       Bgra(128, 128, 128, 60)},
      {"grey without ExtraSamples", Image(false, 1, 1, 2, 8, 1, {90, 60}).Finish(),
       Bgra(90, 90, 90, 60)},
      {"16-bit grey", Image(false, 1, 1, 2, 16, 1, {0, 90, 0, 60}).Tag(338, 3, {2}).Finish(),
       Bgra(90, 90, 90, 60)},
      {"32-bit float grey",
       Image(false, 1, 1, 2, 32, 1, {0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E})
           .Tag(338, 3, {2})
           .Tag(339, 3, {3, 3})
           .Finish(),
       Bgra(128, 128, 128, 64)},
      {"CMYK", Image(false, 1, 1, 5, 8, 5, {0, 255, 0, 0, 7}).Tag(338, 3, {2}).Finish(),
       Bgra(255, 0, 255, 7)},
      {"CIELab", Image(false, 1, 1, 4, 8, 8, {51, 0, 0, 9}).Tag(338, 3, {2}).Finish(),
       Bgra(48, 48, 48, 9)},
      {"16-bit CIELab",
       Image(false, 1, 1, 4, 16, 8, {0xCC, 0xCC, 0, 0, 0, 0, 0, 0x80}).Tag(338, 3, {2}).Finish(),
       Bgra(198, 198, 198, 128)},
      {"separate planes",
       Image(false, 1, 1, 4, 8, 2, {})
           .Tag(284, 3, {2})
           .Tag(338, 3, {2})
           .Strips({{200}, {100}, {50}, {128}})
           .Finish(),
       Bgra(200, 100, 50, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be in place before the load, because the setting decides whether the bitmap gets an
    // alpha channel at all. It ends with the iteration.
    TScopedLoadAlpha alphaOn;
    TTIFFFile file;
    // LoadInto returns the error text, empty on success. A failure here ends the whole test, so
    // the later cases do not run.
    ASSERT_EQ(LoadInto(file, c.file), "");
    // Fatal rather than an EXPECT, since FirstPixel would otherwise take its fourth byte from
    // something that is not alpha.
    ASSERT_EQ(file.Bitmap().PixelFormat(), pf32bit);
    EXPECT_EQ(file.Bitmap().AlphaFormat(), afDefined);
    EXPECT_EQ(FirstPixel(file.Bitmap()), c.pixel);
  }
}

// Without alpha the colours stay as stored unless they are associated: those show as
// ImageMagick shows them, divided by alpha, not darkened as if over black.
TEST(TIFFAlpha, WithoutAlphaOnlyAssociatedColoursChange) {
  // The white-is-zero case fixes the order of the steps: 225 is first inverted to 30, then
  // divided, 30 * 255 / 60, giving 128. Dividing the stored 225 first would overflow the range and
  // lose the colour.
  struct Case {
    const char* name;
    Bytes file;
    TColor colour;
    // Dropping alpha also keeps the bitmap narrow: RGB loads as 24-bit and grey as 8-bit.
    TPixelFormat format;
  } cases[] = {
      {"unassociated", Image(false, 1, 1, 4, 8, 2, {100, 50, 25, 128}).Tag(338, 3, {2}).Finish(),
       RGB(100, 50, 25), pf24bit},
      {"associated", Image(false, 1, 1, 4, 8, 2, {100, 50, 25, 128}).Tag(338, 3, {1}).Finish(),
       RGB(199, 100, 50), pf24bit},
      {"grey associated", Image(false, 1, 1, 2, 8, 1, {30, 60}).Tag(338, 3, {1}).Finish(),
       RGB(128, 128, 128), pf8bit},
      {"grey associated, white is zero",
       Image(false, 1, 1, 2, 8, 0, {225, 60}).Tag(338, 3, {1}).Finish(), RGB(128, 128, 128),
       pf8bit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No TScopedLoadAlpha is alive here, so the test relies on alpha loading being off by default.
    TTIFFFile file;
    ASSERT_EQ(LoadInto(file, c.file), "");
    EXPECT_EQ(file.Bitmap().PixelFormat(), c.format);
    EXPECT_EQ(file.Bitmap().AlphaFormat(), afIgnored);
    // GetPixelColor works for both formats of the table, where FirstPixel would need four bytes
    // per pixel.
    EXPECT_EQ(file.Bitmap().GetPixelColor(0, 0), c.colour);
  }
}

// Nine samples are more than the own reader takes, so these go through libtiff.
TEST(TIFFAlpha, LibtiffPathKeepsAlphaAndDividesAssociatedColours) {
  // Nine samples less three colours leave six extra ones, hence six entries in the tag. Only the
  // first, the alpha, takes the given kind; the other five are unspecified and must not affect the
  // pixel.
  auto nineSamples = [](uint32_t kind) {
    return Image(false, 1, 1, 9, 8, 2, {100, 50, 25, 128, 1, 2, 3, 4, 5})
        .Tag(338, 3, {kind, 0, 0, 0, 0, 0})
        .Finish();
  };
  struct Case {
    const char* name;
    uint32_t kind;
    uint32_t withAlpha;
    TColor without;
  } cases[] = {
      {"unassociated", 2, Bgra(100, 50, 25, 128), RGB(100, 50, 25)},
      {"associated", 1, Bgra(199, 100, 50, 128), RGB(199, 100, 50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block limits this setting to the first load. If it lasted to the end of the
      // iteration, the second load would give 32 bits as well.
      TScopedLoadAlpha alphaOn;
      TTIFFFile file;
      ASSERT_EQ(LoadInto(file, nineSamples(c.kind)), "");
      ASSERT_EQ(file.Bitmap().PixelFormat(), pf32bit);
      EXPECT_EQ(file.Bitmap().AlphaFormat(), afDefined);
      EXPECT_EQ(FirstPixel(file.Bitmap()), c.withAlpha);
    }
    // The same bytes again, now without alpha: unassociated colours come out as stored, associated
    // ones still divided.
    TTIFFFile file;
    ASSERT_EQ(LoadInto(file, nineSamples(c.kind)), "");
    EXPECT_EQ(file.Bitmap().PixelFormat(), pf24bit);
    EXPECT_EQ(file.Bitmap().GetPixelColor(0, 0), c.without);
  }
}

// ReadInfo must follow the alpha setting just as a load does, both for a file of the own reader
// and for one with nine samples that goes through libtiff.
TEST(TIFFAlpha, InfoSaysWhatALoadGives) {
  const Bytes own = Image(false, 1, 1, 4, 8, 2, {1, 2, 3, 4}).Tag(338, 3, {2}).Finish();
  // Bytes(9, 7) is nine samples of value 7; with braces it would be the two bytes 9 and 7.
  const Bytes libtiff = Image(false, 1, 1, 9, 8, 2, Bytes(9, 7)).Tag(338, 3, {2}).Finish();
  for (const Bytes& bytes : {own, libtiff}) {
    for (bool alpha : {false, true}) {
      TScopedLoadAlpha scoped(alpha);
      TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      TImageInfo info;
      ASSERT_TRUE(TTIFFFile().ReadInfo(stream, info));
      EXPECT_EQ(info.PixelFormat, alpha ? pf32bit : pf24bit);
    }
  }
}

// The bytes and the file of a save with the compression.
std::string SaveToTemp(const TBitmap& bitmap, TTiffCompression compression,
                       const std::string& name) {
  TTIFFFile file;
  // The compression has to be set before SaveToStream, which encodes the file.
  file.SetSaveCompression(compression);
  file.AssignBitmap(bitmap);
  TMemoryStream stream;
  file.SaveToStream(stream);
  // The file is left in place for the caller, who removes it after use.
  const std::string path = TempPath(name);
  WriteFile(path, stream.Bytes());
  return path;
}

// Captures standard output only, so a caller that needs error messages adds 2>&1 to the command.
// The exit status is dropped, and a pipe that cannot be opened gives an empty string.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appends exactly the bytes read, so short reads and zero bytes are kept. The loop ends at the
    // end of the output or on a read error.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

const struct {
  TTiffCompression compression;
  const char* name;
} kCompressions[] = {
    {tcNone, "none"}, {tcPackBits, "packbits"}, {tcLZW, "lzw"}, {tcDeflate, "deflate"}};

TEST(TIFFAlpha, WriterStoresUnassociatedAlphaWithEveryCompression) {
  auto original = TransparentPattern(37, 11);
  auto premultiplied = TransparentPattern(37, 11);
  PremultiplyAlpha(*premultiplied);
  for (const auto& c : kCompressions) {
    SCOPED_TRACE(c.name);
    // Both forms of the picture are saved, because the file must hold undivided alpha and straight
    // colours whichever form the bitmap had.
    for (const TBitmap* source : {original.get(), premultiplied.get()}) {
      const std::string path =
          SaveToTemp(*source, c.compression, std::string("alpha_") + c.name + ".tif");
      TScopedLoadAlpha alphaOn;
      TTIFFFile reloaded;
      reloaded.LoadFromFile(path);
      // The expectation comes from the bitmap that was saved, not from the original, because
      // premultiplying loses precision: 100 at alpha 3 is stored as 1, which divides back to 85.
      TBitmap straight;
      straight.Assign(*source);
      UnpremultiplyAlpha(straight);
      ExpectSameAlphaPixels(straight, reloaded.Bitmap(), "reloaded");
      std::remove(path.c_str());
    }
  }
}

TEST(TIFFAlpha, LibtiffAndImageMagickSeeTheSavedAlpha) {
  const bool tools = HaveTool("tiffinfo") && HaveTool("tiff2rgba");
  const bool magick = HaveTool("convert");
  // One of the two is enough; each check below runs only if its own tool is there.
  if (!tools && !magick) GTEST_SKIP() << "neither libtiff's tools nor ImageMagick are installed";
  auto original = TransparentPattern(37, 11);
  auto expectedPremultiplied = TransparentPattern(37, 11);
  PremultiplyAlpha(*expectedPremultiplied);
  for (const auto& c : kCompressions) {
    SCOPED_TRACE(c.name);
    const std::string path =
        SaveToTemp(*original, c.compression, std::string("seen_") + c.name + ".tif");
    if (tools) {
      // Warnings go to the error stream, so it is merged in; without that the check for "Warning"
      // could not see them.
      const std::string info = Output("tiffinfo '" + path + "' 2>&1");
      EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
      EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
      EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
      // tiff2rgba stores the colours multiplied by alpha, each rounded once.
      const std::string rgba = path + ".rgba.tif";
      ASSERT_EQ(std::system(("tiff2rgba -c none '" + path + "' '" + rgba + "'").c_str()), 0);
      TScopedLoadAlpha alphaOn;
      TTIFFFile theirs;
      theirs.LoadFromFile(rgba);  // associated, so it is read back through the division
      TBitmap premultiplied;
      premultiplied.Assign(theirs.Bitmap());
      // Loading divided the colours, so they are multiplied again and compared in that form. At
      // alpha 3 a single premultiplied level is 85 straight ones, which would swamp a straight
      // comparison. The tolerance of 1 covers the repeated rounding.
      PremultiplyAlpha(premultiplied);
      ExpectSameAlphaPixels(*expectedPremultiplied, premultiplied, "tiff2rgba", 1);
      std::remove(rgba.c_str());
    }
    if (magick) {
      auto seen = MagickPixelsWithAlpha(path);
      ASSERT_NE(seen, nullptr);
      ExpectSameAlphaPixels(*original, *seen, "ImageMagick");
    }
    std::remove(path.c_str());
  }
}

// The corpus file's alpha, or where the file is trusted to it ImageMagick's.
std::unique_ptr<TBitmap> CorpusOracle(const std::filesystem::path& file, bool viaLibtiff) {
  const std::string copy = TempPath("corpus_alpha.tif"), rgba = copy + ".rgba.tif";
  // Every case uses the same temporary name, and without overwrite_existing a leftover copy would
  // make copy_file throw.
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  std::unique_ptr<TBitmap> pixels;
  if (!viaLibtiff) {
    pixels = MagickPixelsWithAlpha(copy);
  } else if (std::system(("tiff2rgba -c none '" + copy + "' '" + rgba + "'").c_str()) == 0) {
    TScopedLoadAlpha alphaOn;
    TTIFFFile theirs;
    theirs.LoadFromFile(rgba);
    // The pixels are copied out because the reader that holds them ends with this block.
    pixels = std::make_unique<TBitmap>();
    pixels->Assign(theirs.Bitmap());
  }
  std::remove(copy.c_str());
  std::remove(rgba.c_str());
  // Null if tiff2rgba failed; the caller asserts on it.
  return pixels;
}

// Associated colours are divided by alpha, as ImageMagick shows them.
TEST(TIFFAlpha, CorpusFilesLoadAsTheOraclesShowThem) {
  const std::filesystem::path corpus = testing::ExternalCorpus();
  if (corpus.empty()) GTEST_SKIP() << "the corpus is not present";
  if (!HaveTool("convert") || !HaveTool("tiff2rgba"))
    GTEST_SKIP() << "ImageMagick or libtiff's tools are not installed";
  struct Case {
    const char* file;
    bool viaLibtiff;  // ImageMagick 6.9 reads this file's alpha plane as opaque
    // Levels a channel may differ by: none for the 8-bit file, one for the 16-bit files.
    int tolerance;
  } cases[] = {
      {"libtiff/test/images/minisblack-2c-8b-alpha.tiff", true, 0},
      {"pillow/Tests/images/tiff_16bit_RGBa.tiff", false, 1},
      {"pillow/Tests/images/tiff_strip_planar_16bit_RGBa.tiff", false, 1},
      {"pillow/Tests/images/tiff_tiled_planar_16bit_RGBa.tiff", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path path = corpus / c.file;
    // A file absent from the corpus is passed over without failing the test.
    if (!std::filesystem::exists(path)) continue;
    auto expected = CorpusOracle(path, c.viaLibtiff);
    ASSERT_NE(expected, nullptr);
    TScopedLoadAlpha alphaOn;
    TBitmap bitmap;
    // Goes through the general image loader rather than TTIFFFile, so the alpha setting is checked
    // along that route too.
    LoadAnyImageToBMP(bitmap, path.string(), false, 0, 0);
    EXPECT_EQ(bitmap.AlphaFormat(), afDefined);
    ExpectSameAlphaPixels(*expected, bitmap, c.file, c.tolerance);
  }
}

}  // namespace
}  // namespace trel
