// Colour adjustments: brightness, contrast, HSL and RGB shifts and gamma. Every
// adjustment but the HSL shift is a per-channel table of 256 bytes.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <trel/colors/trel_colors.h>
#include <trel/effects/trel_effects.h>
#include <trel/effects/trel_effects_internal.h>

namespace trel {

using namespace effects_detail;

namespace {

using TChannelTable = std::array<uint8_t, 256>;

// v clamped to 0..255; wide enough that no offset overflows.
inline uint8_t ClampWide(int64_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

TChannelTable IdentityTable() {
  TChannelTable table;
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  return table;
}

// Brightness, contrast and the RGB shift convert both bitmaps to 24 bits first.
void PrepareTrueColor(TBitmap& source, TBitmap& destination) {
  source.SetPixelFormat(pf24bit);
  destination.SetPixelFormat(pf24bit);
  destination.SetWidth(source.Width());
  destination.SetHeight(source.Height());
}

#if defined(__x86_64__) || defined(__i386__)
// table[b] for 32 bytes at a time: the table is sixteen 16-byte pieces, one per high
// nibble; each piece is looked up by the low nibble and gives zero where the high
// nibble is another.
__attribute__((target("avx2"))) int64_t LookupAVX2(const uint8_t* in, uint8_t* out, int64_t count,
                                                   const uint8_t* table) {
  __m256i piece[16];
  for (int j = 0; j < 16; ++j)
    piece[j] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * j)));
  // v - 16 j lies in 0..15 only for the piece j of v; adding 0x70 with saturation
  // keeps the low nibble there and sets bit 7 (a zero from the shuffle) elsewhere.
  // v - 16 j lies in 0..15 only for the piece j of v; adding 0x70 with saturation
  // keeps the low nibble there and sets bit 7 (a zero from the shuffle) elsewhere.
  const __m256i sixteen = _mm256_set1_epi8(16);
  const __m256i bias = _mm256_set1_epi8(0x70);
  int64_t i = 0;
  // Two vectors a step: their chains of subtractions run side by side.
  for (; i + 64 <= count; i += 64) {
    __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    __m256i r0 = _mm256_shuffle_epi8(piece[0], _mm256_adds_epu8(t0, bias));
    __m256i r1 = _mm256_shuffle_epi8(piece[0], _mm256_adds_epu8(t1, bias));
    for (int j = 1; j < 16; ++j) {
      t0 = _mm256_sub_epi8(t0, sixteen);
      t1 = _mm256_sub_epi8(t1, sixteen);
      r0 = _mm256_or_si256(r0, _mm256_shuffle_epi8(piece[j], _mm256_adds_epu8(t0, bias)));
      r1 = _mm256_or_si256(r1, _mm256_shuffle_epi8(piece[j], _mm256_adds_epu8(t1, bias)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 32), r1);
  }
  for (; i + 32 <= count; i += 32) {
    __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i r = _mm256_shuffle_epi8(piece[0], _mm256_adds_epu8(t, bias));
    for (int j = 1; j < 16; ++j) {
      t = _mm256_sub_epi8(t, sixteen);
      r = _mm256_or_si256(r, _mm256_shuffle_epi8(piece[j], _mm256_adds_epu8(t, bias)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
  }
  return i;
}

bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One table for all bytes of a row.
void LookupRow(const uint8_t* in, uint8_t* out, int64_t count, const uint8_t* table) {
  int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasAVX2()) i = LookupAVX2(in, out, count, table);
#endif
  for (; i < count; ++i) out[i] = table[in[i]];
}

// Every channel byte plus its channel's offset, clamped to 0..255: a saturating add
// and subtract, the same bytes as the offset tables give.
void ApplyChannelOffsets(TBitmap& source, TBitmap& destination, const int32_t offsets[3],
                         const TProgressProc& progress) {
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  uint8_t plus[48], minus[48];
  for (int i = 0; i < 48; ++i) {
    const int32_t offset = offsets[i % 3];
    plus[i] = static_cast<uint8_t>(std::clamp(offset, 0, 255));
    minus[i] = static_cast<uint8_t>(std::clamp(offset, -255, 0) * -1);
  }
  const int64_t bytes = 3 * int64_t{width};
  ForRowBands(height, bytes, progress, [&](int32_t begin, int32_t end) {
    for (int32_t y = begin; y < end; ++y) {
      const uint8_t* s = in[y];
      uint8_t* d = out[y];
      int64_t i = 0;
#if defined(__SSE2__)
      __m128i p[3], m[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plus + 16 * k));
        m[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(minus + 16 * k));
      }
      for (; i + 48 <= bytes; i += 48)
        for (int k = 0; k < 3; ++k) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16 * k));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16 * k),
                           _mm_subs_epu8(_mm_adds_epu8(v, p[k]), m[k]));
        }
#endif
      for (; i < bytes; ++i) d[i] = ClampWide(int64_t{s[i]} + plus[i % 3] - minus[i % 3]);
    }
  });
}

}  // namespace

namespace effects_detail {

void ApplyChannelTables(TBitmap& source, TBitmap& destination, const uint8_t* blue,
                        const uint8_t* green, const uint8_t* red, const TProgressProc& progress) {
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  const bool oneTable = std::memcmp(blue, green, 256) == 0 && std::memcmp(blue, red, 256) == 0;
  ForRowBands(height, 3 * int64_t{width}, progress, [&](int32_t begin, int32_t end) {
    for (int32_t y = begin; y < end; ++y) {
      if (oneTable) {
        LookupRow(in[y], out[y], 3 * int64_t{width}, blue);
        continue;
      }
      const uint8_t* s = in[y];
      uint8_t* d = out[y];
      int32_t x = 0;
      // Four pixels are twelve bytes: three 32-bit words written at once.
      for (; x + 4 <= width; x += 4, s += 12, d += 12) {
        uint32_t w[3];
        w[0] = blue[s[0]] | green[s[1]] << 8 | red[s[2]] << 16 | uint32_t{blue[s[3]]} << 24;
        w[1] = green[s[4]] | red[s[5]] << 8 | blue[s[6]] << 16 | uint32_t{green[s[7]]} << 24;
        w[2] = red[s[8]] | blue[s[9]] << 8 | green[s[10]] << 16 | uint32_t{red[s[11]]} << 24;
        std::memcpy(d, w, 12);
      }
      for (; x < width; ++x, s += 3, d += 3) {
        const uint8_t b = blue[s[0]], g = green[s[1]], r = red[s[2]];
        d[0] = b, d[1] = g, d[2] = r;
      }
    }
  });
}

}  // namespace effects_detail

void AdjustBrightness(TBitmap& source, TBitmap& destination, int32_t amount, bool red, bool green,
                      bool blue, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  const int32_t offsets[3] = {blue ? amount : 0, green ? amount : 0, red ? amount : 0};
  ApplyChannelOffsets(source, destination, offsets, progress);
}

void AdjustContrast(TBitmap& source, TBitmap& destination, int32_t amount, bool red, bool green,
                    bool blue, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  TChannelTable table;
  for (int32_t i = 0; i < 256; ++i) {
    // 64 bits: the product of any amount fits; the division truncates toward zero.
    const int64_t step = int64_t{std::abs(128 - i)} * amount / 256;
    table[i] = ClampWide(i <= 126 ? i - step : i + step);
  }
  const TChannelTable same = IdentityTable();
  ApplyChannelTables(source, destination, (blue ? table : same).data(),
                     (green ? table : same).data(), (red ? table : same).data(), progress);
}

void AdjustHSL(TBitmap& source, TBitmap& destination, int32_t hueOffset, int32_t saturationOffset,
               int32_t lightnessOffset, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  // RGBtoHSL gives hues 0..358 and levels 0..255, so the shifts are tables. The hue:
  // LoopInt(0, 359, hue + offset) on 64 bits, kept in the 32-bit range afterwards.
  std::array<int32_t, 359> hues;
  for (int32_t hue = 0; hue < 359; ++hue) {
    int64_t shifted = int64_t{hue} + hueOffset;
    if (shifted > 359) shifted = shifted - 359;
    if (shifted < 0) shifted = shifted + 359;
    hues[hue] = static_cast<int32_t>(std::clamp<int64_t>(shifted, INT32_MIN, INT32_MAX));
  }
  TChannelTable saturations, lightnesses;
  for (int32_t i = 0; i < 256; ++i) {
    saturations[i] = ClampWide(int64_t{i} + saturationOffset);
    lightnesses[i] = ClampWide(int64_t{i} + lightnessOffset);
  }
  ForRowBands(height, 64 * int64_t{width}, progress, [&](int32_t begin, int32_t end) {
    std::vector<THSLTriple> row(static_cast<size_t>(width));
    for (int32_t y = begin; y < end; ++y) {
      // The whole row is converted before any of it is written, so in place works too.
      RGBtoHSLRow(reinterpret_cast<const TRGBTriple*>(in[y]), width, row.data());
      for (THSLTriple& hsl : row)
        hsl = {hues[hsl.hslHue], saturations[hsl.hslSaturation], lightnesses[hsl.hslLightness]};
      HSLtoRGBRow(row.data(), width, reinterpret_cast<TRGBTriple*>(out[y]));
    }
  });
}

void AdjustRGB(TBitmap& source, TBitmap& destination, int32_t redOffset, int32_t greenOffset,
               int32_t blueOffset, const TProgressProc& progress) {
  PrepareTrueColor(source, destination);
  const int32_t offsets[3] = {blueOffset, greenOffset, redOffset};
  ApplyChannelOffsets(source, destination, offsets, progress);
}

void AdjustGamma(TBitmap& source, TBitmap& destination, double gamma,
                 const TProgressProc& progress) {
  Require24Bit(source, "AdjustGamma");
  SetBitmapsEql(source, destination);
  TChannelTable table;
  for (int32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(IntGamma(gamma, i));
  ApplyChannelTables(source, destination, table.data(), table.data(), table.data(), progress);
}

}  // namespace trel
