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
  auto whole = [source, sourceCount]() {
    return [source, sourceCount, given = false](const uint8_t*& data, uint64_t& count) mutable {
      if (given) return false;
      data = source;
      count = sourceCount;
      given = true;
      return true;
    };
  };
  // Decoded at once, the data needs no probe: data the current convention finds corrupt
  // is decoded again with late widening.
  const bool old = TLZWDecoder::OldBitOrder(source, sourceCount);
  auto decode = [&](bool earlyChange) {
    TLZWDecoder decoder(whole(), old, earlyChange);
    TLZWResult result;
    result.Written = decoder.Decode(dest, destCount);
    result.Corrupt = decoder.Corrupt();
    return result;
  };
  const TLZWResult current = decode(!old);
  return old || !current.Corrupt ? current : decode(false);
}

bool TLZWDecoder::OldBitOrder(const uint8_t* data, uint64_t count) {
  return count >= 2 && data[0] == 0 && (data[1] & 1);
}

bool TLZWDecoder::WidensEarly(TLZWInput input, uint64_t size) {
  TLZWDecoder probe(std::move(input), false, true);
  // Both ways read the same until the first wide code; a stretch of wide codes that
  // ends in a clear or a full table names every entry it uses.
  for (uint64_t counted = 0; counted < size && probe.FWideCycles == 0 && probe.FNext < kMaxCodes;) {
    const uint64_t n = probe.Decode(nullptr, std::min<uint64_t>(size - counted, 1u << 16));
    if (n == 0) break;
    counted += n;
  }
  return !probe.Corrupt();
}

TLZWDecoder::TLZWDecoder(TLZWInput input, bool oldBitOrder, bool earlyChange)
    : FBits(std::move(input), oldBitOrder), FEarlyChange(earlyChange) {
  for (uint32_t i = 0; i < 256; ++i)
    FTable[i] = {static_cast<uint16_t>(i), 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
  Clear();
}

void TLZWDecoder::Clear() {
  if (FWidth > kMinWidth) ++FWideCycles;
  FWidth = kMinWidth;
  FNext = kFirstFree;
  FWiden = FEarlyChange ? (1u << kMinWidth) - 1 : 1u << kMinWidth;
  FPrevious = -1;
}

// The entry the code defines, if it names one it may: a known string, or the one being
// defined (the previous string and its own first byte).
inline bool TLZWDecoder::AddEntry(uint32_t code) {
  if (FPrevious < 0) return code < 256;
  if (code > FNext) return false;
  if (FNext == kMaxCodes) return true;
  const TEntry& previous = FTable[FPrevious];
  const uint8_t first = code < FNext ? FTable[code].First : previous.First;
  // The previous string stands whole just before the current one, whose first byte ends
  // the new entry: the entry is there as soon as the current string is written.
  FTable[FNext++] = {static_cast<uint16_t>(FPrevious),
                     static_cast<uint16_t>(previous.Length + 1),
                     first,
                     previous.First,
                     FPreviousPiece,
                     FPreviousAt};
  if (FNext == FWiden && FWidth < kMaxWidth) {
    ++FWidth;
    FWiden = FEarlyChange ? (1u << FWidth) - 1 : 1u << FWidth;
  }
  return true;
}

// Bytes from..to of the code's string into dest, walked back from its last byte.
void TLZWDecoder::WriteString(uint32_t code, uint32_t from, uint32_t to, uint8_t* dest) const {
  uint32_t length = FTable[code].Length;
  for (; length > to; --length) code = FTable[code].Prefix;
  for (uint8_t* p = dest + (to - from); length > from; --length) {
    *--p = FTable[code].Last;
    code = FTable[code].Prefix;
  }
}

// The whole string of code at dest + at, where dest has 16 bytes of room beyond it:
// copied from where this piece already holds it (16 bytes through registers for short
// strings; byte by byte where the copy runs into the bytes it writes), else walked back.
inline void TLZWDecoder::WriteWhole(uint32_t code, uint8_t* dest, uint64_t at, uint32_t piece) {
  TEntry& entry = FTable[code];
  const uint32_t length = entry.Length;
  uint8_t* to = dest + at;
  if (entry.Piece != piece) {
    WriteString(code, 0, length, to);
    entry.Piece = piece;
    entry.At = at;
  } else if (const uint8_t* from = dest + entry.At; entry.At + length > at) {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  } else if (length <= 16) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
  } else {
    std::memcpy(to, from, length);
  }
}

// While every string fits with room to spare, codes are decoded without the checks a
// string cut at the end of the piece needs.
uint64_t TLZWDecoder::DecodeWithRoom(uint8_t* dest, uint64_t room, uint64_t out) {
  constexpr uint64_t kSpare = kMaxCodes + 16;  // the longest string and the copy's slack
  uint32_t code = 0;
  while (room - out >= kSpare && !FEnded && !FCorrupt) {
    if (!NextString(code)) continue;
    WriteWhole(code, dest, out, FPiece);
    FPreviousPiece = FPiece;
    FPreviousAt = out;
    FPendingDone = FTable[code].Length;
    out += FPendingDone;
  }
  return out;
}

bool TLZWDecoder::NextString(uint32_t& code) {
  if (!FBits.Next(FWidth, code) || code == kEnd) {
    FEnded = true;
  } else if (code == kClear) {
    Clear();
  } else if (!AddEntry(code)) {
    FCorrupt = true;
  } else {
    FPrevious = static_cast<int32_t>(code);
    return true;
  }
  return false;
}

uint64_t TLZWDecoder::Decode(uint8_t* dest, uint64_t room) {
  uint64_t out = 0;
  if (dest) ++FPiece;
  FPreviousPiece = 0;  // a string the last piece holds is not in this one
  auto emit = [&](uint32_t code, uint32_t from) {
    const uint32_t length = FTable[code].Length;
    const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(length, from + (room - out)));
    if (dest) WriteString(code, from, to, dest + out);
    FPreviousPiece = 0;
    FPreviousAt = out;
    out += to - from;
    FPendingDone = to;
  };
  if (FPrevious >= 0 && FPendingDone < FTable[FPrevious].Length) emit(FPrevious, FPendingDone);
  if (dest) out = DecodeWithRoom(dest, room, out);
  uint32_t code = 0;
  while (out < room && !FEnded && !FCorrupt)
    if (NextString(code)) emit(code, 0);
  return out;
}

// The next blocks of input come in as the codes need them. Most significant bit first,
// the next bits stand at the top of a 64-bit window, filled eight bytes at a time where
// the block has them: bytes that come in twice land on the same bits.
void TLZWDecoder::TBits::Fill() {
  if (FLsbFirst) {
    for (; FHave <= 56 && FAt < FCount; FHave += 8) FBits |= uint64_t{FData[FAt++]} << FHave;
  } else if (FAt + 8 <= FCount) {
    uint64_t next;
    std::memcpy(&next, FData + FAt, 8);
    FBits |= __builtin_bswap64(next) >> FHave;
    const uint32_t bytes = (63 - FHave) >> 3;
    FAt += bytes;
    FHave += 8 * bytes;
  } else {
    for (; FHave <= 56 && FAt < FCount; FHave += 8) FBits |= uint64_t{FData[FAt++]} << (56 - FHave);
  }
}

// Brings at least width bits into the window, block after block; false when the input
// ends first.
bool TLZWDecoder::TBits::Refill(uint32_t width) {
  while (FHave < width) {
    if (FAt == FCount) {
      if (!FInput(FData, FCount)) return false;
      FAt = 0;
    }
    Fill();
  }
  return true;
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
