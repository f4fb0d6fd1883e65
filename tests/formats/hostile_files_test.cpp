// Hand-made hostile files, one named row each, with the outcome every reader must give.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_pcd.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

// The part of a load that the tests compare. The sizes default to 0, so a row that expects an
// error gives the message alone, as in {"PCX Error"}, while a row that loads adds them, as in {"",
// 4, 2}.
struct TOutcome {
  std::string FMessage;  // "" when the file loads
  int32_t FWidth = 0, FHeight = 0;
};

TMemoryStream StreamOf(const Bytes& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end of the data. Without this rewind a loader would start
  // there and find nothing to read.
  stream.SetPosition(0);
  return stream;
}

// Photo-CD files are read at the smallest resolution, set after construction.
template <typename Codec>
TOutcome LoadCodec(const Bytes& bytes) {
  Codec codec;
  if constexpr (std::is_same_v<Codec, TPCDFile>) PCDSize = 1;
  TMemoryStream stream = StreamOf(bytes);
  TOutcome out;
  // Only errors derived from Exception turn into an outcome. Anything else leaves the loader and
  // fails the test, so it cannot pass for an orderly rejection.
  try {
    codec.LoadFromStream(stream);
  } catch (const Exception& e) {
    out.FMessage = e.Message();
  }
  // The size is read after a failed load too, because the cut-file test checks what an error
  // leaves behind.
  out.FWidth = codec.Bitmap().Width();
  out.FHeight = codec.Bitmap().Height();
  return out;
}

// Follows the same steps as LoadCodec, for classes that report Width and Height themselves instead
// of through Bitmap().
template <typename Image>
TOutcome LoadGraphic(const Bytes& bytes) {
  Image image;
  TMemoryStream stream = StreamOf(bytes);
  TOutcome out;
  try {
    image.LoadFromStream(stream);
  } catch (const Exception& e) {
    out.FMessage = e.Message();
  }
  out.FWidth = image.Width();
  out.FHeight = image.Height();
  return out;
}

using TLoader = std::function<TOutcome(const Bytes&)>;
// Each call of a loader constructs a new object, so no size or pixels carry over from one row or
// cut to the next.
const TLoader kPCX = LoadCodec<TPCXFile>;
const TLoader kTGA = LoadCodec<TTGAFile>;
const TLoader kTIFF = LoadCodec<TTIFFFile>;
const TLoader kPCD = LoadCodec<TPCDFile>;
const TLoader kPNGFile = LoadGraphic<TPNGImage>;
const TLoader kBMP = LoadGraphic<TBitmap>;
const TLoader kJPEG = LoadGraphic<TJPEGImage>;

// Appends the low 16 bits of v, low byte first; higher bits are dropped without notice, so callers
// must pass a value that fits.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 becomes 78 56 34 12.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// High byte first, as PNG and the zlib checksum need: 0x12345678 becomes 12 34 56 78.
void PutBE32(Bytes& b, uint32_t v) {
  for (int s : {24, 16, 8, 0}) b.push_back(static_cast<uint8_t>(v >> s));
}

// TGA: 18-byte header, then the rest.
Bytes TGA(uint8_t type, uint8_t mapType, uint16_t mapOrigin, uint16_t mapLength, uint8_t mapDepth,
          uint16_t w, uint16_t h, uint8_t bits, const Bytes& rest) {
  Bytes b{0, mapType, type};
  Put16(b, mapOrigin);
  Put16(b, mapLength);
  b.push_back(mapDepth);
  // Four zero bytes cover the two 16-bit image origins.
  Put32(b, 0);
  Put16(b, w);
  Put16(b, h);
  b.push_back(bits);
  // This bit of the descriptor says that rows run from top to bottom.
  b.push_back(0x20);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// PCX: 128-byte header, then the body.
Bytes PCX(uint8_t bits, uint8_t planes, uint16_t w, uint16_t h, uint16_t bytesPerLine,
          const Bytes& body) {
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = bits;
  // PCX stores the last column and row, not the size. A width of 65535 is written as 65534, bytes
  // FE FF.
  b[8] = static_cast<uint8_t>(w - 1), b[9] = static_cast<uint8_t>((w - 1) >> 8);
  b[10] = static_cast<uint8_t>(h - 1), b[11] = static_cast<uint8_t>((h - 1) >> 8);
  b[65] = planes;
  b[66] = static_cast<uint8_t>(bytesPerLine), b[67] = static_cast<uint8_t>(bytesPerLine >> 8);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// BMP: file header + 40-byte info header, then the rest.
Bytes BMP(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colours,
          const Bytes& rest) {
  Bytes b{'B', 'M'};
  // The pixels start after 14 + 40 header bytes and four bytes per palette entry. With 300 colours
  // that is 54 + 1200 = 1254, and the same sum is written below as the data offset.
  Put32(b, static_cast<uint32_t>(54 + colours * 4 + rest.size()));
  Put32(b, 0);
  Put32(b, 54 + colours * 4);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, colours);
  Put32(b, 0);
  for (uint32_t i = 0; i < colours; ++i) Put32(b, i * 0x010101);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// TIFF, little-endian: header pointing at one IFD of (tag, type, count, value) entries,
// then extra bytes.
struct TEntry {
  uint16_t FTag, FType;
  uint32_t FCount, FValue;
};
Bytes TIFF(const std::vector<TEntry>& entries, uint32_t next = 0, const Bytes& extra = {},
           uint32_t first = 8) {
  // `first` is only written into the header; the directory itself always follows at offset 8. A
  // caller can therefore point the reader elsewhere, or pass 8 as `next` to make the directory its
  // own successor.
  Bytes b{'I', 'I', 42, 0};
  Put32(b, first);
  Put16(b, static_cast<uint32_t>(entries.size()));
  for (const TEntry& e : entries) {
    Put16(b, e.FTag);
    Put16(b, e.FType);
    Put32(b, e.FCount);
    // Values of the 16-bit type 3 also go out as 32 bits. In little-endian order their two bytes
    // come first, where a reader expects them.
    Put32(b, e.FValue);
  }
  Put32(b, next);
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}
// An 8x8 8-bit grey strip image whose data sits at offset `at`.
std::vector<TEntry> Grey(uint32_t w, uint32_t h, uint32_t samples, uint32_t rowsPerStrip,
                         uint32_t at, uint32_t count) {
  // TIFF wants entries in ascending tag order. There are nine of them, and kGreyData depends on
  // that count.
  return {{256, 4, 1, w},    {257, 4, 1, h},  {258, 3, 1, 8},       {259, 3, 1, 1},
          {262, 3, 1, 1},    {273, 4, 1, at}, {277, 3, 1, samples}, {278, 4, 1, rowsPerStrip},
          {279, 4, 1, count}};
}
// The first byte after a directory of nine entries: 8 header bytes, 2 for the count, 9 * 12 for
// the entries and 4 for the next offset, 122 in all. It must change if Grey gains or loses an
// entry, or the strip offset no longer meets the extra bytes.
const uint32_t kGreyData = 8 + 2 + 9 * 12 + 4;

// CRC-32 as PNG uses it, worked bit by bit with the reflected polynomial; the inputs are too small
// to need a table.
uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}
// A negative length means the true data size; any other value is written as given, so a chunk can
// announce more than it holds. The checksum covers the type and the real data but not the length,
// and `start` is therefore taken after the length is written.
void Chunk(Bytes& b, const char* type, const Bytes& data, int32_t length = -1) {
  PutBE32(b, length < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(length));
  size_t start = b.size();
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  uint32_t crc = Crc(b.data() + start, b.size() - start);
  PutBE32(b, crc);
}
Bytes IHDR(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType) {
  Bytes d;
  PutBE32(d, w);
  PutBE32(d, h);
  // The three zeros are the compression, filter and interlace methods.
  d.insert(d.end(), {depth, colourType, 0, 0, 0});
  return d;
}
// Stored (uncompressed) zlib stream of raw.
Bytes Zlib(const Bytes& raw) {
  // The third byte marks a single, final stored block. Its length field has 16 bits, so raw must
  // stay below 65536 bytes; the length is followed by its complement.
  Bytes z{0x78, 0x01, 1};
  Put16(z, static_cast<uint32_t>(raw.size()));
  Put16(z, static_cast<uint32_t>(~raw.size() & 0xFFFF));
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, s = 0;
  // Adler-32: `a` sums the bytes from 1 and `s` sums the values of `a`. For raw {1} both end at 2,
  // giving 00 02 00 02.
  for (uint8_t v : raw) a = (a + v) % 65521, s = (s + a) % 65521;
  PutBE32(z, s << 16 | a);
  return z;
}
Bytes PNG(const Bytes& ihdr, const std::vector<std::pair<const char*, Bytes>>& chunks) {
  Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(b, "IHDR", ihdr);
  for (const auto& [type, data] : chunks) Chunk(b, type, data);
  Chunk(b, "IEND", {});
  return b;
}
// Raw scanlines of a w x h 8-bit grey image, every row with filter byte `filter`.
Bytes Rows(uint32_t w, uint32_t h, uint8_t filter) {
  // Each row takes w + 1 bytes, so 8 x 8 gives 72. The filter byte is not applied to the pixels,
  // which lets a row carry an undefined filter such as 9.
  Bytes r;
  for (uint32_t y = 0; y < h; ++y) {
    r.push_back(filter);
    for (uint32_t x = 0; x < w; ++x) r.push_back(static_cast<uint8_t>(x * 16 + y));
  }
  return r;
}

// Start marker, a baseline frame header for one component, then the end marker, with no scan
// between them. The frame length 11 counts its own two bytes, and height comes before width.
Bytes JPEGHeader(uint16_t w, uint16_t h) {
  Bytes b{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8};
  b.insert(b.end(), {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 1, 1, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// length must be above 72, as byte 72 is set without a check.
Bytes PhotoCD(size_t length) {
  Bytes f(length, 128);
  f[72] = 8;
  return f;
}

// FName is printed with a failed check and is the way to find the row. FExpected holds a size only
// when its message is empty.
struct THostileRow {
  const char* FName;
  TLoader FLoad;
  Bytes FFile;
  TOutcome FExpected;
};

// The table pins exact messages, so rewording an error in a reader means changing it here. Each
// oversized row has a product beyond 32-bit signed range: 2^30 x 2^30 would even wrap to 0 in 32
// bits, so a limit check must multiply in a wider type.
std::vector<THostileRow> Rows() {
  // One byte for each pixel of an 8 x 8 grey image, placed at kGreyData.
  const Bytes g64(64, 7);
  // An RLE packet byte holds the count less one, with the top bit set for a run. 0x83 repeats a
  // pixel 4 times and fills a 2 x 2 image across both rows, while 0x85 announces 6 and has no
  // pixel behind it. Raw packet 0x05 needs 6 pixels of 2 bytes but gets 6 bytes. The two map rows
  // carry complete map and pixel data, so their error comes from the header values, not from a
  // short file.
  const std::string kTGAError = "Not supported or invalid TGA-File";
  // A strip that starts beyond the file is an error, but one that starts inside and claims 6400
  // bytes loads from the 64 present. Zero rows per strip and a directory that names itself as next
  // load too.
  const std::string kTIFFEnd = "TIFF: Unexpected end of file";
  // Prefix of the PNG messages. Too few scanlines are an error, 4 of 8 here, while surplus ones,
  // 16 for 8, are accepted.
  const std::string kPNG = "Portable Network Graphics format handler error\r\n\r\n";
  const std::string kPCDShort = "PCD: File too short for the resolution";
  // In PCX a byte from 0xC0 up is a run, its low six bits the count. 0xC6 repeats 6 times, so it
  // passes the end of a 4-byte row; two such runs give 12 bytes for an 8-byte image, and the
  // surplus is ignored. 0xFF announces 63 but has no value byte, which is an error. Nine pixels of
  // 2 bits need 3 bytes per line, so 2 are refused.
  return {
      {"pcx empty", kPCX, {}, {"PCX Error"}},
      {"pcx one byte", kPCX, {10}, {"PCX Error"}},
      {"pcx 65535x65535 header only",
       kPCX,
       PCX(8, 1, 65535, 65535, 65535, {}),
       {"Image of 65535 x 65535 pixels exceeds the limit of 268435456 pixels"}},
      {"pcx run across row end", kPCX, PCX(8, 1, 4, 2, 4, {0xC0 | 6, 1, 0xC0 | 6, 2}), {"", 4, 2}},
      {"pcx run past buffer end", kPCX, PCX(8, 1, 4, 2, 4, {0xFF}), {"PCX Error"}},
      {"pcx 2 bits, bytes per line below the width",
       kPCX,
       PCX(2, 1, 9, 1, 2, {0, 0}),
       {"PCX Error"}},
      {"pcx 1 bit, body ends inside a row", kPCX, PCX(1, 1, 16, 2, 2, {0, 0, 0xC1}), {"PCX Error"}},
      {"pcx 4 planes, alpha run past the row end",
       kPCX,
       PCX(8, 4, 2, 1, 2, {0xC2, 1, 0xC2, 2, 0xC2, 3, 0xC9, 9}),
       {"", 2, 1}},
      {"tga empty", kTGA, {}, {kTGAError}},
      {"tga one byte", kTGA, {0}, {kTGAError}},
      {"tga 65535x65535 no data",
       kTGA,
       TGA(2, 0, 0, 0, 0, 65535, 65535, 24, {}),
       {"Image of 65535 x 65535 pixels exceeds the limit of 268435456 pixels"}},

      // A run that crosses the row's end goes on in the next row.
      {"tga rle run across row end",
       kTGA,
       TGA(10, 0, 0, 0, 0, 2, 2, 24, {0x83, 1, 2, 3, 0x81, 4, 5, 6}),
       {"", 2, 2}},
      {"tga rle run past data end", kTGA, TGA(10, 0, 0, 0, 0, 2, 2, 24, {0x85}), {kTGAError}},
      {"tga rle run past the last row",
       kTGA,
       TGA(10, 0, 0, 0, 0, 2, 2, 15, {0xFF, 1, 2}),
       {"", 2, 2}},
      {"tga rle raw packet across rows past data end",
       kTGA,
       TGA(10, 0, 0, 0, 0, 2, 2, 15, {0x05, 1, 2, 3, 4, 5, 6}),
       {kTGAError}},
      {"tga map origin 300", kTGA, TGA(1, 1, 300, 2, 24, 1, 1, 8, Bytes(7, 0)), {kTGAError}},
      {"tga map length 1000", kTGA, TGA(1, 1, 0, 1000, 24, 1, 1, 8, Bytes(3001, 0)), {kTGAError}},

      {"bmp empty", kBMP, {}, {"Bitmap data is truncated"}},
      {"bmp one byte", kBMP, {'B'}, {"Bitmap data is truncated"}},
      {"bmp 2^30 x 2^30 no data",
       kBMP,
       BMP(1 << 30, 1 << 30, 24, 0, 0, {}),
       {"Image of 1073741824 x 1073741824 pixels exceeds the limit of 268435456 pixels"}},
      {"bmp rle8 run across row end", kBMP, BMP(2, 2, 8, 1, 2, {9, 1, 0, 1}), {"", 2, 2}},
      // A move outside the image ends what can be drawn: what lies inside loads.
      {"bmp rle8 delta past image", kBMP, BMP(2, 2, 8, 1, 2, {0, 2, 50, 50, 0, 1}), {"", 2, 2}},
      {"bmp 300 colours", kBMP, BMP(1, 1, 8, 0, 300, {0, 0, 0, 0}), {"", 1, 1}},

      {"tiff empty", kTIFF, {}, {kTIFFEnd}},
      {"tiff one byte", kTIFF, {'I'}, {kTIFFEnd}},
      {"tiff first ifd past end", kTIFF, TIFF({}, 0, {}, 1000000), {kTIFFEnd}},
      {"tiff strip past end",
       kTIFF,
       TIFF(Grey(8, 8, 1, 8, 100000, 64)),
       {"TIFF: Corrupt strip data"}},
      {"tiff strip count past end",
       kTIFF,
       TIFF(Grey(8, 8, 1, 8, kGreyData, 6400), 0, g64),
       {"", 8, 8}},
      {"tiff ifd loop", kTIFF, TIFF(Grey(8, 8, 1, 8, kGreyData, 64), 8, g64), {"", 8, 8}},
      {"tiff rows per strip 0", kTIFF, TIFF(Grey(8, 8, 1, 0, kGreyData, 64), 0, g64), {"", 8, 8}},
      {"tiff 60000 samples",
       kTIFF,
       TIFF(Grey(8, 8, 60000, 8, kGreyData, 64), 0, g64),
       {"TIFF: Unsupported Bits Per Sample"}},
      {"tiff 2^31 x 2^31",
       kTIFF,
       TIFF(Grey(1u << 31, 1u << 31, 1, 8, kGreyData, 64), 0, g64),
       {"Image of 2147483648 x 2147483648 pixels exceeds the limit of 268435456 pixels"}},
      {"png empty",
       kPNGFile,
       {},
       {kPNG + "Invalid Portable Graphics Network image, it has an invalid file header."}},
      {"png one byte",
       kPNGFile,
       {0x89},
       {kPNG + "Invalid Portable Graphics Network image, it has an invalid file header."}},
      {"png chunk length past file",
       kPNGFile,
       [] {
         Bytes b = PNG(IHDR(8, 8, 8, 0), {});
         // Keeps the 8-byte signature and the 25-byte IHDR chunk, which drops IEND so that IDAT
         // can follow.
         b.resize(8 + 25);
         Chunk(b, "IDAT", Zlib(Rows(8, 8, 0)), 1 << 30);
         // Cuts the 4 checksum bytes and the last 16 of 83 data bytes, so the file ends inside a
         // chunk that announces 2^30.
         b.resize(b.size() - 20);
         return b;
       }(),
       {kPNG + "The image file ends before the data its chunks announce."}},
      {"png idat short",
       kPNGFile,
       PNG(IHDR(8, 8, 8, 0), {{"IDAT", Zlib(Rows(8, 4, 0))}}),
       {kPNG + "The image data is shorter than the image header requires."}},
      {"png idat long",
       kPNGFile,
       PNG(IHDR(8, 8, 8, 0), {{"IDAT", Zlib(Rows(8, 16, 0))}}),
       {"", 8, 8}},
      {"png filter byte 9",
       kPNGFile,
       PNG(IHDR(8, 8, 8, 0), {{"IDAT", Zlib(Rows(8, 8, 9))}}),
       {kPNG + "The image could not be loaded because it uses an unknown set of filter types."}},
      {"png colour type 2 depth 4",
       kPNGFile,
       PNG(IHDR(8, 8, 4, 2), {{"IDAT", Zlib(Rows(8, 8, 0))}}),
       {kPNG + "Could not read the image because its bit depth is not valid for its color type."}},

      {"png unterminated text",
       kPNGFile,
       PNG(IHDR(8, 8, 8, 0), {{"tEXt", {'T', 'i', 't', 'l', 'e'}}, {"IDAT", Zlib(Rows(8, 8, 0))}}),
       {"", 8, 8}},
      {"png 2^31 x 2^31",
       kPNGFile,
       PNG(IHDR(1u << 31, 1u << 31, 8, 0), {}),
       {kPNG + "The current image being loaded has no data and could not be loaded."}},
      {"pcd empty", kPCD, {}, {kPCDShort}},
      {"pcd one byte", kPCD, {0}, {kPCDShort}},
      {"pcd shorter than its resolution", kPCD, PhotoCD(8192 + 1000), {kPCDShort}},
      {"jpeg empty", kJPEG, {}, {"JPEG error: Empty input file"}},
      {"jpeg one byte", kJPEG, {0xFF}, {"JPEG error: Premature end of JPEG file"}},
      {"jpeg 65535x65535 frame without scan",
       kJPEG,
       JPEGHeader(65535, 65535),
       {"JPEG error: Invalid JPEG file structure: missing SOS marker"}},
      {"jpeg 0x0 header",
       kJPEG,
       JPEGHeader(0, 0),
       {"JPEG error: Empty JPEG image (DNL not supported)"}},
  };
}

TEST(HostileFiles, EachRowGivesItsOutcome) {
  for (const THostileRow& row : Rows()) {
    TOutcome got = row.FLoad(row.FFile);
    EXPECT_EQ(got.FMessage, row.FExpected.FMessage) << row.FName;
    // The size left by a failed load is not compared here, since error rows do not state one.
    if (row.FExpected.FMessage.empty()) {
      EXPECT_EQ(got.FWidth, row.FExpected.FWidth) << row.FName;
      EXPECT_EQ(got.FHeight, row.FExpected.FHeight) << row.FName;
    }
  }
}

// A small valid file of each reader cut at every offset (Photo-CD every 61st, as its
// file is 45 KB): an error, or a defined partial image of the full size, never a crash.
TEST(HostileFiles, EveryCutFileFailsOrKeepsItsSize) {
  TTGAFile tga;
  TPCXFile pcx;
  auto pattern = std::make_unique<TBitmap>();
  pattern->SetPixelFormat(pf24bit);
  pattern->SetSize(5, 3);
  // The factors keep the colours distinct and within a byte: at most 200 for red and 160 for
  // green.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) pattern->SetPixelColor(x, y, RGB(x * 50, y * 80, 7));
  auto save = [&](auto& codec) {
    codec.AssignBitmap(*pattern);
    TMemoryStream stream;
    codec.SaveToStream(stream);
    return stream.Bytes();
  };
  const Bytes g64(64, 7);
  // FStep is the distance between cuts: 1 tries every length, while 61 brings the 45056-byte
  // Photo-CD file down to 739 loads.
  struct TSeed {
    const char* FName;
    TLoader FLoad;
    Bytes FFile;
    size_t FStep;
  };
  const std::vector<TSeed> seeds = {
      {"pcx", kPCX, save(pcx), 1},
      {"tga", kTGA, save(tga), 1},
      {"bmp", kBMP, BMP(2, 2, 8, 0, 2, {0, 1, 0, 0, 1, 0, 0, 0}), 1},
      {"tiff", kTIFF, TIFF(Grey(8, 8, 1, 8, kGreyData, 64), 0, g64), 1},
      {"png", kPNGFile, PNG(IHDR(8, 8, 8, 0), {{"IDAT", Zlib(Rows(8, 8, 0))}}), 1},
      {"pcd", kPCD, PhotoCD(8192 + 192 * 128 * 3 / 2), 61},
  };
  for (const TSeed& seed : seeds) {
    const TOutcome full = seed.FLoad(seed.FFile);
    // The whole file must load first. If it did not, its size could be 0 x 0 and the checks on the
    // cuts would prove little.
    ASSERT_EQ(full.FMessage, "") << seed.FName;
    // Cuts run from the empty file up to at most one byte short of the whole.
    for (size_t cut = 0; cut < seed.FFile.size(); cut += seed.FStep) {
      const TOutcome got = seed.FLoad(Bytes(seed.FFile.begin(), seed.FFile.begin() + cut));
      const bool sized = got.FWidth == full.FWidth && got.FHeight == full.FHeight;
      const bool empty = got.FWidth == 0 && got.FHeight == 0;
      // A cut that loads must have the full size; one that fails may have the full size or 0 x 0.
      // For the 8 x 8 TIFF, a result of 8 x 4 fails the test with or without a message.
      EXPECT_TRUE(got.FMessage.empty() ? sized : sized || empty)
          << seed.FName << " cut at " << cut << ": \"" << got.FMessage << "\" " << got.FWidth << "x"
          << got.FHeight;
    }
  }
}

}  // namespace
}  // namespace trel
