// Undo and redo for the demonstration program: copies of the image as it was before each
// change, kept within a memory budget that drops the oldest copies first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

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
  // returns to, under the name of the command that changed it, and forgets everything
  // that could have been redone. The number of old undo steps the budget dropped.
  size_t Record(std::unique_ptr<TBitmap> before, int64_t revision, const std::string& name = "");
  // Puts the last recorded state into picture and revision and keeps the state they
  // held for Redo; false when there is nothing to undo.
  bool Undo(TBitmap& picture, int64_t& revision);
  // The reverse of the last Undo; false when there is nothing to redo.
  bool Redo(TBitmap& picture, int64_t& revision);
  void Clear();

  bool CanUndo() const { return !FUndo.empty(); }
  bool CanRedo() const { return !FRedo.empty(); }
  // The command the next Undo or Redo takes back or repeats; "" when there is none.
  std::string UndoName() const { return FUndo.empty() ? std::string() : FUndo.back().name; }
  std::string RedoName() const { return FRedo.empty() ? std::string() : FRedo.back().name; }
  size_t UndoLevels() const { return FUndo.size(); }
  size_t RedoLevels() const { return FRedo.size(); }
  // Memory held by the kept bitmaps.
  int64_t Bytes() const { return FBytes; }

 private:
  struct TState {
    std::unique_ptr<TBitmap> picture;
    int64_t revision;
    std::string name;
  };
  using TStates = std::deque<TState>;

  static int64_t BytesOf(const TBitmap& picture);
  static TState Copy(const TBitmap& picture, int64_t revision, const std::string& name);
  bool Step(TStates& from, TStates& to, TBitmap& picture, int64_t& revision);
  void Push(TStates& states, TState state);
  void DropOldest(TStates& states);
  size_t KeepWithinBudget();

  int64_t FBudget;
  int64_t FBytes = 0;
  TStates FUndo;  // oldest first
  TStates FRedo;  // furthest from the current picture first
};

}  // namespace trel
