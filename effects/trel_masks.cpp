// The magic wand and the outline of its selection.
#include <trel/effects/trel_masks.h>

#include <cmath>
#include <vector>

#include <trel/effects/trel_effects_internal.h>

namespace trel {

using namespace effects_detail;

namespace masks_detail {

namespace {

// A breadth-first fill in which the mask also serves as the visited set: a pixel is marked when it
// enters the queue, which keeps it from entering twice within a pass. The mask and the progress
// callback are held by reference and must outlive the object.
class TWand {
 public:
  // Tolerance becomes a limit per channel: 0.5 allows a difference of 75. The queue arrays have
  // one extra entry because index 0 is unused.
  TWand(TBitmap& bitmap, TBool2dArray& mask, double tolerance, TColor seed, int32_t capacity,
        const TProgressProc& progress)
      : FRows(RowTable(bitmap)),
        FWidth(bitmap.Width()),
        FHeight(bitmap.Height()),
        FMask(mask),
        FLimit(tolerance * 150),
        FRed(GetRValue(seed)),
        FGreen(GetGValue(seed)),
        FBlue(GetBValue(seed)),
        FCapacity(capacity),
        FX(capacity + 1),
        FY(capacity + 1),
        FProgress(progress) {}

  void Run(int32_t x, int32_t y, int32_t compactAbove) {
    // The seed is queued without being tested or marked, so its neighbours are examined even if
    // its own colour does not match.
    FCount = 1;
    FX[1] = x, FY[1] = y;
    Examine(x, y);
    int32_t i = 1;
    for (;;) {
      while (i < FCount) {
        ++i;
        Examine(FX[i], FY[i]);
        // Entries 1 to i are done, so the waiting ones slide to the front: with i = 3 and FCount =
        // 5, entries 4 and 5 become 1 and 2, FCount becomes 2 and i restarts at 0.
        if (FCount > compactAbove) {
          for (int32_t k = i + 1; k <= FCount; ++k) FX[k - i] = FX[k], FY[k - i] = FY[k];
          FCount -= i;
          i = 0;
        }
      }
      if (!FOverflow) return;
      // Neighbours that found the queue full were left unselected; queue again every
      // selected pixel that still has one, until nothing is left over.
      FOverflow = false;
      FCount = 0;
      i = 0;
      for (int32_t py = 0; py < FHeight; ++py)
        for (int32_t px = 0; px < FWidth; ++px) {
          CountWork();
          // The result of Queue can be ignored: if this refill overflows too, the mark is set
          // again and another scan follows.
          if (FMask[px][py] && HasOpenNeighbour(px, py)) Queue(px, py);
        }
    }
  }

 private:
  bool Acceptable(int32_t px, int32_t py) const {
    // Rejecting selected pixels first is what stops the fill from going round in circles.
    if (FMask[px][py]) return false;
    const uint8_t* p = FRows[py] + 3 * px;
    return std::fabs(static_cast<double>(p[2]) - FRed) <= FLimit &&
           std::fabs(static_cast<double>(p[1]) - FGreen) <= FLimit &&
           std::fabs(static_cast<double>(p[0]) - FBlue) <= FLimit;
  }

  bool HasOpenNeighbour(int32_t px, int32_t py) const {
    return (px + 1 < FWidth && Acceptable(px + 1, py)) || (px - 1 >= 0 && Acceptable(px - 1, py)) ||
           (py + 1 < FHeight && Acceptable(px, py + 1)) || (py - 1 >= 0 && Acceptable(px, py - 1));
  }

  // Appends a position; a full queue sets the overflow mark instead.
  bool Queue(int32_t px, int32_t py) {
    if (FCount >= FCapacity) {
      FOverflow = true;
      return false;
    }
    ++FCount;
    FX[FCount] = px, FY[FCount] = py;
    return true;
  }

  void Visit(int32_t px, int32_t py) {
    // Queue must succeed before the mask is set. A pixel marked but not queued would never have
    // its neighbours examined, while an unmarked one is found again by the rescan.
    if (Acceptable(px, py) && Queue(px, py)) {
      FMask[px][py] = true;
      ++FSelected;
    }
  }

  // A fill over a huge picture of one colour lasts seconds: the caller hears from it
  // often enough to show progress and to cancel, yet seldom enough to cost nothing.
  void CountWork() {
    // Without a callback the short circuit skips the counting altogether.
    if (!FProgress || ++FWork < kReportEvery) return;
    FWork = 0;
    const int64_t pixels = int64_t{FWidth} * FHeight;
    FProgress(0, 100, static_cast<int32_t>(FSelected * 100 / pixels));
  }

  void Examine(int32_t px, int32_t py) {
    CountWork();
    // Bounds are tested before Visit, which indexes the mask and the rows unchecked.
    if (px + 1 < FWidth) Visit(px + 1, py);
    if (px - 1 >= 0) Visit(px - 1, py);
    if (py + 1 < FHeight) Visit(px, py + 1);
    if (py - 1 >= 0) Visit(px, py - 1);
  }

  std::vector<uint8_t*> FRows;
  int32_t FWidth, FHeight;
  TBool2dArray& FMask;
  double FLimit;
  double FRed, FGreen, FBlue;
  int32_t FCapacity;
  std::vector<int32_t> FX, FY;  // used from index 1
  int32_t FCount = 0;
  bool FOverflow = false;
  static constexpr int32_t kReportEvery = 1 << 18;
  const TProgressProc& FProgress;
  int32_t FWork = 0;
  int64_t FSelected = 0;
};

}  // namespace

void MagicWandQueue(TBitmap& bitmap, int32_t x, int32_t y, TBool2dArray& mask, double tolerance,
                    TColor seedColor, int32_t capacity, int32_t compactAbove,
                    const TProgressProc& progress) {
  Require24Bit(bitmap, "MagicWand");
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  // The mask is rebuilt before the seed is checked, so a seed outside the bitmap returns an empty
  // selection, not the previous one.
  mask.assign(static_cast<size_t>(width) + 5, std::vector<bool>(static_cast<size_t>(height) + 5));
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // At least four entries, one for each neighbour a pixel can have.
  TWand wand(bitmap, mask, tolerance, seedColor, capacity < 4 ? 4 : capacity, progress);
  wand.Run(x, y, compactAbove);
}

}  // namespace masks_detail

void MagicWand(TBitmap& bitmap, int32_t x, int32_t y, TBool2dArray& mask, double tolerance,
               TColor seedColor, const TProgressProc& progress) {
  masks_detail::MagicWandQueue(bitmap, x, y, mask, tolerance, seedColor, 80000, 75000, progress);
}

void MarkSelection(TBitmap& bitmap, TBool2dArray& mask, const TProgressProc& progress) {
  Require24Bit(bitmap, "MarkSelection");
  auto selected = [&mask](int32_t x, int32_t y) {
    // Each column's own length is checked, so the mask may be smaller than the bitmap or uneven.
    return static_cast<size_t>(x) < mask.size() && static_cast<size_t>(y) < mask[x].size() &&
           mask[x][y];
  };
  const int32_t height = bitmap.Height();
  // Leaving out the border keeps all four neighbours of a visited pixel inside the bitmap.
  for (int32_t y = 1; y < height - 1; ++y) {
    if (progress) progress(0, 100, static_cast<int32_t>(int64_t{y} * 100 / height));
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 1; x < bitmap.Width() - 1; ++x) {
      if (!selected(x, y)) continue;
      // The decision reads only the mask, so pixels already inverted do not influence later ones.
      if (selected(x - 1, y) && selected(x + 1, y) && selected(x, y - 1) && selected(x, y + 1))
        continue;
      // Inversion undoes itself: a second call with the same mask restores the bitmap.
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(255 - row[3 * x + c]);
    }
  }
}

}  // namespace trel
