/// @file
/// HEIF pictures coded with HEVC (HEIC) through libheif: the primary picture of 8, 10 or
/// 12 bits with its alpha and its rotation, mirroring and crop, read; lossy files written
/// through libheif's HEVC encoder (x265).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <trel/export.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// @name HEIF settings
/// Per thread, as the JPEG settings of trel_files.h, read by every HEIC save.
///@{
extern thread_local int32_t defHEIFQuality;  ///< quality, 1..100 (90)
///@}

/// Whether the data begins a HEIF file that is not AVIF: an ftyp box with a HEVC brand
/// ("heic", "heix", "hevc", ...) or only the general HEIF brands ("mif1", "msf1", which
/// libheif reads whatever their coding). Files with an AVIF brand are IsAVIF's.
bool IsHEIF(const uint8_t* head, size_t size);
/// Decodes the HEIF file from the stream's position 0 into bitmap (the options are not
/// consulted): 24-bit, or pf32bit with afDefined straight alpha when LoadAlphaChannel is
/// on and the picture has an alpha plane; deeper pictures are reduced to 8 bits a channel.
/// The file's clean aperture, rotation and mirroring are applied; an EXIF orientation is
/// not. Fills ProcessedImgMetadata with the file's ICC profile, EXIF and XMP. Bad data is
/// reported through TRELReportError ("Invalid HEIF file: ..."), the pixel limit and the
/// floor of stored bytes for large pictures included; the bitmap then stays as it was.
void LoadHEIF(TBitmap& bitmap, TStream& stream, const TLoadOptions& options);
/// The size (after rotation) and pixel format LoadHEIF gives, from the header alone;
/// false when it would refuse the header.
bool ReadHEIFInfo(TStream& stream, TImageInfo& info);
/// Whether this libheif can write HEIC files (it has a HEVC encoder).
bool CanSaveHEIF();
/// Writes bitmap at the stream's position as HEVC (4:2:0) at defHEIFQuality, with alpha
/// for a pf32bit bitmap whose AlphaFormat is not afIgnored, other formats as their
/// colours. Embeds SaveImgMetadata. CheckNotEmptyForSave first; EGraphicFormat when
/// libheif has no HEVC encoder or the encoder fails.
void SaveHEIF(TBitmap& bitmap, TStream& stream);

/// A bitmap that loads and saves HEIC data (registered for "heic" and "heif").
class THEIFImage : public TBitmap {
 public:
  /// LoadHEIF from the stream's position; a failure leaves the picture as it was.
  void LoadFromStream(TStream& stream) override;
  /// SaveHEIF of the picture.
  void SaveToStream(TStream& stream) override;
  using TBitmap::LoadFromFile;
  using TBitmap::SaveToFile;
  std::string ClassName() const override { return "THEIFImage"; }
};

}  // namespace trel
TREL_API_END
