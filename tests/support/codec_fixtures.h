// Fixtures shared by the codec tests: pattern bitmaps, pixel comparison, saving and
// loading through a codec object, random damage, and ImageMagick as an independent reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>
#include "support/collect_errors.h"

namespace trel::testing {

using Bytes = std::vector<uint8_t>;

// A bitmap whose pixels all differ a little, with a distinct palette for palette formats
// (black and white for 1 bit).
inline std::unique_ptr<TBitmap> Pattern(int32_t w, int32_t h, TPixelFormat format) {
  auto b = std::make_unique<TBitmap>();
  int colours = format == pf1bit ? 2 : format == pf4bit ? 16 : 256;
  std::vector<TPaletteEntry> pal;
  for (int i = 0; i < colours; ++i)
    pal.push_back({static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i),
                   static_cast<uint8_t>(i * 13), 0});
  if (format == pf1bit) pal = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  b->Adopt(w, h, format, format <= pf8bit ? CreatePaletteFromEntries(pal) : HPALETTE(),
           Bytes(static_cast<size_t>(BytesPerRow(w, format) * h)));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      int index = (x * 3 + y * 5) % colours;
      if (format == pf1bit) row[x / 8] |= index << (7 - x % 8);
      if (format == pf4bit) row[x / 2] |= x % 2 ? index : index << 4;
      if (format == pf8bit) row[x] = static_cast<uint8_t>(index);
      if (format > pf8bit)
        b->SetPixelColor(x, y, RGB(x * 40 % 256, y * 30 % 256, (x + y) * 17 % 256));
    }
  }
  return b;
}

// Same size and colours, each channel within tolerance.
inline void ExpectSamePixels(const TBitmap& a, const TBitmap& b, const std::string& what,
                             int tolerance = 0) {
  ASSERT_EQ(a.Width(), b.Width()) << what;
  ASSERT_EQ(a.Height(), b.Height()) << what;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x) {
      TColor p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
      for (int shift : {0, 8, 16})
        ASSERT_LE(std::abs(int(p >> shift & 255) - int(q >> shift & 255)), tolerance)
            << what << " at " << x << "," << y << ": " << std::hex << p << " vs " << q;
    }
}

// A pf32bit bitmap with straight alpha whose pixels differ in colour and alpha, fully
// transparent and fully opaque ones among them.
inline std::unique_ptr<TBitmap> TransparentPattern(int32_t w, int32_t h) {
  auto b = std::make_unique<TBitmap>();
  b->Adopt(w, h, pf32bit, HPALETTE(), Bytes(static_cast<size_t>(BytesPerRow(w, pf32bit) * h)));
  b->SetAlphaFormat(afDefined);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t x = 0; x < w; ++x, row += 4) {
      row[0] = static_cast<uint8_t>((x + y) * 17);
      row[1] = static_cast<uint8_t>(y * 30);
      row[2] = static_cast<uint8_t>(x * 40);
      row[3] = static_cast<uint8_t>(x == 0 ? 0 : y == 0 ? 255 : (x * 37 + y * 11) % 256);
    }
  }
  return b;
}

// Same size, both pf32bit, each of the four bytes of every pixel within tolerance.
inline void ExpectSameAlphaPixels(const TBitmap& a, const TBitmap& b, const std::string& what,
                                  int tolerance = 0) {
  ASSERT_EQ(a.PixelFormat(), pf32bit) << what;
  ASSERT_EQ(b.PixelFormat(), pf32bit) << what;
  ASSERT_EQ(a.Width(), b.Width()) << what;
  ASSERT_EQ(a.Height(), b.Height()) << what;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      for (int k = 0; k < 4; ++k) {
        int p = a.ScanLine(y)[4 * x + k], q = b.ScanLine(y)[4 * x + k];
        ASSERT_LE(std::abs(p - q), tolerance)
            << what << " at " << x << "," << y << " byte " << k << ": " << p << " vs " << q;
      }
}

// The bytes a codec object writes for bitmap.
template <typename Codec>
Bytes SaveWith(Codec& codec, const TBitmap& bitmap) {
  codec.AssignBitmap(bitmap);
  TMemoryStream stream;
  codec.SaveToStream(stream);
  return stream.Bytes();
}

// Loads bytes into codec; the message of the raised error, or "" when none.
template <typename Codec>
std::string LoadInto(Codec& codec, const Bytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    codec.LoadFromStream(stream);
  } catch (const EGraphicFormat& e) {
    return e.Message();
  }
  return "";
}

// Randomly damaged and cut copies of the seeds load with errors collected: a result or
// the codec's listed error, never a crash, an out-of-bounds access or an exception of
// another kind.
template <typename Codec>
void MutateAndLoad(const std::vector<Bytes>& seeds, int rounds) {
  CollectErrors collect;
  const int64_t limit = MaxBitmapPixels();
  SetMaxBitmapPixels(1 << 18);
  uint32_t state = 2024;
  auto next = [&] { return (state = state * 134775813 + 1) >> 8; };
  for (int i = 0; i < rounds; ++i) {
    Bytes f = seeds[i % seeds.size()];
    for (uint32_t k = 0, flips = 1 + next() % 6; k < flips; ++k)
      f[next() % f.size()] = static_cast<uint8_t>(next());
    if (next() % 5 == 0) f.resize(next() % f.size());
    Codec codec;
    TMemoryStream stream;
    stream.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
    EXPECT_NO_THROW(codec.LoadFromStream(stream)) << "round " << i;
  }
  SetMaxBitmapPixels(limit);
}

inline bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A file name in the test's temporary folder.
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "trel_codec_" + name;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The pixels ImageMagick shows for a file (orientation applied), as a 24-bit bitmap;
// null when it cannot read the file.
inline std::unique_ptr<TBitmap> MagickPixels(const std::string& path) {
  std::string ppm = path + ".ppm";
  std::string command =
      "convert '" + path + "' -auto-orient -depth 8 ppm:'" + ppm + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return nullptr;
  std::ifstream in(ppm, std::ios::binary);
  in.ignore(2);
  int fields[3] = {};
  for (int& field : fields) {
    while ((in >> std::ws).peek() == '#') in.ignore(1 << 20, '\n');
    in >> field;
  }
  in.get();
  const int w = fields[0], h = fields[1];
  auto b = std::make_unique<TBitmap>();
  b->Adopt(w, h, pf24bit, HPALETTE(), Bytes(static_cast<size_t>(BytesPerRow(w, pf24bit) * h)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3];
      in.read(reinterpret_cast<char*>(rgb), 3);
      b->SetPixelColor(x, y, RGB(rgb[0], rgb[1], rgb[2]));
    }
  return b;
}

// The pixels and alpha ImageMagick shows for a file (orientation applied, opaque where the
// file has no alpha) as pf32bit with straight alpha; null when it cannot read the file.
inline std::unique_ptr<TBitmap> MagickPixelsWithAlpha(const std::string& path) {
  std::string pam = path + ".pam";
  std::string command = "convert '" + path +
                        "' -auto-orient -alpha set -type TrueColorAlpha -depth 8 pam:'" + pam +
                        "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return nullptr;
  std::ifstream in(pam, std::ios::binary);
  int w = 0, h = 0, depth = 0;
  for (std::string key; in >> key && key != "ENDHDR";) {
    if (key == "WIDTH") in >> w;
    if (key == "HEIGHT") in >> h;
    if (key == "DEPTH") in >> depth;
  }
  in.get();
  if (depth != 4 || w <= 0 || h <= 0) return nullptr;
  auto b = std::make_unique<TBitmap>();
  b->Adopt(w, h, pf32bit, HPALETTE(), Bytes(static_cast<size_t>(BytesPerRow(w, pf32bit) * h)));
  b->SetAlphaFormat(afDefined);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x, row += 4) {
      uint8_t rgba[4];
      in.read(reinterpret_cast<char*>(rgba), 4);
      row[0] = rgba[2];
      row[1] = rgba[1];
      row[2] = rgba[0];
      row[3] = rgba[3];
    }
  }
  std::remove(pam.c_str());
  return b;
}

}  // namespace trel::testing
