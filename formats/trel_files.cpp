// The format dispatcher: the table of formats, loading by extension and by content,
// saving by extension.
#include <trel/formats/trel_files.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/metafile.h>
#include <trel/platform/sysutils.h>

#include <trel/fileutils/io_files.h>
#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_gif.h>
#include <trel/formats/trel_heif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_pcd.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_webp.h>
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
thread_local bool LoadAlphaChannel = false;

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
void LoadThroughCodec(TBitmap& bitmap, TStream& stream) {
  auto codec = std::make_unique<TCodec>();
  codec->LoadFromStream(stream);
  Deliver(bitmap, CodecBitmap(*codec));
  RecordSize(bitmap);
}

// The codec writes the caller's rows; it keeps no copy of them.
template <class TCodec>
void SaveThroughCodec(TBitmap& bitmap, TStream& stream) {
  auto codec = std::make_unique<TCodec>();
  codec->SaveBitmap(bitmap, stream);
}

void LoadBMP(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  auto temporary = std::make_unique<TBitmap>();
  temporary->LoadFromStream(stream);
  // The pixels are the same either way; only a load that asks for alpha sees them so.
  if (!LoadAlphaChannel) temporary->SetAlphaFormat(afIgnored);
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
void DecodeJPEG(TBitmap& bitmap, TStream& stream, bool preview) {
  auto jpeg = std::make_unique<TJPEGImage>();
  if (defJPEGProgressEvent) jpeg->OnProgress = defJPEGProgressEvent;
  jpeg->LoadFromStream(stream);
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

// Why a JPEG load failed, in the words of the codec or the limit that refused it; the
// codec's own "JPEG error: " prefix would only repeat the branch's text.
std::string JPEGFailureReason(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "Not enough memory for the picture";
  const std::string message = failure.what();
  const std::string codecPrefix = "JPEG error: ";
  return message.rfind(codecPrefix, 0) == 0 ? message.substr(codecPrefix.size()) : message;
}

void LoadJPEG(TBitmap& bitmap, TStream& stream, const TLoadOptions& options) {
  std::string message = "JPEG loading error";
  try {
    DecodeJPEG(bitmap, stream, options.Preview);
    return;
  } catch (const std::exception& failure) {
    const std::string reason = JPEGFailureReason(failure);
    if (!reason.empty()) message += ": " + reason;
  } catch (...) {
  }
  bitmap.SetSize(1, 1);
  TRELReportError(message);
}

void LoadWMF(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  auto metafile = std::make_unique<TMetafile>();
  metafile->LoadFromStream(stream);
  CheckBitmapPixels(metafile->Width(), metafile->Height());  // before the bitmap changes
  bitmap.SetWidth(metafile->Width());
  bitmap.SetHeight(metafile->Height());
  RecordSize(bitmap);
  bitmap.Canvas().Draw(0, 0, *metafile);
}

void LoadPCX(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  LoadThroughCodec<TPCXFile>(bitmap, stream);
}

void LoadTGA(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  LoadThroughCodec<TTGAFile>(bitmap, stream);
}

void LoadTIFF(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  LoadThroughCodec<TTIFFFile>(bitmap, stream);
}

void LoadPCD(TBitmap& bitmap, TStream& stream, const TLoadOptions& options) {
  auto codec = std::make_unique<TPCDFile>();  // construction resets PCDSize to 3
  PCDSize = options.CodecOption == 0 ? 3 : options.CodecOption;
  codec->LoadFromStream(stream);
  Deliver(bitmap, CodecBitmap(*codec));
  RecordSize(bitmap);
}

void LoadPNG(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  auto png = std::make_unique<TPNGImage>();
  png->LoadFromStream(stream);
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

void SaveBMP(TBitmap& bitmap, TStream& stream) {
  bitmap.SaveToStream(stream);
}

void SavePCX(TBitmap& bitmap, TStream& stream) {
  SaveThroughCodec<TPCXFile>(bitmap, stream);
}

void SaveTGA(TBitmap& bitmap, TStream& stream) {
  SaveThroughCodec<TTGAFile>(bitmap, stream);
}

void SaveTIFF(TBitmap& bitmap, TStream& stream) {
  SaveThroughCodec<TTIFFFile>(bitmap, stream);
}

// ---- Header readers: what a load with default options gives, without the pixels ----

bool ReadJPEGInfo(TStream& stream, TImageInfo& info) {
  auto jpeg = std::make_unique<TJPEGImage>();
  try {
    stream.SetPosition(0);
    jpeg->LoadFromStream(stream);  // the data and its header; the pixels wait for a decode
    if (jpeg->FullWidth() <= 0 || jpeg->FullHeight() <= 0) return false;
    jpeg->SetScale(defJPEGScale);
    CheckBitmapPixels(jpeg->Width(), jpeg->Height());
  } catch (const Exception&) {
    return false;
  }
  info = {jpeg->Width(), jpeg->Height(), defJPEGPixelFormat == jf24Bit ? pf24bit : pf8bit};
  return true;
}

// The metafile is checked record by record as a load does, but not drawn; the picture
// keeps the new bitmap's format.
bool ReadWMFInfo(TStream& stream, TImageInfo& info) {
  auto metafile = std::make_unique<TMetafile>();
  try {
    stream.SetPosition(0);
    metafile->LoadFromStream(stream);
    CheckBitmapPixels(metafile->Width(), metafile->Height());
  } catch (const Exception&) {
    return false;
  }
  if (metafile->Width() <= 0 || metafile->Height() <= 0) return false;
  info = {metafile->Width(), metafile->Height(), TBitmap().PixelFormat()};
  return true;
}

bool ReadPCXInfo(TStream& stream, TImageInfo& info) {
  return std::make_unique<TPCXFile>()->ReadInfo(stream, info);
}

bool ReadTGAInfo(TStream& stream, TImageInfo& info) {
  return std::make_unique<TTGAFile>()->ReadInfo(stream, info);
}

bool ReadTIFFInfo(TStream& stream, TImageInfo& info) {
  return std::make_unique<TTIFFFile>()->ReadInfo(stream, info);
}

// At the resolution a load with the codec option 0 reads.
bool ReadDefaultPCDInfo(TStream& stream, TImageInfo& info) {
  return ReadPCDInfo(stream, 3, info);
}

const TImageFormat* FindWriter(const std::string& fileNameOrExtension) {
  const TImageFormat* format = FindImageFormat(fileNameOrExtension);
  return format && format->CanWrite() ? format : nullptr;
}

const TImageFormat* FindReader(const std::string& fileName) {
  const TImageFormat* format = FindImageFormat(fileName);
  return format && format->CanRead() ? format : nullptr;
}

const TImageFormat* ReadInfoThrough(const TImageFormat* format, TStream& stream, TImageInfo& info) {
  if (!format) return nullptr;
  TImageInfo read;
  if (!format->ReadInfo(stream, read)) return nullptr;
  info = read;
  return format;
}

// The stream's first bytes, as many as the signature checks look at.
std::vector<uint8_t> ReadHead(TStream& stream) {
  std::vector<uint8_t> head(kSignatureBytes);
  stream.SetPosition(0);
  size_t got = 0;
  while (got < head.size()) {
    const int64_t n = stream.Read(head.data() + got, static_cast<int64_t>(head.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  stream.SetPosition(0);
  return head;
}

const TImageFormat* FindReaderByHead(const std::vector<uint8_t>& head) {
  for (const TImageFormat& format : ImageFormats())
    if (format.CanRead() && format.HasSignature(head.data(), head.size())) return &format;
  return nullptr;
}

// The format named by the extension when the content agrees or no format claims the
// content, else the one the content names; null when neither knows the file.
const TImageFormat* ChooseReader(const TImageFormat* named, TStream& stream) {
  const std::vector<uint8_t> head = ReadHead(stream);
  if (named && named->HasSignature(head.data(), head.size())) return named;
  const TImageFormat* byContent = FindReaderByHead(head);
  return byContent ? byContent : named;
}

// The standard CRC-32 of the whole stream, read from its start.
uint32_t StreamCRC32(TStream& stream) {
  std::vector<uint8_t> block(1 << 18);
  uint32_t crc = 0xFFFFFFFFu;
  stream.SetPosition(0);
  for (;;) {
    const int64_t got = stream.Read(block.data(), static_cast<int64_t>(block.size()));
    if (got <= 0) break;
    crc = CRC32(crc, block.data(), got);
  }
  return ~crc;
}

// The file opened for loading, or null after reporting why it cannot be.
std::unique_ptr<TFileStream> OpenForLoading(const std::string& fileName) {
  struct stat info;
  if (stat(fileName.c_str(), &info) != 0 && errno == ENOENT) {
    TRELReportError("Cannot open file \"" + fileName + "\": the file does not exist");
    return nullptr;
  }
  try {
    return std::make_unique<TFileStream>(fileName, fmOpenRead);
  } catch (const EFOpenError& e) {
    TRELReportError(e.Message());
  }
  return nullptr;
}

void ResetProcessedFacts() {
  ProcessedImgMetadata = TImageMetadata();
  BeginProfileLoad();
  ProcessedImgWidth = 0;
  ProcessedImgHeight = 0;
  ProcessedImgOrientation = 1;
  ProcessedCRC32 = 0;
}

// The formats whose readers leave their metadata blocks to the dispatcher, which reads
// and writes them through exiv2; the other readers and writers handle their own.
bool MetadataOfDispatcher(const TImageFormat& format) {
  return format.Name == "JPEG" || format.Name == "PNG" || format.Name == "TIFF";
}

using TMetadataReader = std::function<TImageMetadata()>;

// Reads stream (the whole of it, from position 0) through format, or reports what
// could not be read; the checksum covers the stream either way. The blocks are read
// first, so that a reader of CMYK values finds the profile; the pixels are converted to
// sRGB last.
void LoadThroughFormat(TBitmap& bitmap, TStream& stream, const TImageFormat* format,
                       const TLoadOptions& options, const std::string& unreadable,
                       const TMetadataReader& readMetadata) {
  if (!format) {
    if (GenerateCheckSums) ProcessedCRC32 = StreamCRC32(stream);
    TRELReportError(unreadable + " is not a picture this library reads");
    return;
  }
  if (MetadataOfDispatcher(*format)) ProcessedImgMetadata = readMetadata();
  stream.SetPosition(0);
  format->Load(bitmap, stream, options);
  ApplyLoadedProfile(bitmap);
  if (GenerateCheckSums) ProcessedCRC32 = StreamCRC32(stream);
}

// The blocks of a stream's bytes: in place for memory, else from a copy.
TImageMetadata ReadStreamMetadata(TStream& stream) {
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream))
    return ReadImageMetadataFromMemory(memory->Memory(), static_cast<size_t>(memory->Size()));
  TMemoryStream copy;
  stream.SetPosition(0);
  copy.CopyFrom(stream, 0);
  return ReadImageMetadataFromMemory(copy.Memory(), static_cast<size_t>(copy.Size()));
}

// The encoder's bytes with SaveImgMetadata embedded, for the formats whose blocks the
// dispatcher writes; the others write them themselves, or have no place for them.
void SaveThroughFormat(const TImageFormat& format, TBitmap& bitmap, TStream& stream) {
  if (SaveImgMetadata.Empty() || !MetadataOfDispatcher(format)) {
    format.Save(bitmap, stream);
    return;
  }
  // Reserved (not yet touched) for about the largest file these formats make of the
  // pixels, so that growing the buffer never holds an old and a new copy of the file.
  TMemoryStream encoded;
  const int64_t pixelBytes = BytesPerRow(bitmap.Width(), bitmap.PixelFormat()) * bitmap.Height();
  encoded.Reserve(pixelBytes + pixelBytes / 8 + (int64_t{1} << 20));
  format.Save(bitmap, encoded);
  std::vector<uint8_t> bytes = encoded.TakeBytes();
  EmbedImageMetadata(bytes, SaveImgMetadata);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A stream over memory the caller keeps: read in place, never written.
class TBorrowedMemoryStream : public TStream {
 public:
  TBorrowedMemoryStream(const void* data, size_t size)
      : FData(static_cast<const uint8_t*>(data)), FSize(static_cast<int64_t>(size)) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FData + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
    int64_t target = 0;
    if (!__builtin_add_overflow(base, offset, &target)) FPosition = target;
    return FPosition;
  }
  void SetSize(int64_t) override { throw EStreamError("The stream cannot be resized"); }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

// ---- Signatures ----

// Reads the head bytes a signature check looks at; bytes beyond the head read as 0,
// which no check accepts where it matters.
class THead {
 public:
  THead(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t U8(size_t at) const { return at < FSize ? FData[at] : 0; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
  uint32_t U32(size_t at) const { return U16(at) | uint32_t{U16(at + 2)} << 16; }
  bool Has(size_t at, const char* text) const {
    const size_t n = std::strlen(text);
    return at + n <= FSize && std::memcmp(FData + at, text, n) == 0;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
};

bool IsPNG(const uint8_t* data, size_t size) {
  return THead(data, size).Has(0, "\x89PNG\r\n\x1a\n");
}

bool IsJPEG(const uint8_t* data, size_t size) {
  THead head(data, size);
  return head.U8(0) == 0xFF && head.U8(1) == 0xD8 && head.U8(2) == 0xFF;
}

// Classic TIFF in either byte order, and BigTIFF (which libtiff reads).
bool IsTIFF(const uint8_t* data, size_t size) {
  THead head(data, size);
  return head.Has(0, "II*") || head.Has(0, "MM\0*") || head.Has(0, "II+") || head.Has(0, "MM\0+");
}

// "BM" and an info header size the reader knows.
bool IsBMP(const uint8_t* data, size_t size) {
  THead head(data, size);
  const uint32_t infoSize = head.U32(14);
  return head.Has(0, "BM") && (infoSize == 12 || (infoSize >= 16 && infoSize <= 64) ||
                               infoSize == 108 || infoSize == 124);
}

// A placeable header, or the standard header of a memory or disk metafile.
bool IsWMF(const uint8_t* data, size_t size) {
  THead head(data, size);
  if (head.U32(0) == 0x9AC6CDD7u) return true;
  const uint16_t type = head.U16(0), version = head.U16(4);
  return (type == 1 || type == 2) && head.U16(2) == 9 && (version == 0x0100 || version == 0x0300);
}

// The image pack's identification in its second sector.
bool IsPCD(const uint8_t* data, size_t size) {
  return THead(data, size).Has(2048, "PCD_IPI");
}

// The ZSoft marker, a version of the format, run-length encoding (or none) and a bit depth.
bool IsPCX(const uint8_t* data, size_t size) {
  THead head(data, size);
  const uint8_t version = head.U8(1), bits = head.U8(3);
  return size >= 128 && head.U8(0) == 0x0A && version <= 5 && version != 1 && head.U8(2) <= 1 &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// TGA has no signature: a header whose every field holds a value the format defines.
bool IsTGA(const uint8_t* data, size_t size) {
  THead head(data, size);
  if (size < 18) return false;
  const uint8_t mapType = head.U8(1), type = head.U8(2), entryBits = head.U8(7);
  const uint8_t depth = head.U8(16), descriptor = head.U8(17);
  const bool knownType = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  const bool mapped = type == 1 || type == 9;
  if (!knownType || mapType > 1 || (mapped && mapType != 1) || (descriptor & 0xC0) != 0)
    return false;
  if (head.U16(12) == 0 || head.U16(14) == 0) return false;
  if (mapType == 1 && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
    return false;
  return depth == 1 || depth == 4 || depth == 8 || depth == 15 || depth == 16 || depth == 24 ||
         depth == 32;
}

// Module start: the JPEG defaults, then checksums off.
const bool kInitialised = [] {
  SetJPEGDefaults();
  GenerateCheckSums = false;
  ProcessedCRC32 = 0;
  return true;
}();

}  // namespace

const std::vector<TImageFormat>& ImageFormats() {
  static const std::vector<TImageFormat> formats = {
      {"PNG", "PNG images", {".png"}, IsPNG, LoadPNG, SavePNG, ReadPNGInfo},
      {"JPEG", "JPEG images", {".jpg", ".jpeg"}, IsJPEG, LoadJPEG, SaveJPEG, ReadJPEGInfo},
      {"TIFF", "TIFF images", {".tif", ".tiff"}, IsTIFF, LoadTIFF, SaveTIFF, ReadTIFFInfo},
      {"AVIF", "AVIF images", {".avif"}, IsAVIF, LoadAVIF, SaveAVIF, ReadAVIFInfo},
      {"HEIF", "HEIF images", {".heic", ".heif"}, IsHEIF, LoadHEIF, SaveHEIF, ReadHEIFInfo},
      {"BMP", "Bitmaps", {".bmp"}, IsBMP, LoadBMP, SaveBMP, ReadBMPInfo},
      {"WMF", "Windows metafiles", {".wmf"}, IsWMF, LoadWMF, nullptr, ReadWMFInfo},
      {"PCD", "Kodak Photo-CD images", {".pcd"}, IsPCD, LoadPCD, nullptr, ReadDefaultPCDInfo},
      {"WebP", "WebP images", {".webp"}, IsWebP, LoadWebP, SaveWebP, ReadWebPInfo},
      {"JPEG XL", "JPEG XL images", {".jxl"}, IsJXL, LoadJXL, SaveJXL, ReadJXLInfo},
      {"GIF", "GIF images", {".gif"}, IsGIF, LoadGIF, SaveGIF, ReadGIFInfo},
      {"PCX", "ZSoft PCX images", {".pcx"}, IsPCX, LoadPCX, SavePCX, ReadPCXInfo},
      {"TGA", "Truevision images", {".tga"}, IsTGA, LoadTGA, SaveTGA, ReadTGAInfo},
  };
  return formats;
}

const TImageFormat* FindImageFormat(const std::string& fileNameOrExtension) {
  const std::string& name = fileNameOrExtension;
  const bool isExtension =
      !name.empty() && name[0] == '.' && name.find_first_of("./", 1) == std::string::npos;
  const std::string ext = LowerCase(isExtension ? name : ExtractFileExt(name));
  for (const TImageFormat& format : ImageFormats())
    if (std::find(format.Extensions.begin(), format.Extensions.end(), ext) !=
        format.Extensions.end())
      return &format;
  return nullptr;
}

const TImageFormat* FindImageFormatByContent(TStream& stream) {
  return FindReaderByHead(ReadHead(stream));
}

void LoadAnyImageToBMP(TBitmap& bitmap, const std::string& fileName, bool preview,
                       int32_t codecOption, int32_t secondOption) {
  ResetProcessedFacts();
  std::unique_ptr<TFileStream> stream = OpenForLoading(fileName);
  if (!stream) return;
  LoadThroughFormat(bitmap, *stream, ChooseReader(FindReader(fileName), *stream),
                    TLoadOptions{preview, codecOption, secondOption}, fileName,
                    [&] { return ReadImageMetadata(fileName); });
}

void LoadAnyImageFromStream(TBitmap& bitmap, TStream& stream) {
  ResetProcessedFacts();
  LoadThroughFormat(bitmap, stream, FindImageFormatByContent(stream), TLoadOptions{}, "The data",
                    [&] { return ReadStreamMetadata(stream); });
}

void LoadAnyImageFromMemory(TBitmap& bitmap, const void* data, size_t size) {
  TBorrowedMemoryStream stream(data, data ? size : 0);
  ResetProcessedFacts();
  LoadThroughFormat(bitmap, stream, FindImageFormatByContent(stream), TLoadOptions{}, "The data",
                    [&] { return ReadImageMetadataFromMemory(data, data ? size : 0); });
}

const TImageFormat* ReadImageInfo(TStream& stream, TImageInfo& info) {
  return ReadInfoThrough(FindImageFormatByContent(stream), stream, info);
}

const TImageFormat* ReadImageFileInfo(const std::string& fileName, TImageInfo& info) {
  TFileStream stream(fileName, fmOpenRead);
  return ReadInfoThrough(ChooseReader(FindReader(fileName), stream), stream, info);
}

void SaveBMPToAnyFile(TBitmap& bitmap, const std::string& fileName, int32_t, int32_t) {
  const TImageFormat* format = FindWriter(fileName);
  if (!format) return;
  TFileSaveStream stream(fileName);
  SaveThroughFormat(*format, bitmap, stream);
  stream.Commit();
}

bool SaveBMPToAnyStream(TBitmap& bitmap, TStream& stream, const std::string& ext) {
  const TImageFormat* format = FindWriter(ext);
  if (!format) return false;
  SaveThroughFormat(*format, bitmap, stream);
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
