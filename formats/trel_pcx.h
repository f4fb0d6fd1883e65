/// @file
/// PCX images (versions 0, 2, 3, 4 and 5; version 5 is written), run-length encoded or
/// stored: up to 16 colours from the header's colour map (1, 2 or 4 bits, in one or more
/// planes; the EGA's colours for version 3, which has no map, and the CGA's where the
/// header holds its settings), 256 colours, and true colour (8 bits in 3 planes, or 4
/// with an alpha plane that is not kept).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// The 128-byte file header, little-endian, in file order.
struct TPCXHeader {
  uint8_t Manufacturer = 0;   ///< 10 in every PCX file
  uint8_t Version = 0;        ///< 0, 2, 3 and 5 are read, 5 is written
  uint8_t Encoding = 0;       ///< 0: stored, otherwise run-length encoded
  uint8_t BitsPerPixel = 0;   ///< per plane
  uint16_t XMin = 0;          ///< left column of the image
  uint16_t YMin = 0;          ///< top row of the image
  uint16_t XMax = 0;          ///< right column (inclusive)
  uint16_t YMax = 0;          ///< bottom row (inclusive)
  uint16_t HRes = 0;          ///< horizontal resolution in dots per inch
  uint16_t VRes = 0;          ///< vertical resolution in dots per inch
  uint8_t ColorMap[48] = {};  ///< 16 entries of red, green, blue
  uint8_t Reserved = 0;       ///< 0
  uint8_t Planes = 0;         ///< colour planes
  uint16_t BytesPerLine = 0;  ///< per plane
  uint16_t PaletteInfo = 0;   ///< 1 colour, 2 grey
  uint16_t HScreenSize = 0;   ///< screen width the file was made on (not used)
  uint16_t VScreenSize = 0;   ///< screen height the file was made on (not used)
};

/// The kind of image read or written.
enum TPCXColorMode {
  pcx16,   ///< up to 16 colours from the header's colour map
  pcx256,  ///< 256 colours from the palette at the end of the file
  pcxTrue  ///< true colour in 3 (or 4) planes
};

/// Reads PCX files into an owned bitmap and writes that bitmap as PCX. Bad files are
/// reported through TRELReportError: "Invalid PCX Version (Ver.5 needed)" before any
/// pixel is read, "PCX Error" for a damaged body (the rows read so far stay).
class TPCXFile {
 public:
  /// An empty bitmap.
  TPCXFile();
  ~TPCXFile();
  TPCXFile(const TPCXFile&) = delete;
  TPCXFile& operator=(const TPCXFile&) = delete;

  /// LoadFromStream over the file (EFOpenError when it cannot be opened).
  void LoadFromFile(const std::string& fileName);
  /// Decodes from the start of the stream.
  void LoadFromStream(TStream& stream);
  /// The size and format LoadFromStream gives, from the header alone; false when it
  /// would refuse the file or read no picture from it. The codec's bitmap stays as it is.
  bool ReadInfo(TStream& stream, TImageInfo& info);
  /// SaveToStream through TFileSaveStream: the file is complete or as it was.
  void SaveToFile(const std::string& fileName);
  /// Writes from position 0: 4-bit bitmaps as 16 colours, 8-bit as 256 colours, 24-bit
  /// as true colour; 1-bit bitmaps as 16 colours and the other formats as true colour.
  /// An empty bitmap is refused (CheckNotEmptyForSave); EGraphicFormat when it is wider
  /// or higher than 65535 pixels.
  void SaveToStream(TStream& stream);
  /// Writes bitmap as SaveToStream writes the codec's own, straight from its rows.
  void SaveBitmap(const TBitmap& bitmap, TStream& stream);
  /// Copies bitmap into Bitmap() (Assign) for saving.
  void AssignBitmap(const TBitmap& bitmap);
  /// Loads a BMP file; failure reports "Invalid bitmapfile (PCX)".
  void LoadBitmap(const std::string& fileName);

  /// The image read or to be written.
  TBitmap& Bitmap() { return *FBitmap; }
  /// The header of the last file read or written.
  const TPCXHeader& Header() const { return FHeader; }
  /// The kind of the last image read or written.
  TPCXColorMode ColorMode() const { return FColorMode; }

 private:
  class TReader;
  bool ReadPCXHeader(TReader& reader);
  void ReadPCXLine(TReader& reader);
  void ReadPCXBody16(TReader& reader);
  void ReadPCXBody256(TReader& reader);
  void ReadPCXBodyTrue(TReader& reader);
  void FillPCXHeader(const TBitmap& bitmap);
  void WritePCXHeader(std::vector<uint8_t>& out, const TBitmap& bitmap);
  void WritePCXBody16(TStream& stream, const TBitmap& bitmap);
  void WritePCXBody256(TStream& stream, const TBitmap& bitmap);
  void WritePCXBodyTrue(TStream& stream, const TBitmap& bitmap);
  void WritePlane(std::vector<uint8_t>& out, const uint8_t* plane);

  TPCXHeader FHeader;
  TPCXColorMode FColorMode = pcx16;
  /// Set while ReadInfo runs: the header check stops before the bitmap is made.
  TImageInfo* FInfo = nullptr;
  std::unique_ptr<TBitmap> FBitmap;
  /// One decoded row (all planes one after another) or one row to be encoded; sized to
  /// the image's bytes per line times its planes.
  std::vector<uint8_t> FLineBuffer;
};

/// A bitmap that loads PCX data (registered for the extension "PCX").
class TPCXBitmap : public TBitmap {
 public:
  /// Reads the stream as a TPCXFile and takes its bitmap.
  void LoadFromStream(TStream& stream) override;
  std::string ClassName() const override { return "TPCXBitmap"; }
};

}  // namespace trel
TREL_API_END
