// The libtiff path of the TIFF reader: what its data cannot describe is refused before
// the bitmap, data that ends early is corrupt rather than padded, fax files of every
// option load as ImageMagick shows them, and colours beside an alpha are the stored ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_tiff.h>
#include <trel/platform/jpeg.h>
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/codec_fixtures.h"
#include "support/corpus_files.h"
#include "support/tiff_builder.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::HaveTool;
using testing::TiffBuilder;

// ctest runs the tests of this file in parallel processes: each has its own files.
std::string TempPath(const std::string& name) {
  return testing::TempPath(std::to_string(getpid()) + "_libtiff_" + name);
}

bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

// The message a load raises ("" for none) and the size of the bitmap it leaves.
std::string LoadOutcome(const Bytes& file, TTIFFFile& tiff) {
  const std::string message = testing::LoadInto(tiff, file);
  return message + " " + std::to_string(tiff.Bitmap().Width()) + "x" +
         std::to_string(tiff.Bitmap().Height());
}

// A 16 x 16 JPEG stream whose frame header claims 16384 x 16384.
Bytes JpegClaiming16384(Bytes jpeg) {
  for (size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC9)) {
      for (size_t at : {i + 5, i + 7}) jpeg[at] = 0x40, jpeg[at + 1] = 0x00;
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

Bytes HuffmanJpeg() {
  auto picture = testing::Pattern(16, 16, pf24bit);
  TJPEGImage jpeg;
  jpeg.Assign(*picture);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  return stream.Bytes();
}

// cjpeg's arithmetic coding of a 16 x 16 picture; empty without the tool.
Bytes ArithmeticJpeg() {
  if (!HaveTool("cjpeg")) return {};
  const std::string ppm = TempPath("small.ppm"), jpg = TempPath("arith.jpg");
  std::string pixels = "P6 16 16 255\n";
  for (int i = 0; i < 16 * 16; ++i) pixels += {char(i), char(i * 3), char(200)};
  testing::WriteFile(ppm, Bytes(pixels.begin(), pixels.end()));
  if (!Succeeds("cjpeg -arithmetic -outfile '" + jpg + "' '" + ppm + "'")) return {};
  return ReadBytes(jpg);
}

// One strip of 16384 x 16384 pixels holding data.
Bytes Claiming16384(uint32_t compression, uint32_t photometric, const Bytes& data) {
  const bool colour = photometric == 2 || photometric == 6;
  TiffBuilder t(false);
  t.Tag(256, 4, {16384}).Tag(257, 4, {16384}).Tag(259, 3, {compression});
  t.Tag(262, 3, {photometric}).Tag(277, 3, {colour ? 3u : 1u}).Tag(278, 4, {16384});
  t.Tag(258, 3, colour ? std::vector<uint32_t>{8, 8, 8} : std::vector<uint32_t>{1});
  if (photometric == 6) t.Tag(530, 3, {2, 2});
  t.Strips({data});
  return t.Finish();
}

// Headers of 16384 x 16384 pixels over a few hundred bytes: before, each loaded with
// 1.8 GB of memory and padded the missing data; now each is refused before its bitmap,
// within 1 GiB more than the process uses and well within its time.
TEST(TIFFLibtiffCost, SmallFilesClaimingHugeImagesAreRefusedBeforeTheirBitmap) {
  struct TCase {
    const char* name;
    Bytes file;
  };
  std::vector<TCase> cases = {
      {"Huffman JPEG", Claiming16384(7, 2, JpegClaiming16384(HuffmanJpeg()))},
      {"YCbCr JPEG", Claiming16384(7, 6, JpegClaiming16384(HuffmanJpeg()))},
      // White rows: each a single vertical-mode code, 128 of them.
      {"G4 of a 16-byte strip", Claiming16384(4, 0, Bytes(16, 0xFF))},
  };
  const Bytes arithmetic = ArithmeticJpeg();
  if (!arithmetic.empty())
    cases.push_back({"arithmetic JPEG", Claiming16384(7, 2, JpegClaiming16384(arithmetic))});
  else
    std::printf("cjpeg is not installed: no arithmetic-coded case\n");
  for (const TCase& c : cases) {
    ASSERT_LT(c.file.size(), 1200u) << c.name;
    const std::string outcome = testing::RunWithin(20, [&] {
      testing::LimitAddressSpace(1024);
      TTIFFFile tiff;
      return LoadOutcome(c.file, tiff);
    });
    EXPECT_EQ(outcome, "TIFF: Unexpected end of file 0x0") << c.name;
  }
}

// libtiff's rendering as 24 bits: tiff2rgba's output read back; null when it fails.
std::unique_ptr<TBitmap> LibtiffPixels(const std::string& path) {
  const std::string rgba = TempPath("oracle.rgba.tif");
  if (!Succeeds("tiff2rgba -c none '" + path + "' '" + rgba + "'")) return nullptr;
  TTIFFFile file;
  file.LoadFromFile(rgba);
  auto b = std::make_unique<TBitmap>();
  b->Assign(file.Bitmap());
  return b;
}

std::string Bilevel(const std::string& name) {
  const std::string path = TempPath(name);
  if (!Succeeds("convert -size 173x91 xc:white -fill black -draw 'circle 80,45 80,10' "
                "-draw 'rectangle 5,5 30,80' -draw 'text 100,60 \"fax\"' -type bilevel "
                "-depth 1 -compress none '" +
                path + "'"))
    return "";
  return path;
}

// The source as one strip of the given tiffcp compression.
std::string OneStrip(const std::string& source, const std::string& options) {
  const std::string path = source + ".strip.tif";
  if (!Succeeds("tiffcp " + options + " -r 100000 '" + source + "' '" + path + "'")) return "";
  return path;
}

// The same file with its one strip's data cut to a fraction.
Bytes CutStrip(const Bytes& file, double kept) {
  Bytes cut = file;
  // tiffcp writes Intel order: the StripByteCounts entry of the first directory.
  const uint32_t ifd = cut[4] | cut[5] << 8 | cut[6] << 16 | uint32_t{cut[7]} << 24;
  const uint32_t count = cut[ifd] | cut[ifd + 1] << 8;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = cut.data() + ifd + 2 + 12 * i;
    if ((e[0] | e[1] << 8) != 279) continue;
    const uint32_t bytes = e[8] | e[9] << 8 | e[10] << 16 | uint32_t{e[11]} << 24;
    const uint32_t lowered = static_cast<uint32_t>(bytes * kept);
    for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(lowered >> (8 * k));
  }
  return cut;
}

// Strips whose data ends early load as far as their data goes: the rows read are
// libtiff's, the rest black, and the error says the data is corrupt (before, libjpeg's
// and the fax decoder's padding was a silent success).
TEST(TIFFLibtiffCost, DataThatEndsEarlyKeepsTheRowsReadAndIsCorrupt) {
  if (!HaveTool("tiffcp") || !HaveTool("tiff2rgba") || !HaveTool("convert"))
    GTEST_SKIP() << "libtiff tools or ImageMagick are not installed";
  const std::string photo = TempPath("photo.tif"), fax = Bilevel("cut.fax.tif");
  TTIFFFile writer;
  testing::WriteFile(photo, testing::SaveWith(writer, *testing::Pattern(173, 91, pf24bit)));
  ASSERT_FALSE(fax.empty());
  struct TCase {
    const char* name;
    std::string source;
    const char* options;
  } cases[] = {{"jpeg", photo, "-c jpeg"},
               {"g4", fax, "-c g4"},
               {"g3", fax, "-c g3"},
               {"g3 2-D", fax, "-c g3:2d"}};
  for (const TCase& c : cases) {
    const std::string path = OneStrip(c.source, c.options);
    ASSERT_FALSE(path.empty()) << c.name;
    const auto whole = LibtiffPixels(path);
    ASSERT_NE(whole, nullptr) << c.name;
    TTIFFFile tiff;
    EXPECT_EQ(testing::LoadInto(tiff, CutStrip(ReadBytes(path), 0.5)), "TIFF: Corrupt strip data")
        << c.name;
    const TBitmap& got = tiff.Bitmap();
    ASSERT_EQ(got.Width(), 173) << c.name;
    ASSERT_EQ(got.Height(), 91) << c.name;
    int32_t kept = 0;
    while (kept < 91 &&
           std::equal(got.ScanLine(kept), got.ScanLine(kept) + 173 * 3, whole->ScanLine(kept)))
      ++kept;
    EXPECT_GE(kept, 8) << c.name << ": the first rows are the file's";
    EXPECT_LT(kept, 91) << c.name;
    for (int32_t x = 0; x < 173; ++x) EXPECT_EQ(got.GetPixelColor(x, 90), 0u) << c.name;
  }
}

// A strip taller than any band is decoded once, in order, not again for every band.
TEST(TIFFLibtiffCost, OneTallStripLoadsAsLibtiffShowsIt) {
  if (!HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "no libtiff tools";
  const std::string source = TempPath("tall.source.tif"), path = TempPath("tall.tif");
  TTIFFFile writer;
  testing::WriteFile(source, testing::SaveWith(writer, *testing::Pattern(3000, 1500, pf24bit)));
  ASSERT_TRUE(Succeeds("tiffcp -c jpeg -r 1500 '" + source + "' '" + path + "'"));
  TTIFFFile tiff;
  tiff.LoadFromFile(path);
  testing::ExpectSamePixels(*LibtiffPixels(path), tiff.Bitmap(), "one JPEG strip of 1500 rows");
}

// ---- fax files as tools write them

void ExpectAsMagickShowsIt(const std::string& path, const std::string& what) {
  auto expected = testing::MagickPixels(path);
  ASSERT_NE(expected, nullptr) << what << ": ImageMagick cannot read it";
  TTIFFFile tiff;
  ASSERT_EQ(testing::LoadInto(tiff, ReadBytes(path)), "") << what;
  testing::ExpectSamePixels(*expected, tiff.Bitmap(), what);
}

TEST(TIFFLibtiffFax, EveryOptionLoadsAsMagickShowsIt) {
  if (!HaveTool("tiffcp") || !HaveTool("tiffset") || !HaveTool("convert"))
    GTEST_SKIP() << "libtiff tools or ImageMagick are not installed";
  const std::string source = Bilevel("fax.source.tif");
  ASSERT_FALSE(source.empty());
  // Each: how the file is made from the source, then the tags set by hand.
  struct TVariant {
    const char* make;
    const char* tags;
  } variants[] = {
      {"tiffcp -c g3", ""},
      {"tiffcp -c g3:2d", ""},
      {"tiffcp -c g3:fill", ""},
      {"tiffcp -c g3:2d:fill", ""},
      {"tiffcp -c g3 -f lsb2msb", ""},
      {"tiffcp -c g3:2d -r 10", ""},
      {"tiffcp -c g4", ""},
      {"tiffcp -c g4 -f lsb2msb", ""},
      {"tiffcp -c g4 -t -w 64 -l 32", ""},
      {"tiffcp -c g3:2d -t -w 32 -l 64", ""},
      // Uncompressed mode allowed (bit 1), with and without 2-D coding and fill bits.
      {"tiffcp -c g3", "-s 292 2"},
      {"tiffcp -c g3:2d:fill", "-s 292 7"},
      {"tiffcp -c g4", "-s 293 2"},
      {"convert -compress Group4", ""},
      {"convert -compress Fax", ""},
      {"convert -define quantum:polarity=min-is-black -compress Group4", ""},
      {"convert -define quantum:polarity=min-is-black -compress Fax", ""},
  };
  int index = 0;
  for (const TVariant& v : variants) {
    const std::string path = TempPath("fax" + std::to_string(index++) + ".tif");
    const std::string make = v.make;
    ASSERT_TRUE(Succeeds(make + " '" + source + "' '" + path + "'")) << make;
    if (*v.tags) {
      ASSERT_TRUE(Succeeds(std::string("tiffset ") + v.tags + " '" + path + "'"));
    }
    ExpectAsMagickShowsIt(path, make + " " + v.tags);
  }
}

TEST(TIFFLibtiffFax, CorpusFaxFilesLoadAsMagickShowsThem) {
  const fs::path root = testing::ExternalCorpus();
  if (root.empty()) GTEST_SKIP() << "no corpus";
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Orientations 5 to 8 (and bmpsuite's bottom-up pal1huff.tif) are turned by libtiff's
  // rules, not ImageMagick's; the corpus test compares them with libtiff.
  const char* files[] = {"pillow/Tests/images/g4-fillorder-test.tif",
                         "pillow/Tests/images/pport_g4.tif",
                         "pillow/Tests/images/hopper_g4_500.tif",
                         "pillow/Tests/images/g4_orientation_2.tif",
                         "pillow/Tests/images/g4_orientation_3.tif",
                         "pillow/Tests/images/g4_orientation_4.tif",
                         "pillow/Tests/images/compression.tif",
                         "oiio/libtiffpic/g3test.tif",
                         "oiio/libtiffpic/fax2d.tif",
                         "imagers/tests/images/tiff/testsuite/fax4.tiff"};
  for (const char* name : files) {
    const fs::path file = root / name;
    if (!fs::exists(file)) continue;
    auto expected = testing::MagickPixelsOfCopy(file);
    ASSERT_NE(expected, nullptr) << name;
    TTIFFFile tiff;
    ASSERT_EQ(testing::LoadInto(tiff, ReadBytes(file.string())), "") << name;
    testing::ExpectSamePixels(*expected, tiff.Bitmap(), name);
  }
}

// ---- alpha

// LZMA data is libtiff's to read. An unassociated alpha leaves the stored colours as
// they are (libtiff premultiplied them before); an associated one was stored multiplied.
TEST(TIFFLibtiffAlpha, ColoursBesideAnAlphaAreTheStoredOnes) {
  if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "no libtiff tools";
  struct TCase {
    const char* name;
    const char* picture;
  } cases[] = {
      {"grey", "gradient:black-white -colorspace gray -depth 8"},
      {"grey16", "gradient:black-white -colorspace gray -depth 16"},
      {"rgb", "gradient:red-blue -depth 8"},
  };
  for (const TCase& c : cases) {
    const std::string plain = TempPath(std::string(c.name) + ".alpha.tif");
    const std::string lzma = TempPath(std::string(c.name) + ".alpha.lzma.tif");
    ASSERT_TRUE(Succeeds(std::string("convert -size 61x47 ") + c.picture +
                         " \\( -size 61x47 gradient:white-black -rotate 90 -resize 61x47! \\) "
                         "-alpha off -compose CopyOpacity -composite "
                         "-define tiff:alpha=unassociated -compress none '" +
                         plain + "'"))
        << c.name;
    ASSERT_TRUE(Succeeds("tiffcp -c lzma '" + plain + "' '" + lzma + "'")) << c.name;
    // ImageMagick shows an unassociated alpha's colours as stored.
    const std::string opaque = plain + ".opaque.tif";
    ASSERT_TRUE(Succeeds("convert '" + plain + "' -alpha off -depth 8 '" + opaque + "'"));
    auto expected = testing::MagickPixels(opaque);
    ASSERT_NE(expected, nullptr);
    TTIFFFile tiff;
    ASSERT_EQ(testing::LoadInto(tiff, ReadBytes(lzma)), "") << c.name;
    // 16-bit samples keep their high byte; ImageMagick rounds.
    testing::ExpectSamePixels(*expected, tiff.Bitmap(), c.name, std::string(c.name) == "grey16");
  }
  const fs::path root = testing::ExternalCorpus();
  const fs::path corpus = root / "libtiff/test/images/minisblack-2c-8b-alpha.tiff";
  if (root.empty() || !fs::exists(corpus) || !HaveTool("tiff2rgba")) return;
  const std::string lzma = TempPath("minisblack-2c-8b-alpha.lzma.tif");
  ASSERT_TRUE(Succeeds("tiffcp -c lzma '" + corpus.string() + "' '" + lzma + "'"));
  TTIFFFile own, throughLibtiff;
  own.LoadFromFile(corpus.string());
  throughLibtiff.LoadFromFile(lzma);
  testing::ExpectSamePixels(*LibtiffPixels(corpus.string()), throughLibtiff.Bitmap(),
                            "the corpus's grey and alpha through libtiff");
  testing::ExpectSamePixels(own.Bitmap(), throughLibtiff.Bitmap(), "the own reader's grey");
}

}  // namespace
}  // namespace trel
