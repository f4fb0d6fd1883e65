// The format dispatcher. Each codec of the library joins its branch as soon as its
// header exists; until then its extension loads and saves nothing.
#include <trel/formats/trel_files.h>

#include <memory>
#include <type_traits>
#include <typeinfo>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/metafile.h>
#include <trel/platform/sysutils.h>

#include <trel/fileutils/io_files.h>
#include <trel/formats/trel_pcd.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/geometry/trel_RotResize.h>

namespace trel {

thread_local TJPEGPixelFormat defJPEGPixelFormat = jf24Bit;
thread_local TJPEGPerformance defJPEGPerformance = jpBestQuality;
thread_local TJPEGScale defJPEGScale = jsFullSize;
thread_local bool defJPEGGrayScale = false;
thread_local bool defJPEGPrgrDisplay = false;
thread_local bool defJPEGSmoothing = true;
thread_local TProgressEvent defJPEGProgressEvent;
thread_local TJPEGQualityRange defJPEGQualityRange = 90;

namespace {

thread_local int32_t ProcessedImgWidth = 0;
thread_local int32_t ProcessedImgHeight = 0;
thread_local int32_t ProcessedImgDPI = 0;
thread_local int32_t ProcessedImgPlanes = 0;
thread_local int32_t ProcessedImgOrientation = 1;
thread_local uint32_t ProcessedCRC32 = 0;
thread_local bool GenerateCheckSums = false;

void RecordSize(const TBitmap& bitmap) {
  ProcessedImgWidth = bitmap.Width();
  ProcessedImgHeight = bitmap.Height();
}

// The bitmap a codec object owns, whether it hands out a reference or a pointer.
template <class TCodec>
TBitmap& CodecBitmap(TCodec& codec) {
  if constexpr (std::is_pointer_v<decltype(codec.Bitmap())>)
    return *codec.Bitmap();
  else
    return codec.Bitmap();
}

// The picture a codec decoded goes to the caller's bitmap without a copy of its pixels;
// a class derived from TBitmap gets it through its own Assign, which may take more.
void Deliver(TBitmap& bitmap, TBitmap& decoded) {
  if (typeid(bitmap) == typeid(TBitmap))
    bitmap.TakeOver(decoded);
  else
    bitmap.Assign(decoded);
}

// The codec objects are owned by unique_ptr, so they are released also when their
// codec raises.
template <class TCodec>
void LoadThroughCodec(TBitmap& bitmap, const std::string& fileName) {
  auto codec = std::make_unique<TCodec>();
  codec->LoadFromFile(fileName);
  Deliver(bitmap, CodecBitmap(*codec));
  RecordSize(bitmap);
}

// The codec writes the caller's rows; it keeps no copy of them.
template <class TCodec>
void SaveThroughCodec(TBitmap& bitmap, TStream& stream) {
  auto codec = std::make_unique<TCodec>();
  codec->SaveBitmap(bitmap, stream);
}

void LoadBMP(TBitmap& bitmap, const std::string& fileName) {
  auto temporary = std::make_unique<TBitmap>();
  temporary->LoadFromFile(fileName);
  RecordSize(*temporary);
  Deliver(bitmap, *temporary);
}

// The smallest scale that leaves more than 70 pixels; the division is exact, so 561
// pixels already count as above 560.
TJPEGScale PreviewScale(int32_t fullWidth) {
  const double width = fullWidth;
  if (width / 8 > 70) return jsEighth;
  if (width / 4 > 70) return jsQuarter;
  if (width / 2 > 70) return jsHalf;
  return jsFullSize;
}

// The decode proper; any failure propagates to LoadJPEG.
void DecodeJPEG(TBitmap& bitmap, const std::string& fileName, bool preview) {
  auto jpeg = std::make_unique<TJPEGImage>();
  if (defJPEGProgressEvent) jpeg->OnProgress = defJPEGProgressEvent;
  jpeg->LoadFromFile(fileName);
  jpeg->SetPixelFormat(jf24Bit);
  jpeg->SetGrayscale(defJPEGGrayScale);
  if (jpeg->Width() <= 0 || jpeg->Height() <= 0) {
    bitmap.SetSize(1, 1);
    return;
  }
  ProcessedImgWidth = jpeg->Width();
  ProcessedImgHeight = jpeg->Height();
  ProcessedImgPlanes = jpeg->PixelFormat() == jf24Bit ? 24 : 8;
  jpeg->SetPixelFormat(defJPEGPixelFormat);
  jpeg->SetProgressiveDisplay(defJPEGPrgrDisplay);
  jpeg->SetScale(preview ? PreviewScale(jpeg->FullWidth()) : defJPEGScale);
  jpeg->SetSmoothing(defJPEGSmoothing);
  jpeg->SetPerformance(defJPEGPerformance);
  ProcessedImgOrientation = jpeg->ExifOrientation();
  // The decode goes straight into the bitmap, which takes the decoder's size and output
  // (8 bits with a palette after an 8-bit decode): sizing it first would only allocate
  // a picture that is replaced, and a file that fails would cost that picture.
  bitmap.Assign(*jpeg);
}

void LoadJPEG(TBitmap& bitmap, const std::string& fileName, bool preview) {
  bool failed = false;
  try {
    DecodeJPEG(bitmap, fileName, preview);
  } catch (...) {
    failed = true;
  }
  if (!failed) return;
  bitmap.SetSize(1, 1);
  TRELReportError("JPEG loading error");
}

void LoadWMF(TBitmap& bitmap, const std::string& fileName) {
  auto metafile = std::make_unique<TMetafile>();
  metafile->LoadFromFile(fileName);
  CheckBitmapPixels(metafile->Width(), metafile->Height());  // before the bitmap changes
  bitmap.SetWidth(metafile->Width());
  bitmap.SetHeight(metafile->Height());
  RecordSize(bitmap);
  bitmap.Canvas().Draw(0, 0, *metafile);
}

void LoadPCX(TBitmap& bitmap, const std::string& fileName, int32_t, int32_t) {
  LoadThroughCodec<TPCXFile>(bitmap, fileName);
}

void LoadTGA(TBitmap& bitmap, const std::string& fileName, int32_t, int32_t) {
  LoadThroughCodec<TTGAFile>(bitmap, fileName);
}

void LoadTIFF(TBitmap& bitmap, const std::string& fileName, int32_t, int32_t) {
  LoadThroughCodec<TTIFFFile>(bitmap, fileName);
}

void LoadPCD(TBitmap& bitmap, const std::string& fileName, int32_t codecOption, int32_t) {
  auto codec = std::make_unique<TPCDFile>();  // construction resets PCDSize to 3
  PCDSize = codecOption == 0 ? 3 : codecOption;
  codec->LoadFromFile(fileName);
  Deliver(bitmap, CodecBitmap(*codec));
  RecordSize(bitmap);
}

void LoadPNG(TBitmap& bitmap, const std::string& fileName, int32_t, int32_t) {
  auto png = std::make_unique<TPNGImage>();
  png->LoadFromFile(fileName);
  Deliver(bitmap, *png);
  RecordSize(bitmap);
}

// The quality is set before compressing, which then reads the bitmap's rows directly
// instead of a copy kept by Assign.
void SaveJPEG(TBitmap& bitmap, TStream& stream) {
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->SetCompressionQuality(defJPEGQualityRange);
  jpeg->Compress(bitmap);
  jpeg->SaveToStream(stream);
}

// The encoder reads the rows of the image it belongs to: the caller's pixels are lent to
// it for the save and taken back afterwards, also when the save fails. Formats the
// encoder converts first go through a copy, so that the caller's bitmap never changes,
// and so does a derived bitmap (a PNG image gives its chunks to Assign).
class TLentPixels {
 public:
  TLentPixels(TBitmap& owner, TBitmap& borrower) : FOwner(owner), FBorrower(borrower) {
    FBorrower.Exchange(FOwner);
  }
  ~TLentPixels() { FBorrower.Exchange(FOwner); }
  TLentPixels(const TLentPixels&) = delete;
  TLentPixels& operator=(const TLentPixels&) = delete;

 private:
  TBitmap& FOwner;
  TBitmap& FBorrower;
};

void SavePNG(TBitmap& bitmap, TStream& stream) {
  auto png = std::make_unique<TPNGImage>();
  const TPixelFormat format = bitmap.PixelFormat();
  if (typeid(bitmap) != typeid(TBitmap) ||
      (format != pf1bit && format != pf4bit && format != pf8bit && format != pf24bit)) {
    png->Assign(bitmap);
    png->SaveToStream(stream);
    return;
  }
  TLentPixels lent(bitmap, *png);
  png->SaveToStream(stream);
}

bool IsWriterExtension(const std::string& ext) {
  for (const char* known : {".bmp", ".jpg", ".jpeg", ".pcx", ".png", ".tif", ".tga"})
    if (ext == known) return true;
  return false;
}

// Module start: the JPEG defaults, then checksums off.
const bool kInitialised = [] {
  SetJPEGDefaults();
  GenerateCheckSums = false;
  ProcessedCRC32 = 0;
  return true;
}();

}  // namespace

void LoadAnyImageToBMP(TBitmap& bitmap, const std::string& fileName, bool preview,
                       int32_t codecOption, int32_t secondOption) {
  ProcessedImgWidth = 0;
  ProcessedImgHeight = 0;
  ProcessedImgOrientation = 1;
  ProcessedCRC32 = 0;
  if (!FileExists(fileName)) return;
  const std::string ext = LowerCase(ExtractFileExt(fileName));
  if (ext == ".bmp")
    LoadBMP(bitmap, fileName);
  else if (ext == ".jpg")
    LoadJPEG(bitmap, fileName, preview);
  else if (ext == ".pcx")
    LoadPCX(bitmap, fileName, codecOption, secondOption);
  else if (ext == ".tga")
    LoadTGA(bitmap, fileName, codecOption, secondOption);
  else if (ext == ".wmf")
    LoadWMF(bitmap, fileName);
  else if (ext == ".pcd")
    LoadPCD(bitmap, fileName, codecOption, secondOption);
  else if (ext == ".tif")
    LoadTIFF(bitmap, fileName, codecOption, secondOption);
  else if (ext == ".png")
    LoadPNG(bitmap, fileName, codecOption, secondOption);
  if (GenerateCheckSums) ProcessedCRC32 = CRC32File(fileName);
}

void SaveBMPToAnyFile(TBitmap& bitmap, const std::string& fileName, int32_t, int32_t) {
  const std::string ext = LowerCase(ExtractFileExt(fileName));
  if (!IsWriterExtension(ext)) return;
  TFileSaveStream stream(fileName);
  SaveBMPToAnyStream(bitmap, stream, ext);
  stream.Commit();
}

bool SaveBMPToAnyStream(TBitmap& bitmap, TStream& stream, const std::string& ext) {
  if (ext == ".bmp")
    bitmap.SaveToStream(stream);
  else if (ext == ".jpg" || ext == ".jpeg")
    SaveJPEG(bitmap, stream);
  else if (ext == ".pcx")
    SaveThroughCodec<TPCXFile>(bitmap, stream);
  else if (ext == ".png")
    SavePNG(bitmap, stream);
  else if (ext == ".tif")
    SaveThroughCodec<TTIFFFile>(bitmap, stream);
  else if (ext == ".tga")
    SaveThroughCodec<TTGAFile>(bitmap, stream);
  else
    return false;
  return true;
}

void LoadJPEGExplicit(TGraphic& graphic, const std::string& fileName, bool) {
  const std::string ext = LowerCase(ExtractFileExt(fileName));
  if (ext == ".jpg" || ext == ".jpeg") graphic.LoadFromFile(fileName);
}

namespace {

// A quarter turn of source into turned (clockwise, angle 90 or 270). The rotation maps
// pixel centres onto pixel centres only when both sides are even, so an odd side is
// first padded by one pixel and the padding cut off the result.
void QuarterTurn(TBitmap& source, TBitmap& turned, int32_t angle) {
  const int32_t w = source.Width(), h = source.Height();
  const int32_t evenW = w + w % 2, evenH = h + h % 2;
  TBitmap padded;
  TBitmap* even = &source;
  if (evenW != w || evenH != h) {
    EnlargeCanvas(source, padded, evenW, evenH, false);
    even = &padded;
  }
  TBitmap whole;
  RotateBitmap(*even, whole, angle, evenW / 2, evenH / 2, true, clBlack, TProgressProc());
  // Where the stored picture lands: clockwise it moves to the right, anticlockwise down.
  const TRect kept = angle == 90 ? Rect(evenH - h, 0, evenH, w) : Rect(0, evenW - w, h, evenW);
  CropBitmapToSelection(whole, turned, kept);
}

}  // namespace

void ApplyImgOrientation(TBitmap& bitmap, int32_t orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
  TBitmap turned;
  const TProgressProc none;
  switch (orientation) {
    case 2:
      MirrorBitmap(bitmap, turned, none);
      break;
    case 3:
      FlipBitmap(bitmap, turned, none);
      MirrorBitmap(turned, bitmap, none);
      return;
    case 4:
      FlipBitmap(bitmap, turned, none);
      break;
    case 5:  // transposed: a quarter turn clockwise, then mirrored
      QuarterTurn(bitmap, turned, 90);
      MirrorBitmap(turned, bitmap, none);
      return;
    case 6:
      QuarterTurn(bitmap, turned, 90);
      break;
    case 7:  // transversed: a quarter turn clockwise, then upside down
      QuarterTurn(bitmap, turned, 90);
      FlipBitmap(turned, bitmap, none);
      return;
    default:  // 8
      QuarterTurn(bitmap, turned, 270);
      break;
  }
  bitmap.Assign(turned);
}

void SetJPEGParams(TJPEGPixelFormat pixelFormat, TJPEGPerformance performance, TJPEGScale scale,
                   bool grayScale, bool smoothing, bool progressiveDisplay,
                   TJPEGQualityRange quality) {
  defJPEGPixelFormat = pixelFormat;
  defJPEGPerformance = performance;
  defJPEGScale = scale;
  defJPEGGrayScale = grayScale;
  defJPEGSmoothing = smoothing;
  defJPEGPrgrDisplay = progressiveDisplay;
  defJPEGQualityRange = quality;
}

void SetJPEGDefaults() {
  defJPEGPixelFormat = jf24Bit;
  defJPEGPerformance = jpBestQuality;
  defJPEGScale = jsFullSize;
  defJPEGGrayScale = false;
  defJPEGPrgrDisplay = false;
  defJPEGSmoothing = true;
  defJPEGProgressEvent = nullptr;
  defJPEGQualityRange = 90;
  ProcessedImgWidth = 0;
  ProcessedImgHeight = 0;
  ProcessedImgDPI = 0;
  ProcessedImgPlanes = 0;
}

int32_t GetProcessedWidth() {
  return ProcessedImgWidth;
}
int32_t GetProcessedHeight() {
  return ProcessedImgHeight;
}
int32_t GetProcessedDPI() {
  return ProcessedImgDPI;
}
int32_t GetProcessedPlanes() {
  return ProcessedImgPlanes;
}
int32_t GetProcessedOrientation() {
  return ProcessedImgOrientation;
}
uint32_t GetProcessedCRC() {
  return ProcessedCRC32;
}
bool GetGenerateCRCState() {
  return GenerateCheckSums;
}
void SetGenerateCRCState(bool value) {
  GenerateCheckSums = value;
}

}  // namespace trel
