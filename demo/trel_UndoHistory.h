// Undo and redo for the demonstration program: copies of the image as it was before each
// change, kept within a memory budget that drops the oldest copies first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include <trel/platform/graphics.h>

namespace trel {

// Whether two bitmaps show the same picture: size, pixel format, colours and pixels.
bool SamePicture(const TBitmap& a, const TBitmap& b);

class TUndoHistory {
 public:
  // 1 GiB of bitmaps.
  static constexpr int64_t kDefaultBudget = int64_t(1) << 30;

  explicit TUndoHistory(int64_t budgetBytes = kDefaultBudget) : FBudget(budgetBytes) {}

  // Keeps before (the picture as it was, known by its revision number) as the state Undo
  // returns to, and forgets everything that could have been redone.
  void Record(std::unique_ptr<TBitmap> before, int64_t revision);
  // Puts the last recorded state into picture and revision and keeps the state they
  // held for Redo; false when there is nothing to undo.
  bool Undo(TBitmap& picture, int64_t& revision);
  // The reverse of the last Undo; false when there is nothing to redo.
  bool Redo(TBitmap& picture, int64_t& revision);
  void Clear();

  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  size_t UndoLevels() const { return FUndo.size(); }
  size_t RedoLevels() const { return FRedo.size(); }
  // Memory held by the kept bitmaps.
  int64_t Bytes() const { return FBytes; }

 private:
  struct TState {
    std::unique_ptr<TBitmap> picture;
    int64_t revision;
  };
  using TStates = std::deque<TState>;

  static int64_t BytesOf(const TBitmap& picture);
  static TState Copy(const TBitmap& picture, int64_t revision);
  bool Step(TStates& from, TStates& to, TBitmap& picture, int64_t& revision);
  void Push(TStates& states, TState state);
  void DropOldest(TStates& states);
  void KeepWithinBudget();

  int64_t FBudget;
  int64_t FBytes = 0;
  TStates FUndo;  // oldest first
  TStates FRedo;  // furthest from the current picture first
};

}  // namespace trel
