// TIFF reading.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <trel/core/trel_basedef_colors.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_colorprofile.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_tiff_lzw.h>
#include <trel/platform/alpha_internal.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>
#include <trel/platform/threads.h>

namespace trel {

namespace {

// A refusal with its raised and its listed text. An unsupported layout goes on to the
// reader of last resort; a corrupt file does not.
struct ETIFFError {
  std::string Raised, Listed;
  bool Unsupported = false;
};

const ETIFFError kVersion{"TIFF: Unsupported version", "TIFF: TIFF: Unsupported version", true};
const ETIFFError kDimensions{"TIFF: Illegal image dimensions",
                             "TIFF: TIFF: Illegal image dimensions"};
const ETIFFError kBitsPerSample{"TIFF: Unsupported Bits Per Sample",
                                "TIFF: TIFF: Unsupported Bits Per Sample", true};
const ETIFFError kPhotometric{"TIFF: Unsupported photometric interpretation",
                              "TIFF: Unsupported photometric interpretation", true};
const ETIFFError kCompression{"TIFF: Unsupported compression scheme",
                              "TIFF: Unsupported compression scheme", true};
const ETIFFError kEndOfFile{"TIFF: Unexpected end of file", "TIFF: Unexpected end of file"};
const ETIFFError kStripLayout{"TIFF: Invalid strip layout", "TIFF: Invalid strip layout"};
const ETIFFError kStripData{"TIFF: Corrupt strip data", "TIFF: Corrupt strip data"};
const ETIFFError kPlanar{"TIFF: Unsupported planar configuration",
                         "TIFF: Unsupported planar configuration", true};
const ETIFFError kSubsampling{"TIFF: Unsupported YCbCr subsampling",
                              "TIFF: Unsupported YCbCr subsampling", true};
const ETIFFError kTileLayout{"TIFF: Unsupported tile layout", "TIFF: Unsupported tile layout",
                             true};
const ETIFFError kPredictor{"TIFF: Unsupported predictor", "TIFF: Unsupported predictor", true};
const ETIFFError kLargeOffsets{"TIFF: Unsupported offsets beyond 4 GiB",
                               "TIFF: Unsupported offsets beyond 4 GiB", true};

enum : uint16_t {
  tagWidth = 256,
  tagHeight = 257,
  tagBitsPerSample = 258,
  tagCompression = 259,
  tagPhotometric = 262,
  tagFillOrder = 266,
  tagStripOffsets = 273,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagStripByteCounts = 279,
  tagPlanarConfig = 284,
  tagPredictor = 317,
  tagColorMap = 320,
  tagTileWidth = 322,
  tagTileLength = 323,
  tagTileOffsets = 324,
  tagTileByteCounts = 325,
  tagExtraSamples = 338,
  tagSampleFormat = 339,
  tagSMinSampleValue = 340,
  tagSMaxSampleValue = 341,
  tagYCbCrCoefficients = 529,
  tagYCbCrSubSampling = 530,
  tagReferenceBlackWhite = 532,
};

enum : uint16_t {
  kNone = 1,
  kLZW = 5,
  kDeflate = 8,
  kPackBits = 32773,
  kOldDeflate = 32946,
};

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
    case 16:
    case 17:
    case 18:
      return 8;
    default:
      return 0;
  }
}

uint16_t Swap16(uint16_t v) {
  return static_cast<uint16_t>(v << 8 | v >> 8);
}

uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return (a + b - 1) / b;
}

// Stores the bits-wide value v at bit position at of a zeroed row, the most
// significant bit first, as TIFF packs samples.
void PutBits(uint8_t* row, uint64_t at, uint32_t bits, uint64_t v) {
  const uint32_t skip = at % 8, count = (skip + bits + 7) / 8;
  v <<= 8 * count - skip - bits;
  for (uint32_t k = 0; k < count; ++k)
    row[at / 8 + k] |= static_cast<uint8_t>(v >> 8 * (count - 1 - k));
}

const std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
    table[i] = r;
  }
  return table;
}();

}  // namespace

// An entry with its value field as stored, so that short arrays kept inside the field
// can be read in the file's byte order.
struct TTIFFFile::TRawEntry {
  TIFDEntry Entry;
  uint8_t Field[8] = {};  // four bytes in classic files, eight in BigTIFF
};

// The one checked reader of the codec: every read is inside the file or an error. It
// reads from the stream what is asked, never the whole file.
class TTIFFFile::TReader {
 public:
  TReader(TStream& stream, bool bigEndian)
      : FStream(stream),
        FSize(static_cast<uint64_t>(std::max<int64_t>(stream.Size(), 0))),
        FBig(bigEndian) {}
  void SetBigEndian(bool value) { FBig = value; }
  bool Inside(uint64_t offset, uint64_t count) const {
    return offset <= FSize && count <= FSize - offset;
  }
  void Read(uint64_t offset, void* to, uint64_t count) {
    if (!Inside(offset, count)) throw kEndOfFile;
    FStream.SetPosition(static_cast<int64_t>(offset));
    for (uint8_t* p = static_cast<uint8_t*>(to); count > 0;) {
      const int64_t got =
          FStream.Read(p, static_cast<int64_t>(std::min<uint64_t>(count, 1u << 30)));
      if (got <= 0) throw kEndOfFile;
      p += got;
      count -= static_cast<uint64_t>(got);
    }
  }
  // count bytes at offset, valid until the next call.
  const uint8_t* At(uint64_t offset, uint64_t count) {
    if (!Inside(offset, count)) throw kEndOfFile;
    FBuffer.resize(count);
    Read(offset, FBuffer.data(), count);
    return FBuffer.data();
  }
  uint16_t U16(const uint8_t* p) const {
    return FBig ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(const uint8_t* p) const {
    return FBig ? uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                : uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  }
  uint64_t U64(const uint8_t* p) const {
    return FBig ? uint64_t{U32(p)} << 32 | U32(p + 4) : uint64_t{U32(p + 4)} << 32 | U32(p);
  }
  uint16_t U16At(uint64_t offset) { return U16(At(offset, 2)); }
  // A 64-bit value where the codec keeps 32 bits.
  static uint32_t Narrow(uint64_t v) {
    if (v > UINT32_MAX) throw kLargeOffsets;
    return static_cast<uint32_t>(v);
  }
  // count values of size bytes each (1, 2, 4 or 8) from p.
  void Values(const uint8_t* p, uint32_t size, uint32_t count, TCardinalArray& list) const {
    list.resize(count);
    for (uint32_t i = 0; i < count; ++i, p += size)
      list[i] = size == 1 ? *p : size == 2 ? U16(p) : size == 4 ? U32(p) : Narrow(U64(p));
  }
  uint64_t Size() const { return FSize; }

 private:
  TStream& FStream;
  uint64_t FSize;
  bool FBig;
  std::vector<uint8_t> FBuffer;
};

TTIFFFile::TTIFFFile() : FBitmap(std::make_unique<TBitmap>()) {}
TTIFFFile::~TTIFFFile() = default;

void TTIFFFile::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

void TTIFFFile::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  FBasePosition = 0;
  TReader reader(stream, false);
  ETIFFError error;
  FStarted = false;
  try {
    ReadTIFFHeader(reader);
  } catch (const ETIFFError& e) {
    error = e;
  } catch (const EInvalidGraphic& e) {  // the size exceeds the pixel limit
    error = {e.Message(), e.Message()};
  }
  // What the own reader refuses as unsupported, libtiff may read; its reason for
  // refusing too follows the own text in the list.
  std::string libtiffError;
  if (error.Unsupported && !FStarted) {
    bool read = false;
    try {
      read = ReadWithLibtiff(stream, libtiffError);
    } catch (const EInvalidGraphic& e) {  // the pixel limit
      error = {e.Message(), e.Message()};
    }
    if (read)
      error = {};
    else if (FStarted)  // libtiff failed within the image data
      error = kStripData;
  }
  // The rows read so far make the bitmap, the missing ones black.
  if (FStarted) {
    FPixels.resize(static_cast<size_t>(BytesPerRow(FWidth, FFormat) * FHeight));
    FBitmap->Adopt(static_cast<int32_t>(FWidth), static_cast<int32_t>(FHeight), FFormat, FPalette,
                   std::move(FPixels));
    FPixels = {};
    if (FKeepAlpha) FBitmap->SetAlphaFormat(afDefined);
  }
  if (error.Raised.empty()) return;
  TRELReportError(error.Raised, error.Listed);
  if (!libtiffError.empty()) TRELFileErrorList.Add("TIFF: libtiff: " + libtiffError);
}

void TTIFFFile::ReadTIFFHeader(TReader& reader) {
  ReadTIFFLayout(reader);
  const bool indexed = FParams.Photometric == 3 && FParams.SamplesPerPixel == 1;
  if ((FFormat <= pf8bit && FFormat != pfDevice) || indexed)
    ReadTIFFPalette(reader, FParams.ColorMapOffset,
                    !indexed && FFormat == pf8bit ? 8 : static_cast<int>(FBitsPerSample),
                    FParams.Photometric);
  StartBitmap();
  ReadStrips(reader);
}

bool TTIFFFile::ReadInfo(TStream& stream, TImageInfo& info) {
  stream.SetPosition(0);
  FBasePosition = 0;
  TReader reader(stream, false);
  try {
    ReadTIFFLayout(reader);
    info = {static_cast<int32_t>(FWidth), static_cast<int32_t>(FHeight), FFormat};
    return true;
  } catch (const ETIFFError& e) {
    if (!e.Unsupported) return false;
  } catch (const Exception&) {  // the pixel limit
    return false;
  }
  std::string error;
  try {
    return ReadWithLibtiff(stream, error, &info);
  } catch (const Exception&) {
    return false;
  }
}

// The directory and everything the decoding needs to know, checked against the file.
void TTIFFFile::ReadTIFFLayout(TReader& reader) {
  FEntryCount = 0;
  FEntries.clear();
  FParams = TTiffParams{};
  FAlphaSample = 0;
  FAssociatedAlpha = FKeepAlpha = false;
  uint8_t head[8];
  reader.Read(0, head, 8);
  FHeader.ByteOrder = static_cast<uint16_t>(head[0] | head[1] << 8);
  FBigEndian = FHeader.ByteOrder == 0x4D4D;
  reader.SetBigEndian(FBigEndian);
  FHeader.Version = reader.U16(head + 2);
  FHeader.IFDOffset = reader.U32(head + 4);
  // BigTIFF: 8-byte offsets and counts, the first directory's offset after the header.
  FBigTIFF = FHeader.Version == 43;
  if (FBigTIFF) {
    uint8_t offset[8];
    reader.Read(8, offset, 8);
    if (reader.U16(head + 4) != 8 || reader.U16(head + 6) != 0) throw kVersion;
    FHeader.IFDOffset = TReader::Narrow(reader.U64(offset));
  } else if (FHeader.Version != 42) {
    throw kVersion;
  }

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
  GetParamList(tagBitsPerSample, reader, t.BitsPerSample, 256);
  if (t.BitsPerSample.empty()) t.BitsPerSample = {1};
  GetParamList(tagRowsPerStrip, reader, t.RowsPerStrip, 1u << 16);
  FWidth = GetParams(tagWidth);
  FHeight = GetParams(tagHeight);
  t.ColorMapOffset = GetParams(tagColorMap);

  if (FWidth == 0 || FHeight == 0) throw kDimensions;
  if (samples > 255) throw kBitsPerSample;
  t.SamplesPerPixel = static_cast<uint8_t>(samples);
  FBitsPerSample = t.BitsPerSample[0];
  if (FBitsPerSample > 64) throw kBitsPerSample;
  uint32_t bitsPerPixel = FBitsPerSample * samples;
  t.BitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
  FBytesPerRow = (uint64_t{bitsPerPixel} * FWidth + 7) / 8;
  FSubH = FSubV = FUnitRows = 1;
  FUnitBytes = FBytesPerRow;
  CheckBitmapPixels(FWidth, FHeight);

  CheckSupported(reader);
  ChooseColorSpace(reader);
  if (Find(tagTileWidth) && Find(tagTileLength))
    ReadTileTables(reader);
  else
    ReadStripTables(reader);
  CheckDataSize(reader);
}

// Reads the entries of the first directory into host order.
void TTIFFFile::ReadDirectory(TReader& reader) {
  if (FBigTIFF) return ReadBigDirectory(reader);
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

// BigTIFF entries of 20 bytes: 8-byte counts, and an 8-byte field that holds the values
// when they fit, else their offset. Counts and offsets must fit 32 bits here.
void TTIFFFile::ReadBigDirectory(TReader& reader) {
  const uint8_t* head = reader.At(FHeader.IFDOffset, 8);
  const uint64_t count = reader.U64(head);
  if (count > UINT16_MAX) throw kEndOfFile;
  FEntryCount = static_cast<uint16_t>(count);
  const uint8_t* p = reader.At(uint64_t{FHeader.IFDOffset} + 8, uint64_t{FEntryCount} * 20);
  FEntries.resize(FEntryCount);
  for (TRawEntry& raw : FEntries) {
    TIFDEntry& e = raw.Entry;
    e.Tag = reader.U16(p);
    e.Type = reader.U16(p + 2);
    e.Count = TReader::Narrow(reader.U64(p + 4));
    std::memcpy(raw.Field, p + 12, 8);
    const uint32_t size = TypeSize(e.Type);
    // RATIONAL, SRATIONAL and DOUBLE take 8 bytes, FLOAT 4, the rest 1 at least.
    const uint32_t bytes = size                                          ? size
                           : e.Type == 11                                ? 4
                           : e.Type == 5 || e.Type == 10 || e.Type == 12 ? 8
                                                                         : 1;
    if (uint64_t{bytes} * e.Count > 8) {
      e.Value = TReader::Narrow(reader.U64(raw.Field));
    } else if (e.Count == 1) {
      e.Value = size == 1   ? raw.Field[0]
                : size == 2 ? reader.U16(raw.Field)
                : size == 4 ? reader.U32(raw.Field)
                : size == 8 ? TReader::Narrow(reader.U64(raw.Field))
                            : 0;
    }
    p += 20;
  }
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
// the offset the field holds. Values past limit are not read.
void TTIFFFile::GetParamList(uint16_t tag, TReader& reader, TCardinalArray& list,
                             uint32_t limit) const {
  const TRawEntry* raw = Find(tag);
  if (!raw) return;
  const TIFDEntry& e = raw->Entry;
  if (e.Count == 1) {
    list = {GetParams(tag)};
    return;
  }
  uint32_t size = TypeSize(e.Type);
  if (size == 0) return;
  const uint32_t count = std::min(e.Count, limit);
  const uint64_t bytes = uint64_t{size} * count;
  if (uint64_t{size} * e.Count <= FieldSize()) {
    reader.Values(raw->Field, size, count, list);
    return;
  }
  // The whole list must be in the file, even where only its start is read.
  if (!reader.Inside(FBasePosition + e.Value, uint64_t{size} * e.Count)) throw kEndOfFile;
  reader.Values(reader.At(FBasePosition + e.Value, bytes), size, count, list);
}

// What the own reader decodes; the rest goes to libtiff.
void TTIFFFile::CheckSupported(TReader& reader) {
  const TTiffParams& t = FParams;
  const uint16_t c = t.Compression;
  if (c != kNone && c != kPackBits && c != kLZW && c != kDeflate && c != kOldDeflate)
    throw kCompression;
  const uint32_t bps = FBitsPerSample;
  // Colour and alpha take at most five samples; more extra samples are libtiff's.
  if (t.SamplesPerPixel > 8) throw kBitsPerSample;
  for (uint32_t b : t.BitsPerSample)
    if (b != bps) throw kBitsPerSample;
  // 1 unsigned, 2 signed, 3 floating point, 4 undefined (read as unsigned).
  TCardinalArray formats = {1};
  GetParamList(tagSampleFormat, reader, formats, 256);
  for (uint32_t f : formats)
    if (f != formats[0] || f < 1 || f > 4) throw kBitsPerSample;
  FSampleFormat = formats[0] == 4 ? 1 : static_cast<uint16_t>(formats[0]);
  const bool floats = FSampleFormat == 3;
  if (floats ? bps != 16 && bps != 24 && bps != 32 && bps != 64 : bps == 0 || bps > 32)
    throw kBitsPerSample;
  if (floats) ReadSampleRange(reader);
  // Differences of whole samples, and of the bytes of floating-point samples; libtiff
  // defines neither for other depths.
  if (t.Predictor > 3 || (t.Predictor == 2 && bps != 8 && bps != 16 && bps != 32 && bps != 64) ||
      (t.Predictor == 3 && bps % 8 != 0))
    throw kPredictor;
  const uint32_t planar = GetParams(tagPlanarConfig);
  if (planar > 2) throw kPlanar;
  FPlanes = planar == 2 ? t.SamplesPerPixel : 1;
  const uint32_t extras = Find(tagExtraSamples) ? GetParamsLen(tagExtraSamples) : 0;
  FColourPlanes = FPlanes - std::min(FPlanes - 1, extras);
  FReverseBits = GetParams(tagFillOrder) == 2;
}

// The range floating-point samples are scaled from: SMinSampleValue to SMaxSampleValue
// where the file gives them (the first value for every sample), else 0 to 1.
void TTIFFFile::ReadSampleRange(TReader& reader) {
  auto first = [&](uint16_t tag, double fallback) {
    const TRawEntry* raw = Find(tag);
    if (!raw || raw->Entry.Count == 0) return fallback;
    const TIFDEntry& e = raw->Entry;
    if (e.Type == 11 || e.Type == 12) {  // FLOAT or DOUBLE, in the field where it fits
      const uint32_t size = e.Type == 11 ? 4 : 8;
      const uint64_t offset = FBigTIFF ? e.Value : reader.U32(raw->Field);
      const uint8_t* p = uint64_t{size} * e.Count <= FieldSize()
                             ? raw->Field
                             : reader.At(FBasePosition + offset, size);
      const uint64_t bits = size == 4 ? reader.U32(p) : reader.U64(p);
      double v;
      if (size == 4) {
        float f;
        const uint32_t narrow = static_cast<uint32_t>(bits);
        std::memcpy(&f, &narrow, 4);
        v = f;
      } else {
        std::memcpy(&v, &bits, 8);
      }
      return std::isfinite(v) ? v : fallback;
    }
    TCardinalArray values;
    GetParamList(tag, reader, values, 1);
    if (values.empty()) return fallback;
    return e.Type == 8   ? double(int16_t(values[0]))
           : e.Type == 9 ? double(int32_t(values[0]))
                         : double(values[0]);
  };
  FSampleMin = first(tagSMinSampleValue, 0);
  FSampleMax = first(tagSMaxSampleValue, 1);
  if (!(FSampleMax > FSampleMin)) FSampleMin = 0, FSampleMax = 1;
}

// Colour space and bitmap format by samples per pixel; nothing is allocated yet.
// Samples of any depth and kind are brought to 8 bits; 1-, 2- and 4-bit indices stay
// packed, and palettes of more than 256 colours give a 24-bit bitmap.
void TTIFFFile::ChooseColorSpace(TReader& reader) {
  TTiffParams& t = FParams;
  const uint32_t bps = FBitsPerSample;
  TPixelFormat format = pfDevice;
  // Samples beyond the colour channels are extra samples (alpha) and are skipped.
  const uint32_t spp = t.SamplesPerPixel, photo = t.Photometric;
  const bool integers = FSampleFormat != 3;
  if (spp == 1 || (spp == 2 && photo <= 1)) {
    if (photo != 0 && photo != 1 && photo != 3) throw kPhotometric;
    const bool packed = spp == 1 && FSampleFormat == 1 && (bps == 1 || bps == 2 || bps == 4);
    if (packed && bps == 1) {
      format = pf1bit, t.ColorSpace = cs1Bit;
    } else if (packed) {
      format = pf4bit, t.ColorSpace = cs4Bit;
    } else if (photo == 3) {
      // Indices are unsigned and name at most 65536 colours.
      if (FSampleFormat != 1 || bps > 16) throw kBitsPerSample;
      format = bps <= 8 ? pf8bit : pf24bit, t.ColorSpace = cs8Bit;
    } else {
      format = pf8bit, t.ColorSpace = cs8Bit;
    }
  } else if (spp >= 3) {
    if (photo == 2 && spp == 3) {
      format = t.ExtraSamples == 0 ? pf24bit : pf32bit;
      t.ColorSpace = t.ExtraSamples == 0 ? csRGB : csRGBA;
    } else if (photo == 6 && spp == 3) {
      format = pf24bit, t.ColorSpace = csYCBCR;
    } else if (photo == 8 && (spp == 3 || Find(tagExtraSamples))) {
      format = pf24bit, t.ColorSpace = csCIELAB;
    } else if (photo == 2) {
      format = pf24bit, t.ColorSpace = csRGB;
    } else if (photo == 5 && spp >= 4) {
      format = pf24bit, t.ColorSpace = csCMYK;
    } else {
      throw kPhotometric;
    }
    // Lab's a* and b* are signed by definition, YCbCr's codes centred on 128.
    const bool coded = t.ColorSpace == csYCBCR || t.ColorSpace == csCIELAB;
    if (coded && (!integers || (bps != 8 && bps != 16))) throw kBitsPerSample;
    if (t.ColorSpace == csYCBCR) ReadYCbCrTags(reader);
  } else {
    throw kPhotometric;  // two samples of a colour image
  }
  FFormat = format;
  ChooseAlpha(reader);
  PrepareSampleTable();
}

// A sample after the colour channels is alpha whatever ExtraSamples calls it, also
// "unspecified" or without the tag, as ImageMagick reads such files; it is associated
// only where the file says so. Palette and YCbCr pictures keep no alpha.
void TTIFFFile::ChooseAlpha(TReader& reader) {
  const TTiffParams& t = FParams;
  const uint32_t channels = t.ColorSpace == cs8Bit && t.Photometric <= 1        ? 1
                            : t.ColorSpace == csRGB || t.ColorSpace == csCIELAB ? 3
                            : t.ColorSpace == csCMYK                            ? 4
                                                                                : 0;
  if (channels == 0 || t.SamplesPerPixel <= channels) return;
  TCardinalArray kinds;
  GetParamList(tagExtraSamples, reader, kinds, 1);
  FAssociatedAlpha = !kinds.empty() && kinds[0] == 1;
  FKeepAlpha = LoadAlphaChannel;
  // Unassociated alpha that is not kept leaves the stored colours as they are.
  FAlphaSample = FKeepAlpha || FAssociatedAlpha ? channels : 0;
  if (FKeepAlpha) FFormat = pf32bit;
}

// The 8-bit value of each sample value up to 16 bits: palette indices as they are,
// 16-bit samples (and Lab's) by their high byte, other depths scaled to the full range,
// signed samples first offset to unsigned. Empty where samples are used as stored or
// are wider.
void TTIFFFile::PrepareSampleTable() {
  FSampleTable.clear();
  FReduceSamples =
      !(FBitsPerSample == 8 && FSampleFormat == 1) && FFormat != pf1bit && FFormat != pf4bit;
  if (!FReduceSamples || FSampleFormat == 3 || FBitsPerSample > 16) return;
  const uint32_t bits = FBitsPerSample, max = (1u << bits) - 1;
  const bool index = FParams.Photometric == 3 && FParams.SamplesPerPixel <= 2;
  const bool signedValues = FSampleFormat == 2 && FParams.ColorSpace != csCIELAB;
  FSampleTable.resize(size_t{max} + 1);
  for (uint32_t v = 0; v <= max; ++v) {
    const uint32_t u = signedValues ? v ^ (1u << (bits - 1)) : v;
    FSampleTable[v] = static_cast<uint8_t>(index ? u : bits == 16 ? u >> 8 : ScaledSample(u));
  }
}

// An unsigned value of FBitsPerSample bits scaled to 0..255, rounded.
uint8_t TTIFFFile::ScaledSample(uint64_t v) const {
  const uint64_t max = (uint64_t{1} << FBitsPerSample) - 1;
  return static_cast<uint8_t>((v * 510 + max) / (2 * max));
}

// Subsampling, luma coefficients and the reference black and white of YCbCr data.
void TTIFFFile::ReadYCbCrTags(TReader& reader) {
  // Subsampled data comes in blocks of h x v luma values and one pair of chroma.
  TCardinalArray sub = {2, 2};
  GetParamList(tagYCbCrSubSampling, reader, sub, 2);
  auto valid = [](uint32_t n) { return n == 1 || n == 2 || n == 4; };
  if (sub.size() != 2 || !valid(sub[0]) || !valid(sub[1]) || sub[1] > sub[0]) throw kSubsampling;
  if ((sub[0] > 1 || sub[1] > 1) && (FBitsPerSample != 8 || FPlanes > 1)) throw kSubsampling;
  FSubH = sub[0];
  FSubV = sub[1];
  if (FSubH * FSubV > 1) {
    if (FParams.Predictor == 2) throw kPredictor;
    FUnitRows = FSubV;
    FUnitBytes = CeilDiv(FWidth, FSubH) * (FSubH * FSubV + 2);
  }
  // RATIONAL values: numerator and denominator, 8 bytes each, always at an offset.
  auto rationals = [&](uint16_t tag, uint32_t count, double* to) {
    const TRawEntry* raw = Find(tag);
    if (!raw || raw->Entry.Type != 5 || raw->Entry.Count < count) return false;
    // The field of a classic Motorola RATIONAL entry is kept as stored.
    const uint64_t offset = FBigTIFF ? raw->Entry.Value : reader.U32(raw->Field);
    const uint8_t* p = reader.At(FBasePosition + offset, uint64_t{8} * count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t d = reader.U32(p + 8 * i + 4);
      if (d == 0) return false;
      to[i] = double(reader.U32(p + 8 * i)) / d;
    }
    return true;
  };
  FYCbCr = {0.299, 0.587, 0.114, 0, 255, 128, 255, 128, 255};
  const std::array<double, 9> defaults = FYCbCr;
  std::array<double, 9> read = FYCbCr;
  if (rationals(tagYCbCrCoefficients, 3, read.data()) && read[1] > 0)
    std::copy(read.begin(), read.begin() + 3, FYCbCr.begin());
  if (rationals(tagReferenceBlackWhite, 6, read.data() + 3))
    std::copy(read.begin() + 3, read.end(), FYCbCr.begin() + 3);
  FCustomYCbCr = FYCbCr != defaults;
}

void TTIFFFile::ReadStripTables(TReader& reader) {
  TTiffParams& t = FParams;
  FTiled = false;
  FSegWidth = FWidth;
  FAcross = 1;
  if (!Find(tagStripOffsets) || t.StripCount == 0) throw kStripLayout;
  if (t.StripCount == 1 && FPlanes == 1) {
    t.RowsPerStrip = {FHeight};
    t.StripOffsets = {t.StripOffsetValue};
    t.StripByteCounts = {t.StripByteCountValue};
    FSegRows = FHeight;
    FDown = 1;
    return;
  }
  if (t.RowsPerStrip.empty()) {
    if (t.StripCount != FPlanes) throw kStripLayout;
    t.RowsPerStrip = {FHeight};
  }
  // Strips beyond those the image fills are not read.
  FSegRows = std::clamp<uint32_t>(t.RowsPerStrip[0], 1, FHeight);
  if (FPlanes > 1 || t.RowsPerStrip.size() == 1) {
    FDown = static_cast<uint32_t>(CeilDiv(FHeight, FSegRows));
  } else {
    FDown = std::min<uint32_t>(t.StripCount, FHeight);
  }
  const uint32_t needed = FDown * FPlanes;
  if (FPlanes > 1 && t.StripCount < needed) throw kStripLayout;
  const uint32_t count = std::min(t.StripCount, needed);
  GetParamList(tagStripOffsets, reader, t.StripOffsets, count);
  // The offsets must be in the file before anything is sized by their count.
  if (t.StripOffsets.size() != count) throw kStripLayout;
  if (Find(tagStripByteCounts) && GetParamsLen(tagStripByteCounts) >= count)
    GetParamList(tagStripByteCounts, reader, t.StripByteCounts, count);
  else if (t.Compression != kNone)
    throw kStripLayout;  // compressed strips need their lengths
  else
    t.StripByteCounts.assign(count, 0);
  if (t.StripByteCounts.size() != count) throw kStripLayout;
  FDown = count / FPlanes;
}

void TTIFFFile::ReadTileTables(TReader& reader) {
  TTiffParams& t = FParams;
  FTiled = true;
  FSegWidth = GetParams(tagTileWidth);
  FSegRows = GetParams(tagTileLength);
  if (FSegWidth == 0 || FSegRows == 0) throw kStripLayout;
  // Tiles of whole 16 columns start on a byte and on a block of subsampled data; tiles
  // far larger than the image are left to libtiff's limits.
  if (FSegWidth % 16 != 0 || FSegRows % FSubV != 0) throw kTileLayout;
  if (uint64_t{FSegWidth} * FSegRows > std::max<uint64_t>(uint64_t{4} * FWidth * FHeight, 1u << 16))
    throw kTileLayout;
  FAcross = static_cast<uint32_t>(CeilDiv(FWidth, FSegWidth));
  FDown = static_cast<uint32_t>(CeilDiv(FHeight, FSegRows));
  const uint64_t needed = uint64_t{FAcross} * FDown * FPlanes;
  // Early tiled files list their tiles under the strip tags.
  const bool early = !Find(tagTileOffsets);
  const uint16_t offsetsTag = early ? tagStripOffsets : tagTileOffsets;
  const uint16_t countsTag = early ? tagStripByteCounts : tagTileByteCounts;
  if (!Find(offsetsTag) || !Find(countsTag) || GetParamsLen(offsetsTag) < needed ||
      GetParamsLen(countsTag) < needed)
    throw kStripLayout;
  const uint32_t count = static_cast<uint32_t>(needed);
  GetParamList(offsetsTag, reader, t.StripOffsets, count);
  GetParamList(countsTag, reader, t.StripByteCounts, count);
  if (t.StripOffsets.size() != count || t.StripByteCounts.size() != count) throw kStripLayout;
  t.RowsPerStrip = {FSegRows};
}

// Uncompressed data holds the whole image, PackBits at most 128 bytes in 2, LZW and
// Deflate about a thousand: a file too short for that is refused before the bitmap is
// allocated.
void TTIFFFile::CheckDataSize(TReader& reader) const {
  const uint64_t image = CeilDiv(FHeight, FUnitRows) * FUnitBytes;
  const uint16_t c = FParams.Compression;
  const uint64_t ratio = c == kNone ? 1 : c == kPackBits ? 64 : 4096;
  if (reader.Size() < image / ratio) throw kEndOfFile;
}

void TTIFFFile::StartBitmap() {
  FPixels.clear();
  ReserveImageBuffer(FPixels, static_cast<size_t>(BytesPerRow(FWidth, FFormat) * FHeight));
  FStarted = true;
}

void TTIFFFile::ReadTIFFPalette(TReader& reader, uint32_t colorMapOffset, int bitsPerPixel,
                                int photometric) {
  // Palette indices of up to 16 bits; grey levels for the bitmap's 1, 2, 4 or 8 bits.
  const int n = photometric == 3    ? (1 << bitsPerPixel) - 1
                : bitsPerPixel <= 4 ? (1 << bitsPerPixel) - 1
                                    : 255;
  FColorMap.assign(3 * (size_t(n) + 1), 0);
  // The photometric value decides: a colour map of a grey picture is not applied.
  if (colorMapOffset != 0 && photometric == 3) {
    TCardinalArray values;
    reader.Values(reader.At(FBasePosition + colorMapOffset, uint64_t(n + 1) * 6), 2, 3 * (n + 1),
                  values);
    std::copy(values.begin(), values.end(), FColorMap.begin());
  }
  std::vector<TPaletteEntry> entries(n + 1);
  for (int i = 0; i <= n; ++i) {
    if (photometric == 3) {
      entries[i] = {static_cast<uint8_t>(FColorMap[i] >> 8),
                    static_cast<uint8_t>(FColorMap[n + 1 + i] >> 8),
                    static_cast<uint8_t>(FColorMap[2 * (n + 1) + i] >> 8), 0};
    } else if (photometric == 0 || photometric == 1) {
      // Grey levels spread over the full 0..255; white is zero for photometric 0.
      const uint8_t g = static_cast<uint8_t>(i * 255 / n);
      entries[photometric == 0 ? n - i : i] = {g, g, g, 0};
    }
  }
  if (FFormat == pf24bit) {  // more colours than a palette bitmap holds
    FColorTable.resize(entries.size() * 3);
    for (size_t i = 0; i < entries.size(); ++i) {
      FColorTable[3 * i] = entries[i].peBlue;
      FColorTable[3 * i + 1] = entries[i].peGreen;
      FColorTable[3 * i + 2] = entries[i].peRed;
    }
    return;
  }
  FPalette = CreatePaletteFromEntries(entries);
}

// Decodes one strip or tile in pieces, reading its stored data a block at a time, so
// that what it holds stays bounded whatever the segment claims. Only the bytes that
// the image needs (size) are decoded; the stored data must hold them.
class TTIFFFile::TSegmentDecoder {
 public:
  TSegmentDecoder(TReader& reader, uint16_t compression, bool reverseBits, uint64_t offset,
                  uint64_t count, uint64_t size, bool wholeSegment)
      : FReader(reader),
        FCompression(compression),
        FReverseBits(reverseBits),
        FAt(offset),
        FEnd(offset + count),
        FSize(size),
        FWholeSegment(wholeSegment) {
    if (compression != kNone && !reader.Inside(offset, count)) throw kStripData;
    if (compression == kDeflate || compression == kOldDeflate) {
      if (inflateInit(&FZip) != Z_OK) throw kStripData;
      FZipOpen = true;
    }
  }
  ~TSegmentDecoder() {
    if (FZipOpen) inflateEnd(&FZip);
  }
  TSegmentDecoder(const TSegmentDecoder&) = delete;
  TSegmentDecoder& operator=(const TSegmentDecoder&) = delete;

  // The next bytes of decoded data.
  void Next(uint8_t* out, uint64_t bytes) {
    if (bytes > FSize - FDone) throw kStripData;
    switch (FCompression) {
      case kNone:
        NextStored(out, bytes);
        break;
      case kPackBits:
        NextPackBits(out, bytes);
        break;
      case kLZW:
        NextLZW(out, bytes);
        break;
      default:
        NextDeflate(out, bytes);
        break;
    }
    FDone += bytes;
  }

 private:
  static constexpr uint64_t kBlock = 1u << 16;

  void NextStored(uint8_t* out, uint64_t bytes) {
    if (!FReader.Inside(FAt, bytes)) throw kStripData;
    FReader.Read(FAt, out, bytes);
    FAt += bytes;
    if (FReverseBits)
      for (uint64_t i = 0; i < bytes; ++i) out[i] = kReversedBits[out[i]];
  }

  // The next block of stored data into FInput; false at the end of the segment.
  bool FillInput() {
    const uint64_t n = std::min(kBlock, FEnd - FAt);
    if (n == 0) return false;
    FInput.resize(n);
    FReader.Read(FAt, FInput.data(), n);
    FAt += n;
    FInputAt = 0;
    if (FReverseBits)
      for (uint8_t& v : FInput) v = kReversedBits[v];
    return true;
  }
  uint8_t NextStoredByte() {
    if (FInputAt == FInput.size() && !FillInput()) throw kStripData;
    return FInput[FInputAt++];
  }

  // Runs may end inside one piece and go on in the next.
  void NextPackBits(uint8_t* out, uint64_t bytes) {
    for (uint64_t done = 0; done < bytes;) {
      if (FRun == 0) {
        const uint8_t n = NextStoredByte();
        if (n == 128) continue;
        FLiteral = n < 128;
        FRun = FLiteral ? n + 1u : 257u - n;
        if (!FLiteral) FRepeated = NextStoredByte();
        // A run past the end of the segment tells of corrupt data.
        if (FWholeSegment && FRun > FSize - FDone - done) throw kStripData;
      }
      uint64_t k = std::min<uint64_t>(FRun, bytes - done);
      if (FLiteral) {
        if (FInputAt == FInput.size() && !FillInput()) throw kStripData;
        k = std::min<uint64_t>(k, FInput.size() - FInputAt);
        std::memcpy(out + done, FInput.data() + FInputAt, k);
        FInputAt += k;
      } else {
        std::memset(out + done, FRepeated, k);
      }
      done += k;
      FRun -= static_cast<uint32_t>(k);
    }
  }

  // A segment decoded in one piece is decoded again with late widening where the current
  // convention finds it corrupt; one handed out in pieces is probed first, the probe
  // reading the stored data on its own.
  void NextLZW(uint8_t* out, uint64_t bytes) {
    if (!FLZW && bytes == FSize) {
      const std::vector<uint8_t> stored = StoredData(bytes);
      if (DecodeTIFFLZW(stored.data(), stored.size(), out, bytes).Written < bytes) throw kStripData;
      return;
    }
    if (!FLZW) {
      uint8_t head[2] = {};
      const uint64_t headBytes = std::min<uint64_t>(2, FEnd - FAt);
      FReader.Read(FAt, head, headBytes);
      if (FReverseBits)
        for (uint8_t& v : head) v = kReversedBits[v];
      const bool old = TLZWDecoder::OldBitOrder(head, headBytes);
      const bool early = !old && TLZWDecoder::WidensEarly(StoredBlocks(FAt), FSize);
      FLZW = std::make_unique<TLZWDecoder>(StoredBlocks(FAt), old, early);
    }
    if (FLZW->Decode(out, bytes) < bytes) throw kStripData;
  }

  // The stored data that can hold the codes of bytes decoded bytes (every code of 12 bits
  // or fewer gives at least one byte), for a segment the image takes in one piece.
  std::vector<uint8_t> StoredData(uint64_t bytes) const {
    std::vector<uint8_t> stored(std::min(FEnd - FAt, 2 * bytes + 4096));
    FReader.Read(FAt, stored.data(), stored.size());
    if (FReverseBits)
      for (uint8_t& v : stored) v = kReversedBits[v];
    return stored;
  }

  // The segment's stored data from offset at on, a block at a time.
  TLZWInput StoredBlocks(uint64_t at) const {
    return
        [this, at, block = std::vector<uint8_t>()](const uint8_t*& data, uint64_t& count) mutable {
          const uint64_t n = std::min(kBlock, FEnd - at);
          if (n == 0) return false;
          block.resize(n);
          FReader.Read(at, block.data(), n);
          at += n;
          if (FReverseBits)
            for (uint8_t& v : block) v = kReversedBits[v];
          data = block.data();
          count = n;
          return true;
        };
  }

  // Output full is enough: some writers leave off the stream's end.
  void NextDeflate(uint8_t* out, uint64_t bytes) {
    while (bytes > 0) {
      if (FZip.avail_in == 0) {
        if (!FillInput()) throw kStripData;
        FZip.next_in = FInput.data();
        FZip.avail_in = static_cast<uInt>(FInput.size());
      }
      const uInt room = static_cast<uInt>(std::min<uint64_t>(bytes, 1u << 30));
      FZip.next_out = out;
      FZip.avail_out = room;
      const int status = inflate(&FZip, Z_NO_FLUSH);
      const uInt written = room - FZip.avail_out;
      out += written;
      bytes -= written;
      if (bytes > 0 && status == Z_STREAM_END) throw kStripData;
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) throw kStripData;
    }
  }

  TReader& FReader;
  uint16_t FCompression;
  bool FReverseBits;
  uint64_t FAt, FEnd;  // the next stored byte and the segment's end in the file
  uint64_t FSize;      // decoded bytes the image takes from the segment
  uint64_t FDone = 0;  // decoded bytes handed out
  bool FWholeSegment;  // FSize is the segment's whole decoded size
  std::vector<uint8_t> FInput;
  size_t FInputAt = 0;
  z_stream FZip{};
  bool FZipOpen = false;
  uint32_t FRun = 0;  // bytes left of the current PackBits run
  bool FLiteral = false;
  uint8_t FRepeated = 0;
  std::unique_ptr<TLZWDecoder> FLZW;
};

// Bands of strips or tiles in order, each converted into the next bitmap rows. A band
// is one strip, or one row of tiles, of every plane.
void TTIFFFile::ReadStrips(TReader& reader) {
  const TTiffParams& t = FParams;
  uint32_t row = 0;
  for (uint32_t b = 0; b < FDown && row < FHeight; ++b) {
    const uint64_t rps =
        FTiled ? FSegRows : t.RowsPerStrip[std::min<size_t>(b, t.RowsPerStrip.size() - 1)];
    const uint64_t rows = std::min<uint64_t>(rps, FHeight - row);
    if (rows == 0) continue;
    ReadBand(reader, b, CeilDiv(rows, FUnitRows), rows == rps);
    row += static_cast<uint32_t>(rows);
  }
}

// Bytes of one unit of the given width of chunky data.
uint64_t TTIFFFile::UnitBytes(uint64_t width) const {
  if (FSubH > 1 || FSubV > 1) return CeilDiv(width, FSubH) * (FSubH * FSubV + 2);
  return (width * FBitsPerSample * FParams.SamplesPerPixel + 7) / 8;
}

// Bytes of one unit of one segment.
uint64_t TTIFFFile::SegmentUnitBytes() const {
  if (FPlanes > 1) return (uint64_t{FSegWidth} * FBitsPerSample + 7) / 8;
  return UnitBytes(FSegWidth);
}

// The decoder of segment index, of which the image takes units units.
std::unique_ptr<TTIFFFile::TSegmentDecoder> TTIFFFile::OpenSegment(TReader& reader, uint32_t index,
                                                                   uint64_t units,
                                                                   bool wholeSegment) const {
  const TTiffParams& t = FParams;
  const uint64_t need = units * SegmentUnitBytes();
  const uint64_t count = t.StripByteCounts[index];
  if (t.Compression == kNone && !FTiled && count != 0 && count < need) throw kStripData;
  // No compression here makes more than a thousand bytes of one: a segment claiming more
  // is refused before anything is decoded.
  if (t.Compression != kNone && need / 4096 > count) throw kStripData;
  return std::make_unique<TSegmentDecoder>(reader, t.Compression, FReverseBits,
                                           FBasePosition + t.StripOffsets[index], count, need,
                                           wholeSegment && !FTiled);
}

// At most this many segments of a band keep a decoder at a time.
constexpr uint32_t kMaxDecoders = 64;

// One band of units units, converted into the next bitmap rows as it is decoded.
void TTIFFFile::ReadBand(TReader& reader, uint32_t b, uint64_t units, bool wholeSegments) {
  const uint32_t columns = std::max<uint32_t>(1, kMaxDecoders / FPlanes);
  if (FAcross <= columns) {
    ReadColumns(reader, b, units, wholeSegments, 0, FAcross,
                [this](const uint8_t* data, uint64_t n) { ConvertUnits(data, n); });
    return;
  }
  ReadBandInGroups(reader, b, units, wholeSegments, columns);
}

// Too many tiles across for a decoder each: groups of columns are read one after the
// other, each as an image of the group's width (which is what the row converters
// take), and each converted piece is copied into its columns of the band's rows.
void TTIFFFile::ReadBandInGroups(TReader& reader, uint32_t b, uint64_t units, bool wholeSegments,
                                 uint32_t columns) {
  const uint32_t width = FWidth, height = FHeight;
  const uint64_t unitBytes = FUnitBytes, bytesPerRow = FBytesPerRow;
  const size_t rowBytes = static_cast<size_t>(BytesPerRow(width, FFormat));
  const size_t start = FPixels.size();
  const uint64_t bandRows = std::min<uint64_t>(units * FUnitRows, height - start / rowBytes);
  std::vector<uint8_t> bitmap = std::move(FPixels);
  bitmap.resize(start + bandRows * rowBytes);
  auto restore = [&](size_t keep) {
    FWidth = width;
    FHeight = height;
    FUnitBytes = unitBytes;
    FBytesPerRow = bytesPerRow;
    FPixels = std::move(bitmap);
    FPixels.resize(keep);
  };
  const int bits = BitsPerPixel(FFormat);
  try {
    for (uint32_t c0 = 0; c0 < FAcross; c0 += columns) {
      const uint32_t c1 = std::min(FAcross, c0 + columns);
      const uint64_t x0 = uint64_t{c0} * FSegWidth;
      FWidth = static_cast<uint32_t>(std::min<uint64_t>(width, uint64_t{c1} * FSegWidth) - x0);
      FBytesPerRow = (uint64_t{FBitsPerSample} * FParams.SamplesPerPixel * FWidth + 7) / 8;
      FUnitBytes = UnitBytes(FWidth);
      const size_t narrowBytes = static_cast<size_t>(BytesPerRow(FWidth, FFormat));
      const size_t copied = (size_t{FWidth} * bits + 7) / 8;
      uint64_t row = 0;
      ReadColumns(reader, b, units, wholeSegments, c0, c1, [&](const uint8_t* data, uint64_t n) {
        FPixels.clear();
        FHeight = static_cast<uint32_t>(bandRows - row);
        ConvertUnits(data, n);
        for (size_t at = 0; at < FPixels.size(); at += narrowBytes, ++row)
          std::memcpy(bitmap.data() + start + row * rowBytes + x0 * bits / 8, FPixels.data() + at,
                      copied);
      });
    }
  } catch (...) {
    restore(start);  // the band's rows are incomplete
    throw;
  }
  restore(start + bandRows * rowBytes);
}

// The segments of columns c0..c1 of band b in pieces of about a megabyte of their
// width, every segment decoding its part of each piece; the pieces are assembled as
// chunky rows of that width and handed to convert.
void TTIFFFile::ReadColumns(TReader& reader, uint32_t b, uint64_t units, bool wholeSegments,
                            uint32_t c0, uint32_t c1, const TUnitSink& convert) {
  const uint32_t spp = FParams.SamplesPerPixel;
  const uint64_t segUnitBytes = SegmentUnitBytes();
  const uint32_t across = c1 - c0;
  const uint64_t step = std::clamp<uint64_t>((1u << 20) / FUnitBytes, 1, units);
  std::vector<std::unique_ptr<TSegmentDecoder>> decoders(size_t{FPlanes} * across);
  std::vector<uint8_t> segment, band;
  for (uint64_t first = 0; first < units; first += step) {
    const uint64_t n = std::min(step, units - first);
    segment.resize(n * segUnitBytes);
    const bool chunkyStrip = !FTiled && FPlanes == 1;
    if (!chunkyStrip) band.assign(n * FUnitBytes, 0);
    for (uint32_t p = 0; p < FPlanes; ++p)
      for (uint32_t c = c0; c < c1; ++c) {
        const uint32_t index = (p * FDown + b) * FAcross + c;
        // A plane of extra samples stored empty reads as zeros, as libtiff's does.
        if (p >= FColourPlanes && FParams.StripByteCounts[index] == 0) continue;
        std::unique_ptr<TSegmentDecoder>& decoder = decoders[p * across + (c - c0)];
        if (!decoder) decoder = OpenSegment(reader, index, units, wholeSegments);
        decoder->Next(segment.data(), segment.size());
        Unpredict(segment.data(), n, segUnitBytes, FPlanes > 1 ? 1 : spp);
        if (!chunkyStrip) PlaceSegment(segment.data(), n, segUnitBytes, p, c - c0, band.data());
      }
    convert(chunkyStrip ? segment.data() : band.data(), n);
  }
}

// n units of the segment of plane p and column c into their place in the chunky band.
// Samples of other than whole bytes are repacked into the band's bit stream, so the
// chunky conversion reads them as it reads chunky files.
void TTIFFFile::PlaceSegment(const uint8_t* segment, uint64_t n, uint64_t segUnitBytes, uint32_t p,
                             uint32_t c, uint8_t* band) const {
  const uint32_t spp = FParams.SamplesPerPixel;
  const uint64_t sampleBytes = FBitsPerSample / 8;
  const uint64_t x0 = uint64_t{c} * FSegWidth;
  const uint64_t end = std::min<uint64_t>(FWidth, x0 + FSegWidth);
  for (uint64_t u = 0; u < n; ++u) {
    const uint8_t* from = segment + u * segUnitBytes;
    uint8_t* to = band + u * FUnitBytes;
    if (FPlanes == 1) {
      const uint64_t at = c * segUnitBytes;
      std::memcpy(to + at, from, std::min(segUnitBytes, FUnitBytes - at));
    } else if (FBitsPerSample % 8 != 0) {
      for (uint64_t x = x0; x < end; ++x)
        PutBits(to, (x * spp + p) * FBitsPerSample, FBitsPerSample, IntegerSample(from, x - x0));
    } else if (sampleBytes == 1) {
      for (uint64_t x = x0; x < end; ++x) to[x * spp + p] = from[x - x0];
    } else {
      for (uint64_t x = x0; x < end; ++x)
        std::memcpy(to + (x * spp + p) * sampleBytes, from + (x - x0) * sampleBytes, sampleBytes);
    }
  }
}

// Horizontal differencing undone row by row, stride samples apart, samples of more
// than a byte in the file's byte order.
void TTIFFFile::Unpredict(uint8_t* data, uint64_t units, uint64_t unitBytes,
                          uint32_t stride) const {
  if (FParams.Predictor == 3) return UnpredictFloats(data, units, unitBytes, stride);
  if (FParams.Predictor != 2) return;
  const uint64_t pixels = FSegWidth;
  const uint32_t bytes = FBitsPerSample / 8;
  for (uint64_t u = 0; u < units; ++u, data += unitBytes) {
    if (bytes > 1) {
      const uint64_t n = pixels * stride;
      const uint64_t mask = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
      uint64_t sum[8] = {};
      for (uint64_t i = 0; i < n; ++i) {
        uint8_t* s = data + bytes * i;
        uint64_t v = 0;
        for (uint32_t k = 0; k < bytes; ++k)
          v |= uint64_t{s[k]} << 8 * (FBigEndian ? bytes - 1 - k : k);
        uint64_t& acc = sum[i % stride];
        acc = (i < stride ? v : acc + v) & mask;
        for (uint32_t k = 0; k < bytes; ++k)
          s[k] = static_cast<uint8_t>(acc >> 8 * (FBigEndian ? bytes - 1 - k : k));
      }
    } else if (stride == 3) {
      Deprediction3(data, static_cast<int32_t>(pixels) - 1);
    } else if (stride == 4) {
      Deprediction4(data, static_cast<int32_t>(pixels) - 1);
    } else if (stride == 1) {
      Deprediction1(data, static_cast<int32_t>(pixels) - 1);
    } else {
      for (uint64_t i = stride; i < pixels * stride; ++i)
        data[i] = static_cast<uint8_t>(data[i] + data[i - stride]);
    }
  }
}

// The floating-point predictor: each row holds the bytes of its samples as planes, most
// significant first, differenced bytewise stride apart. Undone into the file's order.
void TTIFFFile::UnpredictFloats(uint8_t* data, uint64_t units, uint64_t unitBytes,
                                uint32_t stride) const {
  const uint32_t bytes = FBitsPerSample / 8;
  const uint64_t samples = uint64_t{FSegWidth} * stride, rowBytes = samples * bytes;
  std::vector<uint8_t> planes(rowBytes);
  for (uint64_t u = 0; u < units; ++u, data += unitBytes) {
    for (uint64_t i = stride; i < rowBytes; ++i)
      data[i] = static_cast<uint8_t>(data[i] + data[i - stride]);
    std::memcpy(planes.data(), data, rowBytes);
    for (uint64_t i = 0; i < samples; ++i)
      for (uint32_t k = 0; k < bytes; ++k)
        data[bytes * i + (FBigEndian ? k : bytes - 1 - k)] = planes[k * samples + i];
  }
}

// Sample i of a row as an unsigned integer: whole bytes in the file's byte order, other
// depths from a stream of bits, the most significant first.
uint64_t TTIFFFile::IntegerSample(const uint8_t* row, size_t i) const {
  const uint32_t bits = FBitsPerSample;
  uint64_t v = 0;
  if (bits % 8 == 0) {
    const uint32_t bytes = bits / 8;
    const uint8_t* p = row + i * bytes;
    for (uint32_t k = 0; k < bytes; ++k)
      v |= uint64_t{p[k]} << 8 * (FBigEndian ? bytes - 1 - k : k);
    return v;
  }
  const uint64_t first = uint64_t{i} * bits;
  const uint32_t skip = first % 8, count = (skip + bits + 7) / 8;
  for (uint32_t k = 0; k < count; ++k) v = v << 8 | row[first / 8 + k];
  return (v >> (8 * count - skip - bits)) & ((uint64_t{1} << bits) - 1);
}

// Sample i of a row of IEEE floats: half, 24-bit (sign, 7 exponent and 16 fraction
// bits), single or double precision.
double TTIFFFile::FloatSample(const uint8_t* row, size_t i) const {
  const uint64_t v = IntegerSample(row, i);
  switch (FBitsPerSample) {
    case 32: {
      float f;
      const uint32_t bits = static_cast<uint32_t>(v);
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case 64: {
      double d;
      std::memcpy(&d, &v, 8);
      return d;
    }
    default: {
      const bool half = FBitsPerSample == 16;
      const int fractionBits = half ? 10 : 16, exponentBits = half ? 5 : 7;
      const int bias = (1 << (exponentBits - 1)) - 1;
      const uint64_t fraction = v & ((uint64_t{1} << fractionBits) - 1);
      const int exponent = static_cast<int>(v >> fractionBits) & ((1 << exponentBits) - 1);
      const double sign = v >> (fractionBits + exponentBits) & 1 ? -1 : 1;
      if (exponent == (1 << exponentBits) - 1) return fraction ? NAN : sign * INFINITY;
      if (exponent == 0) return sign * std::ldexp(double(fraction), 1 - bias - fractionBits);
      return sign * std::ldexp(double(fraction | uint64_t{1} << fractionBits),
                               exponent - bias - fractionBits);
    }
  }
}

// The samples of a row as 8-bit values: through the table, scaled from their depth, or
// floats clamped to their range.
void TTIFFFile::ReduceSamples(const uint8_t* row, std::vector<uint8_t>& out) const {
  const size_t n = size_t{FWidth} * FParams.SamplesPerPixel;
  out.resize(n);
  if (FSampleFormat == 3) {
    const double scale = 255 / (FSampleMax - FSampleMin);
    for (size_t i = 0; i < n; ++i) {
      const double v = (FloatSample(row, i) - FSampleMin) * scale;
      out[i] = std::isnan(v) ? 0 : static_cast<uint8_t>(Round(std::clamp(v, 0.0, 255.0)));
    }
  } else if (FBitsPerSample == 16) {
    const int high = FBigEndian ? 0 : 1;
    for (size_t i = 0; i < n; ++i)
      out[i] = FSampleTable[row[2 * i + high] << 8 | row[2 * i + 1 - high]];
  } else if (FBitsPerSample == 8) {
    for (size_t i = 0; i < n; ++i) out[i] = FSampleTable[row[i]];
  } else if (!FSampleTable.empty()) {
    for (size_t i = 0; i < n; ++i) out[i] = FSampleTable[IntegerSample(row, i)];
  } else {
    const uint64_t offset = FSampleFormat == 2 ? uint64_t{1} << (FBitsPerSample - 1) : 0;
    for (size_t i = 0; i < n; ++i) out[i] = ScaledSample(IntegerSample(row, i) ^ offset);
  }
}

// A row of TIFF's CIELab: L* over the unsigned range, a* and b* signed, of 8 or 16 bits.
void TTIFFFile::ConvertLabRow(const uint8_t* data, uint8_t* out) const {
  const uint32_t spp = FParams.SamplesPerPixel;
  if (FBitsPerSample == 8) {
    for (uint32_t x = 0; x < FWidth; ++x, data += spp, out += 3)
      LabToBGR(data[0] * 100.0 / 255, int8_t(data[1]), int8_t(data[2]), out);
    return;
  }
  for (size_t x = 0; x < FWidth; ++x, out += 3) {
    auto sample = [&](uint32_t c) { return IntegerSample(data, x * spp + c); };
    LabToBGR(sample(0) * 100.0 / 65535, int16_t(sample(1)) / 256.0, int16_t(sample(2)) / 256.0,
             out);
  }
}

// CIELab to sRGB: D65 white, then the sRGB primaries and transfer curve.
void TTIFFFile::LabToBGR(double l, double a, double b, uint8_t* out) {
  auto inverse = [](double f) {
    return f > 6.0 / 29 ? f * f * f : 3 * 36.0 / 841 * (f - 4.0 / 29);
  };
  const double fy = (l + 16) / 116;
  const double x = 0.95047 * inverse(fy + a / 500), y = inverse(fy),
               z = 1.08883 * inverse(fy - b / 200);
  auto encode = [](double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double v =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(Round(v * 255));
  };
  out[2] = encode(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
  out[1] = encode(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
  out[0] = encode(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
}

// units chunky units of the whole width into the next bitmap rows. Units convert on
// their own, so the colour conversions that cost more than the reading run in bands on
// every core; a copy, a byte swap or a cut to 8 bits is cheaper than handing it to other
// threads.
void TTIFFFile::ConvertUnits(const uint8_t* data, uint64_t units) {
  const size_t rowBytes = static_cast<size_t>(BytesPerRow(FWidth, FFormat));
  const uint64_t rowsDone = FPixels.size() / rowBytes;
  if (rowsDone >= FHeight) return;
  const uint64_t rowsLeft = FHeight - rowsDone;
  units = std::min(units, CeilDiv(rowsLeft, FUnitRows));
  const size_t at = FPixels.size();
  FPixels.resize(at + rowBytes * std::min(rowsLeft, units * FUnitRows));
  uint8_t* pixels = FPixels.data() + at;
  const bool heavy = FSubH * FSubV > 1 || FParams.ColorSpace == csCMYK ||
                     FParams.ColorSpace == csCIELAB || FParams.ColorSpace == csYCBCR;
  const int64_t band = heavy ? BandFor(static_cast<int64_t>(16 * FUnitBytes))
                             : std::max<int64_t>(static_cast<int64_t>(units), 1);
  // Taken on this thread: the profile belongs to the load running here.
  const TCMYKToSRGB* profile =
      FParams.ColorSpace == csCMYK && FParams.SamplesPerPixel == 4 && FBitsPerSample == 8
          ? LoadingCMYKProfile()
          : nullptr;
  ParallelBands(static_cast<int64_t>(units), band, [&](int64_t begin, int64_t end) {
    std::vector<uint8_t> scratch;
    TAlphaBuffers alphaBuffers;
    for (int64_t u = begin; u < end; ++u) {
      const uint8_t* from = data + u * FUnitBytes;
      uint8_t* to = pixels + u * FUnitRows * rowBytes;
      if (FAlphaSample) {
        ConvertAlphaRow(from, to, alphaBuffers);
      } else if (profile) {
        profile->Convert(from, to, static_cast<int>(FWidth), false);
      } else if (FSubH * FSubV == 1) {
        ConvertRow(from, to, scratch);
      } else {
        const uint64_t rows = std::min<uint64_t>(FUnitRows, rowsLeft - u * FUnitRows);
        ConvertBlocks(from, to, rowBytes, static_cast<uint32_t>(rows));
      }
    }
  });
}

// TIFF's YCbCr: with the default coefficients and reference black and white as the
// fixed formula; otherwise through the file's values as libtiff applies them.
void TTIFFFile::YCbCrToBGR(int y, int cb, int cr, uint8_t* to) const {
  auto clamp = [](double v) {
    return static_cast<uint8_t>(TrimInt(0, 255, static_cast<int32_t>(Round(v))));
  };
  if (!FCustomYCbCr) {
    to[2] = clamp(y + 1.402 * (cr - 128));
    to[1] = clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
    to[0] = clamp(y + 1.772 * (cb - 128));
    return;
  }
  const std::array<double, 9>& k = FYCbCr;
  auto scaled = [](double code, double black, double white, double range) {
    return (code - black) * range / (white != black ? white - black : 1);
  };
  const double luma = scaled(y, k[3], k[4], 255);
  const double blue = scaled(cb, k[5], k[6], 127), red = scaled(cr, k[7], k[8], 127);
  const double r = luma + red * (2 - 2 * k[0]), b = luma + blue * (2 - 2 * k[2]);
  to[2] = clamp(r);
  to[1] = clamp((luma - k[2] * b - k[0] * r) / k[1]);
  to[0] = clamp(b);
}

// One row of subsampled YCbCr blocks into rows bitmap rows rowBytes apart.
void TTIFFFile::ConvertBlocks(const uint8_t* data, uint8_t* out, size_t rowBytes,
                              uint32_t rows) const {
  const uint32_t h = FSubH, v = FSubV, blockBytes = h * v + 2;
  for (uint32_t block = 0; block * h < FWidth; ++block, data += blockBytes) {
    const uint8_t cb = data[h * v], cr = data[h * v + 1];
    for (uint32_t j = 0; j < v && j < rows; ++j)
      for (uint32_t i = 0; i < h && block * h + i < FWidth; ++i)
        YCbCrToBGR(data[j * h + i], cb, cr, out + j * rowBytes + 3 * (block * h + i));
  }
}

// One stored row into a bitmap row: the samples brought to 8 bits where they are not,
// then the colour space converted; scratch holds the reduced samples.
void TTIFFFile::ConvertRow(const uint8_t* data, uint8_t* out, std::vector<uint8_t>& scratch) const {
  const TTiffParams& t = FParams;
  const uint32_t w = FWidth, spp = t.SamplesPerPixel;
  if (!FColorTable.empty()) {  // palette indices beyond 8 bits
    const size_t colours = FColorTable.size() / 3;
    for (uint32_t x = 0; x < w; ++x, out += 3)
      std::memcpy(out, &FColorTable[3 * std::min<size_t>(IntegerSample(data, x), colours - 1)], 3);
    return;
  }
  if (t.ColorSpace == csCIELAB) return ConvertLabRow(data, out);
  if (FReduceSamples) {
    ReduceSamples(data, scratch);
    data = scratch.data();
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
      for (uint32_t x = 0; x < w; ++x, data += spp, out += 4) {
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
    case csYCBCR:
      for (uint32_t x = 0; x < w; ++x, data += 3, out += 3)
        YCbCrToBGR(data[0], data[1], data[2], out);
      break;
    case cs8Bit:
      if (spp == 1) {
        std::memcpy(out, data, w);
      } else {
        for (uint32_t x = 0; x < w; ++x) out[x] = data[x * spp];
      }
      break;
    case cs4Bit:
      if (FBitsPerSample == 2) {  // two-bit indices widened to nibbles
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t index = (data[x / 4] >> (6 - 2 * (x % 4))) & 3;
          out[x / 2] = static_cast<uint8_t>(x % 2 ? out[x / 2] | index : index << 4);
        }
        break;
      }
      std::memcpy(out, data, FBytesPerRow);
      break;
    case cs1Bit:
      std::memcpy(out, data, FBytesPerRow);
      break;
    default:
      break;
  }
}

// A row with an alpha sample: its colour converted as without alpha, then the alpha as
// the fourth byte. Associated colours are divided by alpha, also when alpha is not
// kept, so that they show as ImageMagick shows them rather than darkened.
void TTIFFFile::ConvertAlphaRow(const uint8_t* data, uint8_t* out, TAlphaBuffers& buffers) const {
  const uint32_t w = FWidth, spp = FParams.SamplesPerPixel;
  const bool grey = FParams.ColorSpace == cs8Bit, whiteIsZero = FParams.Photometric == 0;
  const bool wide = DividesWideSamples();
  if (wide) {
    DivideWideSamples(data, buffers.straight);
    data = buffers.straight.data();
  }
  const uint32_t colourBytes = grey ? 1 : 3;
  buffers.colour.resize(size_t{w} * colourBytes);
  ConvertRow(data, buffers.colour.data(), buffers.samples);
  if (FReduceSamples) {
    ReduceSamples(data, buffers.samples);
    data = buffers.samples.data();
  }
  const bool divide = FAssociatedAlpha && !wide;
  for (uint32_t x = 0; x < w; ++x) {
    const uint8_t alpha = data[size_t{x} * spp + FAlphaSample];
    const uint8_t* c = &buffers.colour[size_t{x} * colourBytes];
    uint8_t bgr[3];
    for (int k = 0; k < 3; ++k) {
      const uint8_t level = grey ? (whiteIsZero ? 255 - c[0] : c[0]) : c[k];
      bgr[k] = divide ? StraightLevel(level, alpha) : level;
    }
    if (FKeepAlpha) {
      std::memcpy(out + 4 * size_t{x}, bgr, 3);
      out[4 * size_t{x} + 3] = alpha;
    } else if (grey) {
      out[x] = whiteIsZero ? 255 - bgr[0] : bgr[0];
    } else {
      std::memcpy(out + 3 * size_t{x}, bgr, 3);
    }
  }
}

// Associated 16-bit grey and RGB are divided before they are cut to 8 bits: nearly
// transparent pixels keep their colour, as ImageMagick shows it.
bool TTIFFFile::DividesWideSamples() const {
  const TColorSpace space = FParams.ColorSpace;
  return FAssociatedAlpha && FBitsPerSample == 16 && FSampleFormat == 1 &&
         (space == cs8Bit || space == csRGB);
}

// A copy of the row of 16-bit samples with the colours divided by alpha, rounded and
// limited to 65535; a transparent pixel becomes black.
void TTIFFFile::DivideWideSamples(const uint8_t* data, std::vector<uint8_t>& out) const {
  const uint32_t spp = FParams.SamplesPerPixel;
  out.assign(data, data + FBytesPerRow);
  const int high = FBigEndian ? 0 : 1;
  auto get = [&](size_t i) { return uint32_t{out[2 * i + high]} << 8 | out[2 * i + 1 - high]; };
  for (size_t x = 0; x < FWidth; ++x) {
    const uint32_t alpha = get(x * spp + FAlphaSample);
    for (size_t i = x * spp; i < x * spp + FAlphaSample; ++i) {
      const uint32_t v =
          alpha == 0 ? 0 : std::min<uint32_t>((get(i) * 65535 + alpha / 2) / alpha, 65535);
      out[2 * i + high] = static_cast<uint8_t>(v >> 8);
      out[2 * i + 1 - high] = static_cast<uint8_t>(v);
    }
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
