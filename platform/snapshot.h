/// @file
/// A bitmap's pixels kept for later reading without copying them at once.
///
/// TBitmap::Snapshot gives one. While the bitmap stays as it was, the snapshot reads its
/// rows in place; just before the bitmap changes (pixels, size, format) or is destroyed,
/// it copies them into a bitmap of the snapshot's own. A picture that is taken and read
/// before its bitmap is touched again is thus never copied.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

class TBitmap;

/// The pixels of a bitmap as they were when TBitmap::Snapshot was called, or a picture of
/// its own. Any thread may read it; it is shared by those who hold it.
class TBitmapSnapshot {
 public:
  /// A snapshot that owns picture from the start (for a picture that had to be converted).
  explicit TBitmapSnapshot(std::unique_ptr<TBitmap> picture);
  ~TBitmapSnapshot();
  TBitmapSnapshot(const TBitmapSnapshot&) = delete;
  TBitmapSnapshot& operator=(const TBitmapSnapshot&) = delete;

  /// Calls read with the picture, in place when the bitmap still holds it. The bitmap
  /// waits meanwhile, so read must not change it. std::bad_alloc when the copy the
  /// bitmap asked for could not be made.
  void Read(const std::function<void(const TBitmap&)>& read) const;
  /// The picture as a bitmap of the snapshot's own, copied now if the bitmap still holds
  /// it: for reads that may change the bitmap (assigning the picture back to it).
  const TBitmap& Own();

 private:
  friend class TBitmap;
  explicit TBitmapSnapshot(const TBitmap& source);
  /// Called by the bitmap just before it changes: copies its pixels while they are as
  /// they were.
  void Detach();
  void DetachLocked();

  mutable std::mutex FMutex;
  const TBitmap* FSource = nullptr;  ///< the bitmap that still holds the picture
  std::unique_ptr<TBitmap> FCopy;    ///< the picture of the snapshot's own
  bool FLost = false;                ///< the copy failed for want of memory
};

}  // namespace trel
TREL_API_END
