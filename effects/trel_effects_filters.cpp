// The filter engine: linear convolution in RGB, HSV and HSL, the rank filters, multipass
// chains and the pixel arithmetic that merges their intermediate images.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <trel/effects/trel_effects.h>
#include <trel/effects/trel_effects_internal.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards the vector code at compile time only. The AVX2 and SSSE3 functions behind it are also
// chosen by a CPU test at run time, while the SSE2 selection code depends on the compiler defining
// __SSE2__.
#define TREL_EFFECTS_X86 1
#endif

namespace trel {

using namespace effects_detail;

std::vector<Tap> effects_detail::KernelTaps(const TLinearFilter& filter, int32_t half) {
  std::vector<Tap> taps;
  for (int32_t dy = -half; dy <= half; ++dy)
    for (int32_t dx = -half; dx <= half; ++dx) {
      const int32_t weight = filter.Matrix[7 * (dy + 3) + dx + 3];
      if (weight != 0) taps.push_back({dy, dx, weight});
    }
  return taps;
}

namespace {

// Gives the kernel's reach on each side of the centre: codes 1, 2 and 3 mean 3x3, 5x5 and 7x7. Any
// other code falls back to 1, so the result stays within the 7x7 matrix that KernelTaps indexes.
int32_t HalfWidth(uint8_t sizeCode) {
  return sizeCode == 2 ? 2 : sizeCode == 3 ? 3 : 1;
}

// The output of one filtered channel. Sums are 32-bit and wrap as 32-bit integers do.
inline uint8_t FinishChannel(uint32_t sum, double reciprocal, double bias) {
  // The unsigned sum is read back as signed so that negative totals survive. One weight of -1 on a
  // byte of 200 leaves 4294967096 in sum, which reads as -200; with reciprocal 1 and bias 255 the
  // result is 55.
  return TrimByte(static_cast<double>(static_cast<int32_t>(sum)) * reciprocal + bias);
}

// One tap of a row: the row, the byte offset of the sample and the weight. Offsets
// stay apart from the row address so that no address before the row is formed.
struct RowTap {
  const uint8_t* row;
  int64_t offset;
  int32_t weight;
  // The two integers are added before the pointer is touched. With half 1 the first inner byte is
  // 6 and the leftmost offset is -3, so the address is row + 3, whereas row + offset alone would
  // lie before the row.
  const uint8_t* At(int64_t i) const { return row + (i + offset); }
};

// Works on bytes, not pixels: tap offsets are multiples of 3, so each byte meets the same channel
// of its neighbours and the three channels need no separate handling. This loop defines the result
// the vector versions must reproduce, and it finishes their tails.
void ConvolveSpanScalar(const RowTap* taps, size_t count, int64_t begin, int64_t end, uint8_t* out,
                        double reciprocal, double bias) {
  for (int64_t i = begin; i < end; ++i) {
    // Unsigned arithmetic makes overflow wrap by definition; a signed sum would be undefined there
    // and could differ from the vector code.
    uint32_t sum = 0;
    for (size_t t = 0; t < count; ++t)
      sum += static_cast<uint32_t>(taps[t].weight) * *taps[t].At(i);
    out[i] = FinishChannel(sum, reciprocal, bias);
  }
}

#ifdef TREL_EFFECTS_X86
// Four sums to four clamped, truncated channel values.
__attribute__((target("avx2"))) inline __m128i FinishFour(__m128i sums, __m256d reciprocal,
                                                          __m256d bias) {
  // Multiplication and addition stay two separately rounded steps, as in FinishChannel. A fused
  // multiply-add rounds once and could move a value across an integer, changing the truncated
  // byte.
  const __m256d v = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(sums), reciprocal), bias);
  // Clamping comes before the conversion, so each integer is in 0..255 and the saturating packs in
  // the callers never alter a value.
  const __m256d clamped = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255));
  return _mm256_cvttpd_epi32(clamped);
}

// Sixteen channel bytes at a time; the same 32-bit wrapping sums and the same double
// steps as the scalar loop, so the bytes are identical.
__attribute__((target("avx2"))) void ConvolveSpanAVX2(const RowTap* taps, size_t count,
                                                      int64_t begin, int64_t end, uint8_t* out,
                                                      double reciprocal, double bias) {
  const __m256d vr = _mm256_set1_pd(reciprocal);
  const __m256d vb = _mm256_set1_pd(bias);
  // 49 is 7 * 7, the largest kernel; count must not exceed it.
  __m256i weights[49];
  const uint8_t* start[49];
  for (size_t t = 0; t < count; ++t) {
    weights[t] = _mm256_set1_epi32(taps[t].weight);
    // A narrow image can give an empty span, for which the sample address might lie outside the
    // row. It is then not formed, and no loop below reads the unset entry.
    if (begin < end) start[t] = taps[t].At(begin);
  }
  int64_t i = begin;
  // The load for a tap ends at byte end - 1 plus its offset. ConvolveRGB stops the span at least
  // half + 1 columns before the row's end, so even the rightmost tap reads inside the row.
  for (; i + 16 <= end; i += 16) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (size_t t = 0; t < count; ++t) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start[t] + (i - begin)));
      // Keeping the low 32 bits of each product and sum gives the same wrapped totals as the
      // unsigned arithmetic of the scalar loop.
      low = _mm256_add_epi32(low, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(px), weights[t]));
      high = _mm256_add_epi32(
          high, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(px, 8)), weights[t]));
    }
    const __m128i a = FinishFour(_mm256_castsi256_si128(low), vr, vb);
    const __m128i b = FinishFour(_mm256_extracti128_si256(low, 1), vr, vb);
    const __m128i c = FinishFour(_mm256_castsi256_si128(high), vr, vb);
    const __m128i d = FinishFour(_mm256_extracti128_si256(high, 1), vr, vb);
    // The packs are done on 128-bit halves because the 256-bit forms work within each lane and
    // would leave the bytes out of order. Here a, b, c and d land in order as bytes 0 to 15.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  // Fewer than 16 bytes remain. They are addressed by their absolute position i, so the scalar
  // loop needs no adjusted taps.
  ConvolveSpanScalar(taps, count, i, end, out, reciprocal, bias);
}

// As ConvolveSpanAVX2 for kernels whose absolute weights add up to at most 128: every
// partial sum then fits in 16 bits, the sums are exact and equal the 32-bit ones.
__attribute__((target("avx2"))) void ConvolveSpanShortAVX2(const RowTap* taps, size_t count,
                                                           int64_t begin, int64_t end, uint8_t* out,
                                                           double reciprocal, double bias) {
  const __m256d vr = _mm256_set1_pd(reciprocal);
  const __m256d vb = _mm256_set1_pd(bias);
  __m256i weights[49];
  const uint8_t* start[49];
  for (size_t t = 0; t < count; ++t) {
    // The cast loses nothing, since ConvolveSpan picks this version only when the absolute weights
    // total at most 128.
    weights[t] = _mm256_set1_epi16(static_cast<int16_t>(taps[t].weight));
    if (begin < end) start[t] = taps[t].At(begin);
  }
  int64_t i = begin;
  for (; i + 32 <= end; i += 32) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (size_t t = 0; t < count; ++t) {
      const __m256i px =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start[t] + (i - begin)));
      low = _mm256_add_epi16(
          low, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(px)), weights[t]));
      high = _mm256_add_epi16(
          high,
          _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(px, 1)), weights[t]));
    }
    for (int half = 0; half < 2; ++half) {
      const __m256i sums = half == 0 ? low : high;
      // Sign extension is needed because negative weights can make a 16-bit sum negative. After
      // widening, the finish is the same as in the 32-bit version.
      const __m256i wide0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(sums));
      const __m256i wide1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sums, 1));
      const __m128i a = FinishFour(_mm256_castsi256_si128(wide0), vr, vb);
      const __m128i b = FinishFour(_mm256_extracti128_si256(wide0, 1), vr, vb);
      const __m128i c = FinishFour(_mm256_castsi256_si128(wide1), vr, vb);
      const __m128i d = FinishFour(_mm256_extracti128_si256(wide1, 1), vr, vb);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16 * half), bytes);
    }
  }
  // Up to 31 bytes remain, which the 32-bit version takes in one step of 16 if they suffice and
  // then byte by byte. A span of 60 bytes is done as 32 + 16 + 12.
  ConvolveSpanAVX2(taps, count, i, end, out, reciprocal, bias);
}

// The CPU is asked once. Initialisation of a function's static is thread-safe, which matters
// because row bands on several threads reach this through ConvolveSpan.
bool HasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Chooses the loop for one row; begin and end are byte positions, and the choice affects speed but
// not the bytes written.
void ConvolveSpan(const RowTap* taps, size_t count, int64_t begin, int64_t end, uint8_t* out,
                  double reciprocal, double bias) {
#ifdef TREL_EFFECTS_X86
  if (HasAVX2()) {
    // Weights are widened before std::abs, since the lowest 32-bit value has no positive 32-bit
    // counterpart, and the 64-bit total cannot overflow with 49 taps.
    int64_t weight = 0;
    for (size_t t = 0; t < count; ++t) weight += std::abs(int64_t{taps[t].weight});
    // The limit comes from 128 * 255 = 32640, which fits a signed 16-bit lane; 129 * 255 = 32895
    // would not.
    if (weight <= 128)
      ConvolveSpanShortAVX2(taps, count, begin, end, out, reciprocal, bias);
    else
      ConvolveSpanAVX2(taps, count, begin, end, out, reciprocal, bias);
    return;
  }
#endif
  ConvolveSpanScalar(taps, count, begin, end, out, reciprocal, bias);
}

// Channel switches by storage byte: blue, green, red.
struct ByteSwitches {
  bool on[3];
  bool all() const { return on[0] && on[1] && on[2]; }
};

// Callers name the channels red, green, blue, and the braces reverse them into byte order. Index 0
// of the result therefore governs the blue byte.
ByteSwitches StorageOrder(bool red, bool green, bool blue) {
  return {{blue, green, red}};
}

// Unselected bytes of a filtered row come back from the source row.
void RestoreUnselected(const uint8_t* source, uint8_t* out, int32_t width, ByteSwitches use) {
  // The convolution writes all three channels because its vector loops cannot skip bytes, and the
  // unwanted ones are put back afterwards. This needs source and out to be different rows, which
  // WithDistinctSource provides.
  if (use.all()) return;
  for (int32_t x = 0; x < width; ++x)
    for (int c = 0; c < 3; ++c)
      if (!use.on[c]) out[3 * x + c] = source[3 * x + c];
}

// Each row is done in two parts: a middle span where plain byte offsets suffice, and the columns
// near both ends where BorderIndex decides every sample.
void ConvolveRGB(TBitmap& source, TBitmap& destination, const TLinearFilter& filter, int32_t half,
                 ByteSwitches use, const TProgressProc& progress) {
  const int32_t width = source.Width(), height = source.Height();
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  const std::vector<Tap> taps = KernelTaps(filter, half);
  // ApplyLinearFilter has already turned away a zero divisor.
  const double reciprocal = 1.0 / filter.Divisor;
  const double bias = filter.Bias;
  // Columns whose offsets need the border rule; the others use plain offsets.
  const int32_t inner0 = std::min(half + 1, width);
  // BorderIndex mirrors up to column half and from column width - 1 - half on. With width 10 and
  // half 1 the plain columns are 2..7, and 0, 1, 8 and 9 are edges. With width 3 both limits
  // become 2, so the span is empty and each column is still done once.
  const int32_t inner1 = std::max(width - 1 - half, inner0);
  auto convolveRow = [&](int32_t y, std::vector<RowTap>& rowTaps) {
    for (size_t t = 0; t < taps.size(); ++t) {
      // The vertical border rule is settled here once per tap and row, so the span and the edge
      // pixels only deal with columns.
      const uint8_t* row = in[BorderIndex(y, taps[t].dy, half, height)];
      rowTaps[t] = {row, 3 * int64_t{taps[t].dx}, taps[t].weight};
    }
    uint8_t* target = out[y];
    ConvolveSpan(rowTaps.data(), rowTaps.size(), 3 * int64_t{inner0}, 3 * int64_t{inner1}, target,
                 reciprocal, bias);
    auto edgePixel = [&](int32_t x) {
      for (int c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        for (size_t t = 0; t < taps.size(); ++t) {
          const uint8_t* row = rowTaps[t].row;
          sum += static_cast<uint32_t>(taps[t].weight) *
                 row[3 * BorderIndex(x, taps[t].dx, half, width) + c];
        }
        target[3 * x + c] = FinishChannel(sum, reciprocal, bias);
      }
    };
    for (int32_t x = 0; x < inner0; ++x) edgePixel(x);
    for (int32_t x = inner1; x < width; ++x) edgePixel(x);
    RestoreUnselected(in[y], target, width, use);
  };
  const int64_t rowWork = 3 * int64_t{width} * static_cast<int64_t>(taps.size() + 1);
  ForRowBands(height, rowWork, progress, [&](int32_t begin, int32_t end) {
    // The taps with row addresses are scratch space that changes with every row, so each band owns
    // a set; the kernel and row tables are shared and only read.
    std::vector<RowTap> rowTaps(taps.size());
    for (int32_t y = begin; y < end; ++y) convolveRow(y, rowTaps);
  });
}

// ---- rank filters ----

inline uint8_t Lightness(const uint8_t* p) {
  // Takes the mean of the largest and smallest channel. The addition is done in int, so 255 + 255
  // does not overflow a byte; 200 and 101 give 150.
  const uint8_t mx = std::max(std::max(p[0], p[1]), p[2]);
  const uint8_t mn = std::min(std::min(p[0], p[1]), p[2]);
  return static_cast<uint8_t>((mx + mn) / 2);
}

#ifdef TREL_EFFECTS_X86
// Sixteen pixels at a time: the blue, green and red bytes are gathered from three
// 16-byte loads, then (max + min) div 2 as the scalar loop computes it.
__attribute__((target("ssse3"))) int32_t LightnessSixteens(const uint8_t* pixels, uint8_t* out,
                                                           int32_t width) {
  // For channel c, masks[c][v] picks out of the v-th 16-byte load the bytes belonging to that
  // channel and puts each in the lane of its pixel. The table is built once and shared by all
  // calls.
  static const auto masks = [] {
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> m{};
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 3; ++v)
        for (int lane = 0; lane < 16; ++lane) {
          // Pixel 6 has its green byte (c = 1) at 19 of the 48, which is byte 3 of the second
          // load. The masks of the other two loads hold -128 in that lane; the shuffle turns this
          // into zero, so the three parts can be joined with OR.
          const int byte = 3 * lane + c - 16 * v;
          m[c][v][lane] = static_cast<int8_t>(byte >= 0 && byte < 16 ? byte : -128);
        }
    return m;
  }();
  __m128i mask[3][3];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 3; ++v)
      mask[c][v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[c][v].data()));
  int32_t x = 0;
  // Each step reads exactly the 48 bytes of 16 whole pixels, so nothing past the row's pixels is
  // touched.
  for (; x + 16 <= width; x += 16) {
    const uint8_t* p = pixels + 3 * x;
    __m128i v[3];
    for (int i = 0; i < 3; ++i)
      v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    __m128i channel[3];
    for (int c = 0; c < 3; ++c)
      channel[c] = _mm_or_si128(
          _mm_or_si128(_mm_shuffle_epi8(v[0], mask[c][0]), _mm_shuffle_epi8(v[1], mask[c][1])),
          _mm_shuffle_epi8(v[2], mask[c][2]));
    const __m128i mx = _mm_max_epu8(_mm_max_epu8(channel[0], channel[1]), channel[2]);
    const __m128i mn = _mm_min_epu8(_mm_min_epu8(channel[0], channel[1]), channel[2]);
    // avg rounds up; taking the odd bit off gives (max + min) div 2.
    const __m128i odd = _mm_and_si128(_mm_xor_si128(mx, mn), _mm_set1_epi8(1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sub_epi8(_mm_avg_epu8(mx, mn), odd));
  }
  // The number of pixels done, a multiple of 16, from which the caller continues with the scalar
  // loop.
  return x;
}

bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// Lightness rows for the 2 half + 1 rows a window reaches.
class TLightnessRows {
 public:
  // Uses the slot scheme of TComponentRows, with the same validity of pointers within one window.
  // Rows are width + 16 bytes apart, and Row must use the same stride.
  TLightnessRows(const std::vector<uint8_t*>& rows, int32_t width, int32_t half)
      : FRows(rows),
        FWidth(width),
        FSlots(2 * half + 1),
        FTags(FSlots, -1),
        FData(static_cast<size_t>(FSlots) * (width + 16)) {}

  const uint8_t* Row(int32_t y) {
    const int32_t slot = y % FSlots;
    uint8_t* data = FData.data() + static_cast<size_t>(slot) * (FWidth + 16);
    if (FTags[slot] != y) {
      const uint8_t* p = FRows[y];
      int32_t x = 0;
#ifdef TREL_EFFECTS_X86
      if (HasSSSE3()) x = LightnessSixteens(p, data, FWidth);
#endif
      for (; x < FWidth; ++x) data[x] = Lightness(p + 3 * x);
      FTags[slot] = y;
    }
    return data;
  }

 private:
  const std::vector<uint8_t*>& FRows;
  int32_t FWidth;
  int32_t FSlots;
  std::vector<int32_t> FTags;
  std::vector<uint8_t> FData;
};

// The selection rule over window values in scan order; the centre is selected first.
int32_t SelectPosition(const uint8_t* values, int32_t count, int32_t centre, uint8_t mode) {
  int32_t selected = centre;
  if (mode == 1) {
    int32_t lowest = 255;
    for (int32_t k = 0; k < count; ++k)
      if (values[k] < lowest) lowest = values[k], selected = k;
  } else if (mode == 2) {
    int32_t highest = 0;
    for (int32_t k = 0; k < count; ++k)
      if (values[k] > highest) highest = values[k], selected = k;
  } else {
    int32_t low = 0, high = 255, current = values[centre];
    for (int32_t k = 0; k < count; ++k) {
      const int32_t v = values[k];
      if (low < v && v < current) low = v;
      if (current < v && v < high) high = v;
      if (low <= v && v <= high) current = v, selected = k;
    }
  }
  return selected;
}

#if defined(TREL_EFFECTS_X86) && defined(__SSE2__)
// The selection rule for sixteen neighbouring pixels at once, lane by lane.
// window[k] points at the lightness of the first pixel's window position k.
void SelectSixteen(const uint8_t* const* window, int32_t count, int32_t centre, uint8_t mode,
                   uint8_t* selected) {
  const __m128i ones = _mm_set1_epi8(-1);
  auto le = [](__m128i a, __m128i b) { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); };
  auto lt = [&](__m128i a, __m128i b) { return _mm_xor_si128(le(b, a), ones); };
  auto blend = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  __m128i sel = _mm_set1_epi8(static_cast<char>(centre));
  if (mode == 1 || mode == 2) {
    __m128i best = _mm_set1_epi8(mode == 1 ? -1 : 0);
    for (int32_t k = 0; k < count; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window[k]));
      const __m128i take = mode == 1 ? lt(v, best) : lt(best, v);
      best = blend(take, v, best);
      sel = blend(take, _mm_set1_epi8(static_cast<char>(k)), sel);
    }
  } else {
    __m128i low = _mm_setzero_si128();
    __m128i high = ones;
    __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window[centre]));
    for (int32_t k = 0; k < count; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window[k]));
      low = blend(_mm_and_si128(lt(low, v), lt(v, current)), v, low);
      high = blend(_mm_and_si128(lt(current, v), lt(v, high)), v, high);
      const __m128i take = _mm_and_si128(le(low, v), le(v, high));
      current = blend(take, v, current);
      sel = blend(take, _mm_set1_epi8(static_cast<char>(k)), sel);
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(selected), sel);
}
#endif

#ifdef TREL_EFFECTS_X86
// 32 pixels as three 32-byte parts: byte i of part v belongs to pixel (32 v + i) / 3.
constexpr int kChosenParts = 3;
// The first of 16 pixels whose bytes cover a part's pixels, in both of its 16-byte halves.
constexpr int32_t kPartFirstPixel[kChosenParts] = {0, 8, 16};
// Byte i of part v: which of those 16 pixels it belongs to.
constexpr auto kPartPixel = [] {
  std::array<std::array<int8_t, 32>, kChosenParts> index{};
  for (int v = 0; v < kChosenParts; ++v)
    for (int i = 0; i < 32; ++i)
      index[v][i] = static_cast<int8_t>((32 * v + i) / 3 - kPartFirstPixel[v]);
  return index;
}();

// Part v of 32 pixels' values, each value repeated in its pixel's three bytes.
__attribute__((target("avx2"))) __m256i SpreadOverPart(const uint8_t* perPixel, int v) {
  const __m256i from = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(perPixel + kPartFirstPixel[v])));
  return _mm256_shuffle_epi8(
      from, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPartPixel[v].data())));
}

// The chosen pixels of 32 neighbouring pixels: pixel j takes the pixel at
// chosenFrom[selected[j]] + 3 j in the bytes where channelOn (96 bytes) is 0xFF, and
// keeps its own elsewhere. Every window position offers its 96 bytes, which the pixels
// that chose it keep.
__attribute__((target("avx2"))) void GatherChosenAVX2(const uint8_t* const* chosenFrom,
                                                      int32_t count, const uint8_t* selected,
                                                      const uint8_t* channelOn, const uint8_t* own,
                                                      uint8_t* target) {
  __m256i position[kChosenParts], on[kChosenParts], out[kChosenParts];
  for (int v = 0; v < kChosenParts; ++v) {
    position[v] = SpreadOverPart(selected, v);
    on[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(channelOn + 32 * v));
    out[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(own + 32 * v));
  }
  for (int32_t k = 0; k < count; ++k) {
    const __m256i key = _mm256_set1_epi8(static_cast<char>(k));
    for (int v = 0; v < kChosenParts; ++v) {
      const __m256i take = _mm256_and_si256(_mm256_cmpeq_epi8(position[v], key), on[v]);
      const __m256i offered =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chosenFrom[k] + 32 * v));
      out[v] = _mm256_blendv_epi8(out[v], offered, take);
    }
  }
  for (int v = 0; v < kChosenParts; ++v)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 32 * v), out[v]);
}
#endif

void RankFilter(TBitmap& source, TBitmap& destination, uint8_t mode, int32_t half, ByteSwitches use,
                const TProgressProc& progress) {
  const int32_t width = source.Width(), height = source.Height();
  const int32_t side = 2 * half + 1, count = side * side, centre = count / 2;
  const std::vector<uint8_t*> in = RowTable(source);
  const std::vector<uint8_t*> out = RowTable(destination);
  const int32_t inner0 = std::min(half + 1, width);
  const int32_t inner1 = std::max(width - 1 - half, inner0);
  std::vector<int32_t> rowOf(count), columnOf(count);
  for (int32_t k = 0; k < count; ++k) rowOf[k] = k / side, columnOf[k] = k % side - half;
  auto writePixel = [&](uint8_t* target, const uint8_t* own, const uint8_t* chosen) {
    if (use.all()) {
      target[0] = chosen[0], target[1] = chosen[1], target[2] = chosen[2];
      return;
    }
    for (int c = 0; c < 3; ++c) target[c] = use.on[c] ? chosen[c] : own[c];
  };
  // 0xFF in the bytes of 32 pixels whose channel the filter changes.
  std::array<uint8_t, 96> channelOn;
  for (size_t b = 0; b < channelOn.size(); ++b) channelOn[b] = use.on[b % 3] ? 0xFF : 0;
  const int64_t rowWork = int64_t{width} * (count + 4);
  ForRowBands(
      height, rowWork, progress,
      [&](int32_t begin, int32_t end) {
        // Each band computes the lightness of the rows it reaches itself.
        TLightnessRows light(in, width, half);
        std::vector<const uint8_t*> lightRow(side), pixelRow(side);
        // Window position k of the first inner pixel: addresses inside the rows only.
        std::vector<const uint8_t*> lightAt(count), pixelAt(count), window(count),
            chosenFrom(count);
        std::vector<uint8_t> values(count);
        for (int32_t y = begin; y < end; ++y) {
          for (int32_t dy = -half; dy <= half; ++dy) {
            const int32_t row = BorderIndex(y, dy, half, height);
            lightRow[dy + half] = light.Row(row);
            pixelRow[dy + half] = in[row];
          }
          if (inner0 < inner1)
            for (int32_t k = 0; k < count; ++k) {
              lightAt[k] = lightRow[rowOf[k]] + (inner0 + columnOf[k]);
              pixelAt[k] = pixelRow[rowOf[k]] + 3 * (inner0 + columnOf[k]);
            }
          uint8_t* target = out[y];
          const uint8_t* own = in[y];
          auto edgePixel = [&](int32_t x) {
            for (int32_t k = 0; k < count; ++k)
              values[k] = lightRow[rowOf[k]][BorderIndex(x, columnOf[k], half, width)];
            const int32_t k = SelectPosition(values.data(), count, centre, mode);
            const int32_t column = BorderIndex(x, columnOf[k], half, width);
            writePixel(target + 3 * x, own + 3 * x, pixelRow[rowOf[k]] + 3 * column);
          };
          int32_t x = inner0;
#if defined(TREL_EFFECTS_X86) && defined(__SSE2__)
          uint8_t selected[32];
          // The window positions chosen for the sixteen pixels from x on.
          auto selectSixteen = [&](int32_t from, uint8_t* chosen) {
            for (int32_t k = 0; k < count; ++k) window[k] = lightAt[k] + (from - inner0);
            SelectSixteen(window.data(), count, centre, mode, chosen);
          };
          if (HasAVX2())
            for (; x + 32 <= inner1; x += 32) {
              selectSixteen(x, selected);
              selectSixteen(x + 16, selected + 16);
              for (int32_t k = 0; k < count; ++k) chosenFrom[k] = pixelAt[k] + 3 * (x - inner0);
              GatherChosenAVX2(chosenFrom.data(), count, selected, channelOn.data(), own + 3 * x,
                               target + 3 * x);
            }
          for (; x + 16 <= inner1; x += 16) {
            selectSixteen(x, selected);
            for (int32_t j = 0; j < 16; ++j)
              writePixel(target + 3 * (x + j), own + 3 * (x + j),
                         pixelAt[selected[j]] + 3 * (x + j - inner0));
          }
#endif
          for (; x < inner1; ++x) {
            for (int32_t k = 0; k < count; ++k) values[k] = lightAt[k][x - inner0];
            const int32_t k = SelectPosition(values.data(), count, centre, mode);
            writePixel(target + 3 * x, own + 3 * x, pixelAt[k] + 3 * (x - inner0));
          }
          for (int32_t e = 0; e < inner0; ++e) edgePixel(e);
          for (int32_t e = inner1; e < width; ++e) edgePixel(e);
        }
      },
      8 * (2 * int64_t{half} + 1));
}

// ---- pixel arithmetic ----

// The combined byte, or -1 where the code writes nothing.
inline int32_t Combine(uint8_t code, int32_t a, int32_t b) {
  switch (code) {
    case 0:
      return a;
    case 1:
      return std::min(a + b, 255);
    case 2:
      return std::max(a - b, 0);
    case 3:
      // The product is not scaled back by 255: 2 * 100 gives 200, but 20 * 13 = 260 is already
      // held at 255.
      return std::min(a * b, 255);
    case 4:
      // A zero divisor writes nothing, which makes the destination's earlier content visible in
      // that byte.
      return b == 0 ? -1 : a / b;
    case 5:
      return std::min(a, b);
    case 6:
      return std::max(a, b);
    case 7:
      return std::abs(a - b);
    case 8:
      return a | b;
    case 9:
      return a & b;
    case 10:
      return (a + b) / 2;
    default:
      return -1;
  }
}

}  // namespace

void ApplyFilter(TBitmap& source, TBitmap& destination, const TLinearFilter& filter,
                 uint8_t sizeOverride, uint8_t colorSpace, bool channel1, bool channel2,
                 bool channel3, const TProgressProc& progress) {
  // Kind 0 goes to the rank filters and kind 1 to the convolution. For any other kind nothing is
  // called and the destination is left untouched.
  if (filter.Kind == 0) {
    // Override codes 1, 2 and 3 become side lengths 3, 5 and 7; 0 or anything else means 3.
    const int32_t size = sizeOverride >= 1 && sizeOverride <= 3 ? 2 * sizeOverride + 1 : 3;
    const std::string name = FilterName(filter);
    // The mode is recognised by the exact filter name, so renaming one of these two filters would
    // turn it into the middle-value mode.
    const uint8_t mode = name == "Minimum (Static)" ? 1 : name == "Maximum (Static)" ? 2 : 0;
    ApplyStaticFilter(source, destination, mode, size, channel1, channel2, channel3, progress);
  } else if (filter.Kind == 1) {
    // Works on a copy so that the override does not change the caller's filter; 0 keeps the
    // filter's own size.
    TLinearFilter local = filter;
    if (sizeOverride != 0) local.Size = sizeOverride;
    ApplyLinearFilter(source, destination, local, colorSpace, channel1, channel2, channel3,
                      progress);
  }
}

void ApplyLinearFilter(TBitmap& source, TBitmap& destination, const TLinearFilter& filter,
                       uint8_t colorSpace, bool channel1, bool channel2, bool channel3,
                       const TProgressProc& progress) {
  // Settings that cannot be computed end in a plain copy of the source instead of an error. This
  // comes before the format check, so that copy does not require 24-bit input.
  if (filter.Kind != 1 || filter.Divisor == 0 ||
      (colorSpace != csRGB && colorSpace != csHSV && colorSpace != csHSL)) {
    destination.Assign(source);
    return;
  }
  Require24Bit(source, "ApplyLinearFilter");
  const int32_t half = HalfWidth(filter.Size);
  WithDistinctSource(source, destination, [&](TBitmap& from, TBitmap& to) {
    // Runs before the filters collect their row tables, because those addresses would not survive
    // a later change to the destination's size or format.
    SetBitmapsEql(from, to);
    if (colorSpace == csRGB) {
      ConvolveRGB(from, to, filter, half, StorageOrder(channel1, channel2, channel3), progress);
    } else {
      const bool use[3] = {channel1, channel2, channel3};
      ConvolveHue(from, to, filter, half, colorSpace == csHSV, use, progress);
    }
  });
}

void ApplyStaticFilter(TBitmap& source, TBitmap& destination, uint8_t mode, int32_t size,
                       bool channel1, bool channel2, bool channel3, const TProgressProc& progress) {
  // An unsupported size leaves the destination untouched, unlike ApplyLinearFilter, which copies
  // the source when it cannot filter.
  if (size != 3 && size != 5 && size != 7) return;
  Require24Bit(source, "ApplyStaticFilter");
  WithDistinctSource(source, destination, [&](TBitmap& from, TBitmap& to) {
    SetBitmapsEql(from, to);
    RankFilter(from, to, mode, size / 2, StorageOrder(channel1, channel2, channel3), progress);
  });
}

namespace {
// A white 24-bit bitmap of model's size: what a pixel arithmetic leaves where it writes
// nothing.
void MakeWhiteLike(TBitmap& bitmap, const TBitmap& model) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(model.Width(), model.Height());
  ClearToWhite(bitmap);
}
}  // namespace

// At most three work images live at once (the running result, a pass's output and their
// merge), and the destination is only touched at the end: a progress callback that
// raises leaves it as it was.
void ApplyMultipassFilter(TBitmap& source, TBitmap& destination, const TMultipassFilter& filter,
                          int32_t passes, uint8_t colorSpace, bool channel1, bool channel2,
                          bool channel3, const TProgressProc& progress) {
  if (passes < 1 || passes > 4 || filter.Kind != 2) return;
  TBitmap running, filtered, merged;
  // A 24-bit source is read where it is; any other is widened on a copy.
  const bool readInPlace = source.PixelFormat() == pf24bit;
  if (!readInPlace) {
    running.Assign(source);
    running.SetPixelFormat(pf24bit);
  }
  TBitmap& start = readInPlace ? source : running;
  auto run = [&](TBitmap& from, TBitmap& to, int pass) {
    ApplyFilter(from, to, ResolveFilterReference(filter.Filters[pass]), 0, colorSpace, channel1,
                channel2, channel3, progress);
  };
  auto merge = [&](TBitmap& first, TBitmap& second, uint8_t function) {
    MakeWhiteLike(merged, first);
    CombineBitmaps(first, second, merged, function, progress);
    running.TakeOver(merged);
  };
  if (passes == 1) {
    if (readInPlace) {
      destination.Assign(source);
      return;
    }
  } else {
    run(start, filtered, 0);
    // A widened copy of the source has served its purpose.
    if (!readInPlace) TBitmap().TakeOver(running);
    run(filtered, merged, 1);
    if (filter.Functions[0] != 0) {
      TBitmap second;
      second.TakeOver(merged);
      merge(filtered, second, filter.Functions[0]);
    } else {
      running.TakeOver(merged);
    }
  }
  for (int pass = 2; pass < passes; ++pass) {
    run(running, filtered, pass);
    const uint8_t function = filter.Functions[pass - 1];
    if (function != 0)
      merge(running, filtered, function);
    else
      running.Exchange(filtered);
  }
  destination.TakeOver(running);
}

void CombineBitmaps(TBitmap& first, const TGraphic& second, TBitmap& destination, uint8_t code,
                    const TProgressProc& progress) {
  Require24Bit(first, "CombineBitmaps");
  const int32_t width = first.Width(), height = first.Height();
  // The stretched second image is made first, so that second may be the destination. A
  // second image that drawing would copy unchanged is read where it is.
  const auto* same = dynamic_cast<const TBitmap*>(&second);
  const bool readInPlace = same && same != &destination && same->PixelFormat() == pf24bit &&
                           same->Width() == width && same->Height() == height &&
                           !same->Transparent();
  TBitmap other;
  if (!readInPlace) {
    other.SetPixelFormat(pf24bit);
    other.SetSize(width, height);
    if (second.Empty())
      other.Canvas().FillRect(other.Canvas().ClipRect());
    else
      other.Canvas().StretchDraw(Rect(0, 0, width, height), second);
  }
  SetBitmapsEql(first, destination);
  const std::vector<uint8_t*> in = RowTable(first);
  const std::vector<uint8_t*> with = RowTable(readInPlace ? const_cast<TBitmap&>(*same) : other);
  const std::vector<uint8_t*> out = RowTable(destination);
  ForRowBands(height, 3 * int64_t{width}, progress, [&](int32_t begin, int32_t end) {
    for (int32_t y = begin; y < end; ++y) {
      const uint8_t* a = in[y];
      const uint8_t* b = with[y];
      uint8_t* target = out[y];
      for (int64_t i = 0; i < 3 * int64_t{width}; ++i) {
        const int32_t v = Combine(code, a[i], b[i]);
        if (v >= 0) target[i] = static_cast<uint8_t>(v);
      }
    }
  });
}

// Changes the canvas brush and does not restore it, so later fills on this bitmap are solid white
// until the brush is set again.
void ClearToWhite(TBitmap& bitmap) {
  bitmap.Canvas().Brush.Color = clWhite;
  bitmap.Canvas().Brush.Style = bsSolid;
  bitmap.Canvas().FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

}  // namespace trel
