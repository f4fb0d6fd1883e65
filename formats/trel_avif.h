/// @file
/// AVIF pictures through libavif: the primary picture (or a sequence's first frame) of 8,
/// 10 or 12 bits, with its alpha and its rotation, mirroring and crop, read; lossy files
/// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <trel/export.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// @name AVIF settings
/// Per thread, as the JPEG settings of trel_files.h, read by every AVIF save.
///@{
extern thread_local int32_t defAVIFQuality;  ///< quality, 1..100 (90)
///@}

/// Whether the data begins an AVIF file: an ftyp box with the brand "avif" or "avis".
bool IsAVIF(const uint8_t* head, size_t size);
/// Decodes the AVIF file from the stream's position 0 into bitmap (the options are not
/// consulted): 24-bit, or pf32bit with afDefined straight alpha when LoadAlphaChannel is
/// on and the picture has alpha; deeper pictures are reduced to 8 bits a channel. The
/// file's clean aperture, rotation and mirroring (clap, irot, imir) are applied; an EXIF
/// orientation is not. Fills ProcessedImgMetadata with the file's ICC profile, EXIF and
/// XMP. Bad data is reported through TRELReportError ("Invalid AVIF file: ..."), the
/// pixel limit and the floor of stored bytes for large pictures included; the bitmap then
/// stays as it was.
void LoadAVIF(TBitmap& bitmap, TStream& stream, const TLoadOptions& options);
/// The size (after rotation) and pixel format LoadAVIF gives, from the header alone; false
/// when it would refuse the header.
bool ReadAVIFInfo(TStream& stream, TImageInfo& info);
/// Writes bitmap at the stream's position as 8-bit 4:4:4 AV1 at defAVIFQuality, with
/// lossless alpha for a pf32bit bitmap whose AlphaFormat is not afIgnored, other formats as
/// their colours. Embeds SaveImgMetadata. CheckNotEmptyForSave first; EGraphicFormat for a
/// failing encoder.
void SaveAVIF(TBitmap& bitmap, TStream& stream);

/// A bitmap that loads and saves AVIF data (registered for the extension "avif").
class TAVIFImage : public TBitmap {
 public:
  /// LoadAVIF from the stream's position; a failure leaves the picture as it was.
  void LoadFromStream(TStream& stream) override;
  /// SaveAVIF of the picture.
  void SaveToStream(TStream& stream) override;
  using TBitmap::LoadFromFile;
  using TBitmap::SaveToFile;
  std::string ClassName() const override { return "TAVIFImage"; }
};

}  // namespace trel
TREL_API_END
