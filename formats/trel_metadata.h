#pragma once
// The colour profile and metadata blocks that travel with a picture's pixels.

#include <cstdint>
#include <vector>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// A picture's ICC profile, EXIF and XMP blocks, as its file stores them.
struct TImageMetadata {
  std::vector<uint8_t> ICCProfile;  ///< the ICC profile, whole
  std::vector<uint8_t> Exif;        ///< EXIF from its TIFF header on (no "Exif\0\0" prefix)
  std::vector<uint8_t> XMP;         ///< the XMP packet (UTF-8)

  bool Empty() const { return ICCProfile.empty() && Exif.empty() && XMP.empty(); }
};

/// Per thread: the blocks the last picture loaded on this thread carried (empty when it
/// had none); set by every loader that reads them, cleared by every other load.
extern thread_local TImageMetadata ProcessedImgMetadata;
/// Per thread: the blocks the next save on this thread embeds, where the format can hold
/// them; empty by default, so that saving writes the pixels alone.
extern thread_local TImageMetadata SaveImgMetadata;

}  // namespace trel
TREL_API_END
