// The linear filter in HSV and HSL. Each band converts the rows its kernel reaches with
// the row conversions, sums the components of a row in one sweep, finishes them (the hue
// wrapped, the other channels trimmed to a byte) and converts the row back. The vector
// loops take the same 32-bit wrapping sums and the same double steps as the scalar ones,
// so the bytes are identical.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <trel/colors/trel_colors.h>
#include <trel/effects/trel_effects_internal.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TREL_EFFECTS_X86 1
#endif

namespace trel {

using namespace effects_detail;

namespace {

// Band height per kernel row: each band converts the 2 half rows around it once more, so
// bands are kept well above the kernel's height.
constexpr int64_t kBandRowsPerKernelRow = 16;

// The hue range of HSV that LoopReal's single wrap brings into 0..359.
constexpr double kLowestWrapped = -359, kHighestWrapped = 718;

// LoopReal(0, 359, v) for HSV. A hue that the single wrap leaves outside 0..359 keeps
// being wrapped with the same period, so that every pixel gets a hue the conversion
// accepts.
int32_t WrapHue(double v) {
  if (v > kHighestWrapped || v < kLowestWrapped) {
    double r = std::fmod(v, 359.0);
    if (v > 0)
      v = r == 0 ? 359 : r;
    else
      v = r == 0 ? 0 : r + 359;
    return static_cast<int32_t>(Round(v));
  }
  return LoopReal(0, 359, v);
}

// The bounds within which the HSL hue is held, so that its wrap stays in 32 bits.
constexpr double kHueLimit = 2147483000.0;

// LoopReal(0, 359, v): HSLtoRGB wraps what lies outside once more itself. Values beyond
// the 32-bit range after the wrap (only from extreme weights and biases) are held at its
// ends.
int32_t WrapHueOnce(double v) {
  return LoopReal(0, 359, std::clamp(v, -kHueLimit, kHueLimit));
}

// The finishing rules of a row: which channels are filtered and how the hue wraps.
struct TFinish {
  double reciprocal, bias;
  bool hsv;
  bool use[3];
  // The k of a divisor 2^k whose values FinishDyadicAVX2 may take in integer steps, or -1.
  int32_t shift;
  int32_t integerBias;
};

// One filtered component of channel k from its sum; centre is the pixel's own.
int32_t FinishComponent(uint32_t sum, int32_t centre, int k, const TFinish& finish) {
  if (!finish.use[k]) return centre;
  const double value =
      static_cast<double>(static_cast<int32_t>(sum)) * finish.reciprocal + finish.bias;
  if (k != 0) return TrimByte(value);
  return finish.hsv ? WrapHue(value) : WrapHueOnce(value);
}

void FinishScalar(const uint32_t* sums, const int32_t* centre, int64_t begin, int64_t end,
                  const TFinish& finish, int32_t* out) {
  for (int64_t i = begin; i < end; ++i)
    out[i] = FinishComponent(sums[i], centre[i], static_cast<int>(i % 3), finish);
}

// One tap of a component row: the row, the offset of the sample and the weight.
template <typename Component>
struct TComponentTap {
  const Component* row;
  int64_t offset;
  int32_t weight;
  const Component* At(int64_t i) const { return row + (i + offset); }
};

template <typename Component>
void SumScalar(const TComponentTap<Component>* taps, size_t count, int64_t begin, int64_t end,
               uint32_t* sums) {
  for (int64_t i = begin; i < end; ++i) {
    uint32_t sum = 0;
    for (size_t t = 0; t < count; ++t)
      sum += static_cast<uint32_t>(taps[t].weight) * static_cast<uint32_t>(*taps[t].At(i));
    sums[i] = sum;
  }
}

// The largest component of either space (the HSV hue 359).
constexpr int64_t kLargestComponent = 359;

// Whether every partial sum of the kernel fits in 16 bits: the 16-bit sums are then
// exact and equal the 32-bit ones.
bool ShortSumsFit(const std::vector<Tap>& taps) {
  int64_t weight = 0;
  for (const Tap& tap : taps) weight += std::abs(int64_t{tap.weight});
  return weight * kLargestComponent <= INT16_MAX;
}

#ifdef TREL_EFFECTS_X86
bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight sums at a time; 32-bit lanes wrap as the scalar sums do.
__attribute__((target("avx2"))) int64_t SumAVX2(const TComponentTap<int32_t>* taps, size_t count,
                                                int64_t begin, int64_t end, uint32_t* sums) {
  int64_t i = begin;
  for (; i + 8 <= end; i += 8) {
    __m256i sum = _mm256_setzero_si256();
    for (size_t t = 0; t < count; ++t) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[t].At(i)));
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(v, _mm256_set1_epi32(taps[t].weight)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), sum);
  }
  return i;
}

// As SumAVX2, sixteen sums at a time on 16-bit copies of the components, for kernels
// that ShortSumsFit.
__attribute__((target("avx2"))) int64_t SumShortAVX2(const TComponentTap<int16_t>* taps,
                                                     size_t count, int64_t begin, int64_t end,
                                                     uint32_t* sums) {
  int64_t i = begin;
  for (; i + 16 <= end; i += 16) {
    __m256i sum = _mm256_setzero_si256();
    for (size_t t = 0; t < count; ++t) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps[t].At(i)));
      sum = _mm256_add_epi16(
          sum, _mm256_mullo_epi16(v, _mm256_set1_epi16(static_cast<int16_t>(taps[t].weight))));
    }
    auto* out = reinterpret_cast<__m256i*>(sums + i);
    _mm256_storeu_si256(out, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(sum)));
    _mm256_storeu_si256(out + 1, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sum, 1)));
  }
  return i;
}

// Which of the four components from component 4 * phase on belong to the chosen
// channels: bit l for lane l.
int ChannelBits(int phase, const bool channels[3]) {
  int bits = 0;
  for (int l = 0; l < 4; ++l)
    if (channels[(4 * phase + l) % 3]) bits |= 1 << l;
  return bits;
}

// A lane mask (all bits set) of 32-bit lanes for the bits of ChannelBits.
__attribute__((target("avx2"))) inline __m128i LaneMask(int bits) {
  return _mm_setr_epi32(bits & 1 ? -1 : 0, bits & 2 ? -1 : 0, bits & 4 ? -1 : 0, bits & 8 ? -1 : 0);
}

// LoopReal(0, 359, v) of four lanes inside the range of one wrap.
__attribute__((target("avx2"))) inline __m128i LoopHue(__m256d v) {
  const __m256d top = _mm256_set1_pd(359);
  v = _mm256_blendv_pd(v, _mm256_sub_pd(v, top), _mm256_cmp_pd(v, top, _CMP_GT_OQ));
  v = _mm256_blendv_pd(v, _mm256_add_pd(v, top), _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_LT_OQ));
  return _mm256_cvttpd_epi32(_mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Four pixels (twelve components) at a time, in three vectors whose lanes repeat the
// channels in the phases 0 1 2 0, 1 2 0 1 and 2 0 1 2. An HSV hue that one wrap does
// not bring into 0..359 sends its four pixels to the scalar rules.
__attribute__((target("avx2"))) int64_t FinishAVX2(const uint32_t* sums, const int32_t* centre,
                                                   int64_t count, const TFinish& finish,
                                                   int32_t* out) {
  const bool hue[3] = {true, false, false};
  const bool unused[3] = {!finish.use[0], !finish.use[1], !finish.use[2]};
  int hueBits[3];
  __m128i hueLanes[3], keepLanes[3];
  for (int phase = 0; phase < 3; ++phase) {
    hueBits[phase] = ChannelBits(phase, hue);
    hueLanes[phase] = LaneMask(hueBits[phase]);
    keepLanes[phase] = LaneMask(ChannelBits(phase, unused));
  }
  const __m256d reciprocal = _mm256_set1_pd(finish.reciprocal);
  const __m256d bias = _mm256_set1_pd(finish.bias);
  const __m256d low = _mm256_set1_pd(finish.hsv ? kLowestWrapped : -kHueLimit);
  const __m256d high = _mm256_set1_pd(finish.hsv ? kHighestWrapped : kHueLimit);
  int64_t i = 0;
  for (; i + 12 <= count; i += 12) {
    __m128i result[3];
    bool wrappedOnce = true;
    for (int phase = 0; phase < 3; ++phase) {
      const int64_t at = i + 4 * phase;
      const __m256d v = _mm256_add_pd(
          _mm256_mul_pd(
              _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + at))),
              reciprocal),
          bias);
      const __m128i trimmed = _mm256_cvttpd_epi32(
          _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255)));
      // HSL holds the hue at its limits, HSV asks whether one wrap is enough.
      const __m256d held = _mm256_min_pd(_mm256_max_pd(v, low), high);
      const int outside = _mm256_movemask_pd(_mm256_cmp_pd(held, v, _CMP_NEQ_OQ));
      if (finish.hsv && (outside & hueBits[phase]) != 0) wrappedOnce = false;
      const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + at));
      result[phase] = _mm_blendv_epi8(_mm_blendv_epi8(trimmed, LoopHue(held), hueLanes[phase]), own,
                                      keepLanes[phase]);
    }
    if (!wrappedOnce) {
      FinishScalar(sums, centre, i, i + 12, finish, out);
      continue;
    }
    for (int phase = 0; phase < 3; ++phase)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4 * phase), result[phase]);
  }
  return i;
}

// 8 lane masks of the components from component 8 * phase on that belong to the chosen
// channels.
__attribute__((target("avx2"))) inline __m256i ChannelLanes8(int phase, const bool channels[3]) {
  auto lane = [&](int l) { return channels[(8 * phase + l) % 3] ? -1 : 0; };
  return _mm256_setr_epi32(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5), lane(6), lane(7));
}

// Round (half to even) of n + r / 2^k for 0 <= r < 2^k; half is 2^(k - 1), or 1 for k = 0
// (no fraction at all).
__attribute__((target("avx2"))) inline __m256i RoundDyadic(__m256i n, __m256i r, __m256i half) {
  const __m256i up = _mm256_cmpgt_epi32(r, half);
  const __m256i tie = _mm256_cmpeq_epi32(r, half);
  const __m256i odd = _mm256_and_si256(n, _mm256_set1_epi32(1));
  return _mm256_add_epi32(_mm256_sub_epi32(n, up), _mm256_and_si256(tie, odd));
}

// v > bound for v = n + r / 2^k (0 <= r < 2^k).
__attribute__((target("avx2"))) inline __m256i Above(__m256i n, __m256i r, __m256i bound) {
  return _mm256_or_si256(_mm256_cmpgt_epi32(n, bound),
                         _mm256_and_si256(_mm256_cmpeq_epi32(n, bound),
                                          _mm256_cmpgt_epi32(r, _mm256_setzero_si256())));
}

// FinishAVX2 for a divisor 2^k (k up to 16), a bias of at most 2^20 either way and sums
// that ShortSumsFit. Each value sum / 2^k + bias is then a double without rounding,
// n + r / 2^k with n = (sum >> k) + bias and r = sum mod 2^k, and the rules become
// integer steps on eight lanes: TrimByte gives n held to 0..255, the wrap compares n and r
// with the bounds, and Round goes up above the half and to the even neighbour on it.
__attribute__((target("avx2"))) int64_t FinishDyadicAVX2(const uint32_t* sums,
                                                         const int32_t* centre, int64_t count,
                                                         const TFinish& finish, int32_t* out) {
  const bool hue[3] = {true, false, false};
  const bool unused[3] = {!finish.use[0], !finish.use[1], !finish.use[2]};
  __m256i hueLanes[3], keepLanes[3];
  for (int phase = 0; phase < 3; ++phase) {
    hueLanes[phase] = ChannelLanes8(phase, hue);
    keepLanes[phase] = ChannelLanes8(phase, unused);
  }
  const __m128i shift = _mm_cvtsi32_si128(finish.shift);
  const __m256i fraction = _mm256_set1_epi32((1 << finish.shift) - 1);
  const __m256i half = _mm256_set1_epi32(finish.shift > 0 ? 1 << (finish.shift - 1) : 1);
  const __m256i bias = _mm256_set1_epi32(finish.integerBias);
  const __m256i zero = _mm256_setzero_si256(), byteTop = _mm256_set1_epi32(255);
  const __m256i top = _mm256_set1_epi32(359);
  const __m256i highest = _mm256_set1_epi32(static_cast<int32_t>(kHighestWrapped));
  const __m256i lowest = _mm256_set1_epi32(static_cast<int32_t>(kLowestWrapped));
  int64_t i = 0;
  for (; i + 24 <= count; i += 24) {
    __m256i result[3];
    bool wrappedOnce = true;
    for (int phase = 0; phase < 3; ++phase) {
      const int64_t at = i + 8 * phase;
      const __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + at));
      const __m256i n = _mm256_add_epi32(_mm256_sra_epi32(sum, shift), bias);
      const __m256i r = _mm256_and_si256(sum, fraction);
      const __m256i trimmed = _mm256_min_epi32(_mm256_max_epi32(n, zero), byteTop);
      // LoopReal(0, 359, v): v > 359 loses 359, v < 0 gains it.
      const __m256i wrapDown = _mm256_and_si256(Above(n, r, top), top);
      const __m256i wrapUp = _mm256_and_si256(_mm256_cmpgt_epi32(zero, n), top);
      const __m256i wrapped =
          RoundDyadic(_mm256_add_epi32(_mm256_sub_epi32(n, wrapDown), wrapUp), r, half);
      if (finish.hsv) {
        const __m256i beyond = _mm256_or_si256(Above(n, r, highest), _mm256_cmpgt_epi32(lowest, n));
        if (!_mm256_testz_si256(beyond, hueLanes[phase])) wrappedOnce = false;
      }
      const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre + at));
      result[phase] = _mm256_blendv_epi8(_mm256_blendv_epi8(trimmed, wrapped, hueLanes[phase]), own,
                                         keepLanes[phase]);
    }
    if (!wrappedOnce) {
      FinishScalar(sums, centre, i, i + 24, finish, out);
      continue;
    }
    for (int phase = 0; phase < 3; ++phase)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8 * phase), result[phase]);
  }
  return i;
}
#endif

void SumSpan(const TComponentTap<int32_t>* taps, size_t count, int64_t begin, int64_t end,
             uint32_t* sums) {
#ifdef TREL_EFFECTS_X86
  if (HasAVX2()) begin = SumAVX2(taps, count, begin, end, sums);
#endif
  SumScalar(taps, count, begin, end, sums);
}

// Only chosen where the processor has AVX2 (see UseShortSums).
void SumSpan(const TComponentTap<int16_t>* taps, size_t count, int64_t begin, int64_t end,
             uint32_t* sums) {
#ifdef TREL_EFFECTS_X86
  begin = SumShortAVX2(taps, count, begin, end, sums);
#endif
  SumScalar(taps, count, begin, end, sums);
}

// k for a divisor 2^k (k up to 16) with a bias of at most 2^20 either way, else -1.
int32_t DyadicShift(const TLinearFilter& filter) {
  if (std::abs(int64_t{filter.Bias}) > (1 << 20)) return -1;
  for (int32_t k = 0; k <= 16; ++k)
    if (filter.Divisor == 1 << k) return k;
  return -1;
}

bool UseShortSums(const std::vector<Tap>& taps) {
#ifdef TREL_EFFECTS_X86
  return HasAVX2() && ShortSumsFit(taps);
#else
  return false;
#endif
}

void FinishRow(const uint32_t* sums, const int32_t* centre, int64_t count, const TFinish& finish,
               int32_t* out) {
  int64_t i = 0;
#ifdef TREL_EFFECTS_X86
  if (HasAVX2())
    i = finish.shift >= 0 ? FinishDyadicAVX2(sums, centre, count, finish, out)
                          : FinishAVX2(sums, centre, count, finish, out);
#endif
  FinishScalar(sums, centre, i, count, finish, out);
}

// Rows of source pixels converted to components (three per pixel, as THSVTriple or
// THSLTriple hold them), kept for the 2 half + 1 rows a kernel reaches; with shortCopies
// also as 16-bit values.
class TComponentRows {
 public:
  TComponentRows(const std::vector<uint8_t*>& rows, int32_t width, int32_t half, bool hsv,
                 bool shortCopies)
      : FRows(rows),
        FComponents(3 * int64_t{width}),
        FHsv(hsv),
        FSlots(2 * half + 1),
        FTags(FSlots, -1),
        FData(std::make_unique_for_overwrite<int32_t[]>(FSlots * FComponents)),
        FShortData(shortCopies ? std::make_unique_for_overwrite<int16_t[]>(FSlots * FComponents)
                               : nullptr) {}

  const int32_t* Row(int32_t y) { return FData.get() + Fill(y) * FComponents; }
  const int16_t* ShortRow(int32_t y) { return FShortData.get() + Fill(y) * FComponents; }

 private:
  // The slot of row y, converted there if it is not yet.
  int64_t Fill(int32_t y) {
    const int32_t slot = y % FSlots;
    if (FTags[slot] == y) return slot;
    int32_t* data = FData.get() + slot * FComponents;
    const auto* pixels = reinterpret_cast<const TRGBTriple*>(FRows[y]);
    const int32_t width = static_cast<int32_t>(FComponents / 3);
    if (FHsv)
      RGBtoHSVRow(pixels, width, reinterpret_cast<THSVTriple*>(data));
    else
      RGBtoHSLRow(pixels, width, reinterpret_cast<THSLTriple*>(data));
    if (FShortData) std::copy(data, data + FComponents, FShortData.get() + slot * FComponents);
    FTags[slot] = y;
    return slot;
  }

  const std::vector<uint8_t*>& FRows;
  int64_t FComponents;
  bool FHsv;
  int32_t FSlots;
  std::vector<int32_t> FTags;
  // Left unset until a row is converted: a band writes every value before it reads it.
  std::unique_ptr<int32_t[]> FData;
  std::unique_ptr<int16_t[]> FShortData;
};

// The sums of row y from the component rows rowOf gives: the columns whose taps all lie
// inside the row in one sweep, the columns near the ends with the border rule.
template <typename Component, typename RowOf>
void SumRow(const std::vector<Tap>& taps, std::vector<TComponentTap<Component>>& rowTaps,
            RowOf rowOf, int32_t y, int32_t width, int32_t height, int32_t half, uint32_t* sums) {
  for (size_t t = 0; t < taps.size(); ++t)
    rowTaps[t] = {rowOf(BorderIndex(y, taps[t].dy, half, height)), 3 * int64_t{taps[t].dx},
                  taps[t].weight};
  const int32_t inner0 = std::min(half + 1, width);
  const int32_t inner1 = std::max(width - 1 - half, inner0);
  SumSpan(rowTaps.data(), rowTaps.size(), 3 * int64_t{inner0}, 3 * int64_t{inner1}, sums);
  auto edgePixel = [&](int32_t x) {
    for (int k = 0; k < 3; ++k) {
      uint32_t sum = 0;
      for (size_t t = 0; t < taps.size(); ++t)
        sum +=
            static_cast<uint32_t>(taps[t].weight) *
            static_cast<uint32_t>(rowTaps[t].row[3 * BorderIndex(x, taps[t].dx, half, width) + k]);
      sums[3 * x + k] = sum;
    }
  };
  for (int32_t x = 0; x < inner0; ++x) edgePixel(x);
  for (int32_t x = inner1; x < width; ++x) edgePixel(x);
}

}  // namespace

void effects_detail::ConvolveHue(TBitmap& source, TBitmap& destination, const TLinearFilter& filter,
                                 int32_t half, bool hsv, const bool use[3],
                                 const TProgressProc& progress) {
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  const std::vector<Tap> taps = KernelTaps(filter, half);
  const int64_t components = 3 * int64_t{width};
  const bool shortSums = UseShortSums(taps);
  const TFinish finish{1.0 / filter.Divisor,     static_cast<double>(filter.Bias),     hsv,
                       {use[0], use[1], use[2]}, shortSums ? DyadicShift(filter) : -1, filter.Bias};
  const int64_t rowWork = components * static_cast<int64_t>(taps.size() + 8);
  ForRowBands(
      height, rowWork, progress,
      [&](int32_t begin, int32_t end) {
        // Each band converts the rows it reaches itself.
        TComponentRows cache(in, width, half, hsv, shortSums);
        std::vector<TComponentTap<int32_t>> rowTaps(taps.size());
        std::vector<TComponentTap<int16_t>> shortTaps(taps.size());
        const auto sums = std::make_unique_for_overwrite<uint32_t[]>(components);
        const auto filtered = std::make_unique_for_overwrite<int32_t[]>(components);
        for (int32_t y = begin; y < end; ++y) {
          if (shortSums)
            SumRow(
                taps, shortTaps, [&](int32_t r) { return cache.ShortRow(r); }, y, width, height,
                half, sums.get());
          else
            SumRow(
                taps, rowTaps, [&](int32_t r) { return cache.Row(r); }, y, width, height, half,
                sums.get());
          FinishRow(sums.get(), cache.Row(y), components, finish, filtered.get());
          auto* target = reinterpret_cast<TRGBTriple*>(out[y]);
          // Every finished HSV hue lies in 0..359, so every pixel gets a colour.
          if (hsv)
            HSVtoRGBRow(reinterpret_cast<const THSVTriple*>(filtered.get()), width, target);
          else
            HSLtoRGBRow(reinterpret_cast<const THSLTriple*>(filtered.get()), width, target);
        }
      },
      kBandRowsPerKernelRow * (2 * int64_t{half} + 1));
}

}  // namespace trel
