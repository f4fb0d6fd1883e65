// Nearest-pixel row copies of the stretched drawing.
#include <trel/platform/stretch_internal.h>

#include <cstdlib>
#include <cstring>

#include <trel/platform/threads.h>

namespace trel::stretch_detail {

namespace {

int32_t BytesPerPixel(TPixelMove move) {
  switch (move) {
    case TPixelMove::kThreeBytes:
      return 3;
    case TPixelMove::kColourOfFour:
      return 4;
    default:
      return 1;
  }
}

// Four-byte moves, each writing the first byte of the next pixel too, which that pixel's
// move then puts right; the last pixel moves three bytes. Each source pixel must be
// followed by one readable byte.
void MoveThreeBytesWide(const uint8_t* in, const int32_t* columns, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i + 1 < count; ++i)
    std::memcpy(out + 3 * int64_t{i}, in + 3 * int64_t{columns[i]}, 4);
  std::memcpy(out + 3 * int64_t{count - 1}, in + 3 * int64_t{columns[count - 1]}, 3);
}

void MoveThreeBytes(const uint8_t* in, const int32_t* columns, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i)
    std::memcpy(out + 3 * int64_t{i}, in + 3 * int64_t{columns[i]}, 3);
}

void MoveColourOfFour(const uint8_t* in, const int32_t* columns, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t pixel[4];
    std::memcpy(pixel, in + 4 * int64_t{columns[i]}, 4);
    pixel[3] = 0;
    std::memcpy(out + 4 * int64_t{i}, pixel, 4);
  }
}

void MovePaletteIndex(const uint8_t* in, const int32_t* columns, int32_t count,
                      const uint8_t* indexMap, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = indexMap[in[columns[i]]];
}

// One destination row from source row sourceRow.
void CopyRow(const TStretchRows& job, int32_t sourceRow, uint8_t* out) {
  const TBitmap& source = *job.Source;
  const uint8_t* in = source.ScanLine(sourceRow);
  switch (job.Move) {
    case TPixelMove::kThreeBytes: {
      // A row is padded to 4 bytes, and the next row follows it: only a last row that
      // fills its 4-byte groups exactly has no byte after its last pixel.
      const bool spareByte =
          sourceRow + 1 < source.Height() || 3 * int64_t{source.Width()} < source.RowBytes();
      if (spareByte)
        MoveThreeBytesWide(in, job.Columns, job.ColumnCount, out);
      else
        MoveThreeBytes(in, job.Columns, job.ColumnCount, out);
      break;
    }
    case TPixelMove::kColourOfFour:
      MoveColourOfFour(in, job.Columns, job.ColumnCount, out);
      break;
    case TPixelMove::kPaletteIndex:
      MovePaletteIndex(in, job.Columns, job.ColumnCount, job.IndexMap, out);
      break;
  }
}

}  // namespace

void CopyStretchedRows(const TStretchRows& job) {
  if (job.ColumnCount <= 0) return;
  const int64_t pixelBytes = BytesPerPixel(job.Move);
  const int64_t rowBytes = pixelBytes * job.ColumnCount;
  // A row reads the source bytes its columns span and writes its own.
  const int64_t span = std::abs(int64_t{job.Columns[job.ColumnCount - 1]} - job.Columns[0]);
  const int64_t rowWork = rowBytes + pixelBytes * span;
  ParallelBands(job.RowCount, BandFor(rowWork), [&](int64_t begin, int64_t end) {
    // A row that repeats the source row of the row above copies that row, when the row
    // above is one of this band's (another band's may not be written yet).
    const uint8_t* above = nullptr;
    int32_t aboveSource = -1;
    for (int64_t j = begin; j < end; ++j) {
      const int32_t sourceRow = job.Rows[j];
      if (sourceRow < 0 || sourceRow >= job.Source->Height()) {
        above = nullptr;
        continue;
      }
      uint8_t* out =
          job.Destination->ScanLine(job.Y0 + static_cast<int32_t>(j)) + pixelBytes * job.X0;
      if (above && sourceRow == aboveSource)
        std::memcpy(out, above, static_cast<size_t>(rowBytes));
      else
        CopyRow(job, sourceRow, out);
      above = out;
      aboveSource = sourceRow;
    }
  });
}

}  // namespace trel::stretch_detail
