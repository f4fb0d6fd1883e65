// TIFF reading.
#include "formats/trel_tiff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "core/trel_basedef_colors.h"
#include "core/trel_errors.h"
#include "formats/trel_compression.h"
#include "platform/picture.h"

namespace trel {

namespace {

// A refusal with its raised and its listed text.
struct ETIFFError {
  std::string Raised, Listed;
};

const ETIFFError kVersion{"TIFF: Unsupported version", "TIFF: TIFF: Unsupported version"};
const ETIFFError kDimensions{"TIFF: Illegal image dimensions",
                             "TIFF: TIFF: Illegal image dimensions"};
const ETIFFError kBitsPerSample{"TIFF: Unsupported Bits Per Sample",
                                "TIFF: TIFF: Unsupported Bits Per Sample"};
const ETIFFError kPhotometric{"TIFF: Unsupported photometric interpretation",
                              "TIFF: Unsupported photometric interpretation"};
const ETIFFError kCompression{"TIFF: Unsupported compression scheme",
                              "TIFF: Unsupported compression scheme"};
const ETIFFError kEndOfFile{"TIFF: Unexpected end of file", "TIFF: Unexpected end of file"};
const ETIFFError kStripLayout{"TIFF: Invalid strip layout", "TIFF: Invalid strip layout"};
const ETIFFError kStripData{"TIFF: Corrupt strip data", "TIFF: Corrupt strip data"};
const ETIFFError kPlanar{"TIFF: Unsupported planar configuration",
                         "TIFF: Unsupported planar configuration"};
const ETIFFError kSubsampling{"TIFF: Unsupported YCbCr subsampling",
                              "TIFF: Unsupported YCbCr subsampling"};

enum : uint16_t {
  tagWidth = 256,
  tagHeight = 257,
  tagBitsPerSample = 258,
  tagCompression = 259,
  tagPhotometric = 262,
  tagStripOffsets = 273,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagStripByteCounts = 279,
  tagPlanarConfig = 284,
  tagPredictor = 317,
  tagColorMap = 320,
  tagExtraSamples = 338,
  tagYCbCrSubSampling = 530,
};

std::span<const uint8_t> StreamBytes(TStream& stream, std::vector<uint8_t>& holder) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
    return {memory->Memory(), static_cast<size_t>(memory->Size())};
  holder.resize(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  stream.ReadBuffer(holder.data(), static_cast<int64_t>(holder.size()));
  return holder;
}

// Bytes of one value of a field type; 0 for types the reader does not take as lists.
uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;
    case 3:
    case 8:
      return 2;
    case 4:
    case 9:
      return 4;
    default:
      return 0;
  }
}

uint16_t Swap16(uint16_t v) {
  return static_cast<uint16_t>(v << 8 | v >> 8);
}

}  // namespace

// An entry with its value field as stored, so that short arrays kept inside the field
// can be read in the file's byte order.
struct TTIFFFile::TRawEntry {
  TIFDEntry Entry;
  uint8_t Field[4] = {};
};

// The one checked reader of the codec: every read is inside the file or an error.
class TTIFFFile::TReader {
 public:
  TReader(std::span<const uint8_t> data, bool bigEndian) : FData(data), FBig(bigEndian) {}
  void SetBigEndian(bool value) { FBig = value; }
  const uint8_t* At(uint64_t offset, uint64_t count) const {
    if (offset > FData.size() || count > FData.size() - offset) throw kEndOfFile;
    return FData.data() + offset;
  }
  uint16_t U16(const uint8_t* p) const {
    return FBig ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const uint8_t* p) const {
    return FBig ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  }
  uint16_t U16At(uint64_t offset) const { return U16(At(offset, 2)); }
  uint32_t U32At(uint64_t offset) const { return U32(At(offset, 4)); }
  // count values of size bytes each (1, 2 or 4) from p.
  void Values(const uint8_t* p, uint32_t size, uint32_t count, TCardinalArray& list) const {
    list.resize(count);
    for (uint32_t i = 0; i < count; ++i, p += size)
      list[i] = size == 1 ? *p : size == 2 ? U16(p) : U32(p);
  }
  size_t Size() const { return FData.size(); }

 private:
  std::span<const uint8_t> FData;
  bool FBig;
};

TTIFFFile::TTIFFFile() : FBitmap(std::make_unique<TBitmap>()) {}
TTIFFFile::~TTIFFFile() = default;

void TTIFFFile::LoadFromFile(const std::string& fileName) {
  TMemoryStream stream;
  stream.LoadFromFile(fileName);
  LoadFromStream(stream);
}

void TTIFFFile::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  FBasePosition = 0;
  std::vector<uint8_t> holder;
  TReader reader(StreamBytes(stream, holder), false);
  ETIFFError error;
  FStarted = false;
  try {
    ReadTIFFHeader(reader);
  } catch (const ETIFFError& e) {
    error = e;
  } catch (const EInvalidGraphic& e) {  // the size exceeds the pixel limit
    error = {e.Message(), e.Message()};
  }
  // The rows read so far make the bitmap, the missing ones black.
  if (FStarted) {
    FPixels.resize(static_cast<size_t>(BytesPerRow(FWidth, FFormat) * FHeight));
    FBitmap->Adopt(static_cast<int32_t>(FWidth), static_cast<int32_t>(FHeight), FFormat, FPalette,
                   std::move(FPixels));
    FPixels = {};
  }
  if (!error.Raised.empty()) TRELReportError(error.Raised, error.Listed);
}

void TTIFFFile::ReadTIFFHeader(TReader& reader) {
  FEntryCount = 0;
  FEntries.clear();
  FParams = TTiffParams{};
  const uint8_t* head = reader.At(0, 8);
  FHeader.ByteOrder = static_cast<uint16_t>(head[0] | head[1] << 8);
  FBigEndian = FHeader.ByteOrder == 0x4D4D;
  reader.SetBigEndian(FBigEndian);
  FHeader.Version = reader.U16(head + 2);
  FHeader.IFDOffset = reader.U32(head + 4);
  if (FHeader.Version != 42) throw kVersion;

  ReadDirectory(reader);

  TTiffParams& t = FParams;
  t.Predictor = static_cast<uint16_t>(GetParams(tagPredictor));
  t.Photometric = static_cast<uint8_t>(GetParams(tagPhotometric));
  uint32_t samples = GetParams(tagSamplesPerPixel);
  if (samples == 0) samples = 1;
  t.ExtraSamples = static_cast<uint8_t>(GetParams(tagExtraSamples));
  // Without the tag the data is uncompressed, as TIFF defines.
  t.Compression = Find(tagCompression) ? static_cast<uint16_t>(GetParams(tagCompression)) : 1;
  t.StripOffsetValue = GetParams(tagStripOffsets);
  t.StripCount = GetParamsLen(tagStripOffsets);
  t.StripByteCountValue = GetParams(tagStripByteCounts);
  GetParamList(tagBitsPerSample, reader, t.BitsPerSample);
  if (t.BitsPerSample.empty()) t.BitsPerSample = {1};
  GetParamList(tagRowsPerStrip, reader, t.RowsPerStrip);
  FWidth = GetParams(tagWidth);
  FHeight = GetParams(tagHeight);
  t.ColorMapOffset = GetParams(tagColorMap);

  if (FWidth == 0 || FHeight == 0) throw kDimensions;
  if (samples > 255) throw kBitsPerSample;
  t.SamplesPerPixel = static_cast<uint8_t>(samples);
  FBitsPerSample = t.BitsPerSample[0];
  if (FBitsPerSample > 32) throw kBitsPerSample;
  uint32_t bitsPerPixel = FBitsPerSample * samples;
  t.BitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
  FBytesPerRow = (uint64_t{bitsPerPixel} * FWidth + 7) / 8;
  FSubH = FSubV = FUnitRows = 1;
  FUnitBytes = FBytesPerRow;
  CheckBitmapPixels(FWidth, FHeight);

  ReadStripTables(reader);
  ChooseColorSpace(reader);
  if (t.Compression != 1 && t.Compression != 32773) throw kCompression;
  ReadStrips(reader);
}

// Reads the entries of the first directory into host order.
void TTIFFFile::ReadDirectory(TReader& reader) {
  FEntryCount = reader.U16At(FHeader.IFDOffset);
  const uint8_t* p = reader.At(uint64_t{FHeader.IFDOffset} + 2, uint64_t{FEntryCount} * 12);
  FEntries.resize(FEntryCount);
  for (TRawEntry& raw : FEntries) {
    // Intel values are converted here; Motorola ones by IFD_to_BIGENDIAN.
    raw.Entry = {static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8),
                 uint32_t(p[7]) << 24 | p[6] << 16 | p[5] << 8 | p[4],
                 uint32_t(p[11]) << 24 | p[10] << 16 | p[9] << 8 | p[8]};
    std::memcpy(raw.Field, p + 8, 4);
    p += 12;
  }
  if (FBigEndian) IFD_to_BIGENDIAN();
}

// Motorola values to host order: SHORT values of count 1 from the field's first two
// bytes, longer SHORT arrays and LONG values as 32 bits; other types stay as stored.
void TTIFFFile::IFD_to_BIGENDIAN() {
  for (TRawEntry& raw : FEntries) {
    TIFDEntry& e = raw.Entry;
    const uint8_t* f = raw.Field;
    e.Tag = Swap16(e.Tag);
    e.Type = Swap16(e.Type);
    e.Count = SwapL(e.Count);
    bool isShort = e.Type == 3 || e.Type == 8;
    if (isShort && e.Count <= 1)
      e.Value = static_cast<uint32_t>(f[0] << 8 | f[1]);
    else if (isShort || e.Type == 4 || e.Type == 9)
      e.Value = SwapL(e.Value);
  }
}

const TTIFFFile::TRawEntry* TTIFFFile::Find(uint16_t tag) const {
  for (const TRawEntry& raw : FEntries)
    if (raw.Entry.Tag == tag) return &raw;
  return nullptr;
}

uint32_t TTIFFFile::GetParams(uint16_t tag) const {
  const TRawEntry* raw = Find(tag);
  if (!raw) return 0;
  const TIFDEntry& e = raw->Entry;
  if (e.Count != 1) return e.Value;
  if (e.Type == 1) return e.Value & 0xFF;
  if (e.Type == 3 || e.Type == 8) return e.Value & 0xFFFF;
  return e.Value;
}

uint32_t TTIFFFile::GetParamsLen(uint16_t tag) const {
  const TRawEntry* raw = Find(tag);
  return raw ? raw->Entry.Count : 1;
}

// Values that fit into the four bytes of the field are stored there; longer lists at
// the offset the field holds.
void TTIFFFile::GetParamList(uint16_t tag, TReader& reader, TCardinalArray& list) const {
  const TRawEntry* raw = Find(tag);
  if (!raw) return;
  const TIFDEntry& e = raw->Entry;
  if (e.Count == 1) {
    list = {GetParams(tag)};
    return;
  }
  uint32_t size = TypeSize(e.Type);
  if (size == 0) return;
  uint64_t bytes = uint64_t{size} * e.Count;
  const uint8_t* p = bytes <= 4 ? raw->Field : reader.At(FBasePosition + e.Value, bytes);
  reader.Values(p, size, e.Count, list);
}

void TTIFFFile::ReadStripTables(TReader& reader) {
  TTiffParams& t = FParams;
  if (!Find(tagStripOffsets) || t.StripCount == 0) throw kStripLayout;
  if (t.StripCount == 1) {
    t.RowsPerStrip = {FHeight};
    t.StripOffsets = {t.StripOffsetValue};
    t.StripByteCounts = {t.StripByteCountValue};
    return;
  }
  if (t.RowsPerStrip.empty()) throw kStripLayout;
  GetParamList(tagStripOffsets, reader, t.StripOffsets);
  // The offsets must be in the file before anything is sized by their count.
  if (t.StripOffsets.size() != t.StripCount) throw kStripLayout;
  if (Find(tagStripByteCounts) && GetParamsLen(tagStripByteCounts) == t.StripCount)
    GetParamList(tagStripByteCounts, reader, t.StripByteCounts);
  else if (t.Compression == 32773)
    throw kStripLayout;  // compressed strips need their lengths
  else
    t.StripByteCounts.assign(t.StripCount, 0);
  if (t.StripOffsets.size() != t.StripCount || t.StripByteCounts.size() != t.StripCount)
    throw kStripLayout;
}

// Colour space and bitmap format by samples per pixel; one-sample images get their
// palette here.
void TTIFFFile::ChooseColorSpace(TReader& reader) {
  TTiffParams& t = FParams;
  const uint32_t bps = FBitsPerSample;
  TPixelFormat format = pfDevice;
  // Samples beyond the colour channels are extra samples (alpha) and are skipped.
  const uint32_t spp = t.SamplesPerPixel, photo = t.Photometric;
  if (spp == 1 || (spp == 2 && photo <= 1)) {
    if (bps == 1 && spp == 1) {
      format = pf1bit, t.ColorSpace = cs1Bit;
    } else if (bps == 4 && spp == 1) {
      format = pf4bit, t.ColorSpace = cs4Bit;
    } else if (bps == 8 || (bps == 16 && photo != 3)) {
      format = pf8bit, t.ColorSpace = cs8Bit;
    } else {
      throw kBitsPerSample;  // 16-bit palette indices do not fit a 256-colour bitmap
    }
  } else if (spp >= 3) {
    if (photo == 2 && spp == 3) {
      format = t.ExtraSamples == 0 ? pf24bit : pf32bit;
      t.ColorSpace = t.ExtraSamples == 0 ? csRGB : csRGBA;
    } else if (photo == 6 && spp == 3) {
      format = pf24bit, t.ColorSpace = csYCBCR;
    } else if (photo == 8 && spp == 3) {
      format = pf24bit, t.ColorSpace = csCIELAB;
    } else if (photo == 2) {
      format = pf24bit, t.ColorSpace = csRGB;
    } else if (photo == 5 && spp >= 4) {
      format = pf24bit, t.ColorSpace = csCMYK;
    } else {
      throw kPhotometric;
    }
    if (bps != 8 && bps != 16) throw kBitsPerSample;
    if (GetParams(tagPlanarConfig) == 2) throw kPlanar;
    if (t.ColorSpace == csYCBCR) {
      // Subsampled data comes in blocks of h x v luma values and one pair of chroma.
      TCardinalArray sub = {2, 2};
      GetParamList(tagYCbCrSubSampling, reader, sub);
      auto valid = [](uint32_t n) { return n == 1 || n == 2 || n == 4; };
      if (sub.size() != 2 || !valid(sub[0]) || !valid(sub[1]) || sub[1] > sub[0])
        throw kSubsampling;
      if ((sub[0] > 1 || sub[1] > 1) && bps != 8) throw kBitsPerSample;
      FSubH = sub[0];
      FSubV = sub[1];
    }
  } else {
    t.ColorSpace = csNone;
  }
  // Uncompressed strips hold the whole image, PackBits at most 128 bytes in 2: a file
  // too short for that is refused before the bitmap is allocated.
  if (t.ColorSpace == csYCBCR && FSubH * FSubV > 1) {
    FUnitRows = FSubV;
    FUnitBytes = (uint64_t{FWidth} + FSubH - 1) / FSubH * (FSubH * FSubV + 2);
  }
  const uint64_t image = (uint64_t{FHeight} + FUnitRows - 1) / FUnitRows * FUnitBytes;
  if ((t.Compression == 1 && reader.Size() < image) ||
      (t.Compression == 32773 && reader.Size() < image / 64))
    throw kEndOfFile;
  FFormat = format;
  FPalette = HPALETTE();
  if (format <= pf8bit && format != pfDevice)
    ReadTIFFPalette(reader, t.ColorMapOffset, static_cast<int>(bps), t.Photometric);
  FPixels.clear();
  ReserveImageBuffer(FPixels, static_cast<size_t>(BytesPerRow(FWidth, format) * FHeight));
  FStarted = true;
}

void TTIFFFile::ReadTIFFPalette(TReader& reader, uint32_t colorMapOffset, int bitsPerPixel,
                                int photometric) {
  std::fill(std::begin(FColorMap), std::end(FColorMap), 0);
  const int n = bitsPerPixel == 1                           ? 1
                : bitsPerPixel == 4                         ? 15
                : (bitsPerPixel == 8 || bitsPerPixel == 16) ? 255
                                                            : 0;
  if (colorMapOffset != 0 && photometric == 3) {
    TCardinalArray values;
    reader.Values(reader.At(FBasePosition + colorMapOffset, uint64_t(n + 1) * 6), 2, 3 * (n + 1),
                  values);
    for (int i = 0; i < 3 * (n + 1); ++i) FColorMap[i] = static_cast<uint16_t>(values[i]);
  }
  std::vector<TPaletteEntry> entries(n + 1);
  for (int i = 0; i <= n; ++i) {
    TPaletteEntry& e = entries[i];
    if (photometric == 3) {
      e = {static_cast<uint8_t>(FColorMap[i] >> 8), static_cast<uint8_t>(FColorMap[n + 1 + i] >> 8),
           static_cast<uint8_t>(FColorMap[2 * (n + 1) + i] >> 8), 0};
    } else if (photometric == 0 || photometric == 1) {
      // Grey levels spread over 0..255; white is zero for photometric 0.
      int level = n == 1 ? i * 255 : n == 15 ? i * 16 : i;
      int index = photometric == 0 ? n - i : i;
      uint8_t g = static_cast<uint8_t>(level);
      entries[index] = {g, g, g, 0};
    }
  }
  FPalette = CreatePaletteFromEntries(entries);
}

// Strips in order with one row counter across all of them.
// Strips in order with one row counter across all of them. A strip holds whole units:
// single rows, or rows of YCbCr blocks for subsampled data.
void TTIFFFile::ReadStrips(TReader& reader) {
  const TTiffParams& t = FParams;
  if (t.ColorSpace == csNone) return;  // no layout that converts into the bitmap
  const uint64_t unitBytes = FUnitBytes;
  std::vector<uint8_t> strip;
  uint32_t row = 0;
  for (uint32_t s = 0; s < t.StripCount && row < FHeight; ++s) {
    uint64_t rps = t.RowsPerStrip[std::min<size_t>(s, t.RowsPerStrip.size() - 1)];
    uint64_t rows = std::min<uint64_t>(rps, FHeight - row);
    if (rows == 0) continue;
    const uint64_t units = (rows + FUnitRows - 1) / FUnitRows;
    const uint64_t need = units * unitBytes;
    const uint64_t offset = FBasePosition + t.StripOffsets[s];
    if (need > UINT32_MAX) throw kStripData;
    const uint8_t* data;
    if (t.Compression == 1) {
      if (t.StripByteCounts[s] != 0 && t.StripByteCounts[s] < need) throw kStripData;
      if (offset > reader.Size() || need > reader.Size() - offset) throw kStripData;
      data = reader.At(offset, need);
    } else {
      const uint32_t count = t.StripByteCounts[s];
      if (offset > reader.Size() || count > reader.Size() - offset) throw kStripData;
      strip.resize(need);
      bool clipped = false;
      uint32_t written = DecodeTIFFPackBits(reader.At(offset, count), strip.data(), count,
                                            static_cast<uint32_t>(need), &clipped);
      if (clipped || written < need) throw kStripData;
      data = strip.data();
    }
    const size_t rowBytes = static_cast<size_t>(BytesPerRow(FWidth, FFormat));
    for (uint64_t u = 0; u < units; ++u) {
      const uint32_t unitRows = std::min<uint32_t>(FUnitRows, FHeight - row);
      size_t at = FPixels.size();
      FPixels.resize(at + rowBytes * unitRows);
      if (FSubH * FSubV == 1)
        ConvertRow(data + u * unitBytes, FPixels.data() + at);
      else
        ConvertBlocks(data + u * unitBytes, FPixels.data() + at, rowBytes, unitRows);
      row += unitRows;
    }
  }
}

namespace {

// TIFF's YCbCr with the default coefficients and reference black and white.
void TIFFYCbCrToBGR(int y, int cb, int cr, uint8_t* to) {
  auto clamp = [](double v) {
    return static_cast<uint8_t>(TrimInt(0, 255, static_cast<int32_t>(Round(v))));
  };
  to[2] = clamp(y + 1.402 * (cr - 128));
  to[1] = clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
  to[0] = clamp(y + 1.772 * (cb - 128));
}

}  // namespace

// One row of subsampled YCbCr blocks into rows bitmap rows rowBytes apart.
void TTIFFFile::ConvertBlocks(const uint8_t* data, uint8_t* out, size_t rowBytes, uint32_t rows) {
  const uint32_t h = FSubH, v = FSubV, blockBytes = h * v + 2;
  for (uint32_t block = 0; block * h < FWidth; ++block, data += blockBytes) {
    const uint8_t cb = data[h * v], cr = data[h * v + 1];
    for (uint32_t j = 0; j < v && j < rows; ++j)
      for (uint32_t i = 0; i < h && block * h + i < FWidth; ++i)
        TIFFYCbCrToBGR(data[j * h + i], cb, cr, out + j * rowBytes + 3 * (block * h + i));
  }
}

// One stored row into a bitmap row: the predictor undone, 16-bit samples reduced to
// their high byte, then the colour space converted.
void TTIFFFile::ConvertRow(const uint8_t* data, uint8_t* out) {
  const TTiffParams& t = FParams;
  const uint32_t w = FWidth, spp = t.SamplesPerPixel;
  const bool predict = t.Predictor == 2 && FBitsPerSample >= 8;
  const bool wide = FBitsPerSample == 16;
  if (predict || wide) {
    FScratch.assign(data, data + FBytesPerRow);
    uint8_t* s = FScratch.data();
    if (wide) {
      const uint32_t n = w * spp;
      auto get = [&](uint32_t i) {
        return FBigEndian ? s[2 * i] << 8 | s[2 * i + 1] : s[2 * i + 1] << 8 | s[2 * i];
      };
      std::vector<uint16_t> v(n);
      for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(get(i));
      if (predict)
        for (uint32_t i = spp; i < n; ++i) v[i] = static_cast<uint16_t>(v[i] + v[i - spp]);
      for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(v[i] >> 8);
    } else if (spp == 3) {
      Deprediction3(s, static_cast<int32_t>(w) - 1);
    } else if (spp == 4) {
      Deprediction4(s, static_cast<int32_t>(w) - 1);
    } else if (spp == 1) {
      Deprediction1(s, static_cast<int32_t>(w) - 1);
    } else {
      for (uint32_t i = spp; i < w * spp; ++i) s[i] = static_cast<uint8_t>(s[i] + s[i - spp]);
    }
    data = s;
  }
  switch (t.ColorSpace) {
    case csRGB:
      if (spp == 3) {
        SwapRedBlue(data, out, w);
        break;
      }
      for (uint32_t x = 0; x < w; ++x, data += spp, out += 3) {
        out[0] = data[2];
        out[1] = data[1];
        out[2] = data[0];
      }
      break;
    case csRGBA:
      for (uint32_t x = 0; x < w; ++x, data += 3, out += 4) {
        out[0] = data[2];
        out[1] = data[1];
        out[2] = data[0];
        out[3] = 255;
      }
      break;
    case csCMYK:
      for (uint32_t x = 0; x < w; ++x, data += spp, out += 3) {
        TRGBTriple rgb;  // comes out in red, green, blue byte order
        CMYKtoRGB(TCMYKQuad{data[0], data[1], data[2], data[3]}, rgb);
        out[0] = rgb.rgbtRed;
        out[1] = rgb.rgbtGreen;
        out[2] = rgb.rgbtBlue;
      }
      break;
    case csCIELAB:
      for (uint32_t x = 0; x < w; ++x, data += 3, out += 3) {
        TBGRTriple bgr;
        CIELABtoBGR(TCIELABTriple{data[0], data[1], data[2]}, bgr);
        out[0] = static_cast<uint8_t>(bgr.bgrBlue);
        out[1] = static_cast<uint8_t>(bgr.bgrGreen);
        out[2] = static_cast<uint8_t>(bgr.bgrRed);
      }
      break;
    case csYCBCR:
      for (uint32_t x = 0; x < w; ++x, data += 3, out += 3)
        TIFFYCbCrToBGR(data[0], data[1], data[2], out);
      break;
    case cs8Bit:
      if (spp == 1) {
        std::memcpy(out, data, w);
      } else {
        for (uint32_t x = 0; x < w; ++x) out[x] = data[x * spp];
      }
      break;
    case cs1Bit:
    case cs4Bit:
      std::memcpy(out, data, FBytesPerRow);
      break;
    default:
      break;
  }
}

void TTIFFBitmap::LoadFromStream(TStream& stream) {
  TTIFFFile file;
  file.LoadFromStream(stream);
  TMemoryStream bmp;
  file.Bitmap().SaveToStream(bmp);
  bmp.SetPosition(0);
  TBitmap::LoadFromStream(bmp);
}

namespace {

const TFormatRegistration<TTIFFBitmap> gRegistration("tif", "TIFF-Format", "TTIFFBitmap");

}  // namespace

}  // namespace trel
