// The LZW scheme of TIFF (compression 5): 9- to 12-bit codes, code 256 clears the
// table, 257 ends the data. Files since 1992 pack codes from the most significant bit
// and widen them one entry early; older files pack them from the least significant bit
// and widen them when the table is full. The decoder tells the bit orders apart by the
// first code, as other readers do, and reads data that the current convention finds
// corrupt with late widening, which some writers use in the current bit order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace trel {

struct TLZWResult {
  uint64_t Written = 0;  // bytes put into the destination
  bool Corrupt = false;  // a code that names no table entry
};

// Decodes up to destCount bytes; the rest of the data is ignored once the destination
// is full. Stops at the end code or at the end of the source.
TLZWResult DecodeTIFFLZW(const uint8_t* source, uint64_t sourceCount, uint8_t* dest,
                         uint64_t destCount);

// Appends the codes of count bytes to out, in the current (most significant bit
// first) convention, ending with the end code.
void EncodeTIFFLZW(const uint8_t* source, uint64_t count, std::vector<uint8_t>& out);

// Hands the decoder its next block of codes; false when there are no more. The block
// stays valid until the next call.
using TLZWInput = std::function<bool(const uint8_t*& data, uint64_t& count)>;

// Decodes a stream of codes in pieces of any size. Each table entry is its prefix's code
// and one byte, so the decoder keeps no earlier output: its state is the table and the
// string it is in the middle of, whatever the stream's length. Within one piece, a string
// already written there is copied from where it stands, which is much faster than walking
// its prefixes back.
class TLZWDecoder {
 public:
  TLZWDecoder(TLZWInput input, bool oldBitOrder, bool earlyChange);
  // Up to room bytes into dest, or only counted when dest is null; fewer at the end
  // code, at the end of the input or at a corrupt code.
  uint64_t Decode(uint8_t* dest, uint64_t room);
  bool Corrupt() const { return FCorrupt; }

  // The old convention starts with a clear code that reads as 0x00 then an odd byte.
  static bool OldBitOrder(const uint8_t* data, uint64_t count);
  // Whether codes in the current bit order widen one entry early: false when the first
  // stretch of wide codes (up to size decoded bytes) names a missing entry that way.
  static bool WidensEarly(TLZWInput input, uint64_t size);

 private:
  struct TEntry {
    uint16_t Prefix;  // the code of the string without its last byte
    uint16_t Length;
    uint8_t Last, First;
    uint32_t Piece = 0;  // the piece whose output holds the string at At (0: none)
    uint64_t At = 0;
  };
  class TBits {
   public:
    TBits(TLZWInput input, bool lsbFirst) : FInput(std::move(input)), FLsbFirst(lsbFirst) {}
    // The next code of width bits; false when the input has no more.
    bool Next(uint32_t width, uint32_t& code) {
      if (FHave < width && !Refill(width)) return false;
      if (FLsbFirst) {
        code = static_cast<uint32_t>(FBits) & ((1u << width) - 1);
        FBits >>= width;
      } else {
        code = static_cast<uint32_t>(FBits >> (64 - width));
        FBits <<= width;
      }
      FHave -= width;
      return true;
    }

   private:
    bool Refill(uint32_t width);
    void Fill();
    TLZWInput FInput;
    bool FLsbFirst;
    const uint8_t* FData = nullptr;
    uint64_t FCount = 0, FAt = 0, FBits = 0;
    uint32_t FHave = 0;
  };
  void Clear();
  bool AddEntry(uint32_t code);
  // Reads the next code and takes its table step; true (and the code in code, now the
  // previous one) for a code that stands for a string to write.
  bool NextString(uint32_t& code);
  void WriteString(uint32_t code, uint32_t from, uint32_t to, uint8_t* dest) const;
  void WriteWhole(uint32_t code, uint8_t* dest, uint64_t at, uint32_t piece);
  uint64_t DecodeWithRoom(uint8_t* dest, uint64_t room, uint64_t out);

  TBits FBits;
  bool FEarlyChange;
  std::array<TEntry, 4096> FTable;
  uint32_t FWidth = 9, FNext = 258, FWiden = 0;
  int32_t FPrevious = -1;       // the last code decoded since the last clear
  uint32_t FPendingDone = 0;    // bytes of the previous code's string handed out
  uint32_t FPiece = 0;          // counts the pieces written into a destination
  uint32_t FPreviousPiece = 0;  // where the previous code's string stands whole
  uint64_t FPreviousAt = 0;
  bool FEnded = false, FCorrupt = false;
  uint32_t FWideCycles = 0;  // clears that came after wide codes
};

}  // namespace trel
