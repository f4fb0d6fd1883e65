/// @file
/// GIF pictures through giflib: the first frame read on its logical screen, with its
/// transparency, interlaced or not; palette pictures written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <trel/export.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// Whether the data begins a GIF file ("GIF87a" or "GIF89a").
bool IsGIF(const uint8_t* head, size_t size);
/// Decodes the first frame of the GIF file from the stream's position 0 into bitmap (the
/// options are not consulted), placed on the file's logical screen. With LoadAlphaChannel
/// on and a screen the frame leaves partly transparent (a transparent index, or a frame
/// smaller than the screen), pf32bit with afDefined alpha, transparent there; otherwise
/// pf8bit with the frame's colour table as palette (black entries added where pixels
/// name entries beyond it) and the background colour where nothing opaque is drawn.
/// Fills ProcessedImgMetadata with the XMP and ICC profile application extensions
/// before the first frame (GIF has no place for EXIF). Bad data is reported through TRELReportError
/// ("Invalid GIF file: ..."), the pixel limit and the floor of stored bytes for large pictures
/// included; the bitmap then stays as it was.
void LoadGIF(TBitmap& bitmap, TStream& stream, const TLoadOptions& options);
/// The size and pixel format LoadGIF gives, from the headers up to the first frame's;
/// false when it would refuse them.
bool ReadGIFInfo(TStream& stream, TImageInfo& info);
/// Writes bitmap at the stream's position as a one-frame GIF: 1-, 4- and 8-bit bitmaps
/// with their palettes, other formats through the octree quantizer (TColorQuantizer, 255
/// colours). A pf32bit bitmap whose AlphaFormat is not afIgnored writes pixels of alpha
/// below 128 as a transparent index. CheckNotEmptyForSave first; EGraphicFormat for a
/// side above 65535 or a failing encoder. Embeds the ICC profile and XMP of
/// SaveImgMetadata as application extensions ("ICCRGBG1012", "XMP DataXMP"); its EXIF
/// has no place in GIF.
void SaveGIF(TBitmap& bitmap, TStream& stream);

/// A bitmap that loads and saves GIF data (registered for the extension "gif").
class TGIFImage : public TBitmap {
 public:
  /// LoadGIF from the stream's position; a failure leaves the picture as it was.
  void LoadFromStream(TStream& stream) override;
  /// SaveGIF of the picture.
  void SaveToStream(TStream& stream) override;
  using TBitmap::LoadFromFile;
  using TBitmap::SaveToFile;
  std::string ClassName() const override { return "TGIFImage"; }
};

}  // namespace trel
TREL_API_END
