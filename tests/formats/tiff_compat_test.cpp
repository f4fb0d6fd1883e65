// TIFF files as other programs write them: libtiff's tools (compressions, tiles,
// separate planes, fill order, BigTIFF, fax and JPEG data), ImageMagick, and the public
// corpus, each compared pixel for pixel with libtiff's own RGBA rendering.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_tiff.h>
#include "support/codec_fixtures.h"
#include "support/shell.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ExpectSamePixels;
using testing::HaveTool;
using testing::Pattern;
using testing::SaveWith;
using testing::WriteFile;

// ctest runs the tests of this file in parallel processes: each has its own files.
std::string TempPath(const std::string& name) {
  return testing::TempPath(std::to_string(getpid()) + "_" + name);
}

bool Succeeds(const std::string& command) {
  return testing::Shell(command);
}

std::string Output(const std::string& command) {
  return testing::ShellOutput(command, true);
}

// libtiff's rendering of a file as a 24-bit bitmap (tiff2rgba's output read back as
// uncompressed RGBA); null when libtiff cannot read it.
std::unique_ptr<TBitmap> LibtiffPixels(const std::string& path) {
  const std::string rgba = TempPath("oracle.rgba.tif");
  if (!Succeeds("tiff2rgba -c none '" + path + "' '" + rgba + "'")) return nullptr;
  TTIFFFile file;
  try {
    file.LoadFromFile(rgba);
  } catch (const Exception&) {
    return nullptr;  // an image libtiff renders only in part
  }
  auto b = std::make_unique<TBitmap>();
  b->Assign(file.Bitmap());
  return b;
}

bool HaveLibtiffTools() {
  return HaveTool("tiffcp") && HaveTool("tiff2rgba") && HaveTool("tiffinfo");
}

// A photo-like picture: smooth gradients with sharp edges, which the predictor helps.
std::unique_ptr<TBitmap> Photo(int32_t w, int32_t h) {
  auto b = Pattern(w, h, pf24bit);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixelColor(x, y,
                       RGB((x * 255 / w + (x > w / 2) * 60) % 256, y * 255 / h,
                           (x * y / 7 + (y > h / 3) * 90) % 256));
  return b;
}

std::string Written(const TBitmap& bitmap, const std::string& name,
                    TTiffCompression compression = tcNone) {
  TTIFFFile file;
  file.SetSaveCompression(compression);
  const std::string path = TempPath(name);
  WriteFile(path, SaveWith(file, bitmap));
  return path;
}

// ---- files written by tiffcp

TEST(TIFFLibtiffFiles, TiffcpLayoutsLoadAsLibtiffShowsThem) {
  if (!HaveLibtiffTools()) GTEST_SKIP() << "libtiff tools are not installed";
  struct Source {
    const char* name;
    std::unique_ptr<TBitmap> bitmap;
  };
  std::vector<Source> sources;
  sources.push_back({"rgb", Photo(67, 45)});
  sources.push_back({"palette", Pattern(37, 21, pf8bit)});
  sources.push_back({"nibbles", Pattern(37, 21, pf4bit)});
  sources.push_back({"bilevel", Pattern(37, 21, pf1bit)});
  struct Variant {
    const char* options;
    bool bilevelOnly = false;
    int tolerance = 0;
  } variants[] = {
      {"-c lzw"},
      {"-c zip"},
      {"-c lzw:2"},
      {"-c zip:2"},
      {"-c lzw -B"},
      {"-c zip:2 -B"},
      {"-r 7 -c lzw:2"},
      {"-t -w 16 -l 16"},
      {"-t -w 32 -l 16 -c lzw:2"},
      {"-t -w 16 -l 32 -c zip -B"},
      {"-p separate"},
      {"-p separate -c lzw:2"},
      {"-p separate -t -w 16 -l 16 -c zip:2"},
      {"-c packbits -f lsb2msb"},
      {"-c lzw -f lsb2msb"},
      {"-8"},
      {"-8 -c lzw:2 -t -w 16 -l 16"},
      {"-c jpeg -r 16"},
      {"-c g4", true},
      {"-c g3", true},
      {"-c g3:2d -f lsb2msb", true},
  };
  for (const Source& s : sources)
    for (const Variant& v : variants) {
      const std::string options = v.options;
      if (v.bilevelOnly && std::string(s.name) != "bilevel") continue;
      // tiffcp makes separate planes, and the predictor, of 8-bit samples only.
      const bool wholeBytes =
          (options.find(":2") != std::string::npos && options.find("g3") == std::string::npos) ||
          options.find("separate") != std::string::npos;
      if (wholeBytes && (std::string(s.name) == "nibbles" || std::string(s.name) == "bilevel"))
        continue;
      // JPEG takes 8-bit grey or RGB samples only.
      if (std::string(v.options).starts_with("-c jpeg") && std::string(s.name) != "rgb") continue;
      const std::string what = std::string(s.name) + " tiffcp " + v.options;
      const std::string path = Written(*s.bitmap, std::string(s.name) + ".tif");
      const std::string copy = path + ".copy.tif";
      ASSERT_TRUE(Succeeds("tiffcp " + std::string(v.options) + " '" + path + "' '" + copy + "'"))
          << what;
      auto expected = LibtiffPixels(copy);
      ASSERT_NE(expected, nullptr) << what;
      TTIFFFile file;
      file.LoadFromFile(copy);
      ExpectSamePixels(*expected, file.Bitmap(), what, v.tolerance);
    }
}

// More tiles across than the reader decodes side by side: they are read in groups of
// columns, each group's pixels placed at its own columns (bit offsets for bi-level).
TEST(TIFFLibtiffFiles, PicturesOfManyTilesAcross) {
  if (!HaveLibtiffTools()) GTEST_SKIP() << "libtiff tools are not installed";
  const std::pair<const char*, std::unique_ptr<TBitmap>> sources[] = {
      {"rgb", Photo(1501, 19)},
      {"palette", Pattern(1299, 9, pf8bit)},
      {"bilevel", Pattern(1301, 7, pf1bit)}};
  for (const auto& [name, bitmap] : sources)
    for (const char* options :
         {"-t -w 16 -l 16", "-t -w 16 -l 32 -c zip:2", "-p separate -t -w 16 -l 16 -c lzw:2"}) {
      const bool bilevel = std::string(name) == "bilevel";
      if (bilevel && std::string(options) != "-t -w 16 -l 16") continue;
      const std::string what = std::string(name) + " tiffcp " + options;
      const std::string path = Written(*bitmap, std::string(name) + "-wide.tif");
      const std::string copy = path + ".copy.tif";
      ASSERT_TRUE(Succeeds("tiffcp " + std::string(options) + " '" + path + "' '" + copy + "'"))
          << what;
      auto expected = LibtiffPixels(copy);
      ASSERT_NE(expected, nullptr) << what;
      TTIFFFile file;
      file.LoadFromFile(copy);
      ExpectSamePixels(*expected, file.Bitmap(), what);
    }
}

// 16-bit samples keep their high byte; ImageMagick rounds them to eight bits. (libtiff's
// RGBA rendering of 16-bit grey shows partial tiles wrongly, so ImageMagick is the oracle.)
TEST(TIFFLibtiffFiles, SixteenBitSamplesWithThePredictor) {
  if (!HaveLibtiffTools() || !HaveTool("convert"))
    GTEST_SKIP() << "libtiff tools or ImageMagick are not installed";
  for (const char* type : {"TrueColor", "Grayscale"})
    for (const char* options :
         {"-compress LZW -define tiff:predictor=2", "-compress Zip -define tiff:predictor=2",
          "-interlace Plane -compress Zip -define tiff:predictor=2 -endian MSB",
          "-define tiff:tile-geometry=16x16 -compress LZW -define tiff:predictor=2"}) {
      const std::string what = std::string(type) + " " + options;
      const std::string path = TempPath("deep.tif");
      ASSERT_TRUE(Succeeds("convert -size 45x23 gradient:'#F03010'-'#1040E0' -depth 16 -type " +
                           std::string(type) + " " + options + " '" + path + "'"))
          << what;
      auto expected = testing::MagickPixels(path);
      ASSERT_NE(expected, nullptr) << what;
      TTIFFFile file;
      file.LoadFromFile(path);
      ExpectSamePixels(*expected, file.Bitmap(), what, 1);
    }
}

TEST(TIFFLibtiffFiles, MagickCompressionsLoadWithItsPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  const char* cases[] = {
      "-depth 8 -compress LZW",
      "-depth 8 -compress Zip",
      "-depth 8 -compress LZW -define tiff:predictor=2",
      "-depth 8 -compress Zip -define tiff:predictor=2 -endian MSB",
      "-depth 8 -interlace Plane -compress LZW",
      "-depth 8 -define tiff:tile-geometry=16x16 -compress Zip",
      "-depth 8 -type Palette -compress LZW",
      "-depth 8 -type Grayscale -compress Zip",
      "-depth 2 -type Grayscale -compress None",
      "-depth 2 -type Palette -colors 4 -compress LZW",
      "-type Bilevel -compress Group4",
      "-depth 8 -compress JPEG",
  };
  for (const char* options : cases) {
    const std::string path = TempPath("mc.tif");
    const std::string command =
        "convert -size 37x19 gradient:'#F03010'-'#1040E0' -fill '#30C060' "
        "-draw 'rectangle 3,2 20,5' " +
        std::string(options) + " '" + path + "'";
    ASSERT_TRUE(Succeeds(command)) << command;
    auto expected = LibtiffPixels(path);
    ASSERT_NE(expected, nullptr) << options;
    TTIFFFile file;
    file.LoadFromFile(path);
    ExpectSamePixels(*expected, file.Bitmap(), options);
  }
}

// Depths from 3 to 32 bits, floating-point samples (with the floating-point predictor),
// CIELab, extra samples and BigTIFF as ImageMagick writes them, against its own
// rendering of each file. Tolerances cover 16-bit samples (trel keeps the high byte).
// ImageMagick misreads its own 24-bit integer files and writes no 16- or 24-bit floats:
// those depths are checked with files built by hand.
TEST(TIFFMagickFiles, EveryDepthLoadsWithMagicksPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  std::vector<std::pair<std::string, int>> cases;
  for (int depth : {3, 5, 6, 7, 9, 10, 12, 14, 15, 32}) {
    const std::string d = "-depth " + std::to_string(depth);
    cases.push_back({d + " -compress None", 1});
    cases.push_back({d + " -type Grayscale -compress Zip", 1});
    cases.push_back({d + " -endian MSB -compress LZW -alpha set", 1});
  }
  for (const char* depth : {"32", "64"}) {
    const std::string f = std::string("-define quantum:format=floating-point -depth ") + depth;
    cases.push_back({f + " -compress Zip", 1});
    cases.push_back({f + " -type Grayscale -compress Zip -define tiff:predictor=3", 1});
    cases.push_back({f + " -endian MSB -compress LZW -define tiff:predictor=3", 1});
  }
  // Lab of 8 bits is itself that coarse. (ImageMagick's rendering of its 16-bit Lab
  // files strays by up to 8 levels from its 8-bit one: 16-bit Lab is checked with files
  // built by hand.)
  cases.push_back({"-colorspace Lab -depth 8 -compress None", 3});
  cases.push_back({"-colorspace Lab -depth 8 -alpha set -compress None", 3});
  cases.push_back(
      {"-type Grayscale -depth 8 -define tiff:tile-geometry=16x16 -compress Zip TIFF64", 0});
  cases.push_back({"-type Grayscale -depth 16 -compress LZW TIFF64", 1});
  cases.push_back({"-depth 8 -define tiff:tile-geometry=16x16 -endian MSB TIFF64", 0});
  for (const auto& [options, tolerance] : cases) {
    const std::string path = TempPath("depth.tif");
    const bool big = options.ends_with(" TIFF64");
    const std::string command =
        "convert -size 37x19 gradient:'#F03010'-'#1040E0' -fill '#30C060' "
        "-draw 'rectangle 3,2 20,5' " +
        options.substr(0, big ? options.size() - 7 : options.size()) + " " +
        (big ? "TIFF64:" : "") + "'" + path + "'";
    ASSERT_TRUE(Succeeds(command)) << command;
    auto expected = testing::MagickPixels(path);
    ASSERT_NE(expected, nullptr) << options;
    TTIFFFile file;
    try {
      file.LoadFromFile(path);
    } catch (const Exception& e) {
      ADD_FAILURE() << options << ": " << e.Message();
      continue;
    }
    ExpectSamePixels(*expected, file.Bitmap(), options, tolerance);
    // The own reader takes BigTIFF: grey stays an 8-bit bitmap.
    if (big && options.find("Grayscale") != std::string::npos) {
      EXPECT_EQ(file.Bitmap().PixelFormat(), pf8bit) << options;
    }
  }
}

// Separate planes of every depth, RGB with and without alpha, as ImageMagick writes them,
// some rewritten by tiffcp (which itself makes separate planes of 8-bit samples only).
// Each depth goes through both types, the layouts in turn. (ImageMagick writes grey with
// alpha chunky: grey planes are a file built by hand.) ImageMagick misreads its own
// 24-bit integer files: they are compared with its rendering of the same picture
// written at 16 bits.
TEST(TIFFMagickFiles, SeparatePlanesOfEveryDepthLoadWithMagicksPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  const char* types[] = {"-alpha off", "-alpha set"};
  struct Layout {
    const char* magick;
    const char* tiffcp = nullptr;
  } layouts[] = {
      {"-compress None"}, {"-compress Zip -endian MSB"},    {"-compress RLE"},
      {"-compress LZW"},  {"-compress None", "-f lsb2msb"}, {"-compress None", "-c lzw -r 3"},
  };
  struct Case {
    int depth;
    const char* type;
    Layout layout;
  };
  std::vector<Case> cases;
  for (int depth : {2, 3, 4, 5, 10, 12, 14, 24, 32})
    for (const char* type : types)
      cases.push_back({depth, type, layouts[cases.size() % std::size(layouts)]});
  // The predictor takes samples of 8, 16, 32 and 64 bits only.
  cases.push_back({32, "-alpha set", {"-compress Zip -define tiff:predictor=2 -endian MSB"}});
  for (const Case& c : cases) {
    const int depth = c.depth;
    const char* const type = c.type;
    const Layout& layout = c.layout;
    auto picture = [&](int bits) {
      // Half-transparent green over the gradient: alpha that varies.
      return "convert -size 37x19 gradient:'#F03010'-'#1040E0' -fill '#30C06080' "
             "-draw 'rectangle 3,2 20,5' " +
             std::string(type) + " -depth " + std::to_string(bits) + " -interlace Plane " +
             layout.magick;
    };
    const std::string what = std::to_string(depth) + "-bit " + type + " " + layout.magick +
                             (layout.tiffcp ? std::string(" tiffcp ") + layout.tiffcp : "");
    std::string path = TempPath("planes.tif");
    ASSERT_TRUE(Succeeds(picture(depth) + " '" + path + "'")) << what;
    if (layout.tiffcp) {
      if (!HaveTool("tiffcp")) continue;
      const std::string copy = path + ".copy.tif";
      ASSERT_TRUE(
          Succeeds("tiffcp " + std::string(layout.tiffcp) + " '" + path + "' '" + copy + "'"))
          << what;
      path = copy;
    }
    std::string reference = path;
    if (depth == 24) {
      reference = TempPath("planes16.tif");
      ASSERT_TRUE(Succeeds(picture(16) + " '" + reference + "'")) << what;
    }
    auto expected = testing::MagickPixels(reference);
    ASSERT_NE(expected, nullptr) << what;
    TTIFFFile file;
    try {
      file.LoadFromFile(path);
    } catch (const Exception& e) {
      ADD_FAILURE() << what << ": " << e.Message();
      continue;
    }
    ExpectSamePixels(*expected, file.Bitmap(), what, 1);
  }
}

// ---- files the writer compresses

uint16_t U16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t U32(const Bytes& b, size_t at) {
  return U16(b, at) | uint32_t{U16(b, at + 2)} << 16;
}
// The value field of a tag in a file trel wrote; 0xFFFFFFFF when absent.
uint32_t TagValue(const Bytes& file, uint16_t tag) {
  const uint32_t ifd = U32(file, 4);
  for (uint32_t i = 0; i < U16(file, ifd); ++i) {
    const size_t at = ifd + 2 + 12 * i;
    if (U16(file, at) == tag) return U16(file, at + 2) == 3 ? U16(file, at + 8) : U32(file, at + 8);
  }
  return 0xFFFFFFFF;
}

TEST(TIFFCompressedWriter, LibtiffReadsEveryCompressionAsWritten) {
  if (!HaveLibtiffTools()) GTEST_SKIP() << "libtiff tools are not installed";
  struct Compression {
    TTiffCompression setting;
    uint32_t tag;
  } compressions[] = {{tcPackBits, 32773}, {tcLZW, 5}, {tcDeflate, 8}};
  std::vector<std::unique_ptr<TBitmap>> bitmaps;
  bitmaps.push_back(Photo(301, 517));  // several strips, an odd width
  bitmaps.push_back(Pattern(301, 517, pf8bit));
  bitmaps.push_back(Pattern(37, 9, pf4bit));
  bitmaps.push_back(Pattern(37, 9, pf1bit));
  bitmaps.push_back(Pattern(13, 5, pf32bit));
  for (const auto& bitmap : bitmaps)
    for (const Compression& c : compressions) {
      const std::string what = "format " + std::to_string(bitmap->PixelFormat()) + " compression " +
                               std::to_string(c.tag);
      TTIFFFile writer;
      writer.SetSaveCompression(c.setting);
      const Bytes bytes = SaveWith(writer, *bitmap);
      EXPECT_EQ(TagValue(bytes, 259), c.tag) << what;
      const bool rgb = bitmap->PixelFormat() > pf8bit;
      EXPECT_EQ(TagValue(bytes, 317), rgb && c.setting != tcPackBits ? 2u : 0xFFFFFFFFu) << what;
      const std::string path = TempPath("written.tif");
      WriteFile(path, bytes);
      const std::string info = Output("tiffinfo -D '" + path + "'");
      EXPECT_EQ(info.find("rror"), std::string::npos) << what << "\n" << info;
      const std::string plain = path + ".plain.tif";
      ASSERT_TRUE(Succeeds("tiffcp -c none '" + path + "' '" + plain + "'")) << what;
      TTIFFFile copy;
      copy.LoadFromFile(plain);
      ExpectSamePixels(*bitmap, copy.Bitmap(), what + " through tiffcp");
      auto rendered = LibtiffPixels(path);
      ASSERT_NE(rendered, nullptr) << what;
      ExpectSamePixels(*bitmap, *rendered, what + " through tiff2rgba");
      TTIFFFile own;
      own.LoadFromFile(path);
      ExpectSamePixels(*bitmap, own.Bitmap(), what + " read back");
    }
}

// Two colours other than black and white are stored as the bitmap's bits with a colour
// map; black and white keep the white-is-zero form.
TEST(TIFFCompressedWriter, BilevelColoursOtherThanBlackAndWhite) {
  struct Case {
    const char* name;
    std::vector<TPaletteEntry> palette;
    uint32_t photometric;
    uint8_t stored;
  } cases[] = {
      {"red and green", {{200, 10, 10, 0}, {10, 200, 10, 0}}, 3, 0x5A},
      {"black and white", {{0, 0, 0, 0}, {255, 255, 255, 0}}, 0, 0xA5},
      {"white and black", {{255, 255, 255, 0}, {0, 0, 0, 0}}, 0, 0x5A},
      // A one-colour palette (as in one-colour PNG and BMP files) is not black and white.
      {"one colour", {{64, 64, 255, 0}}, 3, 0x5A},
  };
  for (const Case& c : cases)
    for (TTiffCompression compression : {tcNone, tcLZW}) {
      TBitmap bitmap;
      bitmap.Adopt(8, 2, pf1bit, CreatePaletteFromEntries(c.palette),
                   Bytes(static_cast<size_t>(BytesPerRow(8, pf1bit) * 2), 0x5A));
      TTIFFFile writer;
      writer.SetSaveCompression(compression);
      const Bytes bytes = SaveWith(writer, bitmap);
      EXPECT_EQ(TagValue(bytes, 262), c.photometric) << c.name;
      if (compression == tcNone) {
        EXPECT_EQ(bytes[TagValue(bytes, 273)], c.stored) << c.name;
      }
      TTIFFFile reader;
      ASSERT_EQ(testing::LoadInto(reader, bytes), "") << c.name;
      ExpectSamePixels(bitmap, reader.Bitmap(), c.name);
      if (!HaveLibtiffTools()) continue;
      const std::string path = TempPath("bilevel.tif");
      WriteFile(path, bytes);
      auto rendered = LibtiffPixels(path);
      ASSERT_NE(rendered, nullptr) << c.name;
      ExpectSamePixels(bitmap, *rendered, std::string(c.name) + " through tiff2rgba");
    }
}

// ---- bounded reading

// Peak memory of loading path in a child process, in MiB above what it held before;
// -1 when the load failed.
long LoadPeakMiB(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    int status = 255;
    try {
      TTIFFFile file;
      file.LoadFromFile(path);
      getrusage(RUSAGE_SELF, &after);
      status = static_cast<int>(std::min<long>(250, (after.ru_maxrss - before.ru_maxrss) / 1024));
    } catch (const Exception&) {
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

// A small image followed by gigabytes of (sparse) padding loads with the memory of
// the image, on the own reader's path and on libtiff's.
TEST(TIFFBoundedReading, PaddedFilesLoadWithTheMemoryOfTheImage) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"own reader", Written(*Photo(37, 23), "padded.tif", tcLZW)},
      {"uncompressed", Written(*Photo(37, 23), "padded-plain.tif")}};
  if (HaveTool("tiffcp")) {
    const std::string big = TempPath("padded-big.tif");
    ASSERT_TRUE(Succeeds("tiffcp -8 -c lzw '" + files[1].second + "' '" + big + "'"));
    files.push_back({"libtiff (BigTIFF)", big});
  }
  for (const auto& [what, path] : files) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const bool padded = ftruncate(fileno(f), int64_t{8} << 30) == 0;
    std::fclose(f);
    if (!padded) GTEST_SKIP() << "no sparse files of 8 GiB in " << ::testing::TempDir();
    const long peak = LoadPeakMiB(path);
    EXPECT_GE(peak, 0) << what << ": the padded file does not load";
    EXPECT_LT(peak, 64) << what;
    std::remove(path.c_str());
  }
}

// ---- the public corpus

// Files whose own layout differs from libtiff's rendering by rule: the own reader
// keeps the stored orientation and ignores alpha; libtiff turns the picture and
// premultiplies unassociated alpha.
bool RendersDifferentlyByRule(const std::string& info) {
  const std::string topLeft = "Orientation: row 0 top, col 0 lhs";
  const size_t orientation = info.find("Orientation:");
  if (orientation != std::string::npos && info.compare(orientation, topLeft.size(), topLeft) != 0)
    return true;
  // CIELab goes through sRGB; libtiff takes signed samples as unsigned ones.
  return info.find("Extra Samples:") != std::string::npos ||
         info.find("CIE L*a*b*") != std::string::npos ||
         info.find("Sample Format: signed") != std::string::npos;
}

TEST(TIFFCorpus, FilesLibtiffReadsLoadWithItsPixels) {
  const fs::path root = fs::path(TREL_CORPUS_DIR) / "external";
  if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  if (!HaveLibtiffTools()) GTEST_SKIP() << "libtiff tools are not installed";
  int compared = 0, loaded = 0, refusedByBoth = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".tif" && ext != ".tiff" && ext != ".TIF")) continue;
    const std::string path = entry.path().string();
    const std::string name = fs::relative(entry.path(), root).string();
    auto expected = LibtiffPixels(path);
    TTIFFFile file;
    std::string error;
    try {
      file.LoadFromFile(path);
    } catch (const Exception& e) {
      error = e.Message();
    }
    if (!expected) {
      refusedByBoth += !error.empty();
      continue;
    }
    // Fuzzing finds of other projects and a strip table shorter than its rows, which
    // libtiff renders in part; the own reader refuses them as corrupt. text.tif's
    // ThunderScan data ends early: libtiff's whole-image and banded reads differ there.
    if (name.find("crash-") != std::string::npos ||
        name.find("tiff_overflow_rows_per_strip") != std::string::npos ||
        name.find("libtiffpic/text.tif") != std::string::npos)
      continue;
    EXPECT_EQ(error, "") << name;
    if (!error.empty()) continue;
    ++loaded;
    const std::string info = Output("tiffinfo '" + path + "'");
    if (RendersDifferentlyByRule(info)) continue;
    // 16-bit samples (high byte against rounding) and YCbCr (formula against tables).
    ExpectSamePixels(*expected, file.Bitmap(), name, 2);
    ++compared;
  }
  std::printf(
      "corpus: %d loaded as libtiff does, %d compared pixel for pixel, %d refused by both\n",
      loaded, compared, refusedByBoth);
}

// Separate planes of depths libtiff's RGBA interface refuses, against ImageMagick's
// rendering (within a level: 16-bit samples keep their high byte).
TEST(TIFFCorpus, SeparatePlanesOfEveryDepthLoadWithMagicksPixels) {
  const fs::path root = fs::path(TREL_CORPUS_DIR) / "external/oiio/libtiffpic/depth";
  if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  for (const char* depth : {"02", "04", "08", "10", "12", "14", "16", "32"}) {
    const std::string path = (root / ("flower-rgb-planar-" + std::string(depth) + ".tif")).string();
    auto expected = testing::MagickPixels(path);
    ASSERT_NE(expected, nullptr) << path;
    TTIFFFile file;
    try {
      file.LoadFromFile(path);
    } catch (const Exception& e) {
      ADD_FAILURE() << path << ": " << e.Message();
      continue;
    }
    ExpectSamePixels(*expected, file.Bitmap(), path, 1);
  }
}

}  // namespace
}  // namespace trel
