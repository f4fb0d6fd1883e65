// Nearest-pixel copies of whole rows, for the canvas's stretched drawing in the formats
// where a pixel's bytes can be moved without going through its colour.
#pragma once

#include <cstdint>

#include <trel/platform/graphics.h>

namespace trel::stretch_detail {

// How the bytes of a source pixel become those of the destination pixel; each gives the
// bytes that reading the colour and writing it back would give.
enum class TPixelMove {
  kThreeBytes,    // 24-bit into 24-bit
  kColourOfFour,  // 32-bit into 32-bit: the colour bytes, the fourth byte 0
  kPaletteIndex,  // 8-bit into 8-bit, through a table of destination indices
};

// Destination pixel (X0 + i, Y0 + j), i < ColumnCount, j < RowCount, takes source pixel
// (Columns[i], Rows[j]). Every column lies inside the source; a row outside it leaves its
// destination row as it was. Columns and rows may repeat (enlarging) and run backwards
// (mirroring).
struct TStretchRows {
  const TBitmap* Source = nullptr;
  TBitmap* Destination = nullptr;
  TPixelMove Move = TPixelMove::kThreeBytes;
  const uint8_t* IndexMap = nullptr;  // kPaletteIndex: 256 destination indices
  int32_t X0 = 0, Y0 = 0;
  const int32_t* Columns = nullptr;
  int32_t ColumnCount = 0;
  const int32_t* Rows = nullptr;
  int32_t RowCount = 0;
};

// Copies the rows in bands on the thread team. Source and destination are different
// bitmaps; the bytes are the same on any number of threads.
void CopyStretchedRows(const TStretchRows& job);

}  // namespace trel::stretch_detail
