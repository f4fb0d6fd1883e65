// Row kernels of the colour planes. The AVX2 loops give the integers of the per-pixel
// formulas exactly: a quotient a / b of integers below 2^17 by a divisor up to 359 is at
// least 1 / 359 away from the next integer unless it is one, far more than the error of
// a float division, so truncating the float quotient is the integer division.
#include <algorithm>
#include <cstring>

#include <trel/colors/trel_colors_internal.h>
#include <trel/colors/trel_colors_simd.h>

namespace trel::colors_detail {

namespace {

// RGBtoHSV's hue of one pixel (stored blue, green, red).
inline int32_t PixelHue(const uint8_t* p) {
  const int32_t b = p[0], g = p[1], r = p[2];
  const int32_t maximum = std::max({r, g, b}), minimum = std::min({r, g, b});
  // Grey has no hue; returning here also keeps the divisions below from dividing by 0.
  if (maximum == minimum) return 0;
  const int32_t d = maximum - minimum;
  int32_t hue;
  // Ties need no care: with red and green both largest, either branch gives 60. Division truncates
  // towards zero, so r 255, g 0, b 100 gives -6000 / 255 = -23.
  if (r == maximum)
    hue = 60 * (g - b) / d;
  else if (g == maximum)
    hue = 120 + 60 * (b - r) / d;
  else
    hue = 240 + 60 * (r - g) / d;
  // Only the red branch can go below 0, down to -60; -23 becomes 337. The result stays within
  // 0..359.
  return hue < 0 ? hue + 360 : hue;
}

#ifdef TREL_COLORS_X86
// Handles whole blocks of 16 pixels and returns how many pixels it did; the caller finishes the
// rest. The target attribute enables AVX2 for this function alone, so it may be called only after
// HasAVX2 says yes. The other AVX2 rows follow the same contract.
__attribute__((target("avx2"))) int32_t HueRowAVX2(const uint8_t* pixels, int32_t width,
                                                   uint16_t* out) {
  const TChannelMasks masks = MakeChannelMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i c[3];
    Deinterleave16(pixels + 3 * x, masks, c);
    __m256i hue[2];
    Hue16(c, hue);
    // The pack works within each 128-bit half and leaves the quarters in the order 0, 2, 1, 3;
    // 0xD8 puts them back in pixel order. Hues up to 359 fit 16 bits, so the pack clips nothing.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(hue[0], hue[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
  }
  return x;
}

__attribute__((target("avx2"))) int32_t ScaledHueRowAVX2(const uint8_t* pixels, int32_t width,
                                                         uint8_t* out) {
  const TChannelMasks masks = MakeChannelMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i c[3];
    Deinterleave16(pixels + 3 * x, masks, c);
    // One byte per pixel, so the store of 16 bytes ends where the block does and stays inside the
    // row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), ScaledHue16(c));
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Value16(c));
  }
  return x;
}

// RGBSaturation, (max - min) * 255 div max, of 16 pixels at a time.
__attribute__((target("avx2"))) int32_t SaturationRowAVX2(const uint8_t* pixels, int32_t width,
                                                          uint8_t* out) {
  const TChannelMasks masks = MakeChannelMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i c[3];
    Deinterleave16(pixels + 3 * x, masks, c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Saturation16(c));
  }
  return x;
}

// 16 values to 48 bytes of grey pixels.
__attribute__((target("avx2"))) int32_t GreyRowAVX2(const uint8_t* value, int32_t width,
                                                    uint8_t* out) {
  // Output byte n takes value n / 3, so each value appears three times. The first mask runs from
  // 0, 0, 0, 1 up to 5; the second starts 5, 5, 6, because pixel 5 straddles the first two stores.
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

// The scalar loop continues where the AVX2 loop stopped: for a width of 35 that is pixels 32 to
// 34. Without AVX2 x stays 0 and it does the whole row. Both must give the same integers, or the
// result would depend on the processor.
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
  // Multiplying before dividing keeps the precision: hue 337 gives 85935 / 359 = 239, and hue 359
  // gives 255.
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
    // Black has maximum 0 and gets saturation 0 instead of a division by 0. Channels 200, 100 and
    // 50 give 150 * 255 / 200 = 191.
    value[x] = static_cast<uint8_t>(maximum == 0 ? 0 : (maximum - minimum) * 255 / maximum);
  }
}

// On false, value is left untouched, so the caller must compute that plane another way.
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

// The output needs room for 3 * width bytes, three for each input value.
void GreyRow(const uint8_t* value, int32_t width, uint8_t* pixels) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = GreyRowAVX2(value, width, pixels);
#endif
  for (; x < width; ++x) std::memset(pixels + 3 * x, value[x], 3);
}

}  // namespace trel::colors_detail
