#pragma once
// The colour profile and metadata blocks that travel with a picture's pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// A picture's ICC profile, EXIF and XMP blocks, as its file stores them.
struct TImageMetadata {
  std::vector<uint8_t> ICCProfile;  ///< the ICC profile, whole
  std::vector<uint8_t> Exif;        ///< EXIF from its TIFF header on (no "Exif\0\0" prefix)
  std::vector<uint8_t> XMP;         ///< the XMP packet (UTF-8)

  /// Whether the picture carries none of the three blocks.
  bool Empty() const { return ICCProfile.empty() && Exif.empty() && XMP.empty(); }
};

/// Per thread: the blocks the last picture loaded on this thread carried (empty when it
/// had none); set by every loader that reads them, cleared by every other load.
extern thread_local TImageMetadata ProcessedImgMetadata;
/// Per thread: the blocks the next save on this thread embeds, where the format can hold
/// them; empty by default, so that saving writes the pixels alone.
extern thread_local TImageMetadata SaveImgMetadata;

/// The blocks a JPEG, PNG, TIFF or WebP file holds, found by its content (the JPEG XL
/// and GIF readers find their own while loading). A file of
/// another kind, or a block that cannot be read, gives empty blocks: metadata never
/// fails the reading of a picture. The EXIF block leaves out the ICC profile and XMP
/// (they are blocks of their own) and a TIFF file's own layout tags.
TImageMetadata ReadImageMetadata(const std::string& fileName);
/// As ReadImageMetadata, from a file's bytes in memory.
TImageMetadata ReadImageMetadataFromMemory(const void* data, size_t size);

/// Whether EmbedImageMetadata writes into a file of this kind (by its first bytes):
/// JPEG, PNG, TIFF and WebP.
bool CanEmbedImageMetadata(const void* data, size_t size);
/// Replaces the ICC profile, EXIF and XMP of the encoded file in bytes by those of
/// metadata (an empty block removes the file's own); the picture data is not changed.
/// EGraphicFormat when the file is not of a kind CanEmbedImageMetadata accepts or the
/// blocks cannot be written.
void EmbedImageMetadata(std::vector<uint8_t>& bytes, const TImageMetadata& metadata);

/// Copies the ICC profile, EXIF and XMP of fromFile into toFile, in place of toFile's
/// own; toFile's pixels stay as they are. Reports through TRELReportError ("Cannot copy
/// the metadata of ..."): raises EGraphicFormat, or lists the message when
/// TRELRaiseErrors is off, when fromFile cannot be read or toFile cannot hold them.
void CopyImageMetadata(const std::string& fromFile, const std::string& toFile);

/// The EXIF orientation tag, 1..8; 1 for a block without a valid one.
uint16_t ExifOrientation(const TImageMetadata& metadata);

/// @name EXIF edits for a picture whose pixels changed
/// Each does nothing to an empty or unreadable block.
///@{
/// Sets the orientation tag (1 = as stored).
void SetExifOrientation(TImageMetadata& metadata, uint16_t orientation);
/// Sets the pixel size: PixelXDimension and PixelYDimension, and ImageWidth and
/// ImageLength where the block has them.
void SetExifPixelSize(TImageMetadata& metadata, int32_t width, int32_t height);
/// Drops the thumbnail, which shows the old picture.
void RemoveExifThumbnail(TImageMetadata& metadata);
///@}

}  // namespace trel
TREL_API_END
