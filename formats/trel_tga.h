/// @file
/// TGA images: colour-mapped, true-colour and grey, uncompressed and run-length encoded,
/// read into a bitmap; 8-bit and 24-bit bitmaps written as uncompressed top-down files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// The 18-byte file header, little-endian, in file order.
struct TTGAHeader {
  uint8_t IDLength = 0;         ///< bytes of the image-ID text after the header
  uint8_t ColorMapType = 0;     ///< 1 when a colour map follows
  uint8_t ImageType = 0;        ///< 1 colour-mapped, 2 true colour, 3 grey; + 8 run-length encoded
  uint16_t FirstIndex = 0;      ///< index of the colour map's first entry
  uint16_t ColorMapLength = 0;  ///< entries of the colour map
  uint8_t ColorMapEntrySize = 0;  ///< bits
  uint16_t XOrigin = 0;           ///< horizontal position of the image (not used)
  uint16_t YOrigin = 0;           ///< vertical position of the image (not used)
  uint16_t Width = 0;             ///< width in pixels
  uint16_t Height = 0;            ///< height in pixels
  uint8_t PixelDepth = 0;         ///< bits
  uint8_t Descriptor = 0;         ///< bit 5: top row first; bit 4: right to left
};

/// The kind of file the codec writes, from the bitmap's format.
enum TTGASaveColorMode {
  tga1Bit,  ///< not written: 1-bit bitmaps are saved as 8-bit
  tga8bit,  ///< colour-mapped, 8 bits per pixel
  tga24bit  ///< true colour, 24 bits per pixel
};

/// The image-ID text of written files: 44 characters ending with control-Z.
extern const std::string MyTGADescriptor;

/// Reads TGA files into an owned bitmap and writes that bitmap as TGA. Bad files are
/// reported through TRELReportError with "Not supported or invalid TGA-File": an
/// unsupported header leaves the bitmap alone; damaged pixel data keeps the rows read.
class TTGAFile {
 public:
  /// An empty bitmap.
  TTGAFile();
  ~TTGAFile();
  TTGAFile(const TTGAFile&) = delete;
  TTGAFile& operator=(const TTGAFile&) = delete;

  /// LoadFromStream over the file (EFOpenError when it cannot be opened).
  void LoadFromFile(const std::string& fileName);
  /// Decodes from the start of the stream into Bitmap().
  void LoadFromStream(TStream& stream);
  /// The size and format LoadFromStream gives, from the header alone; false when it
  /// would refuse the file. The codec's bitmap stays as it is.
  bool ReadInfo(TStream& stream, TImageInfo& info);
  /// SaveToStream through TFileSaveStream: the file is complete or as it was.
  void SaveToFile(const std::string& fileName);
  /// Writes from position 0: 8-bit bitmaps colour-mapped, 24-bit ones as true colour;
  /// 1- and 4-bit bitmaps as 8-bit and the other formats as 24-bit. An empty bitmap is
  /// refused (CheckNotEmptyForSave); EGraphicFormat when it is wider or higher than 65535
  /// pixels.
  void SaveToStream(TStream& stream);
  /// Writes bitmap as SaveToStream writes the codec's own, straight from its rows.
  void SaveBitmap(const TBitmap& bitmap, TStream& stream);
  /// Copies bitmap into Bitmap() (Assign) for saving.
  void AssignBitmap(const TBitmap& bitmap);
  /// Loads a BMP file; failure reports "Invalid bitmapfile (TGA)".
  void LoadBitmap(const std::string& fileName);

  /// The image read or to be written.
  TBitmap& Bitmap() { return *FBitmap; }
  /// The header of the last file read or written.
  const TTGAHeader& Header() const { return FHeader; }
  /// The kind of file a save writes, set from the bitmap's format.
  TTGASaveColorMode ColorMode() const { return FColorMode; }

 private:
  class TReader;
  bool ReadTGAHeader(TReader& reader);
  void ReadTGABody(TReader& reader);
  void ReadTGALine(TReader& reader);
  void ReadPixel(TReader& reader, uint8_t* to);
  void StoreLine(int32_t y);
  void SetColorMode(TPixelFormat format);
  void FillTGAHeader(const TBitmap& bitmap);
  void WriteTGAHeader(std::vector<uint8_t>& out, const TBitmap& bitmap);
  void WriteTGABody(TStream& stream, const TBitmap& bitmap);

  TTGAHeader FHeader;
  std::unique_ptr<TBitmap> FBitmap;
  TTGASaveColorMode FColorMode = tga24bit;
  /// Format and palette of the bitmap being read.
  TPixelFormat FFormat = pf24bit;
  HPALETTE FPalette;
  /// Pixel depth as decoded (15 is read as 16); 16-bit grey pixels carry an alpha byte.
  uint8_t FDepth = 0;
  bool FGreyAlpha = false;
  /// The alpha of 32-bit and grey pixels is kept (LoadAlphaChannel): four bytes a pixel.
  bool FAlpha = false;
  /// The run-length packet being decoded, which may go on past the end of a row.
  size_t FPacketLeft = 0;
  bool FPacketIsRun = false;
  uint8_t FRunValue[4] = {};
  /// One decoded row: packed bytes at depths 1 and 4, one index per pixel at depth 8,
  /// blue, green, red (and alpha) per pixel otherwise. Sized to the image's row.
  std::vector<uint8_t> FLineBuffer;
};

/// A bitmap that loads TGA data (registered for the extension "TGA").
class TTGABitmap : public TBitmap {
 public:
  /// Reads the stream as a TTGAFile and takes its bitmap.
  void LoadFromStream(TStream& stream) override;
  std::string ClassName() const override { return "TTGABitmap"; }
};

}  // namespace trel
TREL_API_END
