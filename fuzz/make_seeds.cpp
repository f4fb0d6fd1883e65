// Writes the seed corpus of every fuzz target: small valid files of each variant that the
// target's reader knows, made with the library's own writers where it has them.
//   make_seeds OUTDIR   (one folder per target: OUTDIR/bmp, OUTDIR/jpeg, ...)
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/classes.h"
#include "platform/graphics.h"
#include "platform/jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, Bytes>;
using trel::TBitmap;

// A small picture with a few colours, in the given format.
void Picture(TBitmap& b, trel::TPixelFormat format, int w = 7, int h = 5) {
  b.SetPixelFormat(trel::pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Canvas().SetPixels(x, y, trel::RGB(x * 36, y * 50, (x + y) * 20));
  b.SetPixelFormat(format);
}

Bytes Saved(trel::TGraphic& graphic) {
  trel::TMemoryStream stream;
  graphic.SaveToStream(stream);
  return stream.Bytes();
}

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

Seeds BmpSeeds() {
  Seeds seeds;
  const std::pair<const char*, trel::TPixelFormat> formats[] = {
      {"1bit", trel::pf1bit},   {"4bit", trel::pf4bit},   {"8bit", trel::pf8bit},
      {"15bit", trel::pf15bit}, {"16bit", trel::pf16bit}, {"24bit", trel::pf24bit},
      {"32bit", trel::pf32bit}};
  for (const auto& [name, format] : formats) {
    TBitmap b;
    Picture(b, format);
    seeds[std::string(name) + ".bmp"] = Saved(b);
  }
  // A 4 x 2 RLE8 picture: a run, an absolute run, end of line, a delta, end of bitmap.
  Bytes rle = {'B', 'M'};
  Bytes pixels = {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1};
  Put32(rle, 14 + 40 + 8 + static_cast<uint32_t>(pixels.size()));
  Put32(rle, 0);
  Put32(rle, 14 + 40 + 8);
  for (uint32_t v : {40u, 4u, 2u}) Put32(rle, v);
  Put16(rle, 1);
  Put16(rle, 8);
  for (uint32_t v : {1u, static_cast<uint32_t>(pixels.size()), 0u, 0u, 2u, 0u}) Put32(rle, v);
  for (uint32_t colour : {0x000000FFu, 0x0000FF00u}) Put32(rle, colour);
  rle.insert(rle.end(), pixels.begin(), pixels.end());
  seeds["rle8.bmp"] = rle;
  return seeds;
}

Seeds JpegSeeds() {
  Seeds seeds;
  for (bool progressive : {false, true}) {
    TBitmap b;
    Picture(b, trel::pf24bit, 24, 17);
    trel::TJPEGImage jpeg;
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.Assign(b);
    seeds[progressive ? "progressive.jpg" : "baseline.jpg"] = Saved(jpeg);
  }
  return seeds;
}

// A placeable metafile of 100 x 100 pixels with a filled rectangle.
Seeds WmfSeeds() {
  Bytes placeable;
  Put32(placeable, 0x9AC6CDD7u);
  for (uint32_t v : {0u, 0u, 0u, 100u, 100u, 96u}) Put16(placeable, v);
  Put32(placeable, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < placeable.size(); i += 2)
    checksum ^= static_cast<uint16_t>(placeable[i] | (placeable[i + 1] << 8));
  Put16(placeable, checksum);

  Bytes records;
  auto record = [&](uint16_t function, std::vector<uint16_t> params) {
    Put32(records, 3 + static_cast<uint32_t>(params.size()));
    Put16(records, function);
    for (uint16_t p : params) Put16(records, p);
  };
  record(0x020B, {0, 0});                  // SetWindowOrg
  record(0x020C, {100, 100});              // SetWindowExt
  record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CreateBrushIndirect: solid red
  record(0x012D, {0});                     // SelectObject
  record(0x041B, {80, 80, 20, 20});        // Rectangle
  record(0x0000, {});                      // end of file

  Bytes header;
  for (uint32_t v : {1u, 9u, 0x0300u}) Put16(header, v);
  Put32(header, static_cast<uint32_t>((18 + records.size()) / 2));
  Put16(header, 1);
  Put32(header, 7);
  Put16(header, 0);
  Bytes file = placeable;
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), records.begin(), records.end());
  return {{"rectangle.wmf", file}};
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::map<std::string, std::function<Seeds()>> targets = {
      {"bmp", BmpSeeds}, {"jpeg", JpegSeeds}, {"wmf", WmfSeeds}};
  for (const auto& [target, make] : targets) {
    std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : make()) {
      std::FILE* f = std::fopen((folder / name).c_str(), "wb");
      if (!f) return 1;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    std::printf("%s: seeds written\n", target.c_str());
  }
  return 0;
}
