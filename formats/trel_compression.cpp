// Run-length decoders and encoders; every loop is bounded by its source or destination.
#include <trel/formats/trel_compression.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace trel {

namespace {

// GCC expands a memcpy whose length it can bound (a PackBits literal is at most 128
// bytes) into rep movsq, which is slow for copies this short; the library's memcpy is not.
[[gnu::noinline]] void CopyBytes(uint8_t* to, const uint8_t* from, size_t count) {
  std::memcpy(to, from, count);
}

// Bounded output of the encoders and decoders.
class TByteSink {
 public:
  TByteSink(void* dest, uint32_t capacity) : FDest(static_cast<uint8_t*>(dest)), FCap(capacity) {}
  // Writes count copies of v, as many as fit; false when some did not fit.
  bool Fill(uint8_t v, uint32_t count) {
    uint32_t n = std::min(count, FCap - FPos);
    if (n > 0) std::memset(FDest + FPos, v, n);
    FPos += n;
    return n == count;
  }
  bool Copy(const uint8_t* from, uint32_t count) {
    uint32_t n = std::min(count, FCap - FPos);
    if (n > 0) CopyBytes(FDest + FPos, from, n);
    FPos += n;
    return n == count;
  }
  bool Put(uint8_t v) { return Fill(v, 1); }
  bool Full() const { return FPos >= FCap; }
  uint32_t Position() const { return FPos; }

 private:
  uint8_t* FDest;
  uint32_t FCap;
  uint32_t FPos = 0;
};

void SetFlag(bool* flag, bool value) {
  if (flag) *flag = value;
}

// Length of the run of equal bytes at s[i], at most limit.
uint32_t RunAt(const uint8_t* s, uint32_t i, uint32_t count, uint32_t limit) {
  uint32_t r = 1;
  while (i + r < count && r < limit && s[i + r] == s[i]) ++r;
  return r;
}

}  // namespace

namespace {

void SwapRedBlueFrom(const uint8_t* in, uint8_t* out, uint32_t from, uint32_t bytes) {
  for (uint32_t i = from; i < bytes; i += 3) {
    uint8_t r = in[i], g = in[i + 1], b = in[i + 2];
    out[i] = b;
    out[i + 1] = g;
    out[i + 2] = r;
  }
}

#if defined(__x86_64__)
// Five pixels per 16-byte shuffle; the sixteenth byte goes out unchanged and is
// rewritten by the next step, so in and out may also be the same buffer.
__attribute__((target("ssse3"))) uint32_t SwapRedBlueSsse3(const uint8_t* in, uint8_t* out,
                                                           uint32_t bytes) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  uint32_t i = 0;
  for (; i + 16 <= bytes; i += 15) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

}  // namespace

void SwapRedBlue(const uint8_t* in, uint8_t* out, uint32_t pixels) {
  const uint32_t bytes = 3 * pixels;
  uint32_t done = 0;
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) done = SwapRedBlueSsse3(in, out, bytes);
#endif
  SwapRedBlueFrom(in, out, done, bytes);
}

uint32_t DecodeTIFFPackBits(const void* source, void* dest, uint32_t sourceCount,
                            uint32_t destCount, bool* clipped) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  TByteSink out(dest, destCount);
  bool fits = true;
  uint32_t i = 0;
  while (i < sourceCount) {
    int8_t n = static_cast<int8_t>(s[i++]);
    if (n >= 0) {
      uint32_t literal = std::min<uint32_t>(n + 1, sourceCount - i);
      fits = out.Copy(s + i, literal) && fits;
      i += literal;
    } else if (n != -128) {
      if (i >= sourceCount) break;
      fits = out.Fill(s[i++], 1 - n) && fits;
    }
  }
  SetFlag(clipped, !fits);
  return out.Position();
}

uint32_t DecodePCXRLE(const void* source, void* dest, uint32_t sourceCount, uint32_t destCount,
                      bool* clipped) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  TByteSink out(dest, destCount);
  bool fits = true;
  uint32_t i = 0;
  while (i < sourceCount && !out.Full()) {
    uint8_t b = s[i++];
    if (b >= 192) {
      if (i >= sourceCount) break;
      fits = out.Fill(s[i++], b & 63);
    } else {
      out.Put(b);
    }
  }
  SetFlag(clipped, !fits);
  return out.Position();
}

uint32_t DecodeTIFFRLE(const void* source, void* dest, uint32_t sourceCount, uint32_t destCount,
                       bool* clipped) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  TByteSink out(dest, destCount);
  bool fits = true;
  for (uint32_t i = 0; i + 1 < sourceCount; i += 2) fits = out.Fill(s[i + 1], s[i]) && fits;
  SetFlag(clipped, !fits);
  return out.Position();
}

bool EncodeTIFFPackBits(const void* source, void* dest, uint32_t count, uint32_t& stored,
                        uint32_t destCount) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  TByteSink out(dest, destCount);
  bool fits = true;
  uint32_t i = 0;
  while (i < count && fits) {
    uint32_t r = RunAt(s, i, count, 128);
    if (r >= 2) {
      fits = out.Put(static_cast<uint8_t>(1 - static_cast<int32_t>(r))) && out.Put(s[i]);
      i += r;
      continue;
    }
    // Literal bytes up to the next run of three or more, which is worth a packet.
    uint32_t start = i;
    while (i < count && i - start < 128) {
      if (i + 2 < count && s[i] == s[i + 1] && s[i] == s[i + 2]) break;
      ++i;
    }
    fits = out.Put(static_cast<uint8_t>(i - start - 1)) && out.Copy(s + start, i - start);
  }
  stored = out.Position();
  return fits;
}

namespace {

// EncodePCXRLE into a destination that holds PCXRLEBound(count) bytes: no check per byte.
uint32_t EncodePCXRLEUnchecked(const uint8_t* s, uint8_t* dest, uint32_t count) {
  uint8_t* d = dest;
  for (uint32_t i = 0; i < count;) {
    const uint8_t v = s[i];
    uint32_t r = 1;
    while (i + r < count && r < 63 && s[i + r] == v) ++r;
    if (r > 1 || v >= 192) *d++ = static_cast<uint8_t>(192 + r);
    *d++ = v;
    i += r;
  }
  return static_cast<uint32_t>(d - dest);
}

}  // namespace

bool EncodePCXRLE(const void* source, void* dest, uint32_t count, uint32_t& stored,
                  uint32_t destCount) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  if (destCount >= PCXRLEBound(count)) {
    stored = EncodePCXRLEUnchecked(s, static_cast<uint8_t*>(dest), count);
    return true;
  }
  TByteSink out(dest, destCount);
  bool fits = true;
  for (uint32_t i = 0; i < count && fits;) {
    uint32_t r = RunAt(s, i, count, 63);
    if (r > 1 || s[i] >= 192) {
      fits = out.Put(static_cast<uint8_t>(192 + r)) && out.Put(s[i]);
    } else {
      fits = out.Put(s[i]);
    }
    i += r;
  }
  stored = out.Position();
  return fits;
}

bool EncodeTIFFRLE(const void* source, void* dest, uint32_t count, uint32_t& stored,
                   uint32_t destCount) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  TByteSink out(dest, destCount);
  bool fits = true;
  for (uint32_t i = 0; i < count && fits;) {
    uint32_t r = RunAt(s, i, count, 255);
    fits = out.Put(static_cast<uint8_t>(r)) && out.Put(s[i]);
    i += r;
  }
  stored = out.Position();
  return fits;
}

}  // namespace trel
