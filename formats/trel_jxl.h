/// @file
/// JPEG XL pictures through libjxl: read (an animation's first frame), written lossy or
/// lossless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <trel/export.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// @name JPEG XL settings
/// Per thread, as the JPEG settings of trel_files.h, read by every JPEG XL save.
///@{
/// Lossy quality, 1..100 (90), mapped to the encoder's distance as its own tools map it
/// (90 is distance 1, "visually lossless").
extern thread_local int32_t defJXLQuality;
extern thread_local bool defJXLLossless;  ///< write lossless files (false)
///@}

/// Whether the data begins a JPEG XL codestream or container.
bool IsJXL(const uint8_t* head, size_t size);
/// Decodes the JPEG XL file from the stream's position 0 into bitmap (the options are
/// not consulted): 24-bit in the file's colour space, or pf32bit with afDefined straight
/// alpha when LoadAlphaChannel is on and the picture has alpha. Fills
/// ProcessedImgMetadata with the file's ICC profile and its Exif and XMP boxes. A lossy
/// picture whose profile the decoder cannot give its pixels in comes converted already:
/// to sRGB, or with LoadStoredColors to that profile. Bad data is reported
/// through TRELReportError ("Invalid JPEG XL file: ..."), the pixel limit and the floor
/// of stored bytes for large pictures included; the bitmap then stays as it was.
void LoadJXL(TBitmap& bitmap, TStream& stream, const TLoadOptions& options);
/// The size and pixel format LoadJXL gives, from the header alone; false when it would
/// refuse the header.
bool ReadJXLInfo(TStream& stream, TImageInfo& info);
/// Writes bitmap at the stream's position: lossless when defJXLLossless, else lossy at
/// defJXLQuality; with alpha for a pf32bit bitmap whose AlphaFormat is not afIgnored,
/// other formats as their colours, in sRGB unless SaveImgMetadata carries an ICC
/// profile; its EXIF and XMP as boxes. CheckNotEmptyForSave first; EGraphicFormat for a
/// failing encoder.
void SaveJXL(TBitmap& bitmap, TStream& stream);

/// A bitmap that loads and saves JPEG XL data (registered for the extension "jxl").
class TJXLImage : public TBitmap {
 public:
  /// LoadJXL from the stream's position; a failure leaves the picture as it was.
  void LoadFromStream(TStream& stream) override;
  /// SaveJXL of the picture.
  void SaveToStream(TStream& stream) override;
  using TBitmap::LoadFromFile;
  using TBitmap::SaveToFile;
  std::string ClassName() const override { return "TJXLImage"; }
};

}  // namespace trel
TREL_API_END
