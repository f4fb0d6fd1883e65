// The image data chunk: row filters, Adam7 interlacing, the mapping of PNG colour types
// and bit depths onto bitmap formats, and the encoder's choice of filter.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <trel/core/trel_alpha.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_deflate_internal.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_png_internal.h>
#include <trel/platform/buffers.h>
#include <trel/platform/threads.h>

namespace trel {

using namespace png_internal;

namespace {

// Adam7: row start, column start, row step, column step.
struct TPass {
  int32_t RowStart, ColumnStart, RowStep, ColumnStep;
};
constexpr TPass kPasses[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                              {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

// Largest ratio of inflated to deflated size that deflate can reach, with a margin.
constexpr int64_t kMaxInflateRatio = 1040;

// The nearest of a, b, c to a + b - c, ties preferring a, then b; without branches.
inline uint8_t PaethPredictor(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  int bc = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : bc);
}

// Average and Paeth past the first pixel, with the pixel size known to the compiler so
// that the left and upper-left bytes stay in registers.
template <int N>
void UnfilterAverage(uint8_t* row, int64_t rowWidth, const uint8_t* previous) {
  for (int64_t i = N; i < rowWidth; ++i)
    row[i] = static_cast<uint8_t>(row[i] + (row[i - N] + previous[i]) / 2);
}

template <int N>
void UnfilterPaeth(uint8_t* row, int64_t rowWidth, const uint8_t* previous) {
  for (int64_t i = N; i < rowWidth; ++i)
    row[i] =
        static_cast<uint8_t>(row[i] + PaethPredictor(row[i - N], previous[i], previous[i - N]));
}

using TUnfilter = void (*)(uint8_t*, int64_t, const uint8_t*);

// The specialised loop for a pixel size of 1, 2, 3, 4, 6 or 8 bytes, else null.
TUnfilter AverageLoop(int32_t offset) {
  switch (offset) {
    case 1:
      return UnfilterAverage<1>;
    case 2:
      return UnfilterAverage<2>;
    case 3:
      return UnfilterAverage<3>;
    case 4:
      return UnfilterAverage<4>;
    case 6:
      return UnfilterAverage<6>;
    case 8:
      return UnfilterAverage<8>;
    default:
      return nullptr;
  }
}

TUnfilter PaethLoop(int32_t offset) {
  switch (offset) {
    case 1:
      return UnfilterPaeth<1>;
    case 2:
      return UnfilterPaeth<2>;
    case 3:
      return UnfilterPaeth<3>;
    case 4:
      return UnfilterPaeth<4>;
    case 6:
      return UnfilterPaeth<6>;
    case 8:
      return UnfilterPaeth<8>;
    default:
      return nullptr;
  }
}

// Sample i of a row of packed samples of depth 1, 2, 4 or 8 bits.
inline uint32_t PackedSample(const uint8_t* row, int64_t i, int depth) {
  switch (depth) {
    case 1:
      return (row[i >> 3] >> (7 - (i & 7))) & 1u;
    case 2:
      return (row[i >> 2] >> (6 - 2 * (i & 3))) & 3u;
    case 4:
      return (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15u;
    default:
      return row[i];
  }
}

// Largest palette index in count samples.
uint32_t MaxSample(const uint8_t* row, int64_t count, int depth) {
  uint32_t result = 0;
  if (depth == 8) {
    for (int64_t i = 0; i < count; ++i) result = std::max<uint32_t>(result, row[i]);
    return result;
  }
  for (int64_t i = 0; i < count; ++i) result = std::max(result, PackedSample(row, i, depth));
  return result;
}

inline void PutNibble(uint8_t* out, int64_t x, uint32_t v) {
  uint8_t& b = out[x >> 1];
  b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
}

// Decodes pixels of any colour type into B, G, R, A: the colour through the gamma table,
// the alpha from the alpha samples, the palette's tRNS entries or the tRNS colour key.
class TAlphaDecoder {
 public:
  TAlphaDecoder(TChunkIHDR& header, TChunkList& chunks, const uint8_t* table)
      : FDepth(header.GetValue(0)), FColorType(header.GetValue(1)), FTable(table) {
    const TChunkTRNS* trns = chunks.Find<TChunkTRNS>();
    const uint8_t* t = trns ? trns->Data().Memory() : nullptr;
    const int64_t size = trns ? trns->GetSize() : 0;
    if (FColorType == 3) {
      if (auto* plte = chunks.Find<TChunkPLTE>()) {
        std::vector<TPaletteEntry> entries = PaletteEntries(*plte, table);
        for (size_t k = 0; k < entries.size() && k < 256; ++k)
          FPalette[k] = {entries[k].peBlue, entries[k].peGreen, entries[k].peRed};
      }
      for (int64_t k = 0; k < size && k < 256; ++k) FPaletteAlpha[k] = t[k];
    } else if (FColorType == 0 && size >= 2) {
      FHasKey = true;
      FKey[0] = static_cast<uint32_t>(t[0] << 8 | t[1]);
    } else if (FColorType == 2 && size >= 6) {
      FHasKey = true;
      for (int k = 0; k < 3; ++k) FKey[k] = static_cast<uint32_t>(t[2 * k] << 8 | t[2 * k + 1]);
    } else if (FColorType == 2 && size >= 3) {
      // Three bytes: the 8-bit red, green and blue of an older writer.
      FHasKey = true;
      for (int k = 0; k < 3; ++k) FKey[k] = t[k];
    }
  }

  // Pixel i of an unfiltered row into out[0..3].
  void Pixel(const uint8_t* row, int64_t i, uint8_t* out) const {
    const int wide = FDepth == 16 ? 2 : 1;
    switch (FColorType) {
      case 0: {
        uint32_t s = Sample(row, i);
        uint32_t level = FDepth == 16 ? row[2 * i] : s * 255 / ((1u << FDepth) - 1);
        out[0] = out[1] = out[2] = FTable[level];
        out[3] = FHasKey && s == FKey[0] ? 0 : 255;
        break;
      }
      case 3: {
        uint32_t index = FDepth == 8 ? row[i] : PackedSample(row, i, FDepth);
        std::memcpy(out, FPalette[index].data(), 3);
        out[3] = FPaletteAlpha[index];
        break;
      }
      case 4: {
        const uint8_t* p = row + i * 2 * wide;
        out[0] = out[1] = out[2] = FTable[p[0]];
        out[3] = p[wide];
        break;
      }
      case 2: {
        const uint8_t* p = row + i * 3 * wide;
        bool keyed = FHasKey;
        for (int k = 0; k < 3; ++k) {
          out[2 - k] = FTable[p[k * wide]];
          uint32_t s = wide == 2 ? uint32_t{p[2 * k]} << 8 | p[2 * k + 1] : p[k];
          keyed = keyed && s == FKey[k];
        }
        out[3] = keyed ? 0 : 255;
        break;
      }
      default: {  // 6
        const uint8_t* p = row + i * 4 * wide;
        for (int k = 0; k < 3; ++k) out[2 - k] = FTable[p[k * wide]];
        out[3] = p[3 * wide];
      }
    }
  }

 private:
  uint32_t Sample(const uint8_t* row, int64_t i) const {
    if (FDepth == 16) return uint32_t{row[2 * i]} << 8 | row[2 * i + 1];
    return FDepth == 8 ? row[i] : PackedSample(row, i, FDepth);
  }

  const int FDepth, FColorType;
  const uint8_t* const FTable;
  // Indices past the palette show black, as in the palette bitmap; past tRNS, opaque.
  std::array<std::array<uint8_t, 3>, 256> FPalette{};
  std::array<uint8_t, 256> FPaletteAlpha = FilledWith(255);
  bool FHasKey = false;
  uint32_t FKey[3] = {};

  static std::array<uint8_t, 256> FilledWith(uint8_t value) {
    std::array<uint8_t, 256> result;
    result.fill(value);
    return result;
  }
};

// Bytes of one sample (1 or 2) and samples per pixel of a colour type.
int SamplesPerPixel(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// Number of equal-byte windows of five: positions k >= 4 where bytes k-4..k agree.
// Each window is tested on its own (no run counter carried from byte to byte), so the
// compiler can vectorise the loop.
int64_t FilterScore(const uint8_t* row, int64_t rowWidth) {
  int64_t score = 0;
  for (int64_t k = 4; k < rowWidth; ++k)
    score += (row[k] == row[k - 1]) & (row[k - 1] == row[k - 2]) & (row[k - 2] == row[k - 3]) &
             (row[k - 3] == row[k - 4]);
  return score;
}

// Whether the image loads with its alpha: when the switch asks for it and the image has
// alpha samples or a tRNS chunk.
bool LoadsAlpha(TChunkIHDR& header, TChunkList& chunks) {
  if (!LoadAlphaChannel) return false;
  const int colorType = header.GetValue(1);
  return colorType == 4 || colorType == 6 || chunks.Find<TChunkTRNS>() != nullptr;
}

}  // namespace

// ---- geometry of the rows

int64_t TChunkIDAT::GetBufferWidth() const {
  TChunkIHDR* header = GetIHDR();
  return GetBufferWidth(header ? header->GetWidth() : 0);
}

int64_t TChunkIDAT::GetBufferWidth(int64_t width) const {
  TChunkIHDR* header = GetIHDR();
  int64_t d = header ? header->GetValue(0) : 0;
  switch (header ? header->GetValue(1) : 0xFF) {
    case 0:
    case 3:
      return (d * width + 7) / 8;
    case 2:
      return d * width * 3 / 8;
    case 4:
      return d * width * 2 / 8;
    case 6:
      return d * width * 4 / 8;
    default:
      RaisePNGError(PNG_ERROR_INVALID_COLOR_TYPE);
  }
}

int32_t TChunkIDAT::GetOffset() const {
  TChunkIHDR* header = GetIHDR();
  int32_t d = header ? header->GetValue(0) : 0;
  switch (header ? header->GetValue(1) : 0xFF) {
    case 0:
    case 3:
      // A 16-bit grey sample is two bytes, and Sub, Average and Paeth look that far back.
      return d == 16 ? 2 : 1;
    case 2:
      return 3 * d / 8;
    case 4:
      return 2 * d / 8;
    case 6:
      return 4 * d / 8;
    default:
      RaisePNGError(PNG_ERROR_INVALID_COLOR_TYPE);
  }
}

// Validates the header before anything is allocated for it.
void TChunkIDAT::CheckHeader() const {
  TChunkIHDR* header = GetIHDR();
  if (!header || header->GetSize() != 13) RaisePNGError(PNG_ERROR_INVALID_IHDR);
  uint32_t width = header->GetWidth(), height = header->GetHeight();
  if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) RaisePNGError(PNG_ERROR_INVALID_IHDR);
  int depth = header->GetValue(0);
  bool depthValid = false;
  switch (header->GetValue(1)) {
    case 0:
      depthValid = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:
      depthValid = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      depthValid = depth == 8 || depth == 16;
      break;
    default:
      RaisePNGError(PNG_ERROR_INVALID_COLOR_TYPE);
  }
  if (!depthValid) RaisePNGError(PNG_ERROR_INVALID_BIT_DEPTH);
  if (header->GetValue(3) != 0) RaisePNGError(PNG_ERROR_INVALID_FILTER_TYPE);
  if (header->GetValue(4) > 1) RaisePNGError(PNG_ERROR_INVALID_INTERLACE);
  try {
    CheckBitmapPixels(width, height);
  } catch (const EInvalidGraphic& e) {
    RaisePNGError(e.Message());
  }
}

// ---- decoding

void TChunkIDAT::SetupPixelFormat() {
  TChunkIHDR& header = *GetIHDR();
  int depth = header.GetValue(0), colorType = header.GetValue(1);
  TPNGImage& image = GetBitmap();
  TPixelFormat format = pf24bit;
  HPALETTE palette;
  if (LoadsAlpha(header, Owner())) {
    format = pf32bit;
  } else if (colorType == 0 || colorType == 3 || colorType == 4) {
    format = depth == 1 ? pf1bit : depth <= 4 ? pf4bit : pf8bit;
    if (colorType == 3) {
      auto* plte = Owner().Find<TChunkPLTE>();
      if (!plte) RaisePNGError(PNG_ERROR_NO_PALETTE);
      palette = plte->GetPalette();
    } else {
      TChunkGAMA* gama = GetGAMA();
      const uint8_t* table = gama ? gama->DecodeTable().data() : IdentityTable();
      int n = depth == 16 ? 256 : 1 << depth;
      std::vector<TPaletteEntry> entries(n);
      for (int k = 0; k < n; ++k) {
        uint8_t v = table[Round(255.0 * k / (n - 1))];
        entries[k] = {v, v, v, PC_NOCOLLAPSE};
      }
      palette = MakeDecodedPalette(std::move(entries), depth);
    }
  }
  image.SetPixelFormat(format);
  image.SetPalette(palette);
}

void TChunkIDAT::FilterRow(uint8_t filter, uint8_t* row, int64_t rowWidth, int32_t offset,
                           const uint8_t* previous) {
  offset = std::max(offset, 1);
  int64_t first = std::min<int64_t>(offset, rowWidth);
  switch (filter) {
    case 0:
      break;
    case 1:
      for (int64_t i = offset; i < rowWidth; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - offset]);
      break;
    case 2:
      for (int64_t i = 0; i < rowWidth; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      break;
    case 3:
      for (int64_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i] / 2);
      if (TUnfilter loop = AverageLoop(offset)) {
        loop(row, rowWidth, previous);
      } else {
        for (int64_t i = offset; i < rowWidth; ++i)
          row[i] = static_cast<uint8_t>(row[i] + (row[i - offset] + previous[i]) / 2);
      }
      break;
    case 4:
      for (int64_t i = 0; i < first; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      if (TUnfilter loop = PaethLoop(offset)) {
        loop(row, rowWidth, previous);
      } else {
        for (int64_t i = offset; i < rowWidth; ++i)
          row[i] = static_cast<uint8_t>(
              row[i] + PaethPredictor(row[i - offset], previous[i], previous[i - offset]));
      }
      break;
    default:
      RaisePNGError(PNG_ERROR_INVALID_FILTER_TYPE);
  }
}

void TChunkIDAT::DecodeNonInterlacedRow(uint8_t* out, const uint8_t* row, const uint8_t* table,
                                        int64_t rowWidth) const {
  TChunkIHDR& header = *GetIHDR();
  int depth = header.GetValue(0), colorType = header.GetValue(1);
  int64_t width = header.GetWidth();
  int step = SamplesPerPixel(colorType) * (depth == 16 ? 2 : 1);  // bytes per pixel
  switch (colorType) {
    case 0:
    case 3:
      if (depth == 2) {
        for (int64_t o = 0; o < (width + 1) / 2; ++o) {
          uint32_t v0 = PackedSample(row, 2 * o, 2);
          uint32_t v1 = 2 * o + 1 < width ? PackedSample(row, 2 * o + 1, 2) : 0;
          out[o] = static_cast<uint8_t>((5 * v0) << 4 | (5 * v1));
        }
      } else if (depth == 16) {
        for (int64_t x = 0; x < width; ++x) out[x] = row[2 * x];
      } else {
        std::memcpy(out, row, static_cast<size_t>(rowWidth));
      }
      break;
    case 4:
      for (int64_t x = 0; x < width; ++x) out[x] = row[x * step];
      break;
    default: {  // 2 and 6: red, green, blue (high bytes), alpha dropped
      int sample = depth == 16 ? 2 : 1;
      if (step == 3 && table == IdentityTable()) {
        // In pieces, so that a piece's byte count fits the swap's 32-bit count.
        constexpr int64_t kPiece = 1 << 20;
        for (int64_t x = 0; x < width; x += kPiece)
          SwapRedBlue(row + 3 * x, out + 3 * x, static_cast<uint32_t>(std::min(kPiece, width - x)));
        break;
      }
      for (int64_t x = 0; x < width; ++x, out += 3, row += step) {
        out[0] = table[row[2 * sample]];
        out[1] = table[row[sample]];
        out[2] = table[row[0]];
      }
    }
  }
}

void TChunkIDAT::DecodeInterlacedRow(uint8_t* out, const uint8_t* row, const uint8_t* table,
                                     int32_t, int64_t, int32_t columnStep,
                                     int32_t columnStart) const {
  TChunkIHDR& header = *GetIHDR();
  int depth = header.GetValue(0), colorType = header.GetValue(1);
  int64_t width = header.GetWidth();
  int64_t count = (width + columnStep - columnStart - 1) / columnStep;
  int step = SamplesPerPixel(colorType) * (depth == 16 ? 2 : 1);
  int sample = depth == 16 ? 2 : 1;
  int64_t x = columnStart;
  for (int64_t i = 0; i < count; ++i, x += columnStep) {
    if (colorType == 0 || colorType == 3) {
      switch (depth) {
        case 1: {
          uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
          out[x >> 3] = PackedSample(row, i, 1) ? (out[x >> 3] | mask) : (out[x >> 3] & ~mask);
          break;
        }
        case 2:
          PutNibble(out, x, 5 * PackedSample(row, i, 2));
          break;
        case 4:
          PutNibble(out, x, PackedSample(row, i, 4));
          break;
        default:
          out[x] = row[i * sample];
      }
    } else if (colorType == 4) {
      out[x] = row[i * step];
    } else {
      const uint8_t* p = row + i * step;
      out[3 * x] = table[p[2 * sample]];
      out[3 * x + 1] = table[p[sample]];
      out[3 * x + 2] = table[p[0]];
    }
  }
}

namespace {

// Reads the filter byte and the row; the data may not end before the header's rows do.
void ReadRow(TZDecompressionStream& zstream, uint8_t* buffer, int64_t count) {
  if (zstream.Read(buffer, count) != count) RaisePNGError(PNG_ERROR_DATA_TOO_SHORT);
}

}  // namespace

void TChunkIDAT::DecodeImage(TZDecompressionStream& zstream) {
  TChunkIHDR& header = *GetIHDR();
  TPNGImage& image = GetBitmap();
  int32_t width = static_cast<int32_t>(header.GetWidth());
  int32_t height = static_cast<int32_t>(header.GetHeight());
  int depth = header.GetValue(0), colorType = header.GetValue(1);
  TChunkGAMA* gama = GetGAMA();
  const uint8_t* table = gama ? gama->DecodeTable().data() : IdentityTable();
  int32_t offset = GetOffset();
  int64_t fullWidth = GetBufferWidth(width);
  std::vector<uint8_t> current(static_cast<size_t>(fullWidth + 1));
  std::vector<uint8_t> previous(static_cast<size_t>(fullWidth + 1));
  uint32_t maxIndex = 0;
  const bool withAlpha = image.PixelFormat() == pf32bit;
  const TAlphaDecoder alpha(header, Owner(), table);
  auto decodeRow = [&](int64_t rowWidth, int64_t samples) {
    ReadRow(zstream, current.data(), rowWidth + 1);
    FilterRow(current[0], current.data() + 1, rowWidth, offset, previous.data() + 1);
    if (colorType == 3)
      maxIndex = std::max(maxIndex, MaxSample(current.data() + 1, samples, depth));
  };
  // Indices past the end of the palette show black, as other readers show them; this
  // holds for the rows decoded before an error too.
  auto padPalette = [&] {
    if (colorType != 3 || withAlpha) return;
    std::vector<TPaletteEntry> entries =
        PaletteEntries(*Owner().Find<TChunkPLTE>(), gama ? gama->DecodeTable().data() : nullptr);
    if (maxIndex < entries.size()) return;
    entries.resize(maxIndex + 1);
    image.SetPalette(MakeDecodedPalette(std::move(entries), depth));
  };
  try {
    if (header.GetValue(4) == 1) {
      for (int32_t pass = 0; pass < 7; ++pass) {
        const TPass& p = kPasses[pass];
        int64_t passWidth = (int64_t{width} + p.ColumnStep - p.ColumnStart - 1) / p.ColumnStep;
        if (passWidth > 0 && p.RowStart < height) {
          int64_t rowWidth = GetBufferWidth(passWidth);
          std::fill(previous.begin(), previous.end(), 0);
          for (int32_t y = p.RowStart; y < height; y += p.RowStep) {
            decodeRow(rowWidth, passWidth);
            if (withAlpha) {
              uint8_t* out = image.ScanLine(y) + 4 * p.ColumnStart;
              for (int64_t i = 0; i < passWidth; ++i, out += 4 * p.ColumnStep)
                alpha.Pixel(current.data() + 1, i, out);
            } else {
              DecodeInterlacedRow(image.ScanLine(y), current.data() + 1, table, pass, rowWidth,
                                  p.ColumnStep, p.ColumnStart);
            }
            std::swap(current, previous);
          }
        }
        image.Progress(static_cast<uint8_t>(Round(100.0 * pass / 6)), Rect(0, 0, width, height));
      }
    } else {
      for (int32_t y = 0; y < height; ++y) {
        decodeRow(fullWidth, width);
        if (withAlpha) {
          uint8_t* out = image.ScanLine(y);
          for (int64_t x = 0; x < width; ++x) alpha.Pixel(current.data() + 1, x, out + 4 * x);
        } else {
          DecodeNonInterlacedRow(image.ScanLine(y), current.data() + 1, table, fullWidth);
        }
        std::swap(current, previous);
        if (image.OnProgress)
          image.Progress(static_cast<uint8_t>(Round(100.0 * y / height)), Rect(0, y - 1, width, y));
      }
    }
  } catch (...) {
    padPalette();
    throw;
  }
  padPalette();
}

void TChunkIDAT::DoAction() {
  CheckHeader();
  TChunkIHDR& header = *GetIHDR();
  int32_t width = static_cast<int32_t>(header.GetWidth());
  int32_t height = static_cast<int32_t>(header.GetHeight());
  if (header.GetValue(4) == 1) {
    int64_t needed = 0;
    for (const TPass& p : kPasses) {
      int64_t passWidth = (int64_t{width} + p.ColumnStep - p.ColumnStart - 1) / p.ColumnStep;
      int64_t passRows = (int64_t{height} + p.RowStep - p.RowStart - 1) / p.RowStep;
      if (passWidth > 0 && passRows > 0) needed += passRows * (GetBufferWidth(passWidth) + 1);
    }
    if (needed > GetSize() * kMaxInflateRatio + 1024) RaisePNGError(PNG_ERROR_DATA_TOO_SHORT);
  } else if (width > 0 &&
             int64_t{height} * (GetBufferWidth(width) + 1) > GetSize() * kMaxInflateRatio + 1024) {
    // No deflate stream of this size can hold the rows: refuse before allocating them.
    RaisePNGError(PNG_ERROR_DATA_TOO_SHORT);
  }
  SetupPixelFormat();
  TPNGImage& image = GetBitmap();
  image.Adopt(
      width, height, image.PixelFormat(), image.Palette(),
      ZeroImageBuffer(static_cast<size_t>(BytesPerRow(width, image.PixelFormat()) * height)));
  if (image.PixelFormat() == pf32bit) image.SetAlphaFormat(afDefined);
  if (width == 0 || height == 0) return;
  Data().SetPosition(0);
  TZDecompressionStream zstream(Data());
  DecodeImage(zstream);
}

// ---- encoding

TEncodeFilter TChunkIDAT::EncodeFilterRow(const uint8_t* row, std::array<uint8_t*, 5>& buffers,
                                          int32_t offset, int64_t rowWidth, TEncodeFilterSet set) {
  offset = std::max(offset, 1);
  const uint8_t* prev = buffers[efNone];
  if (set.Contains(efSub)) {
    uint8_t* out = buffers[efSub];
    for (int64_t i = 0; i < rowWidth; ++i)
      out[i] = static_cast<uint8_t>(row[i] - (i >= offset ? row[i - offset] : 0));
  }
  if (set.Contains(efUp)) {
    uint8_t* out = buffers[efUp];
    for (int64_t i = 0; i < rowWidth; ++i) out[i] = static_cast<uint8_t>(row[i] - prev[i]);
  }
  if (set.Contains(efAverage)) {
    uint8_t* out = buffers[efAverage];
    for (int64_t i = 0; i < rowWidth; ++i)
      out[i] = static_cast<uint8_t>(row[i] - ((i >= offset ? row[i - offset] : 0) + prev[i]) / 2);
  }
  if (set.Contains(efPaeth)) {
    uint8_t* out = buffers[efPaeth];
    for (int64_t i = 0; i < rowWidth; ++i) {
      int a = i >= offset ? row[i - offset] : 0, c = i >= offset ? prev[i - offset] : 0;
      out[i] = static_cast<uint8_t>(row[i] - PaethPredictor(a, prev[i], c));
    }
  }
  if (rowWidth > 0) std::memcpy(buffers[efNone], row, static_cast<size_t>(rowWidth));
  if (set == TEncodeFilterSet{efNone}) return efNone;
  TEncodeFilter best = efNone;
  int64_t bestScore = 0;
  for (TEncodeFilter f : {efNone, efSub, efUp, efAverage, efPaeth}) {
    if (!set.Contains(f)) continue;
    int64_t score = FilterScore(buffers[f], rowWidth);
    if (score > bestScore) {
      best = f;
      bestScore = score;
    }
  }
  return best;
}

namespace {

// The rows of a bitmap as PNG stores them: red, green, blue with the gamma table applied,
// or the packed indices as they are.
class TRawRows {
 public:
  TRawRows(const TPNGImage& image, int bits, int64_t rowWidth, const uint8_t* encode)
      : FImage(image), FBits(bits), FRowWidth(rowWidth), FEncode(encode) {}

  void Get(int32_t y, uint8_t* row) const {
    const uint8_t* in = FImage.ScanLine(y);
    if (FBits == 24) {
      for (int64_t x = 0; x < FRowWidth; x += 3) {
        row[x] = FEncode[in[x + 2]];
        row[x + 1] = FEncode[in[x + 1]];
        row[x + 2] = FEncode[in[x]];
      }
    } else if (FBits == 32) {
      for (int64_t x = 0; x < FRowWidth; x += 4) {
        row[x] = FEncode[in[x + 2]];
        row[x + 1] = FEncode[in[x + 1]];
        row[x + 2] = FEncode[in[x]];
        row[x + 3] = in[x + 3];
      }
    } else if (FRowWidth > 0) {
      std::memcpy(row, in, static_cast<size_t>(FRowWidth));
    }
  }

 private:
  const TPNGImage& FImage;
  const int FBits;
  const int64_t FRowWidth;
  const uint8_t* const FEncode;
};

// The filter buffers of one band: each keeps one byte in front of the row for the filter
// type; the None buffer holds the raw row above the next one.
struct TFilterBuffers {
  TFilterBuffers(TEncodeFilterSet set, int64_t rowWidth) : Row(static_cast<size_t>(rowWidth)) {
    for (TEncodeFilter f : {efNone, efSub, efUp, efAverage, efPaeth}) {
      if (f != efNone && !set.Contains(f)) continue;
      Storage[f].assign(static_cast<size_t>(rowWidth + 1), 0);
      Pointers[f] = Storage[f].data() + 1;
    }
  }
  std::vector<uint8_t> Row;
  std::array<std::vector<uint8_t>, 5> Storage;
  std::array<uint8_t*, 5> Pointers{};
};

// Rows filtered at a time before they go to deflate: at least this much, and a round of
// every thread's deflate pieces where that is more.
constexpr int64_t kMinFilteredBytes = int64_t{1} << 20;

// Writes compressed image data as IDAT chunks of a fixed size (the last one shorter).
class TIDATChunkWriter {
 public:
  explicit TIDATChunkWriter(TStream& stream) : FStream(stream) { FData.reserve(kChunkBytes); }

  void Add(const uint8_t* data, size_t size) {
    while (size > 0) {
      const size_t n = std::min(size, kChunkBytes - FData.size());
      FData.insert(FData.end(), data, data + n);
      data += n;
      size -= n;
      if (FData.size() == kChunkBytes) WriteChunk();
    }
  }
  void Finish() {
    if (!FData.empty()) WriteChunk();
  }

 private:
  static constexpr size_t kChunkBytes = kZStreamBufferSize;
  void WriteChunk() {
    WriteChunkBytes(FStream, "IDAT", FData.data(), FData.size());
    FData.clear();
  }
  TStream& FStream;
  std::vector<uint8_t> FData;
};

}  // namespace

void TChunkIDAT::EncodeRows(const std::function<void(const uint8_t*, size_t)>& sink) {
  TPNGImage& image = GetBitmap();
  image.SetInterlaced(false);
  // PNG stores straight alpha.
  UnpremultiplyAlpha(image);
  int bits = HasAlpha(image) ? 32 : BitsPerPixel(image.PixelFormat());
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    image.SetPixelFormat(pf24bit);
  bits = HasAlpha(image) ? 32 : BitsPerPixel(image.PixelFormat());
  const int64_t width = image.Width(), height = image.Height();
  const int32_t offset = bits >= 24 ? bits / 8 : 1;
  const int64_t rowWidth = bits >= 24 ? offset * width : (bits * width + 7) / 8;
  TChunkGAMA* gama = GetGAMA();
  const TRawRows raw(image, bits, rowWidth, gama ? gama->EncodeTable().data() : IdentityTable());
  const TEncodeFilterSet set = image.Filter();
  // A row's filter depends on the row and the one above only, so bands of rows are
  // filtered on their own, each starting from the raw row above it.
  const int64_t stored = rowWidth + 1;
  const int64_t band = BandFor(8 * stored);
  const int64_t filteredBytes =
      std::max(kMinFilteredBytes, static_cast<int64_t>(TParallelZlibWriter::RoundBytes()));
  const int64_t chunk = std::max<int64_t>(1, filteredBytes / stored / band) * band;
  TScratchBuffer filtered = AllocateScratch(static_cast<size_t>(std::min(chunk, height) * stored));
  TParallelZlibWriter zlib(ZLevel(zcDefault), sink);
  for (int64_t first = 0; first < height; first += chunk) {
    const int64_t rows = std::min(chunk, height - first);
    ParallelBands(rows, band, [&](int64_t begin, int64_t end) {
      TFilterBuffers buffers(set, rowWidth);
      if (first + begin > 0)
        raw.Get(static_cast<int32_t>(first + begin - 1), buffers.Pointers[efNone]);
      for (int64_t r = begin; r < end; ++r) {
        raw.Get(static_cast<int32_t>(first + r), buffers.Row.data());
        TEncodeFilter f =
            EncodeFilterRow(buffers.Row.data(), buffers.Pointers, offset, rowWidth, set);
        uint8_t* out = filtered.get() + r * stored;
        out[0] = static_cast<uint8_t>(f);
        if (rowWidth > 0) std::memcpy(out + 1, buffers.Pointers[f], static_cast<size_t>(rowWidth));
      }
    });
    zlib.Write(filtered.get(), static_cast<size_t>(rows * stored));
  }
  zlib.Finish();
}

void TChunkIDAT::EncodeImage() {
  Data().Clear();
  EncodeRows([this](const uint8_t* data, size_t size) {
    Data().WriteBuffer(data, static_cast<int64_t>(size));
  });
  Data().SetPosition(0);
}

// The compressed data goes to the stream as it is made; the chunk keeps none of it.
void TChunkIDAT::SaveToStream(TStream& stream) {
  Data().Clear();
  TIDATChunkWriter chunks(stream);
  EncodeRows([&chunks](const uint8_t* data, size_t size) { chunks.Add(data, size); });
  chunks.Finish();
}

}  // namespace trel
