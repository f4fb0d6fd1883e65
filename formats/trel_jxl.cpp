// JPEG XL reading and writing through libjxl.
#include <trel/formats/trel_jxl.h>

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_codec_data_internal.h>
#include <trel/formats/trel_colorprofile.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>
#include <trel/platform/threads.h>

namespace trel {

thread_local int32_t defJXLQuality = 90;
thread_local bool defJXLLossless = false;

namespace {

// A large picture needs one stored byte per this many pixels beyond kFreePixels: the
// decoder keeps about 16 bytes a pixel of its own besides the bitmap.
constexpr int64_t kPixelsPerByte = 16;
// The header a picture's size and channels are read from lies well within this.
constexpr int64_t kHeaderBytes = 64 * 1024;
constexpr size_t kOutputBlock = 256 * 1024;

// Raised inside the codec for data libjxl refuses; the reason follows "Invalid JPEG XL
// file: ".
struct EJXLData {
  std::string FReason;
};

using TDecoder = std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)>;
using TEncoder = std::unique_ptr<JxlEncoder, decltype(&JxlEncoderDestroy)>;
using TRunner = std::unique_ptr<void, decltype(&JxlThreadParallelRunnerDestroy)>;

// The library's own worker threads, as many as the library's operations may use; none
// on the sequential path.
TRunner MakeRunner() {
  const int32_t threads = ActiveThreadCount();
  return TRunner(threads > 1 ? JxlThreadParallelRunnerCreate(nullptr, threads) : nullptr,
                 JxlThreadParallelRunnerDestroy);
}

// Metadata boxes larger than this are left out: brotli-compressed ones could otherwise
// unpack without bound.
constexpr size_t kMaxBoxBytes = size_t{64} << 20;

// The whole content of the box the decoder is at, decompressed; empty when it is larger
// than kMaxBoxBytes or damaged. The decoder stops at the next box or at the end.
std::vector<uint8_t> BoxContent(JxlDecoder* decoder, JxlDecoderStatus& status) {
  std::vector<uint8_t> content(4096);
  size_t filled = 0;
  JxlDecoderSetBoxBuffer(decoder, content.data(), content.size());
  for (;;) {
    status = JxlDecoderProcessInput(decoder);
    const size_t unused = JxlDecoderReleaseBoxBuffer(decoder);
    filled = content.size() - unused;
    if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT) break;
    if (content.size() >= kMaxBoxBytes) {
      status = JxlDecoderProcessInput(decoder);  // on to the next box without this one
      return {};
    }
    content.resize(content.size() * 2);
    JxlDecoderSetBoxBuffer(decoder, content.data() + filled, content.size() - filled);
  }
  content.resize(filled);
  return content;
}

// The "Exif" box begins with the offset of the TIFF header within the rest.
std::vector<uint8_t> ExifOfBox(const std::vector<uint8_t>& box) {
  if (box.size() < 4) return {};
  const uint32_t offset = uint32_t{box[0]} << 24 | uint32_t{box[1]} << 16 | box[2] << 8 | box[3];
  if (offset > box.size() - 4) return {};
  return {box.begin() + 4 + offset, box.end()};
}

// The file's "Exif" and "xml " boxes, the first of each; a damaged box or file gives
// what was found before it, as metadata never fails the reading of a picture.
TImageMetadata ReadMetadataBoxes(const std::vector<uint8_t>& data) {
  TImageMetadata metadata;
  TDecoder decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), data.data(), data.size()) != JXL_DEC_SUCCESS)
    return metadata;
  JxlDecoderCloseInput(decoder.get());
  JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
  while (status == JXL_DEC_BOX) {
    JxlBoxType type;
    if (JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
    const bool exif = std::memcmp(type, "Exif", 4) == 0 && metadata.Exif.empty();
    const bool xmp = std::memcmp(type, "xml ", 4) == 0 && metadata.XMP.empty();
    if (!exif && !xmp) {
      status = JxlDecoderProcessInput(decoder.get());
      continue;
    }
    std::vector<uint8_t> content = BoxContent(decoder.get(), status);
    if (exif)
      metadata.Exif = ExifOfBox(content);
    else
      metadata.XMP = std::move(content);
  }
  return metadata;
}

// What the header says, and the bitmap it loads into.
struct TJXLHeader {
  int32_t Width = 0, Height = 0;
  TPixelFormat Format = pf24bit;
  bool Colour = true;           // three colour channels, not grey
  bool OriginalProfile = true;  // pixels stored in the file's colour space, not XYB
  bool Turned = false;          // the decoder turns the stored pixels upright
};

TJXLHeader HeaderOf(const JxlBasicInfo& info, int64_t storedBytes) {
  // Orientations 5 to 8 turn the picture a quarter; the decoder gives it upright.
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  const int64_t width = turned ? info.ysize : info.xsize;
  const int64_t height = turned ? info.xsize : info.ysize;
  CheckStoredBytes(width, height, storedBytes, kPixelsPerByte);
  return {static_cast<int32_t>(width),
          static_cast<int32_t>(height),
          LoadAlphaChannel && info.alpha_bits > 0 ? pf32bit : pf24bit,
          info.num_color_channels == 3,
          info.uses_original_profile != JXL_FALSE,
          info.orientation != JXL_ORIENT_IDENTITY};
}

[[noreturn]] void RefuseStatus(JxlDecoderStatus status) {
  throw EJXLData{status == JXL_DEC_NEED_MORE_INPUT ? "the data ends early"
                                                   : "the codestream is damaged"};
}

// Runs the decoder over data up to the basic information, with the orientation as
// stored (else the decoder reports the size upright and the orientation as none).
TJXLHeader ReadHeader(JxlDecoder* decoder, const std::vector<uint8_t>& data, int64_t storedBytes) {
  if (JxlDecoderSetKeepOrientation(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder, data.data(), data.size()) != JXL_DEC_SUCCESS)
    throw EJXLData{"the decoder cannot start"};
  const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
  if (status != JXL_DEC_BASIC_INFO) RefuseStatus(status);
  JxlBasicInfo info;
  if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) RefuseStatus(JXL_DEC_ERROR);
  return HeaderOf(info, storedBytes);
}

std::vector<uint8_t> Profile(JxlDecoder* decoder, JxlColorProfileTarget target) {
  size_t size = 0;
  std::vector<uint8_t> icc;
  if (JxlDecoderGetICCProfileSize(decoder, nullptr, target, &size) != JXL_DEC_SUCCESS || size == 0)
    return icc;
  icc.resize(size);
  if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, target, icc.data(), size) != JXL_DEC_SUCCESS)
    icc.clear();
  return icc;
}

// A lossy picture whose file describes its colours by an ICC profile: the decoder gives
// it only in linear sRGB, which 8 bits cannot hold without banding, so it is taken as
// floating point and brought into the wanted space by the colour management.
bool NeedsFloatPixels(JxlDecoder* decoder, const TJXLHeader& header) {
  JxlColorEncoding encoding;
  return header.Colour && !header.OriginalProfile &&
         JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                            &encoding) != JXL_DEC_SUCCESS;
}

// The decoder writes red, green, blue; the bitmap holds blue, green, red. In bands, since
// on one thread the swap would take as long as the decoder's parallel work.
void SwapRedAndBlue(TBitmap& bitmap) {
  const int step = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  ParallelBands(bitmap.Height(), BandFor(int64_t{bitmap.Width()} * step),
                [&](int64_t begin, int64_t end) {
                  for (int64_t y = begin; y < end; ++y) {
                    uint8_t* p = bitmap.ScanLine(static_cast<int32_t>(y));
                    for (int32_t x = 0; x < bitmap.Width(); ++x, p += step) std::swap(p[0], p[2]);
                  }
                });
}

// Where the decoder writes the first frame: straight into the bitmap's rows, or into
// floating-point rows when NeedsFloatPixels.
class TFrameTarget {
 public:
  explicit TFrameTarget(const TJXLHeader& header) : FHeader(header) {}

  void ChooseFloat(bool useFloat) { FFloat = useFloat; }
  void SetBuffer(JxlDecoder* decoder) {
    const JxlPixelFormat format = Format();
    size_t size = 0;
    if (JxlDecoderImageOutBufferSize(decoder, &format, &size) != JXL_DEC_SUCCESS ||
        size > Expected())
      throw EJXLData{"the frame does not match the header"};
    void* buffer = FFloat ? static_cast<void*>(AllocateFloats()) : AllocateBits();
    if (JxlDecoderSetImageOutBuffer(decoder, &format, buffer, size) != JXL_DEC_SUCCESS)
      throw EJXLData{"the frame does not match the header"};
  }
  // The bitmap of the decoded frame; floating-point pixels go from the space of
  // dataProfile to the one ConvertDecodedFloats chooses.
  void Deliver(TBitmap& decoded, const std::vector<uint8_t>& dataProfile) {
    if (FBits.empty()) AllocateBits();
    decoded.Adopt(FHeader.Width, FHeader.Height, FHeader.Format, HPALETTE(), std::move(FBits));
    if (FFloat) {
      if (!ConvertDecodedFloats(FFloats.data(), dataProfile, decoded))
        throw EJXLData{"the decoder's colour space cannot be converted"};
    } else {
      SwapRedAndBlue(decoded);
    }
    if (FHeader.Format == pf32bit) decoded.SetAlphaFormat(afDefined);
  }

 private:
  uint32_t Channels() const { return FHeader.Format == pf32bit ? 4u : 3u; }
  JxlPixelFormat Format() const {
    return FFloat ? JxlPixelFormat{Channels(), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0}
                  : JxlPixelFormat{Channels(), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
  }
  size_t Expected() const {
    return FFloat
               ? static_cast<size_t>(FHeader.Width) * FHeader.Height * Channels() * sizeof(float)
               : static_cast<size_t>(BytesPerRow(FHeader.Width, FHeader.Format) * FHeader.Height);
  }
  uint8_t* AllocateBits() {
    FBits = ZeroImageBuffer(
        static_cast<size_t>(BytesPerRow(FHeader.Width, FHeader.Format) * FHeader.Height));
    return FBits.data();
  }
  float* AllocateFloats() {
    FFloats.assign(static_cast<size_t>(FHeader.Width) * FHeader.Height * Channels(), 0.0f);
    return FFloats.data();
  }

  TJXLHeader FHeader;
  bool FFloat = false;
  std::vector<uint8_t> FBits;
  std::vector<float> FFloats;
};

// The first frame (the whole canvas, frames blended as the file says) and its profile:
// the file's own where the pixels are in its space or are converted, else the one the
// decoder chose.
void DecodeJXLData(const std::vector<uint8_t>& data, TBitmap& decoded) {
  TDecoder decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
  TRunner runner = MakeRunner();
  if (!decoder || (runner && JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner,
                                                         runner.get()) != JXL_DEC_SUCCESS))
    throw EJXLData{"the decoder cannot start"};
  const TJXLHeader header = ReadHeader(decoder.get(), data, static_cast<int64_t>(data.size()));
  // From here on the decoder goes on past the basic information.
  JxlDecoderRewind(decoder.get());
  JxlDecoderSetKeepOrientation(decoder.get(), JXL_FALSE);
  JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder.get(), data.data(), data.size());
  JxlDecoderCloseInput(decoder.get());
  TFrameTarget target(header);
  std::vector<uint8_t> original;
  bool useFloat = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_COLOR_ENCODING) {
      original = Profile(decoder.get(), JXL_COLOR_PROFILE_TARGET_ORIGINAL);
      useFloat = NeedsFloatPixels(decoder.get(), header);
      target.ChooseFloat(useFloat);
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      target.SetBuffer(decoder.get());
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;  // the first frame is all this reader takes
    } else {
      RefuseStatus(status == JXL_DEC_SUCCESS ? JXL_DEC_ERROR : status);
    }
  }
  ProcessedImgMetadata = ReadMetadataBoxes(data);
  if (header.Turned) SetExifOrientation(ProcessedImgMetadata, 1);
  const std::vector<uint8_t> pixelProfile = Profile(decoder.get(), JXL_COLOR_PROFILE_TARGET_DATA);
  ProcessedImgMetadata.ICCProfile = useFloat || header.OriginalProfile ? original : pixelProfile;
  target.Deliver(decoded, pixelProfile);
}

// Decodes from the stream's position; false after reporting why not.
bool DecodeJXL(TStream& stream, TBitmap& decoded) {
  std::string error;
  try {
    DecodeJXLData(ReadStreamData(stream), decoded);
    return true;
  } catch (const EJXLData& e) {
    error = "Invalid JPEG XL file: " + e.FReason;
  } catch (const EInvalidGraphic& e) {  // the pixel limit or the floor of stored bytes
    error = e.Message();
  }
  TRELReportError(error);
  return false;
}

// ---- Writing ----

// The encoder's distance for a quality, as the format's own tools map it.
float Distance(int32_t quality) {
  const double q = TrimInt(1, 100, quality);
  return static_cast<float>(q >= 30 ? 0.1 + (100 - q) * 0.09
                                    : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25);
}

[[noreturn]] void EncoderFailed(JxlEncoder* encoder) {
  throw EGraphicFormat("JPEG XL encoding failed (error " +
                       std::to_string(static_cast<int>(JxlEncoderGetError(encoder))) + ")");
}

void Check(JxlEncoder* encoder, JxlEncoderStatus status) {
  if (status != JXL_ENC_SUCCESS) EncoderFailed(encoder);
}

void DescribePicture(JxlEncoder* encoder, const TBitmap& rows, bool alpha) {
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<uint32_t>(rows.Width());
  info.ysize = static_cast<uint32_t>(rows.Height());
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.alpha_bits = alpha ? 8 : 0;
  info.num_extra_channels = alpha ? 1 : 0;
  info.uses_original_profile = defJXLLossless;
  // Readers take the orientation from the codestream alone and ignore the EXIF tag.
  info.orientation = static_cast<JxlOrientation>(ExifOrientation(SaveImgMetadata));
  Check(encoder, JxlEncoderSetBasicInfo(encoder, &info));
  const std::vector<uint8_t>& icc = SaveImgMetadata.ICCProfile;
  if (!icc.empty()) {
    Check(encoder, JxlEncoderSetICCProfile(encoder, icc.data(), icc.size()));
    return;
  }
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, false);
  Check(encoder, JxlEncoderSetColorEncoding(encoder, &srgb));
}

void AddMetadataBoxes(JxlEncoder* encoder) {
  const TImageMetadata& metadata = SaveImgMetadata;
  if (metadata.Exif.empty() && metadata.XMP.empty()) return;
  Check(encoder, JxlEncoderUseBoxes(encoder));
  if (!metadata.Exif.empty()) {
    // The box begins with the offset of the TIFF header within it: 0.
    std::vector<uint8_t> exif(4, 0);
    exif.insert(exif.end(), metadata.Exif.begin(), metadata.Exif.end());
    Check(encoder, JxlEncoderAddBox(encoder, "Exif", exif.data(), exif.size(), false));
  }
  if (!metadata.XMP.empty())
    Check(encoder,
          JxlEncoderAddBox(encoder, "xml ", metadata.XMP.data(), metadata.XMP.size(), false));
  JxlEncoderCloseBoxes(encoder);
}

// The rows as the encoder takes them: red, green, blue (and alpha), packed.
std::vector<uint8_t> PackedRGB(const TBitmap& rows, int channels) {
  std::vector<uint8_t> packed(
      static_cast<size_t>(int64_t{rows.Width()} * rows.Height() * channels));
  const int64_t rowBytes = int64_t{rows.Width()} * channels;
  ParallelBands(rows.Height(), BandFor(rowBytes), [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) {
      const uint8_t* in = rows.ScanLine(static_cast<int32_t>(y));
      uint8_t* out = packed.data() + y * rowBytes;
      for (int32_t x = 0; x < rows.Width(); ++x, in += channels, out += channels) {
        out[0] = in[2], out[1] = in[1], out[2] = in[0];
        if (channels == 4) out[3] = in[3];
      }
    }
  });
  return packed;
}

void AddFrame(JxlEncoder* encoder, const TBitmap& rows, bool alpha) {
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  if (!settings) EncoderFailed(encoder);
  if (defJXLLossless)
    Check(encoder, JxlEncoderSetFrameLossless(settings, JXL_TRUE));
  else
    Check(encoder, JxlEncoderSetFrameDistance(settings, Distance(defJXLQuality)));
  const uint32_t channels = alpha ? 4 : 3;
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const std::vector<uint8_t> packed = PackedRGB(rows, static_cast<int>(channels));
  Check(encoder, JxlEncoderAddImageFrame(settings, &format, packed.data(), packed.size()));
  JxlEncoderCloseInput(encoder);
}

// The encoded file goes to the stream block by block as the encoder makes it.
void WriteOutput(JxlEncoder* encoder, TStream& stream) {
  std::vector<uint8_t> block(kOutputBlock);
  for (;;) {
    uint8_t* next = block.data();
    size_t available = block.size();
    const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
    stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size() - available));
    if (status == JXL_ENC_SUCCESS) return;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) EncoderFailed(encoder);
  }
}

}  // namespace

bool IsJXL(const uint8_t* head, size_t size) {
  const JxlSignature signature = JxlSignatureCheck(head, size);
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

void LoadJXL(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  stream.SetPosition(0);
  TBitmap decoded;
  if (DecodeJXL(stream, decoded)) DeliverDecoded(bitmap, decoded);
}

bool ReadJXLInfo(TStream& stream, TImageInfo& info) {
  try {
    stream.SetPosition(0);
    const int64_t storedBytes = stream.Size();
    TDecoder decoder(JxlDecoderCreate(nullptr), JxlDecoderDestroy);
    if (!decoder) return false;
    const TJXLHeader header =
        ReadHeader(decoder.get(), ReadStreamData(stream, kHeaderBytes), storedBytes);
    info = {header.Width, header.Height, header.Format};
    return true;
  } catch (const EJXLData&) {
  } catch (const Exception&) {  // a short read, the pixel limit, the floor of stored bytes
  }
  return false;
}

void SaveJXL(TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  TBitmap scratch;
  const TBitmap& rows = EncoderRows(bitmap, scratch);
  const bool alpha = rows.PixelFormat() == pf32bit;
  TEncoder encoder(JxlEncoderCreate(nullptr), JxlEncoderDestroy);
  if (!encoder) throw EGraphicFormat("JPEG XL encoding failed: no encoder");
  TRunner runner = MakeRunner();
  if (runner)
    Check(encoder.get(),
          JxlEncoderSetParallelRunner(encoder.get(), JxlThreadParallelRunner, runner.get()));
  DescribePicture(encoder.get(), rows, alpha);
  AddMetadataBoxes(encoder.get());
  AddFrame(encoder.get(), rows, alpha);
  WriteOutput(encoder.get(), stream);
}

void TJXLImage::LoadFromStream(TStream& stream) {
  TBitmap decoded;
  if (DecodeJXL(stream, decoded)) TakeOver(decoded);
}

void TJXLImage::SaveToStream(TStream& stream) {
  SaveJXL(*this, stream);
}

namespace {

const TFormatRegistration<TJXLImage> gRegistration("jxl", "JPEG XL images", "TJXLImage");

}  // namespace

}  // namespace trel
