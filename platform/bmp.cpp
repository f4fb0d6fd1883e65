// The BMP codec of TBitmap: reads Windows (40..124-byte headers) and OS/2 (1.x and 2.x)
// bitmaps of 1, 4, 8, 16, 24 and 32 bits, uncompressed, RLE8/RLE4 and bit fields, and
// writes the bitmap's own pixel format with a 40-byte header.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <trel/platform/alpha_internal.h>
#include <trel/platform/bmp_format.h>
#include <trel/platform/buffers.h>
#include <trel/platform/graphics.h>
#include <trel/platform/picture.h>
#include <trel/platform/sysutils.h>

namespace trel {
namespace {

using namespace bmp;

[[noreturn]] void Fail(const std::string& why) {
  throw EInvalidGraphic(std::string(kErrNotValid) + ": " + why);
}
[[noreturn]] void FailTruncated() {
  throw EInvalidGraphic(kErrTruncated);
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Every byte of the file passes through here; a short read is an error, never zeros.
// Offsets count from the start of the file header.
class TBmpReader {
 public:
  explicit TBmpReader(TStream& stream)
      : FStream(stream),
        FStart(stream.Position()),
        FSize(std::max<int64_t>(0, stream.Size() - FStart)) {}

  int64_t Offset() const { return FOffset; }
  int64_t Size() const { return FSize; }
  int64_t Remaining() const { return FSize - FOffset; }

  void Read(void* buffer, int64_t count) {
    if (count < 0 || count > Remaining()) FailTruncated();
    if (count == 0) return;
    if (FStream.Read(buffer, count) != count) FailTruncated();
    FOffset += count;
  }
  uint16_t U16() {
    uint8_t b[2];
    Read(b, 2);
    return Le16(b);
  }
  uint32_t U32() {
    uint8_t b[4];
    Read(b, 4);
    return Le32(b);
  }
  void SeekTo(int64_t offset) {
    if (offset < 0 || offset > FSize) FailTruncated();
    FStream.SetPosition(FStart + offset);
    FOffset = offset;
  }

 private:
  TStream& FStream;
  int64_t FStart;
  int64_t FSize;
  int64_t FOffset = 0;
};

struct THeader {
  int64_t dataOffset = 0;  // 0 in the file: the pixels follow the colour table
  uint32_t infoSize = 0;
  bool core = false;  // OS/2 1.x: 16-bit sizes, RGB triples, no compression
  bool os2 = false;   // OS/2 1.x or 2.x
  int64_t width = 0;
  int64_t height = 0;  // negative: top-down rows
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = kCompressionRgb;
  uint32_t clrUsed = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  int64_t tableOffset = 0;
  int tableEntrySize = 4;
  uint32_t tableCount = 0;  // entries read (palette formats), set by CheckHeader

  bool BitFields() const {
    return !os2 &&
           (compression == kCompressionBitFields || compression == kCompressionAlphaBitFields);
  }
  bool Rle() const { return compression == kCompressionRle8 || compression == kCompressionRle4; }
  bool TopDown() const { return height < 0; }
  int64_t Rows() const { return height < 0 ? -height : height; }
};

bool KnownInfoSize(uint32_t size) {
  return size == kCoreHeaderSize || (size >= kOs2MinHeaderSize && size <= kOs2MaxHeaderSize) ||
         size == kV4HeaderSize || size == kV5HeaderSize;
}

THeader ReadHeader(TBmpReader& reader) {
  THeader h;
  if (reader.Remaining() < kFileHeaderSize) FailTruncated();
  if (reader.U16() != kFileMagic) Fail("no BM signature");
  reader.U32();  // file size: often wrong in the wild, the stream's size counts
  reader.U32();  // reserved
  h.dataOffset = reader.U32();
  h.infoSize = reader.U32();
  if (!KnownInfoSize(h.infoSize)) Fail("unknown header size " + IntToStr(h.infoSize));
  uint8_t info[kV5HeaderSize] = {};  // fields an OS/2 2.x header leaves out stay 0
  reader.Read(info, h.infoSize - 4);
  if (h.infoSize == kCoreHeaderSize) {
    h.core = h.os2 = true;
    h.width = Le16(info);
    h.height = Le16(info + 2);
    h.planes = Le16(info + 4);
    h.bitCount = Le16(info + 6);
    h.tableEntrySize = 3;
  } else {
    h.os2 = h.infoSize <= kOs2MaxHeaderSize && h.infoSize != kInfoHeaderSize &&
            h.infoSize != kV2HeaderSize && h.infoSize != kV3HeaderSize;
    h.width = static_cast<int32_t>(Le32(info));
    h.height = static_cast<int32_t>(Le32(info + 4));
    h.planes = Le16(info + 8);
    h.bitCount = Le16(info + 10);
    h.compression = Le32(info + 12);
    h.clrUsed = Le32(info + 28);
    if (!h.os2 && h.infoSize >= kV2HeaderSize) {
      for (int i = 0; i < 3; ++i) h.masks[i] = Le32(info + 36 + 4 * i);
    }
    if (!h.os2 && h.infoSize >= kV3HeaderSize) h.masks[3] = Le32(info + 48);
  }
  if (h.infoSize == kInfoHeaderSize && h.BitFields()) {
    const int count = h.compression == kCompressionAlphaBitFields ? 4 : 3;
    for (int i = 0; i < count; ++i) h.masks[i] = reader.U32();
  }
  h.tableOffset = reader.Offset();
  return h;
}

bool Contiguous(uint32_t mask) {
  if (mask == 0) return true;
  const uint64_t shifted = mask >> std::countr_zero(mask);
  return ((shifted + 1) & shifted) == 0;
}

void CheckMasks(const THeader& h) {
  const uint64_t limit = (uint64_t{1} << h.bitCount) - 1;
  uint32_t seen = 0;
  for (uint32_t mask : h.masks) {
    if (!Contiguous(mask)) Fail("bit field mask is not contiguous");
    if (mask > limit) Fail("bit field mask exceeds the pixel size");
    if (mask & seen) Fail("bit field masks overlap");
    seen |= mask;
  }
  if ((h.masks[0] | h.masks[1] | h.masks[2]) == 0) Fail("bit field masks are empty");
}

void CheckCompression(const THeader& h) {
  if (h.os2 && h.compression > kCompressionRle4) throw EInvalidGraphic(kErrCompression);
  switch (h.compression) {
    case kCompressionRgb:
      return;
    case kCompressionRle8:
      if (h.bitCount != 8) Fail("RLE8 needs 8 bits per pixel");
      return;
    case kCompressionRle4:
      if (h.bitCount != 4) Fail("RLE4 needs 4 bits per pixel");
      return;
    case kCompressionBitFields:
    case kCompressionAlphaBitFields:
      if (h.bitCount != 16 && h.bitCount != 32) Fail("bit fields need 16 or 32 bits per pixel");
      CheckMasks(h);
      return;
    default:
      throw EInvalidGraphic(kErrCompression);
  }
}

int64_t FileStride(int64_t width, int bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

bool IsPaletteDepth(int bitCount) {
  return bitCount <= 8;
}

// Validates everything before anything is allocated: sizes, the pixel limit, the
// colour table and the pixel data against the bytes the stream holds.
void CheckHeader(THeader& h, int64_t streamSize) {
  if (h.width <= 0) Fail("width must be positive");
  if (h.height == 0) Fail("height must not be 0");
  if (h.height == std::numeric_limits<int32_t>::min()) Fail("height out of range");
  // Planes must be 1, but common decoders load other values: the pixels say what they are.
  const int bits = h.bitCount;
  const bool knownDepth =
      h.core ? (bits == 1 || bits == 4 || bits == 8 || bits == 24)
             : (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!knownDepth) Fail("bit count " + IntToStr(bits));
  CheckCompression(h);
  CheckBitmapPixels(h.width, h.Rows());

  const int64_t declared =
      IsPaletteDepth(bits) && (h.core || h.clrUsed == 0) ? int64_t{1} << bits : int64_t{h.clrUsed};
  if (h.dataOffset == 0) {
    h.dataOffset = h.tableOffset + declared * h.tableEntrySize;
  } else if (h.dataOffset < h.tableOffset) {
    Fail("pixel data overlaps the header");
  }
  if (h.dataOffset > streamSize) FailTruncated();
  if (IsPaletteDepth(bits)) {
    // A bfOffBits inside the table shortens it: the pixels start where it says.
    const int64_t room = (h.dataOffset - h.tableOffset) / h.tableEntrySize;
    const int64_t count = std::min({declared, int64_t{1} << bits, room});
    if (count <= 0) Fail("colour table is empty");
    h.tableCount = static_cast<uint32_t>(count);
  }
  if (!h.Rle()) {
    const int64_t stride = FileStride(h.width, bits);
    if (stride > (streamSize - h.dataOffset) / h.Rows()) FailTruncated();
  }
}

std::vector<TPaletteEntry> ReadColorTable(TBmpReader& reader, const THeader& h) {
  std::vector<TPaletteEntry> table(h.tableCount);
  std::vector<uint8_t> raw(static_cast<size_t>(h.tableCount) * h.tableEntrySize);
  reader.SeekTo(h.tableOffset);
  reader.Read(raw.data(), static_cast<int64_t>(raw.size()));
  for (uint32_t i = 0; i < h.tableCount; ++i) {
    const uint8_t* q = raw.data() + static_cast<size_t>(i) * h.tableEntrySize;
    table[i].peBlue = q[0];
    table[i].peGreen = q[1];
    table[i].peRed = q[2];
  }
  return table;
}

bool SameMasks(const uint32_t* masks, const uint32_t* expected, int count) {
  return std::equal(masks, masks + count, expected);
}

TPixelFormat TargetFormat(const THeader& h) {
  switch (h.bitCount) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 16:
      if (!h.BitFields() || SameMasks(h.masks, kMask555, 3)) return pf15bit;
      if (SameMasks(h.masks, kMask565, 3)) return pf16bit;
      return pf24bit;
    case 24:
      return pf24bit;
    default:
      return pf32bit;
  }
}

// One colour channel of a bit-field pixel, scaled to 0..255.
struct TChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;

  explicit TChannel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  uint8_t operator()(uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<uint8_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
  }
};

// Sets palette indices at or above count to the last entry, so every stored index
// names a colour of the bitmap's palette.
void ClampIndices(uint8_t* row, int64_t width, int bits, uint32_t count) {
  if (count >= (1u << bits)) return;
  const uint32_t top = count - 1;
  const uint32_t valueMask = (1u << bits) - 1;
  for (int64_t x = 0; x < width; ++x) {
    const int64_t bit = x * bits;
    uint8_t& byte = row[bit / 8];
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    if (((byte >> shift) & valueMask) > top) {
      byte = static_cast<uint8_t>((byte & ~(valueMask << shift)) | (top << shift));
    }
  }
}

// Clears the bits after the last pixel of a 1- or 4-bit row.
void ClearTailBits(uint8_t* row, int64_t width, int bits) {
  const int used = static_cast<int>(width * bits % 8);
  if (used != 0) row[width * bits / 8] &= static_cast<uint8_t>(0xFF << (8 - used));
}

void ReadUncompressed(TBmpReader& reader, const THeader& h, TPixelFormat format, int64_t rowBytes,
                      uint8_t* bits) {
  const int64_t width = h.width;
  const int64_t rows = h.Rows();
  const int64_t stride = FileStride(width, h.bitCount);
  const size_t pixelBytes = static_cast<size_t>((width * h.bitCount + 7) / 8);
  const bool direct =
      !h.BitFields() || format == pf15bit || format == pf16bit || SameMasks(h.masks, kMask8888, 4);
  const TChannel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  std::vector<uint8_t> line(static_cast<size_t>(stride));
  reader.SeekTo(h.dataOffset);
  for (int64_t i = 0; i < rows; ++i) {
    reader.Read(line.data(), stride);
    uint8_t* dst = bits + (h.TopDown() ? i : rows - 1 - i) * rowBytes;
    if (direct) {
      std::memcpy(dst, line.data(), pixelBytes);
      if (h.bitCount <= 8) {
        ClearTailBits(dst, width, h.bitCount);
        ClampIndices(dst, width, h.bitCount, h.tableCount);
      } else if (format == pf15bit) {
        for (int64_t x = 0; x < width; ++x) dst[2 * x + 1] &= 0x7F;  // no alpha in 5-5-5
      }
      continue;
    }
    const int outBytes = format == pf32bit ? 4 : 3;
    for (int64_t x = 0; x < width; ++x) {
      const uint32_t pixel = h.bitCount == 16 ? Le16(&line[2 * x]) : Le32(&line[4 * x]);
      uint8_t* q = dst + x * outBytes;
      q[0] = blue(pixel);
      q[1] = green(pixel);
      q[2] = red(pixel);
      if (outBytes == 4) q[3] = alpha(pixel);
    }
  }
}

// RLE data, read from the stream in bounded chunks: a file padded far beyond its image
// costs no more memory than the image.
class TRleInput {
 public:
  explicit TRleInput(TBmpReader& reader) : FReader(reader), FBuffer(kChunk) {}

  // The next count bytes (at most 256); a short file is truncated.
  const uint8_t* Take(size_t count) {
    if (FEnd - FPos < count) Refill();
    if (FEnd - FPos < count) FailTruncated();
    const uint8_t* p = FBuffer.data() + FPos;
    FPos += count;
    return p;
  }
  bool AtEnd() {
    if (FPos == FEnd) Refill();
    return FPos == FEnd;
  }
  // Takes the next two bytes when they are first and second.
  bool TakePair(uint8_t first, uint8_t second) {
    if (FEnd - FPos < 2) Refill();
    if (FEnd - FPos < 2 || FBuffer[FPos] != first || FBuffer[FPos + 1] != second) return false;
    FPos += 2;
    return true;
  }
  // Bytes taken since the start of the data.
  int64_t Used() const { return FRead - static_cast<int64_t>(FEnd - FPos); }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  void Refill() {
    std::memmove(FBuffer.data(), FBuffer.data() + FPos, FEnd - FPos);
    FEnd -= FPos;
    FPos = 0;
    const int64_t count =
        std::min<int64_t>(static_cast<int64_t>(kChunk - FEnd), FReader.Remaining());
    FReader.Read(FBuffer.data() + FEnd, count);
    FEnd += static_cast<size_t>(count);
    FRead += count;
  }

  TBmpReader& FReader;
  std::vector<uint8_t> FBuffer;
  size_t FPos = 0, FEnd = 0;
  int64_t FRead = 0;
};

// Decodes RLE8/RLE4 data into the rows of bits. Runs and deltas past the right edge are
// clipped there; once a delta or an end of line leaves the image, nothing more can be
// drawn and decoding ends, as common decoders do. Data that ends inside the image is
// truncated. Returns the bytes used.
int64_t DecodeRle(TRleInput& input, const THeader& h, int64_t rowBytes, uint8_t* bits) {
  const int depth = h.bitCount;
  const int64_t width = h.width;
  const int64_t rows = h.Rows();
  const uint32_t top = h.tableCount - 1;
  int64_t x = 0, y = 0;
  auto put = [&](uint8_t index) {
    uint8_t* row = bits + (h.TopDown() ? y : rows - 1 - y) * rowBytes;
    index = std::min<uint8_t>(index, static_cast<uint8_t>(top));
    if (depth == 8) {
      row[x] = index;
    } else {
      uint8_t& byte = row[x / 2];
      byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | index)
                     : static_cast<uint8_t>((byte & 0x0F) | index << 4);
    }
    ++x;
  };
  while (y < rows) {
    if (input.AtEnd()) FailTruncated();
    const uint8_t* pair = input.Take(2);
    const uint8_t count = pair[0], value = pair[1];
    if (count > 0) {
      const int64_t n = std::min<int64_t>(count, width - x);
      for (int64_t k = 0; k < n; ++k) {
        put(depth == 8 ? value : ((k & 1) ? value & 0x0F : value >> 4));
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return input.Used();
      case 2: {  // delta
        const uint8_t* move = input.Take(2);
        x = std::min(x + move[0], width);
        y += move[1];
        break;
      }
      default: {  // absolute run of value pixels, padded to a 16-bit boundary
        const int64_t bytes = depth == 8 ? value : (value + 1) / 2;
        const uint8_t* run = input.Take(static_cast<size_t>(bytes + (bytes & 1)));
        const int64_t n = std::min<int64_t>(value, width - x);
        for (int64_t k = 0; k < n; ++k) {
          const uint8_t b = run[depth == 8 ? k : k / 2];
          put(depth == 8 ? b : ((k & 1) ? b & 0x0F : b >> 4));
        }
      }
    }
  }
  // Past the last row: the end-of-bitmap marker that follows belongs to the bitmap, and
  // a missing one is harmless.
  input.TakePair(0, 1);
  return input.Used();
}

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}

int StoredBits(TPixelFormat format) {
  return format == pfDevice ? 24 : BitsPerPixel(format);
}

}  // namespace

bool ReadBMPInfo(TStream& stream, TImageInfo& info) {
  try {
    stream.SetPosition(0);
    TBmpReader reader(stream);
    THeader h = ReadHeader(reader);
    CheckHeader(h, reader.Size());
    info = {static_cast<int32_t>(h.width), static_cast<int32_t>(h.Rows()), TargetFormat(h)};
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void TBitmap::LoadFromStream(TStream& stream) {
  TBmpReader reader(stream);
  THeader h = ReadHeader(reader);
  CheckHeader(h, reader.Size());
  std::vector<TPaletteEntry> table;
  if (IsPaletteDepth(h.bitCount)) table = ReadColorTable(reader, h);

  const TPixelFormat format = TargetFormat(h);
  const int64_t rowBytes = BytesPerRow(static_cast<int32_t>(h.width), format);
  std::vector<uint8_t> bits = ZeroImageBuffer(static_cast<size_t>(rowBytes * h.Rows()));
  if (h.Rle()) {
    reader.SeekTo(h.dataOffset);
    TRleInput input(reader);
    const int64_t used = DecodeRle(input, h, rowBytes, bits.data());
    reader.SeekTo(h.dataOffset + used);  // leave the stream after the bitmap
  } else {
    ReadUncompressed(reader, h, format, rowBytes, bits.data());
  }
  Adopt(static_cast<int32_t>(h.width), static_cast<int32_t>(h.Rows()), format,
        table.empty() ? HPALETTE() : CreatePaletteFromEntries(table), std::move(bits));
  // The file says that its fourth byte is alpha (straight, as these headers define it).
  if (format == pf32bit && h.BitFields() && h.masks[3] != 0) SetAlphaFormat(afDefined);
}

void TBitmap::SaveToStream(TStream& stream) {
  if (Empty()) throw EInvalidGraphic(kErrEmpty);
  const TPixelFormat format = PixelFormat();
  if (format == pfCustom) throw EInvalidGraphic(kErrCustom);  // no layout to write
  const int bits = StoredBits(format);
  const int64_t width = Width(), height = Height();

  std::vector<TPaletteEntry> table;
  if (bits <= 8) {
    table = ColorTable();
    if (table.empty()) table = DefaultPaletteEntries(bits);
    table.resize(std::min<size_t>(table.size(), size_t{1} << bits));
  }
  const bool masks = format == pf16bit;
  // Alpha needs a header with an alpha mask: the V4 header.
  const bool alpha = format == pf32bit && AlphaFormat() != afIgnored;
  const uint32_t infoSize = alpha ? kV4HeaderSize : kInfoHeaderSize;
  const int64_t stride = FileStride(width, bits);
  const int64_t dataOffset =
      kFileHeaderSize + infoSize + (masks ? 12 : 0) + 4 * static_cast<int64_t>(table.size());
  const int64_t imageSize = stride * height;
  if (dataOffset + imageSize > std::numeric_limits<uint32_t>::max()) {
    throw EInvalidGraphic(kErrTooLarge);
  }

  std::vector<uint8_t> head;
  head.reserve(static_cast<size_t>(dataOffset));
  PutLe16(head, kFileMagic);
  PutLe32(head, static_cast<uint32_t>(dataOffset + imageSize));
  PutLe32(head, 0);
  PutLe32(head, static_cast<uint32_t>(dataOffset));
  PutLe32(head, infoSize);
  PutLe32(head, static_cast<uint32_t>(width));
  PutLe32(head, static_cast<uint32_t>(height));  // positive: bottom-up rows
  PutLe16(head, 1);
  PutLe16(head, static_cast<uint32_t>(bits));
  PutLe32(head, masks || alpha ? kCompressionBitFields : kCompressionRgb);
  PutLe32(head, static_cast<uint32_t>(imageSize));
  PutLe32(head, 0);  // no resolution is known
  PutLe32(head, 0);
  PutLe32(head, static_cast<uint32_t>(table.size()));
  PutLe32(head, 0);
  if (masks) {
    for (uint32_t m : kMask565) PutLe32(head, m);
  }
  if (alpha) {
    for (uint32_t m : kMask8888) PutLe32(head, m);
    PutLe32(head, kColorSpaceSRGB);
    head.resize(head.size() + 36 + 12);  // no end points, no gamma: the colour space is sRGB
  }
  for (const TPaletteEntry& e : table) {
    head.insert(head.end(), {e.peBlue, e.peGreen, e.peRed, 0});
  }
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));

  const size_t pixelBytes = static_cast<size_t>((width * bits + 7) / 8);
  std::vector<uint8_t> line(static_cast<size_t>(stride), 0);
  for (int64_t y = height - 1; y >= 0; --y) {
    std::memcpy(line.data(), ScanLine(static_cast<int32_t>(y)), pixelBytes);
    if (bits < 8) ClearTailBits(line.data(), width, bits);
    if (alpha && AlphaFormat() == afPremultiplied) UnpremultiplyRow(line.data(), width);
    stream.WriteBuffer(line.data(), stride);
  }
}

namespace {

const TFormatRegistration<TBitmap> gRegistration("bmp", "Bitmaps", "TBitmap");

}  // namespace

}  // namespace trel
