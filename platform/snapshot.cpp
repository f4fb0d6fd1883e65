#include <trel/platform/snapshot.h>

#include <new>

#include <trel/platform/graphics.h>

namespace trel {

TBitmapSnapshot::TBitmapSnapshot(std::unique_ptr<TBitmap> picture) : FCopy(std::move(picture)) {}

TBitmapSnapshot::TBitmapSnapshot(const TBitmap& source) : FSource(&source) {}

TBitmapSnapshot::~TBitmapSnapshot() = default;

void TBitmapSnapshot::Read(const std::function<void(const TBitmap&)>& read) const {
  std::lock_guard<std::mutex> lock(FMutex);
  if (FLost) throw std::bad_alloc();
  read(FSource ? *FSource : *FCopy);
}

const TBitmap& TBitmapSnapshot::Own() {
  std::lock_guard<std::mutex> lock(FMutex);
  DetachLocked();
  if (FLost) throw std::bad_alloc();
  return *FCopy;
}

void TBitmapSnapshot::Detach() {
  std::lock_guard<std::mutex> lock(FMutex);
  DetachLocked();
}

void TBitmapSnapshot::DetachLocked() {
  if (!FSource) return;
  // The bitmap is about to change or go, with or without this copy: a failed one leaves
  // the snapshot empty and its readers told so.
  try {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*FSource);
    FCopy = std::move(copy);
  } catch (const std::bad_alloc&) {
    FLost = true;
  }
  FSource = nullptr;
}

}  // namespace trel
