// AVX2 loops of Resample. They do the very operations of the portable loops (one multiply
// and one add per term, in list order, no fused multiply-add), only for 8 rows or 8 bytes
// side by side, so the bytes are the same.
#include <algorithm>
#include <cstring>

#include <trel/geometry/trel_RotResize_internal.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Runs the two filtering passes of a separable resample with AVX2, and reports through UseAvx2
// whether callers may take them. The row pass transposes up to 8 source rows into byte planes, so
// that one vector holds the same byte of 8 rows, and sums weighted pixels per destination column.
// The column pass sums weighted work rows for a range of bytes, which are independent of one
// another. Both walk the same kind of contributor list and clamp through Clamp8. Callers check
// UseAvx2 first; on other processors it returns false and the passes are empty stubs.
#define TREL_HAVE_AVX2_LOOPS 1
#endif

namespace trel::rotresize {

namespace {
bool gAvx2Allowed = true;
}  // namespace

void SetAvx2Allowed(bool allowed) {
  gAvx2Allowed = allowed;
}

#ifdef TREL_HAVE_AVX2_LOOPS

bool UseAvx2() {
  // The processor is asked once, on the first call; the switch is read on every call, so
  // SetAvx2Allowed also works later but can't turn the loops on where AVX2 is absent.
  static const bool available = __builtin_cpu_supports("avx2");
  return available && gAvx2Allowed;
}

namespace {

// 16 bytes of each of 8 rows into 16 groups of 8 (byte b of rows 0..7 together).
__attribute__((target("avx2"))) inline void Transpose8x16(const __m128i r[8], uint8_t* out) {
  __m128i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm_unpacklo_epi16(t[4 * k], t[4 * k + 2]);
    u[4 * k + 1] = _mm_unpackhi_epi16(t[4 * k], t[4 * k + 2]);
    u[4 * k + 2] = _mm_unpacklo_epi16(t[4 * k + 1], t[4 * k + 3]);
    u[4 * k + 3] = _mm_unpackhi_epi16(t[4 * k + 1], t[4 * k + 3]);
  }
  // u[k] holds bytes 4k .. 4k + 3 of rows 0..3 and u[k + 4] the same bytes of rows 4..7. For k = 1
  // the low halves give bytes 4 and 5, stored at out + 32 = 8 * 4.
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), _mm_unpacklo_epi32(u[k], u[k + 4]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16),
                     _mm_unpackhi_epi32(u[k], u[k + 4]));
  }
}

__attribute__((target("avx2"))) inline __m256 Load8(const uint8_t* p) {
  return _mm256_cvtepi32_ps(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// TrimReal(0, 255, x) per lane: max returns its second operand for NaN, so NaN gives 0.
__attribute__((target("avx2"))) inline __m256i Clamp8(__m256 x) {
  // The operand order matters: with zero as the first operand of max, a NaN would pass through.
  // The conversion then truncates, so 254.9 becomes 254.
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(x);
}

// One term of the three channel sums of 8 rows: planes hold b, g, r of 8 rows at p.
#define TREL_TERM(ab, ag, ar, w, p)                            \
  do {                                                         \
    ab = _mm256_add_ps(ab, _mm256_mul_ps(w, Load8(p)));        \
    ag = _mm256_add_ps(ag, _mm256_mul_ps(w, Load8((p) + 8)));  \
    ar = _mm256_add_ps(ar, _mm256_mul_ps(w, Load8((p) + 16))); \
  } while (0)

// Writes one destination pixel in each of count rows, exactly 3 bytes each, so neighbouring pixels
// stay untouched. Lanes from count on hold repeated rows and are dropped.
__attribute__((target("avx2"))) inline void StoreColumn(uint8_t* const* out, int32_t count,
                                                        int64_t offset, __m256 b, __m256 g,
                                                        __m256 r) {
  alignas(32) int32_t v[3][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), Clamp8(b));
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), Clamp8(g));
  _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), Clamp8(r));
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* p = out[k] + offset;
    p[0] = static_cast<uint8_t>(v[0][k]);
    p[1] = static_cast<uint8_t>(v[1][k]);
    p[2] = static_cast<uint8_t>(v[2][k]);
  }
}

}  // namespace

__attribute__((target("avx2"))) void FilterRowGroupAvx2(const uint8_t* const* rows,
                                                        uint8_t* const* out, int32_t count,
                                                        int32_t bytes, int32_t newWidth,
                                                        const TContributors& lists,
                                                        uint8_t* planes) {
  // Byte b of rows 0..7 goes to planes[8 b .. 8 b + 7]; missing rows repeat the last.
  const uint8_t* src[8];
  // Needs count >= 1. With count = 3, src[3] to src[7] all point to rows[2], so the full-width
  // loads below stay on valid rows.
  for (int32_t k = 0; k < 8; ++k) src[k] = rows[std::min(k, count - 1)];
  int32_t b = 0;
  __m128i r[8];
  for (; b + 16 <= bytes; b += 16) {
    for (int k = 0; k < 8; ++k)
      r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k] + b));
    Transpose8x16(r, planes + 8 * static_cast<int64_t>(b));
  }
  // The last bytes go through a zeroed buffer so that no source row is read past its end. The
  // transpose still writes 128 bytes: for bytes = 30 it fills planes[128 .. 255] though only 240
  // bytes are needed, hence the spare room in planes.
  if (b < bytes) {
    alignas(16) uint8_t tail[8][16] = {};
    for (int k = 0; k < 8; ++k) {
      std::memcpy(tail[k], src[k] + b, static_cast<size_t>(bytes - b));
      r[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(tail[k]));
    }
    Transpose8x16(r, planes + 8 * static_cast<int64_t>(b));
  }

  const int32_t* first = lists.first.data();
  const int32_t* index = lists.index.data();
  const float* weight = lists.weight.data();
  int32_t i = 0;
  // Two destination columns at a time: six independent sums.
  for (; i + 1 < newWidth; i += 2) {
    // List 0 ends where list 1 begins. first has newWidth + 1 entries, so first[i + 2] exists
    // whenever i + 1 < newWidth.
    int32_t k0 = first[i], end0 = first[i + 1], k1 = end0, end1 = first[i + 2];
    // Lists can differ in length. With 5 and 7 terms, five run paired and the last two of the
    // second list follow alone, still in list order, which the float sums depend on.
    int32_t common = std::min(end0 - k0, end1 - k1);
    __m256 b0 = _mm256_setzero_ps(), g0 = b0, r0 = b0, b1 = b0, g1 = b0, r1 = b0;
    for (int32_t t = 0; t < common; ++t) {
      __m256 w0 = _mm256_broadcast_ss(weight + k0 + t);
      __m256 w1 = _mm256_broadcast_ss(weight + k1 + t);
      // A pixel is 3 bytes of 8 rows each, so pixel x starts at planes + 24 x, with its three
      // channels 8 bytes apart.
      const uint8_t* p0 = planes + 24 * static_cast<int64_t>(index[k0 + t]);
      const uint8_t* p1 = planes + 24 * static_cast<int64_t>(index[k1 + t]);
      TREL_TERM(b0, g0, r0, w0, p0);
      TREL_TERM(b1, g1, r1, w1, p1);
    }
    for (k0 += common; k0 < end0; ++k0) {
      __m256 w = _mm256_broadcast_ss(weight + k0);
      TREL_TERM(b0, g0, r0, w, planes + 24 * static_cast<int64_t>(index[k0]));
    }
    for (k1 += common; k1 < end1; ++k1) {
      __m256 w = _mm256_broadcast_ss(weight + k1);
      TREL_TERM(b1, g1, r1, w, planes + 24 * static_cast<int64_t>(index[k1]));
    }
    StoreColumn(out, count, 3 * int64_t{i}, b0, g0, r0);
    StoreColumn(out, count, 3 * int64_t{i} + 3, b1, g1, r1);
  }
  // An odd newWidth leaves one column. An empty list would leave its sums at zero and store a
  // black pixel.
  if (i < newWidth) {
    __m256 b0 = _mm256_setzero_ps(), g0 = b0, r0 = b0;
    for (int32_t k = first[i]; k < first[i + 1]; ++k) {
      __m256 w = _mm256_broadcast_ss(weight + k);
      TREL_TERM(b0, g0, r0, w, planes + 24 * static_cast<int64_t>(index[k]));
    }
    StoreColumn(out, count, 3 * int64_t{i}, b0, g0, r0);
  }
}

#undef TREL_TERM

__attribute__((target("avx2"))) void FilterColumnsAvx2(const uint8_t* work, int64_t workPitch,
                                                       uint8_t* dest, int64_t destPitch,
                                                       int32_t newHeight, int32_t begin,
                                                       int32_t end, const TContributors& lists) {
  // The pack instructions work within 128-bit halves, so the packed result holds 4-byte groups in
  // the order 0, 2, 4, 6, 1, 3, 5, 7; this permutation restores byte order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int32_t i = 0; i < newHeight; ++i) {
    const int32_t first = lists.first[i], last = lists.first[i + 1];
    uint8_t* out = dest + i * destPitch;
    int32_t b = begin;
    // 32 bytes with four sums in registers.
    for (; b + 32 <= end; b += 32) {
      __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (int32_t k = first; k < last; ++k) {
        __m256 w = _mm256_broadcast_ss(&lists.weight[k]);
        const uint8_t* p = work + lists.index[k] * workPitch + b;
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, Load8(p)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, Load8(p + 8)));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, Load8(p + 16)));
        a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, Load8(p + 24)));
      }
      __m256i q01 = _mm256_packus_epi32(Clamp8(a0), Clamp8(a1));
      __m256i q23 = _mm256_packus_epi32(Clamp8(a2), Clamp8(a3));
      __m256i q = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(q01, q23), order);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), q);
    }
    // The rest, 8 bytes at a time (reading at most 7 past end).
    for (; b < end; b += 8) {
      __m256 a = _mm256_setzero_ps();
      for (int32_t k = first; k < last; ++k) {
        __m256 w = _mm256_broadcast_ss(&lists.weight[k]);
        a = _mm256_add_ps(a, _mm256_mul_ps(w, Load8(work + lists.index[k] * workPitch + b)));
      }
      alignas(32) int32_t v[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(v), Clamp8(a));
      // Only bytes before end are stored, since the bytes after it belong to another strip,
      // possibly filled by another thread. With 30 bytes left, the fourth step loads 8 and stores
      // 6.
      for (int32_t k = 0; k < std::min(8, end - b); ++k) out[b + k] = static_cast<uint8_t>(v[k]);
    }
  }
}

#else

// Returning false sends the resampler to its portable loops, so the empty functions below only
// satisfy the linker.
bool UseAvx2() {
  return false;
}
void FilterRowGroupAvx2(const uint8_t* const*, uint8_t* const*, int32_t, int32_t, int32_t,
                        const TContributors&, uint8_t*) {}
void FilterColumnsAvx2(const uint8_t*, int64_t, uint8_t*, int64_t, int32_t, int32_t, int32_t,
                       const TContributors&) {}

#endif

}  // namespace trel::rotresize
