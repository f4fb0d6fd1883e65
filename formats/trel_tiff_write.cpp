// TIFF writing: one uncompressed strip in Intel order, or compressed strips, with
// directories from two templates.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "formats/trel_compression.h"
#include "formats/trel_tiff.h"
#include "formats/trel_tiff_lzw.h"

namespace trel {

const TTiffRational XRes{877, 10};
const TTiffRational YRes{877, 10};
const char Software[12] = {'K', 'O', 'R', 'V', 'A', 'L', '-', 'W', 'O', 'R', 'K', 'S'};
const uint16_t BPS[3] = {8, 8, 8};
const uint16_t NoOfDirs = 1;
const uint8_t NullString[4] = {0, 0, 0, 0};
TTiffCompression defTIFFCompression = tcNone;

namespace {

// Offsets of the fixed header block.
constexpr uint32_t kXResOffset = 8, kYResOffset = 16, kBPSOffset = 24, kSoftwareOffset = 30,
                   kDataOffset = 42;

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
    {305, 2, 12, kSoftwareOffset},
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
    {305, 2, 12, kSoftwareOffset},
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
    default:  // 15, 16, 24, 32 bits and device format: 3-byte RGB
      t.Photometric = 2, t.SamplesPerPixel = 3, t.BitsPerSample = {8}, t.ColorSpace = csRGB;
      break;
  }
}

// Appends the rows of a palette or bi-level bitmap as stored in the file, from the top.
void TTIFFFile::PixelData(std::vector<uint8_t>& data, const TBitmap& bitmap,
                          uint32_t& bytesPerRow) {
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  switch (FParams.ColorSpace) {
    case cs8Bit:
    case cs4Bit: {
      bytesPerRow = static_cast<uint32_t>(FParams.ColorSpace == cs8Bit ? w : (w + 1) / 2);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        data.insert(data.end(), row, row + bytesPerRow);
        if (w % 2 && FParams.ColorSpace == cs4Bit) data.back() &= 0xF0;
      }
      break;
    }
    case cs1Bit: {
      bytesPerRow = static_cast<uint32_t>((w + 7) / 8);
      for (int32_t y = 0; y < h; ++y) {
        size_t at = data.size();
        data.resize(at + bytesPerRow, 0);
        StoredBilevelRow(bitmap, y, data.data() + at);
      }
      break;
    }
    default:  // RGB rows go from the bitmap to the stream in SaveToStream
      break;
  }
}

namespace {

// The rows of an RGB file, red first, one row at a time from the bitmap to the stream.
void WriteRGBRows(TStream& stream, const TBitmap& bitmap) {
  // Other pixel formats are written from a 24-bit copy.
  const TBitmap* source = &bitmap;
  TBitmap converted;
  if (bitmap.PixelFormat() != pf24bit) {
    converted.Assign(bitmap);
    converted.SetPixelFormat(pf24bit);
    source = &converted;
  }
  const uint32_t w = static_cast<uint32_t>(bitmap.Width());
  std::vector<uint8_t> line(size_t{3} * w);
  for (int32_t y = 0; y < source->Height(); ++y) {
    SwapRedBlue(source->ScanLine(y), line.data(), w);
    stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  }
}

}  // namespace

void TTIFFFile::SaveToFile(const std::string& fileName) {
  TMemoryStream stream;
  SaveToStream(stream);
  stream.SaveToFile(fileName);
}

void TTIFFFile::SaveToStream(TStream& stream) {
  const TBitmap& bitmap = *FBitmap;
  CheckNotEmptyForSave(bitmap);
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535)
    throw EGraphicFormat("TIFF: Bitmap too large for the format");
  PrepareParams(bitmap);
  if (FSaveCompression != tcNone) {
    SaveCompressed(stream);
    return;
  }
  const bool rgb = FParams.ColorSpace == csRGB;
  const uint32_t w = static_cast<uint32_t>(bitmap.Width()),
                 h = static_cast<uint32_t>(bitmap.Height());

  // Header, colour map and (for palette formats) the rows; RGB rows follow it directly.
  std::vector<uint8_t> out;
  if (!rgb) ReserveImageBuffer(out, size_t{w} * h + 2048);
  Put16(out, FHeader.ByteOrder);
  Put16(out, FHeader.Version);
  Put32(out, 0);  // directory offset, patched below
  for (const TTiffRational& r : {XRes, YRes}) {
    Put32(out, r.Numerator);
    Put32(out, r.Denominator);
  }
  for (uint16_t v : BPS) Put16(out, v);
  out.insert(out.end(), Software, Software + sizeof Software);

  uint32_t colours = 0;
  if (!rgb) {
    colours = FParams.ColorSpace == cs8Bit ? 256 : FParams.ColorSpace == cs4Bit ? 16 : 2;
    const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
    for (int channel = 0; channel < 3; ++channel)
      for (uint32_t i = 0; i < colours; ++i) {
        TPaletteEntry e = ColourMapEntry(table, i);
        uint8_t v = channel == 0 ? e.peRed : channel == 1 ? e.peGreen : e.peBlue;
        Put16(out, static_cast<uint16_t>(v * 257));
      }
  }
  const uint32_t dataOffset = static_cast<uint32_t>(out.size());
  uint32_t bytesPerRow = 3 * w;
  if (!rgb) PixelData(out, bitmap, bytesPerRow);
  const size_t rgbBytes = rgb ? size_t{bytesPerRow} * h : 0;

  const uint32_t ifdOffset = static_cast<uint32_t>(out.size() + rgbBytes);
  std::vector<TIFDEntry> entries =
      rgb ? std::vector<TIFDEntry>(tiffIFD_RGB.begin(), tiffIFD_RGB.end())
          : std::vector<TIFDEntry>(tiffIFD_PAL.begin(), tiffIFD_PAL.end());
  SetValue(entries.data(), entries.size(), 256, w);
  SetValue(entries.data(), entries.size(), 257, h);
  SetValue(entries.data(), entries.size(), 273, dataOffset);
  SetValue(entries.data(), entries.size(), 278, h);
  SetValue(entries.data(), entries.size(), 279, bytesPerRow * h);
  if (!rgb) {
    SetValue(entries.data(), entries.size(), 258, FParams.BitsPerSample[0]);
    SetValue(entries.data(), entries.size(), 262,
             FParams.ColorSpace == cs1Bit ? BilevelPhotometric(bitmap) : 3);
    for (TIFDEntry& e : entries)
      if (e.Tag == 320) e.Count = 3 * colours;
  }
  std::vector<uint8_t> directory;
  Put16(directory, static_cast<uint16_t>(entries.size()));
  for (const TIFDEntry& e : entries) {
    Put16(directory, e.Tag);
    Put16(directory, e.Type);
    Put32(directory, e.Count);
    Put32(directory, e.Value);
  }
  directory.insert(directory.end(), NullString, NullString + sizeof NullString);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(ifdOffset >> (8 * i));

  // The last byte goes first: a memory stream then takes the file's size in one step
  // instead of growing under the rows.
  const int64_t total = static_cast<int64_t>(out.size() + rgbBytes + directory.size());
  stream.SetPosition(total - 1);
  stream.WriteBuffer(&directory.back(), 1);
  stream.SetPosition(0);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  if (rgb) WriteRGBRows(stream, bitmap);
  stream.WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));
}

namespace {

// Strips of about 128 KB before compression.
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

}  // namespace

// Compressed strips follow the header block (and the colour map), then the strip
// tables and the directory; the directory's offset is patched last.
void TTIFFFile::SaveCompressed(TStream& stream) {
  const TBitmap& bitmap = *FBitmap;
  const bool rgb = FParams.ColorSpace == csRGB;
  const uint32_t w = static_cast<uint32_t>(bitmap.Width()),
                 h = static_cast<uint32_t>(bitmap.Height());
  const TTiffCompression compression = FSaveCompression;
  const bool predict = rgb && (compression == tcLZW || compression == tcDeflate);

  std::vector<uint8_t> head;
  Put16(head, FHeader.ByteOrder);
  Put16(head, FHeader.Version);
  Put32(head, 0);  // directory offset, patched below
  for (const TTiffRational& r : {XRes, YRes}) {
    Put32(head, r.Numerator);
    Put32(head, r.Denominator);
  }
  for (uint16_t v : BPS) Put16(head, v);
  head.insert(head.end(), Software, Software + sizeof Software);
  uint32_t colours = 0;
  if (!rgb) {
    colours = FParams.ColorSpace == cs8Bit ? 256 : FParams.ColorSpace == cs4Bit ? 16 : 2;
    const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
    for (int channel = 0; channel < 3; ++channel)
      for (uint32_t i = 0; i < colours; ++i) {
        TPaletteEntry e = ColourMapEntry(table, i);
        uint8_t v = channel == 0 ? e.peRed : channel == 1 ? e.peGreen : e.peBlue;
        Put16(head, static_cast<uint16_t>(v * 257));
      }
  }
  stream.SetPosition(0);
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));

  // Rows as the file stores them; other pixel formats of RGB files from a 24-bit copy.
  const TBitmap* source = &bitmap;
  TBitmap converted;
  if (rgb && bitmap.PixelFormat() != pf24bit) {
    converted.Assign(bitmap);
    converted.SetPixelFormat(pf24bit);
    source = &converted;
  }
  const uint32_t rowBytes = rgb                            ? 3 * w
                            : FParams.ColorSpace == cs8Bit ? w
                            : FParams.ColorSpace == cs4Bit ? (w + 1) / 2
                                                           : (w + 7) / 8;
  const uint32_t rowsPerStrip = std::clamp<uint32_t>(kStripBytes / rowBytes, 1, h);
  std::vector<uint32_t> offsets, counts;
  std::vector<uint8_t> raw, packed;
  uint64_t at = head.size();
  for (uint32_t y0 = 0; y0 < h; y0 += rowsPerStrip) {
    const uint32_t rows = std::min(rowsPerStrip, h - y0);
    raw.resize(size_t{rows} * rowBytes);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* row = raw.data() + size_t{r} * rowBytes;
      const int32_t y = static_cast<int32_t>(y0 + r);
      if (rgb) {
        SwapRedBlue(source->ScanLine(y), row, w);
        if (predict) Predict(row, rowBytes, 3);
      } else if (FParams.ColorSpace == cs1Bit) {
        StoredBilevelRow(bitmap, y, row);
      } else {
        std::memcpy(row, bitmap.ScanLine(y), rowBytes);
        if (w % 2 && FParams.ColorSpace == cs4Bit) row[rowBytes - 1] &= 0xF0;
      }
    }
    CompressStrip(compression, raw, rowBytes, packed);
    if (at + packed.size() > UINT32_MAX)
      throw EGraphicFormat("TIFF: Bitmap too large for the format");
    offsets.push_back(static_cast<uint32_t>(at));
    counts.push_back(static_cast<uint32_t>(packed.size()));
    stream.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    at += packed.size();
  }

  // Strip tables of more than one strip are stored before the directory.
  std::vector<uint8_t> tail;
  if (at % 2) tail.push_back(0);  // directories and tables start on a word
  const uint32_t strips = static_cast<uint32_t>(offsets.size());
  const uint32_t offsetsAt = static_cast<uint32_t>(at + tail.size());
  if (strips > 1) Append(tail, offsets);
  const uint32_t countsAt = static_cast<uint32_t>(at + tail.size());
  if (strips > 1) Append(tail, counts);
  const uint32_t ifdOffset = static_cast<uint32_t>(at + tail.size());

  std::vector<TIFDEntry> entries =
      rgb ? std::vector<TIFDEntry>(tiffIFD_RGB.begin(), tiffIFD_RGB.end())
          : std::vector<TIFDEntry>(tiffIFD_PAL.begin(), tiffIFD_PAL.end());
  SetValue(entries.data(), entries.size(), 256, w);
  SetValue(entries.data(), entries.size(), 257, h);
  SetValue(entries.data(), entries.size(), 259, CompressionTag(compression));
  SetValue(entries.data(), entries.size(), 273, strips > 1 ? offsetsAt : offsets[0]);
  SetValue(entries.data(), entries.size(), 278, rowsPerStrip);
  SetValue(entries.data(), entries.size(), 279, strips > 1 ? countsAt : counts[0]);
  for (TIFDEntry& e : entries)
    if (e.Tag == 273 || e.Tag == 279) e.Count = strips;
  if (!rgb) {
    SetValue(entries.data(), entries.size(), 258, FParams.BitsPerSample[0]);
    SetValue(entries.data(), entries.size(), 262,
             FParams.ColorSpace == cs1Bit ? BilevelPhotometric(bitmap) : 3);
    for (TIFDEntry& e : entries)
      if (e.Tag == 320) e.Count = 3 * colours;
  }
  if (predict) {
    const TIFDEntry predictor{317, 3, 1, 2};
    entries.insert(std::find_if(entries.begin(), entries.end(),
                                [](const TIFDEntry& e) { return e.Tag > 317; }),
                   predictor);
  }
  Put16(tail, static_cast<uint16_t>(entries.size()));
  for (const TIFDEntry& e : entries) {
    Put16(tail, e.Tag);
    Put16(tail, e.Type);
    Put32(tail, e.Count);
    Put32(tail, e.Value);
  }
  tail.insert(tail.end(), NullString, NullString + sizeof NullString);
  stream.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  uint8_t offset[4];
  for (int i = 0; i < 4; ++i) offset[i] = static_cast<uint8_t>(ifdOffset >> (8 * i));
  stream.SetPosition(4);
  stream.WriteBuffer(offset, 4);
  stream.SetPosition(static_cast<int64_t>(at + tail.size()));
}

}  // namespace trel
