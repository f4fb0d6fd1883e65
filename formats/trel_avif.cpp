// AVIF reading and writing through libavif.
#include <trel/formats/trel_avif.h>

#include <avif/avif.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_codec_data_internal.h>
#include <trel/formats/trel_heif_boxes_internal.h>
#include <trel/formats/trel_metadata.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>
#include <trel/platform/threads.h>

namespace trel {

thread_local int32_t defAVIFQuality = 90;

namespace {

// avifenc's default: a fair trade of time for size.
constexpr int kEncoderSpeed = 6;
constexpr int kLosslessQuantizer = AVIF_QUANTIZER_LOSSLESS;

// Raised inside the codec for data libavif refuses; the reason is said after "Invalid
// AVIF file: ".
struct EAVIFData {
  std::string FReason;
};

using TDecoder = std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)>;

// libavif's own message, with the detail its diagnostics add.
std::string Reason(avifResult result, const avifDecoder& decoder) {
  std::string reason = avifResultToString(result);
  if (decoder.diag.error[0]) reason += std::string(" (") + decoder.diag.error + ")";
  return reason;
}

// A decoder over the whole file, parsed: the picture's size, depth and transformations
// are known, nothing is decoded yet. The cost checks come first.
TDecoder ParsedDecoder(const std::vector<uint8_t>& file) {
  if (!IsAVIF(file.data(), file.size())) throw EAVIFData{"no AVIF file type box"};
  TDecoder decoder(avifDecoderCreate(), avifDecoderDestroy);
  if (!decoder) throw EAVIFData{"out of memory"};
  decoder->maxThreads = std::max(1, ActiveThreadCount());
  decoder->imageSizeLimit =
      static_cast<uint32_t>(std::min<int64_t>(MaxBitmapPixels(), AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  // Files of phones and older writers lack some boxes the standard asks for.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  avifResult result = avifDecoderSetIOMemory(decoder.get(), file.data(), file.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  if (result != AVIF_RESULT_OK) throw EAVIFData{Reason(result, *decoder)};
  if (decoder->image->width == 0 || decoder->image->height == 0)
    throw EAVIFData{"the picture has no size"};
  heifboxes::CheckDecodingCost(decoder->image->width, decoder->image->height, file);
  return decoder;
}

// The clean aperture of the picture, or false when it has none the library accepts.
bool CleanAperture(const avifImage& image, TRect& rect) {
  if (!(image.transformFlags & AVIF_TRANSFORM_CLAP)) return false;
  avifCropRect crop;
  avifDiagnostics diag;
  if (!avifCropRectConvertCleanApertureBox(&crop, &image.clap, image.width, image.height,
                                           image.yuvFormat, &diag))
    return false;
  rect =
      Rect(static_cast<int32_t>(crop.x), static_cast<int32_t>(crop.y),
           static_cast<int32_t>(crop.x + crop.width), static_cast<int32_t>(crop.y + crop.height));
  return true;
}

// The width and height a load gives: the clean aperture's, turned.
std::pair<int32_t, int32_t> ShownSize(const avifImage& image) {
  TRect rect = Rect(0, 0, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height));
  CleanAperture(image, rect);
  const bool turned = (image.transformFlags & AVIF_TRANSFORM_IROT) && image.irot.angle % 2 == 1;
  const int32_t width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;
  return turned ? std::pair{height, width} : std::pair{width, height};
}

// The EXIF orientation (as ApplyImgOrientation takes it) of a rotation by angle quarter
// turns anticlockwise followed by a mirroring (0 top and bottom, 1 left and right).
int32_t Orientation(int angle, int mirror) {
  static const int32_t kTurned[4] = {1, 8, 3, 6};
  static const int32_t kTurnedAndMirrored[2][4] = {{4, 5, 2, 7}, {2, 7, 4, 5}};
  return mirror < 0 ? kTurned[angle & 3] : kTurnedAndMirrored[mirror & 1][angle & 3];
}

// Crops to the clean aperture, then turns and mirrors, in the order the format gives.
void ApplyTransformations(const avifImage& image, TBitmap& bitmap) {
  TRect rect;
  if (CleanAperture(image, rect)) {
    TBitmap cropped;
    CropBitmapToSelection(bitmap, cropped, rect);
    bitmap.TakeOver(cropped);
  }
  const int angle = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle : 0;
  const int mirror = image.transformFlags & AVIF_TRANSFORM_IMIR ? image.imir.mode : -1;
  ApplyImgOrientation(bitmap, Orientation(angle, mirror));
}

// The first picture, reduced to 8 bits, converted straight into the bitmap's rows.
void DecodePicture(avifDecoder& decoder, TBitmap& decoded) {
  const avifResult result = avifDecoderNextImage(&decoder);
  if (result != AVIF_RESULT_OK) throw EAVIFData{Reason(result, decoder)};
  const avifImage& image = *decoder.image;
  const int32_t width = static_cast<int32_t>(image.width);
  const int32_t height = static_cast<int32_t>(image.height);
  CheckBitmapPixels(width, height);
  // libavif's colour-only output is composited on black, so a picture with alpha is
  // always converted with it and the alpha dropped afterwards when not asked for.
  const bool alpha = image.alphaPlane != nullptr;
  const TPixelFormat format = alpha ? pf32bit : pf24bit;
  std::vector<uint8_t> bits =
      ZeroImageBuffer(static_cast<size_t>(BytesPerRow(width, format) * height));
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.depth = 8;
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.pixels = bits.data();
  rgb.rowBytes = static_cast<uint32_t>(BytesPerRow(width, format));
  const avifResult converted = avifImageYUVToRGB(&image, &rgb);
  if (converted != AVIF_RESULT_OK) throw EAVIFData{avifResultToString(converted)};
  decoded.Adopt(width, height, format, HPALETTE(), std::move(bits));
  if (alpha && LoadAlphaChannel) decoded.SetAlphaFormat(afDefined);
  if (alpha && !LoadAlphaChannel) decoded.SetPixelFormat(pf24bit);
  ApplyTransformations(image, decoded);
}

std::vector<uint8_t> Bytes(const avifRWData& data) {
  return std::vector<uint8_t>(data.data, data.data + data.size);
}

TImageMetadata ReadMetadata(const avifImage& image) {
  TImageMetadata metadata;
  metadata.ICCProfile = Bytes(image.icc);
  metadata.Exif = heifboxes::ExifFromTIFFHeader(image.exif.data, image.exif.size);
  metadata.XMP = Bytes(image.xmp);
  return metadata;
}

// Decodes from the stream's position; false after reporting why not.
bool DecodeAVIF(TStream& stream, TBitmap& decoded) {
  std::string error;
  try {
    const std::vector<uint8_t> file = ReadStreamData(stream);
    TDecoder decoder = ParsedDecoder(file);
    DecodePicture(*decoder, decoded);
    ProcessedImgMetadata = ReadMetadata(*decoder->image);
    return true;
  } catch (const EAVIFData& e) {
    error = "Invalid AVIF file: " + e.FReason;
  } catch (const EReadError&) {
    error = "Invalid AVIF file: the data ends early";
  } catch (const EInvalidGraphic& e) {  // the pixel limit or the floor of stored bytes
    error = e.Message();
  }
  TRELReportError(error);
  return false;
}

using TImage = std::unique_ptr<avifImage, decltype(&avifImageDestroy)>;
using TEncoder = std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)>;

// The encoder's output, freed on every way out.
struct TOutput {
  avifRWData Data = AVIF_DATA_EMPTY;
  ~TOutput() { avifRWDataFree(&Data); }
};

void Check(avifResult result, const char* step) {
  if (result != AVIF_RESULT_OK)
    throw EGraphicFormat(std::string("AVIF encoding failed: ") + step + ": " +
                         avifResultToString(result));
}

// The picture as 8-bit 4:4:4 YUV (and alpha), converted from rows (EncoderRows).
TImage YUVPicture(const TBitmap& rows) {
  TImage image(avifImageCreate(static_cast<uint32_t>(rows.Width()),
                               static_cast<uint32_t>(rows.Height()), 8, AVIF_PIXEL_FORMAT_YUV444),
               avifImageDestroy);
  if (!image) throw EGraphicFormat("AVIF encoding failed: out of memory");
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = rows.PixelFormat() == pf32bit ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.pixels = const_cast<uint8_t*>(rows.ScanLine(0));  // read only
  rgb.rowBytes = static_cast<uint32_t>(rows.RowBytes());
  Check(avifImageRGBToYUV(image.get(), &rgb), "colour conversion");
  const TImageMetadata& metadata = SaveImgMetadata;
  if (!metadata.ICCProfile.empty())
    avifImageSetProfileICC(image.get(), metadata.ICCProfile.data(), metadata.ICCProfile.size());
  if (!metadata.Exif.empty())
    avifImageSetMetadataExif(image.get(), metadata.Exif.data(), metadata.Exif.size());
  if (!metadata.XMP.empty())
    avifImageSetMetadataXMP(image.get(), metadata.XMP.data(), metadata.XMP.size());
  return image;
}

// Quality 1..100 onto AV1's quantizers 63..0, as later versions of libavif map it.
int Quantizer(int32_t quality) {
  return ((100 - TrimInt(1, 100, quality)) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

}  // namespace

bool IsAVIF(const uint8_t* head, size_t size) {
  return heifboxes::ReaderOf(head, size) == heifboxes::TReader::LibAVIF;
}

void LoadAVIF(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  stream.SetPosition(0);
  TBitmap decoded;
  if (DecodeAVIF(stream, decoded)) DeliverDecoded(bitmap, decoded);
}

bool ReadAVIFInfo(TStream& stream, TImageInfo& info) {
  try {
    stream.SetPosition(0);
    const std::vector<uint8_t> file = ReadStreamData(stream);
    const TDecoder decoder = ParsedDecoder(file);
    const auto [width, height] = ShownSize(*decoder->image);
    info = {width, height, LoadAlphaChannel && decoder->alphaPresent ? pf32bit : pf24bit};
    return true;
  } catch (const EAVIFData&) {
  } catch (const Exception&) {  // a short read, the pixel limit, the floor of stored bytes
  }
  return false;
}

void SaveAVIF(TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  TBitmap scratch;
  const TImage image = YUVPicture(EncoderRows(bitmap, scratch));
  TEncoder encoder(avifEncoderCreate(), avifEncoderDestroy);
  if (!encoder) throw EGraphicFormat("AVIF encoding failed: out of memory");
  encoder->maxThreads = std::max(1, ActiveThreadCount());
  encoder->speed = kEncoderSpeed;
  encoder->minQuantizer = encoder->maxQuantizer = Quantizer(defAVIFQuality);
  // Transparency edges show every error, and alpha costs little to keep exactly.
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = kLosslessQuantizer;
  TOutput output;
  Check(avifEncoderWrite(encoder.get(), image.get(), &output.Data), "encoder");
  stream.WriteBuffer(output.Data.data, static_cast<int64_t>(output.Data.size));
}

void TAVIFImage::LoadFromStream(TStream& stream) {
  TBitmap decoded;
  if (DecodeAVIF(stream, decoded)) TakeOver(decoded);
}

void TAVIFImage::SaveToStream(TStream& stream) {
  SaveAVIF(*this, stream);
}

namespace {

const TFormatRegistration<TAVIFImage> gRegistration("avif", "AVIF images", "TAVIFImage");

}  // namespace

}  // namespace trel
