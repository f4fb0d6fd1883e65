// TGA reading and writing.
#include <trel/formats/trel_tga.h>

#include <algorithm>
#include <cstring>
#include <span>

#include <trel/core/trel_alpha.h>
#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_bufferedinput.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>

namespace trel {

const std::string MyTGADescriptor =
    std::string("TARGA-File written by Kestrovane for Delphi") + '\x1A';

namespace {

const char* const kInvalidFile = "Not supported or invalid TGA-File";
const char* const kBitmapError = "Invalid bitmapfile (TGA)";

// Raised inside the codec for damaged or truncated data.
struct ETGAData {};

bool IsUncompressed(uint8_t type) {
  return type >= 1 && type <= 3;
}
bool IsRunLength(uint8_t type) {
  return type >= 9 && type <= 11;
}
bool IsGrey(uint8_t type) {
  return type == 3 || type == 11;
}

// A 5-5-5 value as blue, green, red bytes.
void Expand555(uint16_t v, uint8_t* to) {
  to[0] = static_cast<uint8_t>((v & 31) * 8);
  to[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
  to[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
}

// Bytes one line-buffer unit takes, and units per row, at a pixel depth.
size_t UnitBytes(uint8_t depth, bool alpha) {
  return depth <= 8 ? 1 : alpha ? 4 : 3;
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

// The one checked reader of the codec: a short read is an error, never zeros. It reads
// the stream through a bounded window, so a file padded far beyond its image costs no
// more memory than the image.
class TTGAFile::TReader {
 public:
  explicit TReader(TStream& stream) : FInput(stream) {}
  // Up to TBufferedInput::kCapacity bytes, valid until the next read.
  const uint8_t* Take(size_t count) {
    std::span<const uint8_t> window = FInput.Window(count);
    if (window.size() < count) throw ETGAData{};
    FInput.Skip(count);
    return window.data();
  }
  void Read(uint8_t* to, size_t count) {
    if (FInput.Read(to, count) != count) throw ETGAData{};
  }
  // Appends count bytes to the buffer, taken from the window piece by piece.
  void Append(std::vector<uint8_t>& to, size_t count) {
    while (count > 0) {
      std::span<const uint8_t> window = FInput.Window(count);
      if (window.empty()) throw ETGAData{};
      const size_t n = std::min(count, window.size());
      to.insert(to.end(), window.data(), window.data() + n);
      FInput.Skip(n);
      count -= n;
    }
  }
  uint8_t U8() { return *Take(1); }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  int64_t Remaining() const { return FInput.Remaining(); }

 private:
  TBufferedInput FInput;
};

TTGAFile::TTGAFile() : FBitmap(std::make_unique<TBitmap>()) {}
TTGAFile::~TTGAFile() = default;

void TTGAFile::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TTGAFile::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  TReader reader(stream);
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
bool TTGAFile::ReadInfo(TStream& stream, TImageInfo& info) {
  stream.SetPosition(0);
  TReader reader(stream);
  try {
    if (!ReadTGAHeader(reader) || FHeader.Width == 0 || FHeader.Height == 0) return false;
  } catch (const ETGAData&) {
    return false;
  } catch (const EInvalidGraphic&) {  // the pixel limit
    return false;
  }
  info = {FHeader.Width, FHeader.Height, FFormat};
  return true;
}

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
  // 15-bit pixels are stored in two bytes like 16-bit ones, the top bit unused.
  const uint8_t depth = h.PixelDepth == 15 ? 16 : h.PixelDepth;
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
  // The least data the rows can take (run packets of 128 pixels, which may run on
  // into the next row, when compressed); a shorter file is refused before the bitmap
  // is allocated.
  const uint64_t stored = depth <= 8 ? 1 : depth / 8;
  const uint64_t units = uint64_t{UnitsPerRow(depth, h.Width)} * h.Height;
  const uint64_t least =
      IsRunLength(h.ImageType) ? (units + 127) / 128 * (1 + stored) : units * stored;
  if (static_cast<uint64_t>(reader.Remaining()) < least) throw ETGAData{};
  FDepth = depth;
  FGreyAlpha = depth == 16 && IsGrey(h.ImageType);
  // 32-bit pixels hold alpha whatever the attribute bits say, as other readers take them.
  FAlpha = LoadAlphaChannel && (depth == 32 || FGreyAlpha);
  if (FAlpha) format = pf32bit;
  FFormat = format;
  FPalette = depth > 8 ? HPALETTE() : CreatePaletteFromEntries(entries);
  SetColorMode(format);
  return true;
}

void TTGAFile::ReadTGABody(TReader& reader) {
  const bool topDown = FHeader.Descriptor & 32;
  const int32_t width = FHeader.Width, height = FHeader.Height;
  const size_t rowBytes = static_cast<size_t>(BytesPerRow(width, FFormat));
  const size_t stored = UnitsPerRow(FDepth, width) * UnitBytes(FDepth, FAlpha);
  const bool storedAsBitmapRows = IsUncompressed(FHeader.ImageType) && !(FHeader.Descriptor & 16) &&
                                  FDepth != 16 && (FDepth != 32 || FAlpha);
  FPacketLeft = 0;
  if (storedAsBitmapRows && topDown) {
    // Rows in bitmap order (the header check made sure all are there): appended
    // without clearing the buffer first.
    std::vector<uint8_t> bits;
    ReserveImageBuffer(bits, rowBytes * height);
    for (int32_t y = 0; y < height; ++y) {
      reader.Append(bits, stored);
      bits.resize(bits.size() + rowBytes - stored);
    }
    FBitmap->Adopt(width, height, FFormat, FPalette, std::move(bits));
    if (FAlpha) FBitmap->SetAlphaFormat(afDefined);
    return;
  }
  FBitmap->Adopt(width, height, FFormat, FPalette, ZeroImageBuffer(rowBytes * height));
  if (FAlpha) FBitmap->SetAlphaFormat(afDefined);
  for (int32_t i = 0; i < height; ++i) {
    const int32_t y = topDown ? i : height - 1 - i;
    if (storedAsBitmapRows) {
      reader.Read(FBitmap->ScanLine(y), stored);
    } else {
      ReadTGALine(reader);
      StoreLine(y);
    }
  }
}

// One pixel value into the line buffer: one byte at depths up to 8, else blue, green, red
// and, when kept, alpha.
void TTGAFile::ReadPixel(TReader& reader, uint8_t* to) {
  switch (FDepth) {
    case 16:
      if (FGreyAlpha) {  // a grey level and an alpha byte
        const uint8_t* p = reader.Take(2);
        to[0] = to[1] = to[2] = p[0];
        if (FAlpha) to[3] = p[1];
      } else {
        Expand555(reader.U16(), to);
      }
      break;
    case 24:
      std::memcpy(to, reader.Take(3), 3);
      break;
    case 32:
      std::memcpy(to, reader.Take(4), FAlpha ? 4 : 3);
      break;
    default:
      *to = reader.U8();
      break;
  }
}

// Decodes one row. A run-length packet that runs past the row's end goes on in the
// next row, as the writers that pack whole images expect.
void TTGAFile::ReadTGALine(TReader& reader) {
  const size_t unit = UnitBytes(FDepth, FAlpha), units = UnitsPerRow(FDepth, FHeader.Width);
  FLineBuffer.assign(units * unit, 0);
  if (units == 0) return;  // an image of width 0 has no row data
  uint8_t* line = FLineBuffer.data();
  const bool rawAsStored = FDepth <= 8 || FDepth == 24 || (FDepth == 32 && FAlpha);
  if (IsUncompressed(FHeader.ImageType)) {
    if (rawAsStored) {
      reader.Read(line, units * unit);
    } else {
      for (size_t x = 0; x < units; ++x) ReadPixel(reader, line + unit * x);
    }
    return;
  }
  for (size_t count = 0; count < units;) {
    if (FPacketLeft == 0) {
      const uint8_t h = reader.U8();
      FPacketLeft = (h & 127) + 1;
      FPacketIsRun = h & 128;
      if (FPacketIsRun) ReadPixel(reader, FRunValue);
    }
    const size_t n = std::min(FPacketLeft, units - count);
    uint8_t* to = line + count * unit;
    if (FPacketIsRun) {
      for (size_t k = 0; k < n; ++k) std::memcpy(to + k * unit, FRunValue, unit);
    } else if (rawAsStored) {
      // Raw pixels stored as the line buffer holds them: copied in one piece.
      CopyBytes(to, reader.Take(n * unit), n * unit);
    } else {
      for (size_t k = 0; k < n; ++k) ReadPixel(reader, to + k * unit);
    }
    count += n;
    FPacketLeft -= n;
  }
}

// Copies the line buffer into bitmap row y, mirrored when pixels are stored right to left.
void TTGAFile::StoreLine(int32_t y) {
  uint8_t* row = FBitmap->ScanLine(y);
  const uint8_t* line = FLineBuffer.data();
  const int32_t w = FHeader.Width;
  const uint8_t depth = FDepth;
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
      const size_t unit = UnitBytes(depth, FAlpha);
      std::memcpy(row + unit * x, line + unit * from, unit);
    }
  }
}

void TTGAFile::SetColorMode(TPixelFormat format) {
  if (format == pf1bit) FColorMode = tga1Bit;
  if (format == pf8bit) FColorMode = tga8bit;
  if (format == pf24bit) FColorMode = tga24bit;
}

void TTGAFile::SaveToFile(const std::string& fileName) {
  TFileSaveStream stream(fileName);
  SaveToStream(stream);
  stream.Commit();
}

void TTGAFile::SaveToStream(TStream& stream) {
  SaveBitmap(*FBitmap, stream);
}

void TTGAFile::SaveBitmap(const TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535)
    throw EGraphicFormat("TGA: Bitmap too large for the format");
  // Formats without a TGA layout of their own are written from a converted copy, and so
  // is premultiplied alpha: TGA stores it straight.
  const TBitmap* source = &bitmap;
  TBitmap converted;
  TPixelFormat format = bitmap.PixelFormat();
  if (format != pf8bit && format != pf24bit && !HasAlpha(bitmap)) {
    converted.Assign(bitmap);
    converted.SetPixelFormat(format == pf1bit || format == pf4bit ? pf8bit : pf24bit);
    source = &converted;
  } else if (bitmap.AlphaFormat() == afPremultiplied) {
    converted.Assign(bitmap);
    UnpremultiplyAlpha(converted);
    source = &converted;
  }
  std::vector<uint8_t> head;
  WriteTGAHeader(head, *source);
  stream.SetPosition(0);
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  WriteTGABody(stream, *source);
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
  const bool alpha = HasAlpha(bitmap);
  h.ImageType = mapped ? 1 : 2;
  h.ColorMapType = mapped ? 1 : 0;
  h.FirstIndex = 0;
  h.ColorMapLength = mapped ? 256 : 0;
  h.ColorMapEntrySize = 24;
  h.PixelDepth = mapped ? 8 : alpha ? 32 : 24;
  if (alpha) h.Descriptor |= 8;  // eight attribute (alpha) bits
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

// The rows from the top, as the bitmap holds them without the row padding: straight
// from the bitmap's rows to the stream.
void TTGAFile::WriteTGABody(TStream& stream, const TBitmap& bitmap) {
  const int64_t bytes = int64_t{bitmap.Width()} * (bitmap.PixelFormat() == pf8bit ? 1
                                                   : HasAlpha(bitmap)             ? 4
                                                                                  : 3);
  for (int32_t y = 0; y < bitmap.Height(); ++y) stream.WriteBuffer(bitmap.ScanLine(y), bytes);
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
