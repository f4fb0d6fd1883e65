// Row kernels of the colour planes. The AVX2 loops give the integers of the per-pixel
// formulas exactly: a quotient a / b of integers below 2^17 by a divisor up to 359 is at
// least 1 / 359 away from the next integer unless it is one, far more than the error of
// a float division, so truncating the float quotient is the integer division.
#include <algorithm>
#include <cstring>

#include <trel/colors/trel_colors_internal.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TREL_COLORS_X86 1
#endif

namespace trel::colors_detail {

namespace {

// RGBtoHSV's hue of one pixel (stored blue, green, red).
inline int32_t PixelHue(const uint8_t* p) {
  const int32_t b = p[0], g = p[1], r = p[2];
  const int32_t maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
  if (maximum == minimum) return 0;
  const int32_t d = maximum - minimum;
  int32_t hue;
  if (r == maximum)
    hue = 60 * (g - b) / d;
  else if (g == maximum)
    hue = 120 + 60 * (b - r) / d;
  else
    hue = 240 + 60 * (r - g) / d;
  return hue < 0 ? hue + 360 : hue;
}

#ifdef TREL_COLORS_X86
bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Shuffles that pick channel c of 16 pixels out of part p of their 48 bytes.
struct TChannelMasks {
  __m128i mask[3][3];
};

__attribute__((target("avx2"))) TChannelMasks MakeChannelMasks() {
  TChannelMasks masks;
  for (int c = 0; c < 3; ++c)
    for (int part = 0; part < 3; ++part) {
      alignas(16) int8_t bytes[16];
      for (int lane = 0; lane < 16; ++lane) {
        const int byte = 3 * lane + c - 16 * part;
        bytes[lane] = static_cast<int8_t>(byte >= 0 && byte < 16 ? byte : -128);
      }
      masks.mask[c][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    }
  return masks;
}

// Blue, green and red of 16 pixels (48 bytes) as 16 bytes each.
__attribute__((target("avx2"))) inline void Deinterleave16(const uint8_t* p,
                                                           const TChannelMasks& masks,
                                                           __m128i channel[3]) {
  __m128i v[3];
  for (int i = 0; i < 3; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  for (int c = 0; c < 3; ++c)
    channel[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], masks.mask[c][0]),
                                           _mm_shuffle_epi8(v[1], masks.mask[c][1])),
                              _mm_shuffle_epi8(v[2], masks.mask[c][2]));
}

// The hues of 8 pixels from their channels as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Hue8(__m256i b, __m256i g, __m256i r) {
  const __m256i maximum = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const __m256i minimum = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
  const __m256i d = _mm256_sub_epi32(maximum, minimum);
  const __m256i redTop = _mm256_cmpeq_epi32(r, maximum);
  const __m256i greenTop = _mm256_andnot_si256(redTop, _mm256_cmpeq_epi32(g, maximum));
  // n and the base of the sector, chosen in the order of the formula.
  __m256i n = _mm256_sub_epi32(r, g);
  __m256i base = _mm256_set1_epi32(240);
  n = _mm256_blendv_epi8(n, _mm256_sub_epi32(b, r), greenTop);
  base = _mm256_blendv_epi8(base, _mm256_set1_epi32(120), greenTop);
  n = _mm256_blendv_epi8(n, _mm256_sub_epi32(g, b), redTop);
  base = _mm256_blendv_epi8(base, _mm256_setzero_si256(), redTop);
  const __m256 quotient =
      _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(n, _mm256_set1_epi32(60))),
                    _mm256_cvtepi32_ps(_mm256_max_epi32(d, _mm256_set1_epi32(1))));
  __m256i hue = _mm256_add_epi32(base, _mm256_cvttps_epi32(quotient));
  hue = _mm256_add_epi32(hue, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), hue),
                                               _mm256_set1_epi32(360)));
  return _mm256_andnot_si256(_mm256_cmpeq_epi32(d, _mm256_setzero_si256()), hue);
}

// Hues of 16 pixels as two vectors of 8.
__attribute__((target("avx2"))) inline void Hue16(const uint8_t* p, const TChannelMasks& masks,
                                                  __m256i hue[2]) {
  __m128i c[3];
  Deinterleave16(p, masks, c);
  for (int half = 0; half < 2; ++half) {
    const __m128i shift[3] = {half ? _mm_srli_si128(c[0], 8) : c[0],
                              half ? _mm_srli_si128(c[1], 8) : c[1],
                              half ? _mm_srli_si128(c[2], 8) : c[2]};
    hue[half] = Hue8(_mm256_cvtepu8_epi32(shift[0]), _mm256_cvtepu8_epi32(shift[1]),
                     _mm256_cvtepu8_epi32(shift[2]));
  }
}

__attribute__((target("avx2"))) int32_t HueRowAVX2(const uint8_t* pixels, int32_t width,
                                                   uint16_t* out) {
  const TChannelMasks masks = MakeChannelMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256i hue[2];
    Hue16(pixels + 3 * x, masks, hue);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(hue[0], hue[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
  }
  return x;
}

__attribute__((target("avx2"))) int32_t ScaledHueRowAVX2(const uint8_t* pixels, int32_t width,
                                                         uint8_t* out) {
  const __m256 scale = _mm256_set1_ps(255.0f), divisor = _mm256_set1_ps(359.0f);
  const TChannelMasks masks = MakeChannelMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256i hue[2];
    Hue16(pixels + 3 * x, masks, hue);
    for (int half = 0; half < 2; ++half)
      hue[half] = _mm256_cvttps_epi32(
          _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(hue[half]), scale), divisor));
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(hue[0], hue[1]), 0xD8);
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
  }
  return x;
}

// RGBValue (the largest channel) of 16 pixels at a time.
__attribute__((target("avx2"))) int32_t ValueRowAVX2(const uint8_t* pixels, int32_t width,
                                                     uint8_t* out) {
  const TChannelMasks masks = MakeChannelMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i c[3];
    Deinterleave16(pixels + 3 * x, masks, c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_max_epu8(_mm_max_epu8(c[0], c[1]), c[2]));
  }
  return x;
}

// RGBSaturation, (max - min) * 255 div max, of 16 pixels at a time.
__attribute__((target("avx2"))) int32_t SaturationRowAVX2(const uint8_t* pixels, int32_t width,
                                                          uint8_t* out) {
  const TChannelMasks masks = MakeChannelMasks();
  const __m256 scale = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i c[3];
    Deinterleave16(pixels + 3 * x, masks, c);
    const __m128i maximum = _mm_max_epu8(_mm_max_epu8(c[0], c[1]), c[2]);
    const __m128i difference = _mm_sub_epi8(maximum, _mm_min_epu8(_mm_min_epu8(c[0], c[1]), c[2]));
    __m256i saturation[2];
    for (int half = 0; half < 2; ++half) {
      const __m256 m =
          _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(half ? _mm_srli_si128(maximum, 8) : maximum));
      const __m256 d = _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(half ? _mm_srli_si128(difference, 8) : difference));
      // A black pixel has no difference: 0 / 1.
      saturation[half] =
          _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(d, scale), _mm256_max_ps(m, one)));
    }
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packus_epi32(saturation[0], saturation[1]), 0xD8);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + x),
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  return x;
}

// 16 values to 48 bytes of grey pixels.
__attribute__((target("avx2"))) int32_t GreyRowAVX2(const uint8_t* value, int32_t width,
                                                    uint8_t* out) {
  alignas(16) int8_t mask[3][16];
  for (int part = 0; part < 3; ++part)
    for (int lane = 0; lane < 16; ++lane)
      mask[part][lane] = static_cast<int8_t>((16 * part + lane) / 3);
  const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[0]));
  const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[1]));
  const __m128i m2 = _mm_load_si128(reinterpret_cast<const __m128i*>(mask[2]));
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + x));
    uint8_t* o = out + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, m0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(v, m1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(v, m2));
  }
  return x;
}
#endif

}  // namespace

void HueRow(const uint8_t* pixels, int32_t width, uint16_t* hue) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = HueRowAVX2(pixels, width, hue);
#endif
  for (; x < width; ++x) hue[x] = static_cast<uint16_t>(PixelHue(pixels + 3 * x));
}

void ScaledHueRow(const uint8_t* pixels, int32_t width, uint8_t* value) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = ScaledHueRowAVX2(pixels, width, value);
#endif
  for (; x < width; ++x) value[x] = static_cast<uint8_t>(PixelHue(pixels + 3 * x) * 255 / 359);
}

void ValueRow(const uint8_t* pixels, int32_t width, uint8_t* value) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = ValueRowAVX2(pixels, width, value);
#endif
  for (; x < width; ++x) {
    const uint8_t* p = pixels + 3 * x;
    value[x] = std::max({p[0], p[1], p[2]});
  }
}

void SaturationRow(const uint8_t* pixels, int32_t width, uint8_t* value) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = SaturationRowAVX2(pixels, width, value);
#endif
  for (; x < width; ++x) {
    const uint8_t* p = pixels + 3 * x;
    const int32_t maximum = std::max({p[0], p[1], p[2]}), minimum = std::min({p[0], p[1], p[2]});
    value[x] = static_cast<uint8_t>(maximum == 0 ? 0 : (maximum - minimum) * 255 / maximum);
  }
}

bool PlaneByteRow(TColorPlane plane, const uint8_t* pixels, int32_t width, uint8_t* value) {
  switch (plane) {
    case cpHueHSV:
      ScaledHueRow(pixels, width, value);
      return true;
    case cpSaturationHSV:
      SaturationRow(pixels, width, value);
      return true;
    case cpValue:
      ValueRow(pixels, width, value);
      return true;
    default:
      return false;
  }
}

void GreyRow(const uint8_t* value, int32_t width, uint8_t* pixels) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = GreyRowAVX2(value, width, pixels);
#endif
  for (; x < width; ++x) std::memset(pixels + 3 * x, value[x], 3);
}

}  // namespace trel::colors_detail
