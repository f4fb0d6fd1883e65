// Writes the seed corpus of every fuzz target: small valid files of each variant that the
// target's reader knows, made with the library's own writers where it has them.
//   make_seeds OUTDIR   (one folder per target: OUTDIR/bmp, OUTDIR/jpeg, ...)
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <trel/colors/trel_colors.h>
#include <trel/effects/trel_effects.h>
#include <trel/formats/PNGZLIB.h>
#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_gif.h>
#include <trel/formats/trel_heif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_tiff_lzw.h>
#include <trel/formats/trel_webp.h>
#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>
#include "fuzz/fuzz_common.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::map<std::string, Bytes>;
using trel::TBitmap;

// A small picture with a few colours, in the given format.
void Picture(TBitmap& b, trel::TPixelFormat format, int w = 7, int h = 5) {
  // Drawing takes place at 24 bits and the conversion comes last, so the palette and low-depth
  // formats are derived from the same true-colour pixels instead of being drawn with whatever
  // palette they start with.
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

// Low byte first, as BMP, WMF, PCX, TGA and Intel-order TIFF store numbers. The casts drop bits
// above the sixteenth, so a larger value is cut without notice.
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
  // 4 x 2 RLE8 pictures: a run, an absolute run, end of line, a delta, end of bitmap;
  // and one whose runs and deltas step past the right edge and the last row.
  auto rleFile = [](const Bytes& pixels, uint16_t planes) {
    // The pixel data starts at 14 + 40 + 8 = 62: file header, info header and two palette entries
    // of four bytes. The same sum plus the pixel count gives the file size in the second field.
    Bytes rle = {'B', 'M'};
    Put32(rle, 14 + 40 + 8 + static_cast<uint32_t>(pixels.size()));
    Put32(rle, 0);
    Put32(rle, 14 + 40 + 8);
    // Size of the info header, then width 4 and height 2. The planes field is a parameter so that
    // one seed can carry a value other than the usual 1.
    for (uint32_t v : {40u, 4u, 2u}) Put32(rle, v);
    Put16(rle, planes);
    Put16(rle, 8);
    // Compression 1 is RLE8, followed by the size of the coded data, two resolutions left at 0,
    // two colours used and 0 for the important colours.
    for (uint32_t v : {1u, static_cast<uint32_t>(pixels.size()), 0u, 0u, 2u, 0u}) Put32(rle, v);
    // Palette entries are stored as blue, green, red, zero. Written low byte first, 0x000000FF
    // therefore becomes pure blue and 0x0000FF00 pure green.
    for (uint32_t colour : {0x000000FFu, 0x0000FF00u}) Put32(rle, colour);
    rle.insert(rle.end(), pixels.begin(), pixels.end());
    return rle;
  };
  // The bytes 0, 3 announce three literal pixels, 2, 3 and 1; the 0 behind them is padding, since
  // an absolute run must end on a 16-bit boundary. The group 0, 2, 1, 0 is a delta of one pixel
  // across and no rows.
  seeds["rle8.bmp"] = rleFile({2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 0, 2, 2, 0, 1}, 1);
  // The first delta moves to column 3 and the run of 5 then reaches column 8 of a row 4 wide.
  // Later the delta 0, 2, 0, 7 moves seven rows on in a picture of two, and another run follows it
  // there.
  seeds["rle8-outside-planes3.bmp"] =
      rleFile({0, 2, 3, 0, 5, 1, 0, 2, 9, 0, 0, 0, 2, 1, 0, 2, 0, 7, 2, 1, 0, 1}, 3);
  return seeds;
}

Seeds JpegSeeds() {
  Seeds seeds;
  for (bool progressive : {false, true}) {
    TBitmap b;
    // At 24 x 17 the height is no multiple of the 8-pixel JPEG block, so the last row of blocks is
    // only partly covered by the picture.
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
  // Handle 0, then the bounds left, top, right and bottom, then 96 units to the inch. With 100
  // units each way this makes the picture 100 pixels wide and high at 96 dpi.
  for (uint32_t v : {0u, 0u, 0u, 100u, 100u, 96u}) Put16(placeable, v);
  Put32(placeable, 0);
  // The checksum is the XOR of the ten 16-bit words before it (4 + 12 + 4 = 20 bytes), so it must
  // be computed after all those fields are in place and before it is appended itself.
  uint16_t checksum = 0;
  for (size_t i = 0; i < placeable.size(); i += 2)
    checksum ^= static_cast<uint16_t>(placeable[i] | (placeable[i + 1] << 8));
  Put16(placeable, checksum);

  Bytes records;
  // A record's size counts 16-bit words and includes its own three words of size and function
  // number: Rectangle with four parameters has size 7, the end record with none has size 3.
  auto record = [&](uint16_t function, std::vector<uint16_t> params) {
    Put32(records, 3 + static_cast<uint32_t>(params.size()));
    Put16(records, function);
    for (uint16_t p : params) Put16(records, p);
  };
  // WMF stores parameters in the reverse of the call's order. Rectangle below is therefore bottom
  // 80, right 80, top 20, left 20; swapping the pairs would turn the rectangle inside out.
  record(0x020B, {0, 0});                  // SetWindowOrg
  record(0x020C, {100, 100});              // SetWindowExt
  record(0x02FC, {0, 0x00FF, 0x0000, 0});  // CreateBrushIndirect: solid red
  // Objects are numbered in the order of their creation, so 0 is the brush made just before. The
  // header has to announce room for this one object.
  record(0x012D, {0});                     // SelectObject
  record(0x041B, {80, 80, 20, 20});        // Rectangle
  record(0x0000, {});                      // end of file

  Bytes header;
  for (uint32_t v : {1u, 9u, 0x0300u}) Put16(header, v);
  // Sizes here are in words too and leave out the placeable part. The records take 31 words and
  // the header 9, so the field holds 40.
  Put32(header, static_cast<uint32_t>((18 + records.size()) / 2));
  Put16(header, 1);
  // The largest record in words: the brush and the rectangle both have 3 + 4 = 7. A longer record
  // added above needs a larger number here.
  Put32(header, 7);
  Put16(header, 0);
  Bytes file = placeable;
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), records.begin(), records.end());
  return {{"rectangle.wmf", file}};
}

// High byte first, the order of PNG and of Motorola-order TIFF; Put32BE builds on it by writing
// the upper half first.
void Put16BE(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32BE(Bytes& b, uint32_t v) {
  Put16BE(b, v >> 16);
  Put16BE(b, v & 0xFFFF);
}
void Append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}
// count bytes of a pattern that changes along the data.
Bytes Pattern(size_t count, uint32_t seed = 1) {
  Bytes b(count);
  // The values depend only on position and seed, so a rerun gives the same corpus. The shifted
  // index breaks the 256-byte period of i * 37: with seed 1, byte 0 is 11 and byte 1 is 48.
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>((i * 37 + seed * 11) ^ (i >> 3));
  return b;
}

// ---------------------------------------------------------------- PCX, TGA

Seeds PcxSeeds() {
  Seeds seeds;
  const std::pair<const char*, trel::TPixelFormat> formats[] = {{"1bit", trel::pf1bit},
                                                                {"4bit", trel::pf4bit},
                                                                {"8bit", trel::pf8bit},
                                                                {"24bit", trel::pf24bit}};
  for (const auto& [name, format] : formats) {
    TBitmap b;
    Picture(b, format, 13, 4);
    trel::TPCXFile pcx;
    // The writer keeps the pixel format of the bitmap it is given, so the loop reaches the writer
    // once per depth listed above.
    pcx.AssignBitmap(b);
    trel::TMemoryStream stream;
    pcx.SaveToStream(stream);
    seeds[std::string(name) + ".pcx"] = stream.Bytes();
  }
  // Layouts only read: 1, 2 and 4 bits in one plane with a header colour map, 8 bits
  // in four planes. Every byte is stored as a run of one.
  const struct {
    const char* name;
    uint8_t bits, planes;
  } layouts[] = {{"bits1-plane1", 1, 1},
                 {"bits2-plane1", 2, 1},
                 {"bits4-plane1", 4, 1},
                 {"bits1-planes3", 1, 3},
                 {"bits8-planes4", 8, 4}};
  const int w = 13, h = 4;
  for (const auto& layout : layouts) {
    // Bytes per line are rounded up to an even number. For 13 pixels, 1 bit gives 28 / 16 * 2 = 2
    // bytes, 4 bits give 67 / 16 * 2 = 8 and 8 bits give 119 / 16 * 2 = 14.
    const uint16_t bpl = static_cast<uint16_t>((w * layout.bits + 15) / 16 * 2);
    Bytes b = {10, 5, 1, layout.bits};
    // The window holds inclusive corners, hence w - 1 and h - 1: a reader gets the width back as
    // 12 - 0 + 1 = 13. The two 72s are the resolution.
    for (uint32_t v : {0u, 0u, uint32_t{w - 1}, uint32_t{h - 1}, 72u, 72u}) Put16(b, v);
    // The 16-colour map of three bytes each sits at offset 16, so it must follow the twelve bytes
    // just written. The reserved byte and the plane count then land at 64 and 65.
    Append(b, Pattern(48, 3));
    Append(b, {0, layout.planes});
    for (uint32_t v : {uint32_t{bpl}, 1u, 0u, 0u}) Put16(b, v);
    // The header has a fixed length of 128 bytes; 74 are written by now and the rest is zero.
    b.resize(128, 0);
    // 0xC1 has the two run bits set and a count of 1. Coding each byte this way avoids a test for
    // values from 0xC0 up, which would be taken for run counts if stored bare.
    for (uint8_t v : Pattern(size_t{bpl} * layout.planes * h)) Append(b, {0xC1, v});
    seeds[std::string(layout.name) + ".pcx"] = b;
  }
  return seeds;
}

// An 18-byte header, an image ID, a colour map of entrySize bits, then the pixel bytes.
Bytes Tga(uint8_t type, uint8_t depth, uint8_t descriptor, int w, int h, const Bytes& pixels,
          uint16_t firstIndex = 0, uint16_t mapLength = 0, uint8_t entrySize = 0) {
  // The 3 is the length of the image ID appended below and must change with it, or the colour map
  // and pixels would be read from the wrong place. The colour map flag follows from mapLength.
  Bytes b = {3, static_cast<uint8_t>(mapLength ? 1 : 0), type};
  Put16(b, firstIndex);
  Put16(b, mapLength);
  b.push_back(entrySize);
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) Put16(b, v);
  b.push_back(depth);
  b.push_back(descriptor);
  Append(b, {'I', 'D', '!'});
  // Map entries take whole bytes: 16 bits need (16 + 7) / 8 = 2 and 24 bits need 3. A mapLength of
  // 0 adds nothing, which suits the true-colour and grey types.
  Append(b, Pattern(size_t{mapLength} * ((entrySize + 7) / 8), 5));
  Append(b, pixels);
  return b;
}

// Run-length rows: per row one run packet of the first pixel, then a raw packet of the rest.
Bytes TgaRle(int h, size_t unitsPerRow, size_t unitBytes) {
  Bytes b;
  for (int y = 0; y < h; ++y) {
    // A packet stores its count less one in seven bits, so 128 is the most it can hold. A row of 9
    // units gives a run of 5, stored as 128 | 4 = 132, and a raw packet of 4, stored as 3.
    size_t run = std::min<size_t>(unitsPerRow / 2 + 1, 128);
    b.push_back(static_cast<uint8_t>(128 | (run - 1)));
    Append(b, Pattern(unitBytes, y));
    // Nothing is left when the run covers the row, as with 2 units, where the run is 2 / 2 + 1 =
    // 2; the loop then adds no raw packet. A long rest is split into packets of up to 128.
    for (size_t left = unitsPerRow - run; left > 0;) {
      size_t n = std::min<size_t>(left, 128);
      b.push_back(static_cast<uint8_t>(n - 1));
      Append(b, Pattern(n * unitBytes, y + 7));
      left -= n;
    }
  }
  return b;
}

Seeds TgaSeeds() {
  Seeds seeds;
  for (auto [name, format] : {std::pair{"mapped", trel::pf8bit}, {"true", trel::pf24bit}}) {
    TBitmap b;
    Picture(b, format, 9, 4);
    trel::TTGAFile tga;
    tga.AssignBitmap(b);
    trel::TMemoryStream stream;
    tga.SaveToStream(stream);
    seeds[std::string(name) + ".tga"] = stream.Bytes();
  }
  const int w = 9, h = 4;
  // In the descriptor, 32 means that the top row comes first and 16 that rows run from right to
  // left. The variants use 0, 16, 32 and 48 to cover the four combinations.
  seeds["grey8.tga"] = Tga(3, 8, 32, w, h, Pattern(w * h));
  seeds["grey8-bottom-up-mirrored.tga"] = Tga(3, 8, 16, w, h, Pattern(w * h));
  // Packed rows are padded to whole bytes: nine pixels need 2 bytes at 1 bit and, in the next
  // seed, 5 bytes at 4 bits.
  seeds["grey1.tga"] = Tga(3, 1, 32, w, h, Pattern(2 * h));
  seeds["grey4-mirrored.tga"] = Tga(3, 4, 48, w, h, Pattern(5 * h));
  seeds["mapped-map16.tga"] = Tga(1, 8, 0, w, h, Pattern(w * h), 0, 256, 16);
  // The map covers indexes 10 to 29 only, while the pixel bytes come from the full pattern: the
  // first, 11, lies in the map and the second, 48, lies outside.
  seeds["mapped-map32-first10.tga"] = Tga(1, 8, 32, w, h, Pattern(w * h), 10, 20, 32);
  seeds["true16.tga"] = Tga(2, 16, 32, w, h, Pattern(2 * w * h));
  seeds["true32-mirrored.tga"] = Tga(2, 32, 16, w, h, Pattern(4 * w * h));
  seeds["rle-mapped.tga"] = Tga(9, 8, 32, w, h, TgaRle(h, w, 1), 0, 16, 24);
  seeds["rle-true24.tga"] = Tga(10, 24, 0, w, h, TgaRle(h, w, 3));
  seeds["rle-true16.tga"] = Tga(10, 16, 32, w, h, TgaRle(h, w, 2));
  seeds["rle-true32-mirrored.tga"] = Tga(10, 32, 48, w, h, TgaRle(h, w, 4));
  seeds["rle-grey8.tga"] = Tga(11, 8, 32, w, h, TgaRle(h, w, 1));
  // At 1 bit per pixel the run-length units are bytes of eight pixels, so a row of 9 pixels is
  // given as 2 units of one byte, not as 9.
  seeds["rle-grey1.tga"] = Tga(11, 1, 32, w, h, TgaRle(h, 2, 1));
  seeds["true15.tga"] = Tga(2, 15, 0, w, h, Pattern(2 * w * h));
  seeds["grey16.tga"] = Tga(3, 16, 32, w, h, Pattern(2 * w * h));
  seeds["rle-grey16.tga"] = Tga(11, 16, 32, w, h, TgaRle(h, w, 2));
  // Packets that run on across row ends: the whole image packed as one long row.
  seeds["rle-true24-across-rows.tga"] = Tga(10, 24, 0, w, h, TgaRle(1, w * h, 3));
  return seeds;
}

// ---------------------------------------------------------------- TIFF

struct TiffField {
  uint16_t Tag, Type;  // 3 SHORT, 4 LONG, 5 RATIONAL
  // A RATIONAL takes two neighbouring elements, numerator then denominator, so {72, 1} is a single
  // value. SHORT values are held in 32 bits and cut to 16 when written.
  std::vector<uint32_t> Values;
};

// Header, strips, long values, then the directory; strip (or tile) offsets and byte
// counts added.
Bytes Tiff(bool bigEndian, std::vector<TiffField> fields, const std::vector<Bytes>& strips,
           bool tiles = false) {
  // The first two letters state the byte order for the rest of the file, so later numbers must go
  // through p16 and p32, which pick the matching writer.
  Bytes b = bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
  auto p16 = [&](Bytes& to, uint32_t v) { bigEndian ? Put16BE(to, v) : Put16(to, v); };
  auto p32 = [&](Bytes& to, uint32_t v) { bigEndian ? Put32BE(to, v) : Put32(to, v); };
  p32(b, 0);  // directory offset, set at the end
  // Tags 273 and 279 are strip offsets and byte counts, 324 and 325 their counterparts for tiles.
  // Callers must not pass these tags themselves, or the directory would hold them twice.
  TiffField offsets{uint16_t(tiles ? 324 : 273), 4, {}}, counts{uint16_t(tiles ? 325 : 279), 4, {}};
  for (const Bytes& s : strips) {
    offsets.Values.push_back(static_cast<uint32_t>(b.size()));
    counts.Values.push_back(static_cast<uint32_t>(s.size()));
    Append(b, s);
    // The pad byte keeps the next offset even, as TIFF asks. It is not part of the strip, so the
    // byte count is taken before it is added.
    if (b.size() % 2) b.push_back(0);
  }
  fields.push_back(offsets);
  fields.push_back(counts);
  // Directory entries must stand in ascending order of tag. Sorting here lets callers list fields
  // in any order; it must come before the value offsets are collected, as at[] is matched to
  // fields by index.
  std::sort(fields.begin(), fields.end(), [](auto& x, auto& y) { return x.Tag < y.Tag; });
  // Values that do not fit into the entry go before the directory.
  std::vector<uint32_t> at(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TiffField& f = fields[i];
    size_t bytes = f.Values.size() * (f.Type == 3 ? 2 : 4);
    // Up to four bytes fit into the entry itself. Two SHORTs stay inline, while three
    // bits-per-sample values take 6 bytes and are written here, with their offset kept in at[i].
    if (bytes <= 4) continue;
    at[i] = static_cast<uint32_t>(b.size());
    for (uint32_t v : f.Values) f.Type == 3 ? p16(b, v) : p32(b, v);
  }
  // The directory's position is known only now, so the four zero bytes at offset 4 are overwritten
  // in the file's byte order. From here on nothing may be inserted ahead of the directory.
  uint32_t directory = static_cast<uint32_t>(b.size());
  for (int i = 0; i < 4; ++i)
    b[4 + i] = static_cast<uint8_t>(directory >> (bigEndian ? 24 - 8 * i : 8 * i));
  p16(b, static_cast<uint32_t>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    const TiffField& f = fields[i];
    p16(b, f.Tag);
    p16(b, f.Type);
    p32(b, static_cast<uint32_t>(f.Values.size() / (f.Type == 5 ? 2 : 1)));  // RATIONAL pairs
    size_t bytes = f.Values.size() * (f.Type == 3 ? 2 : 4);
    if (bytes > 4) {
      p32(b, at[i]);
    } else if (f.Type == 3) {
      // Short values fill the four-byte field from its start in both byte orders. A single SHORT
      // is thus written first and followed by two zero bytes; writing it with p32 would misplace
      // it in a Motorola file.
      p16(b, f.Values[0]);
      p16(b, f.Values.size() > 1 ? f.Values[1] : 0);
    } else {
      p32(b, f.Values[0]);
    }
  }
  // A zero offset to the next directory marks this one as the last.
  p32(b, 0);
  return b;
}

// Strips of rowsPerStrip rows of rowBytes each, PackBits-coded when asked.
std::vector<Bytes> TiffStrips(int h, size_t rowBytes, int rowsPerStrip, bool packBits) {
  std::vector<Bytes> strips;
  for (int y = 0; y < h; y += rowsPerStrip) {
    // The last strip may be shorter: five rows in strips of 2 give 2, 2 and 1 rows. The first
    // row's number is the seed, so the strips differ from one another.
    Bytes raw = Pattern(rowBytes * std::min(rowsPerStrip, h - y), y);
    if (packBits) {
      // Copying every fourth byte from its neighbour plants pairs of equal bytes for the packer to
      // find. At the very end, where no neighbour exists, the byte is kept as it is.
      for (size_t i = 0; i < raw.size(); i += 4) raw[i] = raw[i + 1 < raw.size() ? i + 1 : i];
      // The buffer starts at the bound for this input size, since the encoder writes into fixed
      // space, and is then cut to the length it reports. That length later becomes the strip's
      // byte count.
      Bytes coded(trel::PackBitsBound(raw.size()));
      uint32_t stored = 0;
      trel::EncodeTIFFPackBits(raw.data(), coded.data(), static_cast<uint32_t>(raw.size()), stored,
                               static_cast<uint32_t>(coded.size()));
      coded.resize(stored);
      raw = coded;
    }
    strips.push_back(raw);
  }
  return strips;
}

Bytes Lzw(const Bytes& raw) {
  Bytes coded;
  trel::EncodeTIFFLZW(raw.data(), raw.size(), coded);
  return coded;
}

Bytes Zip(const Bytes& raw) {
  Bytes coded;
  int32_t size = 0;
  // The compressed length comes back in size, and the buffer is cut to it so that no spare bytes
  // end up in the strip.
  trel::ZCompress(raw.data(), static_cast<int32_t>(raw.size()), coded, size);
  coded.resize(static_cast<size_t>(size));
  return coded;
}

// The own reader's compressed paths (the writer's LZW, Deflate and PackBits files, tiles,
// separate planes, fill order, 2-bit samples, YCbCr tags) and layouts only libtiff reads.
void AddCompressedTiffSeeds(Seeds& seeds) {
  const std::pair<const char*, trel::TTiffCompression> compressions[] = {
      {"packbits", trel::tcPackBits}, {"lzw", trel::tcLZW}, {"deflate", trel::tcDeflate}};
  for (const auto& [name, compression] : compressions)
    for (trel::TPixelFormat format : {trel::pf1bit, trel::pf8bit, trel::pf24bit}) {
      TBitmap b;
      Picture(b, format, 11, 5);
      trel::TTIFFFile tiff;
      tiff.SetSaveCompression(compression);
      tiff.AssignBitmap(b);
      trel::TMemoryStream stream;
      tiff.SaveToStream(stream);
      // The number in the name is the value of the pixel format's enumerator, not its bit count;
      // it keeps the three formats of one compression apart in the map.
      seeds["writer-" + std::string(name) + "-" + std::to_string(format) + ".tif"] = stream.Bytes();
    }
  // The tags shared by the layouts below: width, height, bits per sample (one value for each
  // sample), photometric meaning and samples per pixel. Compression is left to the caller, and
  // without it TIFF assumes none.
  auto base = [](uint32_t w, uint32_t h, uint32_t spp, uint32_t bits, uint32_t photometric) {
    return std::vector<TiffField>{{256, 3, {w}},
                                  {257, 3, {h}},
                                  {258, 3, std::vector<uint32_t>(spp, bits)},
                                  {262, 3, {photometric}},
                                  {277, 3, {spp}}};
  };
  // Two LZW tiles of 16 x 16 RGB pixels with the predictor, the second one partly used.
  std::vector<TiffField> tiled = base(20, 5, 3, 8, 2);
  // Tag 259 with 5 selects LZW, 317 with 2 the horizontal predictor, 322 and 323 give the tile
  // size. A tile is stored in full, 16 * 16 * 3 = 768 bytes, although the second holds only 4
  // columns of the picture.
  tiled.insert(tiled.end(), {{259, 3, {5}}, {317, 3, {2}}, {322, 3, {16}}, {323, 3, {16}}});
  seeds["tiles-lzw-predictor.tif"] =
      Tiff(false, tiled, {Lzw(Pattern(768, 1)), Lzw(Pattern(768, 2))}, true);
  // Separate planes, one Deflate strip each, Motorola order.
  std::vector<TiffField> planar = base(6, 5, 3, 8, 2);
  // With 284 set to 2 each sample has its own strips. One plane is 6 * 5 = 30 bytes and 278 puts
  // all five rows into one strip, so three strips are needed.
  planar.insert(planar.end(), {{259, 3, {8}}, {278, 3, {5}}, {284, 3, {2}}});
  seeds["planes-deflate-motorola.tif"] =
      Tiff(true, planar, {Zip(Pattern(30, 1)), Zip(Pattern(30, 2)), Zip(Pattern(30, 3))});
  // 16-bit separate planes with the predictor, in strips of two rows.
  std::vector<TiffField> deep = base(6, 4, 3, 16, 2);
  deep.insert(deep.end(), {{259, 3, {32946}}, {278, 3, {2}}, {284, 3, {2}}, {317, 3, {2}}});
  std::vector<Bytes> deepStrips;
  // Six strips: four rows in strips of two make 2 per plane, times three planes. Each holds 2 rows
  // of 6 samples of 2 bytes, 24 bytes before compression.
  for (int i = 0; i < 6; ++i) deepStrips.push_back(Zip(Pattern(24, i)));
  seeds["planes16-deflate-predictor.tif"] = Tiff(false, deep, deepStrips);
  // Bits in reverse order, 2-bit grey, YCbCr with its coefficients and references.
  std::vector<TiffField> reversed = base(13, 3, 1, 1, 0);
  reversed.insert(reversed.end(), {{259, 3, {5}}, {266, 3, {2}}, {278, 3, {3}}});
  Bytes reversedCodes = Lzw(Pattern(6, 4));
  // Fill order 2 applies to the bytes as stored, so the bits are turned round after compression,
  // not before. A byte of 0x80 becomes 0x01.
  for (uint8_t& v : reversedCodes) {
    uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) r |= static_cast<uint8_t>(((v >> bit) & 1) << (7 - bit));
    v = r;
  }
  seeds["bilevel-lzw-fillorder2.tif"] = Tiff(false, reversed, {reversedCodes});
  std::vector<TiffField> grey2 = base(7, 3, 1, 2, 1);
  grey2.push_back({278, 3, {3}});
  // Seven pixels of 2 bits are 14 bits, padded to 2 bytes, which makes 6 bytes for three rows.
  seeds["grey2.tif"] = Tiff(false, grey2, {Pattern(6, 5)});
  std::vector<TiffField> ycbcr = base(6, 4, 3, 8, 6);
  ycbcr.insert(ycbcr.end(), {{259, 3, {5}},
                             {278, 3, {4}},
                             {529, 5, {2126, 10000, 7152, 10000, 722, 10000}},
                             {530, 3, {2, 2}},
                             {532, 5, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1}}});
  seeds["ycbcr-lzw-bt709.tif"] = Tiff(false, ycbcr, {Lzw(Pattern(48, 6))});
  // Only libtiff: CCITT run-length bilevel data and a BigTIFF file.
  std::vector<TiffField> fax = base(16, 2, 1, 1, 0);
  fax.insert(fax.end(), {{259, 3, {2}}, {278, 3, {2}}});
  seeds["fax-ccittrle.tif"] = Tiff(false, fax, {{0x35, 0x35, 0x80, 0x35, 0x35, 0x80}});
  // BigTIFF has 43 in place of 42, then the offset size 8, a zero, and the 64-bit directory offset
  // 16, which is just behind this header.
  Bytes big = {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};
  // Each entry is tag, type, count and value. Type 16 is a 64-bit integer; the 0 under tag 273
  // only holds the place of the data offset filled in below.
  const std::vector<std::array<uint64_t, 4>> entries = {
      {256, 3, 1, 4}, {257, 3, 1, 2},  {258, 3, 1, 8}, {259, 3, 1, 1},
      {262, 3, 1, 1}, {273, 16, 1, 0}, {278, 3, 1, 2}, {279, 16, 1, 8}};
  // Header, entry count, eight entries of 20 bytes and the next-directory offset: 16 + 8 + 160 + 8
  // = 192. Adding an entry moves the pixels by 20, which the formula follows.
  const uint64_t data = 16 + 8 + entries.size() * 20 + 8;
  for (int i = 0; i < 8; ++i) big.push_back(static_cast<uint8_t>(entries.size() >> (8 * i)));
  for (const auto& e : entries) {
    Put16(big, static_cast<uint32_t>(e[0]));
    Put16(big, static_cast<uint32_t>(e[1]));
    for (int i = 0; i < 8; ++i) big.push_back(static_cast<uint8_t>(e[2] >> (8 * i)));
    const uint64_t value = e[0] == 273 ? data : e[3];
    // A value takes eight bytes here, low byte first, so a SHORT sits at the start of its field as
    // the format wants without separate handling.
    for (int i = 0; i < 8; ++i) big.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  for (int i = 0; i < 8; ++i) big.push_back(0);
  Append(big, Pattern(8, 7));
  seeds["bigtiff.tif"] = big;
}

Seeds TiffLzwSeeds() {
  Seeds seeds;
  seeds["runs.lzw"] = Lzw(Bytes(3000, 9));
  seeds["pattern.lzw"] = Lzw(Pattern(5000, 3));
  // The old convention: clear code and two literals, least significant bit first.
  seeds["old.lzw"] = {0x00, 0x03, 0x84, 0x08, 0x14};
  return seeds;
}

Seeds TiffSeeds() {
  Seeds seeds;
  const std::pair<const char*, trel::TPixelFormat> formats[] = {{"1bit", trel::pf1bit},
                                                                {"4bit", trel::pf4bit},
                                                                {"8bit", trel::pf8bit},
                                                                {"24bit", trel::pf24bit}};
  for (const auto& [name, format] : formats) {
    TBitmap b;
    Picture(b, format, 11, 5);
    trel::TTIFFFile tiff;
    tiff.AssignBitmap(b);
    trel::TMemoryStream stream;
    tiff.SaveToStream(stream);
    seeds[std::string("writer-") + name + ".tif"] = stream.Bytes();
  }
  const uint32_t w = 6, h = 5;
  // PackBits here controls how the strips are coded; the compression tag that goes with it may be
  // listed in Extra or is added in the loop below.
  struct Variant {
    const char* Name;
    uint32_t Samples, Bits, Photometric;
    std::vector<TiffField> Extra;
    bool BigEndian = false, PackBits = false;
    int RowsPerStrip = 5;
  };
  // A TIFF colour map has three 16-bit values for each possible index: 3 * 256 = 768 for 8 bits, 3
  // * 16 = 48 for 4 bits. The modulo keeps the generated values within 16 bits.
  std::vector<uint32_t> map256(768), map16(48);
  for (size_t i = 0; i < map256.size(); ++i) map256[i] = static_cast<uint32_t>(i * 331 % 65536);
  for (size_t i = 0; i < map16.size(); ++i) map16[i] = static_cast<uint32_t>(i * 4099 % 65536);
  const std::vector<Variant> variants = {
      {"bilevel-white0", 1, 1, 0, {}},
      {"grey4", 1, 4, 1, {}},
      {"grey8", 1, 8, 1, {}},
      {"grey8-white0-motorola", 1, 8, 0, {}, true},
      {"grey16", 1, 16, 1, {}},
      {"grey16-motorola-strips", 1, 16, 1, {}, true, false, 2},
      {"grey-alpha8", 2, 8, 1, {{338, 3, {2}}}},
      {"palette4", 1, 4, 3, {{320, 3, map16}}},
      {"palette8", 1, 8, 3, {{320, 3, map256}}},
      {"palette8-motorola-packbits", 1, 8, 3, {{320, 3, map256}}, true, true, 2},
      {"rgb8-packbits", 3, 8, 2, {{259, 3, {32773}}}, false, true, 2},
      {"rgb8-predictor", 3, 8, 2, {{317, 3, {2}}}},
      {"rgb16-predictor-motorola", 3, 16, 2, {{317, 3, {2}}}, true},
      {"rgb8-strips", 3, 8, 2, {}, false, false, 1},
      {"rgba8", 4, 8, 2, {{338, 3, {2}}}},
      {"rgb8-extra", 3, 8, 2, {{338, 3, {1}}}},
      {"cmyk8", 4, 8, 5, {}},
      {"cmyk16-motorola", 4, 16, 5, {}, true},
      {"ycbcr8", 3, 8, 6, {{530, 3, {1, 1}}}},
      {"cielab8", 3, 8, 8, {}},
      {"cielab16-packbits", 3, 16, 8, {{259, 3, {32773}}}, false, true, 3},
  };
  for (const Variant& v : variants) {
    std::vector<TiffField> fields = {{256, 3, {w}},
                                     {257, 3, {h}},
                                     {258, 3, std::vector<uint32_t>(v.Samples, v.Bits)},
                                     {262, 3, {v.Photometric}},
                                     {277, 3, {v.Samples}},
                                     {278, 4, {static_cast<uint32_t>(v.RowsPerStrip)}},
                                     {282, 5, {72, 1}},
                                     {284, 3, {1}}};
    // Packed strips need compression tag 32773. It is added only for variants that do not name it
    // in Extra, so that the directory never gets tag 259 twice.
    if (v.PackBits &&
        std::none_of(v.Extra.begin(), v.Extra.end(), [](auto& f) { return f.Tag == 259; }))
      fields.push_back({259, 3, {32773}});
    for (const TiffField& f : v.Extra) fields.push_back(f);
    // Rows are padded to whole bytes: six pixels take 1 byte at 1 bit, 3 bytes at 4 bits and 36
    // bytes for three samples of 16 bits.
    const size_t rowBytes = (size_t{v.Samples} * v.Bits * w + 7) / 8;
    seeds[std::string(v.Name) + ".tif"] =
        Tiff(v.BigEndian, fields, TiffStrips(h, rowBytes, v.RowsPerStrip, v.PackBits));
  }
  AddCompressedTiffSeeds(seeds);
  return seeds;
}

// ---------------------------------------------------------------- Photo-CD

// A file of the resolution's size; byte 0 selects the resolution in the fuzz target, byte
// 72 is the orientation (8 upright).
Bytes Pcd(int resolution, bool upright) {
  // The tables are indexed by resolution - 1, so resolution must be 1, 2 or 3; 0 would read in
  // front of the arrays.
  const size_t offsets[3] = {8192, 47104, 196608};
  const size_t widths[3] = {192, 384, 768};
  const size_t w = widths[resolution - 1], h = w * 2 / 3;
  // Two rows of picture take 3 * w bytes: two rows of brightness and two half-width rows of
  // colour. Resolution 1 is 192 x 128 and gives 8192 + 3 * 192 * 64 = 45056 bytes.
  Bytes b = Pattern(offsets[resolution - 1] + 3 * w * (h / 2), resolution);
  b[0] = static_cast<uint8_t>(resolution);
  b[72] = upright ? 8 : 1;
  return b;
}

Seeds PcdSeeds() {
  Seeds seeds = {{"base16-upright.pcd", Pcd(1, true)},
                 {"base16-portrait.pcd", Pcd(1, false)},
                 {"base4-upright.pcd", Pcd(2, true)},
                 {"base-portrait.pcd", Pcd(3, false)}};
  Bytes shortFile = Pcd(1, true);
  // One byte less than the picture data needs, so the end of the input falls inside the last group
  // of rows.
  shortFile.resize(shortFile.size() - 1);
  seeds["base16-short.pcd"] = shortFile;
  return seeds;
}

// ---------------------------------------------------------------- PNG and zlib

Bytes Deflate(const Bytes& raw, trel::TZCompressionLevel level = trel::zcDefault) {
  std::vector<uint8_t> out;
  int32_t size = 0;
  trel::ZCompress(raw.data(), static_cast<int32_t>(raw.size()), out, size, level);
  out.resize(size);
  return out;
}

void PngChunk(Bytes& b, const char* type, const Bytes& data) {
  Put32BE(b, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so these two are joined first. The
  // length field in turn counts the data alone.
  Bytes typed(type, type + 4);
  Append(typed, data);
  Append(b, typed);
  Put32BE(b, trel::fuzz::Crc32(typed.data(), typed.size()));
}

struct PngVariant {
  const char* Name;
  uint8_t Depth, ColorType;
  bool Interlaced = false;
  std::vector<std::pair<const char*, Bytes>> Chunks = {};  // before the image data
};

// Raw image data: each row of each pass starts with a filter byte (0 to 4 in turn).
Bytes PngRaw(uint32_t w, uint32_t h, int bitsPerPixel, bool interlaced) {
  // Each line gives the first column, first row, column step and row step of one Adam7 pass.
  static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  int filter = 0;
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const int x0 = interlaced ? passes[p][0] : 0, y0 = interlaced ? passes[p][1] : 0;
    const int dx = interlaced ? passes[p][2] : 1, dy = interlaced ? passes[p][3] : 1;
    // Rounding up counts a partly filled step: for width 11 the second pass has (11 - 4 + 7) / 8 =
    // 1 column. The comparison comes first because the unsigned subtraction would wrap for a width
    // below the start column.
    const uint32_t pw = w > uint32_t(x0) ? (w - x0 + dx - 1) / dx : 0;
    const uint32_t ph = h > uint32_t(y0) ? (h - y0 + dy - 1) / dy : 0;
    // A pass without columns stores nothing at all. Going on would write filter bytes for its rows
    // and shift the data of the later passes.
    if (pw == 0) continue;
    for (uint32_t y = 0; y < ph; ++y) {
      raw.push_back(static_cast<uint8_t>(filter++ % 5));
      Append(raw, Pattern((size_t{pw} * bitsPerPixel + 7) / 8, y + p));
    }
  }
  return raw;
}

Bytes Png(const PngVariant& v, uint32_t w = 11, uint32_t h = 9) {
  // Samples per pixel by colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. Types 1
  // and 5 do not exist, and their 0 must not be used.
  static const int samples[7] = {1, 0, 3, 1, 2, 0, 4};
  Bytes b = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes header;
  Put32BE(header, w);
  Put32BE(header, h);
  Append(header, {v.Depth, v.ColorType, 0, 0, static_cast<uint8_t>(v.Interlaced)});
  PngChunk(b, "IHDR", header);
  // The extra chunks keep the order of the list, which matters where a palette image has both:
  // PLTE must be named before tRNS.
  for (const auto& [type, data] : v.Chunks) PngChunk(b, type, data);
  Bytes z = Deflate(PngRaw(w, h, samples[v.ColorType] * v.Depth, v.Interlaced));
  // Two IDAT chunks, which the reader joins.
  const size_t half = z.size() / 2;
  PngChunk(b, "IDAT", Bytes(z.begin(), z.begin() + half));
  PngChunk(b, "IDAT", Bytes(z.begin() + half, z.end()));
  PngChunk(b, "IEND", {});
  return b;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

std::vector<std::pair<std::string, Bytes>> PngFiles() {
  std::vector<std::pair<std::string, Bytes>> files;
  const std::pair<const char*, trel::TPixelFormat> formats[] = {{"1bit", trel::pf1bit},
                                                                {"4bit", trel::pf4bit},
                                                                {"8bit", trel::pf8bit},
                                                                {"24bit", trel::pf24bit}};
  for (const auto& [name, format] : formats) {
    TBitmap b;
    Picture(b, format, 10, 6);
    trel::TPNGImage png;
    png.Assign(b);
    files.push_back({std::string("writer-") + name + ".png", Saved(png)});
  }
  Bytes plte = Pattern(3 * 256, 9), plte16 = Pattern(3 * 16, 4), plte4 = Pattern(3 * 4, 3);
  Bytes gama, time;
  // gAMA holds the gamma times 100000; 45455 stands for 1 / 2.2.
  Put32BE(gama, 45455);
  Put16BE(time, 2024);
  // Month, day, hour, minute and second after the two-byte year. 29 February is valid in 2024, and
  // second 60 is the leap second that PNG allows.
  Append(time, {2, 29, 23, 59, 60});
  Bytes ztxt = Text("Comment");
  // The first zero ends the keyword and the second is the compression method, where 0 means
  // deflate. A tEXt chunk has the first one only, as below.
  Append(ztxt, {0, 0});
  Append(ztxt, Deflate(Text("a compressed comment")));
  Bytes trnsGrey = {0, 7}, trnsRgb = {0, 1, 0, 2, 0, 3};
  Bytes textChunk = Text("Title");
  Append(textChunk, {0});
  Append(textChunk, Text("seed"));
  const std::vector<PngVariant> variants = {
      {"grey1", 1, 0},
      {"grey2", 2, 0},
      {"grey4-gamma", 4, 0, false, {{"gAMA", gama}}},
      {"grey8-trns", 8, 0, false, {{"tRNS", trnsGrey}}},
      {"grey16", 16, 0},
      {"rgb8-trns-text", 8, 2, false, {{"tRNS", trnsRgb}, {"tEXt", textChunk}}},
      {"rgb16-time-ztxt", 16, 2, false, {{"tIME", time}, {"zTXt", ztxt}}},
      {"palette1", 1, 3, false, {{"PLTE", Pattern(6, 2)}}},
      {"palette2", 2, 3, false, {{"PLTE", plte4}}},
      {"palette4-trns", 4, 3, false, {{"PLTE", plte16}, {"tRNS", Pattern(16)}}},
      {"palette8-gamma", 8, 3, false, {{"gAMA", gama}, {"PLTE", plte}}},
      {"grey-alpha8", 8, 4},
      {"grey-alpha16", 16, 4},
      {"rgba8", 8, 6},
      {"rgba16", 16, 6},
      {"interlaced-grey1", 1, 0, true},
      {"interlaced-rgb8", 8, 2, true},
      {"interlaced-palette4", 4, 3, true, {{"PLTE", plte16}}},
      {"interlaced-rgba16", 16, 6, true},
  };
  for (const PngVariant& v : variants) files.push_back({std::string(v.Name) + ".png", Png(v)});
  // An interlaced image smaller than the first pass.
  files.push_back({"interlaced-tiny.png", Png({"", 8, 2, true}, 3, 2)});
  return files;
}

Seeds PngSeeds() {
  Seeds seeds;
  for (auto& [name, bytes] : PngFiles()) seeds[name] = bytes;
  return seeds;
}

// The chunks of the PNG seeds, without the signature.
Seeds PngChunkSeeds() {
  Seeds seeds;
  // The first 8 bytes are the signature. The chunk target reads chunks from offset 0, so it would
  // take a signature for a chunk's length and type.
  for (auto& [name, bytes] : PngFiles())
    seeds[name + ".chunks"] = Bytes(bytes.begin() + 8, bytes.end());
  return seeds;
}

// ---------------------------------------------------------------- HEIF and AVIF

// The library's own files, true colour and with alpha, an odd size among them.
Seeds HEIFContainerSeeds(void (*save)(TBitmap&, trel::TStream&), const char* ext) {
  Seeds seeds;
  for (auto [name, format, w, h] :
       {std::tuple{"true", trel::pf24bit, 16, 12}, std::tuple{"odd", trel::pf24bit, 9, 7},
        std::tuple{"alpha", trel::pf32bit, 16, 12}}) {
    TBitmap b;
    Picture(b, format, w, h);
    // The alpha mark is set after Picture, on the finished 32-bit bitmap, and before the save call
    // that is to see it.
    if (format == trel::pf32bit) b.SetAlphaFormat(trel::afDefined);
    trel::TMemoryStream stream;
    save(b, stream);
    seeds[std::string(name) + ext] = stream.Bytes();
  }
  return seeds;
}

Seeds HEIFSeeds() {
  return HEIFContainerSeeds(trel::SaveHEIF, ".heic");
}
Seeds AVIFSeeds() {
  return HEIFContainerSeeds(trel::SaveAVIF, ".avif");
}

Seeds ZlibSeeds() {
  Seeds seeds;
  const std::pair<const char*, trel::TZCompressionLevel> levels[] = {{"stored", trel::zcNone},
                                                                     {"fastest", trel::zcFastest},
                                                                     {"default", trel::zcDefault},
                                                                     {"max", trel::zcMax}};
  Bytes text = Text("repeated text, repeated text, repeated text and a little more text");
  for (const auto& [name, level] : levels) {
    seeds[std::string(name) + ".z"] = Deflate(Pattern(3000), level);
    seeds[std::string(name) + "-text.z"] = Deflate(text, level);
  }
  seeds["empty.z"] = Deflate({});
  // Equal bytes compress to very little, so a small seed expands to 70000 bytes and gives the
  // stream target output over many reads.
  seeds["runs.z"] = Deflate(Bytes(70000, 'x'));  // more than one buffer of output
  return seeds;
}

// ---------------------------------------------------------------- filter and palette files

Bytes FileBytes(const std::string& name) {
  trel::TMemoryStream stream;
  stream.LoadFromFile(name);
  // Reading also removes the file, so the callers can write the next preset under the same name
  // and nothing is left in the temporary folder.
  std::remove(name.c_str());
  return stream.Bytes();
}

Seeds LinearFilterSeeds() {
  Seeds seeds;
  const std::string name = std::filesystem::temp_directory_path() / "trel-seed.flf";
  // A sample of the presets by index; DefaultFilters must hold at least 32 entries for the last
  // one.
  for (int i : {0, 5, 20, 31}) {
    trel::SaveLinearFilter(name, trel::DefaultFilters[i]);
    seeds["preset" + std::to_string(i) + ".flf"] = FileBytes(name);
  }
  return seeds;
}

Seeds MultipassFilterSeeds() {
  Seeds seeds;
  const std::string name = std::filesystem::temp_directory_path() / "trel-seed.fmf";
  for (size_t i = 0; i < trel::DefaultMultipassFilters.size(); ++i) {
    trel::SaveMultipassFilter(name, trel::DefaultMultipassFilters[i]);
    seeds["preset" + std::to_string(i) + ".fmf"] = FileBytes(name);
  }
  return seeds;
}

Seeds PaletteSeeds() {
  std::string full = "JASC-PAL\r\n0100\r\n256\r\n";
  // The three columns rise, fall and cycle, so mixed-up channels or lines show: entry 40 is 40 215
  // 24, as 280 wraps to 24.
  for (int i = 0; i < 256; ++i)
    full += std::to_string(i) + " " + std::to_string(255 - i) + " " + std::to_string(i * 7 % 256) +
            "\r\n";
  return {{"full.pal", Text(full)},
          {"short.pal", Text("header\n1\n3\n255 0 0\n0 255 0\n-1 300 +7")},
          {"lines-only.pal", Text("a\nb\nc\n")}};
}

Seeds FractIntSeeds() {
  // The count of 300 is more than a palette of 256 can take, and as many lines follow. The tab and
  // the double gap vary the separators.
  std::string many = "300\n";
  for (int i = 0; i < 300; ++i)
    many += std::to_string(i % 256) + " " + std::to_string(i / 2) + "\t 9\n";
  return {{"many.map", Text(many)},
          {"three.map", Text("  3 extra words\r\n255 0 0\r\n0 255 0 ignored\r\n0 0 255")},
          {"one.map", Text("1\n-5 256 65535\n")}};
}

}  // namespace

// ---------------------------------------------------------------- WebP, GIF, JPEG XL

// Files of the library's own writers in each of their kinds: lossy and lossless, with
// and without alpha, palette and true colour.
Seeds WrittenSeeds(void (*save)(TBitmap&, trel::TStream&), bool* lossless, const char* ext) {
  Seeds seeds;
  for (auto [name, format] :
       {std::pair{"palette", trel::pf8bit}, {"true", trel::pf24bit}, {"alpha", trel::pf32bit}})
    for (bool exact : {false, true}) {
      // A null switch means that the writer has no lossless mode, so the second round is skipped:
      // GIF gets three seeds, WebP and JPEG XL get six each.
      if (exact && !lossless) continue;
      TBitmap b;
      Picture(b, format, 9, 6);
      if (format == trel::pf32bit) b.SetAlphaFormat(trel::afDefined);
      // The switch is a global of the library that the save function takes no parameter for, so it
      // must be set before save is called.
      if (lossless) *lossless = exact;
      trel::TMemoryStream stream;
      save(b, stream);
      seeds[std::string(name) + (exact ? "-lossless" : "") + ext] = stream.Bytes();
    }
  // The global is left at false whatever it held before, so that seeds made afterwards start from
  // the lossy mode.
  if (lossless) *lossless = false;
  return seeds;
}

Seeds WebPSeeds() {
  return WrittenSeeds(trel::SaveWebP, &trel::defWebPLossless, ".webp");
}
Seeds GIFSeeds() {
  return WrittenSeeds(trel::SaveGIF, nullptr, ".gif");
}
Seeds JXLSeeds() {
  return WrittenSeeds(trel::SaveJXL, &trel::defJXLLossless, ".jxl");
}

// ---------------------------------------------------------------- by content

// The seeds of every format reader in one corpus, for the targets that find the format
// by the content. Photo-CD is left out (a pack at the default resolution takes 768 KiB)
// but for its identification, which reaches the Photo-CD branch.
Seeds AnyFormatSeeds() {
  Seeds all;
  const std::pair<const char*, std::function<Seeds()>> readers[] = {
      {"bmp", BmpSeeds}, {"jpeg", JpegSeeds}, {"wmf", WmfSeeds},   {"pcx", PcxSeeds},
      {"tga", TgaSeeds}, {"tiff", TiffSeeds}, {"png", PngSeeds},   {"webp", WebPSeeds},
      {"gif", GIFSeeds}, {"jxl", JXLSeeds},   {"heif", HEIFSeeds}, {"avif", AVIFSeeds}};
  for (const auto& [reader, make] : readers)
    for (const auto& [name, bytes] : make()) all[std::string(reader) + "-" + name] = bytes;
  // The marker goes to offset 2048 and takes 7 bytes; the eighth stays zero. No picture data
  // follows it.
  Bytes pcd(2048 + 8, 0);
  std::memcpy(pcd.data() + 2048, "PCD_IPI", 7);
  all["pcd-identification-only"] = pcd;
  return all;
}

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  // The keys become folder names under OUTDIR. Some makers serve two targets, such as ZlibSeeds,
  // and are simply run again for the second one.
  const std::map<std::string, std::function<Seeds()>> targets = {
      {"bmp", BmpSeeds},
      {"jpeg", JpegSeeds},
      {"wmf", WmfSeeds},
      {"pcx", PcxSeeds},
      {"tga", TgaSeeds},
      {"tiff", TiffSeeds},
      {"tiff_lzw", TiffLzwSeeds},
      {"pcd", PcdSeeds},
      {"png", PngSeeds},
      {"webp", WebPSeeds},
      {"gif", GIFSeeds},
      {"jxl", JXLSeeds},
      {"pngchunks", PngChunkSeeds},
      {"heif", HEIFSeeds},
      {"avif", AVIFSeeds},
      {"zstream", ZlibSeeds},
      {"zdecompress", ZlibSeeds},
      {"linearfilter", LinearFilterSeeds},
      {"multipassfilter", MultipassFilterSeeds},
      {"palette", PaletteSeeds},
      {"fractint", FractIntSeeds},
      {"anyimage", AnyFormatSeeds},
      {"imageinfo", AnyFormatSeeds}};
  for (const auto& [target, make] : targets) {
    std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
    // A folder that exists already is accepted. Seeds of the same name are then overwritten, while
    // other files in it stay.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : make()) {
      std::FILE* f = std::fopen((folder / name).c_str(), "wb");
      // The first file that cannot be opened ends the program with 1; what was written up to then
      // remains on disk.
      if (!f) return 1;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    std::printf("%s: seeds written\n", target.c_str());
  }
  return 0;
}
