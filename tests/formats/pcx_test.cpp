// PCX codec: worked encodings, round trips, errors, hostile files and ImageMagick.
#include <trel/formats/trel_pcx.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/picture.h>
#include "support/codec_fixtures.h"
#include "support/corpus_files.h"
#include "support/peak_memory.h"

namespace trel {
namespace {

// Turns error collection on for one test and restores the switch afterwards.
using testing::Bytes;
using testing::CollectErrors;
using testing::ExpectSamePixels;
using testing::HaveTool;
using testing::LoadInto;
using testing::MagickPixels;
using testing::MutateAndLoad;
using testing::Pattern;
using testing::SaveWith;
using testing::TempPath;
using testing::WriteFile;

// A new TPCXFile for each call, so nothing carries over from one saved bitmap to the next.
Bytes Save(const TBitmap& bitmap) {
  TPCXFile file;
  return SaveWith(file, bitmap);
}

// Header fields of two bytes are stored low byte first: 44, 1 reads as 44 + 256 = 300. The caller
// makes sure that at + 1 is inside b.
uint16_t U16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A header of the given kind; the body is up to the caller.
Bytes Header(uint8_t version, uint8_t bits, uint8_t planes, uint16_t w, uint16_t h, uint16_t bpl) {
  // Bytes 4 to 7, the minimum x and y, stay 0, so the maximum at 8 and 10 is the size less one:
  // width 300 is stored as 299, bytes 43 and 1. A size of 0 would wrap to 65535. Byte 2 announces
  // run-length encoding; callers overwrite it for stored rows.
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = version;
  b[2] = 1;
  b[3] = bits;
  b[8] = static_cast<uint8_t>(w - 1);
  b[9] = static_cast<uint8_t>((w - 1) >> 8);
  b[10] = static_cast<uint8_t>(h - 1);
  b[11] = static_cast<uint8_t>((h - 1) >> 8);
  b[65] = planes;
  b[66] = static_cast<uint8_t>(bpl);
  b[67] = static_cast<uint8_t>(bpl >> 8);
  return b;
}

// The maximum x of a 65536 wide image, 65535, would still fit its field, but the width itself also
// goes into the 16-bit resolution field and there would become 0. Saving has to throw instead of
// writing such a header.
TEST(PCX, SizesTheHeaderCannotHoldAreRefused) {
  for (TPixelFormat format : {pf8bit, pf24bit}) {
    TBitmap wide;
    wide.SetPixelFormat(format);
    wide.SetSize(65536, 1);
    TPCXFile file;
    file.AssignBitmap(wide);
    TMemoryStream stream;
    EXPECT_THROW(file.SaveToStream(stream), EGraphicFormat) << format;
  }
  TBitmap widest;
  widest.SetPixelFormat(pf24bit);
  // The largest width that fits. It is odd, and bytes per line must equal it exactly: rounded up
  // to an even number it would be 65536 and overflow the field.
  widest.SetSize(65535, 1);
  const Bytes saved = Save(widest);
  EXPECT_EQ(saved[12] | saved[13] << 8, 65535) << "horizontal resolution = width";
  EXPECT_EQ(saved[66] | saved[67] << 8, 65535) << "bytes per line";
}

// The loaded format can differ from the saved one while the pixels stay equal: 1-bit bitmaps come
// back as pf4bit, and the 16-bit, 32-bit and device formats as pf24bit. Width 13 leaves spare bits
// in the last byte of a plane, width 16 fills its two bytes, and width 300 needs both bytes of the
// size fields.
TEST(PCX, RoundTripsEveryWritableFormat) {
  struct Case {
    TPixelFormat format;
    int32_t w, h;
    TPixelFormat loaded;
  } cases[] = {{pf24bit, 5, 3, pf24bit}, {pf8bit, 13, 4, pf8bit},   {pf4bit, 13, 3, pf4bit},
               {pf4bit, 16, 2, pf4bit},  {pf1bit, 11, 3, pf4bit},   {pf32bit, 6, 2, pf24bit},
               {pf16bit, 3, 3, pf24bit}, {pfDevice, 4, 2, pf24bit}, {pf24bit, 300, 2, pf24bit}};
  for (const Case& c : cases) {
    auto original = Pattern(c.w, c.h, c.format);
    TPCXFile file;
    ASSERT_EQ(LoadInto(file, Save(*original)), "");
    EXPECT_EQ(file.Bitmap().PixelFormat(), c.loaded) << c.format;
    ExpectSamePixels(*original, file.Bitmap(), "format " + std::to_string(c.format));
  }
}

TEST(PCX, HeaderOfSavedFiles) {
  auto b = Pattern(5, 2, pf24bit);
  Bytes out = Save(*b);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[3], 8);
  EXPECT_EQ(U16(out, 8), 4);
  EXPECT_EQ(U16(out, 10), 1);
  EXPECT_EQ(U16(out, 12), 5);  // resolution fields hold the size
  EXPECT_EQ(U16(out, 14), 2);
  EXPECT_EQ(out[65], 3);
  EXPECT_EQ(U16(out, 66), 5);  // odd bytes per line
  EXPECT_EQ(U16(out, 68), 1);
  EXPECT_EQ(out.back(), 12);  // true colour ends with 12 and no palette

  // A 4-bit bitmap is written as four planes of one bit; 13 pixels then need 2 bytes in each
  // plane.
  Bytes four = Save(*Pattern(13, 1, pf4bit));
  EXPECT_EQ(four[3], 1);
  EXPECT_EQ(four[65], 4);
  EXPECT_EQ(U16(four, 66), 2);
  EXPECT_EQ(four[16], 3);  // colour map entry 0 = the palette's first colour
  EXPECT_EQ(four[17], 255);
}

TEST(PCX, RunsStayInsideTheirPlane) {
  // One row of 3 pixels; the last red byte equals the first green byte (all 7).
  TBitmap b;
  // Three pixels take 9 bytes, but bitmap rows are padded to a multiple of 4, hence 12.
  b.Adopt(3, 1, pf24bit, HPALETTE(), Bytes(12, 0));
  uint8_t* row = b.ScanLine(0);
  const uint8_t bgr[9] = {1, 7, 7, 1, 7, 7, 1, 7, 7};  // red 7 7 7, green 7 7 7, blue 1 1 1
  std::copy(bgr, bgr + 9, row);
  Bytes out = Save(b);
  // 195 is 192 + 3, a run of three. If runs went on across planes, red and green would merge into
  // 198, 7. The final 12 is the end mark of true colour files.
  EXPECT_EQ(Bytes(out.begin() + 128, out.end()), (Bytes{195, 7, 195, 7, 195, 1, 12}));
}

TEST(PCX, WritesA256ColourRowAndItsPalette) {
  TBitmap b;
  b.Adopt(100, 1, pf8bit, CreatePaletteFromEntries({{1, 2, 3, 0}, {4, 5, 6, 0}}), Bytes(100, 1));
  Bytes out = Save(b);
  ASSERT_EQ(out.size(), 128u + 4 + 1 + 768);
  // A run holds at most 63 pixels, so 100 equal ones are split into 63 and 37: 192 + 63 = 255 and
  // 192 + 37 = 229, each followed by the index 1. The 12 marks the palette that follows.
  EXPECT_EQ(Bytes(out.begin() + 128, out.begin() + 133), (Bytes{255, 1, 229, 1, 12}));
  EXPECT_EQ(Bytes(out.begin() + 133, out.begin() + 139), (Bytes{1, 2, 3, 4, 5, 6}));
  // Entries beyond those the palette supplies are written black.
  EXPECT_EQ(Bytes(out.begin() + 139, out.end()), Bytes(762, 0));
}

TEST(PCX, MissingPaletteMarkKeepsTheDefaultPalette) {
  Bytes file = Header(5, 8, 1, 2, 1, 2);
  // Both indices are below 192, so they stand for themselves without a count byte.
  file.insert(file.end(), {3, 4});
  // The file is 899 bytes long, so the reader looks for the mark at 899 - 769 = 130, right behind
  // the two pixels. Its absence is not an error: the indices are kept and only the colours come
  // from the default palette.
  file.resize(128 + 2 + 769, 0);  // the byte at size - 769 is 0, not 12
  TPCXFile pcx;
  ASSERT_EQ(LoadInto(pcx, file), "");
  EXPECT_EQ(pcx.ColorMode(), pcx256);
  EXPECT_EQ(pcx.Bitmap().ScanLine(0)[1], 4);
  EXPECT_EQ(pcx.Bitmap().ColorTable(), DefaultPaletteEntries(8));
}

TEST(PCX, VersionsWithoutAReaderAreRefused) {
  for (uint8_t version : {1, 6}) {
    Bytes file = Header(version, 8, 3, 4, 2, 4);
    file.resize(300, 0);
    TPCXFile pcx;
    EXPECT_EQ(LoadInto(pcx, file), "Invalid PCX Version (Ver.5 needed)") << int{version};
    EXPECT_EQ(pcx.Bitmap().Width(), 4);  // sized from the header, no pixels read
    EXPECT_EQ(pcx.Bitmap().Height(), 2);

    // Collection lasts to the end of the loop body. The count of 1 in both passes also shows that
    // messages from the first version do not linger in the list.
    CollectErrors collect;
    TPCXFile quiet;
    EXPECT_EQ(LoadInto(quiet, file), "");
    ASSERT_EQ(TRELFileErrorList.Count(), 1);
    EXPECT_EQ(TRELFileErrorList[0], "Invalid PCX Version (Ver.5 needed)");
  }
}

// Rows of all planes (decoded), encoded as the format's writers do: runs of up to 63
// over the whole row, which may go on from one plane into the next, or stored as they
// are for encoding 0.
Bytes EncodeRows(const std::vector<Bytes>& rows, bool stored) {
  Bytes body;
  for (const Bytes& row : rows) {
    for (size_t at = 0; at < row.size();) {
      size_t run = 1;
      while (!stored && at + run < row.size() && row[at + run] == row[at] && run < 63) ++run;
      // A single byte of 192 or more would be taken for a count, so it gets a count of one in
      // front: 200 becomes 193, 200. Stored rows never get a count, whatever the value.
      if (run > 1 || (!stored && row[at] >= 192)) body.push_back(static_cast<uint8_t>(192 + run));
      body.push_back(row[at]);
      at += run;
    }
  }
  return body;
}

// The decoded row of pixel indices in planes of bits per pixel each, for planes x bits.
Bytes PlanesOf(const std::vector<int>& indices, int bits, int planes, size_t bpl) {
  Bytes row(bpl * planes, 0);
  for (size_t x = 0; x < indices.size(); ++x)
    for (int p = 0; p < planes; ++p) {
      // Plane p holds the bits of the index from p * bits upwards, lowest in plane 0: index 5 in
      // four 1-bit planes sets planes 0 and 2.
      const unsigned value = (indices[x] >> (p * bits)) & ((1u << bits) - 1);
      const size_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. With 2 bits, pixel 0 is shifted by 6 and
      // pixel 3 by 0. This works only while bits divides 8, so that no pixel straddles two bytes.
      row[p * bpl + bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
    }
  return row;
}

// Entry 6 is brown, with green at 85, and so breaks the regular pattern of the dark colours. The
// CGA case takes its expected colours from this table too, as entries 1, 3, 5 and 7.
const TColor kEGA[16] = {
    RGB(0, 0, 0),     RGB(0, 0, 170),    RGB(0, 170, 0),    RGB(0, 170, 170),
    RGB(170, 0, 0),   RGB(170, 0, 170),  RGB(170, 85, 0),   RGB(170, 170, 170),
    RGB(85, 85, 85),  RGB(85, 85, 255),  RGB(85, 255, 85),  RGB(85, 255, 255),
    RGB(255, 85, 85), RGB(255, 85, 255), RGB(255, 255, 85), RGB(255, 255, 255)};

// The versions before 5, the layouts of several planes (compressed, with runs from one
// plane into the next, and stored), and the colours of headers without a colour map or
// with CGA settings in it. Each file is two rows of 20 pixels; the second row repeats the
// first reversed. ImageMagick reads the same pixels where it reads the layout.
TEST(PCX, EveryVersionAndPlaneLayoutLoads) {
  Bytes rgbMap(48);
  // The largest value is 47 * 5 + 1 = 236, so nothing wraps and all 48 bytes differ: a colour read
  // from the wrong entry or component cannot match by chance.
  for (size_t i = 0; i < 48; ++i) rgbMap[i] = static_cast<uint8_t>(i * 5 + 1);
  const auto mapColour = [&](int i) {
    return RGB(rgbMap[3 * i], rgbMap[3 * i + 1], rgbMap[3 * i + 2]);
  };
  Bytes cgaMono(48, 0);
  cgaMono[3] = 0xE0;  // colour burst off, the second palette, bright: a red first byte
  Bytes cgaColour(48, 0);
  cgaColour[0] = 0x10;  // background blue
  cgaColour[3] = 0x40;  // cyan, magenta, white at normal intensity
  struct Case {
    const char* name;
    uint8_t version, encoding, bits, planes;
    Bytes map;
    std::vector<TColor> colours;  // by index
    bool magick;                  // ImageMagick reads it alike
  } cases[] = {
      {"version 0, 1 bit in 4 planes", 0, 1, 1, 4, rgbMap, {}, true},
      {"version 2, 1 bit in 3 planes", 2, 1, 1, 3, rgbMap, {}, true},
      {"version 3, 1 bit in 4 planes: the EGA colours", 3, 1, 1, 4, rgbMap,
       std::vector<TColor>(kEGA, kEGA + 16), false},
      {"version 3, 1 bit: black and white", 3, 1, 1, 1, rgbMap, {clBlack, clWhite}, false},
      {"version 4, 1 bit in 3 planes", 4, 1, 1, 3, rgbMap, {}, true},
      {"version 5, 1 bit in 2 planes", 5, 1, 1, 2, rgbMap, {}, true},
      {"version 5, 1 bit in 4 planes", 5, 1, 1, 4, rgbMap, {}, true},
      {"version 5, 1 bit in 4 planes, stored", 5, 0, 1, 4, rgbMap, {}, true},
      {"version 5, 8 bits in 3 planes", 5, 1, 8, 3, {}, {}, true},
      {"version 5, 8 bits in 3 planes, stored", 5, 0, 8, 3, {}, {}, true},
      {"CGA black and white", 5, 1, 1, 1, cgaMono, {clBlack, clWhite}, false},
      {"CGA four colours", 5, 1, 2, 1, cgaColour, {kEGA[1], kEGA[3], kEGA[5], kEGA[7]}, false},
  };
  const std::string magick = HaveTool("convert") ? "yes" : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t width = 20;
    const bool trueColour = c.bits == 8;
    // Rows of packed bits are rounded up to whole 16-bit words: 20 pixels take 35 / 16 * 2 = 4
    // bytes at 1 bit and 55 / 16 * 2 = 6 at 2 bits. The 8-bit planes use exactly 20.
    const size_t bpl = trueColour ? width : (width * c.bits + 15) / 16 * 2;
    const int colours = 1 << (c.bits * c.planes);
    std::vector<Bytes> rows;
    std::vector<std::vector<int>> indices(2);
    // The first 12 pixels have every plane bit set, which gives long runs; the rest step through
    // the indices, 12 to 15 and then 0 to 3 with 16 colours.
    for (int x = 0; x < width; ++x) indices[0].push_back(x < 12 ? colours - 1 : x % colours);
    indices[1].assign(indices[0].rbegin(), indices[0].rend());
    for (const std::vector<int>& line : indices) {
      if (!trueColour) {
        rows.push_back(PlanesOf(line, c.bits, c.planes, bpl));
        continue;
      }
      Bytes row(3 * bpl);  // white on the left, so that red's end runs on into green
      for (int x = 0; x < width; ++x)
        for (int p = 0; p < 3; ++p)
          row[p * bpl + x] = line[x] == colours - 1 ? 255 : static_cast<uint8_t>(x * 9 + p * 70);
      rows.push_back(row);
    }
    Bytes file = Header(c.version, c.bits, c.planes, width, 2, static_cast<uint16_t>(bpl));
    file[2] = c.encoding;
    // The colour map fills bytes 16 to 63. The 8-bit cases have an empty map and leave these bytes
    // 0.
    std::copy(c.map.begin(), c.map.end(), file.begin() + 16);
    const Bytes body = EncodeRows(rows, c.encoding == 0);
    file.insert(file.end(), body.begin(), body.end());
    TPCXFile pcx;
    const std::string error = LoadInto(pcx, file);
    EXPECT_EQ(error, "");
    // A layout that fails to load is reported above and skipped, so that the remaining cases still
    // run.
    if (!error.empty()) continue;
    ASSERT_EQ(pcx.Bitmap().Width(), width);
    // Once a pixel is wrong both loops stop comparing, so a broken layout reports one mismatch and
    // not forty.
    int wrong = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < width && !wrong; ++x) {
        const int index = indices[y][x];
        const uint8_t* row = rows[y].data();
        // Planes follow one another as red, green, blue, each bpl bytes long. An empty colour list
        // means that the header's own map applies.
        const TColor expected = trueColour          ? RGB(row[x], row[bpl + x], row[2 * bpl + x])
                                : c.colours.empty() ? mapColour(index)
                                                    : c.colours[index];
        EXPECT_EQ(pcx.Bitmap().GetPixelColor(x, y), expected) << x << "," << y;
        wrong += pcx.Bitmap().GetPixelColor(x, y) != expected;
      }
    if (!c.magick || magick.empty()) continue;
    const std::string path = TempPath("layout.pcx");
    WriteFile(path, file);
    auto seen = MagickPixels(path);
    ASSERT_NE(seen, nullptr);
    ExpectSamePixels(*seen, pcx.Bitmap(), "ImageMagick");
  }
}

// Two planes of 8 bits match no layout the reader decodes. Unlike a refused version this raises no
// error: the bitmap gets the header's size, and the pixel format stays pfDevice.
TEST(PCX, UnknownPlaneLayoutIsSizedButNotDecoded) {
  Bytes file = Header(5, 8, 2, 9, 3, 9);
  file.resize(200, 0);
  TPCXFile pcx;
  EXPECT_EQ(LoadInto(pcx, file), "");
  EXPECT_EQ(pcx.Bitmap().Width(), 9);
  EXPECT_EQ(pcx.Bitmap().Height(), 3);
  EXPECT_EQ(pcx.Bitmap().PixelFormat(), pfDevice);
  EXPECT_EQ(pcx.ColorMode(), pcx16);
}

TEST(PCX, LayoutsOfUpTo16ColoursUseTheHeaderColourMap) {
  // Four pixels, one row, two bytes per line and plane (stored as literals); the pixels
  // of each case have the indices 0, 1, 2, 3 (0, 1, 0, 1 for one bit).
  const Bytes mapOf4 = {0, 0, 0, 200, 10, 10, 10, 200, 10, 10, 10, 200};
  struct Case {
    const char* name;
    uint8_t bits, planes;
    Bytes map, body;
    TPixelFormat format;
    TColor colours[4];
  } cases[] = {
      {"1 bit",
       1,
       1,
       mapOf4,
       {0x50, 0},
       pf1bit,
       {RGB(0, 0, 0), RGB(200, 10, 10), RGB(0, 0, 0), RGB(200, 10, 10)}},
      {"1 bit, empty colour map",
       1,
       1,
       {},
       {0x50, 0},
       pf1bit,
       {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)}},
      {"2 bits",
       2,
       1,
       mapOf4,
       {0x1B, 0},
       pf4bit,
       {RGB(0, 0, 0), RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)}},
      {"4 bits",
       4,
       1,
       mapOf4,
       {0x01, 0x23, 0, 0},
       pf4bit,
       {RGB(0, 0, 0), RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)}},
      {"1 bit in 2 planes",
       1,
       2,
       mapOf4,
       {0x50, 0, 0x30, 0},
       pf4bit,
       {RGB(0, 0, 0), RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)}},
      {"2 bits in 2 planes",
       2,
       2,
       mapOf4,
       {0x1B, 0, 0x00, 0},
       pf4bit,
       {RGB(0, 0, 0), RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)}},
  };
  for (const Case& c : cases) {
    // There is one row, so the body divided by the planes is the bytes per line: 2, or 4 in the
    // 4-bit case. In the case of 1 bit in 2 planes, 0x50 gives the low bits 0101 and 0x30 the high
    // bits 0011, hence the indices 0, 1, 2, 3.
    Bytes file = Header(5, c.bits, c.planes, 4, 1, c.body.size() / c.planes);
    std::copy(c.map.begin(), c.map.end(), file.begin() + 16);
    file.insert(file.end(), c.body.begin(), c.body.end());
    TPCXFile pcx;
    ASSERT_EQ(LoadInto(pcx, file), "") << c.name;
    EXPECT_EQ(pcx.ColorMode(), pcx16) << c.name;
    EXPECT_EQ(pcx.Bitmap().PixelFormat(), c.format) << c.name;
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pcx.Bitmap().GetPixelColor(x, 0), c.colours[x]) << c.name << " pixel " << x;
  }
}

TEST(PCX, FourPlanesGiveTrueColourWithoutTheAlpha) {
  Bytes file = Header(5, 8, 4, 2, 1, 2);
  // Two bytes each for red, green, blue and alpha. The alpha value 255 needs the count 0xC1 in
  // front, being above 191.
  file.insert(file.end(), {10, 20, 30, 40, 50, 60, 0, 0xC1, 255});
  TPCXFile pcx;
  ASSERT_EQ(LoadInto(pcx, file), "");
  EXPECT_EQ(pcx.ColorMode(), pcxTrue);
  EXPECT_EQ(pcx.Bitmap().PixelFormat(), pf24bit);
  EXPECT_EQ(pcx.Bitmap().GetPixelColor(0, 0), RGB(10, 30, 50));
  EXPECT_EQ(pcx.Bitmap().GetPixelColor(1, 0), RGB(20, 40, 60));
}

TEST(PCX, FilePaddedToGigabytesLoadsWithinBoundedMemory) {
  auto original = Pattern(37, 23, pf24bit);
  const std::string path = TempPath("padded.pcx");
  // The padding lies behind a complete image, so the reader must stop after the last row. A reader
  // that pulled the whole file into memory would go far beyond the 64 MiB allowed below.
  if (!testing::WritePaddedFile(path, Save(*original), int64_t{6} << 30))
    GTEST_SKIP() << "the temporary folder cannot hold a sparse 6 GiB file";
  TPCXFile pcx;
  const int64_t peak = testing::PeakMemoryOf([&] { pcx.LoadFromFile(path); });
  std::remove(path.c_str());
  if (peak < 0) GTEST_SKIP() << "the peak memory of the process cannot be measured here";
  EXPECT_LT(peak, int64_t{64} << 20);
  ExpectSamePixels(*original, pcx.Bitmap(), "padded file");
}

TEST(PCX, RunCrossingAPlaneGoesOnInTheNextPlane) {
  // Width 2, bytes per line 2, 3 planes: a run of 3 in red goes on into green.
  Bytes file = Header(5, 8, 3, 2, 1, 2);
  // The row buffer holds 3 * 2 = 6 bytes. The 9s and 8s fill five of them, so only one of the
  // three 5s fits and the run must not write past the end.
  file.insert(file.end(), {195, 9, 8, 8, 0xC3, 5});
  TPCXFile pcx;
  ASSERT_EQ(LoadInto(pcx, file), "");
  const uint8_t* row = pcx.Bitmap().ScanLine(0);
  // buffer 9 9 9 8 8 5 (the last 5 dropped at the row's end): red 9 9, green 9 8, blue 8 5
  EXPECT_EQ(Bytes(row, row + 6), (Bytes{8, 9, 9, 5, 8, 9}));
}

TEST(PCX, LoadBitmapReportsAnInvalidFile) {
  TPCXFile pcx;
  // The inner catch checks the message and throws again, so that EXPECT_THROW can check the type;
  // if nothing is thrown at all, EXPECT_THROW fails.
  EXPECT_THROW(
      {
        try {
          pcx.LoadBitmap("/nonexistent/file.bmp");
        } catch (const EGraphicFormat& e) {
          EXPECT_EQ(e.Message(), "Invalid bitmapfile (PCX)");
          throw;
        }
      },
      EGraphicFormat);
}

TEST(PCX, HostileFilesGiveAnErrorAndNoCrash) {
  Bytes valid = Save(*Pattern(7, 5, pf8bit));
  // Truncated at every offset: an error each time, never a crash or an over-read.
  for (size_t n = 0; n + 769 < valid.size(); ++n) {
    TPCXFile pcx;
    Bytes cut(valid.begin(), valid.begin() + static_cast<long>(n));
    EXPECT_EQ(LoadInto(pcx, cut), "PCX Error") << "cut at " << n;
  }
  Bytes truecolour = Save(*Pattern(7, 5, pf24bit));
  // The last byte is the end mark; a file without only that one still has all its rows, so the
  // loop ends before it.
  for (size_t n = 128; n + 1 < truecolour.size(); ++n) {
    TPCXFile pcx;
    EXPECT_EQ(LoadInto(pcx, Bytes(truecolour.begin(), truecolour.begin() + static_cast<long>(n))),
              "PCX Error")
        << "cut at " << n;
  }
  // The first cases offer 4 bytes for 10 pixels, and 2 bytes where 20 one-bit pixels need 3. The
  // absurd size must be refused by its pixel count, about 4.3 billion against a limit of 2^28.
  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  } cases[] = {
      {"bytes per line below the width", Header(5, 8, 1, 10, 1, 4), "PCX Error"},
      {"16 colours, bytes per line too small", Header(5, 1, 4, 20, 1, 2), "PCX Error"},
      {"x min above x max",
       [] {
         Bytes b = Header(5, 8, 1, 1, 1, 1);
         // The minimum x becomes 5 while the maximum is 0, which would make the width negative.
         b[4] = 5;
         return b;
       }(),
       "PCX Error"},
      {"absurd size", Header(5, 8, 3, 65535, 65535, 65535),
       "Image of 65535 x 65535 pixels exceeds the limit of 268435456 pixels"},
      {"endless zero runs",
       [] {
         Bytes b = Header(5, 8, 1, 4, 1, 4);
         // 0xC0 is a count of zero, so each pair of bytes yields no pixel. The decoder must reach
         // the end of the input and fail, not wait for a row that never fills.
         b.resize(5000, 0xC0);
         return b;
       }(),
       "PCX Error"},
  };
  for (const Case& c : cases) {
    TPCXFile pcx;
    Bytes file = c.file;
    // Cases that consist of a header alone get a body of zero runs up to 200 bytes; the 5000-byte
    // case keeps its length.
    file.resize(std::max<size_t>(file.size(), 200), 0xC0);
    EXPECT_EQ(LoadInto(pcx, file), c.error) << c.name;
  }
}

TEST(PCX, TruncatedBodyKeepsTheRowsReadSoFar) {
  TBitmap b;
  b.Adopt(2, 3, pf8bit, HPALETTE(), Bytes(12, 0));
  // Two equal pixels in each row are saved as one run of two bytes: 194, 1, then 194, 2, then 194,
  // 3. That is why the cut below at 4 body bytes falls exactly between rows 1 and 2.
  for (int y = 0; y < 3; ++y) b.ScanLine(y)[0] = b.ScanLine(y)[1] = static_cast<uint8_t>(y + 1);
  Bytes file = Save(b);
  file.resize(128 + 4);  // rows 0 and 1 only
  CollectErrors collect;
  TPCXFile pcx;
  EXPECT_EQ(LoadInto(pcx, file), "");
  EXPECT_EQ(TRELFileErrorList.Count(), 1);
  EXPECT_EQ(pcx.Bitmap().ScanLine(1)[1], 2);
  // The row that was never read is 0, not leftover memory.
  EXPECT_EQ(pcx.Bitmap().ScanLine(2)[1], 0);
}

TEST(PCX, RandomCorruptionsNeverCrash) {
  // The seeds lead through different paths of the decoder: three planes of 8 bits, one plane with
  // a palette at the end, and four planes of one bit.
  MutateAndLoad<TPCXFile>(
      {Save(*Pattern(9, 5, pf24bit)), Save(*Pattern(9, 5, pf8bit)), Save(*Pattern(17, 4, pf4bit))},
      4000);
}

TEST(PCX, IsRegisteredAsPictureFormat) {
  // The lookup has to accept the leading dot and upper case.
  const TFileFormat* format = TPicture::FindFormat(".PCX");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "PCX-Format");
  auto original = Pattern(6, 4, pf24bit);
  Bytes bytes = Save(*original);
  std::unique_ptr<TGraphic> graphic = format->Create();
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  graphic->LoadFromStream(stream);
  // The cast to a reference throws if the registered class does not create a TBitmap, so a wrong
  // class fails the test here.
  ExpectSamePixels(*original, dynamic_cast<TBitmap&>(*graphic), "registered class");
}

// ---- ImageMagick, as an independent reader and writer

TEST(PCXMagick, FilesTrelWritesReadBackWithTheSamePixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  for (TPixelFormat format : {pf4bit, pf8bit, pf24bit}) {
    auto original = Pattern(13, 7, format);
    // The format number in the name keeps the files of the three passes apart.
    std::string path = TempPath("out" + std::to_string(format) + ".pcx");
    WriteFile(path, Save(*original));
    auto seen = MagickPixels(path);
    ASSERT_NE(seen, nullptr) << "convert could not read format " << format;
    ExpectSamePixels(*original, *seen, "ImageMagick reading format " + std::to_string(format));
  }
}

TEST(PCXMagick, FilesMagickWritesLoadWithItsPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  struct Case {
    const char* name;
    const char* options;
  } cases[] = {{"24-bit", "-type TrueColor"},
               {"8-bit", "-type Palette"},
               {"24-bit with alpha", "-alpha on -channel A -evaluate set 50% +channel"}};
  for (const Case& c : cases) {
    std::string path = TempPath(std::string(c.name) + ".pcx");
    // The gradient runs downwards, so a row is one colour and gives long runs; the rectangle
    // interrupts rows 2 to 5. The path is quoted because one case name contains spaces.
    std::string command =
        "convert -size 37x9 gradient:red-blue -fill '#30C060' -draw "
        "'rectangle 3,2 20,5' " +
        std::string(c.options) + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The expected pixels are read back from the PCX file, not taken from the drawing, so any
    // colours lost on conversion to a palette do not count as differences.
    auto expected = MagickPixels(path);
    ASSERT_NE(expected, nullptr);
    TPCXFile pcx;
    pcx.LoadFromFile(path);
    ExpectSamePixels(*expected, pcx.Bitmap(), c.name);
  }
}

// Files of other projects' suites in the layouts of up to 16 colours and with an alpha
// plane. ImageMagick shows 1-bit files inverted (the set bits black), unlike the other
// readers: those are compared with the PNG their suite ships.
TEST(PCXMagick, SuiteFilesLoadAsImageMagickShowsThem) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  const std::filesystem::path external = testing::ExternalCorpus();
  if (external.empty()) GTEST_SKIP() << "the test corpus is absent";
  const std::filesystem::path kde = external / "kimageformats/autotests";
  struct Case {
    std::filesystem::path file, reference;  // the file itself when empty
  } cases[] = {
      {kde / "read/pcx/CGA_FSD.pcx", {}},
      {kde / "read/pcx/indexed4.pcx", {}},
      {kde / "read/pcx/16color.pcx", {}},
      {kde / "read/pcx/dice_rgba.pcx", {}},
      {kde / "write/format/pcx/Format_ARGB32.pcx", {}},
      {kde / "read/pcx/mono.pcx", kde / "read/pcx/mono.png"},
      {external / "pillow/Tests/images/p_4_planes.pcx", {}},
  };
  for (const Case& c : cases) {
    // Both pictures pass through ImageMagick; for mono.pcx it reads the PNG, which avoids the
    // inversion.
    auto expected = testing::MagickPixelsOfCopy(c.reference.empty() ? c.file : c.reference);
    ASSERT_NE(expected, nullptr) << c.file;
    TPCXFile pcx;
    pcx.LoadFromFile(c.file.string());
    ExpectSamePixels(*expected, pcx.Bitmap(), c.file.string());
  }
}

}  // namespace
}  // namespace trel
