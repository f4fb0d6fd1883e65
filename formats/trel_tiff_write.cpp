// TIFF writing: one uncompressed strip in Intel order, directories from two templates.
#include <cstring>

#include "formats/trel_compression.h"
#include "formats/trel_tiff.h"

namespace trel {

const TTiffRational XRes{877, 10};
const TTiffRational YRes{877, 10};
const char Software[12] = {'K', 'O', 'R', 'V', 'A', 'L', '-', 'W', 'O', 'R', 'K', 'S'};
const uint16_t BPS[3] = {8, 8, 8};
const uint16_t NoOfDirs = 1;
const uint8_t NullString[4] = {0, 0, 0, 0};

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
      // White is zero: a pixel is set where its colour is dark.
      const std::vector<TPaletteEntry>& table = bitmap.ColorTable();
      uint8_t dark[2];
      for (int i = 0; i < 2; ++i) {
        TPaletteEntry e = i < static_cast<int>(table.size()) ? table[i] : TPaletteEntry{};
        dark[i] = (e.peRed + e.peGreen + e.peBlue) / 3 < 128;
      }
      bytesPerRow = static_cast<uint32_t>((w + 7) / 8);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        size_t at = data.size();
        data.resize(at + bytesPerRow, 0);
        for (int32_t x = 0; x < w; ++x)
          if (dark[(row[x / 8] >> (7 - x % 8)) & 1]) data[at + x / 8] |= 0x80 >> (x % 8);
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
        TPaletteEntry e = i < table.size() ? table[i] : TPaletteEntry{};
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
    SetValue(entries.data(), entries.size(), 262, FParams.ColorSpace == cs1Bit ? 0 : 3);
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

}  // namespace trel
