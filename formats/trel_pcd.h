/// @file
/// Photo-CD image packs: one of the three smaller resolutions read into a 24-bit bitmap,
/// portrait images turned upright.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// Resolution to read: 1 = 192 x 128, 2 = 384 x 256, 3 = 768 x 512. 3 at start and after
/// every construction of a TPCDFile. Per thread: the loader sets it for its own load.
extern thread_local int32_t PCDSize;

/// The size and format of a Photo-CD pack at a resolution (1..3), from its orientation and
/// size alone; false when the stream is too short for the resolution or it is invalid.
bool ReadPCDInfo(TStream& stream, int32_t resolution, TImageInfo& info);

/// Reads Photo-CD files into an owned 24-bit bitmap. A PCDSize outside 1..3 reports
/// "PCD: Invalid resolution", a file shorter than the resolution needs "PCD: File too
/// short for the resolution", both through TRELReportError with the bitmap unchanged.
class TPCDFile {
 public:
  /// An empty bitmap; PCDSize becomes 3.
  TPCDFile();
  ~TPCDFile();
  TPCDFile(const TPCDFile&) = delete;
  TPCDFile& operator=(const TPCDFile&) = delete;

  /// LoadFromStream over the file (EFOpenError when it cannot be opened).
  void LoadFromFile(const std::string& fileName);
  /// Reads the image pack at resolution PCDSize into Bitmap().
  void LoadFromStream(TStream& stream);
  /// The image read (24-bit).
  TBitmap& Bitmap() { return *FBitmap; }

 private:
  std::unique_ptr<TBitmap> FBitmap;
};

/// A bitmap that loads Photo-CD data at resolution 3 (registered for the extension
/// "PCD"); afterwards PCDSize holds 1.
class TPCDBitmap : public TBitmap {
 public:
  /// Reads the stream as a TPCDFile at resolution 3 and takes its bitmap.
  void LoadFromStream(TStream& stream) override;
  std::string ClassName() const override { return "TPCDBitmap"; }
};

}  // namespace trel
TREL_API_END
