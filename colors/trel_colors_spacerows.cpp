// Row kernels of the HSV and HSL conversions, with exactly the results of the per-pixel
// functions.
//
// RGBtoHSV takes the hue, saturation and value kernels of the colour planes. HSVtoRGB
// divides by the constants 60, 255 and 15300, with dividends below 2^22 and quotients up
// to 255, in float lanes. For x = q d + r, (x + 1/2) / d lies at least 1 / (2d) inside
// q .. q + 1; the float product (x + 1/2) * (1 / d) errs by at most 2^-23 of itself, below
// 3.1e-5, which is less than 1 / (2d) even for 15300 (3.27e-5), so truncating the product
// gives x div d.
//
// RGBtoHSL takes lightness and saturation from a table made by the per-pixel function and
// the hue from integer steps (see RGBtoHSL8). HSLtoRGB repeats the double steps of the
// per-pixel function in the same order (the build contracts no multiply-add), so every
// rounding is the same.
#include <algorithm>
#include <array>
#include <vector>

#include <trel/colors/trel_colors.h>
#include <trel/colors/trel_colors_internal.h>
#include <trel/colors/trel_colors_simd.h>

namespace trel {

namespace {

using namespace colors_detail;

#ifdef TREL_COLORS_X86
// ---- interleaving

// Output vector k of StoreTriples holds values 8k .. 8k + 7 of the interleaved row; value
// j is channel j % 3 of pixel j / 3.
// The three values of a vector of StoreTriples's output, picked from the channels by
// pixel and blended by channel.
template <int kSecondMask, int kThirdMask>
__attribute__((target("avx2"))) inline __m256i PickTriples(__m256i first, __m256i second,
                                                           __m256i third, __m256i pixel) {
  return _mm256_blend_epi32(
      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(first, pixel),
                         _mm256_permutevar8x32_epi32(second, pixel), kSecondMask),
      _mm256_permutevar8x32_epi32(third, pixel), kThirdMask);
}

__attribute__((target("avx2"))) inline void StoreTriples(__m256i first, __m256i second,
                                                         __m256i third, int32_t* out) {
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(
      o, PickTriples<0x92, 0x24>(first, second, third, _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2)));
  _mm256_storeu_si256(o + 1, PickTriples<0x24, 0x49>(first, second, third,
                                                     _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5)));
  _mm256_storeu_si256(o + 2, PickTriples<0x49, 0x92>(first, second, third,
                                                     _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)));
}

// The inverse of StoreTriples: 24 interleaved values as three vectors of 8. Channel c of
// pixel i is value 3i + c; as 3 and 8 share no factor, the positions (3i + c) % 8 of one
// channel are all different, so one blend per vector and one permute gather a channel.
__attribute__((target("avx2"))) inline void LoadTriples(const int32_t* in, __m256i channel[3]) {
  const auto* p = reinterpret_cast<const __m256i*>(in);
  const __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1),
                v2 = _mm256_loadu_si256(p + 2);
  channel[0] =
      _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x92), v2, 0x24),
                                  _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
  channel[1] =
      _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x24), v2, 0x49),
                                  _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
  channel[2] =
      _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x49), v2, 0x92),
                                  _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}

// Shuffles that place byte lane j of channel c in part p of 16 interleaved pixels.
struct TInterleaveMasks {
  __m128i mask[3][3];
};

__attribute__((target("avx2"))) TInterleaveMasks MakeInterleaveMasks() {
  TInterleaveMasks masks;
  for (int c = 0; c < 3; ++c)
    for (int part = 0; part < 3; ++part) {
      alignas(16) int8_t bytes[16];
      for (int lane = 0; lane < 16; ++lane) {
        const int byte = 16 * part + lane;
        bytes[lane] = static_cast<int8_t>(byte % 3 == c ? byte / 3 : -128);
      }
      masks.mask[c][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    }
  return masks;
}

// Blue, green and red bytes of 16 pixels to their 48 bytes.
__attribute__((target("avx2"))) inline void Interleave16(const __m128i channel[3],
                                                         const TInterleaveMasks& masks,
                                                         uint8_t* out) {
  for (int part = 0; part < 3; ++part)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part),
                     _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channel[0], masks.mask[0][part]),
                                               _mm_shuffle_epi8(channel[1], masks.mask[1][part])),
                                  _mm_shuffle_epi8(channel[2], masks.mask[2][part])));
}

// Whether every lane of values lies in 0..limit.
__attribute__((target("avx2"))) inline bool AllWithin(__m256i values, int32_t limit) {
  const __m256i top = _mm256_set1_epi32(limit);
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(values, top), top)) == -1;
}

// ---- HSV

__attribute__((target("avx2"))) int32_t RGBtoHSVRowAVX2(const TRGBTriple* pixels, int32_t count,
                                                        THSVTriple* hsv) {
  const TChannelMasks masks = MakeChannelMasks();
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
  auto* out = reinterpret_cast<int32_t*>(hsv);
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m128i c[3];
    Deinterleave16(bytes + 3 * x, masks, c);
    __m256i hue[2];
    Hue16(c, hue);
    const __m128i saturation = Saturation16(c), value = Value16(c);
    for (int half = 0; half < 2; ++half)
      StoreTriples(hue[half], WidenHalf(saturation, half), WidenHalf(value, half),
                   out + 3 * (x + 8 * half));
  }
  return x;
}

// values[sector] in each lane (sector 0..5).
__attribute__((target("avx2"))) inline __m256i BySector(__m256i sector, const __m256i values[6]) {
  __m256i chosen = values[0];
  for (int k = 1; k < 6; ++k)
    chosen =
        _mm256_blendv_epi8(chosen, values[k], _mm256_cmpeq_epi32(sector, _mm256_set1_epi32(k)));
  return chosen;
}

// a div divisor for the constant divisors of HSVtoRGB (see the top).
__attribute__((target("avx2"))) inline __m256i Quotient(__m256i a, float divisor) {
  const __m256 half = _mm256_set1_ps(0.5f), reciprocal = _mm256_set1_ps(1.0f / divisor);
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(a), half), reciprocal));
}

// HSVtoRGB of 8 triples with hue 0..360 and saturation and value 0..255. A saturation of
// 0 needs no case of its own: p, q and t are then all v.
__attribute__((target("avx2"))) inline void HSVtoRGB8(const __m256i hsv[3], __m256i rgb[3]) {
  const __m256i hue =
      _mm256_andnot_si256(_mm256_cmpeq_epi32(hsv[0], _mm256_set1_epi32(360)), hsv[0]);
  const __m256i s = hsv[1], v = hsv[2];
  const __m256i sector = Quotient(hue, 60.0f);
  const __m256i f = _mm256_sub_epi32(hue, _mm256_mullo_epi32(sector, _mm256_set1_epi32(60)));
  const __m256i vs = _mm256_mullo_epi32(v, s);
  const __m256i p = _mm256_sub_epi32(v, Quotient(vs, 255.0f));
  const __m256i q = _mm256_sub_epi32(v, Quotient(_mm256_mullo_epi32(vs, f), 15300.0f));
  const __m256i t = _mm256_sub_epi32(
      v, Quotient(_mm256_mullo_epi32(vs, _mm256_sub_epi32(_mm256_set1_epi32(60), f)), 15300.0f));
  const __m256i red[6] = {v, q, p, p, t, v}, green[6] = {t, v, v, q, p, p},
                blue[6] = {p, p, t, v, v, q};
  rgb[0] = BySector(sector, red);
  rgb[1] = BySector(sector, green);
  rgb[2] = BySector(sector, blue);
}

__attribute__((target("avx2"))) int32_t HSVtoRGBRowAVX2(const THSVTriple* hsv, int32_t count,
                                                        TRGBTriple* pixels) {
  const TInterleaveMasks masks = MakeInterleaveMasks();
  const auto* in = reinterpret_cast<const int32_t*>(hsv);
  auto* out = reinterpret_cast<uint8_t*>(pixels);
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m256i triple[2][3];
    LoadTriples(in + 3 * x, triple[0]);
    LoadTriples(in + 3 * (x + 8), triple[1]);
    bool exact = true;
    for (const auto& t : triple)
      exact = exact && AllWithin(t[0], 360) && AllWithin(t[1], 255) && AllWithin(t[2], 255);
    if (!exact) {
      // Values outside the vector's range (or hues without a sector) take the full rules.
      for (int32_t i = x; i < x + 16; ++i) HSVtoRGB(hsv[i], pixels[i]);
      continue;
    }
    __m256i rgb[2][3];
    for (int half = 0; half < 2; ++half) HSVtoRGB8(triple[half], rgb[half]);
    // Storage order: blue, green, red.
    const __m128i channel[3] = {PackBytes16(rgb[0][2], rgb[1][2]),
                                PackBytes16(rgb[0][1], rgb[1][1]),
                                PackBytes16(rgb[0][0], rgb[1][0])};
    Interleave16(channel, masks, out + 3 * x);
  }
  return x;
}

__attribute__((target("avx2"))) int32_t HSVBytesRowAVX2(const uint8_t* pixels, int32_t width,
                                                        uint8_t* out) {
  const TChannelMasks channelMasks = MakeChannelMasks();
  const TInterleaveMasks interleaveMasks = MakeInterleaveMasks();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i c[3];
    Deinterleave16(pixels + 3 * x, channelMasks, c);
    const __m128i hsv[3] = {Value16(c), Saturation16(c), ScaledHue16(c)};
    Interleave16(hsv, interleaveMasks, out + 3 * x);
  }
  return x;
}

// ---- HSL

// Lightness and saturation of RGBtoHSL by the largest and smallest channel, which alone
// decide them: entry 256 * max + min holds lightness | saturation << 8, as RGBtoHSL gives
// them for that colour. One spare entry lets a 4-byte gather read the last one.
const uint16_t* LightnessSaturation() {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(65536 + 1);
    for (int maximum = 0; maximum < 256; ++maximum)
      for (int minimum = 0; minimum <= maximum; ++minimum) {
        THSLTriple hsl;
        RGBtoHSL(RGBTriple(static_cast<uint8_t>(maximum), static_cast<uint8_t>(minimum),
                           static_cast<uint8_t>(minimum)),
                 hsl);
        t[256 * maximum + minimum] =
            static_cast<uint16_t>(hsl.hslLightness | hsl.hslSaturation << 8);
      }
    return t;
  }();
  return table.data();
}

// RGBtoHSL of 8 pixels from their channels as 32-bit lanes. The hue is the rational
// 358 (n + offset d) / (6 d) of the formula (n the difference of the other two channels,
// d = max - min, plus 358 for a negative one) rounded half to even in integers: the
// doubles give the same except where the rational lies exactly on a half, where their
// own rounding errors decide; those lanes come back in ties for the per-pixel function.
__attribute__((target("avx2"))) inline void RGBtoHSL8(__m256i b, __m256i g, __m256i r,
                                                      const uint16_t* table, __m256i hsl[3],
                                                      int& ties) {
  const __m256i maximum = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
  const __m256i minimum = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
  // The masked gather: GCC 12 warns about the plain one's undefined start value.
  const __m256i packed = _mm256_mask_i32gather_epi32(
      _mm256_setzero_si256(), reinterpret_cast<const int*>(table),
      _mm256_or_si256(_mm256_slli_epi32(maximum, 8), minimum), _mm256_set1_epi32(-1), 2);
  const __m256i byte = _mm256_set1_epi32(255);
  hsl[2] = _mm256_and_si256(packed, byte);
  hsl[1] = _mm256_and_si256(_mm256_srli_epi32(packed, 8), byte);
  // The sector tests in the order of the formula: a red/green tie takes the red one.
  const __m256i redTop = _mm256_cmpeq_epi32(r, maximum);
  const __m256i greenTop = _mm256_andnot_si256(redTop, _mm256_cmpeq_epi32(g, maximum));
  __m256i n = _mm256_blendv_epi8(_mm256_sub_epi32(r, g), _mm256_sub_epi32(b, r), greenTop);
  n = _mm256_blendv_epi8(n, _mm256_sub_epi32(g, b), redTop);
  __m256i offset = _mm256_blendv_epi8(_mm256_set1_epi32(4), _mm256_set1_epi32(2), greenTop);
  offset = _mm256_andnot_si256(redTop, offset);
  // A grey has d = 0 and n = 0: with d taken as 1 its hue comes out 0.
  const __m256i d = _mm256_max_epi32(_mm256_sub_epi32(maximum, minimum), _mm256_set1_epi32(1));
  const __m256i den = _mm256_mullo_epi32(d, _mm256_set1_epi32(6));
  __m256i num = _mm256_mullo_epi32(_mm256_add_epi32(n, _mm256_mullo_epi32(offset, d)),
                                   _mm256_set1_epi32(358));
  num = _mm256_add_epi32(num, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), num),
                                               _mm256_mullo_epi32(den, _mm256_set1_epi32(358))));
  // Both below 2^24 and the quotient below 359: truncating the float quotient is exact.
  const __m256i q =
      _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_cvtepi32_ps(den)));
  const __m256i twice = _mm256_slli_epi32(_mm256_sub_epi32(num, _mm256_mullo_epi32(q, den)), 1);
  const __m256i onHalf = _mm256_cmpeq_epi32(twice, den);
  const __m256i odd = _mm256_and_si256(q, _mm256_set1_epi32(1));
  const __m256i up = _mm256_or_si256(_mm256_srli_epi32(_mm256_cmpgt_epi32(twice, den), 31),
                                     _mm256_and_si256(onHalf, odd));
  hsl[0] = _mm256_add_epi32(q, up);
  ties = _mm256_movemask_ps(_mm256_castsi256_ps(onHalf));
}

__attribute__((target("avx2"))) int32_t RGBtoHSLRowAVX2(const TRGBTriple* pixels, int32_t count,
                                                        THSLTriple* hsl) {
  const TChannelMasks masks = MakeChannelMasks();
  const uint16_t* table = LightnessSaturation();
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
  auto* out = reinterpret_cast<int32_t*>(hsl);
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m128i c[3];
    Deinterleave16(bytes + 3 * x, masks, c);
    for (int half = 0; half < 2; ++half) {
      __m256i triple[3];
      int ties = 0;
      RGBtoHSL8(WidenHalf(c[0], half), WidenHalf(c[1], half), WidenHalf(c[2], half), table, triple,
                ties);
      const int32_t first = x + 8 * half;
      StoreTriples(triple[0], triple[1], triple[2], out + 3 * first);
      for (int lane = 0; lane < 8; ++lane)
        if (ties & 1 << lane) RGBtoHSL(pixels[first + lane], hsl[first + lane]);
    }
  }
  return x;
}

// v / 255.0 for every byte v, as the per-pixel functions compute it.
const double* ByteFractions() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = v / 255.0;
    return t;
  }();
  return table.data();
}

// table[index] of 4 lanes. The masked form: GCC 12 warns about the plain one's
// undefined start value.
__attribute__((target("avx2"))) inline __m256d Gather(const double* table, __m128i index) {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index, all, 8);
}

// RoundToByte of value * 255.
__attribute__((target("avx2"))) inline __m128i ByteOf(__m256d value) {
  const __m256d scaled = _mm256_round_pd(_mm256_mul_pd(value, _mm256_set1_pd(255)),
                                         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_cvttpd_epi32(
      _mm256_min_pd(_mm256_max_pd(scaled, _mm256_setzero_pd()), _mm256_set1_pd(255)));
}

// One channel of HSLDblToRGB: the hue x wrapped once, then the piece of the curve it
// falls in.
__attribute__((target("avx2"))) inline __m128i HSLChannel(__m256d x, __m256d m1, __m256d m2) {
  const __m256d one = _mm256_set1_pd(1);
  const __m256d below = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ);
  const __m256d above = _mm256_cmp_pd(x, one, _CMP_GT_OQ);
  x = _mm256_blendv_pd(_mm256_blendv_pd(x, _mm256_sub_pd(x, one), above), _mm256_add_pd(x, one),
                       below);
  const __m256d six = _mm256_set1_pd(6), span = _mm256_sub_pd(m2, m1);
  const __m256d rise = _mm256_add_pd(m1, _mm256_mul_pd(_mm256_mul_pd(span, x), six));
  const __m256d fall = _mm256_add_pd(
      m1, _mm256_mul_pd(_mm256_mul_pd(span, _mm256_sub_pd(_mm256_set1_pd(2.0 / 3), x)), six));
  const __m256d firstSixth = _mm256_cmp_pd(_mm256_mul_pd(six, x), one, _CMP_LT_OQ);
  const __m256d firstHalf = _mm256_cmp_pd(_mm256_mul_pd(_mm256_set1_pd(2), x), one, _CMP_LT_OQ);
  const __m256d firstTwoThirds =
      _mm256_cmp_pd(_mm256_mul_pd(_mm256_set1_pd(3), x), _mm256_set1_pd(2), _CMP_LT_OQ);
  __m256d value = _mm256_blendv_pd(m1, fall, firstTwoThirds);
  value = _mm256_blendv_pd(value, m2, firstHalf);
  value = _mm256_blendv_pd(value, rise, firstSixth);
  return ByteOf(value);
}

// HSLtoRGB of 4 triples whose saturation and lightness are 0..255 (any hue); red, green
// and blue as 32-bit lanes.
__attribute__((target("avx2"))) inline void HSLtoRGB4(const __m128i hsl[3], const double* fraction,
                                                      __m128i rgb[3]) {
  const __m256d hue = _mm256_div_pd(_mm256_cvtepi32_pd(hsl[0]), _mm256_set1_pd(358));
  const __m256d saturation = Gather(fraction, hsl[1]);
  const __m256d lightness = Gather(fraction, hsl[2]);
  const __m256d dark = _mm256_cmp_pd(lightness, _mm256_set1_pd(0.5), _CMP_LE_OQ);
  const __m256d m2 = _mm256_blendv_pd(
      _mm256_sub_pd(_mm256_add_pd(lightness, saturation), _mm256_mul_pd(lightness, saturation)),
      _mm256_mul_pd(lightness, _mm256_add_pd(_mm256_set1_pd(1), saturation)), dark);
  const __m256d m1 = _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2), lightness), m2);
  const __m256d third = _mm256_set1_pd(1.0 / 3);
  rgb[0] = HSLChannel(_mm256_add_pd(hue, third), m1, m2);
  rgb[1] = HSLChannel(hue, m1, m2);
  rgb[2] = HSLChannel(_mm256_sub_pd(hue, third), m1, m2);
  // Without saturation every channel is the lightness.
  const __m128i unsaturated = _mm_cmpeq_epi32(hsl[1], _mm_setzero_si128());
  const __m128i level = ByteOf(lightness);
  for (int k = 0; k < 3; ++k) rgb[k] = _mm_blendv_epi8(rgb[k], level, unsaturated);
}

// HSLtoRGB4 of 8 triples as 32-bit lanes.
__attribute__((target("avx2"))) inline void HSLtoRGB8(const __m256i hsl[3], const double* fraction,
                                                      __m256i rgb[3]) {
  __m128i low[3], high[3];
  const __m128i lowIn[3] = {_mm256_castsi256_si128(hsl[0]), _mm256_castsi256_si128(hsl[1]),
                            _mm256_castsi256_si128(hsl[2])};
  const __m128i highIn[3] = {_mm256_extracti128_si256(hsl[0], 1),
                             _mm256_extracti128_si256(hsl[1], 1),
                             _mm256_extracti128_si256(hsl[2], 1)};
  HSLtoRGB4(lowIn, fraction, low);
  HSLtoRGB4(highIn, fraction, high);
  for (int k = 0; k < 3; ++k) rgb[k] = _mm256_set_m128i(high[k], low[k]);
}

__attribute__((target("avx2"))) int32_t HSLtoRGBRowAVX2(const THSLTriple* hsl, int32_t count,
                                                        TRGBTriple* pixels) {
  const TInterleaveMasks masks = MakeInterleaveMasks();
  const double* fraction = ByteFractions();
  const auto* in = reinterpret_cast<const int32_t*>(hsl);
  auto* out = reinterpret_cast<uint8_t*>(pixels);
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    __m256i triple[2][3];
    LoadTriples(in + 3 * x, triple[0]);
    LoadTriples(in + 3 * (x + 8), triple[1]);
    bool byteLevels = true;
    for (const auto& t : triple)
      byteLevels = byteLevels && AllWithin(t[1], 255) && AllWithin(t[2], 255);
    if (!byteLevels) {
      // Saturation or lightness outside the table: the per-pixel function.
      for (int32_t i = x; i < x + 16; ++i) HSLtoRGB(hsl[i], pixels[i]);
      continue;
    }
    __m256i rgb[2][3];
    for (int half = 0; half < 2; ++half) HSLtoRGB8(triple[half], fraction, rgb[half]);
    const __m128i channel[3] = {PackBytes16(rgb[0][2], rgb[1][2]),
                                PackBytes16(rgb[0][1], rgb[1][1]),
                                PackBytes16(rgb[0][0], rgb[1][0])};
    Interleave16(channel, masks, out + 3 * x);
  }
  return x;
}
#endif

}  // namespace

namespace colors_detail {

void HSVBytesRow(const uint8_t* pixels, int32_t width, uint8_t* out) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = HSVBytesRowAVX2(pixels, width, out);
#endif
  for (; x < width; ++x) {
    const uint8_t* p = pixels + 3 * x;
    THSVTriple hsv;
    RGBtoHSV(RGBTriple(p[2], p[1], p[0]), hsv);
    uint8_t* o = out + 3 * x;
    o[0] = static_cast<uint8_t>(hsv.hsvValue);
    o[1] = static_cast<uint8_t>(hsv.hsvSaturation);
    o[2] = static_cast<uint8_t>(hsv.hsvHue * 255 / 359);
  }
}

}  // namespace colors_detail

void RGBtoHSVRow(const TRGBTriple* pixels, int32_t count, THSVTriple* hsv) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = RGBtoHSVRowAVX2(pixels, count, hsv);
#endif
  for (; x < count; ++x) RGBtoHSV(pixels[x], hsv[x]);
}

void HSVtoRGBRow(const THSVTriple* hsv, int32_t count, TRGBTriple* pixels) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = HSVtoRGBRowAVX2(hsv, count, pixels);
#endif
  for (; x < count; ++x) HSVtoRGB(hsv[x], pixels[x]);
}

void RGBtoHSLRow(const TRGBTriple* pixels, int32_t count, THSLTriple* hsl) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = RGBtoHSLRowAVX2(pixels, count, hsl);
#endif
  for (; x < count; ++x) RGBtoHSL(pixels[x], hsl[x]);
}

void HSLtoRGBRow(const THSLTriple* hsl, int32_t count, TRGBTriple* pixels) {
  int32_t x = 0;
#ifdef TREL_COLORS_X86
  if (HasAVX2()) x = HSLtoRGBRowAVX2(hsl, count, pixels);
#endif
  for (; x < count; ++x) HSLtoRGB(hsl[x], pixels[x]);
}

}  // namespace trel
