// TIFF LZW decoding and encoding.
#include <trel/formats/trel_tiff_lzw.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace trel {

namespace {

constexpr uint32_t kClear = 256, kEnd = 257, kFirstFree = 258, kMaxCodes = 4096;
constexpr uint32_t kMinWidth = 9, kMaxWidth = 12;

// Every string of the table has been written to the destination once: an entry is its
// place there, so that decoding a code is one copy of earlier output.
struct TStringEntry {
  uint64_t Offset;
  uint32_t Length;
};

// Codes from the most significant bit of each byte on. The next bits stand at the top
// of a 64-bit window, filled eight bytes at a time where the data has them: bytes that
// come in twice land on the same bits.
class TMsbBits {
 public:
  TMsbBits(const uint8_t* data, uint64_t count) : FData(data), FCount(count) {}
  bool Next(uint32_t width, uint32_t& code) {
    if (FHave < width) {
      if (FAt + 8 <= FCount) {
        uint64_t next;
        std::memcpy(&next, FData + FAt, 8);
        FBits |= __builtin_bswap64(next) >> FHave;
        const uint32_t bytes = (63 - FHave) >> 3;
        FAt += bytes;
        FHave += 8 * bytes;
      } else {
        for (; FHave <= 56 && FAt < FCount; FHave += 8)
          FBits |= uint64_t{FData[FAt++]} << (56 - FHave);
        if (FHave < width) return false;
      }
    }
    code = static_cast<uint32_t>(FBits >> (64 - width));
    FBits <<= width;
    FHave -= width;
    return true;
  }

 private:
  const uint8_t* FData;
  uint64_t FCount, FAt = 0, FBits = 0;
  uint32_t FHave = 0;
};

// Codes from the least significant bit of each byte on (files before 1992).
class TLsbBits {
 public:
  TLsbBits(const uint8_t* data, uint64_t count) : FData(data), FCount(count) {}
  bool Next(uint32_t width, uint32_t& code) {
    if (FHave < width) {
      while (FHave <= 56 && FAt < FCount) {
        FBits |= uint64_t{FData[FAt++]} << FHave;
        FHave += 8;
      }
      if (FHave < width) return false;
    }
    code = static_cast<uint32_t>(FBits) & ((1u << width) - 1);
    FBits >>= width;
    FHave -= width;
    return true;
  }

 private:
  const uint8_t* FData;
  uint64_t FCount, FAt = 0, FBits = 0;
  uint32_t FHave = 0;
};

// Copies an earlier string of the output to its end; the two never overlap, but a
// short string is moved as 16 bytes through registers where the buffer has the room.
inline void CopyString(uint8_t* dest, uint64_t from, uint64_t to, uint32_t length,
                       uint64_t destCount) {
  if (length <= 16 && to + 16 <= destCount) {
    uint64_t a, b;
    std::memcpy(&a, dest + from, 8);
    std::memcpy(&b, dest + from + 8, 8);
    std::memcpy(dest + to, &a, 8);
    std::memcpy(dest + to + 8, &b, 8);
  } else {
    std::memcpy(dest + to, dest + from, length);
  }
}

// earlyChange: the code width grows when the next free code is one below the limit
// (the current convention) instead of at the limit.
template <class TBits, bool EarlyChange>
TLZWResult Decode(TBits bits, uint8_t* dest, uint64_t destCount) {
  std::array<TStringEntry, kMaxCodes> table;
  TLZWResult result;
  uint64_t out = 0;
  // The next free code at which the codes grow a bit.
  auto limitOf = [](uint32_t w) { return EarlyChange ? (1u << w) - 1 : 1u << w; };
  uint32_t width = kMinWidth, next = kFirstFree, code = 0, widen = limitOf(kMinWidth);
  bool havePrevious = false;
  TStringEntry previous{0, 0};  // where the last string was written
  while (out < destCount && bits.Next(width, code)) {
    if (code == kClear) {
      width = kMinWidth;
      widen = limitOf(width);
      next = kFirstFree;
      havePrevious = false;
      continue;
    }
    if (code == kEnd) break;
    TStringEntry current{out, 0};
    if (code < 256) {
      dest[out] = static_cast<uint8_t>(code);
      current.Length = 1;
    } else if (code >= kFirstFree && code < next) {
      const TStringEntry& known = table[code];
      current.Length = known.Length;
      if (out + known.Length > destCount) current.Length = static_cast<uint32_t>(destCount - out);
      CopyString(dest, known.Offset, out, current.Length, destCount);
    } else if (code == next && havePrevious) {
      // The string being defined: the previous one and its own first byte.
      current.Length = previous.Length + 1;
      if (out + current.Length > destCount) current.Length = static_cast<uint32_t>(destCount - out);
      const uint32_t copied = std::min(previous.Length, current.Length);
      CopyString(dest, previous.Offset, out, copied, destCount);
      if (copied < current.Length) dest[out + copied] = dest[previous.Offset];
    } else {
      result.Corrupt = true;
      break;
    }
    out += current.Length;
    if (havePrevious && next < kMaxCodes) {
      table[next++] = {previous.Offset, previous.Length + 1};
      if (next == widen && width < kMaxWidth) widen = limitOf(++width);
    }
    previous = current;
    havePrevious = true;
  }
  result.Written = out;
  return result;
}

// Codes of growing width, most significant bit first.
class TCodeWriter {
 public:
  explicit TCodeWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void Put(uint32_t code, uint32_t width) {
    FBits = FBits << width | code;
    FHave += width;
    while (FHave >= 8) {
      FHave -= 8;
      FOut.push_back(static_cast<uint8_t>(FBits >> FHave));
    }
  }
  void Finish() {
    if (FHave > 0) FOut.push_back(static_cast<uint8_t>(FBits << (8 - FHave)));
    FHave = 0;
  }

 private:
  std::vector<uint8_t>& FOut;
  uint64_t FBits = 0;
  uint32_t FHave = 0;
};

// The encoder's table: (prefix code, byte) to code, open addressing.
class TCodeTable {
 public:
  TCodeTable() { Clear(); }
  void Clear() { FKeys.fill(0); }
  // The code of key, or 0 when absent; slot receives where it belongs.
  uint32_t Find(uint32_t key, uint32_t& slot) const {
    slot = (key * 2654435761u) >> (32 - kBits);
    while (FKeys[slot] != 0) {
      if (FKeys[slot] == key + 1) return FCodes[slot];
      slot = (slot + 1) & (kSize - 1);
    }
    return 0;
  }
  void Insert(uint32_t slot, uint32_t key, uint32_t code) {
    FKeys[slot] = key + 1;
    FCodes[slot] = static_cast<uint16_t>(code);
  }

 private:
  static constexpr uint32_t kBits = 13, kSize = 1u << kBits;
  std::array<uint32_t, kSize> FKeys;
  std::array<uint16_t, kSize> FCodes;
};

}  // namespace

TLZWResult DecodeTIFFLZW(const uint8_t* source, uint64_t sourceCount, uint8_t* dest,
                         uint64_t destCount) {
  // A clear code first reads as 0x00 then an odd byte only in the old bit order.
  if (sourceCount >= 2 && source[0] == 0 && (source[1] & 1))
    return Decode<TLsbBits, false>(TLsbBits(source, sourceCount), dest, destCount);
  const TLZWResult current = Decode<TMsbBits, true>(TMsbBits(source, sourceCount), dest, destCount);
  if (!current.Corrupt) return current;
  // Some writers keep the current bit order but widen the codes late, as the old
  // convention does: read that way, such data names no missing entry.
  return Decode<TMsbBits, false>(TMsbBits(source, sourceCount), dest, destCount);
}

void EncodeTIFFLZW(const uint8_t* source, uint64_t count, std::vector<uint8_t>& out) {
  TCodeWriter writer(out);
  auto table = std::make_unique<TCodeTable>();
  uint32_t width = kMinWidth, next = kFirstFree;
  writer.Put(kClear, width);
  if (count > 0) {
    uint32_t prefix = source[0];
    for (uint64_t i = 1; i < count; ++i) {
      const uint32_t key = prefix << 8 | source[i];
      uint32_t slot = 0;
      if (uint32_t code = table->Find(key, slot)) {
        prefix = code;
        continue;
      }
      writer.Put(prefix, width);
      table->Insert(slot, key, next++);
      // The decoder, one entry behind, widens its codes at the same code.
      if (next == kMaxCodes - 2) {
        writer.Put(kClear, width);
        table->Clear();
        width = kMinWidth;
        next = kFirstFree;
      } else if (next == 1u << width) {
        ++width;
      }
      prefix = source[i];
    }
    writer.Put(prefix, width);
    // The decoder adds an entry for this last code before it reads the end code.
    if (++next == 1u << width && width < kMaxWidth) ++width;
  }
  writer.Put(kEnd, width);
  writer.Finish();
}

}  // namespace trel
