// HEIC (libheif) and AVIF (libavif): round trips, files made and read by the formats' own
// tools and ImageMagick, alpha, 10-bit pictures, orientation, the brands that send a file
// to one codec or the other, metadata, and hostile files.
#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_heif.h>
#include <trel/formats/trel_heif_boxes_internal.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/graphics.h>
#include "library_codecs_fixtures.h"
#include "support/address_space.h"
#include "support/bounded_run.h"
#include "support/codec_fixtures.h"
#include "support/collect_errors.h"
#include "support/load_alpha.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::Bytes;
using testing::HaveTool;

struct TCodec {
  const char* Name;
  const char* Ext;
  void (*Save)(TBitmap&, TStream&);
  void (*Load)(TBitmap&, TStream&, const TLoadOptions&);
  int32_t* Quality;
  const char* LosslessEncoder;  // the format's own tool: PNG in, a lossless file out
  const char* Decoder;          // the format's own tool: the format in, PNG out
};

const TCodec kAVIF{
    "AVIF", ".avif", SaveAVIF, LoadAVIF, &defAVIFQuality, "avifenc -l IN OUT", "avifdec IN OUT"};
const TCodec kHEIF{"HEIF",
                   ".heic",
                   SaveHEIF,
                   LoadHEIF,
                   &defHEIFQuality,
                   "heif-enc -L -p chroma=444 --matrix_coefficients=0 IN -o OUT",
                   "heif-convert IN OUT"};
const TCodec* const kCodecs[] = {&kAVIF, &kHEIF};

using TSettings = testing::TCodecSettings;
using testing::Load;
using testing::ReadAll;
using testing::Save;

std::string Command(std::string pattern, const std::string& in, const std::string& out) {
  pattern.replace(pattern.find("IN"), 2, "'" + in + "'");
  pattern.replace(pattern.find("OUT"), 3, "'" + out + "'");
  return pattern + " >/dev/null 2>&1";
}

bool HaveToolOf(const char* command) {
  const std::string text(command);
  return HaveTool(text.substr(0, text.find(' ')).c_str());
}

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

// Four flat quadrants of distinct colours: where each lands shows a turn or a mirroring,
// even through lossy coding.
std::unique_ptr<TBitmap> Quadrants(int32_t w, int32_t h) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  const TColor colours[4] = {RGB(230, 30, 30), RGB(30, 200, 40), RGB(40, 40, 220),
                             RGB(240, 230, 40)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixelColor(x, y, colours[(y >= h / 2) * 2 + (x >= w / 2)]);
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

// The PNG of bitmap in dir, for the tools.
std::string PNGOf(TBitmap& bitmap, const testing::TempDir& dir, const std::string& name) {
  const std::string png = dir.File(name + ".png");
  SaveBMPToAnyFile(bitmap, png, 0, 0);
  return png;
}

// ---- Round trips ----

// Lossy both ways: close to the source at the default quality, smaller at a low one; odd
// sizes keep their size.
TEST(HEIFAndAVIF, LossyRoundTripsStayCloseAndFollowTheQuality) {
  TSettings restore;
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(97, 63);
    const Bytes good = Save(*codec, *source);
    auto back = Load(*codec, good);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->PixelFormat(), pf24bit);
    ASSERT_EQ(back->Width(), 97);
    ASSERT_EQ(back->Height(), 63);
    EXPECT_LT(MeanDifference(*source, *back), 2.0);
    *codec->Quality = 10;
    EXPECT_LT(Save(*codec, *source).size(), good.size());
    *codec->Quality = 90;
  }
}

// Alpha with LoadAlphaChannel: AVIF keeps it exactly (lossless alpha), HEIC closely;
// without, the colours alone load.
TEST(HEIFAndAVIF, AlphaTravelsWhenAskedFor) {
  TSettings restore;
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(40, 30);
    source->SetPixelFormat(pf32bit);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) source->ScanLine(y)[4 * x + 3] = x < 20 ? 255 : y * 8;
    source->SetAlphaFormat(afDefined);
    const Bytes file = Save(*codec, *source);
    LoadAlphaChannel = true;
    auto back = Load(*codec, file);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->PixelFormat(), pf32bit);
    EXPECT_EQ(back->AlphaFormat(), afDefined);
    const int tolerance = codec == &kAVIF ? 0 : 3;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        ASSERT_NEAR(back->ScanLine(y)[4 * x + 3], source->ScanLine(y)[4 * x + 3], tolerance)
            << x << "," << y;
    LoadAlphaChannel = false;
    auto colours = Load(*codec, file);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->PixelFormat(), pf24bit);
    EXPECT_LT(MeanDifference(*source, *colours), 2.5);
  }
}

TEST(HEIFAndAVIF, MetadataTravelsThroughBothWriters) {
  TSettings restore;
  SaveImgMetadata.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  SaveImgMetadata.XMP = {'<', 'x', '/', '>'};
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(16, 16);
    ASSERT_TRUE(Load(*codec, Save(*codec, *source)));
    EXPECT_EQ(ProcessedImgMetadata.Exif, SaveImgMetadata.Exif);
    EXPECT_EQ(ProcessedImgMetadata.XMP, SaveImgMetadata.XMP);
  }
}

// ---- The formats' own tools ----

// Lossless files of the tools load with every pixel; our files decode in the tools (and
// in ImageMagick) close to the source.
TEST(HEIFAndAVIF, FormatToolsReadOurFilesAndWeReadTheirs) {
  TSettings restore;
  for (const TCodec* codec : kCodecs)
    if (!HaveToolOf(codec->LosslessEncoder) || !HaveToolOf(codec->Decoder) || !HaveTool("convert"))
      GTEST_SKIP() << codec->LosslessEncoder << ", " << codec->Decoder << " or convert is missing";
  testing::TempDir dir;
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    auto source = testing::Pattern(41, 19, pf24bit);
    const std::string theirs = dir.File(std::string("theirs") + codec->Ext);
    ASSERT_EQ(std::system(
                  Command(codec->LosslessEncoder, PNGOf(*source, dir, "pattern"), theirs).c_str()),
              0);
    auto back = Load(*codec, ReadAll(theirs));
    ASSERT_TRUE(back);
    // heif-enc's lossless path rounds its RGB conversion by a level; the tool's own
    // decoder shows the same pixels as ours.
    testing::ExpectSamePixels(*source, *back, "ours decoding the tool's lossless file",
                              codec == &kHEIF ? 1 : 0);
    const std::string theirsDecoded = theirs + ".png";
    ASSERT_EQ(std::system(Command(codec->Decoder, theirs, theirsDecoded).c_str()), 0);
    auto toolView = testing::MagickPixels(theirsDecoded);
    ASSERT_TRUE(toolView);
    testing::ExpectSamePixels(*toolView, *back, "the tool decoding its own file");

    auto smooth = Smooth(64, 48);
    const std::string ours = dir.File(std::string("ours") + codec->Ext);
    testing::WriteFile(ours, Save(*codec, *smooth));
    const std::string decoded = dir.File(std::string("decoded_") + codec->Name + ".png");
    ASSERT_EQ(std::system(Command(codec->Decoder, ours, decoded).c_str()), 0);
    auto seen = testing::MagickPixels(decoded);
    ASSERT_TRUE(seen);
    EXPECT_LT(MeanDifference(*smooth, *seen), 2.0) << "the tool decoding ours";
    auto magick = testing::MagickPixels(ours);
    ASSERT_TRUE(magick);
    EXPECT_LT(MeanDifference(*smooth, *magick), 2.0) << "ImageMagick decoding ours";
  }
}

// 10- and 12-bit pictures of the tools load reduced to 8 bits, as the tools decode them.
TEST(HEIFAndAVIF, DeepPicturesLoadAtEightBits) {
  if (!HaveTool("avifenc") || !HaveTool("avifdec") || !HaveTool("heif-enc") ||
      !HaveTool("heif-convert") || !HaveTool("convert"))
    GTEST_SKIP() << "avifenc, avifdec, heif-enc, heif-convert or convert is missing";
  testing::TempDir dir;
  const std::string deep = dir.File("deep.png");
  ASSERT_EQ(std::system(("convert -size 80x48 gradient:'#102030'-'#F0C080' -depth 16 '" + deep +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  struct TRow {
    const TCodec* Codec;
    const char* Encode;
  };
  for (const TRow& row :
       {TRow{&kAVIF, "avifenc -d 10 IN OUT"}, TRow{&kAVIF, "avifenc -d 12 IN OUT"},
        TRow{&kHEIF, "heif-enc -b 10 -q 90 IN -o OUT"}}) {
    SCOPED_TRACE(row.Encode);
    const std::string file = dir.File(std::string("deep") + row.Codec->Ext);
    ASSERT_EQ(std::system(Command(row.Encode, deep, file).c_str()), 0);
    auto ours = Load(*row.Codec, ReadAll(file));
    ASSERT_TRUE(ours);
    const std::string decoded = file + ".png";
    ASSERT_EQ(std::system(Command(row.Codec->Decoder, file, decoded).c_str()), 0);
    auto theirs = testing::MagickPixels(decoded);
    ASSERT_TRUE(theirs);
    testing::ExpectSamePixels(*theirs, *ours, row.Encode, 2);
  }
}

// avifenc's rotations and mirrorings, every combination, shown as ImageMagick (through
// libheif) shows them.
TEST(HEIFAndAVIF, AVIFRotationAndMirroringAreApplied) {
  if (!HaveTool("avifenc") || !HaveTool("convert"))
    GTEST_SKIP() << "avifenc or ImageMagick's convert is missing";
  testing::TempDir dir;
  auto source = Quadrants(46, 28);
  const std::string png = PNGOf(*source, dir, "quadrants");
  for (int angle = 0; angle < 4; ++angle)
    for (int mirror = -1; mirror < 2; ++mirror) {
      const std::string name = "turn" + std::to_string(angle) + "_" + std::to_string(mirror);
      SCOPED_TRACE(name);
      const std::string file = dir.File(name + ".avif");
      std::string options = "avifenc --irot " + std::to_string(angle);
      if (mirror >= 0) options += " --imir " + std::to_string(mirror);
      ASSERT_EQ(std::system(Command(options + " IN OUT", png, file).c_str()), 0);
      auto ours = Load(kAVIF, ReadAll(file));
      auto theirs = testing::MagickPixels(file);
      ASSERT_TRUE(ours);
      ASSERT_TRUE(theirs);
      // Lossy coding blurs the edges of the quadrants a little; a wrong turn moves them.
      ASSERT_EQ(ours->Width(), theirs->Width());
      ASSERT_EQ(ours->Height(), theirs->Height());
      EXPECT_LT(MeanDifference(*theirs, *ours), 8.0);
      TImageInfo info;
      TMemoryStream stream;
      const Bytes bytes = ReadAll(file);
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      ASSERT_TRUE(ReadAVIFInfo(stream, info));
      EXPECT_EQ(info.Width, ours->Width());
      EXPECT_EQ(info.Height, ours->Height());
    }
}

// A phone's picture: HEIC from an RGBA PNG with alpha, the rotation in an irot box (written
// through libheif's own API, as heif-enc has no option for it) and an EXIF block that says
// the same turn. The picture is turned once, not twice, and keeps its alpha.
TEST(HEIFAndAVIF, PhoneStyleHEICIsTurnedOnceAndKeepsAlpha) {
  TSettings restore;
  if (!CanSaveHEIF()) GTEST_SKIP() << "this libheif has no HEVC encoder";
  auto quadrants = Quadrants(64, 48);
  quadrants->SetPixelFormat(pf32bit);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) quadrants->ScanLine(y)[4 * x + 3] = x < 32 ? 255 : 0;
  heif_image* image = nullptr;
  ASSERT_EQ(
      heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image).code,
      heif_error_Ok);
  ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8).code, heif_error_Ok);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint8_t* in = quadrants->ScanLine(y) + 4 * x;
      uint8_t* out = plane + y * stride + 4 * x;
      out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
    }
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
            heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = heif_orientation_rotate_90_cw;
  heif_image_handle* handle = nullptr;
  ASSERT_EQ(heif_context_encode_image(context, image, encoder, options, &handle).code,
            heif_error_Ok);
  // A big-endian TIFF header with one entry: Orientation (0x0112) = 6, a quarter turn.
  const uint8_t exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                          0,   0,   0, 1,  0, 6, 0, 0, 0, 0, 0,    0,    0, 0};
  heif_context_add_exif_metadata(context, handle, exif, sizeof exif);
  testing::TempDir dir;
  const std::string file = dir.File("phone.heic");
  ASSERT_EQ(heif_context_write_to_file(context, file.c_str()).code, heif_error_Ok);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_context_free(context);
  heif_image_release(image);

  TScopedLoadAlpha alpha;
  auto b = Load(kHEIF, ReadAll(file));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Width(), 48);
  ASSERT_EQ(b->Height(), 64);
  ASSERT_EQ(b->PixelFormat(), pf32bit);
  TBitmap expected;
  expected.Assign(*quadrants);
  expected.SetAlphaFormat(afDefined);
  ApplyImgOrientation(expected, 6);
  EXPECT_LT(MeanDifference(expected, *b), 3.0);
  // The source's transparent right half is now the lower half.
  EXPECT_EQ(b->ScanLine(5)[4 * 10 + 3], 255);
  EXPECT_EQ(b->ScanLine(58)[4 * 10 + 3], 0);
  EXPECT_FALSE(ProcessedImgMetadata.Exif.empty());
}

// ---- Brands, the dispatcher ----

Bytes FileType(const char* major, std::vector<const char*> compatible) {
  Bytes box = {0, 0, 0, static_cast<uint8_t>(16 + 4 * compatible.size())};
  box.insert(box.end(), {'f', 't', 'y', 'p'});
  box.insert(box.end(), major, major + 4);
  box.insert(box.end(), {0, 0, 0, 0});
  for (const char* brand : compatible) box.insert(box.end(), brand, brand + 4);
  return box;
}

TEST(HEIFAndAVIF, BrandsSendEachFileToItsCodec) {
  struct TRow {
    Bytes Head;
    bool AVIF, HEIF;
  };
  const TRow rows[] = {
      {FileType("avif", {"mif1", "miaf"}), true, false},
      {FileType("avis", {"msf1"}), true, false},
      {FileType("mif1", {"avif"}), true, false},
      {FileType("heic", {"mif1", "heic"}), false, true},
      {FileType("heix", {}), false, true},
      {FileType("msf1", {"hevc"}), false, true},
      {FileType("mif1", {}), false, true},  // libheif reads any coding
      {FileType("isom", {"mp41"}), false, false},
      {Bytes{0, 0, 0, 12, 'f', 't', 'y', 'p', 'h', 'e'}, false, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Head.begin() + 8, row.Head.begin() + 10));
    EXPECT_EQ(IsAVIF(row.Head.data(), row.Head.size()), row.AVIF);
    EXPECT_EQ(IsHEIF(row.Head.data(), row.Head.size()), row.HEIF);
  }
}

// The files of both writers are found by content under a wrong name.
TEST(HEIFAndAVIF, TheDispatcherKnowsEachFormatByNameAndContent) {
  TSettings restore;
  testing::TempDir dir;
  auto source = Smooth(21, 13);
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    const TImageFormat* format = FindImageFormat(codec->Ext);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Name, codec->Name);
    const std::string file = dir.File(std::string("picture") + codec->Ext);
    SaveBMPToAnyFile(*source, file, 0, 0);
    Bytes bytes = ReadAll(file);
    const std::string misnamed = dir.File("misnamed.png");
    testing::WriteFile(misnamed, bytes);
    TBitmap loaded;
    LoadAnyImageToBMP(loaded, misnamed, false, 0, 0);
    ASSERT_EQ(loaded.Width(), 21);
    EXPECT_LT(MeanDifference(*source, loaded), 6.0);  // a small picture, chroma halved
    TImageInfo info;
    EXPECT_EQ(ReadImageFileInfo(misnamed, info), format);
    EXPECT_EQ(info.Height, 13);
  }
}

// ---- Hostile files ----

// Every cut of a good file fails with the codec's error or loads at its size; the caller's
// bitmap is kept on failure.
TEST(HEIFAndAVIF, CutFilesFailCleanly) {
  TSettings restore;
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(40, 30);
    const Bytes whole = Save(*codec, *source);
    testing::ExpectCutFilesFailCleanly(*codec, whole, 40, 1 + whole.size() / 50);
  }
}

// Every ispe box of the file set to width x height.
Bytes WithSize(Bytes file, uint32_t width, uint32_t height) {
  for (size_t at = 0; at + 16 <= file.size(); ++at)
    if (std::memcmp(&file[at], "ispe", 4) == 0)
      for (int k = 0; k < 4; ++k) {
        file[at + 8 + k] = static_cast<uint8_t>(width >> (24 - 8 * k));
        file[at + 12 + k] = static_cast<uint8_t>(height >> (24 - 8 * k));
      }
  return file;
}

// Headers that claim a huge picture over a few bytes are refused before decoding, within a
// small address space and a few seconds: beyond the pixel limit, and within it over too
// little data.
TEST(HEIFAndAVIF, HugeHeadersOverLittleDataAreRefusedCheaply) {
  TSettings restore;
  for (const TCodec* codec : kCodecs) {
    auto source = Smooth(32, 32);
    const Bytes small = Save(*codec, *source);
    struct TRow {
      const char* Name;
      Bytes File;
      const char* Message;
    };
    const TRow rows[] = {{"60000 x 60000", WithSize(small, 60000, 60000), ""},
                         {"16384 x 16384", WithSize(small, 16384, 16384), "too little data"}};
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::string(codec->Name) + " " + row.Name);
      const std::string result = testing::RunWithin(20, [&] {
        testing::LimitAddressSpace(256);
        std::string message;
        return Load(*codec, row.File, &message) ? std::string("loaded") : message;
      });
      EXPECT_NE(result.find(row.Message), std::string::npos) << result;
      EXPECT_NE(result, "loaded");
      EXPECT_NE(result, "timed out");
    }
  }
}

// A grid whose tiles claim far more pixels than the picture: refused by the tile count
// before any tile is decoded.
TEST(HEIFAndAVIF, GridsOfOversizedTilesAreRefused) {
  if (!HaveTool("avifenc")) GTEST_SKIP() << "avifenc is missing";
  testing::TempDir dir;
  auto source = Smooth(128, 128);  // avifenc's cells are 64 x 64 at least
  const std::string file = dir.File("grid.avif");
  ASSERT_EQ(
      std::system(Command("avifenc --grid 2x2 IN OUT", PNGOf(*source, dir, "grid"), file).c_str()),
      0);
  const Bytes grid = ReadAll(file);
  ASSERT_TRUE(Load(kAVIF, grid));
  // Four references to tiles of 64 x 64 under a 128 x 128 picture.
  EXPECT_EQ(heifboxes::TilePixels(grid.data(), grid.size()), 4 * 64 * 64);
  Bytes oversized = grid;
  for (size_t at = 0; at + 16 <= oversized.size(); ++at)
    if (std::memcmp(&oversized[at], "ispe", 4) == 0 && oversized[at + 11] == 64) {
      oversized[at + 10] = oversized[at + 14] = 0x40;  // 64 x 64 becomes 16448 x 16448
    }
  EXPECT_GT(heifboxes::TilePixels(oversized.data(), oversized.size()), int64_t{3} << 28);
  const std::string result = testing::RunWithin(20, [&] {
    testing::LimitAddressSpace(256);
    std::string message;
    return Load(kAVIF, oversized, &message) ? std::string("loaded") : message;
  });
  EXPECT_NE(result, "loaded");
  EXPECT_NE(result, "timed out");
}

// Derived pictures whose canvas comes from their own data. avifenc's 2 x 2 grid of a
// 128 x 128 picture keeps the grid's data in mdat through the first entry of a version 0
// iloc; under the general brand "mif1" libheif reads it. An overlay of the same tiles is
// made by retyping the grid item and pointing its location at new data in a free box.
struct TDerivedFiles {
  Bytes Grid;
  size_t GridDataAt = 0;  // the grid's data in Grid

  static TDerivedFiles Made(const testing::TempDir& dir) {
    auto source = Smooth(128, 128);
    const std::string file = dir.File("grid.avif");
    const std::string png = PNGOf(*source, dir, "grid");
    EXPECT_EQ(std::system(Command("avifenc --grid 2x2 IN OUT", png, file).c_str()), 0);
    TDerivedFiles files;
    files.Grid = ReadAll(file);
    for (size_t at : {size_t{8}, size_t{16}}) std::memcpy(&files.Grid[at], "mif1", 4);
    const size_t entry = FirstLocation(files.Grid);
    files.GridDataAt = ReadBig(files.Grid, entry + 6, 4);
    return files;
  }

  // The grid with its declared canvas changed.
  Bytes GridOf(uint16_t width, uint16_t height) const {
    Bytes file = Grid;
    WriteBig(file, GridDataAt + 4, 2, width);
    WriteBig(file, GridDataAt + 6, 2, height);
    return file;
  }
  // The grid cut to length bytes of its data.
  Bytes GridCutTo(uint32_t length) const {
    Bytes file = Grid;
    WriteBig(file, FirstLocation(file) + 10, 4, length);
    return file;
  }
  // The four tiles as an overlay on a canvas of width x height.
  Bytes OverlayOf(uint16_t width, uint16_t height) const {
    Bytes file = Grid;
    const auto type = std::search(file.begin(), file.end(), kGridType, kGridType + 4);
    std::memcpy(&*type, "iovl", 4);
    Bytes data = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};  // version, flags, fill colour
    for (int value : {int{width}, int{height}, 0, 0, 64, 0, 0, 64, 64, 64}) {
      data.push_back(static_cast<uint8_t>(value >> 8));
      data.push_back(static_cast<uint8_t>(value));
    }
    const size_t box = file.size();
    file.resize(box + 8);
    WriteBig(file, box, 4, 8 + data.size());
    std::memcpy(&file[box + 4], "free", 4);
    file.insert(file.end(), data.begin(), data.end());
    WriteBig(file, FirstLocation(file) + 6, 4, box + 8);
    WriteBig(file, FirstLocation(file) + 10, 4, data.size());
    return file;
  }

 private:
  static constexpr char kGridType[] = "grid";
  static uint64_t ReadBig(const Bytes& file, size_t at, int bytes) {
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value = value << 8 | file.at(at + k);
    return value;
  }
  static void WriteBig(Bytes& file, size_t at, int bytes, uint64_t value) {
    for (int k = 0; k < bytes; ++k)
      file.at(at + k) = static_cast<uint8_t>(value >> (8 * (bytes - 1 - k)));
  }
  // The first item entry of the iloc box, checked to be the layout described above.
  static size_t FirstLocation(const Bytes& file) {
    const char kILoc[] = "iloc";
    const size_t box = std::search(file.begin(), file.end(), kILoc, kILoc + 4) - file.begin();
    EXPECT_EQ(ReadBig(file, box + 4, 4), 0u) << "a version 0 iloc";
    EXPECT_EQ(ReadBig(file, box + 8, 2), 0x4400u) << "4-byte offsets and lengths, no base";
    EXPECT_EQ(ReadBig(file, box + 12, 6), 0x000100000001u) << "item 1, one extent";
    return box + 12;
  }
};

// The grid and the overlay read through libheif at the canvas they declare.
TEST(HEIFAndAVIF, DerivedPicturesLoadAtTheirCanvas) {
  if (!HaveTool("avifenc")) GTEST_SKIP() << "avifenc is missing";
  TSettings restore;
  testing::TempDir dir;
  const TDerivedFiles files = TDerivedFiles::Made(dir);
  const auto grid = Load(kHEIF, files.Grid);
  const auto overlay = Load(kHEIF, files.OverlayOf(128, 128));
  ASSERT_TRUE(grid && overlay);
  EXPECT_EQ(overlay->Width(), 128);
  EXPECT_EQ(overlay->Height(), 128);
  EXPECT_EQ(MeanDifference(*grid, *overlay), 0.0);
  const auto canvases = heifboxes::DerivedCanvases(files.Grid.data(), files.Grid.size());
  ASSERT_EQ(canvases.size(), 1u);
  EXPECT_EQ(canvases[0].Width, 128);
}

// A derived canvas beyond the pixel limit, or within it over a few bytes, or one whose
// size cannot be read, is refused before libheif allocates it.
TEST(HEIFAndAVIF, DerivedCanvasesAreCheckedBeforeDecoding) {
  if (!HaveTool("avifenc")) GTEST_SKIP() << "avifenc is missing";
  TSettings restore;
  testing::TempDir dir;
  const TDerivedFiles files = TDerivedFiles::Made(dir);
  struct TRow {
    const char* Name;
    Bytes File;
    const char* Message;
  };
  const TRow rows[] = {
      {"grid 32767 x 32767", files.GridOf(32767, 32767), "exceeds the limit"},
      {"grid 16384 x 16384", files.GridOf(16384, 16384), "too little data"},
      {"overlay 32767 x 32767", files.OverlayOf(32767, 32767), "exceeds the limit"},
      {"overlay 16384 x 16384", files.OverlayOf(16384, 16384), "too little data"},
      {"grid data cut", files.GridCutTo(5), "does not say its size"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string result = testing::RunWithin(20, [&] {
      testing::LimitAddressSpace(256);
      std::string message;
      return Load(kHEIF, row.File, &message) ? std::string("loaded") : message;
    });
    EXPECT_NE(result.find(row.Message), std::string::npos) << result;
  }
}

// Damaged copies of good files load with the codec's error or a picture, never a crash.
TEST(HEIFAndAVIF, DamagedFilesNeverCrash) {
  TSettings restore;
  for (const TCodec* codec : kCodecs) {
    SCOPED_TRACE(codec->Name);
    auto source = Smooth(24, 16);
    testing::ExpectDamagedFilesNeverCrash(*codec, Save(*codec, *source), 150);
  }
}

}  // namespace
}  // namespace trel
