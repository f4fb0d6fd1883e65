/// @file
/// TIFF images: the first image of a file read into a bitmap, and 1-, 4-, 8- and 24-bit
/// bitmaps written as Intel-order files (one uncompressed strip, or PackBits, LZW or
/// Deflate strips).
///
/// The codec's own reader takes classic TIFF and BigTIFF, strips and tiles, uncompressed,
/// PackBits, LZW and Deflate data, chunky or separate planes, either fill order, the
/// horizontal and floating-point predictors, integer samples of 1 to 32 bits (signed or
/// not) and 16- to 64-bit floats of bi-level, grey, palette, RGB, CMYK, CIELab and YCbCr
/// images. A file it refuses as unsupported (not as corrupt) is read by libtiff's
/// RGBA interface into a 24-bit bitmap. Either way the file is read through the stream,
/// what the directory and the image data need and no more.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// One directory entry as in the file; Value holds the value or offset in host order.
struct TIFDEntry {
  uint16_t Tag = 0;    ///< the tag number
  uint16_t Type = 0;   ///< 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 6 SBYTE, 8 SSHORT, 9 SLONG
  uint32_t Count = 0;  ///< number of values
  uint32_t Value = 0;  ///< the value, or the offset of the values when they need more than 4 bytes
};

/// The 8-byte file header.
struct TTiffHeader {
  uint16_t ByteOrder = 0;  ///< 0x4949 "II" or 0x4D4D "MM"
  uint16_t Version = 0;    ///< 42, or 43 for BigTIFF
  uint32_t IFDOffset = 0;  ///< offset of the first directory
};

/// What the reader took from the directory of the image read (and the writer gives it).
struct TTiffParams {
  uint8_t BitsPerPixel = 0;          ///< first bits-per-sample value times samples per pixel
  uint8_t Photometric = 0;           ///< the PhotometricInterpretation tag
  uint8_t SamplesPerPixel = 1;       ///< samples of a pixel
  uint8_t ExtraSamples = 0;          ///< of which extra (alpha) samples
  TCardinalArray RowsPerStrip;       ///< the RowsPerStrip tag's values
  TCardinalArray BitsPerSample;      ///< bits of each sample
  TCardinalArray StripByteCounts;    ///< of the strips, or of the tiles of a tiled file
  TCardinalArray StripOffsets;       ///< where each strip (or tile) begins
  uint32_t ColorMapOffset = 0;       ///< where the colour map begins (0: none)
  uint32_t StripCount = 0;           ///< number of strips (or tiles)
  uint32_t StripOffsetValue = 0;     ///< the StripOffsets entry's value or offset
  uint32_t StripByteCountValue = 0;  ///< the StripByteCounts entry's value or offset
  uint16_t Compression = 0;          ///< the Compression tag (1 none, 5 LZW, 32773 PackBits...)
  uint16_t Predictor = 0;            ///< the Predictor tag (2: horizontal differencing)
  TColorSpace ColorSpace = csNone;   ///< how the samples are converted
};

/// A TIFF RATIONAL value.
struct TTiffRational {
  uint32_t Numerator = 0;    ///< numerator
  uint32_t Denominator = 1;  ///< denominator
};

/// @name Data the writer puts into every file
///@{
extern const TTiffRational XRes;     ///< 877 / 10
extern const TTiffRational YRes;     ///< 877 / 10
extern const char Software[13];      ///< "KORVAL-WORKS" and its terminator
extern const uint16_t BPS[3];        ///< 8, 8, 8
extern const uint16_t NoOfDirs;      ///< directories per written file: 1
extern const uint8_t NullString[4];  ///< the next-directory offset 0
///@}
/// Directory templates; the writer fills a copy with each file's values. This one is
/// for RGB images.
extern const std::array<TIFDEntry, 16> tiffIFD_RGB;
/// The directory template for palette and bi-level images.
extern const std::array<TIFDEntry, 15> tiffIFD_PAL;

/// Compression of the files the writer makes. LZW and Deflate store RGB rows with the
/// horizontal predictor.
enum TTiffCompression {
  tcNone,      ///< one uncompressed strip
  tcPackBits,  ///< PackBits strips (32773)
  tcLZW,       ///< LZW strips (5)
  tcDeflate    ///< Deflate strips (8)
};

/// The compression every new TTIFFFile starts with, and so every TIFF file the dispatcher
/// writes (tcNone at start).
extern TTiffCompression defTIFFCompression;

/// Reads TIFF files into an owned bitmap and writes that bitmap as TIFF. Errors go
/// through TRELReportError; reading stops after any of them and keeps the rows read.
class TTIFFFile {
 public:
  /// An empty bitmap; the save compression is defTIFFCompression.
  TTIFFFile();
  ~TTIFFFile();
  TTIFFFile(const TTIFFFile&) = delete;
  TTIFFFile& operator=(const TTIFFFile&) = delete;

  /// LoadFromStream over the file (EFOpenError when it cannot be opened).
  void LoadFromFile(const std::string& fileName);
  /// Decodes from position 0; all offsets of the file are taken from there.
  void LoadFromStream(TStream& stream);
  /// The size and format LoadFromStream gives (24 bits where libtiff reads the file),
  /// from the directory alone; false when both readers refuse it. The codec's bitmap
  /// stays as it is.
  bool ReadInfo(TStream& stream, TImageInfo& info);
  /// SaveToStream through TFileSaveStream: the file is complete or as it was.
  void SaveToFile(const std::string& fileName);
  /// Writes the bitmap as its pixel format asks (whatever was loaded before). An empty
  /// bitmap is refused (CheckNotEmptyForSave); EGraphicFormat when its data would need
  /// offsets beyond 4 GiB.
  void SaveToStream(TStream& stream);
  /// Writes bitmap as SaveToStream writes the codec's own, straight from its rows.
  void SaveBitmap(const TBitmap& bitmap, TStream& stream);
  /// Copies bitmap into Bitmap() (Assign) for saving; SaveBitmap writes a bitmap without
  /// the copy.
  void AssignBitmap(const TBitmap& bitmap);
  /// The compression of the next save.
  void SetSaveCompression(TTiffCompression compression) { FSaveCompression = compression; }
  /// The compression of the next save.
  TTiffCompression SaveCompression() const { return FSaveCompression; }

  /// The image read or to be written.
  TBitmap& Bitmap() { return *FBitmap; }
  /// What the last load read from the directory.
  const TTiffParams& Params() const { return FParams; }
  /// The header of the last file read or written.
  const TTiffHeader& Header() const { return FHeader; }
  /// True when the last file read was in Motorola ("MM") order.
  bool BigEndian() const { return FBigEndian; }

 private:
  class TReader;
  class TSegmentDecoder;
  struct TRawEntry;
  void ReadTIFFHeader(TReader& reader);
  void ReadTIFFLayout(TReader& reader);
  void ReadDirectory(TReader& reader);
  void ReadBigDirectory(TReader& reader);
  uint32_t FieldSize() const { return FBigTIFF ? 8 : 4; }
  void IFD_to_BIGENDIAN();
  uint32_t GetParams(uint16_t tag) const;
  uint32_t GetParamsLen(uint16_t tag) const;
  void GetParamList(uint16_t tag, TReader& reader, TCardinalArray& list,
                    uint32_t limit = UINT32_MAX) const;
  const TRawEntry* Find(uint16_t tag) const;
  void CheckSupported(TReader& reader);
  void ChooseColorSpace(TReader& reader);
  void ReadSampleRange(TReader& reader);
  void PrepareSampleTable();
  uint8_t ScaledSample(uint64_t v) const;
  uint64_t IntegerSample(const uint8_t* row, size_t i) const;
  double FloatSample(const uint8_t* row, size_t i) const;
  void ReduceSamples(const uint8_t* row, std::vector<uint8_t>& out) const;
  void UnpredictFloats(uint8_t* data, uint64_t units, uint64_t unitBytes, uint32_t stride) const;
  void ConvertLabRow(const uint8_t* data, uint8_t* out) const;
  static void LabToBGR(double l, double a, double b, uint8_t* out);
  void ReadYCbCrTags(TReader& reader);
  void ReadTIFFPalette(TReader& reader, uint32_t colorMapOffset, int bitsPerPixel, int photometric);
  void ReadStripTables(TReader& reader);
  void ReadTileTables(TReader& reader);
  void CheckDataSize(TReader& reader) const;
  void StartBitmap();
  void ReadStrips(TReader& reader);
  void ReadBand(TReader& reader, uint32_t band, uint64_t units, bool wholeSegments);
  void ReadBandInGroups(TReader& reader, uint32_t band, uint64_t units, bool wholeSegments,
                        uint32_t columns);
  using TUnitSink = std::function<void(const uint8_t* data, uint64_t units)>;
  void ReadColumns(TReader& reader, uint32_t band, uint64_t units, bool wholeSegments, uint32_t c0,
                   uint32_t c1, const TUnitSink& convert);
  uint64_t UnitBytes(uint64_t width) const;
  uint64_t SegmentUnitBytes() const;
  std::unique_ptr<TSegmentDecoder> OpenSegment(TReader& reader, uint32_t index, uint64_t units,
                                               bool wholeSegment) const;
  void PlaceSegment(const uint8_t* segment, uint64_t units, uint64_t segUnitBytes, uint32_t plane,
                    uint32_t column, uint8_t* band) const;
  void Unpredict(uint8_t* data, uint64_t units, uint64_t unitBytes, uint32_t stride) const;
  void ConvertUnits(const uint8_t* data, uint64_t units);
  void ConvertRow(const uint8_t* data, uint8_t* out, std::vector<uint8_t>& scratch) const;
  void ChooseAlpha(TReader& reader);
  /// Rows of a picture with alpha pass through these on their way to the bitmap.
  struct TAlphaBuffers {
    std::vector<uint8_t> samples, colour, straight;
  };
  void ConvertAlphaRow(const uint8_t* data, uint8_t* out, TAlphaBuffers& buffers) const;
  bool DividesWideSamples() const;
  void DivideWideSamples(const uint8_t* data, std::vector<uint8_t>& out) const;
  void ConvertBlocks(const uint8_t* data, uint8_t* out, size_t rowBytes, uint32_t rows) const;
  void YCbCrToBGR(int y, int cb, int cr, uint8_t* out) const;
  // With info, only the size is read into it.
  bool ReadWithLibtiff(TStream& stream, std::string& error, TImageInfo* info = nullptr);
  void PrepareParams(const TBitmap& bitmap);
  std::vector<uint8_t> HeaderBlock(const TBitmap& bitmap, uint32_t& colours) const;
  std::vector<TIFDEntry> DirectoryEntries(const TBitmap& bitmap, uint32_t colours) const;
  void SaveUncompressed(const TBitmap& bitmap, TStream& stream);
  void SaveCompressed(const TBitmap& bitmap, TStream& stream);

  TTiffHeader FHeader;
  TTiffParams FParams;
  bool FBigEndian = false;
  bool FBigTIFF = false;  ///< the last file read has 8-byte offsets
  std::unique_ptr<TBitmap> FBitmap;
  std::vector<uint16_t> FColorMap;  ///< red, green and blue blocks of up to 65536 values
  int64_t FBasePosition = 0;
  std::vector<TRawEntry> FEntries;
  uint16_t FEntryCount = 0;
  /// Decoding state of one load.
  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
  uint32_t FBitsPerSample = 0;
  uint64_t FBytesPerRow = 0;
  uint32_t FSubH = 1, FSubV = 1;  ///< YCbCr subsampling
  uint32_t FUnitRows = 1;         ///< rows per unit of strip data
  uint64_t FUnitBytes = 0;        ///< one unit of the whole width, chunky
  /// Strips or tiles: a segment is FSegWidth x FSegRows pixels of one plane.
  bool FTiled = false;
  uint32_t FSegWidth = 0, FSegRows = 0;
  uint32_t FAcross = 1, FDown = 1;        ///< segments per band and bands per plane
  uint32_t FPlanes = 1;                   ///< separate planes: one per sample
  uint32_t FColourPlanes = 1;             ///< of which the colour planes come first
  bool FReverseBits = false;              ///< fill order 2
  uint16_t FSampleFormat = 1;             ///< 1 unsigned, 2 signed, 3 floating point
  double FSampleMin = 0, FSampleMax = 1;  ///< the range of floating-point samples
  bool FReduceSamples = false;            ///< samples are brought to 8 bits first
  std::vector<uint8_t> FSampleTable;      ///< 8-bit value of each sample value
  std::vector<uint8_t> FColorTable;       ///< blue, green, red of wide palette indices
  uint32_t FAlphaSample = 0;              ///< the sample of a pixel that is alpha; 0 for none
  bool FAssociatedAlpha = false;          ///< colours are stored multiplied by alpha
  bool FKeepAlpha = false;                ///< alpha goes to the fourth byte of the bitmap
  bool FCustomYCbCr = false;
  std::array<double, 9> FYCbCr{};  ///< luma coefficients, then reference black and white
  /// The bitmap being read: its format, palette and rows so far, adopted at the end.
  bool FStarted = false;
  TPixelFormat FFormat = pfDevice;
  HPALETTE FPalette;
  std::vector<uint8_t> FPixels;
  TTiffCompression FSaveCompression = defTIFFCompression;
};

/// A bitmap that loads TIFF data (registered for the extension "TIF").
class TTIFFBitmap : public TBitmap {
 public:
  /// Reads the stream as a TTIFFFile and takes its bitmap.
  void LoadFromStream(TStream& stream) override;
  std::string ClassName() const override { return "TTIFFBitmap"; }
};

}  // namespace trel
TREL_API_END
