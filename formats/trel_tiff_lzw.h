// The LZW scheme of TIFF (compression 5): 9- to 12-bit codes, code 256 clears the
// table, 257 ends the data. Files since 1992 pack codes from the most significant bit
// and widen them one entry early; older files pack them from the least significant bit
// and widen them when the table is full. The decoder tells the bit orders apart by the
// first code, as other readers do, and reads data that the current convention finds
// corrupt once more with late widening, which some writers use in the current bit order.
#pragma once

#include <cstdint>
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

}  // namespace trel
