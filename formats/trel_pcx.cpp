// PCX reading and writing.
#include <trel/formats/trel_pcx.h>

#include <algorithm>
#include <cstring>
#include <span>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_bufferedinput.h>
#include <trel/formats/trel_compression.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>

namespace trel {

namespace {

const char* const kVersionError = "Invalid PCX Version (Ver.5 needed)";
const char* const kBodyError = "PCX Error";
const char* const kBitmapError = "Invalid bitmapfile (PCX)";
constexpr size_t kHeaderSize = 128;

// Raised inside the codec for any damaged or truncated data; reported as kBodyError.
struct EPCXData {};

// Layouts of up to 16 colours, whose colours are the header's colour map: 1 bit in up to
// four planes, 2 bits in one or two, 4 bits in one.
bool IsHeaderPaletteLayout(const TPCXHeader& h) {
  const int bits = h.BitsPerPixel, planes = h.Planes;
  return (bits == 1 || bits == 2 || bits == 4) && planes >= 1 && bits * planes <= 4;
}

// Version 3 of the format carries no colour map (Paintbrush 2.8 without one); the others
// have one in the header (version 4, Paintbrush for Windows, too: readers take it).
bool IsReadableVersion(uint8_t version) {
  return version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
}

// The 16 colours of the EGA, which files without a colour map were drawn in.
std::vector<TPaletteEntry> EGAPalette() {
  std::vector<TPaletteEntry> entries(16);
  for (unsigned i = 0; i < 16; ++i) {
    const uint8_t bright = (i & 8) ? 85 : 0;
    entries[i] = {static_cast<uint8_t>(((i & 4) ? 170 : 0) + bright),
                  static_cast<uint8_t>(((i & 2) ? 170 : 0) + bright),
                  static_cast<uint8_t>(((i & 1) ? 170 : 0) + bright), 0};
  }
  entries[6].peGreen = 85;  // brown, not dark yellow
  return entries;
}

// A CGA header holds no colours but the adapter's settings in the first byte of each
// triple (background, foreground palette); the green and blue bytes stay zero.
bool HasCGASettings(const TPCXHeader& h) {
  return h.ColorMap[1] == 0 && h.ColorMap[2] == 0 && h.ColorMap[4] == 0 && h.ColorMap[5] == 0 &&
         (h.ColorMap[0] != 0 || h.ColorMap[3] != 0);
}

// The four colours of a CGA picture: the background (high nibble of the first byte) and
// one of the adapter's palettes (bits 7 to 5 of the fourth: colour burst off, the
// cyan-magenta-white palette, bright colours).
std::vector<TPaletteEntry> CGAPalette(const TPCXHeader& h) {
  const std::vector<TPaletteEntry> ega = EGAPalette();
  const unsigned settings = h.ColorMap[3] >> 5;
  const bool monochrome = settings & 4, cyanMagenta = settings & 2, bright = settings & 1;
  static const unsigned kGreenRedBrown[3] = {2, 4, 6}, kCyanMagentaWhite[3] = {3, 5, 7},
                        kCyanRedWhite[3] = {3, 4, 7};
  const unsigned* colours = monochrome    ? kCyanRedWhite
                            : cyanMagenta ? kCyanMagentaWhite
                                          : kGreenRedBrown;
  std::vector<TPaletteEntry> entries = {ega[h.ColorMap[0] >> 4]};
  for (int i = 0; i < 3; ++i) entries.push_back(ega[colours[i] + (bright ? 8 : 0)]);
  return entries;
}

// The colours of an image of the given bits per pixel: the header's colour map, except
// where the version has none (black and white, or the EGA's colours) and where the
// header holds CGA settings. Writers of bilevel images often leave the map empty, or
// write CGA settings there: black and white then.
std::vector<TPaletteEntry> HeaderPalette(const TPCXHeader& h, int bits) {
  std::vector<TPaletteEntry> entries(size_t{1} << bits);
  const bool noMap = h.Version == 3;
  if (bits == 2 && !noMap && HasCGASettings(h)) return CGAPalette(h);
  if (noMap && bits > 1) {
    const std::vector<TPaletteEntry> ega = EGAPalette();
    std::copy(ega.begin(), ega.begin() + static_cast<ptrdiff_t>(entries.size()), entries.begin());
    return entries;
  }
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i] = {h.ColorMap[3 * i], h.ColorMap[3 * i + 1], h.ColorMap[3 * i + 2], 0};
  if (bits == 1 && (noMap || entries[0] == entries[1] || HasCGASettings(h)))
    entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  return entries;
}

// Encoding 0: the rows are stored as they are, without runs.
bool IsStored(const TPCXHeader& h) {
  return h.Encoding == 0;
}

// Each plane's line holds the bits of every pixel.
bool LinesHoldTheWidth(const TPCXHeader& h, int32_t width) {
  return uint64_t{h.BytesPerLine} * 8 >= uint64_t{static_cast<uint32_t>(width)} * h.BitsPerPixel;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

// The one checked reader of the codec: a short read is an error, never zeros. It reads
// the stream through a bounded window, so a file padded far beyond its image costs no
// more memory than the image.
class TPCXFile::TReader {
 public:
  explicit TReader(TStream& stream) : FInput(stream) {}
  uint8_t U8() { return *Take(1); }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  void Bytes(uint8_t* to, size_t count) {
    if (FInput.Read(to, count) != count) throw EPCXData{};
  }
  // The buffered bytes from the position on, at least count of them where the file
  // holds them (possibly fewer at its end); consumed with Skip.
  std::span<const uint8_t> Window(size_t count) { return FInput.Window(count); }
  void Skip(size_t count) { FInput.Skip(count); }
  void Seek(int64_t position) { FInput.Seek(position); }
  int64_t Size() const { return FInput.Size(); }

 private:
  const uint8_t* Take(size_t count) {
    std::span<const uint8_t> window = FInput.Window(count);
    if (window.size() < count) throw EPCXData{};
    FInput.Skip(count);
    return window.data();
  }

  TBufferedInput FInput;
};

TPCXFile::TPCXFile() : FBitmap(std::make_unique<TBitmap>()) {}
TPCXFile::~TPCXFile() = default;

void TPCXFile::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TPCXFile::LoadFromStream(TStream& stream) {
  TReader reader(stream);
  std::string error;
  try {
    bool recognised = ReadPCXHeader(reader);
    if (!IsReadableVersion(FHeader.Version)) {
      error = kVersionError;
    } else if (recognised) {
      switch (FColorMode) {
        case pcx16:
          ReadPCXBody16(reader);
          break;
        case pcx256:
          ReadPCXBody256(reader);
          break;
        case pcxTrue:
          ReadPCXBodyTrue(reader);
          break;
      }
    }
  } catch (const EPCXData&) {
    error = kBodyError;
  } catch (const EInvalidGraphic& e) {  // the size exceeds the pixel limit
    error = e.Message();
  }
  if (!error.empty()) TRELReportError(error);
}

bool TPCXFile::ReadInfo(TStream& stream, TImageInfo& info) {
  TReader reader(stream);
  TImageInfo found;
  FInfo = &found;
  bool readable = false;
  try {
    readable = ReadPCXHeader(reader) && IsReadableVersion(FHeader.Version);
  } catch (const EPCXData&) {
  } catch (const EInvalidGraphic&) {  // the pixel limit
  }
  FInfo = nullptr;
  if (!readable || found.Width == 0 || found.Height == 0 ||
      !LinesHoldTheWidth(FHeader, found.Width))
    return false;
  info = found;
  return true;
}

// Reads the header, sizes the bitmap and chooses the colour mode; false when the planes
// and bits are no combination that this codec decodes.
bool TPCXFile::ReadPCXHeader(TReader& reader) {
  TPCXHeader& h = FHeader;
  h.Manufacturer = reader.U8();
  h.Version = reader.U8();
  h.Encoding = reader.U8();
  h.BitsPerPixel = reader.U8();
  h.XMin = reader.U16();
  h.YMin = reader.U16();
  h.XMax = reader.U16();
  h.YMax = reader.U16();
  h.HRes = reader.U16();
  h.VRes = reader.U16();
  reader.Bytes(h.ColorMap, sizeof h.ColorMap);
  h.Reserved = reader.U8();
  h.Planes = reader.U8();
  h.BytesPerLine = reader.U16();
  h.PaletteInfo = reader.U16();
  h.HScreenSize = reader.U16();
  h.VScreenSize = reader.U16();
  if (reader.Size() < static_cast<int64_t>(kHeaderSize)) throw EPCXData{};
  reader.Seek(kHeaderSize);

  int32_t width = h.XMax - h.XMin + 1, height = h.YMax - h.YMin + 1;
  if (width < 0 || height < 0) throw EPCXData{};
  CheckBitmapPixels(width, height);
  TPixelFormat format = FBitmap->PixelFormat();
  HPALETTE palette = FBitmap->Palette();
  bool recognised = true;
  if (h.BitsPerPixel == 8 && (h.Planes == 3 || h.Planes == 4)) {  // a fourth plane is alpha
    FColorMode = pcxTrue;
    format = pf24bit;
  } else if (IsHeaderPaletteLayout(h)) {
    FColorMode = pcx16;
    format = h.BitsPerPixel * h.Planes == 1 ? pf1bit : pf4bit;
  } else if (h.BitsPerPixel == 8 && h.Planes == 1) {
    FColorMode = pcx256;
    format = pf8bit;
  } else {
    recognised = false;
  }
  // Each encoded byte stands for at most 63 decoded ones (one when the body is stored
  // uncompressed), each row is encoded on its own, and a row holds at least one bit per
  // pixel: a shorter body cannot hold the image, and is refused before the bitmap is
  // allocated. This holds for the layouts and versions that are sized without being
  // decoded too.
  const uint64_t rowBytes = std::max<uint64_t>(uint64_t{h.Planes} * h.BytesPerLine,
                                               (uint64_t{static_cast<uint32_t>(width)} + 7) / 8);
  const uint64_t leastRow = IsStored(h) ? rowBytes : (rowBytes + 62) / 63;
  if (static_cast<uint64_t>(reader.Size()) - kHeaderSize <
      uint64_t{static_cast<uint32_t>(height)} * leastRow) {
    if (!IsReadableVersion(h.Version)) return false;  // reported as the wrong version
    throw EPCXData{};
  }
  if (FInfo) {
    *FInfo = {width, height, format};
    return recognised;
  }
  if (recognised && format != pf24bit)
    palette = CreatePaletteFromEntries(DefaultPaletteEntries(BitsPerPixel(format)));
  FBitmap->Adopt(width, height, format, palette,
                 ZeroImageBuffer(static_cast<size_t>(BytesPerRow(width, format) * height)));
  return recognised;
}

// Decodes one row of all planes into the line buffer. The planes of a row are one run
// of data: a run may go on from one plane into the next (as the format allows), but
// not into the next row, and what it holds past the row is dropped.
void TPCXFile::ReadPCXLine(TReader& reader) {
  const size_t length = size_t{FHeader.BytesPerLine} * FHeader.Planes;
  FLineBuffer.assign(length, 0);
  if (IsStored(FHeader)) {
    reader.Bytes(FLineBuffer.data(), length);
    return;
  }
  // Local copies of the buffers and positions: the byte stores below could otherwise
  // alias them and force a reload for every byte.
  uint8_t* line = FLineBuffer.data();
  std::span<const uint8_t> window = reader.Window(2);
  const uint8_t* data = window.data();
  size_t size = window.size(), at = 0;
  for (size_t pos = 0; pos < length;) {
    if (size - at < 2) {  // both bytes of a run at hand, where the file has them
      reader.Skip(at);
      window = reader.Window(2);
      data = window.data();
      size = window.size();
      at = 0;
      if (size == 0) throw EPCXData{};
    }
    uint8_t b = data[at++];
    if (b < 192) {  // most bytes of a photo are literals: stored directly
      line[pos++] = b;
      continue;
    }
    if (at >= size) throw EPCXData{};
    const size_t n = std::min<size_t>(b & 63, length - pos);
    std::memset(line + pos, data[at++], n);
    pos += n;
  }
  reader.Skip(at);
}

// Images of up to 16 colours: each pixel's index gathers its bits from every plane,
// plane 0 giving the lowest.
void TPCXFile::ReadPCXBody16(TReader& reader) {
  const int32_t width = FBitmap->Width();
  const int bits = FHeader.BitsPerPixel, planes = FHeader.Planes;
  if (!LinesHoldTheWidth(FHeader, width)) throw EPCXData{};
  const bool bilevel = FBitmap->PixelFormat() == pf1bit;
  FBitmap->SetPalette(CreatePaletteFromEntries(HeaderPalette(FHeader, bits * planes)));
  const size_t bpl = FHeader.BytesPerLine;
  const unsigned valueMask = (1u << bits) - 1;
  for (int32_t y = 0; y < FBitmap->Height(); ++y) {
    ReadPCXLine(reader);
    uint8_t* row = FBitmap->ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const size_t bit = size_t{static_cast<uint32_t>(x)} * bits;
      const int shift = 8 - bits - static_cast<int>(bit % 8);
      unsigned index = 0;
      for (int p = 0; p < planes; ++p)
        index |= ((FLineBuffer[p * bpl + bit / 8] >> shift) & valueMask) << (p * bits);
      if (bilevel)
        row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8));
      else
        row[x / 2] |= static_cast<uint8_t>((x % 2) ? index : index << 4);
    }
  }
}

void TPCXFile::ReadPCXBody256(TReader& reader) {
  const int32_t width = FBitmap->Width();
  if (!LinesHoldTheWidth(FHeader, width)) throw EPCXData{};
  if (reader.Size() >= 769) {
    uint8_t tail[769];
    reader.Seek(reader.Size() - 769);
    reader.Bytes(tail, sizeof tail);
    if (tail[0] == 12) {
      const uint8_t* p = tail + 1;
      std::vector<TPaletteEntry> entries(256);
      for (int i = 0; i < 256; ++i) entries[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 0};
      FBitmap->SetPalette(CreatePaletteFromEntries(entries));
    }
    reader.Seek(kHeaderSize);
  }
  for (int32_t y = 0; y < FBitmap->Height(); ++y) {
    ReadPCXLine(reader);
    if (width > 0)
      std::memcpy(FBitmap->ScanLine(y), FLineBuffer.data(), static_cast<size_t>(width));
  }
}

// Three planes of red, green and blue; a fourth, alpha, is not kept.
void TPCXFile::ReadPCXBodyTrue(TReader& reader) {
  const int32_t width = FBitmap->Width();
  if (!LinesHoldTheWidth(FHeader, width)) throw EPCXData{};
  const size_t bpl = FHeader.BytesPerLine;
  for (int32_t y = 0; y < FBitmap->Height(); ++y) {
    ReadPCXLine(reader);
    uint8_t* row = FBitmap->ScanLine(y);
    const uint8_t* line = FLineBuffer.data();  // kept in a register past the byte stores
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = line[2 * bpl + x];
      row[3 * x + 1] = line[bpl + x];
      row[3 * x + 2] = line[x];
    }
  }
}

void TPCXFile::SaveToFile(const std::string& fileName) {
  TFileSaveStream stream(fileName);
  SaveToStream(stream);
  stream.Commit();
}

void TPCXFile::SaveToStream(TStream& stream) {
  SaveBitmap(*FBitmap, stream);
}

void TPCXFile::SaveBitmap(const TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  // Bytes per line and the resolutions are 16-bit fields.
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535)
    throw EGraphicFormat("PCX: Bitmap too large for the format");
  // Formats without a PCX layout of their own are written from a converted copy.
  const TBitmap* source = &bitmap;
  TBitmap converted;
  TPixelFormat format = bitmap.PixelFormat();
  if (format != pf4bit && format != pf8bit && format != pf24bit) {
    converted.Assign(bitmap);
    converted.SetPixelFormat(format == pf1bit ? pf4bit : pf24bit);
    source = &converted;
  }
  std::vector<uint8_t> out;
  WritePCXHeader(out, *source);
  stream.SetPosition(0);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  switch (source->PixelFormat()) {
    case pf4bit:
      WritePCXBody16(stream, *source);
      break;
    case pf8bit:
      WritePCXBody256(stream, *source);
      break;
    default:
      WritePCXBodyTrue(stream, *source);
      break;
  }
}

void TPCXFile::FillPCXHeader(const TBitmap& bitmap) {
  TPCXHeader& h = FHeader;
  h = TPCXHeader{};
  h.Manufacturer = 10;
  h.Version = 5;
  h.Encoding = 1;
  h.XMax = static_cast<uint16_t>(bitmap.Width() - 1);
  h.YMax = static_cast<uint16_t>(bitmap.Height() - 1);
  h.HRes = static_cast<uint16_t>(bitmap.Width());
  h.VRes = static_cast<uint16_t>(bitmap.Height());
  const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
  if (bitmap.PixelFormat() != pf24bit) {
    for (size_t i = 0; i < 16 && i < table.size(); ++i) {
      h.ColorMap[3 * i] = table[i].peRed;
      h.ColorMap[3 * i + 1] = table[i].peGreen;
      h.ColorMap[3 * i + 2] = table[i].peBlue;
    }
  }
  h.PaletteInfo = 1;
  // 16 colours are stored as four bit planes, the layout the reader decodes.
  if (bitmap.PixelFormat() == pf4bit) {
    FColorMode = pcx16;
    h.BitsPerPixel = 1;
    h.Planes = 4;
    h.BytesPerLine = static_cast<uint16_t>((bitmap.Width() + 7) / 8);
  } else {
    FColorMode = bitmap.PixelFormat() == pf8bit ? pcx256 : pcxTrue;
    h.BitsPerPixel = 8;
    h.Planes = FColorMode == pcx256 ? 1 : 3;
    h.BytesPerLine = static_cast<uint16_t>(bitmap.Width());
  }
}

void TPCXFile::WritePCXHeader(std::vector<uint8_t>& out, const TBitmap& bitmap) {
  FillPCXHeader(bitmap);
  const TPCXHeader& h = FHeader;
  out.insert(out.end(), {h.Manufacturer, h.Version, h.Encoding, h.BitsPerPixel});
  for (uint16_t v : {h.XMin, h.YMin, h.XMax, h.YMax, h.HRes, h.VRes}) PutU16(out, v);
  out.insert(out.end(), std::begin(h.ColorMap), std::end(h.ColorMap));
  out.insert(out.end(), {h.Reserved, h.Planes});
  for (uint16_t v : {h.BytesPerLine, h.PaletteInfo, h.HScreenSize, h.VScreenSize}) PutU16(out, v);
  out.resize(kHeaderSize, 0);
}

// Encodes one plane of bytes-per-line bytes after what out holds; runs never cross the
// plane's end.
void TPCXFile::WritePlane(std::vector<uint8_t>& out, const uint8_t* plane) {
  const uint32_t count = FHeader.BytesPerLine;
  size_t at = out.size();
  out.resize(at + PCXRLEBound(count));
  uint32_t stored = 0;
  EncodePCXRLE(plane, out.data() + at, count, stored, static_cast<uint32_t>(out.size() - at));
  out.resize(at + stored);
}

// Each row goes to the stream as soon as its planes are encoded.
void TPCXFile::WritePCXBody16(TStream& stream, const TBitmap& bitmap) {
  const size_t bpl = FHeader.BytesPerLine;
  std::vector<uint8_t> encoded;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    FLineBuffer.assign(4 * bpl, 0);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      uint8_t index = (x % 2) ? row[x / 2] & 15 : row[x / 2] >> 4;
      for (int p = 0; p < 4; ++p)
        if (index & (1 << p)) FLineBuffer[p * bpl + x / 8] |= 0x80 >> (x % 8);
    }
    encoded.clear();
    for (int p = 0; p < 4; ++p) WritePlane(encoded, FLineBuffer.data() + p * bpl);
    stream.WriteBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
  }
}

void TPCXFile::WritePCXBody256(TStream& stream, const TBitmap& bitmap) {
  std::vector<uint8_t> encoded;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    encoded.clear();
    WritePlane(encoded, bitmap.ScanLine(y));
    stream.WriteBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
  }
  encoded.assign(1, 12);
  // Entries that the palette does not supply are written black.
  const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
  for (size_t i = 0; i < 256; ++i) {
    TPaletteEntry e = i < table.size() ? table[i] : TPaletteEntry{};
    encoded.insert(encoded.end(), {e.peRed, e.peGreen, e.peBlue});
  }
  stream.WriteBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
}

void TPCXFile::WritePCXBodyTrue(TStream& stream, const TBitmap& bitmap) {
  const size_t bpl = FHeader.BytesPerLine;
  FLineBuffer.resize(3 * bpl);
  // Locals, so that the byte stores do not make the compiler reload them.
  uint8_t* line = FLineBuffer.data();
  const int32_t width = bitmap.Width();
  std::vector<uint8_t> encoded;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      line[x] = row[3 * x + 2];
      line[bpl + x] = row[3 * x + 1];
      line[2 * bpl + x] = row[3 * x];
    }
    encoded.clear();
    for (int p = 0; p < 3; ++p) WritePlane(encoded, FLineBuffer.data() + p * bpl);
    stream.WriteBuffer(encoded.data(), static_cast<int64_t>(encoded.size()));
  }
  const uint8_t end = 12;
  stream.WriteBuffer(&end, 1);
}

void TPCXFile::AssignBitmap(const TBitmap& bitmap) {
  FBitmap->Assign(bitmap);
}

void TPCXFile::LoadBitmap(const std::string& fileName) {
  try {
    FBitmap->LoadFromFile(fileName);
  } catch (const Exception&) {
    TRELReportError(kBitmapError);
  }
}

void TPCXBitmap::LoadFromStream(TStream& stream) {
  TPCXFile file;
  file.LoadFromStream(stream);
  TMemoryStream bmp;
  file.Bitmap().SaveToStream(bmp);
  bmp.SetPosition(0);
  TBitmap::LoadFromStream(bmp);
}

namespace {

const TFormatRegistration<TPCXBitmap> gRegistration("pcx", "PCX-Format", "TPCXBitmap");

}  // namespace

}  // namespace trel
