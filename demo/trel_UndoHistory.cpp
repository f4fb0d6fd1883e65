/*
 * Steps a picture back and forth by swapping it with stored states, each a bitmap with its
 * revision and command name. Both deques keep their newest state at the back, where Step takes
 * from one and pushes onto the other, while the budget trims from the front. FBytes must equal the
 * summed size of both deques, so whatever adds or removes a state adjusts it too.
 */
#include "demo/trel_UndoHistory.h"

#include <cstring>

namespace trel {

namespace {

// Pixels in these formats are palette indices, so equal bytes can still show different colours.
bool IsPaletteFormat(TPixelFormat format) {
  return format == pf1bit || format == pf4bit || format == pf8bit;
}

bool SameColors(const TBitmap& a, const TBitmap& b) {
  const std::vector<TPaletteEntry>& x = a.ColorTable();
  const std::vector<TPaletteEntry>& y = b.ColorTable();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i].peRed != y[i].peRed || x[i].peGreen != y[i].peGreen || x[i].peBlue != y[i].peBlue)
      return false;
  return true;
}

}  // namespace

bool SamePicture(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
    return false;
  if (a.Empty()) return true;
  if (IsPaletteFormat(a.PixelFormat()) && !SameColors(a, b)) return false;
  // Whole rows: padding that differs only costs an undo step that changes nothing.
  const size_t rowBytes = static_cast<size_t>(a.RowBytes());
  for (int32_t y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowBytes) != 0) return false;
  return true;
}

// Counts pixel rows only, not the palette or the name.
int64_t TUndoHistory::BytesOf(const TBitmap& picture) {
  return picture.RowBytes() * picture.Height();
}

TUndoHistory::TState TUndoHistory::Copy(const TBitmap& picture, int64_t revision,
                                        const std::string& name) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(picture);
  return {std::move(copy), revision, name};
}

// Redo states leave through DropOldest so that FBytes follows. The new state is subject to the
// budget as well: if it alone exceeds the budget, it is dropped and counted in the result.
size_t TUndoHistory::Record(std::unique_ptr<TBitmap> before, int64_t revision,
                            const std::string& name) {
  while (!FRedo.empty()) DropOldest(FRedo);
  Push(FUndo, {std::move(before), revision, name});
  return KeepWithinBudget();
}

bool TUndoHistory::Undo(TBitmap& picture, int64_t& revision) {
  return Step(FUndo, FRedo, picture, revision);
}

bool TUndoHistory::Redo(TBitmap& picture, int64_t& revision) {
  return Step(FRedo, FUndo, picture, revision);
}

// Moves the newest state of from into the picture; the picture goes onto to.
bool TUndoHistory::Step(TStates& from, TStates& to, TBitmap& picture, int64_t& revision) {
  if (from.empty()) return false;
  // The step keeps its name on whichever side it goes to.
  TState current = Copy(picture, revision, from.back().name);
  // Moving empties the stored name, so Copy has to read it first.
  TState target = std::move(from.back());
  from.pop_back();
  // pop_back does not touch FBytes, and target still owns the bitmap to measure.
  FBytes -= BytesOf(*target.picture);
  picture.Assign(*target.picture);
  revision = target.revision;
  Push(to, std::move(current));
  KeepWithinBudget();
  return true;
}

void TUndoHistory::Clear() {
  FUndo.clear();
  FRedo.clear();
  FBytes = 0;
}

void TUndoHistory::Push(TStates& states, TState state) {
  // Measured before the move, which leaves state.picture null.
  FBytes += BytesOf(*state.picture);
  states.push_back(std::move(state));
}

void TUndoHistory::DropOldest(TStates& states) {
  FBytes -= BytesOf(*states.front().picture);
  states.pop_front();
}

// The oldest undo steps go first; redo steps only when no undo step is left.
size_t TUndoHistory::KeepWithinBudget() {
  size_t dropped = 0;
  // With a budget of 100 and two undo states and one redo state of 40 each, one undo state goes,
  // 80 remain and the result is 1.
  for (; FBytes > FBudget && !FUndo.empty(); ++dropped) DropOldest(FUndo);
  while (FBytes > FBudget && !FRedo.empty()) DropOldest(FRedo);
  // Dropped redo states are not counted.
  return dropped;
}

}  // namespace trel
