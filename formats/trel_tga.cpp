// TGA reading and writing.
#include "formats/trel_tga.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/trel_basedef.h"
#include "core/trel_errors.h"
#include "formats/trel_compression.h"
#include "platform/picture.h"

namespace trel {

const std::string MyTGADescriptor =
    std::string("TARGA-File written by Kestrovane for Delphi") + '\x1A';

namespace {

const char* const kInvalidFile = "Not supported or invalid TGA-File";
const char* const kBitmapError = "Invalid bitmapfile (TGA)";
constexpr size_t kHeaderSize = 18;

// Raised inside the codec for damaged or truncated data.
struct ETGAData {};

std::span<const uint8_t> StreamBytes(TStream& stream, std::vector<uint8_t>& holder) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
    return {memory->Memory(), static_cast<size_t>(memory->Size())};
  holder.resize(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  stream.ReadBuffer(holder.data(), static_cast<int64_t>(holder.size()));
  return holder;
}

bool IsUncompressed(uint8_t type) {
  return type >= 1 && type <= 3;
}
bool IsRunLength(uint8_t type) {
  return type >= 9 && type <= 11;
}

// A 5-5-5 value as blue, green, red bytes.
void Expand555(uint16_t v, uint8_t* to) {
  to[0] = static_cast<uint8_t>((v & 31) * 8);
  to[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
  to[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
}

// Bytes one line-buffer unit takes, and units per row, at a pixel depth.
size_t UnitBytes(uint8_t depth) {
  return depth <= 8 ? 1 : 3;
}
size_t UnitsPerRow(uint8_t depth, size_t width) {
  return depth == 1 ? (width + 7) / 8 : depth == 4 ? (width + 1) / 2 : width;
}

// GCC expands a memcpy whose length it can bound (a raw packet is at most 384 bytes)
// into rep movsq, which is slow for copies this short; the library's memcpy is not.
[[gnu::noinline]] void CopyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  std::memcpy(to, from, count);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

// The one checked reader of the codec: a short read is an error, never zeros.
class TTGAFile::TReader {
 public:
  explicit TReader(std::span<const uint8_t> data) : FData(data) {}
  const uint8_t* Take(size_t count) {
    if (count > FData.size() - FPos) throw ETGAData{};
    const uint8_t* p = FData.data() + FPos;
    FPos += count;
    return p;
  }
  uint8_t U8() { return *Take(1); }
  size_t Remaining() const { return FData.size() - FPos; }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }

 private:
  std::span<const uint8_t> FData;
  size_t FPos = 0;
};

TTGAFile::TTGAFile() : FBitmap(std::make_unique<TBitmap>()) {}
TTGAFile::~TTGAFile() = default;

void TTGAFile::LoadFromFile(const std::string& fileName) {
  TMemoryStream stream;
  stream.LoadFromFile(fileName);
  LoadFromStream(stream);
}

void TTGAFile::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> holder;
  TReader reader(StreamBytes(stream, holder));
  std::string error;
  try {
    if (ReadTGAHeader(reader))
      ReadTGABody(reader);
    else
      error = kInvalidFile;
  } catch (const ETGAData&) {
    error = kInvalidFile;
  } catch (const EInvalidGraphic& e) {  // the size exceeds the pixel limit
    error = e.Message();
  }
  if (!error.empty()) TRELReportError(error);
}

// Reads header, image ID and colour map, then sizes the bitmap and gives it its
// palette. False for a header this codec does not accept; the bitmap is then untouched.
bool TTGAFile::ReadTGAHeader(TReader& reader) {
  TTGAHeader& h = FHeader;
  h.IDLength = reader.U8();
  h.ColorMapType = reader.U8();
  h.ImageType = reader.U8();
  h.FirstIndex = reader.U16();
  h.ColorMapLength = reader.U16();
  h.ColorMapEntrySize = reader.U8();
  h.XOrigin = reader.U16();
  h.YOrigin = reader.U16();
  h.Width = reader.U16();
  h.Height = reader.U16();
  h.PixelDepth = reader.U8();
  h.Descriptor = reader.U8();
  reader.Take(h.IDLength);
  const uint8_t depth = h.PixelDepth;
  if (!IsUncompressed(h.ImageType) && !IsRunLength(h.ImageType)) return false;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
    return false;

  std::vector<TPaletteEntry> entries(256);  // entries the map does not set stay black
  if (h.ColorMapType != 0) {
    if (h.FirstIndex + h.ColorMapLength > 256) return false;
    for (int k = 0; k < h.ColorMapLength; ++k) {
      uint8_t bgr[3];
      switch (h.ColorMapEntrySize) {
        case 15:
        case 16:
          Expand555(reader.U16(), bgr);
          break;
        case 24:
          std::memcpy(bgr, reader.Take(3), 3);
          break;
        case 32:
          std::memcpy(bgr, reader.Take(4), 3);
          break;
        default:
          return false;
      }
      entries[h.FirstIndex + k] = {bgr[2], bgr[1], bgr[0], 0};
    }
  } else {
    // Grey images: level i is (i, i, i) on the full scale, at 8 and at 4 bits.
    for (int i = 0; i < 256; ++i) {
      uint8_t g = static_cast<uint8_t>(depth == 4 ? std::min(i * 17, 255) : i);
      entries[i] = {g, g, g, 0};
    }
  }
  TPixelFormat format = depth == 1 ? pf1bit : depth == 4 ? pf4bit : depth == 8 ? pf8bit : pf24bit;
  if (depth == 1) entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (depth == 4) entries.resize(16);
  CheckBitmapPixels(h.Width, h.Height);
  // The least data the rows can take (run packets of 128 pixels when compressed); a
  // shorter file is refused before the bitmap is allocated.
  const size_t stored = depth <= 8 ? 1 : depth / 8, units = UnitsPerRow(depth, h.Width);
  const size_t leastRow =
      IsRunLength(h.ImageType) ? (units + 127) / 128 * (1 + stored) : units * stored;
  if (reader.Remaining() / std::max<size_t>(leastRow, 1) < h.Height && leastRow > 0)
    throw ETGAData{};
  FFormat = format;
  FPalette = format == pf24bit ? HPALETTE() : CreatePaletteFromEntries(entries);
  SetColorMode(format);
  return true;
}

void TTGAFile::ReadTGABody(TReader& reader) {
  const bool topDown = FHeader.Descriptor & 32;
  const int32_t width = FHeader.Width, height = FHeader.Height;
  const uint8_t depth = FHeader.PixelDepth;
  const size_t rowBytes = static_cast<size_t>(BytesPerRow(width, FFormat));
  if (IsUncompressed(FHeader.ImageType) && !(FHeader.Descriptor & 16) && depth != 16 &&
      depth != 32) {
    // Stored rows are bitmap rows already (the header check made sure all are there):
    // they are copied in bitmap order without a line buffer.
    const size_t stored = UnitsPerRow(depth, width) * UnitBytes(depth);
    const uint8_t* data = reader.Take(stored * height);
    std::vector<uint8_t> bits;
    ReserveImageBuffer(bits, rowBytes * height);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = data + stored * static_cast<size_t>(topDown ? y : height - 1 - y);
      bits.insert(bits.end(), row, row + stored);
      bits.resize(bits.size() + rowBytes - stored);
    }
    FBitmap->Adopt(width, height, FFormat, FPalette, std::move(bits));
    return;
  }
  FBitmap->Adopt(width, height, FFormat, FPalette, ZeroImageBuffer(rowBytes * height));
  for (int32_t i = 0; i < height; ++i) {
    ReadTGALine(reader);
    StoreLine(topDown ? i : height - 1 - i);
  }
}

// One pixel value into the line buffer: one byte at depths up to 8, else blue, green, red.
void TTGAFile::ReadPixel(TReader& reader, uint8_t* to) {
  switch (FHeader.PixelDepth) {
    case 16:
      Expand555(reader.U16(), to);
      break;
    case 24:
      std::memcpy(to, reader.Take(3), 3);
      break;
    case 32:
      std::memcpy(to, reader.Take(4), 3);
      break;
    default:
      *to = reader.U8();
      break;
  }
}

// Decodes one row. A run-length packet that runs past the row's end loses its extra
// pixels; the next row starts with a new packet.
void TTGAFile::ReadTGALine(TReader& reader) {
  const uint8_t depth = FHeader.PixelDepth;
  const size_t unit = UnitBytes(depth), units = UnitsPerRow(depth, FHeader.Width);
  FLineBuffer.assign(units * unit, 0);
  if (units == 0) return;  // an image of width 0 has no row data
  uint8_t* line = FLineBuffer.data();
  if (IsUncompressed(FHeader.ImageType)) {
    if (depth <= 8 || depth == 24) {
      std::memcpy(line, reader.Take(units * unit), units * unit);
    } else {
      for (size_t x = 0; x < units; ++x) ReadPixel(reader, line + 3 * x);
    }
    return;
  }
  uint8_t value[3];
  for (size_t count = 0; count < units;) {
    const uint8_t h = reader.U8();
    const size_t n = (h & 127) + 1, kept = std::min(n, units - count);
    uint8_t* to = line + count * unit;
    if (h & 128) {
      ReadPixel(reader, value);
      for (size_t k = 0; k < kept; ++k) std::memcpy(to + k * unit, value, unit);
    } else if (depth <= 8 || depth == 24) {
      // Raw pixels stored as the line buffer holds them: copied in one piece.
      CopyBytes(to, reader.Take(n * unit), kept * unit);
    } else {
      for (size_t k = 0; k < n; ++k) ReadPixel(reader, k < kept ? to + k * unit : value);
    }
    count += n;
  }
}

// Copies the line buffer into bitmap row y, mirrored when pixels are stored right to left.
void TTGAFile::StoreLine(int32_t y) {
  uint8_t* row = FBitmap->ScanLine(y);
  const uint8_t* line = FLineBuffer.data();
  const int32_t w = FHeader.Width;
  const uint8_t depth = FHeader.PixelDepth;
  if (!(FHeader.Descriptor & 16)) {
    if (!FLineBuffer.empty()) std::memcpy(row, line, FLineBuffer.size());
    return;
  }
  for (int32_t x = 0; x < w; ++x) {
    int32_t from = w - 1 - x;
    if (depth == 1) {
      row[x / 8] |= ((line[from / 8] >> (7 - from % 8)) & 1) << (7 - x % 8);
    } else if (depth == 4) {
      uint8_t index = from % 2 ? line[from / 2] & 15 : line[from / 2] >> 4;
      row[x / 2] |= x % 2 ? index : index << 4;
    } else if (depth == 8) {
      row[x] = line[from];
    } else {
      std::memcpy(row + 3 * x, line + 3 * from, 3);
    }
  }
}

void TTGAFile::SetColorMode(TPixelFormat format) {
  if (format == pf1bit) FColorMode = tga1Bit;
  if (format == pf8bit) FColorMode = tga8bit;
  if (format == pf24bit) FColorMode = tga24bit;
}

void TTGAFile::SaveToFile(const std::string& fileName) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

void TTGAFile::SaveToStream(TStream& stream) {
  CheckNotEmptyForSave(*FBitmap);
  if (FBitmap->Width() > 65535 || FBitmap->Height() > 65535)
    throw EGraphicFormat("TGA: Bitmap too large for the format");
  // Formats without a TGA layout of their own are written from a converted copy.
  const TBitmap* source = FBitmap.get();
  TBitmap converted;
  TPixelFormat format = FBitmap->PixelFormat();
  if (format != pf8bit && format != pf24bit) {
    converted.Assign(*FBitmap);
    converted.SetPixelFormat(format == pf1bit || format == pf4bit ? pf8bit : pf24bit);
    source = &converted;
  }
  // Header, ID, colour map and rows in one allocation.
  std::vector<uint8_t> out;
  ReserveImageBuffer(out, kHeaderSize + MyTGADescriptor.size() + 768 +
                              static_cast<size_t>(BytesPerRow(source->Width(), pf24bit)) *
                                  static_cast<size_t>(source->Height()));
  WriteTGAHeader(out, *source);
  WriteTGABody(out, *source);
  stream.SetPosition(0);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TTGAFile::FillTGAHeader(const TBitmap& bitmap) {
  FHeader.IDLength = static_cast<uint8_t>(MyTGADescriptor.size());
  FHeader.XOrigin = FHeader.YOrigin = 0;
  FHeader.Width = static_cast<uint16_t>(bitmap.Width());
  FHeader.Height = static_cast<uint16_t>(bitmap.Height());
  FHeader.Descriptor = 32;
}

void TTGAFile::WriteTGAHeader(std::vector<uint8_t>& out, const TBitmap& bitmap) {
  FillTGAHeader(bitmap);
  TTGAHeader& h = FHeader;
  const bool mapped = bitmap.PixelFormat() == pf8bit;
  h.ImageType = mapped ? 1 : 2;
  h.ColorMapType = mapped ? 1 : 0;
  h.FirstIndex = 0;
  h.ColorMapLength = mapped ? 256 : 0;
  h.ColorMapEntrySize = 24;
  h.PixelDepth = mapped ? 8 : 24;
  out.insert(out.end(), {h.IDLength, h.ColorMapType, h.ImageType});
  PutU16(out, h.FirstIndex);
  PutU16(out, h.ColorMapLength);
  out.push_back(h.ColorMapEntrySize);
  for (uint16_t v : {h.XOrigin, h.YOrigin, h.Width, h.Height}) PutU16(out, v);
  out.insert(out.end(), {h.PixelDepth, h.Descriptor});
  out.insert(out.end(), MyTGADescriptor.begin(), MyTGADescriptor.end());
  if (!mapped) return;
  // Entries that the palette does not supply are written black.
  const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
  for (size_t i = 0; i < 256; ++i) {
    TPaletteEntry e = i < table.size() ? table[i] : TPaletteEntry{};
    out.insert(out.end(), {e.peBlue, e.peGreen, e.peRed});
  }
}

void TTGAFile::WriteTGABody(std::vector<uint8_t>& out, const TBitmap& bitmap) {
  const size_t bytes =
      static_cast<size_t>(bitmap.Width()) * (bitmap.PixelFormat() == pf8bit ? 1 : 3);
  out.reserve(out.size() + bytes * static_cast<size_t>(bitmap.Height()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    out.insert(out.end(), row, row + bytes);
  }
}

void TTGAFile::AssignBitmap(const TBitmap& bitmap) {
  FBitmap->Assign(bitmap);
  SetColorMode(FBitmap->PixelFormat());
}

void TTGAFile::LoadBitmap(const std::string& fileName) {
  try {
    FBitmap->LoadFromFile(fileName);
  } catch (const Exception&) {
    TRELReportError(kBitmapError);
    return;
  }
  SetColorMode(FBitmap->PixelFormat());
}

void TTGABitmap::LoadFromStream(TStream& stream) {
  TTGAFile file;
  file.LoadFromStream(stream);
  TMemoryStream bmp;
  file.Bitmap().SaveToStream(bmp);
  bmp.SetPosition(0);
  TBitmap::LoadFromStream(bmp);
}

namespace {

const TFormatRegistration<TTGABitmap> gRegistration("tga", "TGA-Format", "TTGABitmap");

}  // namespace

}  // namespace trel
