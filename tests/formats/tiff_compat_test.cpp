// TIFF files as other programs write them: libtiff's tools (compressions, tiles,
// separate planes, fill order, BigTIFF, fax and JPEG data), ImageMagick, and the public
// corpus, each compared pixel for pixel with libtiff's own RGBA rendering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/trel_errors.h"
#include "formats/trel_tiff.h"
#include "support/codec_fixtures.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ExpectSamePixels;
using testing::HaveTool;
using testing::Pattern;
using testing::SaveWith;
using testing::TempPath;
using testing::WriteFile;

bool Succeeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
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
      // The predictor and separate planes take samples of 8 bits and more.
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

// ---- the public corpus

// Files whose own layout differs from libtiff's rendering by rule: the own reader
// keeps the stored orientation and ignores alpha; libtiff turns the picture and
// premultiplies unassociated alpha.
bool RendersDifferentlyByRule(const std::string& info) {
  const std::string topLeft = "Orientation: row 0 top, col 0 lhs";
  const size_t orientation = info.find("Orientation:");
  if (orientation != std::string::npos && info.compare(orientation, topLeft.size(), topLeft) != 0)
    return true;
  // CIELab goes through the library's own conversion.
  return info.find("Extra Samples:") != std::string::npos ||
         info.find("CIE L*a*b*") != std::string::npos;
}

// 4-bit grey levels are i x 16 in the own palette, i x 17 in libtiff's rendering.
int ToleranceByRule(const std::string& info) {
  const bool grey = info.find("min-is-") != std::string::npos;
  return grey && info.find("Bits/Sample: 4") != std::string::npos ? 17 : 2;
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
    ExpectSamePixels(*expected, file.Bitmap(), name, ToleranceByRule(info));
    ++compared;
  }
  std::printf(
      "corpus: %d loaded as libtiff does, %d compared pixel for pixel, %d refused by both\n",
      loaded, compared, refusedByBoth);
}

}  // namespace
}  // namespace trel
