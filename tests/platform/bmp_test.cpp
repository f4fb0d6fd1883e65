// The BMP codec of TBitmap on files built here byte by byte: every header kind, depth
// and compression the reader knows, hostile files, and save/load round trips.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <trel/platform/bmp_format.h>
#include <trel/platform/graphics.h>
#include "support/peak_memory.h"

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, low byte first, as BMP stores its fields: 0x1234 becomes 34 12.
// Higher bits are dropped, so a negative width cast to unsigned keeps its two's complement
// pattern.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, then high half, so 0x11223344 is stored as 44 33 22 11.
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// File rows as given, each padded with zeros to 4 bytes.
Bytes PadRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    // Rounding the total size pads the row just added, because the earlier rows already end on a
    // multiple of 4. After a 4-byte row, a 6-byte row brings the total to 10, which becomes 12.
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}

// A BMP file described by its fields; Build() lays it out as a writer would.
struct TBmpFile {
  // Written as the header's first field and also the choice of layout in Build(): the core size
  // gives 16-bit dimensions and three-byte colours, and sizes from kV2HeaderSize on hold the masks
  // inside the header.
  uint32_t infoSize = 40;
  int32_t width = 1;
  // A negative value describes a file whose rows are stored top row first.
  int32_t height = 1;
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = bmp::kCompressionRgb;
  // Written as it stands and not derived from the palette, so a case can leave it 0 or let it
  // disagree with the table that follows.
  uint32_t clrUsed = 0;
  std::vector<uint32_t> masks;  // in the header from 52 bytes on, after a 40-byte one
  std::vector<TPaletteEntry> palette;
  Bytes pixels;
  size_t gap = 0;                   // bytes between the colour table and the pixels
  // Optional, since 0 is itself a value that some cases need to write.
  std::optional<uint32_t> offBits;  // overrides the computed bfOffBits

  // Gathers everything between the file header and the pixels in `info` first, because bfOffBits
  // and the file size depend on its length. The 14 added to both is the file header: 2 bytes of
  // signature and three 32-bit fields. A 40-byte header with no colour table or masks thus gives
  // bfOffBits 54.
  Bytes Build() const {
    Bytes info;
    Put32(info, infoSize);
    if (infoSize == bmp::kCoreHeaderSize) {
      Put16(info, static_cast<uint32_t>(width));
      Put16(info, static_cast<uint32_t>(height));
      Put16(info, planes);
      Put16(info, bitCount);
    } else {
      Put32(info, static_cast<uint32_t>(width));
      Put32(info, static_cast<uint32_t>(height));
      Put16(info, planes);
      Put16(info, bitCount);
      Put32(info, compression);
      // The byte count of the pixel data as given, which for run-length data is the length of the
      // opcodes and not width times height.
      Put32(info, static_cast<uint32_t>(pixels.size()));
      Put32(info, 2835);
      Put32(info, 2835);
      Put32(info, clrUsed);
      Put32(info, 0);
      const bool inHeader = infoSize >= bmp::kV2HeaderSize;
      if (inHeader) {
        for (uint32_t m : masks) Put32(info, m);
      }
      // Makes the header exactly infoSize bytes long. Longer headers are filled with zeros, while
      // the 16-byte one is cut right after the bit count, so its compression and later fields are
      // not in the file at all.
      info.resize(infoSize, 0);
      if (!inHeader) {
        // These masks have to come after the resize, which would otherwise cut them off: with a
        // 40-byte header they lie between the header and the colour table.
        for (uint32_t m : masks) Put32(info, m);
      }
    }
    for (const TPaletteEntry& e : palette) {
      // Colours are stored blue, green, red. The fourth, zero byte is left out after a core
      // header, so 16 colours take 48 bytes there and 64 elsewhere.
      info.insert(info.end(), {e.peBlue, e.peGreen, e.peRed});
      if (infoSize != bmp::kCoreHeaderSize) info.push_back(0);
    }
    // The filler is not zero, so that pixels read from the end of the table instead of from
    // bfOffBits differ from the expected ones.
    info.resize(info.size() + gap, 0xEE);
    Bytes file;
    Put16(file, bmp::kFileMagic);
    Put32(file, static_cast<uint32_t>(14 + info.size() + pixels.size()));
    Put32(file, 0);
    Put32(file, offBits.value_or(static_cast<uint32_t>(14 + info.size())));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
  }
};

// Loads through a memory stream. Writing leaves the position at the end, so it must go back to 0
// before the load. Errors from the reader pass through to the caller, which the tests of damaged
// files rely on.
void LoadBytes(TBitmap& bitmap, const Bytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  bitmap.LoadFromStream(stream);
}

std::vector<TPaletteEntry> Colors(std::initializer_list<TColor> colors) {
  std::vector<TPaletteEntry> out;
  for (TColor c : colors) out.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
  return out;
}

// Entry i is (i * 7, 255 - i, i * 3 + 1), each kept to 8 bits; entry 2 is (14, 253, 7). Green
// differs for each index up to 255, so a shifted, shortened or reordered table does not compare
// equal.
std::vector<TPaletteEntry> Ramp(int count) {
  std::vector<TPaletteEntry> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                   static_cast<uint8_t>(i * 3 + 1), 0});
  }
  return out;
}

// The bytes of the pixels of row y (padding left out).
Bytes RowOf(const TBitmap& b, int32_t y) {
  // Rounded up to whole bytes below: 3 pixels of 4 bits are 12 bits, so 2 bytes. The unused bits
  // of a part-filled last byte are included, so they must be zero on both sides for a comparison
  // to hold.
  const int64_t bits = int64_t{b.Width()} * BitsPerPixel(b.PixelFormat());
  const uint8_t* p = b.ScanLine(y);
  return Bytes(p, p + (bits + 7) / 8);
}

// Top row first, whichever way round the file stored its rows.
std::vector<Bytes> RowsOf(const TBitmap& b) {
  std::vector<Bytes> rows;
  for (int32_t y = 0; y < b.Height(); ++y) rows.push_back(RowOf(b, y));
  return rows;
}

// One file and the bitmap it must load as. The height is given separately because that of a
// top-down file is negative, while the bitmap's is positive.
struct TDecodeCase {
  const char* name;
  TBmpFile file;
  TPixelFormat format;
  int32_t height;                      // of the bitmap
  std::vector<TPaletteEntry> palette;  // expected colour table; empty: no palette
  std::vector<Bytes> rows;             // expected pixel bytes, top row first
};

// Each block fills in a TBmpFile and the result expected of it. File rows are in stored order and
// expected rows run from the top, so the two lists are reversed for a bottom-up file and alike for
// a top-down one.
std::vector<TDecodeCase> DecodeCases() {
  using namespace bmp;
  const auto two = Colors({clRed, clBlue});
  std::vector<TDecodeCase> cases;
  {
    TBmpFile f;
    f.width = 10, f.height = 2, f.bitCount = 1, f.palette = two;
    // Bottom row first; the bits after pixel 10 are garbage the reader clears.
    f.pixels = PadRows({{0xB3, 0x7F}, {0x0F, 0xC0}});
    // Ten pixels fill one byte and two bits of the next. Of 0x7F only the top two bits, 01, belong
    // to the image, which leaves 0x40.
    cases.push_back({"1-bit bottom-up", f, pf1bit, 2, two, {{0x0F, 0xC0}, {0xB3, 0x40}}});
  }
  {
    TBmpFile f;
    f.width = 3, f.height = 1, f.bitCount = 4, f.clrUsed = 3, f.palette = Ramp(3);
    // Index 15 lies beyond the three-entry table: it becomes the last entry.
    f.pixels = PadRows({{0x12, 0xF0}});
    cases.push_back({"4-bit short table, index clamped", f, pf4bit, 1, Ramp(3), {{0x12, 0x20}}});
  }
  {
    TBmpFile f;
    f.width = 3, f.height = -2, f.bitCount = 8, f.clrUsed = 4, f.palette = Ramp(4);
    f.pixels = PadRows({{0, 1, 2}, {3, 2, 9}});
    // The last index, 9, lies beyond the four-entry table and becomes 3.
    cases.push_back({"8-bit top-down", f, pf8bit, 2, Ramp(4), {{0, 1, 2}, {3, 2, 3}}});
  }
  {
    TBmpFile f;
    f.infoSize = kCoreHeaderSize, f.width = 2, f.height = 2, f.bitCount = 4;
    f.palette = Ramp(16);
    f.pixels = PadRows({{0x1F}, {0xA5}});
    cases.push_back({"OS/2 1.x 4-bit", f, pf4bit, 2, Ramp(16), {{0xA5}, {0x1F}}});
  }
  {
    TBmpFile f;
    f.infoSize = kCoreHeaderSize, f.width = 3, f.height = 1, f.bitCount = 8;
    // The 12-byte header has no field for the number of colours. The offset is 14 + 12 + 9 = 35,
    // and the 9 bytes after the header make three entries, so index 200 becomes 2.
    f.palette = Ramp(3);  // bfOffBits right after three triples: a table of three
    f.pixels = PadRows({{2, 1, 200}});
    cases.push_back({"OS/2 1.x 8-bit, table cut by bfOffBits", f, pf8bit, 1, Ramp(3), {{2, 1, 2}}});
  }
  {
    TBmpFile f;
    f.infoSize = kOs2MinHeaderSize, f.width = 2, f.height = 1, f.bitCount = 24;
    f.pixels = PadRows({{1, 2, 3, 4, 5, 6}});
    cases.push_back({"OS/2 2.x 16-byte header", f, pf24bit, 1, {}, {{1, 2, 3, 4, 5, 6}}});
  }
  {
    TBmpFile f;
    // The header is longer than the 40 bytes of fields, the rest being zero, and its colour table
    // has four-byte entries, unlike that of OS/2 1.x.
    f.infoSize = kOs2MaxHeaderSize, f.width = 4, f.height = 1, f.bitCount = 8;
    f.clrUsed = 2, f.palette = two;
    f.pixels = PadRows({{1, 0, 0, 1}});
    cases.push_back({"OS/2 2.x 64-byte header", f, pf8bit, 1, two, {{1, 0, 0, 1}}});
  }
  {
    TBmpFile f;
    f.width = 2, f.height = 1, f.bitCount = 16;
    // 5-5-5 words; the unused top bit is dropped.
    f.pixels = PadRows({{0xFF, 0xFF, 0x1F, 0x00}});
    cases.push_back({"16-bit plain is 5-5-5", f, pf15bit, 1, {}, {{0xFF, 0x7F, 0x1F, 0x00}}});
  }
  {
    TBmpFile f;
    f.width = 2, f.height = 1, f.bitCount = 16, f.compression = kCompressionBitFields;
    // The three masks add 12 bytes, so the pixels start at 66. They match the layout of pf16bit,
    // which lets the words come through unchanged.
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.pixels = PadRows({{0x34, 0x12, 0xFF, 0xFF}});
    cases.push_back({"16-bit 5-6-5 masks after a 40-byte header",
                     f,
                     pf16bit,
                     1,
                     {},
                     {{0x34, 0x12, 0xFF, 0xFF}}});
  }
  {
    TBmpFile f;
    f.width = 1, f.height = 1, f.bitCount = 16, f.compression = kCompressionAlphaBitFields;
    // The fourth mask is present in the file even though it is 0; a reader that took only three
    // would find the colour table or pixels 4 bytes too early.
    f.masks = {0xF800, 0x07E0, 0x001F, 0};
    f.pixels = PadRows({{0x34, 0x12}});
    cases.push_back({"16-bit alpha bit fields, four masks", f, pf16bit, 1, {}, {{0x34, 0x12}}});
  }
  {
    TBmpFile f;
    f.infoSize = kV5HeaderSize, f.width = 1, f.height = 1, f.bitCount = 16;
    f.compression = kCompressionBitFields, f.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
    // The word is 0x8421. Its top bit is alpha, which pf15bit does not keep, so 0x0421 remains.
    f.pixels = PadRows({{0x21, 0x84}});
    cases.push_back({"16-bit 1-5-5-5 in a V5 header", f, pf15bit, 1, {}, {{0x21, 0x04}}});
  }
  {
    TBmpFile f;
    f.infoSize = kV4HeaderSize, f.width = 2, f.height = 1, f.bitCount = 16;
    f.compression = kCompressionBitFields, f.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // The first word is 0x0F8F: red 15, green 8, blue 15. Scaled by 255 / 15 = 17 these are 255,
    // 136, 255, listed blue first. The second, 0xF000, has only alpha set and turns black.
    f.pixels = PadRows({{0x8F, 0x0F, 0x00, 0xF0}});
    // 4-4-4 is no bitmap format: converted to 24 bits, each channel scaled to 0..255.
    cases.push_back({"16-bit 4-4-4-4 converted", f, pf24bit, 1, {}, {{255, 136, 255, 0, 0, 0}}});
  }
  {
    TBmpFile f;
    f.width = 2, f.height = 2, f.bitCount = 24;
    f.pixels = PadRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    cases.push_back(
        {"24-bit bottom-up", f, pf24bit, 2, {}, {{7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5, 6}}});
  }
  {
    TBmpFile f;
    f.width = 2, f.height = -2, f.bitCount = 24;
    f.pixels = PadRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    cases.push_back(
        {"24-bit top-down", f, pf24bit, 2, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}});
  }
  {
    TBmpFile f;
    f.width = 2, f.height = 1, f.bitCount = 32;
    f.pixels = PadRows({{1, 2, 3, 4, 5, 6, 7, 8}});
    cases.push_back(
        {"32-bit plain keeps the fourth byte", f, pf32bit, 1, {}, {{1, 2, 3, 4, 5, 6, 7, 8}}});
  }
  {
    TBmpFile f;
    f.infoSize = kV4HeaderSize, f.width = 1, f.height = 1, f.bitCount = 32;
    f.compression = kCompressionBitFields;
    f.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    f.pixels = PadRows({{1, 2, 3, 4}});
    cases.push_back({"32-bit B-G-R-A bit fields", f, pf32bit, 1, {}, {{1, 2, 3, 4}}});
  }
  {
    TBmpFile f;
    f.infoSize = kV2HeaderSize, f.width = 1, f.height = 1, f.bitCount = 32;
    f.compression = kCompressionBitFields, f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    f.pixels = PadRows({{10, 20, 30, 40}});
    // Red in the low byte; no alpha mask gives alpha 0.
    cases.push_back(
        {"32-bit R-G-B masks in a 52-byte header", f, pf32bit, 1, {}, {{30, 20, 10, 0}}});
  }
  {
    TBmpFile f;
    f.infoSize = kV3HeaderSize, f.width = 1, f.height = 1, f.bitCount = 32;
    f.compression = kCompressionBitFields;
    f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
    Bytes px;
    // Red 1023 scales to 255 and alpha 3 to 255. Green 512 gives 512 * 255 / 1023 = 127.6, so the
    // expected 128 also checks that scaling rounds to nearest instead of cutting off.
    Put32(px, (3u << 30) | (1023u << 20) | (512u << 10) | 0);
    f.pixels = px;
    cases.push_back(
        {"32-bit 2-10-10-10 in a 56-byte header", f, pf32bit, 1, {}, {{0, 128, 255, 255}}});
  }
  {
    TBmpFile f;
    // Without the jump to bfOffBits the reader would take two filler bytes as indices, clamp both
    // to 1 and give 1 1 in place of 1 0.
    f.width = 2, f.height = 1, f.bitCount = 8, f.clrUsed = 2, f.palette = two, f.gap = 6;
    f.pixels = PadRows({{1, 0}});
    cases.push_back({"bfOffBits past the colour table", f, pf8bit, 1, two, {{1, 0}}});
  }
  {
    TBmpFile f;
    f.width = 2, f.height = 1, f.bitCount = 8, f.clrUsed = 2, f.palette = two, f.offBits = 0;
    f.pixels = PadRows({{0, 1}});
    cases.push_back({"bfOffBits 0: pixels follow the table", f, pf8bit, 1, two, {{0, 1}}});
  }
  return cases;
}

// Runs each case through a fresh bitmap. The handler is attached before the load, which must
// report a single change however many properties it sets.
TEST(BmpRead, EveryHeaderDepthAndLayout) {
  for (const TDecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    ASSERT_NO_THROW(LoadBytes(b, c.file.Build()));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.Width(), c.file.width);
    EXPECT_EQ(b.Height(), c.height);
    if (c.palette.empty()) {
      EXPECT_FALSE(b.Palette());
    } else {
      ASSERT_TRUE(b.Palette());
      EXPECT_EQ(b.Palette().Entries(), c.palette);
    }
    EXPECT_EQ(RowsOf(b), c.rows);
  }
}

// The position after a load must be the end of the bitmap, so that a caller can read on from
// there. For the 24-bit file this includes the pad byte of its only row: 54 + 4 = 58.
TEST(BmpRead, LeavesTheStreamAfterTheBitmap) {
  TBmpFile rgb;
  rgb.width = 1, rgb.bitCount = 24, rgb.pixels = PadRows({{1, 2, 3}});
  TBmpFile rle;  // an end of line after the last row, then the end of bitmap
  rle.width = 2, rle.height = 1, rle.bitCount = 8, rle.clrUsed = 2, rle.palette = Ramp(2);
  // The row is complete at the end of line, yet the two bytes 00 01 still belong to the bitmap. A
  // reader that stopped with the last row would leave the stream 2 bytes short.
  rle.compression = bmp::kCompressionRle8, rle.pixels = {0x02, 0x01, 0x00, 0x00, 0x00, 0x01};
  for (const TBmpFile& f : {rgb, rle}) {
    Bytes bytes = f.Build();
    const size_t size = bytes.size();
    bytes.push_back(0x5A);  // whatever follows the bitmap
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(size)) << f.bitCount;
  }
}

// RLE data from its opcodes: pairs, escapes and absolute bytes as written.
struct TRleCase {
  const char* name;
  int32_t width;
  int32_t height;
  uint16_t bitCount;
  // Sets both clrUsed and the length of the ramp, and so the index that larger ones are clamped
  // to: 7 for a table of eight.
  int paletteSize;
  Bytes data;
  std::vector<Bytes> rows;  // top row first
};

TEST(BmpRead, RunLengthEncoded) {
  // Pixels that no opcode reaches stay at index 0. In the 4 x 2 case that clips the rest of a row,
  // a delta moves to x 3 and a run of two 2s keeps one. The next delta goes past the edge, so the
  // run of 1s and the absolute run draw nothing, but the absolute run's three bytes and its pad
  // must still be consumed, or the end of line after them would be misread. The single 3 then
  // lands at the start of the upper row.
  const TRleCase cases[] = {
      {"RLE8 runs, delta, absolute with pad, clipped run, clamped index",
       4,
       3,
       8,
       8,
       {0x02, 0x05,                          // bottom row: 5 5
        0x00, 0x02, 0x01, 0x01,              // delta right 1, up 1 -> (3, 1)
        0x01, 0x07,                          // 7 at x 3
        0x00, 0x00,                          // end of line -> row 2
        0x00, 0x03, 0x01, 0x02, 0x03, 0x00,  // absolute 1 2 3 and its pad byte
        0x06, 0x09,                          // six 9s from x 3: clipped to one, 9 -> 7
        0x00, 0x01},                         // end of bitmap
       {{1, 2, 3, 7}, {0, 0, 0, 7}, {5, 5, 0, 0}}},
      {"RLE4 alternating runs, odd absolute run with pad, clipped run",
       5,
       2,
       4,
       16,
       {0x05, 0x12,              // 1 2 1 2 1
        0x00, 0x00,              // end of line
        0x00, 0x03, 0x34, 0x50,  // absolute 3 4 5 (2 bytes, no pad)
        0x04, 0x67,              // 6 7 6 7 from x 3: clipped to 6 7
        0x00, 0x01},
       {{0x34, 0x56, 0x70}, {0x12, 0x12, 0x10}}},
      {"RLE4 absolute run of five has a pad byte",
       5,
       1,
       4,
       16,
       {0x00, 0x05, 0xAB, 0xCD, 0xE0, 0x00, 0x00, 0x01},
       {{0xAB, 0xCD, 0xE0}}},
      {"RLE8 top-down",
       2,
       -2,
       8,
       4,
       {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01},
       {{1, 1}, {2, 2}}},
      {"RLE8 without end marker after the last row",
       2,
       2,
       8,
       4,
       {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00},
       {{2, 2}, {1, 1}}},
      {"RLE8 end of bitmap early leaves index 0",
       2,
       2,
       8,
       4,
       {0x01, 0x03, 0x00, 0x01},
       {{0, 0}, {3, 0}}},
      // Files that step outside the image load what lies inside it, as common decoders do.
      {"RLE8 runs on after the last row are dropped",
       4,
       2,
       8,
       4,
       {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x03, 0x00, 0x00, 0x00, 0x01},
       {{2, 2, 0, 0}, {1, 1, 0, 0}}},
      {"RLE8 delta past the last row ends the image",
       4,
       2,
       8,
       4,
       {0x01, 0x02, 0x00, 0x02, 0x00, 0x09, 0x04, 0x03},
       {{0, 0, 0, 0}, {2, 0, 0, 0}}},
      {"RLE8 delta past the right edge clips the rest of the row",
       4,
       2,
       8,
       4,
       {0x00, 0x02, 0x03, 0x00, 0x02, 0x02, 0x00, 0x02, 0x05, 0x00, 0x02, 0x01,
        0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01},
       {{3, 0, 0, 0}, {0, 0, 0, 2}}},
      {"RLE4 delta past the right edge",
       5,
       1,
       4,
       16,
       {0x00, 0x02, 0x09, 0x00, 0x02, 0x11, 0x00, 0x01},
       {{0x00, 0x00, 0x00}}},
  };
  for (const TRleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBmpFile f;
    f.width = c.width, f.height = c.height, f.bitCount = c.bitCount;
    f.compression = c.bitCount == 8 ? bmp::kCompressionRle8 : bmp::kCompressionRle4;
    f.clrUsed = static_cast<uint32_t>(c.paletteSize), f.palette = Ramp(c.paletteSize);
    f.pixels = c.data;
    TBitmap b;
    ASSERT_NO_THROW(LoadBytes(b, f.Build()));
    EXPECT_EQ(b.PixelFormat(), c.bitCount == 8 ? pf8bit : pf4bit);
    EXPECT_EQ(b.Palette().Entries(), Ramp(c.paletteSize));
    EXPECT_EQ(RowsOf(b), c.rows);
  }
}

// A valid 8-bit file the hostile cases start from: 4 x 2, four colours.
TBmpFile Base8() {
  // Its layout gives the offsets used by the cases below: headers to 54, four colours to 70, two
  // rows of 4 bytes to 78.
  TBmpFile f;
  f.width = 4, f.height = 2, f.bitCount = 8, f.clrUsed = 4, f.palette = Ramp(4);
  f.pixels = PadRows({{0, 1, 2, 3}, {3, 2, 1, 0}});
  return f;
}

// Keeps the width of 4 and the four colours of Base8() and replaces the pixels with the given
// opcodes.
TBmpFile Rle8(Bytes data, int32_t height = 2) {
  TBmpFile f = Base8();
  f.height = height;
  f.compression = bmp::kCompressionRle8;
  f.pixels = std::move(data);
  return f;
}

// Cuts the built file while its header still states the full sizes. The check guards against a
// size that is too large, for which resize would add zeros or leave the file whole instead of
// cutting it.
Bytes Cut(const TBmpFile& f, size_t size) {
  Bytes b = f.Build();
  EXPECT_LT(size, b.size());
  b.resize(size);
  return b;
}

struct TCorruptCase {
  const char* name;
  Bytes bytes;
  const char* message;  // a part of the error text
};

// Each case spoils one thing in an otherwise valid file and names a part of the message it must
// raise, so that a file refused for some other reason fails the test.
std::vector<TCorruptCase> CorruptCases() {
  using namespace bmp;
  // Applies one change to a new Base8() and builds it, so that no change carries over to another
  // case.
  auto with = [](auto change) {
    TBmpFile f = Base8();
    change(f);
    return f.Build();
  };
  // Returns the description and not the bytes, because one case needs to cut the built file inside
  // the masks.
  auto bitFields = [](std::vector<uint32_t> masks) {
    TBmpFile f;
    f.bitCount = 16, f.compression = kCompressionBitFields, f.masks = std::move(masks);
    f.pixels = PadRows({{0, 0}});
    return f;
  };
  TBmpFile big;
  big.width = 100, big.height = 100, big.pixels = Bytes(30000);
  TBmpFile table256;
  // With clrUsed left at 0, 8 bits per pixel call for the full 256 entries, which take 1024 bytes.
  table256.bitCount = 8, table256.palette = Ramp(256), table256.pixels = {0, 0, 0, 0};
  Bytes badMagic = Base8().Build();
  badMagic[0] = 'X';
  std::vector<TCorruptCase> cases;
  auto add = [&](const char* name, Bytes bytes, const char* message) {
    cases.push_back({name, std::move(bytes), message});
  };
  add("empty stream", {}, kErrTruncated);
  add("truncated file header", Cut(Base8(), 10), kErrTruncated);
  add("bad signature", badMagic, "no BM signature");
  add("truncated info header", Cut(Base8(), 14 + 20), kErrTruncated);
  // The file does hold 80 header bytes, as Build() fills them up, so it is the size itself that is
  // refused and not a lack of data.
  add("unknown header size", with([](TBmpFile& f) { f.infoSize = 80; }), "header size 80");
  // The product is 10,000,000,000 pixels, more than 32 bits hold; a product that wrapped round
  // could slip under the limit.
  add("absurd width and height", with([](TBmpFile& f) { f.width = 100000, f.height = 100000; }),
      "exceeds the limit");
  add("absurd top-down height", with([](TBmpFile& f) { f.width = 2, f.height = -2000000000; }),
      "exceeds the limit");
  add("negative width", with([](TBmpFile& f) { f.width = -4; }), "width");
  add("zero height", with([](TBmpFile& f) { f.height = 0; }), "height");
  // This value has no positive counterpart in 32 bits, so it has to be refused before the sign is
  // removed to get the row count.
  add("smallest height", with([](TBmpFile& f) { f.height = std::numeric_limits<int32_t>::min(); }),
      "height");
  add("bit count 7", with([](TBmpFile& f) { f.bitCount = 7; }), "bit count 7");
  add("OS/2 1.x 16-bit",
      with([](TBmpFile& f) { f.infoSize = kCoreHeaderSize, f.bitCount = 16, f.palette.clear(); }),
      "bit count 16");
  add("RLE8 on 4 bits", with([](TBmpFile& f) { f.compression = kCompressionRle8, f.bitCount = 4; }),
      "RLE8");
  add("JPEG compression", with([](TBmpFile& f) { f.compression = kCompressionJpeg; }),
      kErrCompression);
  // Compression 3 means Huffman coding in an OS/2 2.x header and bit fields in the Windows ones,
  // so the header kind has to be known before the value is judged.
  add("OS/2 2.x Huffman",
      with([](TBmpFile& f) { f.infoSize = kOs2MaxHeaderSize, f.bitCount = 1, f.compression = 3; }),
      kErrCompression);
  add("bit fields on 8 bits", with([](TBmpFile& f) {
        f.compression = kCompressionBitFields, f.masks = {0xE0, 0x1C, 0x03};
      }),
      "bit fields");
  // Three separate rules on masks: 0xF00F has a gap between its bits, 0x1F800 needs bit 16 of a
  // 16-bit pixel, and 0xFC00 shares bit 10 with 0x07E0.
  add("mask with a hole", bitFields({0xF00F, 0x07E0, 0x001F}).Build(), "contiguous");
  add("mask wider than the pixel", bitFields({0x1F800, 0x07E0, 0x001F}).Build(), "exceeds");
  add("overlapping masks", bitFields({0xFC00, 0x07E0, 0x001F}).Build(), "overlap");
  add("masks cut short", Cut(bitFields({0xF800, 0x07E0, 0x001F}), 14 + 40 + 6), kErrTruncated);
  add("RLE absolute run past the data", Rle8({0x00, 0x0A, 0x01, 0x02, 0x03}).Build(),
      kErrTruncated);
  // The data stops with the upper row not yet reached, which is an error. Stopping after the last
  // row without an end marker is accepted, as the run-length test shows.
  add("RLE data ends inside the image", Rle8({0x02, 0x01, 0x00, 0x00}).Build(), kErrTruncated);
  add("RLE data ends inside a delta", Rle8({0x00, 0x02, 0x01}).Build(), kErrTruncated);
  // A clrUsed of 0 asks for 256 colours and only ten are there. bfOffBits is 0, so it cannot
  // shorten the table as it does for a file where it points right after the last entry.
  add("colour table past the end", with([](TBmpFile& f) {
        f.clrUsed = 0, f.palette = Ramp(10), f.pixels.clear(), f.offBits = 0;
      }),
      kErrTruncated);
  add("colour table cut short", Cut(table256, 14 + 40 + 100), kErrTruncated);
  add("bfOffBits past the end", with([](TBmpFile& f) { f.offBits = 5000; }), kErrTruncated);
  add("bfOffBits inside the header", with([](TBmpFile& f) { f.offBits = 20; }), "overlaps");
  // 54 is where the header ends, so the pixels would begin at once with no room for a single
  // colour.
  add("bfOffBits leaves no colour table", with([](TBmpFile& f) { f.offBits = 54; }),
      "colour table");
  add("pixel data one byte short", Cut(Base8(), Base8().Build().size() - 1), kErrTruncated);
  add("24-bit pixel data missing", Cut(big, 54 + 29999), kErrTruncated);
  return cases;
}

// Run-length data has no size that follows from the dimensions, so a reader might be tempted to
// take in the rest of the file. Here that rest is padding up to 6 GiB, and the load must stay
// below 64 MiB and give the same pixels as the short file.
TEST(BmpRead, RleFilePaddedToGigabytesLoadsWithinBoundedMemory) {
  const Bytes file = Rle8({0x02, 0x01, 0x00, 0x00, 0x04, 0x02, 0x00, 0x01}).Build();
  TBitmap expected;
  LoadBytes(expected, file);
  const std::string path = ::testing::TempDir() + "trel_bmp_padded.bmp";
  if (!trel::testing::WritePaddedFile(path, file, int64_t{6} << 30))
    GTEST_SKIP() << "the temporary folder cannot hold a sparse 6 GiB file";
  TBitmap b;
  const int64_t peak = trel::testing::PeakMemoryOf([&] { b.LoadFromFile(path); });
  // Removed before the skip and the checks below, so that neither leaves the huge file behind.
  std::remove(path.c_str());
  if (peak < 0) GTEST_SKIP() << "the peak memory of the process cannot be measured here";
  EXPECT_LT(peak, int64_t{64} << 20);
  EXPECT_EQ(RowsOf(b), RowsOf(expected));
}

TEST(BmpRead, PlanesOtherThanOneLoadTheSamePixels) {
  TBitmap expected;
  LoadBytes(expected, Base8().Build());
  // The field is ignored on loading: 0, a small wrong value and the largest one that fits give the
  // same pixels and colours as 1.
  for (uint16_t planes : {0, 3, 65535}) {
    TBmpFile f = Base8();
    f.planes = planes;
    TBitmap b;
    ASSERT_NO_THROW(LoadBytes(b, f.Build())) << planes;
    EXPECT_EQ(RowsOf(b), RowsOf(expected)) << planes;
    EXPECT_EQ(b.ColorTable(), expected.ColorTable()) << planes;
  }
}

TEST(BmpRead, HostileFilesRaiseAndLeaveTheBitmapUnchanged) {
  for (const TCorruptCase& c : CorruptCases()) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 2);
    // One red pixel on the white bitmap makes the old contents recognisable, so a load that failed
    // after clearing or replacing the pixels would show.
    b.Canvas().SetPixels(1, 1, clRed);
    int changes = 0;
    // Attached after the set-up, so that only changes made by the failed load are counted.
    b.OnChange = [&](TObject*) { ++changes; };
    try {
      LoadBytes(b, c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.Canvas().Pixels(1, 1), clRed);
    EXPECT_EQ(b.Canvas().Pixels(0, 0), clWhite);
  }
}

// Random damage to valid files of each kind: every outcome is a load or EInvalidGraphic
// with the bitmap unchanged (the sanitizer build checks the memory side).
TEST(BmpRead, DamagedFilesLoadOrRaiseCleanly) {
  using namespace bmp;
  // The seeds between them lead into different decoders. The run-length one holds a run, a delta,
  // an absolute run with its pad byte, an end of line and an end of bitmap.
  std::vector<Bytes> seeds = {
      Base8().Build(), Rle8({0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00,
                             0x00, 0x00, 0x03, 0x02, 0x00, 0x01})
                           .Build()};
  {
    TBmpFile f = Base8();
    f.bitCount = 4, f.compression = kCompressionRle4;
    f.pixels = {0x03, 0x12, 0x00, 0x00, 0x00, 0x03, 0x12, 0x30, 0x00, 0x01};
    seeds.push_back(f.Build());
  }
  {
    TBmpFile f;
    f.infoSize = kV5HeaderSize, f.width = 3, f.height = -2, f.bitCount = 16;
    // No bitmap format has these 4-4-4-4 masks, so this seed goes through the conversion to 24
    // bits.
    f.compression = kCompressionBitFields, f.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    f.pixels = PadRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    seeds.push_back(f.Build());
  }
  {
    TBmpFile f;
    f.infoSize = kCoreHeaderSize, f.width = 3, f.height = 2, f.bitCount = 4;
    f.palette = Ramp(16), f.pixels = PadRows({{0x12, 0x30}, {0x45, 0x60}});
    seeds.push_back(f.Build());
  }
  const int64_t savedLimit = MaxBitmapPixels();
  SetMaxBitmapPixels(1 << 16);  // damaged sizes stay small
  // A fixed start value gives the same damage on each run, so a failure can be repeated.
  uint32_t state = 0x2545F491;
  auto next = [&](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    // The low 8 bits are dropped because in a generator of this kind, modulo a power of two, they
    // repeat after short periods. The result lies in 0 .. range - 1, and range must not be 0.
    return (state >> 8) % range;
  };
  int loaded = 0, rejected = 0;
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      Bytes bytes = seed;
      // About one file in four is also cut, to anything from 0 bytes to one less than its size.
      if (next(4) == 0) bytes.resize(next(static_cast<uint32_t>(bytes.size())));
      // Overwrites one to four bytes. The test for an empty file matters, since next(0) would
      // divide by zero.
      for (uint32_t k = next(4) + 1; k > 0 && !bytes.empty(); --k) {
        bytes[next(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(next(256));
      }
      TBitmap b;
      // A size set beforehand lets the handler below see that a refused file left the bitmap as it
      // was. An exception of another type is not caught there and fails the test.
      b.SetSize(2, 2);
      try {
        LoadBytes(b, bytes);
        ++loaded;
        ASSERT_GT(b.Width(), 0);
        ASSERT_GT(b.Height(), 0);
      } catch (const EInvalidGraphic&) {
        ++rejected;
        ASSERT_EQ(b.Width(), 2);
        ASSERT_EQ(b.Height(), 2);
      }
    }
  }
  SetMaxBitmapPixels(savedLimit);
  // If the damage led to one outcome only, the loop would have checked just half of the rule.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(rejected, 0);
}

TEST(BmpRead, PixelLimitComesBeforeAllocation) {
  const int64_t saved = MaxBitmapPixels();
  // The limit counts pixels: 4 x 4 = 16 is one too many, while 4 x 3 = 12 passes. The second file
  // is top-down, so the limit has to work on the height without its sign.
  SetMaxBitmapPixels(15);
  TBitmap b;
  TBmpFile f;
  f.width = 4, f.height = 4, f.pixels = Bytes(48);
  EXPECT_THROW(LoadBytes(b, f.Build()), EInvalidGraphic);
  f.height = -3, f.pixels.resize(36);
  EXPECT_NO_THROW(LoadBytes(b, f.Build()));
  SetMaxBitmapPixels(saved);
}

// A bitmap of the given format whose every pixel byte is set from a pattern that is
// valid for the format (indices inside the palette, 5-5-5 words without the top bit).
void Patterned(TBitmap& b, TPixelFormat format, int32_t width, int32_t height) {
  b.SetPixelFormat(format);
  b.SetSize(width, height);
  int colors = 0;
  if (format == pf1bit) colors = 2;
  if (format == pf4bit) colors = 16;
  if (format == pf8bit) colors = 20;  // fewer entries than the depth allows
  if (colors) b.SetPalette(CreatePaletteFromEntries(Ramp(colors)));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    // Only pixel bytes are filled; the padding after them is left alone.
    const size_t n = RowOf(b, y).size();
    for (size_t i = 0; i < n; ++i) {
      uint8_t v = static_cast<uint8_t>(i * 37 + y * 11 + 5);
      if (format == pf8bit) v %= colors;
      // Odd bytes are the high halves of the little-endian words, so this clears the top bit,
      // which 5-5-5 does not use and a load drops.
      if (format == pf15bit && i % 2 == 1) v &= 0x7F;
      row[i] = v;
    }
    const int bits = BitsPerPixel(format);
    const int used = static_cast<int>(int64_t{width} * bits % 8);
    // Clears the bits after the last pixel, which the reader clears too, so that rows compare
    // equal after a round trip. With 13 pixels of 1 bit, 5 bits of the last byte are used and the
    // mask is 0xF8.
    if (bits < 8 && used) row[n - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
}

TEST(BmpWrite, EveryFormatSurvivesSaveAndLoad) {
  for (TPixelFormat format :
       {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
    SCOPED_TRACE(format);
    TBitmap source;
    // A width of 13 leaves a part-filled last byte at 1 and 4 bits per pixel, and needs row
    // padding at 24 bits: 39 bytes become 40.
    Patterned(source, format, 13, 5);
    TMemoryStream stream;
    source.SaveToStream(stream);
    stream.SetPosition(0);
    TBitmap loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), stream.Size());
    // A BMP file has no notion of a device format, so such a bitmap is saved as 24 bits and comes
    // back as that.
    EXPECT_EQ(loaded.PixelFormat(), format == pfDevice ? pf24bit : format);
    EXPECT_EQ(loaded.Width(), 13);
    EXPECT_EQ(loaded.Height(), 5);
    if (format == pf1bit || format == pf4bit || format == pf8bit) {
      EXPECT_EQ(loaded.ColorTable(), source.ColorTable());
    }
    EXPECT_EQ(RowsOf(loaded), RowsOf(source));
  }
}

// Reads a little-endian 32-bit value. The last byte is widened to unsigned before its shift, since
// 0x80 or more shifted by 24 does not fit a signed int. The caller makes sure that offset + 3 is
// inside b.
uint32_t At32(const Bytes& b, size_t offset) {
  return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 | uint32_t{b[offset + 3]} << 24;
}

TEST(BmpWrite, HeaderLayout) {
  struct Case {
    TPixelFormat format;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t clrUsed;
    // 54 bytes of headers, plus 4 for each colour or 12 for the three masks of 5-6-5.
    uint32_t offBits;
  } cases[] = {
      {pf1bit, 1, 0, 2, 54 + 8}, {pf4bit, 4, 0, 16, 54 + 64},  {pf8bit, 8, 0, 20, 54 + 80},
      {pf15bit, 16, 0, 0, 54},   {pf16bit, 16, 3, 0, 54 + 12}, {pf24bit, 24, 0, 0, 54},
      {pfDevice, 24, 0, 0, 54},  {pf32bit, 32, 0, 0, 54},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TBitmap b;
    Patterned(b, c.format, 3, 2);
    TMemoryStream stream;
    b.SaveToStream(stream);
    const Bytes& f = stream.Bytes();
    // Bits per row rounded up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, so 3 units
    // or 12 bytes.
    const uint32_t stride = (3 * c.bitCount + 31) / 32 * 4;
    // Stops the case when the size is wrong, because the fixed offsets read below rely on it.
    ASSERT_EQ(f.size(), c.offBits + 2 * stride);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(At32(f, 2), f.size());
    EXPECT_EQ(At32(f, 10), c.offBits);
    EXPECT_EQ(At32(f, 14), 40u);
    EXPECT_EQ(At32(f, 18), 3u);
    EXPECT_EQ(At32(f, 22), 2u) << "positive height: bottom-up";
    EXPECT_EQ(f[26] | f[27] << 8, 1);
    EXPECT_EQ(f[28] | f[29] << 8, c.bitCount);
    EXPECT_EQ(At32(f, 30), c.compression);
    EXPECT_EQ(At32(f, 34), 2 * stride);
    // The true number of entries is written, 20 for the 8-bit case, and not 0 or the 256 that the
    // depth allows.
    EXPECT_EQ(At32(f, 46), c.clrUsed);
    if (c.compression == bmp::kCompressionBitFields) {
      EXPECT_EQ(At32(f, 54), 0xF800u);
      EXPECT_EQ(At32(f, 58), 0x07E0u);
      EXPECT_EQ(At32(f, 62), 0x001Fu);
    }
    // With a height of 2, row 1 is the lowest and must be the first one stored.
    const Bytes bottom = RowOf(b, 1);
    EXPECT_EQ(Bytes(f.begin() + c.offBits, f.begin() + c.offBits + bottom.size()), bottom)
        << "the bottom row comes first";
    for (uint32_t i = static_cast<uint32_t>(bottom.size()); i < stride; ++i) {
      EXPECT_EQ(f[c.offBits + i], 0) << "row padding is zero";
    }
  }
}

TEST(BmpWrite, EmptyBitmapRaisesAndWritesNothing) {
  // Either dimension being 0 makes the bitmap empty. The error has to come before the first byte
  // is written, so that a caller's stream is not left with a header and no image.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
    TBitmap b;
    b.SetSize(w, h);
    TMemoryStream stream;
    try {
      b.SaveToStream(stream);
      ADD_FAILURE() << "no error for " << w << " x " << h;
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), bmp::kErrEmpty);
    }
    EXPECT_EQ(stream.Size(), 0);
  }
}

}  // namespace
}  // namespace trel
