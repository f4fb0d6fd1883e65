// The BMP codec against ImageMagick: files it writes load with the pixels it decodes
// itself, and files the bitmap writes decode in ImageMagick to the bitmap's pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <trel/platform/graphics.h>

namespace trel {
namespace {

namespace fs = std::filesystem;
using TRgb = std::array<int, 3>;

struct TImage {
  int width = 0;
  int height = 0;
  std::vector<TRgb> pixels;  // row 0 first
  TRgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool HaveConvert() {
  return std::system("command -v convert >/dev/null 2>&1") == 0;
}

void RunTool(const std::string& command) {
  ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

void WritePpm(const fs::path& path, const TImage& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (const TRgb& p : image.pixels) {
    for (int c : p) out.put(static_cast<char>(c));
  }
}

// Reads a binary PPM of 8 bits per sample, as ImageMagick writes it with -depth 8.
TImage ReadPpm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  TImage image;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (TRgb& p : image.pixels) {
    for (int& c : p) c = in.get();
  }
  EXPECT_TRUE(in.good()) << path;
  return image;
}

int Expand(int value, int bits) {
  const int max = (1 << bits) - 1;
  return (value * 255 + max / 2) / max;
}

// Colour of a pixel from the bitmap's bytes, read as the documented layouts say.
TRgb ColorAt(const TBitmap& b, int x, int y) {
  const uint8_t* row = b.ScanLine(y);
  auto entry = [&](int index) {
    const TPaletteEntry& e = b.ColorTable().at(static_cast<size_t>(index));
    return TRgb{e.peRed, e.peGreen, e.peBlue};
  };
  auto word = [&] { return row[2 * x] | row[2 * x + 1] << 8; };
  switch (b.PixelFormat()) {
    case pf1bit:
      return entry((row[x / 8] >> (7 - x % 8)) & 1);
    case pf4bit:
      return entry((x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4);
    case pf8bit:
      return entry(row[x]);
    case pf15bit:
      return {Expand(word() >> 10 & 31, 5), Expand(word() >> 5 & 31, 5), Expand(word() & 31, 5)};
    case pf16bit:
      return {Expand(word() >> 11 & 31, 5), Expand(word() >> 5 & 63, 6), Expand(word() & 31, 5)};
    case pf32bit:
      return {row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    default:
      return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  }
}

void ExpectSamePixels(const TBitmap& b, const TImage& oracle, int tolerance) {
  ASSERT_EQ(b.Width(), oracle.width);
  ASSERT_EQ(b.Height(), oracle.height);
  for (int y = 0; y < oracle.height; ++y) {
    for (int x = 0; x < oracle.width; ++x) {
      const TRgb ours = ColorAt(b, x, y), theirs = oracle.At(x, y);
      for (int c = 0; c < 3; ++c) {
        ASSERT_LE(std::abs(ours[c] - theirs[c]), tolerance)
            << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
}

// An image of 9 x 7 pixels using `colors` distinct colours in a pattern that is not
// symmetric in either direction, so a flipped or mirrored load shows.
TImage Source(int colors) {
  TImage image{9, 7, {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int i = (x + y * image.width) % colors;
      image.pixels.push_back({(i * 53 + 17) % 256, (i * 101 + 3) % 256, (i * 29 + 200) % 256});
    }
  }
  return image;
}

class BmpMagick : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    FDir = fs::path(testing::TempDir()) / ("trel_bmp_magick_" + std::to_string(getpid()));
    fs::create_directories(FDir);
  }
  void TearDown() override {
    if (!FDir.empty()) fs::remove_all(FDir);
  }
  fs::path FDir;
};

uint32_t HeaderField(const fs::path& path, int offset, int size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(in.get()) << (8 * i);
  return value;
}

TEST_F(BmpMagick, FilesItWritesLoadWithItsPixels) {
  struct Case {
    const char* name;
    int colors;
    const char* options;  // between the source and the output file
    uint32_t infoSize;
    uint16_t bitCount;
    TPixelFormat format;
    int tolerance;
  } cases[] = {
      {"1-bit", 2, "-type palette BMP3:", 40, 1, pf1bit, 0},
      {"4-bit", 12, "-type palette BMP3:", 40, 4, pf4bit, 0},
      {"8-bit", 40, "-type palette BMP3:", 40, 8, pf8bit, 0},
      {"RLE8", 40, "-type palette -compress RLE BMP3:", 40, 8, pf8bit, 0},
      {"24-bit", 63, "-type truecolor BMP3:", 40, 24, pf24bit, 0},
      {"16-bit 5-6-5", 63, "-define bmp:subtype=RGB565 BMP:", 124, 16, pf16bit, 1},
      {"16-bit 5-5-5", 63, "-define bmp:subtype=RGB555 BMP:", 124, 16, pf15bit, 1},
      {"16-bit 1-5-5-5", 63, "-alpha set -define bmp:subtype=ARGB1555 BMP:", 124, 16, pf15bit, 1},
      {"32-bit with alpha", 63, "-alpha set BMP:", 124, 32, pf32bit, 0},
      {"OS/2 1.x 4-bit", 12, "-type palette BMP2:", 12, 4, pf4bit, 0},
      {"OS/2 1.x 24-bit", 63, "-type truecolor BMP2:", 12, 24, pf24bit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = FDir / "source.ppm", bmp = FDir / "magick.bmp", back = FDir / "back.ppm";
    WritePpm(src, Source(c.colors));
    RunTool("convert " + src.string() + " " + c.options + bmp.string());
    RunTool("convert " + bmp.string() + " -depth 8 " + back.string());
    // The file is of the kind the case is meant to cover.
    ASSERT_EQ(HeaderField(bmp, 14, 4), c.infoSize);
    ASSERT_EQ(HeaderField(bmp, c.infoSize == 12 ? 24 : 28, 2), c.bitCount);

    TBitmap b;
    b.LoadFromFile(bmp.string());
    EXPECT_EQ(b.PixelFormat(), c.format);
    ExpectSamePixels(b, ReadPpm(back), c.tolerance);
    if (c.format == pf32bit) {
      EXPECT_EQ(b.ScanLine(3)[4 * 2 + 3], 255) << "opaque alpha";
    }
  }
}

TEST_F(BmpMagick, FilesTheBitmapWritesDecodeToItsPixels) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(11, 6);
    const TImage source = Source(63);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 11; ++x) {
        const TRgb p = source.At(x % 9, y);
        b.SetPixelColor(x, y, RGB(p[0], p[1], p[2]));
      }
    }
    if (format == pf32bit) {
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 11; ++x) b.ScanLine(y)[4 * x + 3] = 255;
      }
    }
    const fs::path bmp = FDir / "ours.bmp", back = FDir / "ours.ppm";
    b.SaveToFile(bmp.string());
    RunTool("convert " + bmp.string() + " -depth 8 " + back.string());
    ExpectSamePixels(b, ReadPpm(back), format == pf15bit || format == pf16bit ? 1 : 0);
  }
}

int DifferingPixels(const TBitmap& b, const TImage& oracle) {
  int count = 0;
  for (int y = 0; y < oracle.height; ++y) {
    for (int x = 0; x < oracle.width; ++x) count += ColorAt(b, x, y) != oracle.At(x, y);
  }
  return count;
}

// Files of bmpsuite that common decoders load with a warning load what lies inside the
// image. ImageMagick refuses a planes field other than 1: that file is compared with its
// reading of a copy with planes 1. Of the RLE files that step past the right edge,
// ImageMagick paints a few pixels that a delta skips, and more where it carries a move
// past the edge on into its row buffer: those are checked to load only.
TEST_F(BmpMagick, QuestionableSuiteFilesLoadWhatLiesInsideTheImage) {
  const fs::path suite = fs::path(TREL_CORPUS_DIR) / "external" / "bmpsuite";
  if (!fs::exists(suite)) GTEST_SKIP() << "the test corpus is absent";
  const fs::path planes1 = FDir / "planes1.bmp", back = FDir / "back.ppm";
  fs::copy_file(suite / "b/badplanes.bmp", planes1);
  {
    std::fstream patch(planes1, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(26);
    patch.put(1).put(0);
  }
  RunTool("convert " + planes1.string() + " -depth 8 " + back.string());
  TBitmap planes;
  planes.LoadFromFile((suite / "b/badplanes.bmp").string());
  ExpectSamePixels(planes, ReadPpm(back), 0);

  for (const char* name : {"b/badrle.bmp", "b/badrle4.bmp"}) {
    SCOPED_TRACE(name);
    RunTool("convert " + (suite / name).string() + " -depth 8 " + back.string());
    TBitmap b;
    b.LoadFromFile((suite / name).string());
    const TImage oracle = ReadPpm(back);
    ASSERT_EQ(b.Width(), oracle.width);
    ASSERT_EQ(b.Height(), oracle.height);
    EXPECT_LE(DifferingPixels(b, oracle), 16);
  }
  for (const char* name : {"b/badrle4bis.bmp", "b/badrle4ter.bmp", "b/badrlebis.bmp",
                           "b/badrleter.bmp", "q/pal8rletrns.bmp", "q/pal4rletrns.bmp"}) {
    TBitmap b;
    EXPECT_NO_THROW(b.LoadFromFile((suite / name).string())) << name;
    EXPECT_EQ(b.Width(), 127) << name;
  }
  TBitmap truncated;
  try {
    truncated.LoadFromFile((suite / "b/shortfile.bmp").string());
    ADD_FAILURE() << "a truncated file loads";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Bitmap data is truncated");
  }
}

}  // namespace
}  // namespace trel
