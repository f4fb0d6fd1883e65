/// @file
/// WebP pictures through libwebp: lossy and lossless stills, with or without alpha, and
/// the first frame of an animation, read; lossy and lossless files written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <trel/export.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// @name WebP settings
/// Per thread, as the JPEG settings of trel_files.h, read by every WebP save.
///@{
extern thread_local int32_t defWebPQuality;  ///< lossy quality, 1..100 (90)
extern thread_local bool defWebPLossless;    ///< write lossless files (false)
///@}

/// The largest width and height a WebP file holds.
constexpr int32_t kMaxWebPSide = 16383;

/// Whether the data begins a WebP file ("RIFF", a size, "WEBP").
bool IsWebP(const uint8_t* head, size_t size);
/// Decodes the WebP file from the stream's position 0 into bitmap (the options are not
/// consulted): 24-bit, or pf32bit with
/// afDefined straight alpha when LoadAlphaChannel is on and the picture has alpha. An
/// animation gives its first frame on the animation's canvas. Fills ProcessedImgMetadata
/// with the file's ICC, EXIF and XMP chunks. Bad data is reported through TRELReportError
/// ("Invalid WebP file: ..."), the pixel limit and the floor of stored bytes for large
/// pictures included; the bitmap then stays as it was.
void LoadWebP(TBitmap& bitmap, TStream& stream, const TLoadOptions& options);
/// The size and pixel format LoadWebP gives, from the header alone; false when it would
/// refuse the header.
bool ReadWebPInfo(TStream& stream, TImageInfo& info);
/// Writes bitmap at the stream's position: lossless when defWebPLossless, else lossy at
/// defWebPQuality; with alpha for a pf32bit bitmap whose AlphaFormat is not afIgnored,
/// other formats as their colours. Embeds SaveImgMetadata. CheckNotEmptyForSave first;
/// EGraphicFormat for a side above kMaxWebPSide or a failing encoder.
void SaveWebP(TBitmap& bitmap, TStream& stream);

/// A bitmap that loads and saves WebP data (registered for the extension "webp").
class TWebPImage : public TBitmap {
 public:
  /// LoadWebP from the stream's position; a failure leaves the picture as it was.
  void LoadFromStream(TStream& stream) override;
  /// SaveWebP of the picture.
  void SaveToStream(TStream& stream) override;
  using TBitmap::LoadFromFile;
  using TBitmap::SaveToFile;
  std::string ClassName() const override { return "TWebPImage"; }
};

}  // namespace trel
TREL_API_END
