// TIFF writing: one uncompressed strip in Intel order, or compressed strips, with
// directories from two templates.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include <trel/core/trel_alpha.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_deflate_internal.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_tiff_lzw.h>

namespace trel {

const TTiffRational XRes{877, 10};
const TTiffRational YRes{877, 10};
const char Software[13] = "KORVAL-WORKS";
const uint16_t BPS[3] = {8, 8, 8};
const uint16_t NoOfDirs = 1;
const uint8_t NullString[4] = {0, 0, 0, 0};
TTiffCompression defTIFFCompression = tcNone;

namespace {

// Offsets of the fixed header block. The text ends in its terminator, as TIFF's ASCII
// values must, and a pad byte keeps the data after it on a word.
constexpr uint32_t kXResOffset = 8, kYResOffset = 16, kBPSOffset = 24, kSoftwareOffset = 30,
                   kDataOffset = 44;
// RGB with alpha takes four bits-per-sample values, after the fixed block.
constexpr uint32_t kAlphaBPSOffset = kDataOffset;
constexpr uint16_t kUnassociatedAlpha = 2;

}  // namespace

// Values marked 0 here are filled at each save.
const std::array<TIFDEntry, 16> tiffIFD_RGB = {{
    {254, 4, 1, 0},
    {256, 3, 1, 0},  // width
    {257, 3, 1, 0},  // height
    {258, 3, 3, kBPSOffset},
    {259, 3, 1, 1},
    {262, 3, 1, 2},
    {273, 4, 1, 0},  // offset of the pixel data
    {277, 3, 1, 3},
    {278, 4, 1, 0},  // height
    {279, 4, 1, 0},  // 3 x width x height
    {282, 5, 1, kXResOffset},
    {283, 5, 1, kYResOffset},
    {284, 3, 1, 1},
    {296, 3, 1, 2},
    {305, 2, sizeof Software, kSoftwareOffset},
    // No extra samples: an ExtraSamples entry of count 1 would turn a sample of the
    // three into alpha for other readers.
    {338, 3, 0, 0},
}};

const std::array<TIFDEntry, 15> tiffIFD_PAL = {{
    {254, 4, 1, 0},
    {256, 3, 1, 0},  // width
    {257, 3, 1, 0},  // height
    {258, 3, 1, 0},  // 1, 4 or 8
    {259, 3, 1, 1},
    {262, 3, 1, 3},  // 0 for bi-level images
    {273, 4, 1, 0},  // offset of the pixel data
    {277, 3, 1, 1},
    {278, 4, 1, 0},  // height
    {279, 4, 1, 0},  // height x bytes per row
    {282, 5, 1, kXResOffset},
    {283, 5, 1, kYResOffset},
    {296, 3, 1, 2},
    {305, 2, sizeof Software, kSoftwareOffset},
    {320, 3, 0, kDataOffset},  // count 3 x colours
}};

namespace {

bool IsBlackAndWhite(const TBitmap& bitmap) {
  const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
  // No table is the default black and white; a single colour is not.
  if (table.size() < 2) return table.empty();
  auto is = [](const TPaletteEntry& e, uint8_t v) {
    return e.peRed == v && e.peGreen == v && e.peBlue == v;
  };
  return (is(table[0], 0) && is(table[1], 255)) || (is(table[0], 255) && is(table[1], 0));
}

// A black-and-white image is stored with white as zero, a pixel set where it is dark;
// any other two colours as the bitmap's bits with a colour map.
uint16_t BilevelPhotometric(const TBitmap& bitmap) {
  return IsBlackAndWhite(bitmap) ? 0 : 3;
}

// Indices beyond a short table show its last colour in the bitmap, so the file's colour
// map repeats that colour; an empty table shows black.
TPaletteEntry ColourMapEntry(const std::vector<TPaletteEntry>& table, uint32_t index) {
  if (table.empty()) return TPaletteEntry{};
  return table[std::min<size_t>(index, table.size() - 1)];
}

void StoredBilevelRow(const TBitmap& bitmap, int32_t y, uint8_t* out) {
  const int32_t w = bitmap.Width();
  const uint8_t* row = bitmap.ScanLine(y);
  const size_t bytes = static_cast<size_t>((w + 7) / 8);
  if (BilevelPhotometric(bitmap) == 3) {
    std::memcpy(out, row, bytes);
    if (w % 8) out[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    return;
  }
  const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
  uint8_t dark[2];
  for (int i = 0; i < 2; ++i) {
    TPaletteEntry e = i < static_cast<int>(table.size()) ? table[i] : TPaletteEntry{};
    dark[i] = (e.peRed + e.peGreen + e.peBlue) / 3 < 128;
  }
  std::memset(out, 0, bytes);
  for (int32_t x = 0; x < w; ++x)
    if (dark[(row[x / 8] >> (7 - x % 8)) & 1]) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void SetValue(TIFDEntry* entries, size_t count, uint16_t tag, uint32_t value) {
  for (size_t i = 0; i < count; ++i)
    if (entries[i].Tag == tag) entries[i].Value = value;
}

// Width and height are SHORT where they fit, as the templates have them, else LONG.
void SetDimension(std::vector<TIFDEntry>& entries, uint16_t tag, uint32_t value) {
  for (TIFDEntry& e : entries)
    if (e.Tag == tag) e = {tag, static_cast<uint16_t>(value > 65535 ? 4 : 3), 1, value};
}

[[noreturn]] void TooLarge() {
  throw EGraphicFormat("TIFF: Bitmap too large for the format");
}

}  // namespace

void TTIFFFile::AssignBitmap(const TBitmap& bitmap) {
  FBitmap->Assign(bitmap);
  PrepareParams(*FBitmap);
}

// Header and parameters for writing, by the bitmap's pixel format.
void TTIFFFile::PrepareParams(const TBitmap& bitmap) {
  FHeader = {0x4949, 42, 0};
  FBigEndian = false;
  TTiffParams& t = FParams;
  t.Compression = 1;
  t.SamplesPerPixel = 1;
  switch (bitmap.PixelFormat()) {
    case pf1bit:
      t.Photometric = 1, t.BitsPerSample = {1}, t.ColorSpace = cs1Bit;
      break;
    case pf4bit:
      t.Photometric = 3, t.BitsPerSample = {4}, t.ColorSpace = cs4Bit;
      break;
    case pf8bit:
      t.Photometric = 3, t.BitsPerSample = {8}, t.ColorSpace = cs8Bit;
      break;
    case pf32bit:
      if (HasAlpha(bitmap)) {
        t.Photometric = 2, t.SamplesPerPixel = 4, t.BitsPerSample = {8}, t.ColorSpace = csRGBA;
        t.ExtraSamples = kUnassociatedAlpha;
        break;
      }
      [[fallthrough]];
    default:  // 15, 16, 24, 32 bits and device format: 3-byte RGB
      t.Photometric = 2, t.SamplesPerPixel = 3, t.BitsPerSample = {8}, t.ColorSpace = csRGB;
      break;
  }
}

namespace {

// Strips of about 128 KB before compression; uncompressed rows go to the stream in
// pieces of that size.
constexpr uint32_t kStripBytes = 1u << 17;

uint16_t CompressionTag(TTiffCompression compression) {
  switch (compression) {
    case tcPackBits:
      return 32773;
    case tcLZW:
      return 5;
    case tcDeflate:
      return 8;
    default:
      return 1;
  }
}

// The rows of one strip, compressed; PackBits packs each row by itself, as TIFF asks.
void CompressStrip(TTiffCompression compression, const std::vector<uint8_t>& raw, uint32_t rowBytes,
                   std::vector<uint8_t>& out) {
  out.clear();
  if (compression == tcLZW) {
    EncodeTIFFLZW(raw.data(), raw.size(), out);
  } else if (compression == tcDeflate) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    out.resize(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
      throw EGraphicFormat("TIFF: Deflate compression failed");
    out.resize(size);
  } else {
    out.resize(static_cast<size_t>(PackBitsBound(rowBytes)) * (raw.size() / rowBytes));
    size_t size = 0;
    for (size_t at = 0; at < raw.size(); at += rowBytes) {
      uint32_t stored = 0;
      EncodeTIFFPackBits(raw.data() + at, out.data() + size, rowBytes, stored,
                         static_cast<uint32_t>(out.size() - size));
      size += stored;
    }
    out.resize(size);
  }
}

// Horizontal differencing of one row of 8-bit samples, samples apart.
void Predict(uint8_t* row, uint32_t bytes, uint32_t samples) {
  for (uint32_t i = bytes; i-- > samples;) row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint32_t>& values) {
  for (uint32_t v : values) Put32(out, v);
}

// Bytes of one stored row.
uint64_t StoredRowBytes(TColorSpace colorSpace, uint64_t w) {
  return colorSpace == csRGBA   ? 4 * w
         : colorSpace == csRGB  ? 3 * w
         : colorSpace == cs8Bit ? w
         : colorSpace == cs4Bit ? (w + 1) / 2
                                : (w + 7) / 8;
}

// Straight alpha after the colour, red first.
void StoredAlphaRow(const uint8_t* row, uint32_t w, uint8_t* out) {
  for (uint32_t x = 0; x < w; ++x, row += 4, out += 4) {
    out[0] = row[2];
    out[1] = row[1];
    out[2] = row[0];
    out[3] = row[3];
  }
}

// Row y as the file stores it: RGB red first, palette indices with the bits after the
// last pixel cleared, bi-level rows as StoredBilevelRow makes them. A 24-bit layout and
// straight alpha are taken as they are.
void StoredRow(const TBitmap& bitmap, TColorSpace colorSpace, int32_t y, uint8_t* out) {
  const uint32_t w = static_cast<uint32_t>(bitmap.Width());
  const size_t rowBytes = static_cast<size_t>(StoredRowBytes(colorSpace, w));
  if (colorSpace == csRGB) {
    SwapRedBlue(bitmap.ScanLine(y), out, w);
  } else if (colorSpace == csRGBA) {
    StoredAlphaRow(bitmap.ScanLine(y), w, out);
  } else if (colorSpace == cs1Bit) {
    StoredBilevelRow(bitmap, y, out);
  } else {
    std::memcpy(out, bitmap.ScanLine(y), rowBytes);
    if (w % 2 && colorSpace == cs4Bit) out[rowBytes - 1] &= 0xF0;
  }
}

// Whether the file stores the bitmap's pixels only after a conversion of their format:
// RGB from other than 24 bits, and premultiplied alpha.
bool NeedsConversion(const TBitmap& bitmap, TColorSpace colorSpace) {
  return (colorSpace == csRGB && BitsPerPixel(bitmap.PixelFormat()) != 24) ||
         bitmap.AlphaFormat() == afPremultiplied;
}

// Rows y0 .. y0 + count - 1 as the file stores them, rowBytes apart. Pixels that need a
// conversion are converted a band at a time, from a copy of the band's rows alone.
void StoredRows(const TBitmap& bitmap, TColorSpace colorSpace, int32_t y0, int32_t count,
                uint64_t rowBytes, uint8_t* out) {
  const TBitmap* rows = &bitmap;
  int32_t first = y0;
  TBitmap band;
  if (NeedsConversion(bitmap, colorSpace)) {
    const size_t bytes = static_cast<size_t>(bitmap.RowBytes()) * static_cast<size_t>(count);
    const uint8_t* from = bitmap.ScanLine(y0);
    band.Adopt(bitmap.Width(), count, bitmap.PixelFormat(), bitmap.Palette(),
               std::vector<uint8_t>(from, from + bytes));
    if (colorSpace == csRGB) {
      band.SetPixelFormat(pf24bit);
    } else {
      band.SetAlphaFormat(afPremultiplied);
      UnpremultiplyAlpha(band);
    }
    rows = &band;
    first = 0;
  }
  for (int32_t r = 0; r < count; ++r)
    StoredRow(*rows, colorSpace, first + r, out + static_cast<uint64_t>(r) * rowBytes);
}

// Whether the stream can go back to patch what it wrote (a pipe cannot).
bool CanSeek(TStream& stream) {
  return stream.Seek(0, soBeginning) == 0;
}

}  // namespace

// Header block: byte order, the directory's offset (0 until patched), resolutions,
// bits per sample, the software name and, for palette images, the colour map.
std::vector<uint8_t> TTIFFFile::HeaderBlock(const TBitmap& bitmap, uint32_t& colours) const {
  std::vector<uint8_t> head;
  Put16(head, FHeader.ByteOrder);
  Put16(head, FHeader.Version);
  Put32(head, 0);
  for (const TTiffRational& r : {XRes, YRes}) {
    Put32(head, r.Numerator);
    Put32(head, r.Denominator);
  }
  for (uint16_t v : BPS) Put16(head, v);
  head.insert(head.end(), Software, Software + sizeof Software);
  head.push_back(0);
  colours = 0;
  if (FParams.ColorSpace == csRGB) return head;
  if (FParams.ColorSpace == csRGBA) {
    for (int i = 0; i < 4; ++i) Put16(head, 8);
    return head;
  }
  colours = FParams.ColorSpace == cs8Bit ? 256 : FParams.ColorSpace == cs4Bit ? 16 : 2;
  const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
  for (int channel = 0; channel < 3; ++channel)
    for (uint32_t i = 0; i < colours; ++i) {
      TPaletteEntry e = ColourMapEntry(table, i);
      uint8_t v = channel == 0 ? e.peRed : channel == 1 ? e.peGreen : e.peBlue;
      Put16(head, static_cast<uint16_t>(v * 257));
    }
  return head;
}

// The directory from the template of the colour space, with the values of this file.
std::vector<TIFDEntry> TTIFFFile::DirectoryEntries(const TBitmap& bitmap, uint32_t colours) const {
  const bool alpha = FParams.ColorSpace == csRGBA;
  const bool rgb = FParams.ColorSpace == csRGB || alpha;
  std::vector<TIFDEntry> entries =
      rgb ? std::vector<TIFDEntry>(tiffIFD_RGB.begin(), tiffIFD_RGB.end())
          : std::vector<TIFDEntry>(tiffIFD_PAL.begin(), tiffIFD_PAL.end());
  SetDimension(entries, 256, static_cast<uint32_t>(bitmap.Width()));
  SetDimension(entries, 257, static_cast<uint32_t>(bitmap.Height()));
  if (alpha) {
    for (TIFDEntry& e : entries)
      if (e.Tag == 258) e = {258, 3, 4, kAlphaBPSOffset};
    SetValue(entries.data(), entries.size(), 277, 4);
    for (TIFDEntry& e : entries)
      if (e.Tag == 338) e = {338, 3, 1, kUnassociatedAlpha};
  }
  if (!rgb) {
    SetValue(entries.data(), entries.size(), 258, FParams.BitsPerSample[0]);
    SetValue(entries.data(), entries.size(), 262,
             FParams.ColorSpace == cs1Bit ? BilevelPhotometric(bitmap) : 3);
    for (TIFDEntry& e : entries)
      if (e.Tag == 320) e.Count = 3 * colours;
  }
  return entries;
}

namespace {

// The entry count, the entries and the next-directory offset 0.
std::vector<uint8_t> DirectoryBytes(const std::vector<TIFDEntry>& entries) {
  std::vector<uint8_t> out;
  Put16(out, static_cast<uint16_t>(entries.size()));
  for (const TIFDEntry& e : entries) {
    Put16(out, e.Tag);
    Put16(out, e.Type);
    Put32(out, e.Count);
    Put32(out, e.Value);
  }
  out.insert(out.end(), NullString, NullString + sizeof NullString);
  return out;
}

}  // namespace

void TTIFFFile::SaveToFile(const std::string& fileName) {
  TFileSaveStream stream(fileName);
  SaveToStream(stream);
  stream.Commit();
}

void TTIFFFile::SaveToStream(TStream& stream) {
  SaveBitmap(*FBitmap, stream);
}

void TTIFFFile::SaveBitmap(const TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  PrepareParams(bitmap);
  if (FSaveCompression == tcNone) {
    SaveUncompressed(bitmap, stream);
  } else if (CanSeek(stream)) {
    SaveCompressed(bitmap, stream);
  } else {
    // The directory's offset is patched after the strips: without seeking, the file is
    // made in memory and goes out in one piece.
    TMemoryStream memory;
    SaveCompressed(bitmap, memory);
    memory.SaveToStream(stream);
  }
}

// The header block, one strip of rows and the directory, whose offset is known before
// the rows are written; the rows go from the bitmap to the stream a few at a time.
void TTIFFFile::SaveUncompressed(const TBitmap& bitmap, TStream& stream) {
  const uint32_t w = static_cast<uint32_t>(bitmap.Width()),
                 h = static_cast<uint32_t>(bitmap.Height());
  uint32_t colours = 0;
  std::vector<uint8_t> head = HeaderBlock(bitmap, colours);
  const uint32_t dataOffset = static_cast<uint32_t>(head.size());
  const uint64_t rowBytes = StoredRowBytes(FParams.ColorSpace, w);
  // The one strip and the directory after it must be within 32-bit offsets.
  if (dataOffset + rowBytes * h > UINT32_MAX - 1024) TooLarge();
  const uint32_t ifdOffset = static_cast<uint32_t>(dataOffset + rowBytes * h);
  std::vector<TIFDEntry> entries = DirectoryEntries(bitmap, colours);
  SetValue(entries.data(), entries.size(), 273, dataOffset);
  SetValue(entries.data(), entries.size(), 278, h);
  SetValue(entries.data(), entries.size(), 279, static_cast<uint32_t>(rowBytes * h));
  const std::vector<uint8_t> directory = DirectoryBytes(entries);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(ifdOffset >> (8 * i));

  // A stream that can seek gets the file from its start, as the compressed files do; a
  // memory stream takes the file's size in one step instead of growing under the rows.
  if (CanSeek(stream))
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
      memory->Reserve(int64_t{ifdOffset} + static_cast<int64_t>(directory.size()));
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  const uint32_t batch = static_cast<uint32_t>(std::clamp<uint64_t>(kStripBytes / rowBytes, 1, h));
  std::vector<uint8_t> rows(batch * rowBytes);
  for (uint32_t y0 = 0; y0 < h; y0 += batch) {
    const uint32_t count = std::min(batch, h - y0);
    StoredRows(bitmap, FParams.ColorSpace, static_cast<int32_t>(y0), static_cast<int32_t>(count),
               rowBytes, rows.data());
    stream.WriteBuffer(rows.data(), static_cast<int64_t>(count * rowBytes));
  }
  stream.WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));
}

// Compressed strips follow the header block (and the colour map), then the strip
// tables and the directory; the directory's offset is patched last.
void TTIFFFile::SaveCompressed(const TBitmap& bitmap, TStream& stream) {
  const bool rgb = FParams.ColorSpace == csRGB || FParams.ColorSpace == csRGBA;
  const uint32_t w = static_cast<uint32_t>(bitmap.Width()),
                 h = static_cast<uint32_t>(bitmap.Height());
  const TTiffCompression compression = FSaveCompression;
  const bool predict = rgb && (compression == tcLZW || compression == tcDeflate);

  uint32_t colours = 0;
  const std::vector<uint8_t> head = HeaderBlock(bitmap, colours);
  stream.SetPosition(0);
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));

  const uint64_t rowBytes = StoredRowBytes(FParams.ColorSpace, w);
  if (rowBytes > UINT32_MAX / 2) TooLarge();
  const uint32_t rowsPerStrip =
      static_cast<uint32_t>(std::clamp<uint64_t>(kStripBytes / rowBytes, 1, h));
  std::vector<uint32_t> offsets, counts;
  uint64_t at = head.size();
  // Each strip is compressed on its own, so the strips are made on every core and
  // written in order.
  const TColorSpace colorSpace = FParams.ColorSpace;
  const uint32_t samples = FParams.SamplesPerPixel;
  MakeBlocksInOrder((h + rowsPerStrip - 1) / rowsPerStrip,
                    [&](int64_t strip, std::vector<uint8_t>& packed) {
                      const uint32_t y0 = static_cast<uint32_t>(strip) * rowsPerStrip;
                      const uint32_t rows = std::min(rowsPerStrip, h - y0);
                      std::vector<uint8_t> raw(rows * rowBytes);
                      StoredRows(bitmap, colorSpace, static_cast<int32_t>(y0),
                                 static_cast<int32_t>(rows), rowBytes, raw.data());
                      if (predict)
                        for (uint32_t r = 0; r < rows; ++r)
                          Predict(raw.data() + r * rowBytes, static_cast<uint32_t>(rowBytes),
                                  samples);
                      CompressStrip(compression, raw, static_cast<uint32_t>(rowBytes), packed);
                    },
                    [&](int64_t, const std::vector<uint8_t>& packed) {
                      if (at + packed.size() > UINT32_MAX - 1024) TooLarge();
                      offsets.push_back(static_cast<uint32_t>(at));
                      counts.push_back(static_cast<uint32_t>(packed.size()));
                      stream.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
                      at += packed.size();
                    });

  // Strip tables of more than one strip are stored before the directory.
  std::vector<uint8_t> tail;
  if (at % 2) tail.push_back(0);  // directories and tables start on a word
  const uint32_t strips = static_cast<uint32_t>(offsets.size());
  if (at + 8 * uint64_t{strips} > UINT32_MAX - 1024) TooLarge();
  const uint32_t offsetsAt = static_cast<uint32_t>(at + tail.size());
  if (strips > 1) Append(tail, offsets);
  const uint32_t countsAt = static_cast<uint32_t>(at + tail.size());
  if (strips > 1) Append(tail, counts);
  const uint32_t ifdOffset = static_cast<uint32_t>(at + tail.size());

  std::vector<TIFDEntry> entries = DirectoryEntries(bitmap, colours);
  SetValue(entries.data(), entries.size(), 259, CompressionTag(compression));
  SetValue(entries.data(), entries.size(), 273, strips > 1 ? offsetsAt : offsets[0]);
  SetValue(entries.data(), entries.size(), 278, rowsPerStrip);
  SetValue(entries.data(), entries.size(), 279, strips > 1 ? countsAt : counts[0]);
  for (TIFDEntry& e : entries)
    if (e.Tag == 273 || e.Tag == 279) e.Count = strips;
  if (predict) {
    const TIFDEntry predictor{317, 3, 1, 2};
    entries.insert(std::find_if(entries.begin(), entries.end(),
                                [](const TIFDEntry& e) { return e.Tag > 317; }),
                   predictor);
  }
  const std::vector<uint8_t> directory = DirectoryBytes(entries);
  tail.insert(tail.end(), directory.begin(), directory.end());
  stream.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  uint8_t offset[4];
  for (int i = 0; i < 4; ++i) offset[i] = static_cast<uint8_t>(ifdOffset >> (8 * i));
  stream.SetPosition(4);
  stream.WriteBuffer(offset, 4);
  stream.SetPosition(static_cast<int64_t>(at + tail.size()));
}

}  // namespace trel
