/// @file
/// Loading and saving images of every supported kind, chosen by the file extension or by
/// the content, with the table of formats, the JPEG settings and the facts about the last
/// image loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/formats/trel_colorprofile.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>
#include <trel/platform/picture.h>

TREL_API_BEGIN
namespace trel {

/// @name JPEG settings
/// JPEG settings, read by the JPEG branch of loading and saving. They, the facts about the
/// last image loaded and the checksum switch are per thread: each thread starts with the
/// defaults and sees only what it set and loaded itself. The codec registry and the pixel
/// limit (platform/graphics.h) are per process.
///@{
extern thread_local TJPEGPixelFormat
    defJPEGPixelFormat;  ///< output format of the final decode (jf24Bit)
extern thread_local TJPEGPerformance defJPEGPerformance;  ///< the DCT method (jpBestQuality)
extern thread_local TJPEGScale defJPEGScale;  ///< decode scale without preview (jsFullSize)
extern thread_local bool defJPEGGrayScale;    ///< decode the luma only (false)
extern thread_local bool defJPEGPrgrDisplay;  ///< progressive display (false)
extern thread_local bool defJPEGSmoothing;    ///< smooth the chroma when decoding (true)
extern thread_local TProgressEvent
    defJPEGProgressEvent;  ///< attached to the decoder when set; none
extern thread_local TJPEGQualityRange
    defJPEGQualityRange;  ///< compression quality when saving (90)
///@}

/// Per thread, off by default. When on, the loaders of formats that store transparency
/// give a picture that has it as pf32bit with AlphaFormat afDefined (straight alpha); when
/// off, every loader gives the 24-bit (or palette) result it always gave. Savers that can
/// store alpha store it for a pf32bit bitmap whose AlphaFormat is not afIgnored.
extern thread_local bool LoadAlphaChannel;

/// What a load is asked for besides the picture: the preview flag of the JPEG branch, the
/// Photo-CD resolution index (0: 3) and an option no codec consults.
struct TLoadOptions {
  bool Preview = false;      ///< decode a JPEG at a reduced scale
  int32_t CodecOption = 0;   ///< the Photo-CD resolution index (0: 3)
  int32_t SecondOption = 0;  ///< not consulted
};

/// One image format of the library. The table of them (ImageFormats) is the one place
/// that knows the formats: the dispatcher, loading by content, the tool and the demo's
/// file dialogs read it, so adding a format is adding an entry.
struct TImageFormat {
  std::string Name;         ///< "PNG"
  std::string Description;  ///< for file dialogs: "PNG images"
  /// Lower case with the dot, the format's own first (".jpg", ".jpeg").
  std::vector<std::string> Extensions;
  /// Whether the first bytes of the data (kSignatureBytes of them, fewer when the data is
  /// shorter) begin a picture of this format.
  bool (*HasSignature)(const uint8_t* head, size_t size) = nullptr;
  /// Decodes the whole stream, from position 0, reporting bad data as the codec does;
  /// null for a format the library does not read.
  void (*Load)(TBitmap& bitmap, TStream& stream, const TLoadOptions& options) = nullptr;
  /// Writes bitmap at the stream's position; null for a format the library does not write.
  void (*Save)(TBitmap& bitmap, TStream& stream) = nullptr;
  /// The size and pixel format Load gives with default options (the JPEG settings in
  /// force), read from the header without decoding the pixels; false when the loader
  /// would refuse the header (the pixel limit included). Null where Load is.
  bool (*ReadInfo)(TStream& stream, TImageInfo& info) = nullptr;

  /// Whether the library reads the format.
  bool CanRead() const { return Load != nullptr; }
  /// Whether the library writes the format.
  bool CanWrite() const { return Save != nullptr; }
};

/// How many leading bytes the signature checks look at (Photo-CD's lies at 2048).
constexpr size_t kSignatureBytes = 2056;

/// Every format, in the order their signatures are tried: the strongest first, TGA (which
/// has none, only a header that must make sense) last.
const std::vector<TImageFormat>& ImageFormats();
/// The format a file name's last extension (or an extension given with its dot) names,
/// any letter case; null when none does.
const TImageFormat* FindImageFormat(const std::string& fileNameOrExtension);
/// The first readable format whose signature the stream's first bytes carry, or null. The
/// stream is left at position 0.
const TImageFormat* FindImageFormatByContent(TStream& stream);

/// Loads fileName into bitmap. The extension (any letter case) chooses the codec when the
/// content agrees with it or no other format claims the content; otherwise the content
/// chooses, so a PNG named .jpg loads as PNG. preview makes the JPEG branch decode at a
/// reduced scale; codecOption is the Photo-CD resolution index (0: 3); secondOption is
/// not consulted. Failures go through the error switch (TRELReportError): a file that
/// cannot be opened ("Cannot open file ..."), content no format reads ("NAME is not a
/// picture this library reads"), a damaged JPEG (a 1 x 1 bitmap and "JPEG loading
/// error"); the other codecs report their errors themselves. The bitmap keeps its picture
/// unless a codec says otherwise.
void LoadAnyImageToBMP(TBitmap& bitmap, const std::string& fileName, bool preview,
                       int32_t codecOption, int32_t secondOption);
/// The same from the whole of stream (from position 0), the codec chosen by the content
/// alone, with default options. Sets the processed width, height, orientation and (when
/// checksums are on) the CRC-32 of the stream's bytes as the file loader does; content no
/// format reads gives "The data is not a picture this library reads".
void LoadAnyImageFromStream(TBitmap& bitmap, TStream& stream);
/// The same from size bytes at data, which are read in place and not kept (null data
/// reads as no bytes).
void LoadAnyImageFromMemory(TBitmap& bitmap, const void* data, size_t size);

/// The width, height and pixel format that LoadAnyImageFromStream would give, from the
/// header alone: the format that read it, or null (info unchanged) when no format reads
/// the content or its format's loader would refuse the header. Nothing is reported
/// through the error switch, and data beyond the header is not checked, so a file whose
/// pixels are damaged still has its header read.
const TImageFormat* ReadImageInfo(TStream& stream, TImageInfo& info);
/// The same for a file, the format chosen as LoadAnyImageToBMP chooses it (extension,
/// then content) with its default options. EFOpenError when the file cannot be opened.
const TImageFormat* ReadImageFileInfo(const std::string& fileName, TImageInfo& info);
/// Saves bitmap by the extension (a writable format's, any letter case); any other
/// extension writes nothing. The options are not consulted. The file is replaced only by
/// a complete save (TFileSaveStream): a failure raises and leaves it as it was.
void SaveBMPToAnyFile(TBitmap& bitmap, const std::string& fileName, int32_t option1,
                      int32_t option2);
/// The same into stream, by the extension ext (with its dot); false (nothing written)
/// for an extension no writer takes.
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
