// The PNG codec against libpng: the PNG suite decodes to libpng's pixels (under the
// codec's mapping: alpha dropped, 16 bits cut to the high byte, gAMA through the decode
// table), its corrupt files are refused, and every file the codec writes decodes in
// libpng to the pixels that were saved. libpng is opened at run time so that only this
// test depends on it; the tests skip when it is missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <trel/core/trel_alpha.h>
#include <trel/formats/trel_deflate_internal.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_png.h>
#include "support/load_alpha.h"

namespace trel {
namespace {

namespace fs = std::filesystem;

// ---- libpng, opened with dlopen

struct TLibPNG {
  void* Handle = nullptr;
#define TREL_PNG_FN(name) decltype(&::name) name = nullptr;
  TREL_PNG_FN(png_create_read_struct)
  TREL_PNG_FN(png_create_info_struct)
  TREL_PNG_FN(png_destroy_read_struct)
  TREL_PNG_FN(png_set_read_fn)
  TREL_PNG_FN(png_get_io_ptr)
  TREL_PNG_FN(png_read_info)
  TREL_PNG_FN(png_get_image_width)
  TREL_PNG_FN(png_get_image_height)
  TREL_PNG_FN(png_get_valid)
  TREL_PNG_FN(png_get_gAMA_fixed)
  TREL_PNG_FN(png_set_palette_to_rgb)
  TREL_PNG_FN(png_set_expand_gray_1_2_4_to_8)
  TREL_PNG_FN(png_set_strip_16)
  TREL_PNG_FN(png_set_gray_to_rgb)
  TREL_PNG_FN(png_set_tRNS_to_alpha)
  TREL_PNG_FN(png_set_add_alpha)
  TREL_PNG_FN(png_set_interlace_handling)
  TREL_PNG_FN(png_read_update_info)
  TREL_PNG_FN(png_get_rowbytes)
  TREL_PNG_FN(png_get_channels)
  TREL_PNG_FN(png_read_image)
#undef TREL_PNG_FN

  static TLibPNG* Get() {
    static TLibPNG lib = Open();
    return lib.Handle ? &lib : nullptr;
  }

 private:
  static TLibPNG Open() {
    TLibPNG lib;
    lib.Handle = dlopen("libpng16.so.16", RTLD_NOW | RTLD_LOCAL);
    if (!lib.Handle) return lib;
    bool ok = true;
    auto load = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib.Handle, name));
      ok = ok && fn;
    };
#define TREL_PNG_LOAD(name) load(lib.name, #name);
    TREL_PNG_LOAD(png_create_read_struct)
    TREL_PNG_LOAD(png_create_info_struct)
    TREL_PNG_LOAD(png_destroy_read_struct)
    TREL_PNG_LOAD(png_set_read_fn)
    TREL_PNG_LOAD(png_get_io_ptr)
    TREL_PNG_LOAD(png_read_info)
    TREL_PNG_LOAD(png_get_image_width)
    TREL_PNG_LOAD(png_get_image_height)
    TREL_PNG_LOAD(png_get_valid)
    TREL_PNG_LOAD(png_get_gAMA_fixed)
    TREL_PNG_LOAD(png_set_palette_to_rgb)
    TREL_PNG_LOAD(png_set_expand_gray_1_2_4_to_8)
    TREL_PNG_LOAD(png_set_strip_16)
    TREL_PNG_LOAD(png_set_gray_to_rgb)
    TREL_PNG_LOAD(png_set_tRNS_to_alpha)
    TREL_PNG_LOAD(png_set_add_alpha)
    TREL_PNG_LOAD(png_set_interlace_handling)
    TREL_PNG_LOAD(png_read_update_info)
    TREL_PNG_LOAD(png_get_rowbytes)
    TREL_PNG_LOAD(png_get_channels)
    TREL_PNG_LOAD(png_read_image)
#undef TREL_PNG_LOAD
    if (!ok) lib.Handle = nullptr;
    return lib;
  }
};

// An image as 8-bit red, green, blue triples, row by row.
struct TRGBImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Gamma = 0;  // gAMA x 100000, 0 without the chunk
  int Channels = 3;    // 4 with alpha
  std::vector<uint8_t> Pixels;
};

struct TMemoryReader {
  const std::vector<uint8_t>* Bytes;
  size_t Position;
};

jmp_buf gPNGJump;

void OnPNGError(png_structp, png_const_charp) {
  std::longjmp(gPNGJump, 1);
}
void OnPNGWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
  auto* reader = static_cast<TMemoryReader*>(TLibPNG::Get()->png_get_io_ptr(png));
  if (reader->Position + length > reader->Bytes->size()) OnPNGError(png, "short");
  std::copy_n(reader->Bytes->data() + reader->Position, length, data);
  reader->Position += length;
}

// libpng's decode with the transforms that match the codec's mapping (with alpha: tRNS
// expanded to alpha, opaque alpha added where the file has none); false when libpng
// refuses the file.
bool DecodeWithLibPNG(const std::vector<uint8_t>& file, TRGBImage& image, bool alpha = false) {
  TLibPNG& lib = *TLibPNG::Get();
  png_structp png =
      lib.png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPNGError, OnPNGWarning);
  png_infop info = lib.png_create_info_struct(png);
  TMemoryReader reader{&file, 0};
  std::vector<png_bytep> rows;
  std::vector<uint8_t> raw;
  if (setjmp(gPNGJump)) {
    lib.png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  lib.png_set_read_fn(png, &reader, ReadFromMemory);
  lib.png_read_info(png, info);
  image.Width = lib.png_get_image_width(png, info);
  image.Height = lib.png_get_image_height(png, info);
  png_fixed_point gamma = 0;
  image.Gamma = lib.png_get_gAMA_fixed(png, info, &gamma) ? static_cast<uint32_t>(gamma) : 0;
  lib.png_set_palette_to_rgb(png);
  if (alpha) {
    lib.png_set_tRNS_to_alpha(png);
    lib.png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  }
  lib.png_set_expand_gray_1_2_4_to_8(png);
  lib.png_set_strip_16(png);
  lib.png_set_gray_to_rgb(png);
  lib.png_set_interlace_handling(png);
  lib.png_read_update_info(png, info);
  size_t rowBytes = lib.png_get_rowbytes(png, info);
  int channels = lib.png_get_channels(png, info);
  raw.resize(rowBytes * image.Height);
  rows.resize(image.Height);
  for (uint32_t y = 0; y < image.Height; ++y) rows[y] = raw.data() + y * rowBytes;
  lib.png_read_image(png, rows.data());
  lib.png_destroy_read_struct(&png, &info, nullptr);
  image.Channels = alpha ? 4 : 3;
  image.Pixels.resize(size_t(image.Channels) * image.Width * image.Height);
  for (size_t p = 0; p < size_t{image.Width} * image.Height; ++p)
    for (int c = 0; c < image.Channels; ++c)
      image.Pixels[image.Channels * p + c] = raw[p * channels + c];
  return true;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The decode table of a gAMA value, computed here from its definition.
std::vector<uint8_t> GammaDecode(uint32_t gamma) {
  std::vector<uint8_t> table(256);
  for (int i = 0; i < 256; ++i)
    table[i] = gamma == 0 ? static_cast<uint8_t>(i)
                          : static_cast<uint8_t>(std::nearbyint(
                                std::pow(i / 255.0, 1.0 / (gamma / 100000.0 * 2.2)) * 255.0));
  return table;
}

// First difference between the codec's image and libpng's, or "" when equal.
std::string CompareWithOracle(const TBitmap& bitmap, const TRGBImage& oracle, bool applyGamma) {
  if (bitmap.Width() != static_cast<int32_t>(oracle.Width) ||
      bitmap.Height() != static_cast<int32_t>(oracle.Height))
    return "size " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
  std::vector<uint8_t> decode = GammaDecode(applyGamma ? oracle.Gamma : 0);
  for (uint32_t y = 0; y < oracle.Height; ++y)
    for (uint32_t x = 0; x < oracle.Width; ++x) {
      const uint8_t* o = &oracle.Pixels[oracle.Channels * (size_t{y} * oracle.Width + x)];
      TColor expected = RGB(decode[o[0]], decode[o[1]], decode[o[2]]);
      TColor actual = bitmap.GetPixelColor(static_cast<int32_t>(x), static_cast<int32_t>(y));
      if (actual != expected) {
        char text[128];
        std::snprintf(text, sizeof(text), "pixel (%u, %u): %06X, libpng %06X", x, y,
                      static_cast<unsigned>(actual), static_cast<unsigned>(expected));
        return text;
      }
    }
  return "";
}

fs::path SuiteDir() {
  return fs::path(TREL_CORPUS_DIR) / "pngsuite";
}

std::vector<fs::path> SuiteFiles(bool corrupt) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(SuiteDir())) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".png") continue;
    if ((name[0] == 'x') == corrupt) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

#define SKIP_WITHOUT_SUITE_OR_LIBPNG()                                                        \
  if (!fs::is_directory(SuiteDir())) GTEST_SKIP() << "PNG suite not found in " << SuiteDir(); \
  if (!TLibPNG::Get()) GTEST_SKIP() << "libpng16.so.16 could not be opened"

TEST(PNGSuite, EveryValidFileDecodesToLibPNGPixels) {
  SKIP_WITHOUT_SUITE_OR_LIBPNG();
  std::vector<fs::path> files = SuiteFiles(false);
  ASSERT_FALSE(files.empty());
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    TRGBImage oracle;
    ASSERT_TRUE(DecodeWithLibPNG(ReadFile(path), oracle)) << "libpng refused it";
    TPNGImage png;
    try {
      png.LoadFromFile(path.string());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(CompareWithOracle(png, oracle, true), "");
  }
}

// With alpha loaded, files with alpha samples or tRNS give libpng's colour and alpha
// (the colour not premultiplied); the others load as without the switch.
TEST(PNGSuite, EveryValidFileDecodesWithItsAlphaToLibPNGPixels) {
  SKIP_WITHOUT_SUITE_OR_LIBPNG();
  TScopedLoadAlpha alphaOn;
  int withAlpha = 0;
  for (const fs::path& path : SuiteFiles(false)) {
    SCOPED_TRACE(path.filename().string());
    TRGBImage oracle;
    ASSERT_TRUE(DecodeWithLibPNG(ReadFile(path), oracle, true)) << "libpng refused it";
    TPNGImage png;
    png.LoadFromFile(path.string());
    if (png.PixelFormat() != pf32bit) {
      EXPECT_EQ(png.AlphaFormat(), afIgnored);
      EXPECT_EQ(CompareWithOracle(png, oracle, true), "");
      continue;
    }
    ++withAlpha;
    ASSERT_EQ(png.AlphaFormat(), afDefined);
    EXPECT_EQ(CompareWithOracle(png, oracle, true), "");
    int differences = 0;
    for (uint32_t y = 0; y < oracle.Height; ++y)
      for (uint32_t x = 0; x < oracle.Width; ++x)
        differences += png.ScanLine(static_cast<int32_t>(y))[4 * x + 3] !=
                       oracle.Pixels[4 * (size_t{y} * oracle.Width + x) + 3];
    EXPECT_EQ(differences, 0) << "alpha samples differ from libpng's";
  }
  EXPECT_GT(withAlpha, 0) << "no file of the suite loaded with alpha";
}

// Corrupt files and what is wrong with each, as the suite's names say.
TEST(PNGSuite, CorruptFilesAreRefusedWithTheirError) {
  if (!fs::is_directory(SuiteDir())) GTEST_SKIP() << "PNG suite not found in " << SuiteDir();
  struct TCase {
    const char* File;
    std::string Text;
  };
  const TCase cases[] = {
      {"xc1n0g08.png", PNG_ERROR_INVALID_COLOR_TYPE},  // colour type 1
      {"xc9n2c08.png", PNG_ERROR_INVALID_COLOR_TYPE},  // colour type 9
      {"xcrn0g04.png", PNG_ERROR_INVALID_HEADER},      // signature with added CR
      {"xlfn0g04.png", PNG_ERROR_INVALID_HEADER},      // signature with added LF
      {"xs1n0g01.png", PNG_ERROR_INVALID_HEADER},      // signature bytes changed
      {"xs2n0g01.png", PNG_ERROR_INVALID_HEADER},
      {"xs4n0g01.png", PNG_ERROR_INVALID_HEADER},
      {"xs7n0g01.png", PNG_ERROR_INVALID_HEADER},
      {"xcsn0g01.png", PNG_ERROR_CHUNK_INVALID_CRC},  // IDAT checksum
      {"xhdn0g08.png", PNG_ERROR_CHUNK_INVALID_CRC},  // IHDR checksum
      {"xd0n2c08.png", PNG_ERROR_INVALID_BIT_DEPTH},  // depth 0
      {"xd3n2c08.png", PNG_ERROR_INVALID_BIT_DEPTH},  // depth 3
      {"xd9n2c08.png", PNG_ERROR_INVALID_BIT_DEPTH},  // depth 99
      {"xdtn0g01.png", PNG_ERROR_NO_IDAT},            // no image data
  };
  std::vector<fs::path> files = SuiteFiles(true);
  EXPECT_EQ(files.size(), std::size(cases)) << "a corrupt file without an expected error";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    fs::path path = SuiteDir() / c.File;
    if (!fs::exists(path)) continue;
    TPNGImage png;
    try {
      png.LoadFromFile(path.string());
      ADD_FAILURE() << "loaded";
    } catch (const EPNGImageException& e) {
      EXPECT_EQ(e.Message(), PNGErrorMessage(c.Text));
    }
  }
}

// ---- files the codec writes

// Bitmaps of every format the codec writes, with pixels that exercise every filter.
std::unique_ptr<TBitmap> PatternBitmap(TPixelFormat format, int32_t width, int32_t height) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  uint32_t state = 12345;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int64_t i = 0; i < bitmap->RowBytes(); ++i) {
      state = state * 1103515245 + 12345;
      // Smooth areas, noise and flat runs, so that every filter gets chosen somewhere.
      uint8_t smooth = static_cast<uint8_t>(i + 3 * y);
      row[i] = y % 3 == 0 ? smooth : y % 3 == 1 ? static_cast<uint8_t>(state >> 24) : 0x40;
    }
  }
  return bitmap;
}

TEST(PNGWrite, EverySavedFormatDecodesInLibPNGToTheSavedPixels) {
  if (!TLibPNG::Get()) GTEST_SKIP() << "libpng16.so.16 could not be opened";
  struct TCase {
    TPixelFormat Format;
    int32_t Width, Height;
  };
  const TCase cases[] = {{pf1bit, 37, 9},  {pf4bit, 21, 11}, {pf8bit, 19, 7},    {pf24bit, 33, 12},
                         {pf24bit, 1, 5},  {pf32bit, 9, 4},  {pf15bit, 6, 6},    {pf16bit, 7, 3},
                         {pfDevice, 5, 5}, {pf8bit, 1, 1},   {pf24bit, 300, 240}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + " " + std::to_string(c.Width));
    std::unique_ptr<TBitmap> bitmap = PatternBitmap(c.Format, c.Width, c.Height);
    TPNGImage png;
    png.Assign(*bitmap);
    TMemoryStream stream;
    png.SaveToStream(stream);
    TRGBImage oracle;
    ASSERT_TRUE(DecodeWithLibPNG(stream.Bytes(), oracle));
    EXPECT_EQ(CompareWithOracle(*bitmap, oracle, false), "");
    // And back through the codec itself.
    stream.SetPosition(0);
    TPNGImage back;
    back.LoadFromStream(stream);
    EXPECT_EQ(CompareWithOracle(back, oracle, false), "");
  }
}

// A bitmap with straight alpha is written as RGBA that libpng and the codec read back
// exactly; one with premultiplied alpha is written straight.
TEST(PNGWrite, AlphaIsSavedStraightAsRGBA) {
  if (!TLibPNG::Get()) GTEST_SKIP() << "libpng16.so.16 could not be opened";
  const uint8_t pixels[5][4] = {{10, 20, 30, 255},
                                {200, 100, 50, 128},
                                {0, 0, 0, 0},
                                {255, 255, 255, 1},
                                {77, 88, 99, 254}};  // B, G, R, A
  for (TAlphaFormat format : {afDefined, afPremultiplied}) {
    SCOPED_TRACE(format == afDefined ? "straight" : "premultiplied");
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(5, 2);
    for (int32_t y = 0; y < 2; ++y) std::memcpy(bitmap.ScanLine(y), pixels, sizeof pixels);
    bitmap.SetAlphaFormat(afDefined);
    if (format == afPremultiplied) PremultiplyAlpha(bitmap);
    TBitmap expected;
    expected.Assign(bitmap);
    UnpremultiplyAlpha(expected);
    TMemoryStream stream;
    ASSERT_TRUE(SaveBMPToAnyStream(bitmap, stream, ".png"));
    TRGBImage oracle;
    ASSERT_TRUE(DecodeWithLibPNG(stream.Bytes(), oracle, true));
    ASSERT_EQ(oracle.Width, 5u);
    for (uint32_t i = 0; i < 10; ++i) {
      const uint8_t* e = expected.ScanLine(static_cast<int32_t>(i / 5)) + 4 * (i % 5);
      const uint8_t* o = &oracle.Pixels[4 * i];
      EXPECT_EQ((std::vector<int>{o[2], o[1], o[0], o[3]}),
                (std::vector<int>{e[0], e[1], e[2], e[3]}))
          << "pixel " << i;
    }
    TScopedLoadAlpha alphaOn;
    TPNGImage reloaded;
    stream.SetPosition(0);
    reloaded.LoadFromStream(stream);
    ASSERT_EQ(reloaded.PixelFormat(), pf32bit);
    EXPECT_EQ(reloaded.AlphaFormat(), afDefined);
    for (int32_t y = 0; y < 2; ++y)
      EXPECT_EQ(std::memcmp(reloaded.ScanLine(y), expected.ScanLine(y), 20), 0);
  }
}

TEST(PNGWrite, SuiteFilesSurviveAResave) {
  SKIP_WITHOUT_SUITE_OR_LIBPNG();
  for (const fs::path& path : SuiteFiles(false)) {
    SCOPED_TRACE(path.filename().string());
    TPNGImage png;
    png.LoadFromFile(path.string());
    TBitmap loaded;
    loaded.Assign(png);
    TMemoryStream stream;
    png.SaveToStream(stream);
    TRGBImage oracle;
    ASSERT_TRUE(DecodeWithLibPNG(stream.Bytes(), oracle));
    TPNGImage back;
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    // A gAMA chunk is saved with the pixels encoded through its table, so decoding
    // through the table again gives the loaded pixels.
    EXPECT_EQ(back.Width(), loaded.Width());
    EXPECT_EQ(CompareWithOracle(loaded, oracle, true), "");
  }
}

TEST(PNGWrite, SavedFilesPassPngcheck) {
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pngcheck is not installed";
  fs::path dir = fs::temp_directory_path() / ("trel_pngcheck_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    std::unique_ptr<TBitmap> bitmap = PatternBitmap(format, 23, 17);
    TPNGImage png;
    png.Assign(*bitmap);
    if (format == pf24bit) {
      png.SetTransparentColor(clRed);
      png.SetTransparent(true);
    }
    fs::path file = dir / ("f" + std::to_string(format) + ".png");
    png.SaveToFile(file.string());
    std::string command = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << file;
  }
  // Resaved suite files keep their chunks in a valid order (gAMA before PLTE, tRNS
  // after it, unknown chunks written back).
  if (fs::is_directory(SuiteDir())) {
    for (const fs::path& path : SuiteFiles(false)) {
      std::string original = "pngcheck -q '" + path.string() + "' >/dev/null 2>&1";
      if (std::system(original.c_str()) != 0) continue;  // pngcheck objects to the original
      TPNGImage png;
      png.LoadFromFile(path.string());
      fs::path file = dir / path.filename();
      png.SaveToFile(file.string());
      std::string command = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << path.filename();
    }
  }
  fs::remove_all(dir);
}

// A photo-like picture: smooth shading, a soft disc and mild noise, so that neighbouring
// pixels are close but seldom equal.
std::unique_ptr<TBitmap> SmoothPhoto(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(width, height);
  uint32_t seed = 7;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 5) - 2;
      const int disc = std::hypot(x - width / 3.0, y - height / 2.0) < height / 4.0 ? 60 : 0;
      const int base[3] = {70 + 120 * y / height, 90 + 80 * x / width + disc,
                           160 - 100 * x / width * y / height + disc / 2};
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = static_cast<uint8_t>(std::clamp(base[c] + noise, 0, 255));
    }
  }
  return bitmap;
}

// The data of a file's IDAT chunks joined, and how many chunks held it.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& file, int& chunks) {
  std::vector<uint8_t> data;
  chunks = 0;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length =
        size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
      data.insert(data.end(), &file[at + 8], &file[at + 8] + length);
      ++chunks;
    }
    at += 12 + length;
  }
  return data;
}

// The image data is one zlib stream of pieces compressed apart: libpng and pngcheck take
// it, it is within half a per cent of the size of one zlib stream of the same rows, and a
// picture within one piece gives exactly the bytes of one stream.
TEST(PNGWrite, ImageDataOfPiecesDecodesAndStaysNearOneStream) {
  if (!TLibPNG::Get()) GTEST_SKIP() << "libpng16.so.16 could not be opened";
  const bool pngcheck = std::system("command -v pngcheck >/dev/null 2>&1") == 0;
  const struct {
    int32_t Width, Height;
    bool OnePiece;
  } cases[] = {{1500, 700, false}, {60, 40, true}};
  fs::path dir = fs::temp_directory_path() / ("trel_pieces_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    std::unique_ptr<TBitmap> bitmap = SmoothPhoto(c.Width, c.Height);
    TPNGImage png;
    png.Assign(*bitmap);
    const fs::path file = dir / "pieces.png";
    png.SaveToFile(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    TRGBImage oracle;
    ASSERT_TRUE(DecodeWithLibPNG(bytes, oracle));
    EXPECT_EQ(CompareWithOracle(*bitmap, oracle, false), "");
    if (pngcheck) {
      const std::string command = "pngcheck -q '" + file.string() + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    int chunks = 0;
    const std::vector<uint8_t> data = ImageData(bytes, chunks);
    std::vector<uint8_t> rows, oneStream;
    int32_t rowsSize = 0, oneStreamSize = 0;
    ZDecompress(data.data(), static_cast<int32_t>(data.size()), rows, rowsSize);
    ZCompress(rows.data(), rowsSize, oneStream, oneStreamSize, zcDefault);
    if (c.OnePiece) {
      EXPECT_EQ(chunks, 1);
      EXPECT_TRUE(data == oneStream) << "a single piece differs from one zlib stream";
    } else {
      EXPECT_GT(rowsSize, 8 * static_cast<int64_t>(TParallelZlibWriter::kPieceBytes));
      EXPECT_GT(chunks, 1);
      EXPECT_LE(std::abs(static_cast<double>(data.size()) - oneStreamSize), 0.005 * oneStreamSize)
          << data.size() << " bytes against " << oneStreamSize << " in one stream";
    }
  }
  fs::remove_all(dir);
}

// Damaged copies of valid files: each loads or fails with a library exception, and
// never crashes, hangs or leaks (run under the sanitizers).
TEST(PNGSuite, DamagedFilesFailCleanly) {
  if (!fs::is_directory(SuiteDir())) GTEST_SKIP() << "PNG suite not found in " << SuiteDir();
  uint32_t state = 2024;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  int loaded = 0, refused = 0;
  for (const fs::path& path : SuiteFiles(false)) {
    std::vector<uint8_t> original = ReadFile(path);
    for (int variant = 0; variant < 40; ++variant) {
      std::vector<uint8_t> bytes = original;
      if (variant % 4 == 0) {
        bytes.resize(8 + next() % (bytes.size() - 8));  // cut anywhere after the signature
      } else {
        for (int k = 0; k <= variant % 4; ++k)
          bytes[8 + next() % (bytes.size() - 8)] ^= 1u << (next() % 8);
      }
      TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream.SetPosition(0);
      TPNGImage png;
      try {
        png.LoadFromStream(stream);
        ++loaded;
      } catch (const EPNGImageException&) {
        ++refused;
      } catch (const EZLibError&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded + refused, 0);
}

}  // namespace
}  // namespace trel
