/// @file
/// The JPEG image of the platform, built on libjpeg(-turbo).
///
/// A TJPEGImage holds compressed JPEG data. Loading keeps the data from the start to
/// the end-of-image marker (never what follows it) and reads only the header; the pixels
/// are decoded on demand (DIBNeeded, AssignTo, Draw) with the decoder settings in force
/// at that moment. Assigning a bitmap keeps its picture as it was then and compresses it
/// when the data is needed (SaveToStream, JPEGNeeded), with the quality and options in
/// force then; Compress does it at once. Both read a 24-bit bitmap's own rows: Assign
/// keeps a snapshot of the bitmap (TBitmap::Snapshot), which copies the picture only if
/// the bitmap changes or goes before the image is compressed. Other formats are converted
/// to a 24-bit copy first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/graphics.h>
#include <trel/platform/snapshot.h>

TREL_API_BEGIN
namespace trel {

/// The pixel format a decode produces.
enum TJPEGPixelFormat {
  jf24Bit,  ///< pf24bit
  jf8Bit    ///< pf8bit with a palette
};
/// The decoder's DCT method.
enum TJPEGPerformance {
  jpBestQuality,  ///< the accurate integer DCT
  jpBestSpeed     ///< the fast integer DCT
};
/// The size a decode produces, a fraction of the full size (rounded up).
enum TJPEGScale {
  jsFullSize,  ///< 1/1
  jsHalf,      ///< 1/2
  jsQuarter,   ///< 1/4
  jsEighth     ///< 1/8
};
/// Compression quality, 1..100.
using TJPEGQualityRange = int8_t;

/// The stage a progress event reports.
enum TProgressStage {
  psStarting,  ///< before the work (0 per cent)
  psRunning,   ///< during it
  psEnding     ///< after it (100 per cent)
};
/// Decoding progress: stage, percent done, whether the picture should be redrawn now,
/// the area that changed and a message.
using TProgressEvent =
    std::function<void(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                       const TRect& rect, const std::string& msg)>;

/// A JPEG picture: compressed data with decoder and encoder settings (see the file's
/// description for when it decodes and compresses).
class TJPEGImage : public TGraphic {
 public:
  /// An empty image with the default settings (jf24Bit, jpBestQuality, jsFullSize,
  /// smoothing on, quality 90).
  TJPEGImage();
  ~TJPEGImage() override;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  /// Size of the decoded picture: the full size divided by the scale, rounded up.
  int32_t Width() const override;
  /// As Width.
  int32_t Height() const override;
  /// A JPEG image cannot be resized; these do nothing.
  void SetWidth(int32_t) override {}
  /// Does nothing, as SetWidth.
  void SetHeight(int32_t) override {}
  /// True without data and without an assigned bitmap (or with an empty one).
  bool Empty() const override;

  /// Keeps the rest of the stream as compressed data and reads its header.
  /// EInvalidGraphic when the header is not a JPEG header; the image is then unchanged.
  void LoadFromStream(TStream& stream) override;
  /// Writes the compressed data, compressing an assigned bitmap first.
  void SaveToStream(TStream& stream) override;
  using TGraphic::LoadFromFile;
  /// Compresses before the file is created, so a bitmap that cannot be compressed
  /// leaves an existing file alone.
  void SaveToFile(const std::string& fileName) override;

  /// From a TBitmap of any pixel format (through 24 bits) or another TJPEGImage. Later
  /// changes of the bitmap through its members leave the image's picture as it was; rows
  /// taken from the bitmap's ScanLine before Assign must be taken anew to write into it.
  void Assign(const TGraphic& source) override;
  /// Decodes into destination: pf24bit, or pf8bit with a palette for jf8Bit output
  /// (a grey ramp for grey decodes, libjpeg's quantised colours otherwise). Without a
  /// decoded picture kept (DIBNeeded) it decodes straight into destination's rows.
  /// EInvalidGraphic for damaged data, a truncated file included, for a size beyond the
  /// pixel limit, for data too short for the picture's size and for more scans than the
  /// data can pay for (these refused before the picture is allocated); destination is
  /// then unchanged.
  void AssignTo(TBitmap& destination) const override;
  std::string ClassName() const override { return "TJPEGImage"; }
  /// Decodes and stretches the picture into rect.
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  /// Decodes now with the current settings (EInvalidGraphic for damaged data).
  void DIBNeeded() const;
  /// Compresses an assigned bitmap now.
  void JPEGNeeded();
  /// Compresses bitmap now with the current quality and options, straight from its rows
  /// (other formats than 24-bit through a 24-bit copy); an assigned bitmap is dropped.
  void Compress(const TBitmap& bitmap);

  /// The EXIF orientation (1..8) of the loaded file; 1 (upright) without the tag and
  /// for compressed bitmaps. The pixels are decoded as stored.
  int ExifOrientation() const { return FOrientation; }

  /// @name Decoder settings
  /// A new value drops the decoded picture, which depends on it.
  ///@{
  TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }  ///< output format
  void SetPixelFormat(TJPEGPixelFormat value);                   ///< sets PixelFormat
  TJPEGPerformance Performance() const { return FPerformance; }  ///< the DCT method
  void SetPerformance(TJPEGPerformance value);                   ///< sets Performance
  TJPEGScale Scale() const { return FScale; }                    ///< the decoded size
  void SetScale(TJPEGScale value);                               ///< sets Scale
  bool Grayscale() const { return FGrayscale; }                  ///< decode the luma only
  void SetGrayscale(bool value);                                 ///< sets Grayscale
  bool Smoothing() const { return FSmoothing; }  ///< libjpeg's fancy upsampling of chroma
  void SetSmoothing(bool value);                 ///< sets Smoothing
  ///@}
  /// With progressive display on, the progress events of a progressive file ask for a
  /// redraw (redrawNow).
  bool ProgressiveDisplay() const { return FProgressiveDisplay; }
  /// Sets ProgressiveDisplay.
  void SetProgressiveDisplay(bool value) { FProgressiveDisplay = value; }
  /// Whether compressing writes a progressive file (false at start).
  bool ProgressiveEncoding() const { return FProgressiveEncoding; }
  /// Sets ProgressiveEncoding.
  void SetProgressiveEncoding(bool value);
  /// The quality of the next compression, 1..100 (90 at start).
  TJPEGQualityRange CompressionQuality() const { return FQuality; }
  /// Values outside 1..100 are clamped.
  void SetCompressionQuality(TJPEGQualityRange value);

  /// Called with psStarting, psRunning (as libjpeg reports) and psEnding while decoding.
  TProgressEvent OnProgress;

  /// Full (unscaled) size of the stored picture.
  int32_t FullWidth() const { return FFullWidth; }
  /// Full (unscaled) height of the stored picture.
  int32_t FullHeight() const { return FFullHeight; }

 private:
  void FreeDecoded();
  /// A decode setting: a new value drops the decoded picture, which depends on it.
  template <typename T>
  void SetDecodeSetting(T& field, T value) {
    if (value == field) return;
    field = value;
    FreeDecoded();
  }
  void Decode(TBitmap& target) const;
  void CompressRows(const TBitmap& bitmap);

  std::vector<uint8_t> FData;                 ///< compressed data (empty: none or stale)
  std::shared_ptr<TBitmapSnapshot> FPicture;  ///< assigned picture not yet compressed
  mutable std::unique_ptr<TBitmap> FDecoded;
  int32_t FFullWidth = 0;
  int32_t FFullHeight = 0;
  bool FProgressiveSource = false;
  uint64_t FScanBlocks = 0;  ///< blocks visited by all scans together
  int FOrientation = 1;

  TJPEGPixelFormat FPixelFormat = jf24Bit;
  TJPEGPerformance FPerformance = jpBestQuality;
  TJPEGScale FScale = jsFullSize;
  bool FGrayscale = false;
  bool FSmoothing = true;
  bool FProgressiveDisplay = false;
  bool FProgressiveEncoding = false;
  TJPEGQualityRange FQuality = 90;
};

}  // namespace trel
TREL_API_END
