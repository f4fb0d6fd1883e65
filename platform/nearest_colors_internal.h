// The nearest palette entry of a colour, for every pixel that a conversion maps to a
// palette: one read-only search structure per palette and call, shared by all bands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <trel/platform/palettes.h>
#include <trel/platform/types.h>

namespace trel {

// Finds, for a colour, the palette entry at the smallest squared distance in red, green
// and blue; of several at that distance, the one with the lowest index. The colour cube is
// cut into cells, and each cell keeps only the entries that can be nearest to one of its
// colours, so a search looks at a few entries instead of all. Const after construction:
// any number of threads may search at once.
class TNearestColors {
 public:
  // Prepared for about `lookups` searches: the more searches, the finer the cells (a
  // single search looks at every entry and prepares nothing).
  TNearestColors(const std::vector<TPaletteEntry>& table, int64_t lookups);

  // Index of the nearest entry; 0 for an empty table.
  uint8_t Index(TColor color) const {
    return Index(GetRValue(color), GetGValue(color), GetBValue(color));
  }
  uint8_t Index(uint8_t r, uint8_t g, uint8_t b) const {
    const uint32_t cell = FSpread[r] << 2 | FSpread[g] << 1 | FSpread[b];
    const TGroup& first = FCells[cell];
    int32_t best = BestKey(first, r, g, b);
    if (first.Index[0] > first.Index[3]) {
      const TGroup* more = FMore.data() + (FMoreAt[cell] >> kGroupCountBits);
      for (const TGroup* end = more + (FMoreAt[cell] & kGroupCountMask); more != end; ++more)
        best = std::min(best, BestKey(*more, r, g, b));
    }
    return static_cast<uint8_t>(best);
  }

 private:
  // Four candidates side by side. A cell holds its first four: in ascending index order
  // when they are all, the last one repeated up to four (a copy changes no answer), and in
  // descending order when more follow in FMore.
  struct TGroup {
    uint8_t Red[4], Green[4], Blue[4], Index[4];
  };
  // Where a cell's further groups start in FMore and how many there are (at most 63).
  static constexpr int kGroupCountBits = 6;
  static constexpr uint32_t kGroupCountMask = (1u << kGroupCountBits) - 1;

  // The distance and the index in one key, the least of the group's: the least key is the
  // nearest entry of lowest index. Distances are below 2^18, so the key fits.
  static int32_t BestKey(const TGroup& group, int32_t r, int32_t g, int32_t b) {
#ifdef __SSE2__
    // The same keys four at a time: differences as 16-bit lanes, red and green interleaved
    // so that one multiply-add gives dr^2 + dg^2.
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&group));
    const __m128i redGreen =
        _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), _mm_set_epi16(g, g, g, g, r, r, r, r));
    const __m128i blueIndex =
        _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), _mm_set_epi16(0, 0, 0, 0, b, b, b, b));
    const __m128i rg = _mm_unpacklo_epi16(redGreen, _mm_srli_si128(redGreen, 8));
    const __m128i b0 = _mm_unpacklo_epi16(blueIndex, zero);
    const __m128i distance = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b0, b0));
    __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 8), _mm_unpackhi_epi16(blueIndex, zero));
    key = Min(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
    key = Min(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(key);
#else
    int32_t best = INT32_MAX;
    for (int k = 0; k < 4; ++k) {
      const int32_t dr = group.Red[k] - r, dg = group.Green[k] - g, db = group.Blue[k] - b;
      best = std::min(best, (dr * dr + dg * dg + db * db) << 8 | group.Index[k]);
    }
    return best;
#endif
  }
#ifdef __SSE2__
  static __m128i Min(__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
  }
#endif

  std::vector<uint8_t> FirstOfEachColor(const std::vector<TPaletteEntry>& table) const;
  static int32_t Keep(const int32_t lo[3], const int32_t hi[3],
                      const std::vector<TPaletteEntry>& table, const uint8_t* candidates,
                      int32_t count, uint8_t* kept);
  void Refine(int32_t level, const int32_t corner[3], const std::vector<TPaletteEntry>& table,
              const uint8_t* candidates, int32_t count);
  void AddCell(const std::vector<TPaletteEntry>& table, const uint8_t* candidates, int32_t count);

  int32_t FDepth = 0;  // the cube is cut into 8^FDepth cells of equal size
  // The top FDepth bits of a level, three places apart: with the other channels shifted
  // in, a cell's number in octree order.
  uint32_t FSpread[256] = {};
  std::vector<TGroup> FCells;     // by cell number
  std::vector<uint32_t> FMoreAt;  // by cell number, for the cells of more than four
  std::vector<TGroup> FMore;
};

}  // namespace trel
