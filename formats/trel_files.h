/// @file
/// Loading and saving images of every supported kind, chosen by the file extension,
/// with the JPEG settings and the facts about the last image loaded.
#pragma once

#include <cstdint>
#include <string>

#include <trel/export.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>

TREL_API_BEGIN
namespace trel {

/// @name JPEG settings
/// JPEG settings, read by the JPEG branch of loading and saving.
///@{
extern TJPEGPixelFormat defJPEGPixelFormat;    ///< output format of the final decode (jf24Bit)
extern TJPEGPerformance defJPEGPerformance;    ///< the DCT method (jpBestQuality)
extern TJPEGScale defJPEGScale;                ///< decode scale without preview (jsFullSize)
extern bool defJPEGGrayScale;                  ///< decode the luma only (false)
extern bool defJPEGPrgrDisplay;                ///< progressive display (false)
extern bool defJPEGSmoothing;                  ///< smooth the chroma when decoding (true)
extern TProgressEvent defJPEGProgressEvent;    ///< attached to the decoder when set; none
extern TJPEGQualityRange defJPEGQualityRange;  ///< compression quality when saving (90)
///@}

/// Loads fileName into bitmap by its extension (.bmp .jpg .pcx .tga .wmf .pcd .tif .png,
/// any letter case). A missing file or an unknown extension loads nothing, silently.
/// preview makes the JPEG branch decode at a reduced scale; codecOption is the Photo-CD
/// resolution index (0: 3); secondOption is not consulted.
/// A damaged JPEG gives a 1 x 1 bitmap and "JPEG loading error" through the error switch;
/// the other codecs report their errors themselves.
void LoadAnyImageToBMP(TBitmap& bitmap, const std::string& fileName, bool preview,
                       int32_t codecOption, int32_t secondOption);
/// Saves bitmap by the extension (.bmp .jpg .jpeg .pcx .png .tif .tga); any other
/// extension writes nothing. The options are not consulted. The file is replaced only by
/// a complete save (TFileSaveStream): a failure raises and leaves it as it was.
void SaveBMPToAnyFile(TBitmap& bitmap, const std::string& fileName, int32_t option1,
                      int32_t option2);
/// The same into stream, by the lower-cased extension ext; false (nothing written) for
/// an extension no writer takes.
bool SaveBMPToAnyStream(TBitmap& bitmap, TStream& stream, const std::string& ext);
/// Loads a file named .jpg or .jpeg into graphic with its own loader; other names do
/// nothing. The flag is not consulted.
void LoadJPEGExplicit(TGraphic& graphic, const std::string& fileName, bool flag);

/// Turns or mirrors bitmap so that a picture stored with the EXIF orientation shows
/// upright: 2 mirrored, 3 turned half round, 4 upside down, 5 transposed, 6 stored a
/// quarter turn anticlockwise (turned clockwise here), 7 transversed, 8 stored a quarter
/// turn clockwise. 1 and other values change nothing. Quarter turns give a 24-bit bitmap;
/// the other cases keep the pixel format.
void ApplyImgOrientation(TBitmap& bitmap, int32_t orientation);

/// Stores the JPEG settings (the progress event is left alone).
void SetJPEGParams(TJPEGPixelFormat pixelFormat, TJPEGPerformance performance, TJPEGScale scale,
                   bool grayScale, bool smoothing, bool progressiveDisplay,
                   TJPEGQualityRange quality);
/// Restores the default JPEG settings and zeroes the processed width, height, DPI and
/// planes.
void SetJPEGDefaults();

/// @name Facts about the last image loaded through LoadAnyImageToBMP
///@{
int32_t GetProcessedWidth();   ///< its width in pixels
int32_t GetProcessedHeight();  ///< its height in pixels
int32_t GetProcessedDPI();     ///< no loader sets it: 0
int32_t GetProcessedPlanes();  ///< set by the JPEG branch only (24 or 8)
/// The EXIF orientation of the last JPEG loaded (1..8, as ApplyImgOrientation takes it);
/// 1 (upright) after loading any other file or a JPEG without the tag.
int32_t GetProcessedOrientation();
uint32_t GetProcessedCRC();  ///< CRC-32 of the whole file when checksums are on
///@}

/// Whether every loaded file is checksummed (false at start).
bool GetGenerateCRCState();
/// Switches the checksum of every loaded file (GetProcessedCRC) on or off.
void SetGenerateCRCState(bool value);

}  // namespace trel
TREL_API_END
