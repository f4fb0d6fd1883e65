// Vector pieces shared by the row kernels of the colour planes and colour spaces.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TREL_COLORS_X86 1
#endif

namespace trel::colors_detail {

#ifdef TREL_COLORS_X86
inline bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Shuffles that pick channel c of 16 pixels out of part p of their 48 bytes.
struct TChannelMasks {
  __m128i mask[3][3];
};

__attribute__((target("avx2"))) inline TChannelMasks MakeChannelMasks() {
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

// The low (half 0) or high (half 1) 8 bytes of bytes as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i WidenHalf(__m128i bytes, int half) {
  return _mm256_cvtepu8_epi32(half ? _mm_srli_si128(bytes, 8) : bytes);
}

// 16 lanes of two vectors of 8 (each 0..255) as 16 bytes in order.
__attribute__((target("avx2"))) inline __m128i PackBytes16(__m256i low, __m256i high) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Hues of 16 pixels from their blue, green and red bytes, as two vectors of 8.
__attribute__((target("avx2"))) inline void Hue16(const __m128i channel[3], __m256i hue[2]) {
  for (int half = 0; half < 2; ++half)
    hue[half] =
        Hue8(WidenHalf(channel[0], half), WidenHalf(channel[1], half), WidenHalf(channel[2], half));
}

// The hues of 16 pixels scaled to bytes, hue * 255 div 359.
__attribute__((target("avx2"))) inline __m128i ScaledHue16(const __m128i channel[3]) {
  const __m256 scale = _mm256_set1_ps(255.0f), divisor = _mm256_set1_ps(359.0f);
  __m256i hue[2];
  Hue16(channel, hue);
  for (int half = 0; half < 2; ++half)
    hue[half] = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(hue[half]), scale), divisor));
  return PackBytes16(hue[0], hue[1]);
}

// The largest channel of 16 pixels.
__attribute__((target("avx2"))) inline __m128i Value16(const __m128i channel[3]) {
  return _mm_max_epu8(_mm_max_epu8(channel[0], channel[1]), channel[2]);
}

// RGBSaturation, (max - min) * 255 div max, of 16 pixels.
__attribute__((target("avx2"))) inline __m128i Saturation16(const __m128i channel[3]) {
  const __m256 scale = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f);
  const __m128i maximum = Value16(channel);
  const __m128i difference =
      _mm_sub_epi8(maximum, _mm_min_epu8(_mm_min_epu8(channel[0], channel[1]), channel[2]));
  __m256i saturation[2];
  for (int half = 0; half < 2; ++half) {
    const __m256 m = _mm256_cvtepi32_ps(WidenHalf(maximum, half));
    const __m256 d = _mm256_cvtepi32_ps(WidenHalf(difference, half));
    // A black pixel has no difference: 0 / 1.
    saturation[half] =
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(d, scale), _mm256_max_ps(m, one)));
  }
  return PackBytes16(saturation[0], saturation[1]);
}
#endif

}  // namespace trel::colors_detail
